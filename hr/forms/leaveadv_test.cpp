// The leave and advance browser on a company database: each mode's caption,
// columns and buttons with the latest row current; adding through the real
// entry form; a branch employee's row shown but not changed and deleted
// with the caution line; a row deleted or held by another workstation; the
// keys; the range delete and the recalculation opened after the access
// check. Also the range delete form and the recalculation form themselves.
#include "hr/forms/leaveadv.h"

#include <gtest/gtest.h>

#include "core/dataqry.h"
#include "hr/forms/delrange.h"
#include "hr/forms/empbrow_fixture.h"
#include "hr/forms/leave_formfixture.h"
#include "hr/forms/leavedet.h"
#include "hr/forms/recalclve.h"

namespace lumen {
namespace {

// Every test starts from the same four rows: three leave rows, dated 10 January, 10 February and 1
// March 2024, and one advance of 150 dated 2 March. The row counts and current dates expected
// below follow from these.
class LeaveBrowser : public LeaveFormTest {
 protected:
  void SetUp() override {
    LeaveFormTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so without this check
    // the rows would be stored on a half-prepared fixture.
    if (HasFatalFailure()) return;
    auto access = std::make_unique<TRecordingAccess>();
    // The plain pointer is taken before ownership moves away. Tests read Codes and set Grant
    // through it while the recorder is installed.
    Access = access.get();
    SetModuleAccess(std::move(access));
    Store(Company.e001, "AN", 1, "2024-01-10");
    Store(Company.b01, "MC", 2, "2024-02-10");
    Store(Company.e002, "MC", 1, "2024-03-01");
    // The advance is a day later than the newest leave row, so a leave list that let it in would
    // stand on 02/03/2024 instead of 01/03/2024.
    Store(Company.e001, "AV", 0, "2024-03-02", 150);
  }
  void TearDown() override {
    // The recorder is taken out before the base fixture goes, so it does not outlast the test.
    // Access must not be used after this.
    SetModuleAccess(nullptr);
    LeaveFormTest::TearDown();
  }
  std::string Current(const char* field) { return Qry->qryLeaveadv.FieldByName(field)->AsString(); }
  // Walks the browser's own query, so the form's current row moves with it. Dates are compared in
  // year-month-day form. With no match the query is left at its end, and FAIL returns only from
  // this helper, not from the calling test.
  void StandOnRow(const std::string& date) {
    tolvan::TTOLVANQuery& list = Qry->qryLeaveadv;
    for (list.First(); !list.Eof(); list.Next())
      if (DateToSqlDate(list.FieldByName("datetaken")->AsDateTime()) == date) return;
    FAIL() << date;
  }
  QString Header(TfrmLeaveadv& form, int column) {
    return form.tblView->model()->headerData(column, Qt::Horizontal).toString();
  }

  TRecordingAccess* Access = nullptr;
};

// The leave form lives in an inner scope, so it is closed and destroyed before the advance form
// opens on the same shared query and globals.
TEST_F(LeaveBrowser, EachModeListsItsRowsWithTheLatestCurrent) {
  {
    TfrmLeaveadv form;
    form.SetTag(600000);
    Driver->Show(form);
    EXPECT_EQ(form.windowTitle(), "Manage Leave");
    // The browser publishes its kind of row in this global. The entry form reads it together with
    // its own Tag to choose its mode, so it must be set while the list is open and empty again
    // afterwards.
    EXPECT_EQ(Globals().gLeaveTranType, "AN");
    EXPECT_EQ(form.tblView->model()->rowCount(), 3);
    EXPECT_EQ(Header(form, 0), "Date");
    EXPECT_EQ(Header(form, 1), "Employee");
    EXPECT_EQ(Header(form, 2), "Days");
    EXPECT_EQ(Header(form, 3), "Type");
    EXPECT_FALSE(form.tblView->isColumnHidden(3));
    // Leave mode hides column 4 and advance mode hides column 3, so the grid keeps one column
    // layout and hides what does not apply.
    EXPECT_TRUE(form.tblView->isColumnHidden(4));
    EXPECT_EQ(Current("datetaken"), "01/03/2024");
    EXPECT_FALSE(form.cmdPrint->isVisible());
    EXPECT_TRUE(form.cmdRecalc->isVisible());
    Driver->Screenshot(&form, "leave, a branch row in lime");
    Driver->Click(form.cmdCancel);
  }
  EXPECT_EQ(Globals().gLeaveTranType, "");
  TfrmLeaveadv form;
  form.SetTag(500000);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Manage Advances");
  EXPECT_EQ(form.tblView->model()->rowCount(), 1);
  EXPECT_EQ(Header(form, 2), "Amount");
  EXPECT_TRUE(form.tblView->isColumnHidden(3));
  EXPECT_TRUE(form.cmdPrint->isVisible());
  EXPECT_FALSE(form.cmdRecalc->isVisible());
  Driver->Screenshot(&form, "advances");
  // The voucher button opens its form by registered class name, so a plain TForm under that name
  // is enough to see which Tag it is given. The empty factory set after the click keeps this
  // registration from reaching later tests.
  ui::RegisterFormClass("TfrmReports", [] { return std::make_unique<ui::TForm>(); });
  Driver->AnswerForm("TForm", [](QDialog& reports) {
    EXPECT_EQ(static_cast<ui::TForm&>(reports).Tag(), 500030);
    reports.reject();
  });
  Driver->Click(form.cmdPrint);
  ui::RegisterFormClass("TfrmReports", {});
  // The access code equals the Tag passed on, the list's 500000 plus 30. It is the sole entry, so
  // opening the lists asked for no access through this recorder.
  EXPECT_EQ(Access->Codes, std::vector<int32_t>{500030});
  Driver->Click(form.cmdCancel);
}

TEST_F(LeaveBrowser, AddingThroughTheEntryFormStandsOnTheRowSaved) {
  TfrmLeaveadv form;
  form.SetTag(600000);
  Driver->Show(form);
  // The answer is queued before the click, because the click opens a modal form and does not
  // return until that form has closed.
  Driver->AnswerForm("TfrmLeavedet", [this](QDialog& dialog) {
    auto& entry = static_cast<TfrmLeavedet&>(dialog);
    EXPECT_EQ(entry.Tag(), 600005);
    Driver->Type(entry.edtEno, "E002");
    Driver->Leave(entry.edtEno);
    // The date box already holds a date from the new row, so it is emptied before typing. Type and
    // days are left as the new row was filled.
    Driver->Clear(entry.datDatetaken);
    Driver->Type(entry.datDatetaken, "15/01/2024");
    Driver->Leave(entry.datDatetaken);
    Driver->Click(entry.cmdOK);
    // Saving in adding mode keeps the form open for another row, so it has to be closed
    // separately.
    Driver->Click(entry.cmdCancel);
  });
  Driver->Click(form.cmdAdd);
  EXPECT_EQ(Access->Codes, std::vector<int32_t>{600005});
  EXPECT_EQ(form.tblView->model()->rowCount(), 4);
  // 15 January falls between the stored rows of 10 January and 10 February, so standing on it
  // shows that the list went to the saved row and not to the latest one.
  EXPECT_EQ(Current("datetaken"), "15/01/2024");
  EXPECT_EQ(Current("ename"), "Beng");
  EXPECT_EQ(NeedToProcess(), "True");
  Driver->Click(form.cmdCancel);
}

TEST_F(LeaveBrowser, BranchRowsAreShownNotChangedAndDeletedWithTheCaution) {
  TfrmLeaveadv form;
  form.SetTag(600000);
  Driver->Show(form);
  StandOnRow("2024-02-10");
  // The refusal comes before the access check: the codes compared further down hold 600015 and
  // 600020 but no 600010 for this click.
  Driver->AnswerMessage("Leave data cannot be changed for branch employees");
  Driver->Click(form.cmdChange);
  Driver->AnswerForm("TfrmLeavedet", [](QDialog& entry) {
    EXPECT_EQ(static_cast<ui::TForm&>(entry).Tag(), 600015);
    EXPECT_EQ(entry.windowTitle(), "Displaying Leave");
    entry.reject();
  });
  Driver->Click(form.cmdDisplay);
  Driver->AnswerMessage(
      "Are you sure you want to delete this record?\r\n(CAUTION! Deleted branch records can be "
      "restored by imported data)",
      ui::mbYes);
  // The Delete key in the grid takes the same path as the button, including the question and the
  // access code.
  Driver->Key(form.tblView, Qt::Key_Delete);
  EXPECT_EQ(Value("select count(*) from leaveadv where trantype<>'AV'"), "2");
  EXPECT_EQ(NeedToProcess(), "True");
  // The row that followed the deleted one.
  EXPECT_EQ(Current("datetaken"), "01/03/2024");
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600015, 600020}));
  // Deleting the last row stands on the new last row.
  Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbYes);
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(Current("datetaken"), "10/01/2024");
  Driver->Click(form.cmdCancel);
}

TEST_F(LeaveBrowser, ARowDeletedOrHeldElsewhere) {
  TfrmLeaveadv form;
  form.SetTag(600000);
  Driver->Show(form);
  const int32_t latest = RecordOn("2024-03-01");
  // The lock stops the delete only after the question has been answered yes, so two messages are
  // queued in the order they appear. The row stays, and the processing flag is not raised.
  HoldLock("leaveadv", latest);
  Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbYes);
  Driver->AnswerMessage("Unable to delete record");
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(Value("select count(*) from leaveadv where trantype<>'AV'"), "3");
  EXPECT_EQ(NeedToProcess(), "False");
  ReleaseLock();
  // Deleting by SQL goes past the form, whose list still shows the row until a button looks for
  // it.
  Sql("delete from leaveadv where record=" + std::to_string(latest));
  // Each time the list is read again, and its new current row is then
  // deleted elsewhere as well.
  int rows = 2;
  // Change finds 1 March gone and rereads to 2 rows. The row then current is deleted too, so
  // Display rereads to 1, and that last row is deleted for the Delete click below.
  for (ui::TButton* button : {form.cmdChange, form.cmdDisplay}) {
    Driver->AnswerMessage("Record has been deleted by another user");
    Driver->Click(button);
    EXPECT_EQ(form.tblView->model()->rowCount(), rows--);
    Sql("delete from leaveadv where record=" + Current("record"));
  }
  // Delete asks first and looks for the row afterwards, whereas Change and Display report the
  // missing row at once.
  Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbYes);
  Driver->AnswerMessage("Record has been deleted by another user");
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(form.tblView->model()->rowCount(), 0);
  Driver->Click(form.cmdChange);  // nothing happens with no row
  Driver->Click(form.cmdCancel);
}

TEST_F(LeaveBrowser, EnterChangesTheRowAndEscapeCloses) {
  TfrmLeaveadv form;
  form.SetTag(600000);
  Driver->Show(form);
  Driver->AnswerForm("TfrmLeavedet", [](QDialog& entry) {
    EXPECT_EQ(static_cast<ui::TForm&>(entry).Tag(), 600010);
    EXPECT_EQ(entry.windowTitle(), "Changing Leave");
    entry.reject();
  });
  // Enter in the grid opens the row for changing, with Tag 600010. Abandoning the entry form
  // leaves the list on the same row.
  Driver->Key(form.tblView, Qt::Key_Return);
  EXPECT_EQ(Current("datetaken"), "01/03/2024");
  Driver->Key(form.tblView, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(LeaveBrowser, RangeDeleteAndRecalculationAfterTheAccessCheck) {
  TfrmLeaveadv form;
  form.SetTag(600000);
  Driver->Show(form);
  Driver->AnswerForm("TfrmDelrange", [this](QDialog& dialog) {
    auto& range = static_cast<TfrmDelrange&>(dialog);
    EXPECT_EQ(range.windowTitle(), "Delete Range of Leave");
    EXPECT_TRUE(range.staMsg->isVisible());
    // The range opens on the whole of 2023, which none of this fixture's 2024 rows fall in.
    EXPECT_EQ(range.datDate1->text(), "01/01/2023");
    EXPECT_EQ(range.datDate2->text(), "31/12/2023");
    Driver->Screenshot(&range, "leave, with the branch note");
    range.reject();
  });
  Driver->Click(form.cmdDeleterange);
  Driver->AnswerForm("TfrmRecalclve", [](QDialog& recalc) { recalc.reject(); });
  Driver->Click(form.cmdRecalc);
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600025, 600030}));
  // With access refused, neither click may open a form, so no answer is queued for them.
  Access->Grant = false;
  Driver->Click(form.cmdRecalc);
  Driver->Click(form.cmdAdd);
  Driver->Click(form.cmdCancel);
}

using RangeDeleteForm = LeaveFormTest;

// Three leave rows and one advance all lie in 2023, so the deletes show that each mode removes its
// own kind: 3 rows for leave, then 1 for advances.
TEST_F(RangeDeleteForm, StartFollowsTheConfirmationAndTheDates) {
  Store(Company.e001, "AN", 1, "2023-02-01");
  Store(Company.b01, "MC", 1, "2023-03-01");
  Store(Company.e002, "UP", 1, "2023-12-31");
  Store(Company.e001, "AV", 0, "2023-04-01", 50);
  TfrmDelrange form;
  form.SetTag(600025);
  Driver->Show(form);
  EXPECT_FALSE(form.staMsg->isVisible());
  EXPECT_TRUE(form.chkRecompute->isChecked());
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "leave, without the branch note");
  // The word must match in full but not in case: "ye" and "yess" keep the button disabled, "yes"
  // and "YES" enable it.
  const struct {
    const char* Typed;
    bool Enabled;
  } typed[] = {{"ye", false}, {"yes", true}, {"yess", false}, {"YES", true}};
  for (const auto& t : typed) {
    Driver->Clear(form.edtYes);
    Driver->Type(form.edtYes, t.Typed);
    EXPECT_EQ(form.cmdOK->isEnabled(), t.Enabled) << t.Typed;
  }
  EXPECT_EQ(form.edtYes->text(), "YES");
  Driver->Clear(form.datDate1);
  // The start now lies after the end of 31/12/2023, so the button is disabled although YES is
  // still in the box, and the reason shows on the starting date.
  Driver->Type(form.datDate1, "01/01/2024");
  Driver->Leave(form.datDate1);
  EXPECT_FALSE(form.cmdOK->isEnabled());
  EXPECT_EQ(form.datDate1->toolTip(), "Ending date cannot be earlier than starting date");
  Driver->Clear(form.datDate2);
  // Moving the end to 31/12/2024 cures the error reported on the other box, so leaving either date
  // judges both.
  Driver->Type(form.datDate2, "31/12/2024");
  Driver->Leave(form.datDate2);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Clear(form.datDate1);
  Driver->Type(form.datDate1, "01/01/2023");
  Driver->Leave(form.datDate1);
  Driver->AnswerMessage("3 records deleted and re-computation completed");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from leaveadv"), "1");
  EXPECT_EQ(NeedToProcess(), "True");
  // The confirmation is emptied after a run, so each further delete has to be confirmed anew.
  EXPECT_EQ(form.edtYes->text(), "");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdCancel);

  TfrmDelrange advances;
  advances.SetTag(500025);
  Driver->Show(advances);
  EXPECT_EQ(advances.windowTitle(), "Delete Range of Advance Data");
  EXPECT_FALSE(advances.grpRecompute->isVisible());
  Driver->Screenshot(&advances, "advances");
  // The dates are left as they open, which takes in the advance of 1 April 2023.
  Driver->Type(advances.edtYes, "YES");
  Driver->AnswerMessage("1 record deleted and re-computation completed");
  Driver->Click(advances.cmdOK);
  EXPECT_EQ(Value("select count(*) from leaveadv"), "0");
  Driver->Click(advances.cmdCancel);
}

TEST_F(RangeDeleteForm, AFailedDeleteShowsTheReasonAndKeepsTheFormUsable) {
  Store(Company.e001, "AN", 1, "2023-02-01");
  TfrmDelrange form;
  form.SetTag(600025);
  Driver->Show(form);
  Driver->Type(form.edtYes, "YES");
  // The only row in the range is locked after the form is shown, so the failure comes from the
  // delete itself and not from opening the form.
  HoldLock("leaveadv", RecordOn("2023-02-01"));
  Driver->AnswerMessage("");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from leaveadv"), "1");
  EXPECT_EQ(NeedToProcess(), "False");
  // The form must accept input again after a failure. The second attempt below, with the lock
  // released, depends on it.
  EXPECT_TRUE(form.isEnabled());
  ReleaseLock();
  Driver->Type(form.edtYes, "YES");
  Driver->AnswerMessage("1 record deleted");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from leaveadv"), "0");
  Driver->Click(form.cmdCancel);
}

TEST_F(RangeDeleteForm, RecalculationAsksTheYearAndCompletes) {
  TfrmRecalclve form;
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Recalculate Leave Entitlement");
  EXPECT_EQ(form.spnYear->value(), 2024);
  EXPECT_TRUE(form.spnYear->hasFocus());
  Driver->Screenshot(&form, "the payroll year");
  Driver->AnswerMessage("Re-computation completed");
  Driver->Click(form.cmdOK);
  // The form closes itself after a successful run, unlike the range delete form, which stays open
  // until it is cancelled.
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace lumen
