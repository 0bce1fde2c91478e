// Record blocks: reading many records at once in both directions, from a
// position and from a bookmark, and refreshing, adding, changing and
// deleting records by block with a status per record.
#include "engine/tables/cursorblocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tables/cursornav_fixture.h"

namespace tolvan {
namespace {

// A block of `count` records and bookmarks of a cursor.
struct TBlock {
  // Both arrays start filled with 0xEE, so a zero found in them after a read was put there by the
  // call under test.
  TBlock(TDataCursor& cursor, uint32_t count)
      : RecordSize(cursor.GetRecordBufferLength()),
        BookmarkSize(cursor.GetBookmarkSize()),
        Records(RecordSize * count, 0xEE),
        Bookmarks(BookmarkSize * count, 0xEE) {}
  // Entry i is the slice from i * RecordSize on. The span points into the vector, so it goes stale
  // if Records is resized, and i must stay below the count given to the constructor because
  // subspan doesn't check it.
  std::span<uint8_t> Record(uint32_t i) {
    return std::span(Records).subspan(i * RecordSize, RecordSize);
  }
  std::span<uint8_t> Bookmark(uint32_t i) {
    return std::span(Bookmarks).subspan(i * BookmarkSize, BookmarkSize);
  }
  // Members are initialised in the order declared here, and the vectors are sized from these two
  // values, so the sizes have to stay ahead of the vectors.
  size_t RecordSize, BookmarkSize;
  std::vector<uint8_t> Records, Bookmarks;
};

// Each TEST_P runs twice: with true the cursor reads in physical order, with false through the
// primary index. The expected records are the same for both, 10, 20, 40 and 50 in ascending order.
class CursorBlockTest : public CursorNavFixture, public testing::WithParamInterface<bool> {
 protected:
  // Hides the base class function of the same name and hands it the order under test, so the tests
  // can't forget the parameter.
  std::unique_ptr<TDataCursor> Fixture() { return CursorNavFixture::Fixture(GetParam()); }
  // The nums of the first `count` entries.
  static std::vector<int32_t> Nums(TDataCursor& cursor, TBlock& block, uint32_t count) {
    std::vector<int32_t> nums;
    // `count` may not exceed the number of entries in the block. Passing the count a read gave
    // back keeps the entries it didn't fill out of the comparison; zero gives an empty list.
    for (uint32_t i = 0; i < count; ++i) nums.push_back(Num(cursor, block.Record(i)));
    return nums;
  }
  static bool IsZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  }
};

TEST_P(CursorBlockTest, ForwardBlocksStopAtTheEndWithTheEntryZeroed) {
  auto cursor = Fixture();
  TBlock block(*cursor, 3);
  // The count goes in as the number of records wanted and comes back as the number read, so it is
  // set again before each call.
  uint32_t count = 3;
  EXPECT_EQ(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), 0);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(Nums(*cursor, block, 3), (std::vector<int32_t>{10, 20, 40}));
  // After a forward block the cursor stands on the last record read, here 40, so its own bookmark
  // must equal the one in the third entry.
  const std::vector<uint8_t> third(block.Bookmark(2).begin(), block.Bookmark(2).end());
  EXPECT_EQ(third, cursor->GetBookmark());
  count = 3;
  EXPECT_EQ(cursor->ReadNextRecordBlock(count, block.Records, block.Bookmarks), TOLVAN_EOF);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(Num(*cursor, block.Record(0)), 50);
  // Only 50 was left, so entry 1 is the one whose read met the end. It must be zeroed and not keep
  // what the first block wrote there, which was record 20.
  EXPECT_TRUE(IsZero(block.Record(1)));
  EXPECT_TRUE(IsZero(block.Bookmark(1)));
  // Past the end nothing more is read.
  count = 3;
  EXPECT_EQ(cursor->ReadNextRecordBlock(count, block.Records, block.Bookmarks), TOLVAN_EOF);
  EXPECT_EQ(count, 0u);
  // Arrays shorter than the count are refused.
  count = 4;
  // The arrays hold three entries. The cursor is already past the end, where a read would find
  // nothing, yet the call raises instead of returning TOLVAN_EOF: the array lengths count even
  // when no record would be stored.
  EXPECT_EQ(
      ErrorCodeOf([&] { cursor->ReadNextRecordBlock(count, block.Records, block.Bookmarks); }),
      TOLVAN_INVALIDBLOBLEN);
}

TEST_P(CursorBlockTest, BackwardBlocksMoveWhatTheyFoundToTheFront) {
  auto cursor = Fixture();
  TBlock block(*cursor, 6);
  uint32_t count = 6;
  // Six are asked for and four exist. Reading backward finds 50, 40, 20, 10, but the block must
  // come out ascending in entries 0 to 3, not at the tail of the six places.
  EXPECT_EQ(cursor->ReadLastRecordBlock(count, block.Records, block.Bookmarks), TOLVAN_BOF);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(Nums(*cursor, block, 4), (std::vector<int32_t>{10, 20, 40, 50}));
  // The bookmarks have to move together with their records: entry 1 holds num 20, which is record
  // 2 of the table.
  EXPECT_EQ(std::vector<uint8_t>(block.Bookmark(1).begin(), block.Bookmark(1).end()),
            Bookmark(*cursor, 2));
  // From the end again, two at a time: the later record last.
  count = 2;
  EXPECT_EQ(cursor->ReadLastRecordBlock(count, block.Records, block.Bookmarks), 0);
  EXPECT_EQ(Nums(*cursor, block, 2), (std::vector<int32_t>{40, 50}));
  count = 2;
  // The previous block left the cursor on its earliest record, 40, not on 50 in the last entry, so
  // this one continues with 20 and 10. It fills exactly, hence 0: the start is reported only when
  // a block falls short.
  EXPECT_EQ(cursor->ReadPriorRecordBlock(count, block.Records, block.Bookmarks), 0);
  EXPECT_EQ(Nums(*cursor, block, 2), (std::vector<int32_t>{10, 20}));
}

TEST_P(CursorBlockTest, AbsoluteAndBookmarkBlocksStartAfterTheirPlace) {
  auto cursor = Fixture();
  TBlock block(*cursor, 2);
  // A position is the number of records skipped. With 10, 20, 40, 50, position 2 starts at 40 and
  // fills the block, position 3 finds only 50 and reports the end, and 4 and 9 find nothing.
  struct Case {
    uint32_t Position;
    uint16_t Code;
    std::vector<int32_t> Nums;
  } absolute[] = {{0, 0, {10, 20}},
                  {2, 0, {40, 50}},
                  {3, TOLVAN_EOF, {50}},
                  {4, TOLVAN_EOF, {}},
                  {9, TOLVAN_EOF, {}}};
  for (const Case& c : absolute) {
    uint32_t count = 2;
    EXPECT_EQ(cursor->ReadAbsoluteRecordBlock(c.Position, count, block.Records, block.Bookmarks),
              c.Code)
        << c.Position;
    EXPECT_EQ(Nums(*cursor, block, count), c.Nums) << c.Position;
  }
  // Reading starts at the record Offset steps from the bookmarked one, num 20: 1 starts at 40, 0
  // at 20 itself, -1 at 10. Without Return the cursor stays on the last record read; with it, the
  // second case ends on 20 although 40 was read last.
  struct Mark {
    int32_t Offset;
    bool Return;
    std::vector<int32_t> Nums;
    int32_t StandsOn;
  } marks[] = {{1, false, {40, 50}, 50}, {0, true, {20, 40}, 20}, {-1, false, {10, 20}, 20}};
  for (const Mark& m : marks) {
    uint32_t count = 2;
    EXPECT_EQ(cursor->ReadBookmarkRecordBlock(m.Offset, Bookmark(*cursor, 2), m.Return, count,
                                              block.Records, block.Bookmarks),
              0)
        << m.Offset;
    EXPECT_EQ(Nums(*cursor, block, count), m.Nums) << m.Offset;
    EXPECT_EQ(Num(*cursor, cursor->GetCurrentRecordData()), m.StandsOn) << m.Offset;
  }
  // The record of a deleted bookmark is gone: nothing read.
  uint32_t count = 2;
  EXPECT_EQ(cursor->ReadBookmarkRecordBlock(1, Bookmark(*cursor, 3), false, count, block.Records,
                                            block.Bookmarks),
            TOLVAN_EOF);
  EXPECT_EQ(count, 0u);
}

TEST_P(CursorBlockTest, RefreshAndDeleteReportEachRecord) {
  auto cursor = Fixture();
  TBlock block(*cursor, 3);
  // Refreshing finds the records by their bookmarks alone, so only these are filled in. Record 3
  // is the deleted one, placed in the middle to show that the entry after it is still handled.
  for (uint32_t i = 0; i < 3; ++i) {
    const auto bookmark = Bookmark(*cursor, std::vector<uint32_t>{1, 3, 5}[i]);
    std::copy(bookmark.begin(), bookmark.end(), block.Bookmark(i).begin());
  }
  cursor->RefreshRecordBlock(3, block.Records, block.Bookmarks);
  EXPECT_EQ(cursor->GetBufferStatus(block.Record(0)), 0);
  EXPECT_EQ(Num(*cursor, block.Record(0)), 10);
  EXPECT_EQ(cursor->GetBufferStatus(block.Record(1)), 1);
  // In an entry that failed, the buffer's record number holds the error code.
  EXPECT_EQ(cursor->GetBufferRecordNumber(block.Record(1)), TOLVAN_KEYORRECDELETED);
  EXPECT_EQ(Num(*cursor, block.Record(2)), 50);

  // Of three bookmarks the second no longer exists: two records go.
  uint32_t deleted = 0;
  cursor->DeleteRecordBlock(3, deleted, block.Records, block.Bookmarks);
  EXPECT_EQ(deleted, 2u);
  // The status is 1 for the two records just deleted as well as for the one already gone, so it
  // doesn't tell them apart. The deleted count and the code in the failed entry do.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(cursor->GetBufferStatus(block.Record(i)), 1) << i;
  EXPECT_EQ(cursor->GetBufferRecordNumber(block.Record(1)), TOLVAN_KEYORRECDELETED);
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 2u);
  uint32_t count = 3;
  EXPECT_EQ(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), TOLVAN_EOF);
  EXPECT_EQ(Nums(*cursor, block, count), (std::vector<int32_t>{20, 40}));
}

// Under a filter the blocks see only the records it lets through: in
// physical order positions count them (in index order a position is the
// index's), and the bookmark of a hidden record is gone like a deleted one.
TEST_P(CursorBlockTest, BlocksUnderAFilterSeeOnlyItsRecords) {
  auto cursor = Fixture();
  cursor->AddFilter(nullptr, "num <> 20", nullptr, false, {}, false, false, false, false);
  cursor->ActivateFilter(nullptr);
  TBlock block(*cursor, 2);
  struct Case {
    uint32_t Position;
    uint16_t Code;
    std::vector<int32_t> Nums;
  } absolute[] = {{0, 0, {10, 40}}, {1, 0, {40, 50}}, {2, TOLVAN_EOF, {50}}, {3, TOLVAN_EOF, {}}};
  for (const Case& c : absolute) {
    // The cases hold for physical order only, so the index run leaves before the first. Position 1
    // skips 10 and starts at 40, since the hidden 20 isn't counted; without the filter it would
    // start at 20.
    if (!GetParam()) break;
    uint32_t count = 2;
    EXPECT_EQ(cursor->ReadAbsoluteRecordBlock(c.Position, count, block.Records, block.Bookmarks),
              c.Code)
        << c.Position;
    EXPECT_EQ(Nums(*cursor, block, count), c.Nums) << c.Position;
  }
  // Puts the cursor on 40 first, so that the refused move to the hidden record can be seen to
  // leave it there.
  ASSERT_TRUE(cursor->SetToBookmark(Bookmark(*cursor, 4)));
  EXPECT_FALSE(cursor->SetToBookmark(Bookmark(*cursor, 2)));
  EXPECT_EQ(Num(*cursor, cursor->GetCurrentRecordData()), 40);  // not moved onto the hidden one

  const auto hidden = Bookmark(*cursor, 2);
  std::copy(hidden.begin(), hidden.end(), block.Bookmark(0).begin());
  cursor->RefreshRecordBlock(1, block.Records, block.Bookmarks);
  EXPECT_EQ(cursor->GetBufferStatus(block.Record(0)), 1);
  EXPECT_EQ(cursor->GetBufferRecordNumber(block.Record(0)), TOLVAN_KEYORRECDELETED);
}

// The names replace the default parameter suffix in test output; gtest accepts only letters,
// digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Orders, CursorBlockTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "PhysicalOrder" : "PrimaryIndex";
                         });

// Add and update blocks on the table of many field kinds, BLOBs included.
class CursorWriteBlockTest : public CursorTest {
 protected:
  // Values for every field: name and num given, the memo as bytes, the
  // rest NULL.
  static std::vector<uint8_t> Values(TDataCursor& cursor, const std::string& name, int32_t num,
                                     const std::string& memo) {
    std::vector<uint8_t> block;
    // Entries carry no field number, so every field needs one, NULL or not, and in position order
    // from 1. A field left out would shift all those after it.
    for (int32_t field = 1; field <= cursor.GetFieldCount(); ++field) {
      const TFieldDescriptor& desc = cursor.GetFieldDesc(field);
      std::vector<uint8_t> value(desc.PhysicalSize, 0);
      if (field == kName) {
        // The value was zeroed at the field's full size, so a shorter name is padded with zeros. A
        // name longer than the physical size would be written past the buffer.
        std::copy(name.begin(), name.end(), value.begin());
        AppendBlockFieldValue(block, value.data(), value.size());
      } else if (field == kNum) {
        PutLE32(value.data(), static_cast<uint32_t>(num));
        AppendBlockFieldValue(block, value.data(), value.size());
      } else if (field == kMemo) {
        AppendBlockBlobValue(block,
                             std::span(reinterpret_cast<const uint8_t*>(memo.data()), memo.size()));
      } else if (desc.FieldType == fldBLOB) {
        AppendBlockBlobValue(block, {}, true);
      } else {
        AppendBlockFieldValue(block, nullptr, value.size());
      }
    }
    return block;
  }
  static std::string CurrentMemo(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    EXPECT_EQ(cursor.GetCurrentRecord(record, false), 0);
    const int32_t size = cursor.OpenBlob(kMemo, record, false, BlobRead);
    std::string value(static_cast<size_t>(size), '\0');
    cursor.GetBlob(kMemo, record, false, 0, size, reinterpret_cast<uint8_t*>(value.data()));
    // An opened BLOB stays counted until it is freed, and the tests expect OpenBlobCount to be 0
    // after calling this helper.
    cursor.FreeBlob(kMemo, record, false);
    return value;
  }
};

TEST_F(CursorWriteBlockTest, AddAndUpdateBlocksWriteOneRecordWithItsMemo) {
  auto cursor = KindsCursor();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength(), 0xEE);
  std::vector<uint8_t> bookmark(cursor->GetBookmarkSize());
  uint32_t count = 0;
  cursor->AddRecordBlock(count, Values(*cursor, "Ann", 7, std::string(700, 'm')), bookmark, record);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(cursor->GetBufferStatus(record), 0);
  // The add fills in the bookmark and leaves the cursor on the new record, which the reads below
  // rely on.
  EXPECT_EQ(bookmark, cursor->GetBookmark());
  EXPECT_EQ(cursor->GetFieldText(kName, cursor->GetCurrentRecordData()), "Ann");
  EXPECT_EQ(CurrentMemo(*cursor), std::string(700, 'm'));
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);

  // The record as last read goes in; the values replace it.
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  cursor->UpdateRecordBlock(count, Values(*cursor, "Bea", 8, "short"), bookmark, record);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(cursor->GetBufferStatus(record), 0);
  EXPECT_EQ(cursor->GetFieldText(kName, cursor->GetCurrentRecordData()), "Bea");
  EXPECT_EQ(CurrentMemo(*cursor), "short");
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 1u);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

TEST_F(CursorWriteBlockTest, UpdateOfARecordAnotherUserChangedIsRefused) {
  Session->SetLockProtocol(lpOptimistic);
  auto cursor = KindsCursor();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<uint8_t> bookmark(cursor->GetBookmarkSize());
  uint32_t count = 0;
  cursor->AddRecordBlock(count, Values(*cursor, "Ann", 7, "first"), bookmark, record);
  ASSERT_EQ(count, 1u);
  // This read must come before the other session writes: `record` then holds the old state, by
  // which the update below is found to be out of date.
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  TDataSession& other = NewSession();
  {
    // The inner scope closes the writer's cursor before its session is freed.
    auto writer = OpenCursor(OpenDatabase(other), "kinds");
    std::vector<uint8_t> theirs(writer->GetRecordBufferLength());
    std::vector<uint8_t> theirBookmark = bookmark;
    ASSERT_TRUE(writer->SetToBookmark(theirBookmark));
    ASSERT_EQ(writer->GetCurrentRecord(theirs, false), 0);
    writer->UpdateRecordBlock(count, Values(*writer, "Cat", 9, "theirs"), theirBookmark, theirs);
    ASSERT_EQ(count, 1u);
  }
  Engine.FreeSession(&other);
  cursor->UpdateRecordBlock(count, Values(*cursor, "Bea", 8, "mine"), bookmark, record);
  EXPECT_EQ(count, 0u);
  // Status 2 here, against 1 for a record that no longer exists: both carry the same error code,
  // so only the status separates changed from gone.
  EXPECT_EQ(cursor->GetBufferStatus(record), 2);
  EXPECT_EQ(cursor->GetBufferRecordNumber(record), TOLVAN_KEYORRECDELETED);
  ASSERT_TRUE(cursor->SetToBookmark(bookmark));
  EXPECT_EQ(cursor->GetFieldText(kName, cursor->GetCurrentRecordData()), "Cat");
  EXPECT_EQ(CurrentMemo(*cursor), "theirs");
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

TEST_F(CursorWriteBlockTest, BadBlocksFailTheirRecordAndWriteNothing) {
  auto cursor = KindsCursor();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<uint8_t> bookmark(cursor->GetBookmarkSize());
  const std::vector<uint8_t> good = Values(*cursor, "Ann", 7, "memo");
  std::vector<uint8_t> longBlob = good;
  // The memo's length claims more bytes than the block holds.
  const size_t memoAt = [&] {
    size_t at = 0;
    // Adds up the entries ahead of the memo, each one not-null byte plus the value. This holds
    // only while no BLOB field comes before the memo, as a BLOB entry has a different length.
    for (int32_t field = 1; field < kMemo; ++field)
      at += 1 + cursor->GetFieldDesc(field).PhysicalSize;
    return at;
  }();
  // The 1 steps over the memo's not-null byte to its length.
  PutLE32(longBlob.data() + memoAt + 1, 0x7FFFFFFF);
  struct Case {
    const char* What;
    std::vector<uint8_t> Block;
  } cases[] = {{"short", std::vector<uint8_t>(good.begin(), good.end() - 3)},
               {"bytes left over",
                [&] {
                  auto block = good;
                  block.push_back(0);
                  return block;
                }()},
               {"memo longer than the block", longBlob},
               {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Starts at 9 so that the 0 expected below must have been written by the call.
    uint32_t count = 9;
    cursor->AddRecordBlock(count, c.Block, bookmark, record);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cursor->GetBufferStatus(record), 2);
    EXPECT_EQ(cursor->GetBufferRecordNumber(record), TOLVAN_INVALIDBLOBLEN);
    EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 0u);
    EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  }
  // A bookmark whose record is gone: status 1 with 8708.
  uint32_t count = 9;
  // The table is still empty after the refused adds, so no bookmark can find a record. The values
  // are the good block, which leaves the bookmark as the only cause of failure.
  std::fill(bookmark.begin(), bookmark.end(), 0);
  bookmark[0] = 1;
  bookmark[1] = 42;
  cursor->UpdateRecordBlock(count, good, bookmark, record);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cursor->GetBufferStatus(record), 1);
  EXPECT_EQ(cursor->GetBufferRecordNumber(record), TOLVAN_KEYORRECDELETED);
}

}  // namespace
}  // namespace tolvan
