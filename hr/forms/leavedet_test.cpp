// The leave and advance entry form on a company database: each mode with
// its caption, controls and figures; the days checked when left and on
// Save with the questions answered; a row added after another with the
// same employee; the employee number refused without an error; a second
// leave row on a date refused by Save; a failed save keeping the values
// and the processing mark; a changed row not counted against itself.
#include "hr/forms/leavedet.h"

#include <gtest/gtest.h>

#include "core/datamodu.h"
#include "core/globals.h"
#include "core/mainlogic.h"
#include "hr/forms/leave_formfixture.h"

namespace lumen {
namespace {

using LeaveEntryForm = LeaveFormTest;

// The balance box shows its state through the Base colour of its palette, so the tests compare
// that role: yellow before an employee is known, green while days are left.
QColor BaseOf(QWidget* box) { return box->palette().color(QPalette::Base); }

// Traces one entry through the form. E001 has 12 days and 10 are stored, so 2 are left; typing 3
// raises the question, and Yes cuts the entry to 2. After Save the form stays open on a fresh row
// that keeps employee and date but puts the days back to 1.00.
TEST_F(LeaveEntryForm, AddingLeaveRowAfterRowWithTheFigures) {
  Store(Company.e001, "AN", 10, "2024-01-10");
  TfrmLeavedet form;
  // The tag sets the mode before the form is shown. Here 600005 adds leave, 600010 changes it and
  // 600015 displays it; 500005 and 500015 add and display an advance.
  form.SetTag(600005);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Leave (Count : 1)");
  EXPECT_EQ(form.staEname->text(), "Unknown Employee");
  EXPECT_EQ(BaseOf(form.edtAnbal), QColor(Qt::yellow));
  EXPECT_EQ(form.edtDaystaken->text(), "1.00");
  EXPECT_EQ(form.datDatetaken->text(), "05/03/2024");
  EXPECT_EQ(form.cboTrantype->currentText(), "Annual");
  Driver->Screenshot(&form, "adding leave, no employee");

  Driver->Type(form.edtEno, "e001");
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.staEname->text(), "Ahmad");
  EXPECT_EQ(form.edtAnent->text(), "12.00");
  EXPECT_EQ(form.edtAntaken->text(), "10.00");
  EXPECT_EQ(form.edtAnbal->text(), "2.00");
  EXPECT_EQ(form.edtMcbal->text(), "14.00");
  EXPECT_EQ(BaseOf(form.edtAnbal), QColor(Qt::green));
  Driver->Clear(form.edtDaystaken);
  Driver->Type(form.edtDaystaken, "3");
  // The answer is lined up before the field is left, because leaving it is what raises the
  // question.
  Driver->AnswerMessage("will exceed entitled. Reduce to balance?", ui::mbYes);
  Driver->Leave(form.edtDaystaken);
  EXPECT_EQ(form.edtDaystaken->text(), "2.00");
  Driver->Screenshot(&form, "adding leave, E001 reduced to the balance");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select daystaken from leaveadv where datetaken='2024-03-05'"), "2");
  EXPECT_EQ(NeedToProcess(), "True");
  EXPECT_TRUE(Globals().gRefreshLeavePanel);
  EXPECT_EQ(form.windowTitle(), "Adding Leave (Count : 2)");
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.datDatetaken->text(), "05/03/2024");
  EXPECT_EQ(form.edtDaystaken->text(), "1.00");
  // The figures are counted again with the row just saved: 12 less 10 less 2 leaves 0.
  EXPECT_EQ(form.edtAnbal->text(), "0.00");
  // The new row stands on the day just saved.
  EXPECT_EQ(form.datDatetaken->toolTip(), "Duplicate date taken entered for employee");
  Driver->Click(form.cmdCancel);
}

// Links the form to the dashboard through gRefreshLeavePanel: the save raises the flag, and the
// next refresh recounts the leave tile and lowers it.
TEST_F(LeaveEntryForm, ASaveRecountsTodaysLeaveOnTheDashboard) {
  TDashboard tiles;
  // Raised by hand so that the first refresh gives a starting count of 0 to compare with.
  Globals().gRefreshLeavePanel = true;
  RefreshDashboard(Globals(), tiles, EncodeDate(2024, 3, 5), false);
  EXPECT_NE(tiles.leave.find("Annual:</b> 0"), std::string::npos) << tiles.leave;
  TfrmLeavedet form;
  form.SetTag(600005);
  Driver->Show(form);
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  Driver->Click(form.cmdOK);
  Driver->Click(form.cmdCancel);
  // An ASSERT, since the recount below proves nothing about the form unless the save itself raised
  // the flag.
  ASSERT_TRUE(Globals().gRefreshLeavePanel);
  RefreshDashboard(Globals(), tiles, EncodeDate(2024, 3, 5), false);
  EXPECT_NE(tiles.leave.find("Annual:</b> 1"), std::string::npos) << tiles.leave;
  EXPECT_FALSE(Globals().gRefreshLeavePanel);
}

// Walks one open form through a series of refusals, each shown as a tooltip on its field while
// Save is disabled, and ends with an entry that is accepted.
TEST_F(LeaveEntryForm, RefusalsKeepSaveDisabledWithoutAnError) {
  Store(Company.e002, "AN", 12, "2024-01-10");
  TfrmLeavedet form;
  form.SetTag(600005);
  Driver->Show(form);
  // The quote is not the ground for refusal: O'K1 further down is found and saved. Both show that
  // a quote in the number does not break the lookup.
  Driver->Type(form.edtEno, "E0'1");
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.edtEno->toolTip(), "Employee number is not valid");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Clear(form.edtEno);
  Driver->Type(form.edtEno, "E002");
  Driver->Leave(form.edtEno);
  // Save is enabled here although E002 has no balance, because the days are checked on leaving
  // their own field, not on leaving the employee number.
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Focus(form.edtDaystaken);
  Driver->Leave(form.edtDaystaken);
  EXPECT_EQ(form.edtDaystaken->toolTip(), "No annual leave balance left");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "adding leave, E002 without balance");
  Driver->Clear(form.edtDaystaken);
  Driver->Type(form.edtDaystaken, "0");
  Driver->Leave(form.edtDaystaken);
  EXPECT_EQ(form.edtDaystaken->toolTip(), "Value must be more than zero");
  // An emptied days box is not refused but filled with 1.00 again, unlike a typed 0.
  Driver->Clear(form.edtDaystaken);
  Driver->Leave(form.edtDaystaken);
  EXPECT_EQ(form.edtDaystaken->text(), "1.00");
  Driver->Focus(form.cboTrantype);
  // Two steps down the list lead from Annual to Unpaid.
  Driver->Key(form.cboTrantype, Qt::Key_Down);
  Driver->Key(form.cboTrantype, Qt::Key_Down);
  EXPECT_EQ(form.cboTrantype->currentText(), "Unpaid");
  Driver->Leave(form.cboTrantype);
  EXPECT_EQ(form.cboTrantype->toolTip(),
            "Unpaid leave not allowed for employees who are not paid monthly");
  Driver->Clear(form.edtEno);
  Driver->Type(form.edtEno, "O'K1");
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.staEname->text(), "Okafor");
  // The employee has changed, so the days are visited once more before Save is expected to be
  // enabled.
  Driver->Focus(form.edtDaystaken);
  Driver->Leave(form.edtDaystaken);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select trantype from leaveadv where erecno=" + std::to_string(Company.ok1)),
            "UP");
  Driver->Click(form.cmdCancel);
}

// The typed text and the picked number travel through the same global, gHelpFormResult: the list
// finds "E" in it and leaves "E002" there when accepted.
TEST_F(LeaveEntryForm, F2PicksTheEmployee) {
  TfrmLeavedet form;
  form.SetTag(600005);
  Driver->Show(form);
  Driver->Type(form.edtEno, "E");
  // The handler has to be in place before F2 is pressed, because the list opens during that key
  // press.
  Driver->AnswerForm("TfrmHelpform", [](QDialog& list) {
    EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1100);
    EXPECT_EQ(Globals().gHelpFormResult, "E");
    Globals().gHelpFormResult = "E002";
    list.accept();
  });
  Driver->Key(form.edtEno, Qt::Key_F2);
  EXPECT_EQ(form.edtEno->text(), "E002");
  EXPECT_EQ(form.staEname->text(), "Beng");
  // The pick reaches the data row at once, as the employee's record number, without the field
  // being left.
  EXPECT_EQ(Mod->tblLeaveadv.FieldByName("erecno")->AsInteger(), Company.e002);
  form.activateWindow();
  Driver->Settle();
  // The picked employee counts as a change, so Cancel asks first; with Yes no row is stored.
  Driver->AnswerMessage("discard these changes?", ui::mbYes);
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Value("select count(*) from leaveadv"), "0");
}

// Covers two ways past the check on the date field: the employee changes after the date was
// checked, and a row appears in the table after the check.
TEST_F(LeaveEntryForm, ASecondLeaveRowOnADateIsRefused) {
  Store(Company.e001, "MC", 1, "2024-03-05");
  TfrmLeavedet form;
  form.SetTag(600005);
  Driver->Show(form);
  // E002 has no row on 5 March, so the date passes. Switching to E001, who has one, makes that
  // earlier result out of date.
  Driver->Type(form.edtEno, "E002");
  Driver->Leave(form.edtEno);
  Driver->Focus(form.datDatetaken);
  Driver->Leave(form.datDatetaken);
  Driver->Clear(form.edtEno);
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  // Save takes the focus from the date, which is checked again.
  Driver->Click(form.cmdOK);
  EXPECT_EQ(form.datDatetaken->toolTip(), "Duplicate date taken entered for employee");
  EXPECT_EQ(Value("select count(*) from leaveadv"), "1");

  // Another workstation stores leave on the day after it was left.
  Driver->Clear(form.datDatetaken);
  Driver->Type(form.datDatetaken, "06/03/2024");
  Driver->Leave(form.datDatetaken);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  // The field check has already passed for 6 March, so the check made by Save itself has to find
  // this row; it answers with a message box instead of a tooltip.
  Store(Company.e001, "MC", 1, "2024-03-06");
  Driver->AnswerMessage("Duplicate date taken entered for employee");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from leaveadv"), "2");
  // Both rows are the stored MC ones. The form's own row would have been AN.
  EXPECT_EQ(Value("select count(*) from leaveadv where trantype='AN'"), "0");
  EXPECT_EQ(NeedToProcess(), "False");
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.windowTitle(), "Adding Leave (Count : 1)");
  Driver->AnswerMessage("discard these changes?", ui::mbYes);
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Value("select count(*) from leaveadv"), "2");
}

// The leave row and the processing mark are stored together or not at all: with the mark's row
// locked, the leave row must not remain either.
TEST_F(LeaveEntryForm, ASaveMeetingAnotherWorkstationKeepsTheValuesAndTheMark) {
  TfrmLeavedet form;
  form.SetTag(600005);
  Driver->Show(form);
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  Driver->Clear(form.edtDaystaken);
  Driver->Type(form.edtDaystaken, "1.5");
  Driver->Leave(form.edtDaystaken);
  // The other workstation holds the preferences, where the mark goes.
  HoldLock("prefer", std::stoi(Value("select record from prefer")));
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from leaveadv"), "0");
  EXPECT_EQ(NeedToProcess(), "False");
  EXPECT_EQ(form.edtDaystaken->text(), "1.50");
  EXPECT_EQ(form.edtEno->text(), "E001");
  ReleaseLock();
  // The same click now succeeds with nothing typed again, so the failed save must have left the
  // form ready for another try.
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select daystaken from leaveadv"), "1.5");
  EXPECT_EQ(NeedToProcess(), "True");
  Driver->Click(form.cmdCancel);
}

// The row being changed is left out of the days taken. With 10 and 2 days stored the form shows
// 10.00 taken and 2.00 left; counting the row itself would show 12.00 and 0.00, and its own 2 days
// would no longer fit.
TEST_F(LeaveEntryForm, ChangingARowDoesNotCountItsOwnDays) {
  Store(Company.e001, "AN", 10, "2024-01-10");
  Store(Company.e001, "AN", 2, "2024-02-12");
  // Changing works on the row the data module stands on, so the position is set before the form is
  // shown.
  StandOn(RecordOn("2024-02-12"));
  TfrmLeavedet form;
  form.SetTag(600010);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Leave");
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.edtAntaken->text(), "10.00");
  EXPECT_EQ(form.edtAnbal->text(), "2.00");
  // Ticking the box unlocks the remarks, and leaving them locks them again.
  Driver->Click(form.chkEditremarks);
  EXPECT_TRUE(form.lblTabexit->isVisible());
  Driver->Type(form.memRemarks, "Trip");
  Driver->Screenshot(&form, "changing leave, remarks unlocked");
  Driver->Leave(form.memRemarks);
  EXPECT_FALSE(form.memRemarks->isEnabled());
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select remarks from leaveadv where datetaken='2024-02-12'"), "Trip");
  EXPECT_EQ(Value("select daystaken from leaveadv where datetaken='2024-02-12'"), "2");
  EXPECT_EQ(Value("select trantype from leaveadv where datetaken='2024-02-12'"), "AN");
}

// The form takes the row for editing as it opens. When another workstation holds it, the reason is
// shown and the form closes without setting the processing mark.
TEST_F(LeaveEntryForm, ARowHeldElsewhereIsNotChangedUntilReleased) {
  Store(Company.e001, "MC", 1, "2024-02-12");
  const int32_t record = RecordOn("2024-02-12");
  HoldLock("leaveadv", record);
  StandOn(record);
  {
    TfrmLeavedet form;
    form.SetTag(600010);
    Driver->AnswerMessage("");  // the engine's reason
    Driver->Show(form);
    // Pending events are run first, so that the form has closed by the time its visibility is
    // checked.
    Driver->Settle();
    EXPECT_FALSE(form.isVisible());
  }
  EXPECT_EQ(NeedToProcess(), "False");
  ReleaseLock();
  StandOn(record);
  TfrmLeavedet form;
  form.SetTag(600010);
  Driver->Show(form);
  Driver->Clear(form.edtDaystaken);
  Driver->Type(form.edtDaystaken, "0.5");
  Driver->Leave(form.edtDaystaken);
  Driver->Screenshot(&form, "changing leave");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select daystaken from leaveadv"), "0.5");
  EXPECT_EQ(NeedToProcess(), "True");
}

// Advances use the same form with the leave parts hidden, and the days box then holds the money:
// 150 is stored in amount.
TEST_F(LeaveEntryForm, AdvancesAndDisplaying) {
  Globals().gLeaveTranType = "AV";
  {
    TfrmLeavedet form;
    form.SetTag(500005);
    Driver->Show(form);
    EXPECT_EQ(form.windowTitle(), "Adding Advance (Count : 1)");
    EXPECT_EQ(form.lblDaystaken->text(), "&Advance:");
    EXPECT_FALSE(form.grpLeave->isVisible());
    EXPECT_FALSE(form.cboTrantype->isVisible());
    Driver->Type(form.edtEno, "E001");
    Driver->Leave(form.edtEno);
    Driver->Clear(form.edtDaystaken);
    Driver->Type(form.edtDaystaken, "150");
    Driver->Leave(form.edtDaystaken);
    Driver->Screenshot(&form, "adding an advance");
    Driver->Click(form.cmdOK);
    Driver->Click(form.cmdCancel);
  }
  EXPECT_EQ(Value("select amount from leaveadv where trantype='AV'"), "150");
  // No date was typed, so the advance was stored on the form's starting date, 5 March.
  StandOn(RecordOn("2024-03-05"));
  TfrmLeavedet form;
  form.SetTag(500015);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying Advance");
  EXPECT_EQ(form.cmdCancel->text(), "Close");
  EXPECT_FALSE(form.cmdOK->isVisible());
  EXPECT_TRUE(form.dbNav->isVisible());
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.edtDaystaken->text(), "150.00");
  EXPECT_TRUE(form.cmdCancel->hasFocus());
  Driver->Screenshot(&form, "displaying an advance");
  Driver->Click(form.cmdCancel);
}

// In displaying mode the navigator moves through qryLeaveadv, and the employee, days and figures
// follow the row it reaches.
TEST_F(LeaveEntryForm, DisplayingLeaveFollowsTheNavigator) {
  Store(Company.e001, "AN", 1, "2024-01-10");
  Store(Company.e002, "MC", 2, "2024-01-11");
  Globals().gLeaveTranType = "AN";
  tolvan::TTOLVANQuery& list = Qry->qryLeaveadv;
  list.Close();
  // Ordering by date puts the row of E002, 11 January, last, which is where the nbLast button
  // goes.
  list.SetSQLText("select a.record, a.erecno, a.datetaken from leaveadv a order by datetaken");
  list.Open();
  StandOn(RecordOn("2024-01-10"));
  TfrmLeavedet form;
  form.SetTag(600015);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying Leave");
  EXPECT_EQ(form.staEname->text(), "Ahmad");
  // The row on display is counted here, unlike in changing mode: its single day gives 1.00 taken.
  EXPECT_EQ(form.edtAntaken->text(), "1.00");
  EXPECT_EQ(form.edtDaystaken->text(), "1.00");
  Driver->Screenshot(&form, "displaying leave");
  Driver->Click(form.dbNav->Button(ui::nbLast));
  EXPECT_EQ(form.edtEno->text(), "E002");
  EXPECT_EQ(form.staEname->text(), "Beng");
  EXPECT_EQ(form.edtMctaken->text(), "2.00");
  Driver->Click(form.cmdCancel);
  list.Close();
}

}  // namespace
}  // namespace lumen
