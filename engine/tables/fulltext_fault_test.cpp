// Record writes on a text-indexed table that fail at one of their disk
// writes leave the full-text index as it was, and the next write finds every
// key it needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/testsupport.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

// Fails a record write at each of its disk writes in turn and checks that the old words survive,
// both in the writing cursor and for a second session. The parameter picks the operation that Run
// performs on a table of twelve records. A first pass without faults counts the writes, then each
// number gets a table of its own. After the failure the same cursor repeats the operation, and the
// index check must find no record lacking a key.
enum class TTextOp { Append, ModifyTitle, ModifyMemo, Delete };

class TextIndexFaultTest : public TextIndexTest, public testing::WithParamInterface<TTextOp> {
 protected:
  std::unique_ptr<TDataCursor> Fixture(const std::string& name) {
    Create(*Db, name, NotesDefinition());
    auto cursor = OpenCursor(*Db, name);
    for (int32_t i = 1; i <= 12; ++i) {
      Append(*cursor, {i, "title words " + std::to_string(i), "body text " + std::to_string(i), i});
    }
    return cursor;
  }
  void Run(TDataCursor& cursor) {
    std::vector<uint8_t> record;
    switch (GetParam()) {
      case TTextOp::Append: Append(cursor, {100, "brand new title", "and a new body", 100}); return;
      case TTextOp::ModifyTitle:
        EditRecord(cursor, 7, record);
        cursor.SetFieldText(kTitle, record, "changed title seven");
        cursor.ModifyRecord(record);
        return;
      case TTextOp::ModifyMemo:
        EditRecord(cursor, 7, record);
        SetBody(cursor, record, "another body");
        cursor.ModifyRecord(record);
        return;
      case TTextOp::Delete:
        EditRecord(cursor, 7, record);
        // The edit is cancelled before the delete; the buffer EditRecord filled is still the one
        // passed on.
        cursor.CancelRecord();
        cursor.DeleteRecord(record);
        return;
    }
  }
  // The words as another session reads them from disk.
  std::vector<std::string> WordsOnDisk(const std::string& name) {
    TDataSession& other = NewSession();
    std::vector<std::string> words;
    {
      // The inner block closes the reader before FreeSession takes away the session it runs in.
      auto reader = OpenCursor(OpenDatabase(other), name);
      words = Words(*reader);
      EXPECT_EQ(CheckTextIndex(*reader), 0u);
    }
    Engine.FreeSession(&other);
    return words;
  }
};

TEST_P(TextIndexFaultTest, FailedWriteLeavesTheTextIndexAsBefore) {
  int64_t writes = 0;
  {
    auto cursor = Fixture("count");
    // Reset after Fixture, so that only the writes of Run are counted and n below points into Run.
    TFileFaults::Reset();
    Run(*cursor);
    writes = TFileFaults::Count(TFileOp::Write);
  }
  // With no writes counted, the loop would not run and the test would pass without testing
  // anything.
  ASSERT_GT(writes, 0);
  for (int64_t n = 1; n <= writes; ++n) {
    const std::string name = "t" + std::to_string(n);
    auto cursor = Fixture(name);
    const std::vector<std::string> before = Words(*cursor);
    {
      // The fault covers Run alone; the reads and the repeat below work on a healthy disk.
      TFileFaultScope fault(TFileOp::Write, n);
      EXPECT_EQ(ErrorCodeOf([&] { Run(*cursor); }), TOLVAN_WRITEERR) << n;
    }
    cursor->FreeAllBlobs(true, true);
    EXPECT_EQ(Words(*cursor), before) << "write " << n;
    EXPECT_EQ(WordsOnDisk(name), before) << "write " << n;
    // The failed run may have left its edit open, and Run starts with an edit of its own.
    cursor->CancelRecord();
    Run(*cursor);
    EXPECT_EQ(CheckTextIndex(*cursor), 0u) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Ops, TextIndexFaultTest,
                         testing::Values(TTextOp::Append, TTextOp::ModifyTitle, TTextOp::ModifyMemo,
                                         TTextOp::Delete),
                         [](const testing::TestParamInfo<TTextOp>& info) {
                           switch (info.param) {
                             case TTextOp::Append: return "Append";
                             case TTextOp::ModifyTitle: return "ModifyTitle";
                             case TTextOp::ModifyMemo: return "ModifyMemo";
                             default: return "Delete";
                           }
                         });

}  // namespace
}  // namespace tolvan
