// Crash tests of commits, posts and an exclusive table's flush: a second
// process (journalcrash_helper.cpp) changes the table "acc" (rows with a
// memo and a secondary index) and is killed exactly before one of its file
// writes, at every write of chosen changes and at seeded points of a stream
// of random ones. Afterwards this process opens the table (which plays back
// the journal the killed writer left): it verifies clean without repair,
// holds every acknowledged row value for value with its memo, and the change
// in flight is wholly there or wholly absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/helperprocess.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/rollbackjournal.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/journalcrash_rows.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class JournalCrashTest : public CursorTest {
 protected:
  struct TDriver : THelper {
    TDriver() : THelper(LUMEN_HELPER_JOURNALCRASH_HELPER) {}
  };

  std::unique_ptr<TDriver> Start() {
    auto driver = std::make_unique<TDriver>();
    EXPECT_TRUE(driver->Started());
    EXPECT_EQ(driver->Ask("open " + Dir), "ok");
    return driver;
  }

  // The table with ids 1..6, each with a memo of a few blocks.
  TAccRows Prepare() {
    auto driver = Start();
    EXPECT_EQ(driver->Ask("create"), "ok");
    TAccRows rows;
    for (int32_t id = 1; id <= 6; ++id) {
      const TAccOp op{'i', {id, id * 100, id * 40}};
      EXPECT_EQ(driver->Ask("post " + AccOpText(op)), "ok");
      ApplyAccOp(rows, op);
    }
    EXPECT_EQ(driver->Quit(), 0);
    return rows;
  }

  // The table's files, to start each kill from the same state.
  std::map<std::string, std::vector<char>> Snapshot() {
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      if (entry.path().extension() == ".lck") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                 std::istreambuf_iterator<char>()};
    }
    return files;
  }
  void Restore(const std::map<std::string, std::vector<char>>& files) {
    // The lock file stays: this process holds it open.
    for (const auto& entry : fs::directory_iterator(Dir)) {
      if (entry.path().extension() != ".lck") fs::remove(entry.path());
    }
    for (const auto& [name, bytes] : files) {
      std::ofstream out(Path(name), std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }

  // The rows as this process finds them, each checked whole (name and
  // memo), walked in physical order and again by the name index.
  TAccRows ReadRows(const std::string& table = "acc") {
    TAccRows rows;
    auto cursor = OpenCursor(*Db, table);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    while (cursor->GetNextRecord(record) == 0) {
      uint8_t bytes[4] = {};
      cursor->GetFieldData(kAccId, record, bytes);
      TAccRow row;
      row.Id = static_cast<int32_t>(GetLE32(bytes));
      cursor->GetFieldData(kAccAmount, record, bytes);
      row.Amount = static_cast<int32_t>(GetLE32(bytes));
      const int32_t size = cursor->OpenBlob(kAccMemo, record, false, BlobRead);
      std::vector<uint8_t> memo(static_cast<size_t>(size));
      if (size > 0) cursor->GetBlob(kAccMemo, record, false, 0, size, memo.data());
      cursor->FreeBlob(kAccMemo, record, false);
      row.MemoLength = size;
      EXPECT_EQ(memo, RowMemo(row)) << "memo of " << row.Id;
      EXPECT_EQ(cursor->GetFieldText(kAccName, record), "n" + std::to_string(row.Id));
      EXPECT_TRUE(rows.emplace(row.Id, row).second) << "row " << row.Id << " twice";
    }
    cursor->SetIndexName("byname");
    cursor->SetToBegin();
    size_t byName = 0;
    while (cursor->GetNextRecord(record) == 0) ++byName;
    EXPECT_EQ(byName, rows.size()) << "rows by the name index";
    return rows;
  }

  // How many file writes `command` makes, run whole by a fresh writer.
  int64_t WritesOf(const std::string& command) {
    auto driver = Start();
    EXPECT_EQ(driver->Ask("count"), "ok");
    EXPECT_EQ(driver->Ask(command), "ok");
    const int64_t writes = std::stoll(driver->Ask("writes").substr(3));
    EXPECT_EQ(driver->Quit(), 0);
    return writes;
  }
  // `command` run from `snapshot` by a writer killed before each of its
  // `writes` writes in turn, with `check` after each kill; `how` "cutat"
  // cuts the power before each kill.
  void KillBeforeEachWrite(const std::map<std::string, std::vector<char>>& snapshot,
                           const std::string& command, int64_t writes,
                           const std::function<void()>& check, const char* how = "killat") {
    for (int64_t n = 1; n <= writes; ++n) {
      SCOPED_TRACE(std::string(how) + " before write " + std::to_string(n) + " of " +
                   std::to_string(writes));
      Restore(snapshot);
      auto driver = Start();
      EXPECT_EQ(driver->Ask(std::string(how) + " " + std::to_string(n)), "ok");
      EXPECT_EQ(driver->Ask(command), "eof");
      driver->Kill();
      check();
      if (HasFailure()) break;
    }
  }

  void ExpectVerifies(const std::string& table = "acc") {
    auto verifier = NewCursor(*Db, table);
    verifier->Exclusive = true;
    std::vector<std::string> log;
    verifier->SetLogHandler([&](const std::string& line) { log.push_back(line); });
    bool clean = verifier->RepairTable(true, false, false, false);
    std::string lines;
    for (const std::string& line : log) lines += line + "\n";
    EXPECT_TRUE(clean) << lines;
  }

  // After a kill: the acknowledged rows, or those with the change in
  // flight; a clean verify; no journal left.
  // Answers the rows found.
  TAccRows ExpectWhole(const TAccRows& before, const TAccRows& after,
                       const std::string& table = "acc") {
    const TAccRows rows = ReadRows(table);
    EXPECT_TRUE(rows == before || rows == after) << table << ": " << rows.size() << " rows; before "
                                                 << before.size() << ", after " << after.size();
    EXPECT_FALSE(TRollbackJournal::Exists(Path(table + TableJournalExtension)));
    Db->ForgetClosedTable(table);
    ExpectVerifies(table);
    Db->ForgetClosedTable(table);
    return rows;
  }
};

struct TChangeCase {
  const char* Name;
  const char* Command;
};

const TChangeCase kChanges[] = {
    {"transaction", "txn 0 u2:250:10 d3 i20:2000:150 u5:555:300"},
    {"flushed transaction", "txn 1 u2:250:10 d3 i20:2000:150"},
    {"post append", "post i21:2100:200"},
    {"post change", "post u4:444:5"},
    {"post delete", "post d6"},
    {"exclusive flush", "excl u1:111:90 i22:2200:70 d2"},
};

class JournalCrashWriteTest : public JournalCrashTest,
                              public testing::WithParamInterface<TChangeCase> {};

// The rows after the ops of a "txn" or "post" command.
TAccRows RowsAfter(const TAccRows& before, const std::string& command) {
  TAccRows after = before;
  std::istringstream in(command);
  std::string word;
  in >> word;
  if (word == "txn" || word == "txn2") in >> word;
  while (in >> word) ApplyAccOp(after, ParseAccOp(word));
  return after;
}

TEST_P(JournalCrashWriteTest, AKillBeforeEveryWriteLeavesTheChangeWholeOrAbsent) {
  const TChangeCase& change = GetParam();
  const TAccRows before = Prepare();
  const auto snapshot = Snapshot();
  const TAccRows after = RowsAfter(before, change.Command);
  const int64_t writes = WritesOf(change.Command);
  ExpectWhole(after, after);
  ASSERT_GE(writes, 3);
  KillBeforeEachWrite(snapshot, change.Command, writes, [&] { ExpectWhole(before, after); });
}

// A power cut before each write of a change: every write the system was not
// told to make durable is lost as well. The change in flight is wholly
// there or wholly absent all the same; the writes since the last sync are
// gone, whatever order the table's files and its journal were written in.
const TChangeCase kPowerCutChanges[] = {
    {"transaction", "txn 0 u2:250:10 d3 i20:2000:150 u5:555:300"},
    {"flushed transaction", "txn 1 u2:250:10 d3 i20:2000:150"},
    {"post change", "post u4:444:5"},
};

class JournalPowerCutTest : public JournalCrashTest,
                            public testing::WithParamInterface<TChangeCase> {};

TEST_P(JournalPowerCutTest, APowerCutBeforeEveryWriteLeavesTheChangeWholeOrAbsent) {
  const TChangeCase& change = GetParam();
  const TAccRows before = Prepare();
  const auto snapshot = Snapshot();
  const TAccRows after = RowsAfter(before, change.Command);
  const int64_t writes = WritesOf(change.Command);
  KillBeforeEachWrite(
      snapshot, change.Command, writes, [&] { ExpectWhole(before, after); }, "cutat");
}

// A power cut before each sync of a durable commit (the first of its
// writer, which also makes the journal file and syncs its folder): the
// commit is wholly there or wholly absent; once acknowledged, a cut leaves
// it there. Between a file's last write and its sync, and between the
// journal's last write and its retirement, lie no writes: only these cuts
// reach those moments.
// Syncs: those of a later durable commit of the same writer.
struct TDurableCase {
  const char* Name;
  const char* Command;
  int64_t Syncs;
};

const TDurableCase kDurableChanges[] = {
    {"rows and memos", "txn 1 u2:250:10 d3 i20:2000:150", 5},  // data, index and BLOB files
    {"amounts and memos", "txn 1 u1:555:40 u4:444:5", 4},      // data and BLOB files
};

class JournalPowerCutSyncTest : public JournalCrashTest,
                                public testing::WithParamInterface<TDurableCase> {
 protected:
  // The syncs of `command` run whole by a fresh writer; with `warm`, after
  // a durable commit of the table it keeps open, as every later commit of
  // a program that keeps its tables open.
  int64_t SyncsOf(const std::string& command, bool warm) {
    auto driver = Start();
    if (warm) {
      EXPECT_EQ(driver->Ask("keep"), "ok");
      EXPECT_EQ(driver->Ask("txn 1 u1:101:40"), "ok");
    }
    EXPECT_EQ(driver->Ask("count"), "ok");
    EXPECT_EQ(driver->Ask(command), "ok");
    const int64_t syncs = std::stoll(driver->Ask("syncs").substr(3));
    EXPECT_EQ(driver->Quit(), 0);
    return syncs;
  }
};

TEST_P(JournalPowerCutSyncTest, APowerCutBeforeEverySyncLeavesTheCommitWholeOrAbsent) {
  const TDurableCase& change = GetParam();
  const TAccRows before = Prepare();
  const auto snapshot = Snapshot();
  const TAccRows after = RowsAfter(before, change.Command);
  const int64_t syncs = SyncsOf(change.Command, false);
  ASSERT_GE(syncs, 2);
  for (int64_t n = 1; n <= syncs; ++n) {
    SCOPED_TRACE("power cut before sync " + std::to_string(n) + " of " + std::to_string(syncs));
    Restore(snapshot);
    auto driver = Start();
    EXPECT_EQ(driver->Ask("cutatsync " + std::to_string(n)), "ok");
    EXPECT_EQ(driver->Ask(change.Command), "eof");
    driver->Kill();
    ExpectWhole(before, after);
    if (HasFailure()) return;
  }
  Restore(snapshot);
  auto driver = Start();
  EXPECT_EQ(driver->Ask("cutat 1000000"), "ok");
  EXPECT_EQ(driver->Ask(change.Command), "ok");
  EXPECT_EQ(driver->Ask("cutnow"), "eof");
  driver->Kill();
  ExpectWhole(after, after);
}

// A durable commit of one table syncs its journal once (the entries of
// every file, written before the first in-place write), each table file it
// wrote once, and the journal once more as it retires: four for two files,
// as many as a rollback-journal database with full syncs makes. The folder
// is synced only when the journal file is made, by the writer's first
// durable commit.
TEST_P(JournalPowerCutSyncTest, ADurableCommitSyncsTheJournalTwiceAndEachFileWrittenOnce) {
  Prepare();
  EXPECT_EQ(SyncsOf(GetParam().Command, true), GetParam().Syncs);
}

// A durable commit over two tables ("acc" and its twin "acc2", the same
// ops made on both): a power cut before each of its syncs leaves both
// tables before the commit or both after it, never one alone; once
// acknowledged, both are there. Its syncs: the group file and its folder
// entry, each journal once and each file written once, the folder once
// more as the group file goes (the commit point); the member journals,
// stale from then on, retire without a sync.
TEST_F(JournalCrashTest, APowerCutBeforeEverySyncOfACommitOverTwoTablesLeavesBothOrNeither) {
  const std::string rowsText = "i1:100:40 i2:200:80 i3:300:120 i4:400:0";
  const std::string command = "txn2 1 u2:250:10 d3 i20:2000:150";
  TAccRows before;
  {
    auto driver = Start();
    EXPECT_EQ(driver->Ask("create"), "ok");
    EXPECT_EQ(driver->Ask("create2"), "ok");
    EXPECT_EQ(driver->Ask("txn2 0 " + rowsText), "ok");
    EXPECT_EQ(driver->Quit(), 0);
    before = RowsAfter({}, "txn 0 " + rowsText);
  }
  const auto snapshot = Snapshot();
  const TAccRows after = RowsAfter(before, command);
  // The syncs of the commit by a writer that keeps both tables open and
  // committed before, then by a fresh writer (which also makes the
  // journals and syncs the tables first).
  auto syncsOf = [&](bool warm) {
    Restore(snapshot);
    auto driver = Start();
    if (warm) {
      EXPECT_EQ(driver->Ask("keep acc acc2"), "ok");
      EXPECT_EQ(driver->Ask("txn2 1 u1:101:40"), "ok");
    }
    EXPECT_EQ(driver->Ask("count"), "ok");
    EXPECT_EQ(driver->Ask(command), "ok");
    const int64_t syncs = std::stoll(driver->Ask("syncs").substr(3));
    EXPECT_EQ(driver->Quit(), 0);
    return syncs;
  };
  // Group file and folder, 2 x (journal, data, index, BLOB), folder.
  EXPECT_EQ(syncsOf(true), 11);
  const int64_t syncs = syncsOf(false);
  // The acknowledged commit, then a power cut.
  auto check = [&](const std::string& how, const std::string& answer) {
    SCOPED_TRACE(how);
    Restore(snapshot);
    auto driver = Start();
    EXPECT_EQ(driver->Ask(how), "ok");
    EXPECT_EQ(driver->Ask(command), answer);
    if (answer == "ok") {
      EXPECT_EQ(driver->Ask("cutnow"), "eof");
    }
    driver->Kill();
    const TAccRows first = ExpectWhole(before, after, "acc");
    const TAccRows second = ExpectWhole(before, after, "acc2");
    EXPECT_EQ(first, second) << "one table committed alone";
    if (answer == "ok") {
      EXPECT_EQ(first, after) << "an acknowledged commit lost";
    }
  };
  for (int64_t n = 1; n <= syncs && !HasFailure(); ++n) {
    check("cutatsync " + std::to_string(n), "eof");
  }
  check("cutat 1000000", "ok");
}

INSTANTIATE_TEST_SUITE_P(Changes, JournalPowerCutSyncTest, testing::ValuesIn(kDurableChanges),
                         [](const testing::TestParamInfo<TDurableCase>& info) {
                           return CaseName(info.index, info.param.Name);
                         });

INSTANTIATE_TEST_SUITE_P(Changes, JournalPowerCutTest, testing::ValuesIn(kPowerCutChanges),
                         [](const testing::TestParamInfo<TChangeCase>& info) {
                           return CaseName(info.index, info.param.Name);
                         });

INSTANTIATE_TEST_SUITE_P(Changes, JournalCrashWriteTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<TChangeCase>& info) {
                           return CaseName(info.index, info.param.Name);
                         });

// Index builds of a filled table: killed before any of their writes, the
// table opens with every row, verifies clean and has its old indexes or the
// new ones, each of them holding every row.
class JournalCrashIndexTest : public JournalCrashTest,
                              public testing::WithParamInterface<TChangeCase> {
 protected:
  // The names of the table's secondary indexes, after checking that a walk
  // by each of them meets every row once.
  std::vector<std::string> IndexNames(size_t rows) {
    auto cursor = OpenCursor(*Db, "acc");
    std::vector<std::string> names;
    for (uint8_t slot = 1; slot <= cursor->GetIndexCount(); ++slot) {
      names.push_back(cursor->Table()->IndexFile()->GetIndexDescriptor(slot).Name);
    }
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (const std::string& name : names) {
      cursor->SetIndexName(name);
      cursor->SetToBegin();
      size_t walked = 0;
      while (cursor->GetNextRecord(record) == 0) ++walked;
      EXPECT_EQ(walked, rows) << "rows by the index " << name;
    }
    cursor.reset();
    Db->ForgetClosedTable("acc");
    return names;
  }
};

const TChangeCase kIndexChanges[] = {
    {"create index", "index"},
    {"repair rebuilding indexes", "rebuild"},
};

TEST_P(JournalCrashIndexTest, AKillBeforeEveryWriteLeavesTheOldIndexesOrTheNewWhole) {
  const TChangeCase& change = GetParam();
  const TAccRows before = Prepare();
  const auto snapshot = Snapshot();
  const std::vector<std::string> oldIndexes{"byname"};
  std::vector<std::string> newIndexes = oldIndexes;
  if (std::string(change.Command) == "index") newIndexes.push_back("byamount");
  const int64_t writes = WritesOf(change.Command);
  ExpectWhole(before, before);
  EXPECT_EQ(IndexNames(before.size()), newIndexes);
  ASSERT_GE(writes, 3);
  KillBeforeEachWrite(snapshot, change.Command, writes, [&] {
    ExpectWhole(before, before);
    const std::vector<std::string> names = IndexNames(before.size());
    EXPECT_TRUE(names == oldIndexes || names == newIndexes) << testing::PrintToString(names);
  });
}

INSTANTIATE_TEST_SUITE_P(Builds, JournalCrashIndexTest, testing::ValuesIn(kIndexChanges),
                         [](const testing::TestParamInfo<TChangeCase>& info) {
                           return CaseName(info.index, info.param.Name);
                         });

// A seeded stream of random changes of the test table: an insert of a new
// id, or an update or delete of a row there now; ids from 100 up.
class TRandomChanges {
 public:
  explicit TRandomChanges(uint32_t seed) : Random_(seed) {}
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random_); }
  TAccOp Next(const TAccRows& now) {
    TAccOp op;
    const int kind = now.size() < 3 ? 0 : Pick(0, 2);
    if (kind == 0) {
      op = {'i', {NextId_++, Pick(0, 99999), Pick(0, 300)}};
    } else {
      auto at = now.begin();
      std::advance(at, Pick(0, static_cast<int>(now.size()) - 1));
      op = {kind == 1 ? 'u' : 'd', {at->first, Pick(0, 99999), Pick(0, 300)}};
    }
    return op;
  }

 private:
  std::mt19937 Random_;
  int32_t NextId_ = 100;
};

TEST_F(JournalCrashTest, KillsAtSeededPointsOfRandomChangesLeaveEveryAcknowledgedRow) {
  // Each round kills the writer before a seeded write of a stream of random
  // transactions and posts; the next round goes on from the recovered
  // table, so later changes run on the free blocks the recovery left.
  const uint32_t seed = 20261213;
  TRandomChanges changes(seed);
  TAccRows rows = Prepare();
  auto pick = [&](int low, int high) { return changes.Pick(low, high); };
  auto randomOp = [&](const TAccRows& now) { return changes.Next(now); };
  for (int round = 0; round < 16; ++round) {
    const int killAt = pick(1, 150);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                 ", killed before write " + std::to_string(killAt));
    auto driver = Start();
    EXPECT_EQ(driver->Ask("killat " + std::to_string(killAt)), "ok");
    TAccRows inFlight = rows;
    bool killed = false;
    for (int change = 0; change < 80 && !killed; ++change) {
      inFlight = rows;
      std::string command;
      if (pick(0, 2) == 0) {
        const TAccOp op = randomOp(inFlight);
        command = "post " + AccOpText(op);
        ApplyAccOp(inFlight, op);
      } else {
        command = std::string("txn ") + (pick(0, 3) == 0 ? "1" : "0");
        for (int i = pick(1, 3); i > 0; --i) {
          const TAccOp op = randomOp(inFlight);
          command += " " + AccOpText(op);
          ApplyAccOp(inFlight, op);
        }
      }
      const std::string answer = driver->Ask(command);
      if (answer == "eof") {
        killed = true;
      } else {
        ASSERT_EQ(answer, "ok") << command;
        rows = inFlight;
      }
    }
    driver->Kill();
    const TAccRows found = ReadRows();
    Db->ForgetClosedTable("acc");
    ExpectWhole(rows, inFlight);
    if (found == inFlight) rows = inFlight;
    if (HasFailure()) break;
  }
}

// Power cuts at seeded points of a stream of random changes, some of them
// committed durably ("txn 1"): after each cut the table verifies, no change
// is there in part, and every durable commit acknowledged before the cut is
// there. Changes acknowledged without durability may be missing (the table
// then stands as after an earlier acknowledged change, never before the
// last durable one). A longer run: JOURNALCRASH_POWERCUT_ROUNDS=500 in the
// environment of this test.
TEST_F(JournalCrashTest, PowerCutsAtSeededPointsKeepEveryDurableCommit) {
  const uint32_t seed = 20261217;
  TRandomChanges changes(seed);
  TAccRows rows = Prepare();
  auto pick = [&](int low, int high) { return changes.Pick(low, high); };
  auto randomOp = [&](const TAccRows& now) { return changes.Next(now); };
  const char* longer = std::getenv("JOURNALCRASH_POWERCUT_ROUNDS");
  const int rounds = longer ? std::max(1, std::atoi(longer)) : 10;
  for (int round = 0; round < rounds; ++round) {
    const int cutAt = pick(1, 200);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                 ", power cut before write " + std::to_string(cutAt));
    auto driver = Start();
    EXPECT_EQ(driver->Ask("cutat " + std::to_string(cutAt)), "ok");
    // The states the table may be found in: from the last durable one on.
    std::vector<TAccRows> allowed{rows};
    bool cut = false;
    for (int change = 0; change < 60 && !cut; ++change) {
      TAccRows next = allowed.back();
      std::string command;
      const bool durable = pick(0, 2) == 0;
      if (!durable && pick(0, 1) == 0) {
        const TAccOp op = randomOp(next);
        command = "post " + AccOpText(op);
        ApplyAccOp(next, op);
      } else {
        command = std::string("txn ") + (durable ? "1" : "0");
        for (int i = pick(1, 3); i > 0; --i) {
          const TAccOp op = randomOp(next);
          command += " " + AccOpText(op);
          ApplyAccOp(next, op);
        }
      }
      const std::string answer = driver->Ask(command);
      if (answer == "eof") {
        cut = true;
        allowed.push_back(next);
      } else {
        ASSERT_EQ(answer, "ok") << command;
        if (durable) allowed.clear();
        allowed.push_back(next);
      }
    }
    if (!cut) {
      EXPECT_EQ(driver->Ask("cutnow"), "eof");
    }
    driver->Kill();
    const TAccRows found = ReadRows();
    Db->ForgetClosedTable("acc");
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), found), allowed.end())
        << found.size() << " rows; the last durable state has " << allowed.front().size();
    EXPECT_FALSE(TRollbackJournal::Exists(Path(std::string("acc") + TableJournalExtension)));
    ExpectVerifies();
    Db->ForgetClosedTable("acc");
    rows = found;
    if (HasFailure()) break;
  }
}

// A table deleted after a killed change takes its journal along: a table
// made later under the name must not get the old table's bytes back.
TEST_F(JournalCrashTest, DeletingATableTakesItsJournalAlong) {
  Prepare();
  const auto snapshot = Snapshot();
  const std::string change = "post u4:444:5";
  const int64_t writes = WritesOf(change);
  Restore(snapshot);
  {
    auto writer = Start();
    EXPECT_EQ(writer->Ask("killat " + std::to_string(writes - 1)), "ok");
    EXPECT_EQ(writer->Ask(change), "eof");
  }
  const std::string journal = Path(std::string("acc") + TableJournalExtension);
  ASSERT_TRUE(TRollbackJournal::Exists(journal));
  NewCursor(*Db, "acc")->DeleteTable();
  EXPECT_FALSE(fs::exists(journal));
}

TEST_F(JournalCrashTest, TwoProcessesMeetingAJournalLeftBehindBothReadTheRecoveredTable) {
  const TAccRows before = Prepare();
  auto summary = [](const TAccRows& rows) {
    int64_t amounts = 0, memos = 0;
    for (const auto& [id, row] : rows) {
      amounts += row.Amount;
      memos += row.MemoLength;
    }
    return "ok " + std::to_string(rows.size()) + " " + std::to_string(amounts) + " " +
           std::to_string(memos);
  };
  const auto snapshot = Snapshot();
  const std::string change = "txn 0 u1:1:300 u2:2:300 u3:3:300 u4:4:300 u5:5:300 u6:6:300";
  int64_t writes = 0;
  {
    auto writer = Start();
    EXPECT_EQ(writer->Ask("count"), "ok");
    EXPECT_EQ(writer->Ask(change), "ok");
    writes = std::stoll(writer->Ask("writes").substr(3));
    EXPECT_EQ(writer->Quit(), 0);
  }
  Db->ForgetClosedTable("acc");
  Restore(snapshot);
  {
    // Killed half-way through a commit that changes every row.
    auto writer = Start();
    EXPECT_EQ(writer->Ask("killat " + std::to_string(writes / 2)), "ok");
    EXPECT_EQ(writer->Ask(change), "eof");
  }
  ASSERT_TRUE(TRollbackJournal::Exists(Path(std::string("acc") + TableJournalExtension)));
  auto first = Start();
  auto second = Start();
  std::string firstRows, secondRows;
  std::thread other([&] { secondRows = second->Ask("rows"); });
  firstRows = first->Ask("rows");
  other.join();
  EXPECT_EQ(firstRows, summary(before));
  EXPECT_EQ(secondRows, summary(before));
  EXPECT_EQ(first->Quit(), 0);
  EXPECT_EQ(second->Quit(), 0);
  ExpectWhole(before, before);
}

}  // namespace
}  // namespace tolvan
