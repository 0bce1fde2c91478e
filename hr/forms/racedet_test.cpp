// The race, religion and branch form on a company database: names in proper
// case and duplicate marks, captions and counts while adding, the codes ALL
// and MAIN fixed, typed quotes stored as typed, and the saves that cannot
// be made: a row deleted by another user, a row locked by another process.
#include "hr/forms/racedet.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "hr/forms/hrform_fixture.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

// Base of the tests here. The form edits the current row of a shared list query, so each test
// first opens that list and stands on a row with OpenOn.
class RaceForm : public HrFormTest {
 protected:
  // Opens `list` on the row named `name` ("" stays on the first row).
  void OpenOn(tolvan::TTOLVANQuery& list, const std::string& field, const std::string& value) {
    // Reads the list afresh, so rows inserted by SQL are seen only if the insert comes before this
    // call.
    list.Close();
    list.Open();
    if (!value.empty()) {
      // A failed ASSERT only leaves this helper; the test goes on with the list on whatever row it
      // reached, but is reported as failed.
      ASSERT_TRUE(list.Locate(field, tolvan::TVariant(value), 0));
    }
  }
};

TEST_F(RaceForm, AddsRacesInProperCaseAndCountsThem) {
  OpenOn(Qry->qryRace, "name", "");
  TfrmRacedet form;
  // The tag must be set before the form is shown, because table and mode are taken from it then.
  // 100105 means adding a race.
  form.SetTag(100105);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Race (Count: 1)");
  EXPECT_EQ(form.edtName->text(), "*Change Me");
  EXPECT_FALSE(form.edtCode->isVisible());
  EXPECT_TRUE(form.edtName->hasFocus());
  Driver->Screenshot(&form, "adding race");

  // No Clear is needed: entering the field while adding selects the placeholder, and typing
  // replaces it.
  Driver->Type(form.edtName, "malay");
  Driver->Leave(form.edtName);
  EXPECT_EQ(form.edtName->text(), "Malay");
  // The name was typed in lower case and is still matched with the stored Malay; the mark is also
  // what disables Save.
  EXPECT_EQ(form.edtName->toolTip(), "Duplicate name found");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "duplicate race name");

  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "orang asli");
  Driver->Leave(form.edtName);
  EXPECT_EQ(form.edtName->toolTip(), "");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdOK);
  const std::string saved = Value("select record from race where name='Orang Asli'");
  // Stops here when nothing was stored, as std::stoi throws on an empty string.
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(Globals().gSavedRecordNo, std::stoi(saved));
  EXPECT_TRUE(Globals().gRecordSaved);
  EXPECT_FALSE(Globals().gFieldsChanged);
  // A save while adding keeps the form open on a fresh row, and the count goes up to the number of
  // the row now being added.
  EXPECT_EQ(form.windowTitle(), "Adding Race (Count: 2)");
  EXPECT_EQ(form.edtName->text(), "*Change Me");

  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "o'brien");
  Driver->Leave(form.edtName);
  Driver->Click(form.cmdOK);
  // The doubled quote is SQL's way of writing one quote, so the stored name is O'brien; proper
  // case leaves the letter after the quote small.
  EXPECT_EQ(Value("select count(*) from race where name='O''brien'"), "1");
  EXPECT_EQ(form.windowTitle(), "Adding Race (Count: 3)");
  // No answer is set up for a discard question: the third row holds only the form's own
  // placeholder, which does not count as a change.
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  // The posted rows stand in the list with their record numbers; the
  // unsaved third one is gone.
  EXPECT_TRUE(Qry->qryRace.Locate("name", tolvan::TVariant(std::string("Orang Asli")), 0));
  EXPECT_EQ(Qry->qryRace.FieldByName("record")->AsString(), saved);
  EXPECT_FALSE(Qry->qryRace.Locate("name", tolvan::TVariant(std::string("*Change Me")), 0));
}

TEST_F(RaceForm, ReligionKeepsItsOwnNameAndStoresProperCase) {
  OpenOn(Qry->qryReligion, "name", "");
  const std::string first = Qry->qryReligion.FieldByName("name")->AsString();
  const std::string record = Qry->qryReligion.FieldByName("record")->AsString();
  TfrmRacedet form;
  // 100210 is in neither the race nor the branch range, so the form works on religion, and it is
  // not one of the adding tags.
  form.SetTag(100210);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Religion");
  Driver->Screenshot(&form, "changing religion");
  // Leaves the field untouched, so the duplicate check meets the row being changed and has to pass
  // over it.
  Driver->Leave(form.edtName);
  EXPECT_EQ(form.edtName->toolTip(), "");  // its own name is no duplicate
  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "free thinker");
  Driver->Leave(form.edtName);
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select name from religion where record=" + record), "Free Thinker");
  // The list row shows the new name without being opened again, since it is the very row the form
  // edited.
  EXPECT_EQ(Qry->qryReligion.FieldByName("name")->AsString(), "Free Thinker");
  // Guards the test itself: had the first religion already been Free Thinker, the checks above
  // would prove nothing.
  EXPECT_NE(first, "Free Thinker");
}

TEST_F(RaceForm, BlankNameIsMarkedUntilTyped) {
  OpenOn(Qry->qryRace, "name", "Iban");
  TfrmRacedet form;
  form.SetTag(100110);
  Driver->Show(form);
  Driver->Clear(form.edtName);
  Driver->Leave(form.edtName);
  EXPECT_EQ(form.edtName->toolTip(), "Field cannot be blank");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  // A marked field closes without the discard question.
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  // The emptied name was dropped with the form, and the stored row is as before.
  EXPECT_EQ(Value("select count(*) from race where name='Iban'"), "1");
}

TEST_F(RaceForm, ClosingAfterAChangeAsksTheDiscardQuestion) {
  OpenOn(Qry->qryRace, "name", "Iban");
  TfrmRacedet form;
  form.SetTag(100110);
  Driver->Show(form);
  // Types without clearing first; any change to the text is enough to bring up the question.
  Driver->Type(form.edtName, "x");
  Driver->Leave(form.edtName);
  Driver->AnswerMessage("Are you sure you want to discard these changes?", ui::mbNo);
  Driver->Click(form.cmdCancel);
  // Answering No keeps the form open with the change still pending, which is why the second Cancel
  // asks again.
  EXPECT_TRUE(form.isVisible());
  Driver->AnswerMessage("Are you sure you want to discard these changes?", ui::mbYes);
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  // After Yes the list row is back to its stored name, so the browser does not show the discarded
  // text.
  EXPECT_EQ(Qry->qryRace.FieldByName("name")->AsString(), "Iban");
}

// One case per branch code. Name becomes part of the test's name, so it must be unique and made of
// letters and digits; Code is the code inserted and opened.
struct TBranchCase {
  const char* Name;
  const char* Code;
  bool CodeEditable;
};

// Adds the case parameter to the race fixture, so OpenOn and the company database are at hand in
// the parameterised test.
class BranchCodes : public RaceForm, public ::testing::WithParamInterface<TBranchCase> {};

TEST_P(BranchCodes, OnlyAllAndMainKeepTheirCodes) {
  const TBranchCase& c = GetParam();
  // Inserted before OpenOn, which reads the list and then looks for this code.
  Sql("insert into branch (code, name) values ('" + std::string(c.Code) + "', 'Somewhere')");
  OpenOn(Qry->qryBranch, "code", c.Code);
  TfrmRacedet form;
  form.SetTag(100310);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Branch");
  EXPECT_EQ(form.edtCode->isEnabled(), c.CodeEditable);
  // When the code is fixed its edit is disabled, and the focus has to start on the name instead.
  EXPECT_EQ(form.focusWidget(), c.CodeEditable ? static_cast<QWidget*>(form.edtCode)
                                               : static_cast<QWidget*>(form.edtName));
  Driver->Screenshot(&form, QString("changing branch ") + c.Code);
  Driver->Click(form.cmdCancel);
}

// MAINLAND begins with MAIN, and A is the beginning of ALL; both must stay editable, so a test on
// part of the code would fail here.
INSTANTIATE_TEST_SUITE_P(Cases, BranchCodes,
                         ::testing::Values(TBranchCase{"Main", "MAIN", false},
                                           TBranchCase{"All", "ALL", false},
                                           TBranchCase{"Mainland", "MAINLAND", true},
                                           TBranchCase{"A", "A", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RaceForm, BranchesAddedOneAfterAnotherWithUpperCaseCodes) {
  // Gives the code typed as "kl" below something to collide with.
  Sql("insert into branch (code, name) values ('KL', 'Kuala Lumpur')");
  OpenOn(Qry->qryBranch, "code", "");
  TfrmRacedet form;
  form.SetTag(100305);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Branch (Count: 1)");
  EXPECT_EQ(form.edtCode->text(), "*CODE");
  EXPECT_EQ(form.edtName->text(), "*Change Me");
  Driver->Screenshot(&form, "adding branch");
  Driver->Clear(form.edtCode);
  Driver->Type(form.edtCode, "kl");
  // Checked before the field is left: the upper case comes while typing, not from the exit check.
  EXPECT_EQ(form.edtCode->text(), "KL");
  Driver->Leave(form.edtCode);
  EXPECT_EQ(form.edtCode->toolTip(), "Duplicate code found");
  Driver->Clear(form.edtCode);
  Driver->Type(form.edtCode, "pg");
  Driver->Leave(form.edtCode);
  EXPECT_EQ(form.edtCode->toolTip(), "");
  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "Penang");
  // The name is not left by a separate step here, so the click on Save has to pick up the text
  // just typed.
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select name from branch where code='PG'"), "Penang");
  EXPECT_EQ(form.windowTitle(), "Adding Branch (Count: 2)");
  EXPECT_EQ(form.edtCode->text(), "*CODE");
  Driver->Clear(form.edtCode);
  // Only the code is typed for this branch. The name stays "*Change Me", which is accepted because
  // a branch name only has to be filled in.
  Driver->Type(form.edtCode, "jb");
  Driver->Leave(form.edtCode);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(form.windowTitle(), "Adding Branch (Count: 3)");
  Driver->Click(form.cmdCancel);
}

TEST_F(RaceForm, BranchRowsAreNotChanged) {
  // A brrecno above 0 marks the row as coming from a branch.
  Sql("insert into race (name, brrecno) values ('Kadazan', 2)");
  OpenOn(Qry->qryRace, "name", "Kadazan");
  TfrmRacedet form;
  form.SetTag(100110);
  // Set up before Show, because the warning appears while the form is being shown.
  Driver->AnswerMessage("Race data from a branch cannot be changed");
  Driver->Show(form);
  // Lets the form's closing run to its end before its visibility is checked.
  Driver->Settle();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(RaceForm, RowDeletedByAnotherUserIsReportedAndNothingWritten) {
  OpenOn(Qry->qryRace, "name", "Iban");
  TfrmRacedet form;
  form.SetTag(100110);
  Driver->Show(form);
  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "Bidayuh");
  Driver->Leave(form.edtName);
  // The row goes after the form has loaded it and the new name is typed, so only the save can
  // notice that it is missing.
  Sql("delete from race where name='Iban'");
  // Counted after the delete, so a difference later could only come from the save.
  const std::string rows = Value("select count(*) from race");
  Driver->AnswerMessage("Record has been deleted by another user");
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select count(*) from race"), rows);
  // The save must not turn into an insert of the missing row under the new name.
  EXPECT_EQ(Value("select count(*) from race where name='Bidayuh'"), "0");
  EXPECT_TRUE(Globals().gRecordSaved);  // the browser reads its list again
}

TEST_F(RaceForm, RowLockedElsewhereKeepsTheFormAndItsValuesUntilReleased) {
  OpenOn(Qry->qryRace, "name", "Malay");  // the first row stored
  TfrmRacedet form;
  form.SetTag(100110);
  Driver->Show(form);
  Driver->Clear(form.edtName);
  Driver->Type(form.edtName, "Melayu");
  Driver->Leave(form.edtName);
  // The lock is taken by record number; 1 is Malay, the row the form is changing.
  HoldLock("race", 1);
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.edtName->text(), "Melayu");
  // The row is still in edit state after the refused save, so the next click can save the same
  // values without retyping.
  EXPECT_EQ(Qry->qryRace.State(), tolvan::dsEdit);
  EXPECT_EQ(Value("select name from race where record=1"), "Malay");
  Driver->Screenshot(&form, "save refused: row locked elsewhere");
  ReleaseLock();
  // The same click succeeds once the lock is gone, and no message is expected this time.
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select name from race where record=1"), "Melayu");
}

}  // namespace
}  // namespace lumen
