/*
 * Exercises the dataset model through TArrayDataSet: moving, editing, bookmarks, searching, events
 * and the links that watch it. Fill stores records whose "n" equals their position, so a single
 * read of N() tells which record is current and whether neighbouring rows are consecutive. Tests
 * of the buffer ring attach a TRecordingLink through a TDataSource, since the link's buffer count
 * sizes the ring, and then read rows back through the link. Tests of notification compare the
 * link's Heard list, usually cleared after attaching because attaching is itself heard. GoogleTest
 * builds a new fixture for each test, so the dataset starts closed and without handlers.
 */
#include "engine/datasets/dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "engine/datasets/arraydataset_fixture.h"
#include "engine/datasets/datasource.h"

namespace tolvan {
namespace {

// A dataset of `count` records whose "n" field holds 1 .. count.
class DataSetTest : public ::testing::Test {
 protected:
  // Leaves the dataset open, in browse state and on record 1. The closing First matters: after the
  // appends the cursor stands on the last record, while the tests count their moves from the
  // first.
  void Fill(int count) {
    data.Open();
    for (int i = 1; i <= count; ++i) {
      data.Append();
      data.FieldByName("n")->SetAsInteger(i);
      data.FieldByName("name")->SetAsString("row " + std::to_string(i));
      data.Post();
    }
    data.First();
  }
  int N() { return data.FieldByName("n")->AsInteger(); }

  // Each definition gives name, type, size and, where used, whether a value is required. The
  // longest text Fill writes here, "row 30", fits well within 20 characters.
  TArrayDataSet data{nullptr, {{"n", ftInteger}, {"name", ftString, 20}}};
};

TEST_F(DataSetTest, NavigatesForwardBackAndByDistance) {
  Fill(10);
  EXPECT_TRUE(data.Bof());
  EXPECT_EQ(N(), 1);
  data.Next();
  EXPECT_FALSE(data.Bof());
  EXPECT_EQ(N(), 2);
  EXPECT_EQ(data.MoveBy(5), 5);
  EXPECT_EQ(N(), 7);
  EXPECT_EQ(data.RecNo(), 7);
  // MoveBy answers the distance really moved, not the one asked for: from 7 only 8, 9 and 10 are
  // left, so 3.
  EXPECT_EQ(data.MoveBy(10), 3);  // stops at the last record
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(N(), 10);
  // The distance keeps its sign when cut short: from 10 back to 1 is -9, not -20.
  EXPECT_EQ(data.MoveBy(-20), -9);
  EXPECT_TRUE(data.Bof());
  EXPECT_EQ(N(), 1);
  data.Last();
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(N(), 10);
  data.Prior();
  EXPECT_EQ(N(), 9);
  EXPECT_EQ(data.RecordCount(), 10);
  // Record numbers count from 1, so 4 is the record whose "n" is 4.
  data.SetRecNo(4);
  EXPECT_EQ(N(), 4);
}

TEST_F(DataSetTest, EmptyDataSetIsAtBothEnds) {
  data.Open();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Bof());
  EXPECT_TRUE(data.Eof());
  data.Next();
  EXPECT_TRUE(data.Eof());
  // With no current record a field reads as NULL and the bookmark is empty, without an error; only
  // an operation that needs a record, such as Delete, raises one.
  EXPECT_TRUE(data.FieldByName("n")->IsNull());
  EXPECT_TRUE(data.GetBookmark().empty());
  EXPECT_THROW(data.Delete(), EDatabaseError);
}

// The link's window must always show consecutive records around the current
// one, whatever way the dataset moves.
TEST_F(DataSetTest, RingKeepsTheLinksWindowInOrderUnderScrolling) {
  Fill(30);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink grid;
  // The link asks for five rows before it is attached; the dataset takes the count over on
  // attaching, as the assertion below confirms.
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  ASSERT_EQ(data.BufferCount(), 5);

  // A fixed seed makes every run take the same path, and the seed and step in the messages
  // identify a failing move.
  const unsigned seed = 20261212;
  std::mt19937 random(seed);
  for (int step = 0; step < 300; ++step) {
    switch (random() % 5) {
      case 0: data.Next(); break;
      case 1: data.Prior(); break;
      // Gives -6 to 6. The cast comes before the subtraction because random() is unsigned, and 0 -
      // 6 would wrap to a huge number.
      case 2: data.MoveBy(static_cast<int>(random() % 13) - 6); break;
      case 3:
        if (random() % 4 == 0)
          data.First();
        else
          data.MoveBy(3);
        break;
      default:
        if (random() % 4 == 0)
          data.Last();
        else
          data.MoveBy(-2);
    }
    // Both values are taken before the rows are walked, because SetActiveRecord changes the row
    // that N() reads.
    const int current = N();
    const int active = grid.ActiveRecord();
    ASSERT_GE(active, 0) << "seed " << seed << " step " << step;
    ASSERT_LT(active, grid.RecordCount()) << "seed " << seed << " step " << step;
    for (int row = 0; row < grid.RecordCount(); ++row) {
      grid.SetActiveRecord(row);
      // "n" equals the position, so the expected value follows from the distance to the active
      // row. With record 7 current in row 2, row 0 must hold 5 and row 4 must hold 9.
      ASSERT_EQ(N(), current - active + row) << "seed " << seed << " step " << step;
    }
    // Puts the active row back; otherwise the next step would start from the last row inspected
    // instead of the current record.
    grid.SetActiveRecord(active);
    ASSERT_EQ(N(), current) << "seed " << seed << " step " << step;
  }
}

// Editing mixed with moving: the window always shows consecutive records of
// the stored order, the current one among them.
TEST_F(DataSetTest, RingFollowsInsertsDeletesAndCancels) {
  Fill(12);
  // The values of "n" in stored order, changed by hand alongside the dataset. Once records are
  // inserted and deleted, "n" no longer equals the position, so the window is compared with this
  // list instead.
  std::vector<int> model;
  for (int i = 1; i <= 12; ++i) model.push_back(i);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);

  const unsigned seed = 7;
  std::mt19937 random(seed);
  // Starts above 1 .. 12 and grows with each stored record, so values stay unique; position()
  // searches by value and would find the wrong place among duplicates.
  int next = 100;
  for (int step = 0; step < 200; ++step) {
    // Index of the current record in the model, from 0. A value the model lacks gives
    // model.size(), which the ASSERT_LT below reports.
    const auto position = [&] {
      return static_cast<int>(std::find(model.begin(), model.end(), N()) - model.begin());
    };
    switch (random() % 6) {
      case 0: data.MoveBy(static_cast<int>(random() % 7) - 3); break;
      case 1:
        if (!data.IsEmpty()) {
          // Read before Insert, since afterwards N() reads the new, still empty record. The new
          // value goes in at this index and the old record moves one place on.
          const int at = position();
          data.Insert();
          data.FieldByName("n")->SetAsInteger(next);
          data.Post();
          model.insert(model.begin() + at, next++);
        }
        break;
      case 2:
        data.Append();
        data.FieldByName("n")->SetAsInteger(next);
        data.Post();
        model.push_back(next++);
        break;
      case 3:
        // Deletes only from four records up, so at least three remain. That also keeps the modulo
        // by model.size() in the last case away from zero.
        if (model.size() > 3) {
          // The model is changed first: after Delete another record is current, and position()
          // would point at that one.
          model.erase(model.begin() + position());
          data.Delete();
        }
        break;
      case 4:
        // The model stays as it is. Should the -1 survive the cancel, the record count or the
        // position check below would fail.
        data.Insert();
        data.FieldByName("n")->SetAsInteger(-1);
        data.Cancel();
        break;
      // The remainder runs from 0 to size - 1, and record numbers start at 1.
      default: data.SetRecNo(1 + static_cast<int>(random() % model.size()));
    }
    ASSERT_EQ(data.RecordCount(), static_cast<int>(model.size())) << "seed " << seed;
    const int current = position();
    ASSERT_LT(current, static_cast<int>(model.size())) << "seed " << seed << " step " << step;
    const int active = grid.ActiveRecord();
    for (int row = 0; row < grid.RecordCount(); ++row) {
      grid.SetActiveRecord(row);
      // Same reckoning as in the scrolling test, but by index: current index 5 in row 1 means row
      // 3 must show model[7]. A row outside the model makes at() throw instead of reading past the
      // list.
      ASSERT_EQ(N(), model.at(static_cast<size_t>(current - active + row)))
          << "seed " << seed << " step " << step;
    }
    grid.SetActiveRecord(active);
  }
}

TEST_F(DataSetTest, ShrinkingTheRingKeepsTheCurrentRecord) {
  Fill(20);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink grid;
  grid.SetBufferCount(8);
  grid.SetDataSource(&source);
  data.MoveBy(12);
  ASSERT_EQ(N(), 13);
  // Record 13 must stay current although most of the eight rows are given up; the step to 14 then
  // shows that the cursor still agrees with the smaller ring.
  grid.SetBufferCount(3);
  EXPECT_EQ(data.BufferCount(), 3);
  EXPECT_EQ(N(), 13);
  data.Next();
  EXPECT_EQ(N(), 14);
  grid.SetBufferCount(10);
  EXPECT_EQ(N(), 14);
  // After 14 only six records remain, so filling ten rows takes at least three from before it:
  // growing has to read backwards as well as forwards.
  EXPECT_EQ(grid.RecordCount(), 10);
}

TEST_F(DataSetTest, PostStoresAndCancelRestores) {
  Fill(3);
  data.Next();
  data.Edit();
  EXPECT_EQ(data.State(), dsEdit);
  data.FieldByName("name")->SetAsString("changed");
  EXPECT_TRUE(data.Modified());
  // While editing, OldValue still answers the value from before the edit, although the field
  // already holds the new one.
  EXPECT_EQ(data.FieldByName("name")->OldValue().AsString(), "row 2");
  data.Cancel();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName("name")->AsString(), "row 2");

  data.Edit();
  data.FieldByName("name")->SetAsString("posted");
  data.Post();
  // Closing and reopening discards the record buffers, so the value read afterwards must come from
  // what Post stored. Opening stands on record 1, hence the Next.
  data.Close();
  data.Open();
  data.Next();
  EXPECT_EQ(data.FieldByName("name")->AsString(), "posted");
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  Fill(3);
  data.Next();
  data.Insert();
  EXPECT_EQ(data.State(), dsInsert);
  EXPECT_TRUE(data.FieldByName("n")->IsNull());
  data.FieldByName("n")->SetAsInteger(15);
  data.Post();
  EXPECT_EQ(N(), 15);
  data.Append();
  data.FieldByName("n")->SetAsInteger(99);
  data.Post();
  std::vector<int> order;
  // Eof turns true when Next finds no further record, not on landing on the last one; otherwise
  // the loop would end before collecting 99.
  for (data.First(); !data.Eof(); data.Next()) order.push_back(N());
  EXPECT_EQ(order, (std::vector<int>{1, 15, 2, 3, 99}));
}

TEST_F(DataSetTest, CancelledInsertLeavesNoRecord) {
  Fill(2);
  data.Append();
  data.FieldByName("n")->SetAsInteger(7);
  data.Cancel();
  EXPECT_EQ(data.RecordCount(), 2);
  EXPECT_EQ(data.State(), dsBrowse);
}

// In a grid the cursor stands on the last record read, not on the row the
// clerk inserted at: cancelling must come back to that row's record, or the
// next Edit changes another record than the one shown before the insert.
TEST_F(DataSetTest, CancelledInsertInAGridReturnsToTheRecordItWasMadeAt) {
  Fill(8);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  // Going through all eight records with four rows tries the insert at different places in the
  // ring. The active row must come back as well as the record, or the grid would appear to jump.
  for (int at = 1; at <= 8; ++at) {
    data.SetRecNo(at);
    const int active = data.ActiveRecord();
    ASSERT_EQ(N(), at);
    data.Insert();
    data.FieldByName("n")->SetAsInteger(-1);
    data.Cancel();
    EXPECT_EQ(N(), at) << "insert cancelled at record " << at;
    EXPECT_EQ(data.ActiveRecord(), active) << "insert cancelled at record " << at;
    EXPECT_EQ(data.RecordCount(), 8);
  }
}

TEST_F(DataSetTest, DeleteMakesTheNextRecordCurrent) {
  Fill(3);
  data.Next();
  data.Delete();
  EXPECT_EQ(N(), 3);
  data.Delete();
  EXPECT_EQ(N(), 1);  // the last one gone: the one before it
  EXPECT_EQ(data.RecordCount(), 1);
}

TEST_F(DataSetTest, CheckBrowseModePostsAModifiedRecordAndCancelsAnUnmodifiedOne) {
  Fill(2);
  data.Edit();
  data.FieldByName("n")->SetAsInteger(42);
  data.Next();  // moving posts
  data.First();
  EXPECT_EQ(N(), 42);
  data.Append();
  data.Next();  // nothing typed: the new record is dropped
  EXPECT_EQ(data.RecordCount(), 2);
}

TEST_F(DataSetTest, RequiredFieldRefusesThePost) {
  // The final true makes "code" required. A refused post leaves the dataset in dsInsert, so the
  // record can still be completed and posted again.
  TArrayDataSet strict(nullptr, {{"code", ftString, 5, true}});
  strict.Open();
  strict.Append();
  try {
    strict.Post();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'code' must have a value");
  }
  EXPECT_EQ(strict.State(), dsInsert);
}

TEST_F(DataSetTest, PostErrorEventRetriesOrAborts) {
  TArrayDataSet strict(nullptr, {{"code", ftString, 5, true}});
  strict.Open();
  strict.Append();
  int calls = 0;
  // The handler supplies the missing value before asking for a retry. daRetry repeats the
  // operation and offers each new failure to the handler again, so a retry that mended nothing
  // would go round forever; one call shows that the second run succeeded.
  strict.OnPostError = [&](TDataSet& d, EDatabaseError&, TDataAction& action) {
    ++calls;
    d.FieldByName("code")->SetAsString("x");
    action = daRetry;
  };
  strict.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(strict.RecordCount(), 1);
  strict.Append();
  strict.OnPostError = [](TDataSet&, EDatabaseError&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(strict.Post(), EAbort);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecordAndRefuseAWrongLength) {
  Fill(5);
  data.MoveBy(3);
  const TBookmark mark = data.GetBookmark();
  data.First();
  data.GotoBookmark(mark);
  EXPECT_EQ(N(), 4);
  EXPECT_TRUE(data.BookmarkValid(mark));
  // One byte short of a valid bookmark, so the length alone gives it away.
  const TBookmark shorter(mark.begin(), mark.end() - 1);
  EXPECT_FALSE(data.BookmarkValid(shorter));
  EXPECT_THROW(data.GotoBookmark(shorter), EDatabaseError);
  EXPECT_EQ(data.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(data.CompareBookmarks({}, mark), 1);
  EXPECT_EQ(data.CompareBookmarks(mark, {}), -1);
}

TEST_F(DataSetTest, LocateAndLookupFindByValues) {
  Fill(5);
  // The stored text is "row 3"; it matches only because case is ignored. Options of 0 ask for a
  // plain comparison.
  EXPECT_TRUE(data.Locate("name", TVariant("ROW 3"), loCaseInsensitive));
  EXPECT_EQ(N(), 3);
  // For several fields the values form an array in the order of the names: 4 for "n", "row 4" for
  // "name". Both must match.
  EXPECT_TRUE(data.Locate("n;name", TVariant(std::vector<TVariant>{4, "row 4"}), 0));
  EXPECT_EQ(N(), 4);
  EXPECT_FALSE(data.Locate("name", TVariant("row 9"), 0));
  EXPECT_EQ(N(), 4);  // not found: stays
  EXPECT_EQ(data.Lookup("n", TVariant(2), "name").AsString(), "row 2");
  EXPECT_EQ(N(), 4);  // Lookup does not move
  EXPECT_TRUE(data.Lookup("n", TVariant(77), "name").IsNull());
}

TEST_F(DataSetTest, EventsRunInOrder) {
  std::vector<std::string> heard;
  const auto note = [&](const char* what) {
    // The inner handler copies `what`, because that parameter is gone once note returns, while
    // `heard` outlives the handlers' use and is shared by reference.
    return [&heard, what](TDataSet&) { heard.push_back(what); };
  };
  data.BeforeOpen = note("before open");
  data.AfterOpen = note("after open");
  data.BeforePost = note("before post");
  data.AfterPost = note("after post");
  data.OnNewRecord = note("new record");
  data.BeforeClose = note("before close");
  data.AfterClose = note("after close");
  data.Open();
  data.Append();
  data.FieldByName("n")->SetAsInteger(1);
  data.Post();
  data.Close();
  EXPECT_EQ(heard,
            (std::vector<std::string>{"before open", "after open", "new record", "before post",
                                      "after post", "before close", "after close"}));
}

TEST_F(DataSetTest, RecordingLinkHearsScrollsRecordChangesAndStates) {
  Fill(6);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink link;
  link.SetDataSource(&source);
  link.Heard.clear();

  data.Next();
  data.MoveBy(3);
  data.Prior();
  // MoveBy(3) is told as one scroll of 3, not as three scrolls of 1.
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"scrolled 1", "scrolled 3", "scrolled -1"}));

  link.Heard.clear();
  data.Edit();
  data.FieldByName("name")->SetAsString("x");
  data.Post();
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"editing", "record", "record name", "not editing",
                                                  "changed"}));
}

// A link that, on hearing a scroll, lets go of another link (or takes a new
// one on): a link let go of hears no more, a link taken on hears the next
// event, not the one being told. Sources with more links than fit on the
// stack are told the same way.
class TLinkChangingLink : public TRecordingLink {
 public:
  std::function<void()> OnScrolled;

 protected:
  void DataSetScrolled(int distance) override {
    // The scroll is recorded first, so this link's own entry precedes whatever the callback
    // changes.
    TRecordingLink::DataSetScrolled(distance);
    if (OnScrolled) OnScrolled();
  }
};

class LinksChangedWhileTold : public DataSetTest, public ::testing::WithParamInterface<int> {};

TEST_P(LinksChangedWhileTold, OnlyTheLinksThereBeforeAndStillThereHear) {
  Fill(4);
  TDataSource source;
  source.SetDataSet(&data);
  const int count = GetParam();
  std::vector<std::unique_ptr<TRecordingLink>> links;
  auto changer = std::make_unique<TLinkChangingLink>();
  TLinkChangingLink* first = changer.get();
  links.push_back(std::move(changer));
  // Counts from 1 because the changing link already holds place 0. Attached first, it is told
  // first, while the last link is still waiting for its turn.
  for (int i = 1; i < count; ++i) links.push_back(std::make_unique<TRecordingLink>());
  for (auto& link : links) link->SetDataSource(&source);
  TRecordingLink added;
  // Runs in the middle of the first scroll: the last link leaves before its turn and a new one
  // joins. The last link therefore hears only "inactive", and the new one hears "active" and then
  // just the second scroll.
  first->OnScrolled = [&] {
    links.back()->SetDataSource(nullptr);
    added.SetDataSource(&source);
    first->OnScrolled = nullptr;
  };
  for (auto& link : links) link->Heard.clear();

  data.Next();
  data.Next();
  for (int i = 0; i + 1 < count; ++i)
    EXPECT_EQ(links[static_cast<size_t>(i)]->Heard,
              (std::vector<std::string>{"scrolled 1", "scrolled 1"}))
        << "link " << i;
  EXPECT_EQ(links.back()->Heard, (std::vector<std::string>{"inactive"}));
  EXPECT_EQ(added.Heard, (std::vector<std::string>{"active", "scrolled 1"}));
}

INSTANTIATE_TEST_SUITE_P(Links, LinksChangedWhileTold, ::testing::Values(3, 12),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Test names must be unique within the suite, and any count but 3
                           // becomes "Many"; a third value in the list needs a name of its own
                           // here.
                           return info.param == 3 ? std::string("Few") : std::string("Many");
                         });

TEST_F(DataSetTest, DisabledControlsHearOneChangeWhenEnabled) {
  Fill(6);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink link;
  link.SetDataSource(&source);
  link.Heard.clear();
  data.DisableControls();
  for (data.First(); !data.Eof(); data.Next()) {
  }
  data.First();
  EXPECT_TRUE(link.Heard.empty());
  data.EnableControls();
  // None of the moves made meanwhile is replayed; a single "changed" makes the link read
  // everything afresh.
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"changed"}));
}

TEST_F(DataSetTest, StateChangedWhileDisabledIsToldOnEnable) {
  Fill(2);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink link;
  link.SetDataSource(&source);
  link.Heard.clear();
  data.DisableControls();
  data.Edit();
  data.FieldByName("n")->SetAsInteger(5);
  EXPECT_TRUE(link.Heard.empty());
  data.EnableControls();
  // The new state is told before the data change, so the link already knows it is editing when it
  // reads the record.
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"editing", "changed"}));
  data.Cancel();
}

TEST_F(DataSetTest, ClosingMakesLinksInactive) {
  Fill(1);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink link;
  link.SetDataSource(&source);
  EXPECT_TRUE(link.Active());
  data.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.Heard.back(), "inactive");
}

// Plain TEST, because the dataset has to die in the middle of the test while `source` and `link`
// live on. Both must have let go of it by then, or they would keep a pointer to a destroyed
// object.
TEST(DataSetLifetime, FreeingAnOpenDataSetLeavesItsSourcesAndLinksInactive) {
  TDataSource source;
  TRecordingLink link;
  {
    TArrayDataSet data(nullptr, {{"n", ftInteger}});
    auto* own = new TDataSource(&data);  // owned: goes with the dataset
    own->SetDataSet(&data);
    source.SetDataSet(&data);
    link.SetDataSource(&source);
    data.Open();
    EXPECT_TRUE(link.Active());
  }
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.DataSet(), nullptr);
}

TEST_F(DataSetTest, ACircularMasterLinkIsRefused) {
  // detail follows data through masterSource.
  TArrayDataSet detail(nullptr, {{"n", ftInteger}});
  TDataSource masterSource;
  masterSource.SetDataSet(&data);
  detail.MasterSource = &masterSource;
  TDataSource detailSource;
  detailSource.SetDataSet(&detail);
  // data following detailSource would close the circle.
  EXPECT_TRUE(data.IsLinkedTo(&detailSource));
  EXPECT_FALSE(detail.IsLinkedTo(&masterSource));  // the link it has
  EXPECT_TRUE(data.IsLinkedTo(&masterSource));     // following itself
  // A source cannot show a dataset that follows that same source.
  TDataSource loop;
  detail.MasterSource = &loop;
  try {
    loop.SetDataSet(&detail);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular datalinks are not allowed");
  }
  // The refused assignment leaves the source with no dataset, not with half of the circle in
  // place.
  EXPECT_EQ(loop.DataSet(), nullptr);
  // Locals go in reverse order, so `loop` is destroyed before `detail`; clearing the pointer keeps
  // `detail` from referring to a source that is gone.
  detail.MasterSource = nullptr;
}

TEST_F(DataSetTest, MasterLinkFollowsTheMastersRecord) {
  Fill(3);
  TDataSource source;
  source.SetDataSet(&data);
  TArrayDataSet detail(nullptr, {{"n", ftInteger}});
  detail.Open();
  TMasterDataLink link(&detail);
  int changes = 0, disables = 0;
  link.OnMasterChange = [&] { ++changes; };
  link.OnMasterDisable = [&] { ++disables; };
  // The field names are set before the source, so attaching finds them ready and raises exactly
  // one change.
  link.SetFieldNames("n");
  link.SetDataSource(&source);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(link.Fields().size(), 1u);
  data.Next();
  EXPECT_EQ(changes, 2);
  // Counts from here on, so that only the disabling caused by Close is checked.
  disables = 0;
  data.Close();
  EXPECT_EQ(disables, 1);
}

TEST_F(DataSetTest, BlockReadHoldsLinkEvents) {
  Fill(4);
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink link;
  link.SetDataSource(&source);
  link.Heard.clear();
  data.SetBlockReadSize(10);
  data.Next();
  data.Next();
  // Size 0 ends block reading: the state returns to browse on the record reached, 3 after two
  // steps from 1, and the links are told of the change last.
  data.SetBlockReadSize(0);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(N(), 3);
  EXPECT_EQ(link.Heard.back(), "changed");
}

TEST_F(DataSetTest, ReadOnlyDataSetRefusesEditing) {
  Fill(1);
  // Set only after Fill, whose own Append would be refused otherwise.
  data.ReadOnlyData = true;
  EXPECT_THROW(data.Edit(), EDatabaseError);
  EXPECT_THROW(data.Append(), EDatabaseError);
  EXPECT_THROW(data.FieldByName("n")->SetAsInteger(3), EDatabaseError);  // not editing
}

}  // namespace
}  // namespace tolvan
