// The dialog wrappers: each opens its dialog modally with the Tag given,
// frees it when it closes, and leaves its answer in the globals.
#include <gtest/gtest.h>

#include <QPointer>

#include "core/coredata_fixture.h"
#include "core/datehelpers.h"
#include "core/forms/dialogwrappers.h"
#include "core/forms/frmformat.h"
#include "core/forms/frmhelpform.h"
#include "core/forms/frmpaydate.h"
#include "engine/sql/tolvanquery.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ui::testing::TDriver;

class Wrappers : public CoreDataTest {
 protected:
  // The driver goes before the base fixture is torn down, while the things it may still refer to
  // exist.
  void TearDown() override {
    Driver.reset();
    CoreDataTest::TearDown();
  }
  std::unique_ptr<TDriver> Driver = std::make_unique<TDriver>();
};

TEST_F(Wrappers, PickListIsOpenedWithItsTagAndFreedOnceAfterASelect) {
  // The expected answer is read from the table itself, so the test does not depend on particular
  // seed rows. The query is closed again before the dialog opens.
  Qry->qryRace.Open();
  Qry->qryRace.Last();
  const std::string last = Qry->qryRace.FieldByName("name")->AsString();
  Qry->qryRace.Close();
  QPointer<QDialog> seen;
  // The answer is registered before the dialog is shown, because the modal call returns only once
  // the dialog has closed.
  Driver->AnswerForm("TfrmHelpform", [&](QDialog& dialog) {
    auto& form = static_cast<TfrmHelpform&>(dialog);
    // A QPointer turns null when its object is destroyed, which lets the test see after the call
    // that the form was freed.
    seen = &form;
    EXPECT_EQ(form.Tag(), 1110);
    Driver->Key(form.grdGrid, Qt::Key_End, Qt::ControlModifier);
    Driver->Click(form.cmdOK);
  });
  ShowHelpForm(1110);
  EXPECT_TRUE(seen.isNull());  // the wrapper freed it, and only it
  EXPECT_EQ(Globals().gHelpFormResult, last);
}

TEST_F(Wrappers, ClaimTypeEmployeeListReadsTheClaimTypePairOfTheGlobals) {
  // Two employees share claim type 7 and one has 8, so a list that ignored the type would show
  // three rows.
  const std::pair<const char*, int> people[] = {{"E001", 7}, {"E002", 8}, {"E003", 7}};
  for (const auto& [eno, claimType] : people) {
    Temp->dbaData.Execute(std::string("INSERT INTO empdata (eno, ename) VALUES ('") + eno +
                          "', 'NAME " + eno + "')");
    // clmtype2 refers to an employee by record number, so the number the database gave the new row
    // is looked up first.
    tolvan::TTOLVANQuery record;
    record.SetDatabaseName("MyData");
    record.SetSQLText(std::string("SELECT record FROM empdata WHERE eno='") + eno + "'");
    record.Open();
    Temp->dbaData.Execute("INSERT INTO clmtype2 (clmrecno, erecno) VALUES (" +
                          std::to_string(claimType) + ", " + record.Fields()[0]->AsString() + ")");
  }
  Globals().gHelpClaimType = 7;
  Globals().gHelpClaimTypeName = "MEDICAL";
  // The earlier result doubles as the starting choice: with E001 and E003 listed, the current row
  // must be 1.
  Globals().gHelpFormResult = "E003";
  Driver->AnswerForm("TfrmHelpform", [&](QDialog& dialog) {
    auto& form = static_cast<TfrmHelpform&>(dialog);
    Driver->Screenshot(&form, "employees for a claim type");
    EXPECT_EQ(form.windowTitle(), "Selection Of Employees For Claim Type: MEDICAL");
    EXPECT_EQ(form.grdGrid->model()->rowCount(), 2);  // E002 claims another type
    EXPECT_EQ(form.grdGrid->currentIndex().row(), 1);
    // Moving to the first row before Return shows that the new choice replaces the E003 set above.
    Driver->ClickRow(form.grdGrid, 0);
    Driver->Key(form.grdGrid, Qt::Key_Return);
  });
  ShowHelpForm(1125);
  EXPECT_EQ(Globals().gHelpFormResult, "E001");
  // The list's query must not stay open after the dialog has gone.
  EXPECT_FALSE(Qry->qryEmpdata4clmtype.Active());
}

TEST_F(Wrappers, PayrollDateDialogGetsItsTag) {
  Driver->AnswerForm("TfrmPaydate", [&](QDialog& dialog) {
    auto& form = static_cast<TfrmPaydate&>(dialog);
    EXPECT_EQ(form.Tag(), 800715);
    EXPECT_EQ(form.windowTitle(), "Change Payroll Date");
    Driver->Click(form.cmdOK);
  });
  ShowPayrollDateDialog(800715);
  // The date is left untouched in the dialog, so OK must leave 31 March 2024 in the globals.
  EXPECT_EQ(Globals().gPayrollDate, EncodeDate(2024, 3, 31));
}

TEST_F(Wrappers, ReportFormatAccessLeavesTheAnswerInTheGlobals) {
  Driver->AnswerForm("TfrmFormat", [&](QDialog& dialog) {
    auto& form = static_cast<TfrmFormat&>(dialog);
    Driver->Type(form.edtFormatpassword, "quilty");
    // Return in the field confirms the code, without a click on a button.
    Driver->Key(form.edtFormatpassword, Qt::Key_Return);
  });
  ShowReportFormatAccess();
  EXPECT_TRUE(Globals().gReportFormatAccess);
}

}  // namespace
}  // namespace lumen
