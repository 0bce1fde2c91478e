// The active index and key buffers of the engine dataset over a real table:
// key edits kept and dropped, ranges over whole and partial keys, ranges
// linked to a master's fields, index switches that lay the ring out again,
// and the errors of key work.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/datasets/fieldclasses.h"
#include "engine/datasets/tolvantable_fixture.h"

namespace tolvan {
namespace {

class TolvanDataSetKeysTest : public TolvanTableTest {
 protected:
  // Nine records: numbers 1..9 (the primary key), departments A, B, C by
  // threes, names that sort in the reverse order of the numbers. "bydept"
  // is over department and number, "byname" over the name; neither unique.
  TPayTable& Pay() {
    TTableDefinition definition;
    definition.Fields = {MakeField(1, "dept", fldSTRING, fldstVARCHAR, 4),
                         MakeField(2, "num", fldINTEGER),
                         MakeField(3, "name", fldSTRING, fldstVARCHAR, 20)};
    definition.Indexes[0].FieldNumbers[0] = 2;
    definition.IndexCount = 2;
    definition.Indexes[1].Name = "bydept";
    definition.Indexes[1].FieldNumbers[0] = 1;
    definition.Indexes[1].FieldNumbers[1] = 2;
    definition.Indexes[2].Name = "byname";
    definition.Indexes[2].FieldNumbers[0] = 3;
    TPayTable& pay = MakeTable("pay", definition);
    pay.Open();
    for (int i = 1; i <= 9; ++i) {
      pay.Append();
      pay.FieldByName("dept")->SetAsString(std::string(1, static_cast<char>('A' + (i - 1) / 3)));
      pay.FieldByName("num")->SetAsInteger(i);
      pay.FieldByName("name")->SetAsString("staff " + std::to_string(10 - i));
      pay.Post();
    }
    return pay;
  }
  // Edits key buffer `keyIndex` afresh with `num` as its key.
  static void KeyNum(TPayTable& pay, TKeyIndex keyIndex, int num) {
    pay.SetKeyBuffer(keyIndex, true);
    pay.FieldByName("num")->SetAsInteger(num);
    pay.Post();
  }
};

TEST_F(TolvanDataSetKeysTest, ARangeOfTheActiveIndexLimitsTheRecords) {
  TPayTable& pay = Pay();
  KeyNum(pay, kiRangeStart, 3);
  KeyNum(pay, kiRangeEnd, 6);
  EXPECT_EQ(pay.State(), dsBrowse);
  EXPECT_TRUE(pay.ApplyRange());
  pay.First();
  EXPECT_EQ(Nums(pay, true), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(Nums(pay, false), (std::vector<int>{6, 5, 4, 3}));
  EXPECT_EQ(pay.RecordCount(), 4);
  EXPECT_FALSE(pay.ApplyRange());  // the range in force already

  // A cancelled key edit leaves the range buffers as they were.
  pay.SetKeyBuffer(kiRangeEnd, false);
  EXPECT_EQ(pay.FieldByName("num")->AsInteger(), 6);  // the key as it stands
  pay.FieldByName("num")->SetAsInteger(8);
  pay.Cancel();
  EXPECT_EQ(pay.State(), dsBrowse);
  EXPECT_FALSE(pay.ApplyRange());

  // Only a start: from it to the end of the index.
  pay.SetKeyBuffer(kiRangeEnd, true);
  pay.Post();
  EXPECT_TRUE(pay.ApplyRange());
  EXPECT_EQ(Nums(pay, true), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));

  EXPECT_TRUE(pay.CancelRange());
  EXPECT_FALSE(pay.CancelRange());
  pay.First();
  EXPECT_EQ(pay.RecordCount(), 9);
  EXPECT_EQ(Nums(pay, true), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(TolvanDataSetKeysTest, KeyBuffersKeepTheirModifiedFlagAndFieldCount) {
  TPayTable& pay = Pay();
  pay.SetName("tblPay");
  pay.SetKeyBuffer(kiLookup, true);
  EXPECT_EQ(pay.State(), dsSetKey);
  EXPECT_FALSE(pay.Modified());
  pay.FieldByName("num")->SetAsInteger(4);
  EXPECT_TRUE(pay.Modified());
  // A field outside the key cannot be written into a key.
  EXPECT_EQ(ErrorOf([&] { pay.FieldByName("name")->SetAsString("x"); }),
            "tblPay: Field 'name' is not in the current index");
  pay.Post();
  std::span<uint8_t> key = pay.GetKeyBuffer(kiLookup);
  EXPECT_EQ(key[0], 1);  // modified
  EXPECT_EQ(key.size(), KeyBufferHeaderSize + pay.Layout().RecordSize);

  pay.SetKeyFields(kiRangeStart, {TVariant(int32_t{7})});
  key = pay.GetKeyBuffer(kiRangeStart);
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(key[4], 1);  // one key field given
  EXPECT_EQ(pay.State(), dsBrowse);
  EXPECT_EQ(pay.FieldByName("num")->AsInteger(), 9);  // the record, not the key
}

TEST_F(TolvanDataSetKeysTest, PartialKeysRangeOverTheirFirstFields) {
  TPayTable& pay = Pay();
  const int before = pay.Layout().BookmarkSize;
  const int size = pay.SwitchToIndex("bydept");
  EXPECT_EQ(size, pay.Layout().BookmarkSize);
  EXPECT_GT(size, before);  // two fields and the record ID
  pay.SetKeyFields(kiRangeStart, {TVariant("B")});
  pay.SetKeyFields(kiRangeEnd, {TVariant("B")});
  EXPECT_TRUE(pay.ApplyRange());
  EXPECT_EQ(Nums(pay, true), (std::vector<int>{4, 5, 6}));

  // Every key field given, on an index with record IDs: still each record.
  pay.SetKeyFields(kiRangeStart, {TVariant("A"), TVariant(int32_t{2})});
  pay.SetKeyFields(kiRangeEnd, {TVariant("C"), TVariant(int32_t{7})});
  EXPECT_TRUE(pay.ApplyRange());
  EXPECT_EQ(Nums(pay, true), (std::vector<int>{2, 3, 4, 5, 6, 7}));

  // A detail's range follows its master's fields.
  TPayTable& master = Table("pay");
  master.Open();
  master.Last();
  pay.SetLinkRanges({master.FieldByName("dept")});
  EXPECT_TRUE(pay.ApplyRange());
  EXPECT_EQ(Nums(pay, true), (std::vector<int>{7, 8, 9}));
}

TEST_F(TolvanDataSetKeysTest, SwitchingTheIndexKeepsTheRecordAndLaysTheRingOut) {
  TPayTable& pay = Pay();
  TDataSource source;
  source.SetDataSet(&pay);
  TRecordingLink link;
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  KeyNum(pay, kiRangeStart, 2);
  KeyNum(pay, kiRangeEnd, 8);
  pay.ApplyRange();
  pay.First();
  pay.MoveBy(2);
  EXPECT_EQ(pay.FieldByName("num")->AsInteger(), 4);
  const TBookmark byNum = pay.GetBookmark();

  pay.SwitchToIndex("BYNAME");                        // index names in any case
  EXPECT_EQ(pay.FieldByName("num")->AsInteger(), 4);  // the same record
  EXPECT_EQ(pay.RecNo(), 6);                          // in the new order
  EXPECT_EQ(pay.RecordCount(), 9);                    // the range went
  EXPECT_NE(pay.Layout().BookmarkSize, byNum.size());
  EXPECT_FALSE(pay.BookmarkValid(byNum));
  EXPECT_EQ(Nums(pay, true), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  const TBookmark byName = pay.GetBookmark();
  EXPECT_EQ(byName.size(), pay.Layout().BookmarkSize);

  pay.SwitchToIndex("");
  EXPECT_EQ(pay.FieldByName("num")->AsInteger(), 1);
  EXPECT_EQ(Nums(pay, true), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(EngineCodeOf([&] { pay.SwitchToIndex("nosuch"); }), TOLVAN_INVALIDINDEXNAME);
  EXPECT_EQ(pay.IndexFieldCount(), 1);  // still the primary index
}

TEST_F(TolvanDataSetKeysTest, IndexFieldsAndTheirErrors) {
  TPayTable& pay = Pay();
  pay.SetName("tblPay");
  EXPECT_EQ(pay.GetIndexField(0), pay.FieldByName("num"));
  EXPECT_TRUE(pay.FieldByName("num")->IsIndexField());
  EXPECT_FALSE(pay.FieldByName("name")->IsIndexField());
  EXPECT_EQ(ErrorOf([&] { pay.GetIndexField(1); }), "tblPay: Field index out of range");
  EXPECT_EQ(ErrorOf([&] { pay.GetIndexField(-1); }), "tblPay: Field index out of range");
  EXPECT_EQ(ErrorOf([&] {
              pay.SetKeyFields(kiLookup, {TVariant(1), TVariant(2)});
            }),
            "tblPay: Field index out of range");
  pay.SwitchToIndex("bydept");
  EXPECT_THROW(pay.SetIndexField(0, TVariant("Z")), EDatabaseError);  // not in a key edit
  pay.SetKeyBuffer(kiLookup, true);
  pay.SetIndexField(0, TVariant("Z"));
  EXPECT_EQ(pay.GetIndexField(0)->AsString(), "Z");
  pay.Cancel();
  pay.Close();

  // The default primary index is over the record ID, which has no field.
  TPayTable& staff = Staff(2);
  staff.SetName("tblStaff");
  EXPECT_EQ(staff.IndexFieldCount(), 1);
  EXPECT_EQ(ErrorOf([&] { staff.GetIndexField(0); }),
            "tblStaff: Cannot access index field 'RecordID'");
}

// Random ranges over an index of two fields with repeated keys, each
// against the records a plain walk picks: partial keys cover every record
// starting with their fields, whole keys every record of equal values.
TEST_F(TolvanDataSetKeysTest, RandomRangesMatchAWalkOfTheRecords) {
  constexpr unsigned kSeed = 20261212;
  std::mt19937 rng(kSeed);
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "dept", fldSTRING, fldstVARCHAR, 4),
                       MakeField(2, "num", fldINTEGER), MakeField(3, "seq", fldINTEGER)};
  definition.IndexCount = 1;
  definition.Indexes[1].Name = "bydept";
  definition.Indexes[1].FieldNumbers[0] = 1;
  definition.Indexes[1].FieldNumbers[1] = 2;
  TPayTable& pay = MakeTable("random", definition);
  pay.Open();
  struct TRow {
    std::string Dept;
    int Num;
    int Seq;
  };
  std::vector<TRow> rows;
  for (int seq = 0; seq < 120; ++seq) {
    const TRow row{std::string(1, static_cast<char>('A' + rng() % 5)), static_cast<int>(rng() % 8),
                   seq};
    rows.push_back(row);
    pay.Append();
    pay.FieldByName("dept")->SetAsString(row.Dept);
    pay.FieldByName("num")->SetAsInteger(row.Num);
    pay.FieldByName("seq")->SetAsInteger(row.Seq);
    pay.Post();
  }
  pay.SwitchToIndex("bydept");
  std::stable_sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
    return std::tie(a.Dept, a.Num) < std::tie(b.Dept, b.Num);
  });
  const auto randomKey = [&] {
    std::vector<TVariant> key{TVariant(std::string(1, static_cast<char>('A' + rng() % 5)))};
    if (rng() % 2 == 0) key.emplace_back(static_cast<int32_t>(rng() % 8));
    return key;
  };
  // -1, 0, 1: the row before, within, after the key over the key's fields.
  const auto compare = [](const TRow& row, const std::vector<TVariant>& key) {
    if (row.Dept != key[0].AsString()) return row.Dept < key[0].AsString() ? -1 : 1;
    if (key.size() == 1 || row.Num == key[1].AsInteger()) return 0;
    return row.Num < key[1].AsInteger() ? -1 : 1;
  };
  for (int round = 0; round < 40; ++round) {
    const std::vector<TVariant> start = randomKey(), end = randomKey();
    pay.SetKeyFields(kiRangeStart, start);
    pay.SetKeyFields(kiRangeEnd, end);
    pay.ApplyRange();
    std::vector<int> expected, seen;
    for (const TRow& row : rows)
      if (compare(row, start) >= 0 && compare(row, end) <= 0) expected.push_back(row.Seq);
    for (pay.First(); !pay.Eof(); pay.Next()) seen.push_back(pay.FieldByName("seq")->AsInteger());
    ASSERT_EQ(seen, expected) << "round " << round;
    EXPECT_EQ(pay.RecordCount(), static_cast<int>(expected.size())) << "round " << round;
  }
}

}  // namespace
}  // namespace tolvan
