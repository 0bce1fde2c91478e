// A remote cursor's order, ranges and record numbers against a real server
// on 127.0.0.1: physical order asked for at open, and ranges and record
// numbers that answer as a local cursor over the same table does.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/remote_cursor_fixture.h"

namespace tolvan {

namespace {

// "keyed": name and num, the primary index on num.
TTableDefinition KeyedDefinition() {
  TTableDefinition definition = SmallDefinition();
  definition.Indexes[0].FieldNumbers[0] = 2;
  definition.Indexes[0].Unique = true;
  return definition;
}

}  // namespace

class RemoteCursorOrderTest : public RemoteCursorTest {
 protected:
  // "keyed" with the nums given, appended in that order.
  void MakeKeyed(const std::vector<int32_t>& nums) {
    TDataCursor& made = Closed("keyed");
    made.CreateTable(KeyedDefinition(), {}, false);
    made.Open();
    std::vector<uint8_t> row(made.GetRecordBufferLength());
    for (int32_t num : nums) {
      made.InitRecord(row);
      made.SetFieldText(1, row, "row " + std::to_string(num));
      SetNum(made, row, num);
      made.AppendRecord(row);
    }
    made.Close();
  }
};

// A server of 42600 and up opens the cursor in physical order; an older one
// knows no such open and the cursor follows the primary index it reports.
TEST_F(RemoteCursorOrderTest, PhysicalOrderIsAskedForFromServersThatKnowIt) {
  MakeKeyed({30, 10, 20});
  struct TCase {
    int32_t Version;
    uint8_t Slot;
    std::vector<int32_t> Order;
  };
  for (const TCase& t :
       {TCase{42600, PhysicalOrderSlot, {30, 10, 20}}, TCase{42200, 0, {10, 20, 30}}}) {
    SCOPED_TRACE(t.Version);
    Remote->Session->ServerVersion = t.Version;
    TDataCursor& c = Closed("keyed");
    c.Exclusive = false;
    c.PhysicalOrder = true;
    c.Open();
    EXPECT_EQ(c.GetIndexSlot(), t.Slot);
    EXPECT_EQ(Walk(c), t.Order);
    EXPECT_EQ(c.HasKeyOrder(), t.Slot != PhysicalOrderSlot);
    // In physical order a bookmark is the record number.
    EXPECT_EQ(c.GetBookmarkSize(), t.Slot == PhysicalOrderSlot ? 4u : c.GetKeySize());
    c.Close();
  }
}

// Each step runs on a remote and a local cursor of the same table; both
// answer alike: the step's result, whether a range is in force, the
// position, the ends and the current record.
TEST_F(RemoteCursorOrderTest, RangesAndRecordNumbersAnswerAsLocally) {
  MakeKeyed({7, 3, 9, 1, 5, 8, 2, 10, 4, 6});
  TDataCursor& remote = Open("keyed");
  TDataSession session(Engine);
  TDataDirectory& db = session.OpenDataDirectory("mirror", DataFolder);
  TDataCursor local(db);
  local.SetTableName("keyed");
  local.Open();

  struct TStep {
    std::string Name;
    std::function<bool(TDataCursor&)> Run;
  };
  auto range = [](int32_t from, int32_t to) {
    return [from, to](TDataCursor& c) {
      std::vector<uint8_t> low(c.GetRecordBufferLength()), high(c.GetRecordBufferLength());
      c.InitRecord(low);
      c.InitRecord(high);
      SetNum(c, low, from);
      SetNum(c, high, to);
      c.SetRange(false, low, 1, high, 1);
      return true;
    };
  };
  auto recNo = [](uint32_t n) { return [n](TDataCursor& c) { return c.SetToRecNo(n); }; };
  const std::vector<TStep> steps = {
      {"RecNo4", recNo(4)},
      {"RecNoPastTheEnd", recNo(11)},
      {"RecNo0", recNo(0)},
      {"Range3To6", range(3, 6)},
      {"RecNo2InTheRange", recNo(2)},
      {"RecNoPastTheRange", recNo(5)},
      {"ResetRange",
       [](TDataCursor& c) {
         c.ResetRange();
         return true;
       }},
      {"RecNo10", recNo(10)},
      {"OpenEndedRange",
       [](TDataCursor& c) {
         std::vector<uint8_t> record(c.GetRecordBufferLength());
         std::vector<uint8_t> key(MaxKeyBufferSize, 0);
         c.InitRecord(record);
         SetNum(c, record, 8);
         c.GetKeyLayout()->BuildKey(record.data(), record.size(), key.data());
         c.SetRangeKeys(key.data(), nullptr);
         return true;
       }},
      {"IndexSwitchDropsTheRange",
       [](TDataCursor& c) {
         c.SetIndexName("");
         return true;
       }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    const bool remoteResult = step.Run(remote);
    const bool localResult = step.Run(local);
    EXPECT_EQ(remoteResult, localResult);
    EXPECT_EQ(remote.IsRangeActive(), local.IsRangeActive());
    EXPECT_EQ(remote.GetPosition(), local.GetPosition());
    EXPECT_EQ(remote.IsBOF(), local.IsBOF());
    EXPECT_EQ(remote.IsEOF(), local.IsEOF());
    std::vector<uint8_t> r(remote.GetRecordBufferLength()), l(local.GetRecordBufferLength());
    EXPECT_EQ(remote.GetCurrentRecord(r, false), local.GetCurrentRecord(l, false));
    EXPECT_EQ(Num(remote, r), Num(local, l));
    EXPECT_EQ(Walk(remote), Walk(local));
  }
  local.Close();
  session.CloseDataDirectory(db);
}

}  // namespace tolvan
