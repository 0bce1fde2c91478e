// Rebuilding the index definitions of a table whose index file was recreated,
// and the cursor's place in the rebuilt primary index.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/filefaults.h"
#include "engine/storage/indexdesc.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class IndexBuildTest : public CursorTest {
 protected:
  // "emp" with records num 10..50 at physical records 1..5, record 3 deleted,
  // and its index file gone.
  void MakeDamagedTable() {
    Create(*Db, "emp");
    {
      auto cursor = OpenCursor(*Db, "emp");
      TDataTable& table = *cursor->Table();
      for (int32_t value = 10; value <= 50; value += 10) WriteRecord(table, value);
      table.AcquireWriteLock();
      TRecord* record = nullptr;
      ASSERT_TRUE(table.GetRecordBuffer(nullptr, 3, TBufferedFile::kNoDirection, false, record));
      table.DataFile().FreeRecord(*record);
      table.DataFile().DecRecordCount();
      table.ReleaseRecordBuffer(record);
      table.FlushBuffers(false, true, false, false, false);
      table.ReleaseWriteLock();
    }
    fs::remove(Path("emp.idx"));
  }

  // The physical records in the order of the cursor's index.
  static std::vector<uint32_t> Walk(TDataCursor& cursor) {
    std::vector<uint32_t> links;
    TBTreeNavigator& nav = *cursor.Navigator();
    nav.GotoFirstKey();
    while (!nav.Place().Empty() && !nav.Eof()) {
      links.push_back(nav.GetPhysicalRecordNumber());
      nav.MoveBy(1);
    }
    cursor.Table()->ReleaseOnDemandReadLock();
    return links;
  }
};

TEST_F(IndexBuildTest, NeedsRepairTableOpensWithPrimaryRebuiltFromLiveRecordsAndEmptyTextIndex) {
  MakeDamagedTable();
  // The table stays marked while it stays open, so every open rebuilds; the
  // second must not find the first one's keys as duplicates.
  std::vector<std::unique_ptr<TDataCursor>> cursors;
  for (int open = 1; open <= 2; ++open) {
    cursors.push_back(OpenCursor(*Db, "emp"));
    TDataCursor* cursor = cursors.back().get();
    TDataTable& table = *cursor->Table();
    TIndexFile& index = *table.IndexFile();
    EXPECT_TRUE(table.NeedsRepair()) << open;
    EXPECT_EQ(index.GetIndexDescriptor(0), DefaultPrimaryIndex()) << open;
    EXPECT_EQ(index.GetIndexDescriptor(TextIndexSlot).Name, TextIndexName) << open;
    EXPECT_EQ(index.GetRootPage(TextIndexSlot), 0u) << open;
    EXPECT_EQ(index.GetIndexCount(), 0) << open;
    EXPECT_EQ(table.DataFile().GetRecordCount(), 4u) << open;
    EXPECT_EQ(cursor->GetIndexSlot(), 0) << open;
    EXPECT_TRUE(cursor->IsBOF()) << open;
    EXPECT_FALSE(cursor->IsEOF()) << open;
    EXPECT_EQ(cursor->GetRangeEnd(), 4u) << open;
    EXPECT_EQ(Walk(*cursor), (std::vector<uint32_t>{1, 2, 4, 5})) << open;
    EXPECT_TRUE(cursor->Tree()->VerifyTree(table.GetPhysicalRecordCount())) << open;
    table.ReleaseOnDemandReadLock();
  }
}

// A full-text index defined while the table is still marked keeps its
// fields through the resets of later opens, so that a repair refills it.
TEST_F(IndexBuildTest, ResetKeepsTheFieldsOfTheTextIndexForTheRepair) {
  MakeDamagedTable();
  {
    auto first = OpenCursor(*Db, "emp");
    TDataTable& table = *first->Table();
    TIndexDescriptor text = EmptyTextIndex();
    text.FieldCount = 1;
    text.FieldNumbers[0] = 1;  // "name"
    table.AcquireWriteLock();
    first->SetIndexDefinition(TextIndexSlot, text);
    table.FlushBuffers(false, false, false, false, true);
    table.ReleaseWriteLock();

    auto second = OpenCursor(*Db, "emp");
    const TIndexDescriptor& kept = table.IndexFile()->GetIndexDescriptor(TextIndexSlot);
    EXPECT_EQ(kept.FieldCount, 1);
    EXPECT_EQ(kept.FieldNumbers[0], 1);
    EXPECT_EQ(table.IndexFile()->GetRootPage(TextIndexSlot), 0u);
  }
  auto repair = NewCursor(*Db, "emp");
  repair->Exclusive = true;
  repair->RepairTable(false, false, false, true);
  auto cursor = OpenCursor(*Db, "emp");
  std::vector<std::string> words;
  for (const TTextKeyEntry& key : ReadTextKeys(*cursor)) words.push_back(key.Word);
  std::sort(words.begin(), words.end());
  // "row 10", "row 20", "row 40", "row 50": each word once per record.
  EXPECT_EQ(words, (std::vector<std::string>{"10", "20", "40", "50", "ROW", "ROW", "ROW", "ROW"}));
}

TEST_F(IndexBuildTest, FailedRebuildLeavesCountsAsBefore) {
  MakeDamagedTable();
  auto first = NewCursor(*Db, "emp");
  first->OpenForRepair = true;
  first->Open();
  TDataTable* table = first->Table();
  ASSERT_TRUE(table->NeedsRepair());
  auto second = NewCursor(*Db, "emp");
  {
    TFileFaultScope fault(TFileOp::Write, 1);
    EXPECT_EQ(ErrorCodeOf([&] { second->Open(); }), TOLVAN_WRITEERR);
  }
  EXPECT_FALSE(second->IsOpen());
  EXPECT_EQ(table->OpenCount(), 1);
  EXPECT_EQ(table->UseCount(), 1);
  // A later open rebuilds from nothing again.
  second->Open();
  EXPECT_EQ(Walk(*second), (std::vector<uint32_t>{1, 2, 4, 5}));
}

TEST_F(IndexBuildTest, EmptyTableSetsBofAndEof) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_TRUE(cursor->IsEOF());
  EXPECT_EQ(cursor->GetRangeEnd(), 0u);
}

// A walk that meets a change another cursor of the process made starts over
// once; a second surprise without a new change is damage.
TEST_F(IndexBuildTest, TableReportsIndexChangesOfItsOwnCursorsOnce) {
  auto cursor = KindsCursor();
  TDataTable& table = *cursor->Table();
  EXPECT_FALSE(table.FilesChanged());
  table.NoteIndexChange();
  EXPECT_TRUE(table.FilesChanged());
  EXPECT_FALSE(table.FilesChanged());
}

TEST_F(IndexBuildTest, TableReportsChangesOfAnotherSessionOnDisk) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  TDataTable& table = *cursor->Table();
  EXPECT_FALSE(table.FilesChanged());
  TDataSession& other = NewSession();
  TDataDirectory& otherDb = OpenDatabase(other);
  auto writer = OpenCursor(otherDb, "emp");
  WriteRecord(*writer->Table(), 7);
  EXPECT_TRUE(table.FilesChanged());
  EXPECT_FALSE(table.FilesChanged());
}

}  // namespace
}  // namespace tolvan
