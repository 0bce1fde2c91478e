// Crash tests of optimize: a second process appends and deletes records,
// acknowledging each write once it has returned, then optimizes and is
// killed with SIGKILL, either just before one of the swap's renames (every
// rename from that one on fails and the failure kills it) or after a seeded
// random delay. Afterwards the table opens, verifies clean and holds every
// acknowledged record with its memo, and no note is left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/helperprocess.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/tableswap.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class TableCrashTest : public CursorTest {
 protected:
  struct TDriver : THelper {
    TDriver() : THelper(LUMEN_HELPER_TABLECRASH_HELPER) {}
  };

  // Starts a helper on the scratch folder with "emp" holding nums 1..count,
  // every third one deleted again; `live` gets the nums acknowledged.
  std::unique_ptr<TDriver> Prepared(int count, std::map<int32_t, bool>& live) {
    auto driver = std::make_unique<TDriver>();
    EXPECT_TRUE(driver->Started());
    EXPECT_EQ(driver->Ask("open " + Dir), "ok");
    EXPECT_EQ(driver->Ask("create"), "ok");
    for (int i = 1; i <= count; ++i) {
      if (driver->Ask("append " + std::to_string(i)) == "ok") live[i] = true;
    }
    for (int i = 3; i <= count; i += 3) {
      if (driver->Ask("delete " + std::to_string(i)) == "ok") live.erase(i);
    }
    return driver;
  }

  // The table as this process finds it after the crash.
  void ExpectWhole(const std::map<int32_t, bool>& live) {
    std::map<int32_t, bool> seen;
    {
      auto cursor = OpenCursor(*Db, "emp");
      std::vector<uint8_t> record(cursor->GetRecordBufferLength());
      while (cursor->GetNextRecord(record) == 0) {
        uint8_t bytes[4] = {};
        cursor->GetFieldData(2, record, bytes);
        const auto num = static_cast<int32_t>(GetLE32(bytes));
        const int32_t size = cursor->OpenBlob(3, record, false, BlobRead);
        std::vector<uint8_t> memo(static_cast<size_t>(size));
        if (size > 0) cursor->GetBlob(3, record, false, 0, size, memo.data());
        cursor->FreeBlob(3, record, false);
        EXPECT_EQ(memo, std::vector<uint8_t>(static_cast<size_t>(num) * 7,
                                             static_cast<uint8_t>('a' + num % 26)))
            << "memo of " << num;
        seen[num] = true;
      }
    }
    EXPECT_EQ(seen, live);
    EXPECT_FALSE(fs::exists(Path(std::string("emp") + TableSwapNoteExtension)));
    auto verifier = NewCursor(*Db, "emp");
    verifier->Exclusive = true;
    std::vector<std::string> log;
    verifier->SetLogHandler([&](const std::string& line) { log.push_back(line); });
    EXPECT_TRUE(verifier->RepairTable(true, false, false, false))
        << (log.size() > 1 ? log[1] : std::string());
  }

  void Clear() {
    // The lock file stays: this process holds it open.
    for (const auto& entry : fs::directory_iterator(Dir)) {
      if (entry.path().extension() != ".lck") fs::remove(entry.path());
    }
  }
};

TEST_F(TableCrashTest, AKillBeforeOrAfterEveryRenameLeavesAWholeTable) {
  // The renames an optimize of such a table makes, counted in this process.
  int64_t renames = 0;
  {
    std::map<int32_t, bool> live;
    auto driver = Prepared(12, live);
    driver->Quit();
    TFileFaults::Reset();
    auto cursor = NewCursor(*Db, "emp");
    cursor->Exclusive = true;
    cursor->OptimizeTable("", false, false);
    renames = TFileFaults::Count(TFileOp::Rename);
    cursor.reset();
    Db->ForgetClosedTable("emp");
    Clear();
  }
  ASSERT_GE(renames, 3);
  for (const bool noBackup : {false, true}) {
    // Before rename n for n = 1..renames; n = renames + 1 is after the last.
    for (int64_t n = 1; n <= renames + 1; ++n) {
      SCOPED_TRACE("kill before rename " + std::to_string(n) + (noBackup ? ", no backup" : ""));
      std::map<int32_t, bool> live;
      auto driver = Prepared(12, live);
      EXPECT_EQ(driver->Ask("killat " + std::to_string(n)), "ok");
      const std::string answer = driver->Ask(std::string("optimize ") + (noBackup ? "1" : "0"));
      driver->Kill();
      // The last point lies after every rename: the optimize completes.
      if (n <= renames) {
        EXPECT_EQ(answer, "eof");
      }
      ExpectWhole(live);
      Db->ForgetClosedTable("emp");
      Clear();
    }
  }
}

TEST_F(TableCrashTest, AKillAtARandomMomentLeavesAWholeTable) {
  const uint32_t seed = 20261212;
  std::mt19937 random(seed);
  for (int round = 0; round < 12; ++round) {
    const int delay = std::uniform_int_distribution<int>(0, 40)(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", " +
                 std::to_string(delay) + " ms");
    std::map<int32_t, bool> live;
    auto driver = Prepared(30, live);
    // Killed when it has not answered within the delay.
    driver->AskWithin("optimize 0", std::chrono::milliseconds(delay));
    driver->Kill();
    ExpectWhole(live);
    Db->ForgetClosedTable("emp");
    Clear();
  }
}

}  // namespace
}  // namespace tolvan
