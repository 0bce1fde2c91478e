// The grid over a real table of 1,000 rows: showing and scrolling it never
// moves the form's dataset, a user's move moves it once per row moved, code
// that moves the dataset moves the grid, incremental search; and the
// navigator.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

#include "engine/datasets/tablecomponent_fixture.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"
#include "ui/navigator.h"
#include "ui/testing/driver.h"

namespace lumen::ui {
namespace {

using testing::TDriver;
using namespace tolvan;

class TfrmStaffList : public TForm {
  Q_OBJECT

 public:
  // The form keeps using `source` through its controls, so the source must outlive the form.
  explicit TfrmStaffList(TDataSource& source) {
    setWindowTitle("Staff");
    resize(420, 360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(navStaff);
    layout->addWidget(grdStaff);
    grdStaff->SetColumns({{"eno", "Number", 80, true, "", false},
                          {"name", "Name", 180, true, "", false},
                          {"rate", "Rate", 80, true, "#,0.00", false}});
    grdStaff->SetDataSource(&source);
    navStaff->SetDataSource(&source);
  }
  // The initializers run before the constructor's body, so both controls exist when the layout
  // takes them; the form, as their parent, frees them.
  TDBNavigator* navStaff = new TDBNavigator(this);
  TDBGrid* grdStaff = new TDBGrid(this);
};

// Picked by i % 5, so employee 1 is a Lee, 2 a Smith, 3 a Wong, 4 a Smythe and 5 a Tan; the search
// test counts on this.
const char* const Surnames[] = {"Tan", "Lee", "Smith", "Wong", "Smythe"};

class Grid : public TableComponentTest {
 protected:
  void SetUp() override {
    TableComponentTest::SetUp();
    TTOLVANTable& emp = Employees();
    emp.Open();
    for (int i = 1; i <= 1000; ++i) {
      char eno[8], name[24];
      std::snprintf(eno, sizeof eno, "E%04d", i);
      std::snprintf(name, sizeof name, "%s %04d", Surnames[i % 5], i);
      // Rates rise by 0.5 from 1000.5 for E0001 to 1500 for E1000, so E0800 has exactly 1400.
      AddEmployee(emp, eno, name, 1000 + i * 0.5);
    }
    emp.First();
    Staff = &emp;
    Source.SetDataSet(Staff);
    // Hooked after the rows are added and First is called, so the setup's own moves aren't
    // counted, but before the form exists, so a scroll caused by linking or showing it would be.
    Staff->AfterScroll = [this](TDataSet&) { ++Scrolls; };
    Form = std::make_unique<TfrmStaffList>(Source);
    Driver.Show(*Form);
  }
  void TearDown() override {
    // The form goes before the base fixture's teardown, while the source and the table its
    // controls are linked to still exist.
    Form.reset();
    TableComponentTest::TearDown();
  }
  TDBGrid& View() { return *Form->grdStaff; }
  int CurrentRow() { return View().currentIndex().row(); }

  TDriver Driver;
  TTOLVANTable* Staff = nullptr;
  TDataSource Source;
  std::unique_ptr<TfrmStaffList> Form;
  int Scrolls = 0;
};

TEST_F(Grid, ShowingScrollingAndGrabbingFireNoScroll) {
  Driver.Screenshot(Form.get(), "first rows");
  EXPECT_EQ(View().Model().rowCount(), 1000);
  View().scrollToBottom();
  Driver.Settle();
  // Painting makes the grid read the rows in view, which must not move the dataset either.
  Form->grab();
  EXPECT_GT(View().TopRow(), 900);
  View().SetTopRow(500);
  Driver.Settle();
  EXPECT_EQ(View().TopRow(), 500);
  EXPECT_EQ(Scrolls, 0);
  // The grid shows row 500 onwards, yet the dataset still stands on its first record.
  EXPECT_EQ(Staff->FieldByName("eno")->AsString(), "E0001");
  EXPECT_EQ(View().Model().index(999, 0).data().toString(), "E1000");
  EXPECT_EQ(View().Model().index(999, 2).data().toString(), "1,500.00");
  EXPECT_LE(View().Model().MemoryBytes(), 200000u);  // a window of blocks, not all rows
}

// The moves run in order, each starting where the last one ended: row 4, 5, 4, then a page down.
TEST_F(Grid, AUsersMoveMovesTheDatasetOncePerRow) {
  struct TMove {
    const char* Name;
    std::function<void()> Act;
    int Row;  // where the dataset stands afterwards
  };
  const std::vector<TMove> moves = {
      {"click", [&] { Driver.ClickRow(&View(), 4); }, 4},
      {"arrow down", [&] { Driver.Key(&View(), Qt::Key_Down); }, 5},
      {"arrow up", [&] { Driver.Key(&View(), Qt::Key_Up); }, 4},
      {"page down", [&] { Driver.Key(&View(), Qt::Key_PageDown); }, -1},
  };
  for (const TMove& move : moves) {
    const int before = Scrolls;
    move.Act();
    EXPECT_EQ(Scrolls, before + 1) << move.Name;
    // RecNo counts from 1, grid rows from 0.
    EXPECT_EQ(Staff->RecNo() - 1, CurrentRow()) << move.Name;
    if (move.Row >= 0) {
      EXPECT_EQ(CurrentRow(), move.Row) << move.Name;
    }
  }
  EXPECT_GT(CurrentRow(), 5);
}

TEST_F(Grid, CodeMovesTheGridAndRefreshPostAndDisabledControlsFireNoScroll) {
  Staff->Next();
  Staff->Next();
  Driver.Settle();
  EXPECT_EQ(CurrentRow(), 2);
  // Taken after the two Next calls, so that only the refresh, the post and the re-enabled controls
  // are measured.
  const int before = Scrolls;
  Staff->Refresh();
  Staff->Edit();
  Staff->FieldByName("name")->SetAsString("Abdullah");
  Staff->Post();
  Staff->DisableControls();
  Staff->EnableControls();
  Driver.Settle();
  EXPECT_EQ(Scrolls, before);
  EXPECT_EQ(Staff->FieldByName("eno")->AsString(), "E0003");
  EXPECT_EQ(CurrentRow(), 2);
  EXPECT_EQ(View().Model().index(2, 1).data().toString(), "Abdullah");
  Staff->Last();
  Driver.Settle();
  EXPECT_EQ(CurrentRow(), 999);
  // The rate reaches 1400 at employee 800, so 800 to 1000 remain: 201 rows, with E0800 first.
  Staff->SetFilterText("rate >= 1400");  // the grid reads the filtered rows too
  Staff->SetFiltered(true);
  Driver.Settle();
  EXPECT_EQ(View().Model().rowCount(), 201);
  EXPECT_EQ(View().Model().index(0, 0).data().toString(), "E0800");
  // Another index changes the order of the rows, not which rows pass the filter.
  Staff->SetIndexName("byRate");
  Driver.Settle();
  EXPECT_EQ(View().Model().rowCount(), 201);
}

TEST_F(Grid, ADetailReloadsOncePerMove) {
  TTOLVANTable& pay = PayIn();
  pay.Open();
  // Only E0005, at grid row 4, gets pay lines; the next employee has none.
  for (int line = 1; line <= 3; ++line) AddPay(pay, "E0005", line, line * 10.0);
  pay.SetMasterSource(&Source);
  pay.SetMasterFields("eno");
  int reloads = 0;
  // Hooked after the master link is set, so the load made by linking isn't counted.
  pay.AfterScroll = [&](TDataSet&) { ++reloads; };
  Driver.ClickRow(&View(), 4);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(pay.RecordCount(), 3);
  Driver.Key(&View(), Qt::Key_Down);
  // A reload that finds no lines still counts as one.
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(pay.RecordCount(), 0);
  // Cuts the link, so later moves of the master no longer reload the pay table.
  pay.SetMasterSource(nullptr);
}

TEST_F(Grid, IncrementalSearchFindsTheFirstNameBeginningWithTheLetters) {
  View().SetSearchField("name");
  View().SetSearchPause(200);
  Driver.Focus(&View());
  Driver.Key(&View(), Qt::Key_S);
  Driver.Key(&View(), Qt::Key_M);
  // "Smith 0002" is the first name under "sm", both in name order and in order of number, ahead of
  // "Smythe 0004".
  EXPECT_EQ(Staff->FieldByName("name")->AsString(), "Smith 0002");
  EXPECT_EQ(View().Model().index(CurrentRow(), 1).data().toString(), "Smith 0002");
  Driver.Key(&View(), Qt::Key_Z);
  EXPECT_EQ(Staff->FieldByName("name")->AsString(), "Smith 0002");  // "smz" stays
  EXPECT_EQ(View().SearchText(), "sm");
  // Longer than the 200 set above. Without the restart the text would be "smw", which no name
  // begins with, and the record would stay on Smith.
  QTest::qWait(300);  // a pause: the next letter starts afresh
  Driver.Key(&View(), Qt::Key_W);
  EXPECT_EQ(Staff->FieldByName("name")->AsString(), "Wong 0003");
  Driver.Screenshot(Form.get(), "searched");
}

TEST_F(Grid, EachNavigatorButtonScrollsOnce) {
  // The order makes each press a real move: from the first record to the last, back one, to the
  // first, on one.
  const std::vector<std::pair<TNavigateBtn, const char*>> presses = {
      {nbLast, "E1000"}, {nbPrior, "E0999"}, {nbFirst, "E0001"}, {nbNext, "E0002"}};
  for (const auto& [button, eno] : presses) {
    const int before = Scrolls;
    Driver.Click(Form->navStaff->Button(button));
    EXPECT_EQ(Scrolls, before + 1) << eno;
    EXPECT_EQ(Staff->FieldByName("eno")->AsString(), eno);
    EXPECT_EQ(Staff->RecNo() - 1, CurrentRow()) << eno;
  }
  // On the first record there is nothing before it, so Prior must be disabled.
  Driver.Click(Form->navStaff->Button(nbFirst));
  EXPECT_FALSE(Form->navStaff->Button(nbPrior)->isEnabled());
}

}  // namespace
}  // namespace lumen::ui

#include "grid_test.moc"
