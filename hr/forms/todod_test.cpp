// The to-do form: a new item's defaults and its session number until saved,
// the blank checks and the grace days' minimum, the opener's signals, the
// display mode, and an item deleted by another user.
#include "hr/forms/todod.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "hr/forms/hrform_fixture.h"

namespace lumen {
namespace {

// Each test starts with one stored item, "Pay EPF", and with qryTodo open on it; the tests that
// change an item work on that row.
class TodoForm : public HrFormTest {
 protected:
  void SetUp() override {
    HrFormTest::SetUp();
    Sql("insert into todo (desc, duedate, grace) values ('Pay EPF', '2024-03-15', 5)");
    Qry->qryTodo.Open();
    // The flag is global and could still be set by an earlier test.
    Globals().gRefreshTodoPanel = false;
  }
};

// Saving in the adding mode keeps the form open and starts another new item, so one form is used
// here for a save and then for a cancel.
TEST_F(TodoForm, NewItemCarriesTheSessionNumberUntilSaved) {
  TfrmTodod form;
  form.SetTag(100505);
  Driver->Show(form);
  // The count is of stored items: 1 is the item from SetUp, and the save below makes it 2.
  EXPECT_EQ(form.windowTitle(), "Adding To-Do List (Count: 1)");
  EXPECT_EQ(form.edtDesc->text(), "*Change Me");
  // StartRow takes the date from Environment().Now(), so this holds only while the test clock
  // stands at 5 March 2024.
  EXPECT_EQ(form.datDuedate->text(), "05/03/2024");
  EXPECT_EQ(form.spnGrace->Value(), 7);
  EXPECT_EQ(Qry->qryTodo.FieldByName("record")->AsInteger(), -4321);
  EXPECT_TRUE(form.edtDesc->hasFocus());
  Driver->Screenshot(&form, "adding to-do item");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select grace from todo where desc='*Change Me'"), "7");
  EXPECT_EQ(Value("select duedate from todo where desc='*Change Me'"), "05/03/2024");
  EXPECT_EQ(Globals().gLocateKey, "*Change Me");
  EXPECT_TRUE(Globals().gRefreshTodoPanel);
  EXPECT_EQ(form.windowTitle(), "Adding To-Do List (Count: 2)");
  // A changed new row closes without the discard question.
  Driver->Type(form.edtDesc, "Renew licence");
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  // The item from SetUp and the one saved above; "Renew licence" was never written.
  EXPECT_EQ(Value("select count(*) from todo"), "2");
}

// Either mark alone keeps the save button disabled, so the fields are put right one at a time.
TEST_F(TodoForm, BlankFieldsAreMarkedAndGraceDaysTakeTheirMinimum) {
  TfrmTodod form;
  form.SetTag(100510);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing To-Do List");
  Driver->Clear(form.edtDesc);
  Driver->Leave(form.edtDesc);
  EXPECT_EQ(form.edtDesc->toolTip(), "Field cannot be blank");
  Driver->Clear(form.datDuedate);
  Driver->Leave(form.datDuedate);
  EXPECT_EQ(form.datDuedate->toolTip(), "Date cannot be blank");
  Driver->Screenshot(&form, "blank description and due date");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Type(form.edtDesc, "Pay SOCSO");
  Driver->Leave(form.edtDesc);
  EXPECT_FALSE(form.cmdOK->isEnabled());  // the date is still marked
  Driver->Type(form.datDuedate, "20/03/2024");
  Driver->Leave(form.datDuedate);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Clear(form.spnGrace);
  Driver->Leave(form.spnGrace);
  // The lower end of SetRange(1, 99), not the 5 that the row held.
  EXPECT_EQ(form.spnGrace->Value(), 1);
  Driver->Click(form.cmdOK);
  // Unlike adding, changing closes the form once the row is saved.
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select grace from todo where desc='Pay SOCSO'"), "1");
  EXPECT_EQ(Value("select duedate from todo where desc='Pay SOCSO'"), "20/03/2024");
  EXPECT_EQ(Globals().gLocateKey, "Pay SOCSO");
}

TEST_F(TodoForm, DisplayingChangesNothing) {
  TfrmTodod form;
  // ModeFromTag does not name this tag, so it falls through to displaying.
  form.SetTag(100515);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying To-Do List");
  EXPECT_FALSE(form.cmdOK->isVisible());
  EXPECT_EQ(form.cmdCancel->text(), "Close");
  EXPECT_TRUE(form.dbNav->isVisible());
  Driver->Screenshot(&form, "displaying to-do item");
  Driver->Click(form.cmdCancel);
}

TEST_F(TodoForm, ItemDeletedByAnotherUserIsReportedAndNothingWritten) {
  TfrmTodod form;
  form.SetTag(100510);
  Driver->Show(form);
  Driver->Clear(form.edtDesc);
  Driver->Type(form.edtDesc, "Pay EIS");
  Driver->Leave(form.edtDesc);
  // The row goes while the form still holds its edited copy, so the save finds nothing to update.
  Sql("delete from todo");
  // Given before the click, because the message comes up while the click is still being handled.
  Driver->AnswerMessage(kRecordDeletedText);
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  // Also shows that the lost row was not inserted again.
  EXPECT_EQ(Value("select count(*) from todo"), "0");
  // SaveRow sets the flag only for the outcome Saved, so it keeps the false from SetUp.
  EXPECT_FALSE(Globals().gRefreshTodoPanel);
}

}  // namespace
}  // namespace lumen
