// The pick list on a seeded company folder: where it starts, the three ways
// to select, Close keeping the caller's key, the tax allowance list's
// caption, hidden column and width, and its query's state put back.
#include <gtest/gtest.h>

#include <QHeaderView>

#include "core/coredata_fixture.h"
#include "core/forms/frmhelpform.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ui::testing::TDriver;

// Reads the first two names from the seeded data instead of spelling them out, so the tests follow
// the query's own order.
class PickList : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    Qry->qryRace.Open();
    Qry->qryRace.First();
    First = Qry->qryRace.FieldByName("name")->AsString();
    Qry->qryRace.Next();
    Second = Qry->qryRace.FieldByName("name")->AsString();
    // Closed again so that finding the query active after the form has closed proves that the form
    // left it open.
    Qry->qryRace.Close();
  }
  void TearDown() override {
    Driver.reset();
    CoreDataTest::TearDown();
  }
  std::unique_ptr<TDriver> Driver = std::make_unique<TDriver>();
  std::string First, Second;
};

enum TWay { wButton, wEnter, wDoubleClick, wClose };
struct TWayCase {
  const char* Name;
  TWay Way;
};

class PickListWays : public PickList, public ::testing::WithParamInterface<TWayCase> {};

// The list opens on Second, in row 1, and each way first moves to row 0 or double-clicks it.
// Selecting must therefore change the key to First. In the Close case the cursor has moved as
// well, so an unchanged key shows that moving alone hands nothing back.
TEST_P(PickListWays, StartsOnTheCallersKeyAndHandsBackTheRowChosen) {
  Globals().gHelpFormResult = Second;
  TfrmHelpform form;
  form.SetTag(1110);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Selection for Race");
  EXPECT_EQ(Qry->qryRace.FieldByName("name")->AsString(), Second);
  EXPECT_EQ(form.grdGrid->currentIndex().row(), 1);
  Driver->Screenshot(&form, "race list on the caller's key");
  switch (GetParam().Way) {
    case wButton:
      Driver->ClickRow(form.grdGrid, 0);
      Driver->Click(form.cmdOK);
      break;
    case wEnter:
      Driver->ClickRow(form.grdGrid, 0);
      Driver->Key(form.grdGrid, Qt::Key_Return);
      break;
    case wDoubleClick: Driver->DoubleClickRow(form.grdGrid, 0); break;
    case wClose:
      Driver->ClickRow(form.grdGrid, 0);
      Driver->Click(form.cmdCancel);
      break;
  }
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Globals().gHelpFormResult, GetParam().Way == wClose ? Second : First);
  EXPECT_TRUE(Qry->qryRace.Active());  // the lookup lists' queries stay open
}

INSTANTIATE_TEST_SUITE_P(Cases, PickListWays,
                         ::testing::Values(TWayCase{"SelectButton", wButton},
                                           TWayCase{"EnterInTheGrid", wEnter},
                                           TWayCase{"DoubleClick", wDoubleClick},
                                           TWayCase{"CloseKeepsTheKey", wClose}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PickList, TaxAllowanceListIsWiderWithItsCategoryHiddenAndItsQueryClosedAgain) {
  int narrow = 0;
  {
    // The plain list is measured, not assumed to be 420 wide, and its form is gone before the
    // second one opens.
    TfrmHelpform race;
    race.SetTag(1110);
    Driver->Show(race);
    narrow = race.width();
    Driver->Click(race.cmdCancel);
  }
  TfrmHelpform form;
  form.SetTag(1130);
  Driver->Show(form);
  Driver->Screenshot(&form, "optional deduction claims");
  EXPECT_EQ(form.windowTitle(), "Selection for Optional Deduction Claims");
  EXPECT_EQ(form.width(), narrow + 300);
  // Column 2 is the category. Hiding it affects the grid alone: the field is still read from the
  // query below.
  EXPECT_TRUE(form.grdGrid->isColumnHidden(2));
  EXPECT_EQ(form.grdGrid->model()->headerData(0, Qt::Horizontal).toString(), "Code");
  EXPECT_EQ(Qry->qryHelptaxallow.FieldByName("cat")->AsString(), "OPTDEDN");
  // No row is clicked first, so Enter takes the row on which the list opened.
  Driver->Key(form.grdGrid, Qt::Key_Return);
  EXPECT_EQ(Globals().gHelpFormResult, "ALIMONY");
  // Tag 1130 is not among the lists kept open, and the form closes this query itself before noting
  // its state.
  EXPECT_FALSE(Qry->qryHelptaxallow.Active());
}

}  // namespace
}  // namespace lumen
