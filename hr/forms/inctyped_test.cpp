// The income type form: a new type's defaults, the code rules, the
// program's own types of which only the flags change, EIS following SOCSO,
// the processing mark written with the row or not at all, and no discard
// question.
#include "hr/forms/inctyped.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "core/globals.h"
#include "core/payrollbusy.h"
#include "engine/datasets/tolvantable.h"
#include "hr/forms/hrform_fixture.h"

namespace lumen {
namespace {

// Gives the tests one program type with all flags set and one ordinary type, COMM. The form works
// on the current row of qryInctype, so the query is opened after the inserts and OpenOn has to
// come before a changing or displaying form is shown.
class IncomeTypeForm : public HrFormTest {
 protected:
  void SetUp() override {
    HrFormTest::SetUp();
    Sql("insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
        "mapfield) values ('*BONUS', 'Bonus', 'Additional', True, True, True, True, True, "
        "'bonus')");
    Sql("insert into inctype (code, name, type) values ('COMM', 'Commission', 'Normal')");
    Qry->qryInctype.Open();
  }
  // A failed ASSERT leaves this helper only; the test that called it runs on and fails at its
  // later checks as well.
  void OpenOn(const std::string& code) {
    ASSERT_TRUE(Qry->qryInctype.Locate("code", tolvan::TVariant(code), 0));
  }
};

// The form stays open after a save in adding mode and starts the next row, which is why the count
// in the title goes from 1 to 2 and the test has to leave with cmdCancel.
TEST_F(IncomeTypeForm, NewTypeStartsWithItsDefaultsAndSavesUnchanged) {
  TfrmInctyped form;
  form.SetTag(100405);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Income Types (Count: 1)");
  EXPECT_EQ(form.edtCode->text(), "CODE");
  EXPECT_EQ(form.edtName->text(), "NEW NAME");
  EXPECT_EQ(form.cboType->currentText(), "Normal");
  for (QCheckBox* box : {form.chkEpfyes, form.chkSocsoyes, form.chkPcbyes, form.chkHrdfyes})
    EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
  EXPECT_EQ(form.edtMapfield->text(), "otincome");
  EXPECT_TRUE(form.edtMapfield->isReadOnly());
  EXPECT_FALSE(form.dbNav->isVisible());
  Driver->Screenshot(&form, "adding income type");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select name from inctype where code='CODE'"), "NEW NAME");
  EXPECT_EQ(Value("select mapfield from inctype where code='CODE'"), "otincome");
  // No open payroll, and still marked.
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  EXPECT_EQ(Globals().gLocateKey, "CODE");
  EXPECT_EQ(form.windowTitle(), "Adding Income Types (Count: 2)");
  Driver->Click(form.cmdCancel);
  // The browser reads its list again: the pending rows were dropped.
  EXPECT_FALSE(Qry->qryInctype.Locate("code", tolvan::TVariant(std::string("CODE")), 0));
}

// Name becomes part of the test's name, so it may hold letters and digits only and must differ
// from the others. An empty Typed leaves the field cleared, and an empty Hint means the code is
// accepted.
struct TCodeCase {
  const char* Name;
  const char* Typed;
  const char* Hint;
};

class IncomeTypeCodes : public IncomeTypeForm, public ::testing::WithParamInterface<TCodeCase> {};

// Each case changes the code of COMM, leaves the field and then cancels. The rules run from
// OnExit, so without the Leave no hint would appear.
TEST_P(IncomeTypeCodes, AreCheckedOnLeaving) {
  const TCodeCase& c = GetParam();
  OpenOn("COMM");
  TfrmInctyped form;
  form.SetTag(100410);
  Driver->Show(form);
  Driver->Clear(form.edtCode);
  if (*c.Typed != 0) Driver->Type(form.edtCode, c.Typed);
  Driver->Leave(form.edtCode);
  EXPECT_EQ(form.edtCode->toolTip(), c.Hint);
  // The save button is enabled exactly when there is no hint: *c.Hint is the terminating zero of
  // an empty string.
  EXPECT_EQ(form.cmdOK->isEnabled(), *c.Hint == 0);
  // No discard question, whatever was typed.
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  // Even an accepted code such as "ALLOW" must not reach the table, since the form was cancelled.
  EXPECT_EQ(Value("select count(*) from inctype where code='COMM'"), "1");
}

// "OtherTypes" breaks two rules, as *BONUS is already in the table, and shows that the asterisk
// hint wins. "Own" is typed in small letters, becomes COMM and finds only the row being changed,
// which is no duplicate.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncomeTypeCodes,
    ::testing::Values(
        TCodeCase{"Blank", "", "Field cannot be blank"},
        TCodeCase{"Asterisk", "*x", "Codes beginning with an asterisk (*) are not allowed"},
        TCodeCase{"OtherTypes", "*BONUS", "Codes beginning with an asterisk (*) are not allowed"},
        TCodeCase{"Own", "comm", ""}, TCodeCase{"New", "ALLOW", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(IncomeTypeForm, ChangingToAnotherTypesCodeIsADuplicate) {
  Sql("insert into inctype (code, name) values ('OT', 'Overtime')");
  // Opened again so that the list is read with the new row in it.
  Qry->qryInctype.Close();
  Qry->qryInctype.Open();
  OpenOn("COMM");
  TfrmInctyped form;
  form.SetTag(100410);
  Driver->Show(form);
  Driver->Clear(form.edtCode);
  // The small letters are turned into "OT" while typing, which is the code just inserted.
  Driver->Type(form.edtCode, "ot");
  Driver->Leave(form.edtCode);
  EXPECT_EQ(form.edtCode->toolTip(), "Code already entered");
  Driver->Screenshot(&form, "code already entered");
  Driver->Click(form.cmdCancel);
}

// Both boxes start ticked, so one click each clears them. The form has no EIS box: eisyes turns
// False because the statement binds it from socsoyes, while pcbyes, which was not touched, stays
// True.
TEST_F(IncomeTypeForm, ProgramTypeChangesOnlyItsFlagsAndEisFollowsSocso) {
  OpenOn("*BONUS");
  TfrmInctyped form;
  form.SetTag(100410);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Income Types");
  // Code, name and category are read-only here, so the first box takes the focus instead of the
  // code.
  EXPECT_TRUE(form.chkEpfyes->hasFocus());
  EXPECT_TRUE(form.edtCode->isReadOnly());
  EXPECT_TRUE(form.edtName->isReadOnly());
  EXPECT_EQ(form.lblCode->text(), "Code:");
  EXPECT_EQ(form.lblType->text(), "Category:");
  Driver->Screenshot(&form, "changing a program income type");
  Driver->Click(form.chkEpfyes);
  Driver->Click(form.chkSocsoyes);
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select epfyes from inctype where code='*BONUS'"), "False");
  EXPECT_EQ(Value("select socsoyes from inctype where code='*BONUS'"), "False");
  EXPECT_EQ(Value("select eisyes from inctype where code='*BONUS'"), "False");
  EXPECT_EQ(Value("select pcbyes from inctype where code='*BONUS'"), "True");
  EXPECT_EQ(Value("select name from inctype where code='*BONUS'"), "Bonus");
  EXPECT_EQ(Globals().gLocateKey, "*BONUS");
}

TEST_F(IncomeTypeForm, DisplayingShowsTheNavigatorAndNoSave) {
  OpenOn("COMM");
  TfrmInctyped form;
  // Not one of the two tags ModeFromTag looks for, so the form falls back to displaying.
  form.SetTag(100415);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying Income Types");
  EXPECT_FALSE(form.cmdOK->isVisible());
  EXPECT_EQ(form.cmdCancel->text(), "Close");
  EXPECT_TRUE(form.dbNav->isVisible());
  // Read-only, not disabled: the values keep the normal text colour.
  EXPECT_TRUE(form.grpData->isEnabled());
  for (QLineEdit* edit : form.grpData->findChildren<QLineEdit*>())
    EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
  Driver->Screenshot(&form, "displaying income type");
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
}

// The type's row is free but the mark in prefer cannot be written, so the two writes must fail
// together: the name stays "Commission" although its own update met no lock.
TEST_F(IncomeTypeForm, PreferRowHeldElsewhereRollsBackAndKeepsTheValues) {
  OpenOn("COMM");
  TfrmInctyped form;
  form.SetTag(100410);
  Driver->Show(form);
  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "Director's fee");
  Driver->Leave(form.edtName);
  // The lock sits in another process, as it would at a second workstation. The short retry
  // settings of HrFormTest make the save give up quickly.
  HoldLock("prefer", 1);
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.edtName->text(), "Director's fee");
  EXPECT_EQ(Value("select name from inctype where code='COMM'"), "Commission");
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
  ReleaseLock();
  // Nothing is typed again: the second click saves the values the form kept through the failure.
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select name from inctype where code='COMM'"), "Director's fee");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
}

// A payroll run of another workstation holds the run's semaphore: the save
// is refused and writes nothing, so the run cannot clear the mark over it.
TEST_F(IncomeTypeForm, ASaveDuringAPayrollRunElsewhereIsRefused) {
  OpenOn("COMM");
  tolvan::TTOLVANTable run;
  run.SetSessionName("Default");
  run.SetDatabaseName("MyData");
  run.SetTableName("payin");
  run.Open();
  // The run is played by a second cursor on payin in this same process, which is enough to keep
  // TPayrollSaveLock from being held. Without the semaphore the rest proves nothing, hence ASSERT.
  ASSERT_TRUE(run.LockSemaphore(kPayrollRunSemaphore));
  TfrmInctyped form;
  form.SetTag(100410);
  Driver->Show(form);
  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "Director's fee");
  Driver->Leave(form.edtName);
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  Driver->Screenshot(&form, "save refused during a payroll run");
  EXPECT_EQ(Value("select name from inctype where code='COMM'"), "Commission");
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
  // With the semaphore free, the same click goes through with the name typed earlier.
  run.UnlockSemaphore(kPayrollRunSemaphore);
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select name from inctype where code='COMM'"), "Director's fee");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  run.Close();
}

// The row disappears between showing the form and saving it. Unlike a save that failed on a lock,
// this one closes the form, as there is nothing left to try again on. The count of 1 is *BONUS, so
// the update did not bring COMM back, and the payroll is not marked.
TEST_F(IncomeTypeForm, TypeDeletedByAnotherUserIsReportedAndNothingWritten) {
  OpenOn("COMM");
  TfrmInctyped form;
  form.SetTag(100410);
  Driver->Show(form);
  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "Sales commission");
  Driver->Leave(form.edtName);
  Sql("delete from inctype where code='COMM'");
  Driver->AnswerMessage(kRecordDeletedText);
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select count(*) from inctype"), "1");
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
}

}  // namespace
}  // namespace lumen
