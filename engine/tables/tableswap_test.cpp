// The crash-safe swap of rewritten table files: a failure at every rename of
// an optimize leaves the old table or the new one, and the next open finishes
// a swap whose note is in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tableswap.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class TableSwapTest : public CursorTest {
 protected:
  // "emp" (SmallDefinition) with nums 1..count.
  void Fill(int count) {
    Create(*Db, "emp");
    auto cursor = OpenCursor(*Db, "emp");
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (int i = 1; i <= count; ++i) {
      cursor->InitRecord(record);
      uint8_t bytes[4];
      PutLE32(bytes, static_cast<uint32_t>(i));
      cursor->SetFieldData(2, record, bytes, sizeof bytes);
      cursor->AppendRecord(record);
    }
  }
  std::vector<int32_t> Nums() {
    auto cursor = OpenCursor(*Db, "emp");
    std::vector<int32_t> nums;
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    while (cursor->GetNextRecord(record) == 0) {
      uint8_t bytes[4] = {};
      cursor->GetFieldData(2, record, bytes);
      nums.push_back(static_cast<int32_t>(GetLE32(bytes)));
    }
    return nums;
  }
  uint32_t Optimize(bool noBackup) {
    auto cursor = NewCursor(*Db, "emp");
    cursor->Exclusive = true;
    return cursor->OptimizeTable("", noBackup, false);
  }
  // The table and work files of the folder (not the lock file).
  std::vector<std::string> TableFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".lck") continue;
      if (name.rfind("emp", 0) == 0 || name.rfind("t", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<int32_t> Expected(int count) {
    std::vector<int32_t> nums;
    for (int i = 1; i <= count; ++i) nums.push_back(i);
    return nums;
  }
};

TEST_F(TableSwapTest, AFailureAtEveryRenameLeavesAWholeTable) {
  for (const bool noBackup : {false, true}) {
    Fill(12);
    TFileFaults::Reset();
    Optimize(noBackup);
    const int64_t renames = TFileFaults::Count(TFileOp::Rename);
    ASSERT_GE(renames, 3);
    Db->DeleteTable("emp");
    for (const std::string& name : TableFiles()) fs::remove(Path(name));
    for (int64_t n = 1; n <= renames; ++n) {
      SCOPED_TRACE("rename " + std::to_string(n) + (noBackup ? " without backup" : ""));
      Fill(12);
      {
        TFileFaultScope fault(TFileOp::Rename, n);
        EXPECT_NE(ErrorCodeOf([&] { Optimize(noBackup); }), 0);
      }
      // The next open finishes what the failure interrupted.
      EXPECT_EQ(Nums(), Expected(12));
      for (const std::string& name : TableFiles()) {
        EXPECT_TRUE(name.rfind("emp.", 0) == 0) << name;
      }
      EXPECT_FALSE(fs::exists(Path(std::string("emp") + TableSwapNoteExtension)));
      Db->DeleteTable("emp");
      for (const std::string& name : TableFiles()) fs::remove(Path(name));
    }
  }
}

TEST_F(TableSwapTest, ANoteLeftBehindIsFinishedAtTheNextOpen) {
  Fill(5);
  const auto oldData = ReadFileBytes(Path("emp.dat"));
  // A new data file in place of the old one, through a swap that stops
  // after its note is in place (the first rename after the note fails).
  TFileFaults::Reset();
  {
    auto cursor = OpenCursor(*Db, "emp");
    cursor->CopyTable("", "work", false, true);
  }
  TTableFileSwap swap(*Db, "emp");
  swap.AddTableFiles(*Db, "work");
  {
    // Rename 1 puts the note in place, rename 2 moves emp.dat aside and
    // rename 3 would move emp.idx.
    TFileFaultScope fault(TFileOp::Rename, 3);
    EXPECT_NE(ErrorCodeOf([&] { swap.Run(false); }), 0);
  }
  EXPECT_TRUE(swap.Committed());
  EXPECT_TRUE(fs::exists(Path(std::string("emp") + TableSwapNoteExtension)));
  Db->ForgetClosedTable("work");
  EXPECT_EQ(Nums(), Expected(5));
  EXPECT_FALSE(fs::exists(Path(std::string("emp") + TableSwapNoteExtension)));
  EXPECT_FALSE(fs::exists(Path("work.dat")));
  EXPECT_EQ(ReadFileBytes(Path("emp.dbk")), oldData);
}

TEST_F(TableSwapTest, ASwapIsAbandonedWhenTheOldTableIsInUseOrChanged) {
  Fill(4);
  {
    auto cursor = OpenCursor(*Db, "emp");
    cursor->CopyTable("", "work", false, true);
  }
  Db->ForgetClosedTable("work");
  const auto count = [&] {
    TDataTable& table = Db->OpenTable("emp", "", false, false, false, false, false, false);
    const uint32_t value = table.GetDataChangeCount();
    Db->CloseTable(table, false, false, false, false);
    return value;
  };
  {
    // Another session holds the old table open: its renames are refused.
    TDataSession& other = NewSession();
    auto reader = OpenCursor(OpenDatabase(other), "emp");
    TTableFileSwap swap(*Db, "emp");
    swap.AddTableFiles(*Db, "work");
    EXPECT_EQ(ErrorCodeOf([&] { swap.Run(false); }), TOLVAN_OSEACCES);
    std::vector<uint8_t> record(reader->GetRecordBufferLength());
    EXPECT_EQ(reader->GetNextRecord(record), 0);
    reader.reset();
    Engine.FreeSession(&other);
  }
  EXPECT_FALSE(fs::exists(Path("work.dat")));
  EXPECT_EQ(Nums(), Expected(4));
  // Made from the table as it was before a later change.
  {
    auto cursor = OpenCursor(*Db, "emp");
    cursor->CopyTable("", "work", false, true);
  }
  Db->ForgetClosedTable("work");
  const uint32_t before = count();
  {
    auto cursor = OpenCursor(*Db, "emp");
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->InitRecord(record);
    cursor->AppendRecord(record);
  }
  TTableFileSwap swap(*Db, "emp");
  swap.AddTableFiles(*Db, "work");
  swap.SetExpectedChangeCount(before);
  EXPECT_EQ(ErrorCodeOf([&] { swap.Run(false); }), TOLVAN_OSEACCES);
  EXPECT_FALSE(fs::exists(Path("work.dat")));
  EXPECT_FALSE(fs::exists(Path(std::string("emp") + TableSwapNoteExtension)));
  EXPECT_EQ(Nums().size(), 5u);
}

TEST_F(TableSwapTest, ADamagedNoteIsRefusedAndLeftAlone) {
  Fill(3);
  const std::string note = Path(std::string("emp") + TableSwapNoteExtension);
  {
    std::ofstream out(note, std::ios::binary);
    out << "LTSWAPN1 not a note";
  }
  auto cursor = NewCursor(*Db, "emp");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->Open(); }), TOLVAN_BADSIGNATURE);
  EXPECT_TRUE(fs::exists(note));
  EXPECT_TRUE(fs::exists(Path("emp.dat")));
}

TEST_F(TableSwapTest, WorkFilesFromAnotherFolderAreCopiedInFirst) {
  Fill(4);
  ScratchDir elsewhere{"lumen_tables_swap"};
  {
    auto cursor = OpenCursor(*Db, "emp");
    cursor->CopyTable(elsewhere.Path().string(), "work", false, true);
  }
  TDataDirectory& other = Session->OpenDataDirectory("", elsewhere.Path().string());
  TTableFileSwap swap(*Db, "emp");
  swap.AddTableFiles(other, "work");
  swap.Run(true);
  EXPECT_EQ(Nums(), Expected(4));
  // The work files stay where they were; nothing else is left behind.
  EXPECT_TRUE(fs::exists(elsewhere.File("work.dat")));
  EXPECT_EQ(TableFiles(), (std::vector<std::string>{"emp.dat", "emp.idx"}));
  Session->CloseDataDirectory(other);
}

// A swap of work files from another folder (copied in first) that fails at
// any read, write, flush or rename: the next open finds the old table or the
// new one, whole and verifying clean, with no file of the swap left beside
// it; a swap that left the old table succeeds when run again.
TEST_F(TableSwapTest, SwapFailingAtAnyFileOperationLeavesOneWholeTable) {
  ScratchDir elsewhere{"lumen_tables_swap"};
  Fill(8);
  {
    auto cursor = OpenCursor(*Db, "emp");
    cursor->CopyTable(elsewhere.Path().string(), "work", false, true);
  }
  TDataDirectory& other = Session->OpenDataDirectory("", elsewhere.Path().string());
  const auto refill = [&] {
    Db->DeleteTable("emp");
    for (const std::string& name : TableFiles()) fs::remove(Path(name));
    Fill(5);
  };
  const auto swap = [&](bool deleteBackups) {
    TTableFileSwap run(*Db, "emp");
    run.AddTableFiles(other, "work");
    run.Run(deleteBackups);
  };
  const auto verifies = [&] {
    auto verifier = NewCursor(*Db, "emp");
    verifier->Exclusive = true;
    return verifier->RepairTable(true, false, false, false);
  };
  for (const bool deleteBackups : {true, false}) {
    refill();
    TFileFaults::Reset();
    swap(deleteBackups);
    std::vector<std::pair<TFileOp, int64_t>> counts;
    for (TFileOp op : {TFileOp::Read, TFileOp::Write, TFileOp::Flush, TFileOp::Rename}) {
      counts.emplace_back(op, TFileFaults::Count(op));
    }
    ASSERT_EQ(Nums(), Expected(8));
    for (const auto& [op, count] : counts) {
      for (int64_t n = 1; n <= count; ++n) {
        static const char* const kNames[] = {"read", "write", "flush", "rename"};
        SCOPED_TRACE(std::string("swap ") + kNames[static_cast<int>(op)] + " " + std::to_string(n) +
                     (deleteBackups ? " deleting backups" : ""));
        refill();
        uint16_t code = 0;
        {
          TFileFaultScope fault(op, n);
          code = ErrorCodeOf([&] { swap(deleteBackups); });
        }
        const std::vector<int32_t> seen = Nums();
        EXPECT_TRUE(seen == Expected(5) || seen == Expected(8)) << testing::PrintToString(seen);
        if (code == 0) {
          EXPECT_EQ(seen, Expected(8));
        }
        EXPECT_TRUE(verifies());
        EXPECT_FALSE(fs::exists(Path(std::string("emp") + TableSwapNoteExtension)));
        for (const std::string& name : TableFiles()) {
          EXPECT_TRUE(name.rfind("emp.", 0) == 0) << name;
          EXPECT_NE(name.rfind(".w"), name.size() - 3) << name;
        }
        if (seen == Expected(5)) {
          EXPECT_EQ(ErrorCodeOf([&] { swap(deleteBackups); }), 0);
          EXPECT_EQ(Nums(), Expected(8));
        }
        EXPECT_TRUE(fs::exists(elsewhere.File("work.dat")));
      }
    }
  }
  Session->CloseDataDirectory(other);
}

}  // namespace
}  // namespace tolvan
