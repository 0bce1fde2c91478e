// The planner's items on a company folder: lists of whole days, saves and
// deletes that act on the stored item, a held item that makes a write fail
// with nothing written, and the range delete with its count.
#include "hr/planner.h"

#include <gtest/gtest.h>

#include <memory>

#include "hr/claimfolder_fixture.h"

namespace lumen {
namespace {

class PlannerTest : public ClaimFolderTest {
 protected:
  void SetUp() override {
    ClaimFolderTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // Temp could be used before it is ready.
    if (HasFatalFailure()) return;
    Store = std::make_unique<TPlannerStore>(Temp->dbaData);
  }
  // Builds an unsaved item from 09:00 to 12:00 (0.125 of a day is three hours). Record stays 0, so
  // Save inserts it, and Notes stays empty, so the subject is stored in its place.
  static TPlannerItem Item(int day, const char* subject, bool ph = false) {
    TPlannerItem item;
    item.Start = EncodeDate(2024, 3, day) + 0.375;  // 09:00
    item.End = item.Start + 0.125;
    item.Subject = subject;
    item.User = 1;
    item.Ph = ph;
    item.Colour = ph ? 255 : 0;
    return item;
  }
  int32_t Add(const TPlannerItem& item) {
    const TSaveResult saved = Store->Save(item);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(saved.Outcome, TSaveOutcome::Saved) << saved.Error;
    return saved.Record;
  }
  std::string Items() { return Value("select count(*) from planner"); }
  std::unique_ptr<TPlannerStore> Store;
};

// Follows one item through insert, list, change and delete, with a second item on the next day to
// show that ranges and writes leave it alone.
TEST_F(PlannerTest, SavedItemsAreListedByDayAndChangedAsStored) {
  const int32_t meeting = Add(Item(5, "Meeting"));
  Add(Item(6, "Audit"));
  const auto day = Store->List(EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 5));
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].Record, meeting);
  EXPECT_EQ(day[0].Subject, "Meeting");
  EXPECT_EQ(day[0].Notes, "Meeting") << "blank notes take the description";
  EXPECT_EQ(Store->List(EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 6)).size(), 2u);

  // The copy carries the stored Record, which makes the next Save an update.
  TPlannerItem changed = day[0];
  changed.Subject = "Board meeting";
  changed.Notes = "Room 2";
  const TSaveResult saved = Store->Save(changed);
  EXPECT_EQ(saved.Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(saved.Record, meeting) << "a change answers the item's record too";
  EXPECT_EQ(Value("select notes from planner where record=" + std::to_string(meeting)), "Room 2");
  EXPECT_EQ(Store->Delete(meeting).Outcome, TSaveOutcome::Saved);
  // Saving under a record that is gone reports Deleted and does not insert the item again, as the
  // count of 1 below confirms.
  EXPECT_EQ(Store->Save(changed).Outcome, TSaveOutcome::Deleted);
  EXPECT_EQ(Store->Delete(meeting).Outcome, TSaveOutcome::Deleted);
  EXPECT_EQ(Items(), "1");
}

TEST_F(PlannerTest, AHeldItemMakesItsWritesFailWithNothingWritten) {
  const int32_t meeting = Add(Item(5, "Meeting"));
  TOtherWorkstation other(Folder);
  other.Hold("planner", meeting);
  TPlannerItem changed = Item(5, "Changed");
  // Item leaves Record at 0; without this line Save would insert a second row and not meet the
  // hold.
  changed.Record = meeting;
  EXPECT_EQ(Store->Save(changed).Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(Store->Delete(meeting).Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(Value("select subject from planner"), "Meeting");
  other.Release();
  EXPECT_EQ(Store->Save(changed).Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("select subject from planner"), "Changed");
}

TEST_F(PlannerTest, RangeDeleteKeepsHolidaysUnlessAskedAndIsAllOrNothing) {
  Add(Item(5, "Holiday", true));
  const int32_t tenth = Add(Item(10, "Stocktake"));
  Add(Item(11, "Stocktake"));
  Add(Item(12, "Stocktake"));
  const TDateTime march1 = EncodeDate(2024, 3, 1), march31 = EncodeDate(2024, 3, 31);

  TOtherWorkstation other(Folder);
  // The three stocktakes match the delete below, yet none of them may go while the one on the 10th
  // is held, so the count stays 4.
  other.Hold("planner", tenth);
  TPlannerRangeResult result = Store->DeleteRange(march1, march31, false);
  EXPECT_FALSE(result.Done);
  EXPECT_NE(result.Error, "");
  EXPECT_EQ(Items(), "4");
  other.Release();

  result = Store->DeleteRange(EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 10), false);
  EXPECT_TRUE(result.Done);
  EXPECT_EQ(PlannerDeletedText(result.Deleted), "1 planner item deleted");
  // The 11th and 12th are left to match; the holiday on the 5th lies in the range but is skipped.
  result = Store->DeleteRange(march1, march31, false);
  EXPECT_EQ(PlannerDeletedText(result.Deleted), "2 planner items deleted");
  EXPECT_EQ(Value("select subject from planner"), "Holiday");
  // The holiday on the 5th lies outside these days, so even withHolidays finds nothing.
  result = Store->DeleteRange(EncodeDate(2024, 3, 20), EncodeDate(2024, 3, 21), true);
  EXPECT_EQ(PlannerDeletedText(result.Deleted), "0 planner items deleted");
  result = Store->DeleteRange(march1, march31, true);
  EXPECT_EQ(result.Deleted, 1);
  EXPECT_EQ(Items(), "0");
}

TEST(PlannerTexts, DateRefusalsByWholeDaysAndTheCaption) {
  const TDateTime fifth = EncodeDate(2024, 3, 5), sixth = EncodeDate(2024, 3, 6);
  const struct {
    bool StartLeft;
    TDateTime Start, End;
    const char* Refusal;
  } cases[] = {
      {true, fifth + 0.75, fifth + 0.25, ""},  // one day, whatever the hours
      {false, fifth, sixth, ""},
      {true, sixth, fifth, "Starting time must be earlier than or equal to the ending time"},
      {false, sixth, fifth, "Ending time must be later than or equal to the starting time"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlannerDateRefusal(c.StartLeft, c.Start, c.End), c.Refusal)
        << c.Start << " " << c.End;
  // Adding 0.5 moves to noon of the same day, so the caption still names one date.
  EXPECT_EQ(PlannerCaption(fifth, fifth + 0.5), "Manage Planner Items For 05/03/2024");
  EXPECT_EQ(PlannerCaption(fifth, sixth), "Manage Planner Items For Multiple Dates");
}

TEST(PlannerConfirmation, SixDigitsFromTheEnvironment) {
  TFixedEnvironment environment;  // draws 7, then 8
  EXPECT_EQ(PlannerConfirmationNumber(environment), "000007");
  // The highest number the draw can give already fills six digits.
  environment.Next = 999998;
  EXPECT_EQ(PlannerConfirmationNumber(environment), "999998");
}

}  // namespace
}  // namespace lumen
