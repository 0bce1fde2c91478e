// Removing an employee's archived payroll on the real form: the employee
// number and the drawn number typed back decide Remove, the removal takes
// exactly that employee's archived records with their lines, a changed
// employee number must be checked again, and a record locked by another
// workstation makes the removal fail whole.
#include "payroll/forms/remarcpy.h"

#include <gtest/gtest.h>

#include "engine/base/helperprocess.h"
#include "payroll/forms/payform_fixture.h"

namespace lumen {
namespace {

// Adds a second employee, E002, and a fixed draw to the pay form fixture, so that a test can tell
// whose records went and whose stayed. A removal aimed at E001 is checked against Erecno, one
// aimed at E002 against Second.
class RemoveArchivedForm : public PayFormTest {
 protected:
  void SetUp() override {
    PayFormTest::SetUp();
    // A fatal assertion in the base SetUp ends only that function, so without this check the query
    // below would run on a half-prepared fixture.
    if (HasFatalFailure()) return;
    Second = std::stoi(Value("select record from empdata where eno='E002'"));
    // The drawn number: 004217.
    Env->Next = 4217;
  }
  // A pay record with one other-income line.
  int32_t RowWithLine(const std::string& month, bool archived, int32_t erecno = 0) {
    const int32_t record = StoredRow(month, archived, erecno);
    // The line points to its pay record through payinrecno, which is how a removal finds the lines
    // that must go with the record.
    Sql("insert into payin2 (payinrecno, increcno, amt) values (" + std::to_string(record) +
        ", 1, 10)");
    return record;
  }
  // The count comes back as text, so the expectations compare it with "0" or "1" and not with
  // integers.
  std::string Count(const std::string& where) {
    return Value("select count(*) from payin where " + where);
  }
  // Counts the lines of all employees together, so a line left behind by its removed pay record
  // would show up too.
  std::string Lines() { return Value("select count(*) from payin2"); }

  int32_t Second = 0;
};

// One entry attempt: Name becomes the test's suffix, Eno and Typed go into the two fields, and
// Enabled and Hint are the expected state of Remove and tooltip of edtEno. An empty Hint means the
// employee number was accepted.
struct TEntryCase {
  const char* Name;
  const char* Eno;
  const char* Typed;
  bool Enabled;
  const char* Hint;
};

class RemoveArchivedEntry : public RemoveArchivedForm,
                            public ::testing::WithParamInterface<TEntryCase> {};

// The number is typed first: Remove waits for the employee number.
TEST_P(RemoveArchivedEntry, RemoveNeedsTheEmployeeAndTheNumberAsShown) {
  const TEntryCase& c = GetParam();
  // E001 gets an archived record and E002 only an open one, so E002 is a known employee with
  // nothing to remove.
  StoredRow("202402", true);
  StoredRow("202403", false, Second);
  TfrmRemarcpay form;
  Driver->Show(form);
  EXPECT_EQ(form.Number(), "004217");
  EXPECT_TRUE(form.lblNumber->text().contains("<b><font color=\"#FF0000\">004217</font></b>"));
  Driver->Type(form.edtNumber, c.Typed);
  // Even the right number is not enough here, because no employee has been found yet. The lookup
  // takes place on leaving edtEno, hence the Leave below.
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Type(form.edtEno, c.Eno);
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.cmdOK->isEnabled(), c.Enabled);
  EXPECT_EQ(form.edtEno->toolTip(), c.Hint);
  Driver->Click(form.cmdCancel);
}

// The number is compared as text: "4217" has the same value as "004217" but leaves Remove
// disabled. In the two wrong-number cases the hint stays empty, since the employee itself was
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveArchivedEntry,
    ::testing::Values(TEntryCase{"Accepted", "E001", "004217", true, ""},
                      TEntryCase{"LowerCaseNumberTurnsUpper", "e001", "004217", true, ""},
                      TEntryCase{"LeadingZerosLeftOut", "E001", "4217", false, ""},
                      TEntryCase{"AnotherNumber", "E001", "004218", false, ""},
                      TEntryCase{"BlankEmployee", "", "004217", false, "Field cannot be blank"},
                      TEntryCase{"UnknownEmployee", "E009", "004217", false,
                                 "Employee number is not valid"},
                      TEntryCase{"OnlyOpenPayroll", "E002", "004217", false,
                                 "There is no archived payroll data for this employee"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Stores four records with one line each: two archived and one open for E001, one archived for
// E002. Only the first two may go, which leaves two lines.
TEST_F(RemoveArchivedForm, RemovalTakesThatEmployeesArchivedRecordsAndLines) {
  RowWithLine("202401", true);
  RowWithLine("202402", true);
  const int32_t open = RowWithLine("202403", false);
  RowWithLine("202402", true, Second);
  TfrmRemarcpay form;
  Driver->Show(form);
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.lblEname->text(), "NURUL AINI BINTI HASSAN");
  Driver->Type(form.edtNumber, "004217");
  Driver->Screenshot(&form, "employee and number accepted");
  // The answer is registered before the click, because the message appears while the click is
  // being handled.
  Driver->AnswerMessage(
      "All archived payroll data for employee E001 has been successfully removed");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Count("monthend and erecno=" + std::to_string(Erecno)), "0");
  EXPECT_EQ(Count("record=" + std::to_string(open)), "1");
  EXPECT_EQ(Count("erecno=" + std::to_string(Second)), "1");
  EXPECT_EQ(Lines(), "2");  // the open record's and the other employee's
  // The fields start again with a new number; the old one opens nothing.
  EXPECT_EQ(form.edtEno->text(), "");
  EXPECT_EQ(form.lblEname->text(), "");
  EXPECT_EQ(form.staBar->currentMessage(), "Ready");
  EXPECT_EQ(form.gauPrg->value(), 0);
  // The environment's draws count up by one, so 004217 is followed by 004218.
  EXPECT_EQ(form.Number(), "004218");
  Driver->Type(form.edtNumber, "004218");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  // E001 still exists and the new number is right, but the open record alone does not count as
  // archived payroll, so Remove stays disabled.
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.edtEno->toolTip(), "There is no archived payroll data for this employee");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdCancel);
}

// The typed number stays in its field throughout, so Remove follows the employee check alone.
TEST_F(RemoveArchivedForm, AChangedEmployeeNumberDisablesRemoveUntilCheckedAgain) {
  StoredRow("202402", true);
  StoredRow("202402", true, Second);
  TfrmRemarcpay form;
  Driver->Show(form);
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  Driver->Type(form.edtNumber, "004217");
  ASSERT_TRUE(form.cmdOK->isEnabled());
  // Changing the text is enough to forget the employee, without leaving the field. Otherwise
  // Remove could still act on E001 while the field shows something else.
  Driver->Clear(form.edtEno);
  EXPECT_FALSE(form.cmdOK->isEnabled());
  EXPECT_EQ(form.EmployeeRecord(), 0);
  Driver->Type(form.edtEno, "E002");
  Driver->Leave(form.edtEno);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  EXPECT_EQ(form.EmployeeRecord(), Second);
  Driver->AnswerMessage("for employee E002 has been successfully removed");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Count("erecno=" + std::to_string(Second)), "0");
  EXPECT_EQ(Count("erecno=" + std::to_string(Erecno)), "1");
  Driver->Click(form.cmdCancel);
}

TEST_F(RemoveArchivedForm, F2PicksTheEmployeeFromTheList) {
  StoredRow("202402", true, Second);
  TfrmRemarcpay form;
  Driver->Show(form);
  Driver->Type(form.edtEno, "E");
  // gHelpFormResult carries text both ways: the list finds the "E" typed so far in it and leaves
  // the chosen "E002" there for the form to put into the field.
  Driver->AnswerForm("TfrmHelpform", [](QDialog& list) {
    EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1100);
    EXPECT_EQ(Globals().gHelpFormResult, "E");
    Globals().gHelpFormResult = "E002";
    list.accept();
  });
  Driver->Key(form.edtEno, Qt::Key_F2);
  // The pick list closed: the form is the active window again.
  form.activateWindow();
  Driver->Settle();
  EXPECT_EQ(form.edtEno->text(), "E002");
  // The name is checked after leaving the field, as for a typed number.
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.lblEname->text(), "TAN AH KOW");
  Driver->Click(form.cmdCancel);
}

TEST_F(RemoveArchivedForm, ARecordLockedElsewhereRemovesNothing) {
  RowWithLine("202401", true);
  const int32_t locked = RowWithLine("202402", true);
  // The lock is held by a separate process that opens the same data folder, which stands for the
  // other workstation.
  tolvan::THelper other(LUMEN_HELPER_PAYBROW_HELPER);
  ASSERT_TRUE(other.Started());
  ASSERT_EQ(other.Ask("open " + Folder), "ok");
  ASSERT_EQ(other.Ask("hold " + std::to_string(locked)), "ok");
  TfrmRemarcpay form;
  Driver->Show(form);
  // Connected after Show, so the list holds just the messages of the removal, in order.
  QStringList status;
  QObject::connect(form.staBar, &QStatusBar::messageChanged,
                   [&status](const QString& text) { status << text; });
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  Driver->Type(form.edtNumber, "004217");
  Driver->AnswerMessage(
      "The archived payroll data could not be removed from this employee at this time. Please "
      "try again later.");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Driver->Messages().back().Caption, "Error");
  EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Error);
  EXPECT_EQ(status, QStringList({"Processing...", "Error", "Ready"}));
  // Only the 202402 record was held, yet the 202401 record and its line must survive as well: the
  // removal is all or nothing.
  EXPECT_EQ(Count("monthend"), "2");
  EXPECT_EQ(Lines(), "2");
  // Released, the same employee is removed with the new number.
  ASSERT_EQ(other.Ask("release"), "ok");
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  // Reads the number from the form, so this step does not depend on how many draws came before.
  Driver->Type(form.edtNumber, form.Number().c_str());
  Driver->AnswerMessage("has been successfully removed");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Count("monthend"), "0");
  EXPECT_EQ(Lines(), "0");
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
