// The planner forms on a company database (today 05/03/2024): values typed
// into the item form stored as typed; after a save Change and Delete act on
// the stored item; an item held at another workstation makes Save and
// Delete warn with the values kept; the date checks; the range delete with
// its confirmation number, its counts, public holidays kept unless ticked,
// and a held item that leaves every item in place.
#include "hr/forms/mainplan.h"

#include <gtest/gtest.h>

#include "core/recordsave.h"
#include "hr/forms/deleplanner.h"
#include "hr/forms/empbrow_fixture.h"
#include "hr/forms/hrform_fixture.h"

namespace lumen {
namespace {

// Fixture for the planner forms: the inherited company database, the day and user set below, and
// module access replaced by a recorder. Items are put in with Store, typed through the forms with
// TypeInto and read back with Row.
class PlannerForms : public HrFormTest {
 protected:
  void SetUp() override {
    HrFormTest::SetUp();
    // An ASSERT that fails in the base SetUp only leaves that function, so the failure is asked
    // for here before anything is built on it.
    if (HasFatalFailure()) return;
    auto access = std::make_unique<TRecordingAccess>();
    // The plain pointer is taken before the move, because the unique_ptr is empty afterwards. It
    // serves only to read the recorded codes and must not be used after TearDown replaces the
    // access object.
    Access = access.get();
    SetModuleAccess(std::move(access));
    Globals().gPlannerDate = EncodeDate(2024, 3, 5);
    // This number comes back as userrecno, the last column of Row, in each item saved through the
    // form.
    Globals().gUserRecord = 3;
    // Cleared so that a true value later can only come from a save or delete made by the test
    // itself.
    Globals().gRecordSaved = false;
  }
  void TearDown() override {
    SetModuleAccess(nullptr);
    HrFormTest::TearDown();
  }
  // Puts one item straight into the table, past the form, with the subject as its notes too, and
  // returns its record number. The number is looked up by subject, so a subject must be used once
  // per test and hold no quote. The day may carry a time, as in "2024-03-05 09:30".
  int32_t Store(const char* day, const char* subject, bool ph = false) {
    Sql(std::string(
            "insert into planner (starttime, endtime, subject, notes, ph, colour) values ('") +
        day + "', '" + day + "', '" + subject + "', '" + subject + "', " + (ph ? "True" : "False") +
        ", 0)");
    return std::stoi(
        Value(std::string("select record from planner where subject='") + subject + "'"));
  }
  // Joins six single-value queries into one line to compare: start, end, notes, ph, colour and
  // user, for example "05/03/2024 | 05/03/2024 | Meeting | False | 255 | 3". The subject has to be
  // unique and free of quotes here as well.
  std::string Row(const std::string& subject) {
    const std::string where = " from planner where subject='" + subject + "'";
    return Value("select starttime" + where) + " | " + Value("select endtime" + where) + " | " +
           Value("select notes" + where) + " | " + Value("select ph" + where) + " | " +
           Value("select colour" + where) + " | " + Value("select userrecno" + where);
  }
  // Replaces the text of a field and leaves it. The leaving matters: the checks and the marks read
  // by the tests come with the exit of the field, not with the keys.
  void TypeInto(QWidget* field, const QString& text) {
    Driver->Clear(field);
    Driver->Type(field, text);
    Driver->Leave(field);
  }

  TRecordingAccess* Access = nullptr;
};

TEST_F(PlannerForms, TypedValuesAreStoredAsTypedAndTheListStandsOnTheItemSaved) {
  Store("2024-03-05", "Stocktake");
  // Lies one day outside the list, so the table holds one item more than the list shows until the
  // filter is widened.
  Store("2024-03-06", "Audit");
  TfrmMainplan form;
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Manage Planner Items For 05/03/2024");
  ASSERT_EQ(form.tblView->rowCount(), 1) << "only the items of the day";
  EXPECT_FALSE(form.grpData->isEnabled());
  // Stored gives notes, ph and colour as Row prints them. Red is 255 and Lime 65280, which is 255
  // * 256; "Not selected" is 0. Payday has its notes emptied, and the save then stores the
  // description in their place.
  const struct {
    const char* Subject;
    const char* Notes;  // null: not typed
    bool Ph;
    const char* Colour;
    const char* Stored;
  } cases[] = {
      {"Meeting", nullptr, false, "Red", "Meeting | False | 255"},
      {"Board", "Room 2", true, "Not selected", "Room 2 | True | 0"},
      {"Payday", "", false, "Lime", "Payday | False | 65280"},
  };
  for (const auto& c : cases) {
    Driver->Click(form.cmdAdd);
    EXPECT_EQ(form.grpData->title(), "Adding Items");
    EXPECT_EQ(form.cmdCancel->text(), "Cancel");
    EXPECT_FALSE(form.datStarttime->isEnabled()) << "one day listed";
    EXPECT_EQ(form.edtSubject->text(), "*New Description");
    EXPECT_EQ(form.memNotes->toPlainText(), "*New Description");
    TypeInto(form.edtSubject, c.Subject);
    EXPECT_EQ(form.memNotes->toPlainText(), c.Subject) << "the notes follow the description";
    // Null leaves the notes following the description, while "" goes in and empties them, so the
    // two cases must stay distinct.
    if (c.Notes) {
      Driver->Click(form.chkNotes);
      EXPECT_TRUE(form.memNotes->hasFocus());
      Driver->Clear(form.memNotes);
      Driver->Type(form.memNotes, c.Notes);
      Driver->Leave(form.memNotes);
      EXPECT_EQ(form.memNotes->toPlainText(), c.Notes);
      EXPECT_TRUE(form.chkNotes->isEnabled());
    }
    if (c.Ph) Driver->Click(form.chkPh);
    form.cboColour->setCurrentIndex(form.cboColour->findText(c.Colour));
    if (c.Ph) Driver->Screenshot(&form, "adding an item");
    Driver->Click(form.cmdOK);
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(Row(c.Subject), std::string("05/03/2024 | 05/03/2024 | ") + c.Stored + " | 3")
        << c.Subject;
    // currentRow is -1 when no row is current, so it is checked before it indexes Items, which has
    // the same order as the rows.
    const int row = form.tblView->currentRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(form.Items()[row].Subject, c.Subject) << "the list stands on the item saved";
    // A record number above 0 shows that the item was read back from the table; Change and Delete
    // need that number to find it.
    EXPECT_GT(form.Items()[row].Record, 0);
  }
  EXPECT_TRUE(Globals().gRecordSaved);
  // Stocktake and the three items added; Audit, on the next day, is stored but not listed.
  EXPECT_EQ(form.tblView->rowCount(), 4);
  Driver->Screenshot(&form, "four items of a day");

  // The item just added is changed (a double click) and deleted (the
  // Delete key) as stored.
  Driver->DoubleClickRow(form.tblView, 3);
  EXPECT_EQ(form.grpData->title(), "Changing Item");
  // The stored 65280 is turned back into its colour name, which also shows that row 3 is Payday.
  EXPECT_EQ(form.cboColour->currentText(), "Lime");
  TypeInto(form.edtSubject, "Pay day");
  Driver->Screenshot(&form, "changing an item");
  Driver->Click(form.cmdOK);
  // Still five, so the change updated the item and did not insert a second one.
  EXPECT_EQ(Value("select count(*) from planner"), "5");
  // The notes stay "Payday" although the description is now "Pay day": changing a stored item does
  // not carry the new description over into its notes.
  EXPECT_EQ(Row("Pay day"), "05/03/2024 | 05/03/2024 | Payday | False | 65280 | 3");
  // The answer is set up before the click, since the question opens while the click is still being
  // handled.
  Driver->AnswerMessage("Are you sure you want to delete this item?", ui::mbNo);
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(Value("select count(*) from planner"), "5");
  Driver->AnswerMessage("Are you sure you want to delete this item?", ui::mbYes);
  Driver->Key(form.tblView, Qt::Key_Delete);
  EXPECT_EQ(Value("select count(*) from planner where subject='Pay day'"), "0");
  EXPECT_EQ(form.tblView->rowCount(), 3);

  // Cancel drops what was typed; the filter lists a range.
  Driver->Click(form.cmdAdd);
  TypeInto(form.edtSubject, "Dropped");
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(form.cmdCancel->text(), "Close");
  EXPECT_EQ(Value("select count(*) from planner"), "4");
  // Only the end of the range moves. The three items left on 05/03 and Audit on 06/03 make the
  // four rows expected.
  TypeInto(form.datTo, "31/03/2024");
  Driver->Click(form.cmdFilter);
  EXPECT_EQ(form.windowTitle(), "Manage Planner Items For Multiple Dates");
  EXPECT_EQ(form.tblView->rowCount(), 4);
  Driver->Click(form.cmdCancel);
}

TEST_F(PlannerForms, DatesAreCheckedAndTheStartIsEditedOnlyOverARange) {
  TfrmMainplan form;
  Driver->Show(form);
  TypeInto(form.datTo, "31/03/2024");
  Driver->Click(form.cmdFilter);
  Driver->Click(form.cmdAdd);
  EXPECT_TRUE(form.datStarttime->isEnabled());
  EXPECT_TRUE(form.datStarttime->hasFocus());
  // The end date is still earlier than 10/03 at this point, so the start just left is the field
  // that gets the mark.
  TypeInto(form.datStarttime, "10/03/2024");
  EXPECT_EQ(form.datStarttime->toolTip(),
            "Starting time must be earlier than or equal to the ending time");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  // 09/03 is still before 10/03, but now the end is the field left last: it takes the mark and the
  // start loses its own.
  TypeInto(form.datEndtime, "09/03/2024");
  EXPECT_EQ(form.datEndtime->toolTip(),
            "Ending time must be later than or equal to the starting time");
  EXPECT_EQ(form.datStarttime->toolTip(), "");
  Driver->Screenshot(&form, "an end before the start");
  TypeInto(form.datEndtime, "12/03/2024");
  // The dates are in order by now, so only the blank description can be holding Save back.
  TypeInto(form.edtSubject, "");
  EXPECT_EQ(form.edtSubject->toolTip(), "Field cannot be blank");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  TypeInto(form.edtSubject, "Stocktake");
  ASSERT_TRUE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Row("Stocktake"), "10/03/2024 | 12/03/2024 | Stocktake | False | 0 | 3");
  Driver->Click(form.cmdCancel);
}

// The item is held at another workstation: Save and Delete warn, nothing
// is written and the values typed stay; once released the same Save stores.
TEST_F(PlannerForms, AHeldItemWarnsAndKeepsTheValuesTyped) {
  // The time of day is there for the last check: the form edits only the date, and a save with the
  // day unchanged must not reset 09:30.
  const int32_t record = Store("2024-03-05 09:30", "Stocktake");
  TfrmMainplan form;
  Driver->Show(form);
  HoldLock("planner", record);
  // Two messages follow from one click, first the question and then the warning, and they are
  // answered in that order.
  Driver->AnswerMessage("Are you sure you want to delete this item?", ui::mbYes);
  Driver->AnswerMessage("This record could not be deleted at this time.");
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(Value("select count(*) from planner"), "1");
  Driver->Click(form.cmdChange);
  TypeInto(form.edtSubject, "Stocktake, shop 2");
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.Editing());
  EXPECT_EQ(form.edtSubject->text(), "Stocktake, shop 2");
  EXPECT_EQ(Value("select subject from planner"), "Stocktake");
  EXPECT_FALSE(Globals().gRecordSaved);
  ReleaseLock();
  // Nothing is typed again before this click, so the text stored can only be what the form kept
  // through the failed save.
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.Editing());
  EXPECT_EQ(Value("select subject from planner"), "Stocktake, shop 2");
  EXPECT_EQ(Value("select starttime from planner"), "05/03/2024 09:30:00")
      << "the day unchanged keeps the item's time";
  Driver->Click(form.cmdCancel);
}

TEST_F(PlannerForms, RangeDeleteCountsKeepsHolidaysAndDeletesNothingWhenAnItemIsHeld) {
  Store("2024-03-05", "Stocktake");
  Store("2024-03-06", "Holiday", true);
  const int32_t held = Store("2024-03-07", "Audit");
  TfrmMainplan form;
  Driver->Show(form);
  // The handler runs inside the click on Del. Range further down, while the dialog is open, so it
  // has to be registered first. The item number is captured by value.
  Driver->AnswerForm("TfrmDeleplanner", [this, held](QDialog& dialog) {
    // The cast is valid only because the handler is registered for this class name.
    auto& range = static_cast<TfrmDeleplanner&>(dialog);
    EXPECT_EQ(range.Confirmation(), "000007");
    EXPECT_TRUE(range.lblNumber->text().contains("000007"));
    EXPECT_EQ(range.datStart->text(), "05/03/2024");
    EXPECT_FALSE(range.cmdOK->isEnabled());
    Driver->Screenshot(&range, "the confirmation number");
    // One digit short, a wrong number and the right one. The field is not left in between, so the
    // button has to follow the typing itself.
    for (const char* typed : {"00000", "000008", "000007"}) {
      Driver->Clear(range.edtNumber);
      Driver->Type(range.edtNumber, typed);
      EXPECT_EQ(range.cmdOK->isEnabled(), std::string(typed) == "000007") << typed;
    }
    // The number is right by now, yet an end of 04/03 before the start of 05/03 must still disable
    // the button: both conditions have to hold.
    Driver->Clear(range.datEnd);
    Driver->Type(range.datEnd, "04/03/2024");
    Driver->Leave(range.datEnd);
    EXPECT_EQ(range.datEnd->toolTip(),
              "Ending date must be later than or equal to the starting date");
    EXPECT_FALSE(range.cmdOK->isEnabled());
    Driver->Clear(range.datEnd);
    Driver->Type(range.datEnd, "31/03/2024");
    Driver->Leave(range.datEnd);
    EXPECT_TRUE(range.cmdOK->isEnabled());

    // Audit on 07/03 lies inside the range of 05/03 to 31/03. Stocktake could be deleted, but the
    // count of 3 shows that one held item undoes the whole range.
    HoldLock("planner", held);
    Driver->AnswerMessage("This record could not be deleted at this time.");
    Driver->Click(range.cmdOK);
    EXPECT_EQ(Value("select count(*) from planner"), "3");
    EXPECT_FALSE(Globals().gRecordSaved);
    ReleaseLock();

    // The rounds build on each other. The first removes Stocktake and Audit and leaves the
    // holiday; the second starts earlier but finds only that holiday, so it deletes 0; the third
    // ticks holidays and removes it, with "item" in the singular.
    const struct {
      const char* Start;
      bool Holidays;
      const char* Message;
      const char* Left;
    } deletes[] = {
        {"05/03/2024", false, "2 planner items deleted", "1"},
        {"01/03/2024", false, "0 planner items deleted", "1"},
        {"06/03/2024", true, "1 planner item deleted", "0"},
    };
    for (const auto& d : deletes) {
      Driver->Clear(range.datStart);
      Driver->Type(range.datStart, d.Start);
      Driver->Leave(range.datStart);
      range.chkPublichols->setChecked(d.Holidays);
      // A finished delete empties the number and disables the button, so each further range has to
      // be confirmed by typing it again.
      Driver->Type(range.edtNumber, "000007");
      Driver->AnswerMessage(d.Message);
      Driver->Click(range.cmdOK);
      EXPECT_EQ(Value("select count(*) from planner"), d.Left) << d.Message;
      EXPECT_EQ(range.edtNumber->text(), "");
      EXPECT_FALSE(range.cmdOK->isEnabled());
    }
    Driver->Click(range.cmdCancel);
  });
  Driver->Click(form.cmdDelrange);
  // Comparing the whole vector also shows that the code was asked for once and that no other code
  // was.
  EXPECT_EQ(Access->Codes, std::vector<int32_t>{999985});
  EXPECT_TRUE(Globals().gRecordSaved);
  EXPECT_EQ(form.tblView->rowCount(), 0) << "the list is read again";
  // With no rows left there is no item for Change to act on.
  EXPECT_FALSE(form.cmdChange->isEnabled());
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
