// Record writes of cursors in two processes: record locks, changes made by
// the other process meanwhile, what each sees of the other's writes, and
// four processes changing one record at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

constexpr int32_t kValue = 2;  // "num" of SmallDefinition

// The helper process that drives a session and a cursor of its own.
class TSessionDriver : public THelper {
 public:
  TSessionDriver() : THelper(LUMEN_HELPER_SESSIONDRIVER_HELPER) {}
};

std::string Err(uint16_t code) { return "err " + std::to_string(code); }

class CursorProcessTest : public CursorTest {
 protected:
  CursorProcessTest() {
    Session->SetLockRetryCount(2);
    Session->SetLockWaitTime(10);
  }
  // The table "staff" with a record of each value, and this process's
  // cursor on it.
  void MakeTable(const std::vector<int32_t>& values) {
    Create(*Db, "staff");
    Mine = OpenCursor(*Db, "staff");
    Record.assign(Mine->GetRecordBufferLength(), 0);
    for (int32_t value : values) {
      Mine->InitRecord(Record);
      SetValue(value);
      Mine->AppendRecord(Record);
    }
  }
  // The other process on the same table: LockRetryCount 2, LockWaitTime 10.
  // Both sides detect changes strictly unless a test says otherwise, so
  // that every read sees the other's last write.
  static void Start(TSessionDriver& other, const std::string& dir, uint8_t protocol,
                    bool strict = true) {
    ASSERT_EQ(other.Ask("open " + dir), "ok");
    ASSERT_EQ(other.Ask("retry 2"), "ok");
    ASSERT_EQ(other.Ask("cursor staff"), "ok");
    ASSERT_EQ(other.Ask("protocol " + std::to_string(protocol)), "ok");
    ASSERT_EQ(other.Ask(std::string("strict ") + (strict ? "1" : "0")), "ok");
  }
  // `count` more processes on the table, each started as Start does, then
  // given `settings` in turn and stood on the first record.
  void StartWriters(std::vector<std::unique_ptr<TSessionDriver>>& writers, int count,
                    uint8_t protocol, bool strict, const std::vector<std::string>& settings) {
    for (int i = 0; i < count; ++i) {
      writers.push_back(std::make_unique<TSessionDriver>());
      Start(*writers.back(), Dir, protocol, strict);
      for (const std::string& setting : settings) {
        ASSERT_EQ(writers.back()->Ask(setting), "ok") << setting;
      }
      ASSERT_EQ(writers.back()->Ask("go 0"), "ok");
    }
  }
  // Ends every writer, then checks that the one record holds `value` and
  // that the table's files are whole.
  void EndWritersExpecting(std::vector<std::unique_ptr<TSessionDriver>>& writers, int32_t value) {
    for (auto& writer : writers) EXPECT_EQ(writer->Quit(), 0);
    Mine->Refresh();
    EXPECT_EQ(Values(), (std::vector<int32_t>{value}));
    const auto result = Mine->Table()->RepairFiles(true);
    EXPECT_TRUE(result.Data && result.Index && result.Blob);
  }
  void StartOther(uint8_t protocol, bool strict = true) {
    Session->SetLockProtocol(protocol);
    Session->SetStrictChangeDetection(strict);
    Start(Other, Dir, protocol, strict);
  }

  int32_t Value() const {
    uint8_t bytes[4] = {};
    Mine->GetFieldData(kValue, Record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
  void SetValue(int32_t value) {
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(value));
    Mine->SetFieldData(kValue, Record, bytes, sizeof bytes);
  }
  // Stands on the record of `value` and reads it.
  void Go(int32_t value) {
    Mine->SetToBegin();
    while (Mine->GetNextRecord(Record) == 0) {
      if (Value() == value) return;
    }
    FAIL() << "no record of value " << value;
  }
  // Every value in index order, read by this process.
  std::vector<int32_t> Values() {
    std::vector<int32_t> values;
    Mine->SetToBegin();
    while (Mine->GetNextRecord(Record) == 0) values.push_back(Value());
    return values;
  }

  std::unique_ptr<TDataCursor> Mine;
  std::vector<uint8_t> Record;
  TSessionDriver Other;
};

TEST_F(CursorProcessTest, PessimisticEditWaitsForTheOtherPost) {
  MakeTable({10, 20, 30});
  StartOther(lpPessimistic);
  Go(20);
  ASSERT_EQ(Other.Ask("go 20"), "ok");
  ASSERT_EQ(Mine->GetCurrentRecord(Record, true), 0);
  EXPECT_EQ(Other.Ask("edit"), Err(TOLVAN_RECLOCKFAILED));
  SetValue(21);
  Mine->ModifyRecord(Record);
  // The record is free again; the other process reads the new value first.
  EXPECT_EQ(Other.Ask("get"), "21");
  EXPECT_EQ(Other.Ask("edit"), "ok");
  EXPECT_EQ(Other.Ask("set 22"), "ok");
  EXPECT_EQ(Other.Ask("post"), "ok");
  EXPECT_EQ(Values(), (std::vector<int32_t>{10, 22, 30}));
  EXPECT_EQ(Other.Quit(), 0);
}

TEST_F(CursorProcessTest, TheIndexTotalFollowsTheOtherProcessWrites) {
  // Enough records that the root is a branch, whose slot counts make the total.
  std::vector<int32_t> values(2000);
  std::iota(values.begin(), values.end(), 1);
  MakeTable(values);
  StartOther(lpOptimistic);
  TBTree& tree = Mine->Navigator()->Tree();
  EXPECT_EQ(tree.TotalCount(), 2000u);
  // Each write of the other process, then a read here that notices it.
  const std::vector<std::tuple<std::string, uint32_t>> steps = {
      {"add 5000", 2001}, {"go 700", 2001}, {"remove", 2000}, {"go 1", 2000}, {"remove", 1999},
  };
  for (const auto& [command, count] : steps) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Other.Ask(command), "ok");
    EXPECT_EQ(Values().size(), count);
    EXPECT_EQ(tree.TotalCount(), count);
    EXPECT_EQ(Mine->Navigator()->GetRecordCount(), count);
  }
  // A change here after the other's: the total moves on from the reloaded root.
  Mine->InitRecord(Record);
  SetValue(6000);
  Mine->AppendRecord(Record);
  EXPECT_EQ(tree.TotalCount(), 2000u);
  EXPECT_EQ(Other.Ask("go 6000"), "ok");
  EXPECT_EQ(Other.Quit(), 0);
}

TEST_F(CursorProcessTest, OptimisticSecondPostIsRefused) {
  MakeTable({10, 20, 30});
  StartOther(lpOptimistic);
  Go(20);
  ASSERT_EQ(Other.Ask("go 20"), "ok");
  ASSERT_EQ(Mine->GetCurrentRecord(Record, true), 0);
  ASSERT_EQ(Other.Ask("edit"), "ok");
  SetValue(21);
  Mine->ModifyRecord(Record);
  EXPECT_EQ(Other.Ask("set 22"), "ok");
  EXPECT_EQ(Other.Ask("post"), Err(TOLVAN_KEYORRECDELETED));
  EXPECT_EQ(Other.Ask("cancel"), "ok");
  EXPECT_EQ(Other.Ask("get"), "21");
  EXPECT_EQ(Values(), (std::vector<int32_t>{10, 21, 30}));
  EXPECT_EQ(Other.Quit(), 0);
}

// Deleting a record that the other process changed since it was read is
// refused under both protocols, whichever side deletes.
class CursorProcessProtocolTest : public CursorProcessTest,
                                  public testing::WithParamInterface<uint8_t> {};

TEST_P(CursorProcessProtocolTest, DeletingARecordTheOtherChangedIsRefused) {
  MakeTable({10, 20, 30});
  StartOther(GetParam());
  // Here, after the other process changed the record.
  Go(20);
  ASSERT_EQ(Other.Ask("go 20"), "ok");
  ASSERT_EQ(Other.Ask("edit"), "ok");
  ASSERT_EQ(Other.Ask("set 25"), "ok");
  ASSERT_EQ(Other.Ask("post"), "ok");
  EXPECT_EQ(ErrorCodeOf([&] { Mine->DeleteRecord(Record); }), TOLVAN_KEYORRECDELETED);
  // There, after this process changed the record.
  ASSERT_EQ(Other.Ask("go 30"), "ok");
  Go(30);
  ASSERT_EQ(Mine->GetCurrentRecord(Record, true), 0);
  SetValue(35);
  Mine->ModifyRecord(Record);
  EXPECT_EQ(Other.Ask("remove"), Err(TOLVAN_KEYORRECDELETED));
  EXPECT_EQ(Values(), (std::vector<int32_t>{10, 25, 35}));
  EXPECT_EQ(Other.Ask("values"), "10 25 35");
  EXPECT_EQ(Other.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, CursorProcessProtocolTest,
                         testing::Values(lpPessimistic, lpOptimistic),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return info.param == lpPessimistic ? "Pessimistic" : "Optimistic";
                         });

// The other process's append and change are seen by this process's next
// read when it detects changes strictly (the read lock taken at the start of
// each read re-reads the headers); with lazy detection, blocks still cached
// may show the older state until a read lock re-reads the headers: a block
// read from disk, a lock, a write or a refresh.
class CursorProcessStrictTest : public CursorProcessTest, public testing::WithParamInterface<bool> {
 protected:
  void ReadAgain(TDataCursor& cursor) {
    if (!GetParam()) cursor.Refresh();
  }
};

TEST_P(CursorProcessStrictTest, TheOthersWritesAreSeenOnTheNextRead) {
  const bool strict = GetParam();
  MakeTable({10, 20, 30});
  StartOther(lpPessimistic, strict);
  EXPECT_EQ(Values(), (std::vector<int32_t>{10, 20, 30}));
  Go(20);
  ASSERT_EQ(Other.Ask("add 40"), "ok");
  ASSERT_EQ(Other.Ask("go 20"), "ok");
  ASSERT_EQ(Other.Ask("edit"), "ok");
  ASSERT_EQ(Other.Ask("set 21"), "ok");
  ASSERT_EQ(Other.Ask("post"), "ok");
  ReadAgain(*Mine);
  ASSERT_EQ(Mine->GetCurrentRecord(Record, false), 0);
  EXPECT_EQ(Value(), 21);
  EXPECT_EQ(Values(), (std::vector<int32_t>{10, 21, 30, 40}));
  EXPECT_EQ(Mine->Table()->DataFile().GetRecordCount(), 4u);
  // And the other way round.
  Go(10);
  ASSERT_EQ(Mine->GetCurrentRecord(Record, true), 0);
  SetValue(11);
  Mine->ModifyRecord(Record);
  Mine->InitRecord(Record);
  SetValue(50);
  Mine->AppendRecord(Record);
  if (!strict) {
    ASSERT_EQ(Other.Ask("refresh"), "ok");
  }
  EXPECT_EQ(Other.Ask("get"), "21");
  EXPECT_EQ(Other.Ask("values"), "11 21 30 40 50");
  EXPECT_EQ(Other.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Detection, CursorProcessStrictTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Strict" : "Lazy";
                         });

// Another process's write changes nothing held in memory: the counters
// compared by a lazy read stay as they were, and the change is found once a
// read lock re-reads the headers, with strict detection at the start of the
// read.
TEST_F(CursorProcessTest, TheOthersWriteIsFoundWhenTheHeadersAreReadAgain) {
  MakeTable({10});
  StartOther(lpPessimistic, false);
  Session->SetStrictChangeDetection(false);
  ASSERT_EQ(Other.Ask("add 20"), "ok");
  Mine->BeginRead();
  Mine->ReleaseReadLock();
  EXPECT_FALSE(Mine->TableChanged());
  EXPECT_EQ(Mine->GetRangeEnd(), 1u);
  Session->SetStrictChangeDetection(true);
  Mine->BeginRead();
  Mine->ReleaseReadLock();
  EXPECT_FALSE(Mine->TableChanged());
  EXPECT_EQ(Mine->GetRangeEnd(), 2u);
  EXPECT_EQ(Other.Quit(), 0);
}

// Four processes each add 1 to one record's value 500 times (read, edit, add,
// post), starting a change over when the record is locked or was changed by
// another: no change is lost, nobody deadlocks, and the table checks clean.
// Each protocol with strict and with lazy change detection.
class CursorContentionTest : public CursorProcessTest,
                             public testing::WithParamInterface<std::tuple<uint8_t, bool>> {};

TEST_P(CursorContentionTest, FourProcessesCountToTwoThousand) {
  constexpr int kProcesses = 4;
  constexpr int kTimes = 500;
  const auto [protocol, strict] = GetParam();
  MakeTable({0});
  Session->SetLockProtocol(protocol);
  std::vector<std::unique_ptr<TSessionDriver>> others;
  // Four writers wait for the table's write lock as long as it takes.
  ASSERT_NO_FATAL_FAILURE(StartWriters(others, kProcesses, protocol, strict, {"lockfile 30000"}));
  std::vector<std::future<std::string>> replies;
  for (auto& other : others) {
    replies.push_back(std::async(std::launch::async, [&] {
      return other->AskWithin("bump " + std::to_string(kTimes), std::chrono::minutes(3));
    }));
  }
  for (auto& reply : replies) {
    const std::string answer = reply.get();
    EXPECT_EQ(answer.find("err"), std::string::npos) << answer;
    EXPECT_NE(answer, "timeout");
    // Under the pessimistic protocol the edit holds the record: a post is
    // never refused.
    if (protocol == lpPessimistic) {
      EXPECT_EQ(answer.substr(answer.find(' ') + 1), "0") << answer;
    }
  }
  EndWritersExpecting(others, kProcesses * kTimes);
}

// A transaction that wants the record a plain edit holds, while that edit's
// post waits for the transaction to end, is refused at once; once it rolls
// back the post goes through, and the transaction's next attempt too.
// Without the refusal each would wait for the other until the
// transaction's retries (255 waits of 200 ms) ran out.
TEST_F(CursorProcessTest, ATransactionWaitingForAPostThatWaitsForItIsRefusedAtOnce) {
  MakeTable({0});
  TSessionDriver editor;
  Start(Other, Dir, lpPessimistic, false);
  Start(editor, Dir, lpPessimistic, false);
  ASSERT_EQ(Other.Ask("retry 255"), "ok");
  ASSERT_EQ(Other.Ask("lockwait 200"), "ok");
  ASSERT_EQ(editor.Ask("lockfile 30000"), "ok");
  ASSERT_EQ(Other.Ask("go 0"), "ok");
  ASSERT_EQ(editor.Ask("go 0"), "ok");
  ASSERT_EQ(editor.Ask("edit"), "ok");
  ASSERT_EQ(editor.Ask("set 1"), "ok");
  ASSERT_EQ(Other.Ask("start"), "ok");
  auto post = std::async(std::launch::async,
                         [&] { return editor.AskWithin("post", std::chrono::minutes(2)); });
  EXPECT_EQ(Other.AskWithin("edit", std::chrono::seconds(30)), Err(TOLVAN_RECLOCKFAILED));
  ASSERT_EQ(Other.Ask("rollback"), "ok");
  EXPECT_EQ(post.get(), "ok");
  ASSERT_EQ(Other.Ask("start"), "ok");
  ASSERT_EQ(Other.Ask("get"), "1");
  ASSERT_EQ(Other.Ask("edit"), "ok");
  ASSERT_EQ(Other.Ask("set 2"), "ok");
  ASSERT_EQ(Other.Ask("post"), "ok");
  ASSERT_EQ(Other.Ask("commit"), "ok");
  Mine->Refresh();
  EXPECT_EQ(Values(), (std::vector<int32_t>{2}));
  EXPECT_EQ(editor.Quit(), 0);
  EXPECT_EQ(Other.Quit(), 0);
}

// Two processes add 1 to one record in transactions of the database while
// two others add 1 with plain edits. A transaction that waits for the
// record while its holder's post waits for the transaction to end is
// refused, rolls back and starts over; every other wait ends by itself, or
// after the session's retries (255 waits of 20 ms) when others took the
// record each time it came free. No change is lost, nothing deadlocks, and
// a plain edit is never refused before its retries are used up.
TEST_F(CursorProcessTest, TransactionsAndPlainEditsOfFourProcessesBreakTheirWaitCycles) {
  constexpr int kTimes = 100;
  MakeTable({0});
  std::vector<std::unique_ptr<TSessionDriver>> others;
  ASSERT_NO_FATAL_FAILURE(StartWriters(others, 4, lpPessimistic, false,
                                       {"retry 255", "lockwait 20", "lockfile 30000"}));
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < 4; ++i) {
    replies.push_back(std::async(std::launch::async, [&, i] {
      return others[i]->AskWithin((i % 2 == 0 ? "tbump " : "pbump ") + std::to_string(kTimes),
                                  std::chrono::minutes(3));
    }));
  }
  int cycleBreaks = 0, usedUp = 0;
  for (int i = 0; i < 4; ++i) {
    // Refusals sooner than the retries allow (cycle breaks), refusals after
    // them, and restarts because the record changed since it was read
    // (which lazy change detection finds only at the edit).
    const std::string answer = replies[i].get();
    std::istringstream in(answer);
    int sooner = -1, later = -1, changed = -1;
    in >> sooner >> later >> changed;
    EXPECT_GE(later, 0) << answer;
    EXPECT_GE(changed, 0) << answer;
    usedUp += later;
    // Only a transaction is refused sooner, to break a cycle.
    if (i % 2 == 0) {
      EXPECT_GE(sooner, 0) << answer;
      cycleBreaks += sooner;
    } else {
      EXPECT_EQ(sooner, 0) << answer;
    }
  }
  EndWritersExpecting(others, 4 * kTimes);
  // How often the processes met: it depends on how they were scheduled.
  RecordProperty("cycle_breaks", cycleBreaks);
  RecordProperty("retries_used_up", usedUp);
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, CursorContentionTest,
    testing::Combine(testing::Values(lpPessimistic, lpOptimistic), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<uint8_t, bool>>& info) {
      return std::string(std::get<0>(info.param) == lpPessimistic ? "Pessimistic" : "Optimistic") +
             (std::get<1>(info.param) ? "Strict" : "Lazy");
    });

}  // namespace
}  // namespace tolvan
