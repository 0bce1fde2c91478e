// The claim entry form on a company database: each mode; a new claim's
// number assigned past a typed one; the limits and the entitlement checked
// when their fields are left and again at Save; an emptied claim type
// clearing the row's type; the pick lists; the numbers taken meanwhile and
// a held entitlement row; the source-document lines; a change keeping the
// marks another user set meanwhile.
#include "hr/forms/clmdet.h"
#include "hr/forms/viewsrc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hr/claimrules.h"
#include "hr/forms/claim_formfixture.h"

namespace lumen {
namespace {

// Drives the form as a user would, through Driver, so that the checks run from the fields' own
// exit and click handling and the results are read from tool tips, titles and the database. The
// tag picks the mode: 600205 adds, 600210 changes and 600215 displays. Taxi, Meal, E001 and E002
// are record numbers, while the form is given the codes as text.
class ClaimEntryForm : public ClaimFormTest {
 protected:
  void SetUp() override {
    ClaimFormTest::SetUp();
    // An ASSERT that fails in the base SetUp ends that function but not this one, so without this
    // return the queries would be opened on a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OpenQueries("clmtype,claim", true));
  }
  // The form in adding mode with the claim type and employee typed.
  void StartAdding(TfrmClmdet& form, const char* code = "TAXI", const char* eno = "E001") {
    // The tag has to be set before the form is shown, since showing it starts the mode. The claim
    // type is entered before the employee because the employee's check needs a type: with none it
    // marks the employee field.
    form.SetTag(600205);
    Driver->Show(form);
    Enter(form.edtCode, code);
    Enter(form.edtEno, eno);
  }
  // Leaving the field is what runs its check, so tool tips and Save's state can be read straight
  // after this call. An empty text leaves the field blank, which is how a test goes back to an
  // automatic number.
  void Enter(QWidget* field, const QString& text) {
    Driver->Clear(field);
    Driver->Type(field, text);
    Driver->Leave(field);
  }
  // Reads the form's pending row in memory, which can differ from the table until Save. Stored and
  // Value read the table.
  std::string Row(const char* field) { return Qry->qryClaim.FieldByName(field)->AsString(); }
};

// The counter stands at 8, but CLM-00008 is already in the table, so the save has to step over it,
// store CLM-00009 and leave the counter at 10. Afterwards the form stays open on a fresh row for
// the next claim.
TEST_F(ClaimEntryForm, AddingAssignsTheNextFreeNumberAndStartsAnotherClaim) {
  AddClaim("CLM-00008", Taxi, E002, "2024-03-01", "5");
  OpenListOn(Record("select record from claim"));
  TfrmClmdet form;
  form.SetTag(600205);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Claims (Count: 1)");
  EXPECT_TRUE(form.lblAuto->isVisible());
  EXPECT_FALSE(form.dbNav->isVisible());
  EXPECT_EQ(form.datDate->text(), "31/03/2024");
  EXPECT_EQ(form.edtDesc->text(), "*New Description");
  EXPECT_EQ(form.edtAmt->text(), "1.00");
  EXPECT_EQ(form.edtCode->toolTip(), "Field cannot be blank");
  EXPECT_EQ(form.edtEno->toolTip(), "Field cannot be blank");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "adding, type and employee still empty");

  // Codes typed in lower case come back in upper case, and the names beside them are filled in by
  // the lookup on leaving the field.
  Enter(form.edtCode, "taxi");
  Enter(form.edtEno, "e001");
  EXPECT_EQ(form.edtCode->text(), "TAXI");
  EXPECT_EQ(form.dbtName->text(), "Taxi fares");
  EXPECT_EQ(form.dbtEname->text(), "Ahmad");
  Enter(form.edtDesc, "Taxi to the bank");
  Driver->Clear(form.edtAmt);
  Driver->Leave(form.edtAmt);
  EXPECT_EQ(form.edtAmt->text(), "1.00") << "an empty amount is 1.00";
  Enter(form.edtAmt, "0");
  EXPECT_EQ(form.edtAmt->toolTip(), kClaimAmountText);
  Enter(form.edtAmt, "12.5");
  EXPECT_EQ(form.edtAmt->text(), "12.50");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "adding, a valid claim");
  // The answer is prepared before the click because the message comes up while the click is still
  // being handled.
  Driver->AnswerMessage(kNumberAssignedText);
  Driver->Click(form.cmdOK);
  const int32_t saved = Record("select record from claim where tranno='CLM-00009'");
  // The form shows two decimals, 12.50, while the query gives the plain number 12.5.
  EXPECT_EQ(Stored("amt", saved), "12.5");
  EXPECT_EQ(Stored("\"desc\"", saved), "Taxi to the bank");
  EXPECT_EQ(Stored("verifyrecno", saved), "0");
  EXPECT_EQ(Counter(), "10");
  EXPECT_EQ(Globals().gSavedRecordNo, saved);
  // The count in the title includes the claim being entered, so it moves to 2 once the first is
  // stored. A save that fails leaves it as it was.
  EXPECT_EQ(form.windowTitle(), "Adding Claims (Count: 2)");
  EXPECT_EQ(form.edtTranno->text(), "");
  EXPECT_EQ(form.edtEno->toolTip(), "Field cannot be blank");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdCancel);
}

// E001 already has 60.00 on Wednesday 13 March, 50.00 on Saturday 16 March and 30.00 on 2 March.
// Another 40.00 on the 13th makes exactly 100.00 for the day, 150.00 for the week and 180.00 for
// the month, so it passes all three at their maximum. Adding 40.01 exceeds all three, and the day
// is the one reported. On Sunday 17 March a new week begins, so 41.00 fails on the month alone: 41
// + 60 + 50 + 30 = 181.
TEST_F(ClaimEntryForm, LimitsAreCheckedOnLeavingTheAmountAndAtSave) {
  const int32_t forty = AddClaim("C1", Taxi, E001, "2024-03-13", "40.00");
  AddClaim("C2", Taxi, E001, "2024-03-13", "20.00", "0, 0, True");
  AddClaim("C3", Taxi, E001, "2024-03-16", "50.00");
  AddClaim("C4", Taxi, E001, "2024-03-02", "30.00");
  const std::string over = "This employee's claims, this inclusive, for the ";
  const struct {
    const char* Date;
    const char* Amount;
    std::string Result;
  } cases[] = {
      {"13/03/2024", "40.00", ""},
      {"13/03/2024", "40.01",
       over + "day (100.01) is more than the maximum allowed per day (100.00)"},
      {"13/03/2024", "50.75", "The amount is more than the maximum allowed per claim (50.00)"},
      {"14/03/2024", "41.00",
       over + "week (151.00) is more than the maximum allowed per week (150.00)"},
      {"17/03/2024", "41.00",
       over + "month (181.00) is more than the maximum allowed per month (180.00)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Date) + " " + c.Amount);
    // Both routes must end in the same verdict: the amount left first, or Save clicked while the
    // amount still has the focus. A refused amount on the first route leaves Save disabled, so
    // that pass ends with Cancel and does not click Save.
    for (bool leaveTheAmount : {true, false}) {
      TfrmClmdet form;
      StartAdding(form);
      Enter(form.datDate, c.Date);
      Driver->Clear(form.edtAmt);
      Driver->Type(form.edtAmt, c.Amount);
      if (leaveTheAmount) {
        Driver->Leave(form.edtAmt);
        EXPECT_EQ(form.edtAmt->toolTip().toStdString(), c.Result);
        EXPECT_EQ(form.cmdOK->isEnabled(), c.Result.empty());
        if (!c.Result.empty()) {
          Driver->Click(form.cmdCancel);
          Driver->Settle();
          continue;
        }
      }
      // Save straight from the amount: the amount is checked as the
      // focus leaves it for Save, and a refused one keeps Save from acting.
      if (c.Result.empty()) Driver->AnswerMessage(kNumberAssignedText);
      Driver->Click(form.cmdOK);
      EXPECT_EQ(form.edtAmt->toolTip().toStdString(), c.Result);
      if (c.Result.empty()) {
        EXPECT_EQ(Value("select count(*) from claim where tranno='CLM-00008'"), "1");
        // The stored claim would count towards the next pass's totals and the counter would have
        // moved on, so both are put back. The next pass again starts from the four claims and
        // CLM-00008.
        Sql("delete from claim where tranno='CLM-00008'");
        Sql("update prefer set CLMnextno=8");
      } else {
        EXPECT_FALSE(form.cmdOK->isEnabled());
      }
      Driver->Click(form.cmdCancel);
    }
  }
  // The four claims set up at the start are all that is left, so no refused amount reached the
  // table on either route.
  EXPECT_EQ(Value("select count(*) from claim"), "4");

  // The 40.00 changed to 50.00 is not counted twice.
  OpenListOn(forty);
  TfrmClmdet form;
  form.SetTag(600210);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Claims");
  EXPECT_FALSE(form.lblAuto->isVisible());
  // With its own stored 40.00 left out, the day comes to 50 + 20 = 70. Counting it as well would
  // give 110, over the day's 100. The new amount is also exactly the maximum per claim.
  Enter(form.edtAmt, "50");
  EXPECT_EQ(form.edtAmt->toolTip(), "");
  Driver->Screenshot(&form, "changing, the amount within the limits");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Stored("amt", forty), "50");
}

// The amount's verdict depends on the employee and the date, and the employee's on the claim type,
// so leaving one field has to renew the marks on another. The amount is not touched again when the
// employee or the date changes.
TEST_F(ClaimEntryForm, ATypeEmployeeOrDateChangedLaterIsCheckedAgain) {
  AddClaim("C1", Taxi, E001, "2024-03-13", "60.00");
  TfrmClmdet form;
  StartAdding(form, "TAXI", "E002");
  // 60 is within the limits of E002, but above the 50.00 per claim allowed to E001, who takes over
  // below.
  Enter(form.edtAmt, "60");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  // Another employee: the amount is held to his limits.
  Enter(form.edtEno, "E001");
  EXPECT_EQ(form.edtAmt->toolTip(),
            "The amount is more than the maximum allowed per claim (50.00)");
  Enter(form.edtAmt, "40");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  // Another date: the day's claims count.
  Enter(form.datDate, "13/03/2024");
  EXPECT_EQ(form.edtAmt->toolTip(), "") << "100.00 is the day's maximum itself";
  Enter(form.edtAmt, "41");
  EXPECT_EQ(form.edtAmt->toolTip(),
            "This employee's claims, this inclusive, for the day (101.00) is more than the "
            "maximum allowed per day (100.00)");
  // On the 14th the 41 stands alone for its day, and the week comes to 60 + 41 = 101, under 150.
  // Leaving the date is enough to take the mark off the amount.
  Enter(form.datDate, "14/03/2024");
  EXPECT_EQ(form.edtAmt->toolTip(), "");
  // Another type the employee is not entitled to.
  Enter(form.edtCode, "MEAL");
  // The type was changed, but the mark goes on the employee field, because it is the employee who
  // lacks the entitlement. Going back to TAXI takes it off without the employee being entered
  // again.
  EXPECT_EQ(form.edtEno->toolTip(), kNotEntitledText);
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "adding, employee not entitled to the type");
  Enter(form.edtCode, "TAXI");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  // A date outside the claims period.
  Enter(form.datDate, "31/12/2023");
  EXPECT_EQ(form.datDate->toolTip(),
            "Date must be between 01/01/2024 and 31/12/2024, both inclusive");
  // The last day of the period is itself allowed, which the message's "both inclusive" promises.
  Enter(form.datDate, "31/12/2024");
  EXPECT_EQ(form.datDate->toolTip(), "");
  Driver->AnswerMessage("discard", ui::mbYes);
  Driver->Click(form.cmdCancel);
}

// The row holds the type as a record number beside the typed code, so emptying the code must also
// reset that number. Otherwise the row would still carry the earlier type while the field looks
// blank.
TEST_F(ClaimEntryForm, AnEmptiedTypeClearsTheRowsTypeAndThePickListsFollowTheRow) {
  TfrmClmdet form;
  StartAdding(form);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Clear(form.edtCode);
  Driver->Leave(form.edtCode);
  EXPECT_EQ(form.edtCode->toolTip(), "Field cannot be blank");
  EXPECT_EQ(Row("clmrecno"), "0");
  EXPECT_EQ(Row("name"), "");
  EXPECT_EQ(form.edtEno->toolTip(), "The claim type must be specified first");
  // The employee list depends on the claim type, so with none in the row F2 gives a message
  // instead of the list.
  Driver->AnswerMessage(kEmployeeListRefusedText);
  Driver->Key(form.edtEno, Qt::Key_F2);

  // This handler plays the user in the pick list: it puts the chosen key in gHelpFormResult and
  // accepts. The form then writes the key into the field and checks it as if it had been typed and
  // left.
  Driver->AnswerForm("TfrmHelpform", [](QDialog& list) {
    EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1105);
    Globals().gHelpFormResult = "MEAL";
    list.accept();
  });
  Driver->Key(form.edtCode, Qt::Key_F2);
  EXPECT_EQ(form.edtCode->text(), "MEAL");
  EXPECT_EQ(form.dbtName->text(), "Meals with clients");
  EXPECT_EQ(form.edtEno->toolTip(), kNotEntitledText);
  Driver->AnswerForm("TfrmHelpform", [this](QDialog& list) {
    EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1125);
    EXPECT_EQ(Globals().gHelpClaimType, Meal);
    EXPECT_EQ(Globals().gHelpClaimTypeName, "Meals with clients");
    // gHelpFormResult works both ways: it brings the field's present text into the list and takes
    // the chosen key back out. The claim type travels beside it in its own globals.
    EXPECT_EQ(Globals().gHelpFormResult, "E001");
    Globals().gHelpFormResult = "E002";
    list.accept();
  });
  Driver->Key(form.edtEno, Qt::Key_F2);
  EXPECT_EQ(form.edtEno->text(), "E002");
  EXPECT_EQ(form.dbtEname->text(), "Beng");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->AnswerMessage(kNumberAssignedText);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select clmrecno from claim"), std::to_string(Meal));
  EXPECT_EQ(Value("select erecno from claim"), std::to_string(E002));
  Driver->Click(form.cmdCancel);
}

// Covers two ways a save can fail after the fields passed their checks: a number stored by someone
// else, and an entitlement row locked elsewhere. In both cases the table must stay as it was and
// the entry must remain ready for another try.
TEST_F(ClaimEntryForm, NumbersTakenMeanwhileAndAHeldEntitlementSaveNothing) {
  AddClaim("CLM-00001", Taxi, E002, "2024-03-01", "5");
  TfrmClmdet form;
  StartAdding(form);
  Enter(form.edtTranno, "clm-00001");
  EXPECT_EQ(form.edtTranno->text(), "CLM-00001");
  EXPECT_EQ(form.edtTranno->toolTip(), kTrannoTakenText);
  Enter(form.edtTranno, "CLM-00020");
  EXPECT_EQ(form.edtTranno->toolTip(), "");
  // Another workstation stores the number after the field was left.
  AddClaim("CLM-00020", Taxi, E002, "2024-03-02", "5");
  // The number was free when the field was left, so this clash can be found only by the check made
  // at Save. It is then marked on the field as if it had been found on leaving it.
  Driver->AnswerMessage(kTrannoTakenText);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(form.edtTranno->toolTip(), kTrannoTakenText);
  EXPECT_EQ(Value("select count(*) from claim"), "2");

  // The entitlement row held elsewhere: nothing written, the values kept.
  Enter(form.edtTranno, "");
  // Save needs this entitlement row, so a lock on it makes the save fail as a whole. The counter
  // must still read 8 afterwards, since a number used up by a failed save would leave a gap.
  HoldLock("clmtype2", Record("select record from clmtype2 where erecno=" + std::to_string(E001)));
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from claim"), "2");
  EXPECT_EQ(Counter(), "8");
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.windowTitle(), "Adding Claims (Count: 1)");
  ReleaseLock();
  Driver->AnswerMessage(kNumberAssignedText);
  // Nothing is typed again: the values kept from the failed try are enough to store the claim as
  // CLM-00008.
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from claim where tranno='CLM-00008'"), "1");
  EXPECT_EQ(Counter(), "9");
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimEntryForm, SourceLinesArePicturesThatExistAddedOnceWithTheirCase) {
  const std::string docs = Folder + "/Docs";
  std::filesystem::create_directories(docs);
  // The files hold a single letter, so it is the name and the file's existence that are tested
  // here, not the picture in it.
  for (const char* name : {"a.jpg", "Scan.PNG", "c.jpeg", "IMG_P"})
    std::ofstream(docs + "/" + name) << "x";
  const QString a = QString::fromStdString(docs + "/a.jpg");
  const QString scan = QString::fromStdString(docs + "/Scan.PNG");
  TfrmClmdet form;
  StartAdding(form);
  EXPECT_FALSE(form.memSrcdoc->isEnabled());
  const struct {
    QStringList Lines;
    std::string Message;
  } cases[] = {
      {{QString::fromStdString(docs + "/c.jpeg")}, kSourceExtensionText},
      {{QString::fromStdString(docs + "/IMG_P")}, kSourceExtensionText},
      {{a, "", scan}, kSourceExtensionText},
      {{QString::fromStdString(docs + "/b.png")}, "File " + docs + "/b.png does not exist"},
      {{a, scan}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines.join("|").toStdString());
    // Ticking the box opens the memo and disables the box; leaving the memo reverses both. That is
    // why each pass can start with the same click.
    Driver->Click(form.chkSrcdoc);
    EXPECT_TRUE(form.lblTabsrcdoc->isVisible());
    EXPECT_FALSE(form.chkSrcdoc->isEnabled());
    Driver->Clear(form.memSrcdoc);
    for (int i = 0; i < c.Lines.size(); ++i) {
      // Return is pressed between lines even when the next one is empty, which is how the blank
      // line gets into the third case.
      if (i > 0) Driver->Key(form.memSrcdoc, Qt::Key_Return);
      if (!c.Lines[i].isEmpty()) Driver->Type(form.memSrcdoc, c.Lines[i]);
    }
    Driver->Leave(form.memSrcdoc);
    EXPECT_EQ(form.memSrcdoc->toolTip().toStdString(), c.Message);
    EXPECT_FALSE(form.memSrcdoc->isEnabled());
    EXPECT_TRUE(form.chkSrcdoc->isEnabled());
    if (!c.Message.empty()) {
      if (&c == &cases[3]) Driver->Screenshot(&form, "adding, a missing source file refused");
      Driver->AnswerMessage(kSourceErrorsText);
      // A plain form is registered under the viewer's name, so the refusal comes from the marked
      // lines and not from there being no viewer to open.
      ui::RegisterFormClass("TfrmViewsrc", [] { return std::make_unique<ui::TForm>(); });
      form.cmdView->setEnabled(true);
      Driver->Click(form.cmdView);
      ui::RegisterFormClass("TfrmViewsrc", {});
    }
  }
  EXPECT_EQ(Row("srcdoc"), (a + "\n" + scan).toStdString());

  // F2 adds a chosen file once.
  Driver->Click(form.chkSrcdoc);
  Driver->Clear(form.memSrcdoc);
  // The second round chooses the same file again and must leave the memo with one line.
  for (int i = 0; i < 2; ++i) {
    Driver->AnswerFile(a);
    Driver->Key(form.memSrcdoc, Qt::Key_F2);
  }
  EXPECT_EQ(form.memSrcdoc->toPlainText(), a);
  Driver->AnswerFile(scan);
  Driver->Key(form.memSrcdoc, Qt::Key_F2);
  Driver->Screenshot(&form, "adding, source documents being chosen");
  Driver->Leave(form.memSrcdoc);
  EXPECT_EQ(form.memSrcdoc->toolTip(), "");
  Driver->Click(form.chkRemarks);
  EXPECT_TRUE(form.lblTabremarks->isVisible());
  Driver->Type(form.memRemarks, "Receipts attached");
  Driver->Leave(form.memRemarks);
  EXPECT_FALSE(form.memRemarks->isEnabled());
  Driver->AnswerMessage(kNumberAssignedText);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select srcdoc from claim"), (a + "\n" + scan).toStdString());
  EXPECT_EQ(Value("select remarks from claim"), "Receipts attached");
  Driver->Click(form.cmdCancel);
}

// The path names no existing file, yet the claim can still be displayed and its viewer opened,
// since the line is not being entered here. The update needs no condition because the table holds
// one claim.
TEST_F(ClaimEntryForm, TheViewerShowsTheMemosLinesInDisplayMode) {
  const int32_t record = AddClaim("C1", Taxi, E001, "2024-03-13", "10.00", "0, 0, False");
  Sql("update claim set srcdoc='/nowhere/a.jpg', remarks='Paid cash'");
  OpenListOn(record);
  TfrmClmdet form;
  form.SetTag(600215);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying Claims");
  EXPECT_TRUE(form.cmdView->isEnabled());
  EXPECT_TRUE(form.dbNav->isVisible());
  EXPECT_FALSE(form.cmdOK->isVisible());
  EXPECT_EQ(form.cmdCancel->text(), "Close");
  Driver->Screenshot(&form, "displaying");
  Driver->AnswerForm("TfrmViewsrc", [](QDialog& dialog) {
    auto& viewer = static_cast<TfrmViewsrc&>(dialog);
    EXPECT_EQ(viewer.Tag(), 600215);
    EXPECT_EQ(viewer.staSrcdoc->toolTip().toStdString(), "/nowhere/a.jpg");
    EXPECT_TRUE(viewer.windowTitle().contains("C1")) << viewer.windowTitle().toStdString();
    viewer.reject();
  });
  Driver->Click(form.cmdView);
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimEntryForm, OpenedWithoutItsListTheFormReadsTheListItself) {
  // Closes the queries that SetUp opened, so the form finds no claims list and has to open it.
  OpenQueries("clmtype,claim", false);
  AddClaim("C1", Taxi, E001, "2024-03-13", "10.00");
  TfrmClmdet form;
  form.SetTag(600215);
  Driver->Show(form);
  EXPECT_EQ(form.edtTranno->text(), "C1");
  Driver->Click(form.cmdCancel);
  // A list the form opened itself is closed again with the form, so the query is left as it was
  // found.
  EXPECT_FALSE(Qry->qryClaim.Active());
}

// The marks are written to the table behind the open form, whose row still holds the values it
// read earlier. Writing that whole row back would wipe out the verification and the approval.
TEST_F(ClaimEntryForm, AChangeKeepsTheMarksSetMeanwhile) {
  const int32_t record = AddClaim("C1", Taxi, E001, "2024-03-13", "10.00");
  OpenListOn(record);
  TfrmClmdet form;
  form.SetTag(600210);
  Driver->Show(form);
  // Another user verifies and approves while the form is open.
  Sql("update claim set verifyrecno=" + std::to_string(Aminah) +
      ", approverecno=" + std::to_string(Aminah));
  Driver->Clear(form.edtTranno);
  Driver->Leave(form.edtTranno);
  EXPECT_EQ(form.edtTranno->toolTip(), "Field cannot be blank") << "no number assigned to a change";
  // The number is already in the table, but on this same claim, so the check for a taken number
  // has to leave the claim's own record out.
  Enter(form.edtTranno, "C1");
  EXPECT_EQ(form.edtTranno->toolTip(), "") << "its own number";
  Enter(form.edtDesc, "Taxi, corrected");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Stored("\"desc\"", record), "Taxi, corrected");
  EXPECT_EQ(Stored("approverecno", record), std::to_string(Aminah));
  EXPECT_EQ(Stored("verifyrecno", record), std::to_string(Aminah));
}

}  // namespace
}  // namespace lumen
