// Verify and repair of a table with a full-text index: the record pass finds
// a record whose words are missing, the rebuild fills the index again, and a
// sound table logs only its start and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

using TWords = std::vector<std::string>;

class TableVerifyTextTest : public TextIndexTest {
 protected:
  struct TRun {
    bool Result;
    std::vector<std::string> Findings;  // the log without its start and end lines
  };
  TRun Repair(bool verifyOnly, bool rebuild = false) {
    auto cursor = NewCursor(*Db, "notes");
    cursor->Exclusive = true;
    std::vector<std::string> log;
    cursor->SetLogHandler([&](const std::string& line) { log.push_back(line); });
    const bool result = cursor->RepairTable(verifyOnly, false, false, rebuild);
    EXPECT_GE(log.size(), 2u);
    if (log.size() < 2) return {result, log};
    return {result, std::vector<std::string>(log.begin() + 1, log.end() - 1)};
  }
  // "notes" with two records; the title word "beta" of the first is taken
  // out of the full-text index when `dropWord`.
  void Fixture(bool dropWord) {
    auto cursor = NotesCursor();
    Append(*cursor, {1, "alpha beta", "gamma", 1});
    Append(*cursor, {2, "delta", "epsilon zeta", 2});
    if (dropWord) {
      const TFieldDescriptor& title = *cursor->GetTableFieldDesc(kTitle);
      std::vector<uint8_t> record;
      EditRecord(*cursor, 1, record);
      cursor->AcquireWriteLock();
      cursor->DeleteFieldTextKeys(title.FieldNo, title, 1, cursor->GetBufferRecordID(record),
                                  "beta");
      cursor->FlushBuffers(false, false, false, true, false);
      cursor->ReleaseWriteLock();
    }
  }
  TWords NotesWords() {
    auto cursor = OpenCursor(*Db, "notes");
    return Words(*cursor);
  }
  static const TWords& AllWords() {
    static const TWords words{"body:EPSILON", "body:GAMMA", "body:ZETA",
                              "title:ALPHA",  "title:BETA", "title:DELTA"};
    return words;
  }
};

TEST_F(TableVerifyTextTest, ASoundTableWithATextIndexLogsNoFinding) {
  Fixture(false);
  const TRun verify = Repair(true);
  EXPECT_TRUE(verify.Result);
  EXPECT_TRUE(verify.Findings.empty());
  const TRun repair = Repair(false);
  EXPECT_TRUE(repair.Result);
  EXPECT_TRUE(repair.Findings.empty());
  EXPECT_EQ(NotesWords(), AllWords());
}

TEST_F(TableVerifyTextTest, AMissingWordIsFoundAndTheRepairPutsItBack) {
  Fixture(true);
  const TRun verify = Repair(true);
  EXPECT_FALSE(verify.Result);
  EXPECT_EQ(verify.Findings, (TWords{"Indexes do not match record data and are invalid"}));
  const TRun repair = Repair(false);
  EXPECT_FALSE(repair.Result);
  EXPECT_EQ(repair.Findings,
            (TWords{"Indexes do not match record data and are invalid, starting to fix indexes",
                    "Invalid indexes fixed"}));
  EXPECT_EQ(NotesWords(), AllWords());
  {
    auto cursor = OpenCursor(*Db, "notes");
    EXPECT_EQ(CheckTextIndex(*cursor), 0u);
  }
  EXPECT_TRUE(Repair(true).Result);
}

TEST_F(TableVerifyTextTest, ARebuildAskedForFillsTheTextIndexAgain) {
  Fixture(true);
  const TRun rebuild = Repair(false, true);
  EXPECT_TRUE(rebuild.Result);
  EXPECT_TRUE(rebuild.Findings.empty());
  EXPECT_EQ(NotesWords(), AllWords());
  EXPECT_TRUE(Repair(true).Result);
}

}  // namespace
}  // namespace tolvan
