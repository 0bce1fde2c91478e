// Keys made by TIntegerKeys are byte for byte those of the key layout, for
// NULLs, signs and the ends of the range, in unique and non-unique indexes
// of INTEGER columns and the RecordID, and their ranks order records as the
// layout's comparison does; other keys are left to the layout.
#include "engine/tables/integerkeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/keylayout.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

// Fields 1 and 2 INTEGER, 3 VARCHAR(8), 4 SMALLINT.
std::vector<TFieldDescriptor> Fields() {
  std::vector<TFieldDescriptor> fields;
  const uint8_t types[] = {fldINTEGER, fldINTEGER, fldSTRING, fldSMALLINT};
  for (uint16_t n = 1; n <= 4; ++n) {
    TFieldDescriptor f;
    f.FieldNo = n;
    f.Name = "f" + std::to_string(n);
    f.FieldType = types[n - 1];
    if (f.FieldType == fldSTRING) {
      f.SubType = fldstVARCHAR;
      f.Size = 8;
    }
    fields.push_back(f);
  }
  AssignFieldOffsets(fields);
  return fields;
}

TIndexDescriptor IndexOver(std::vector<uint16_t> numbers, bool unique, bool descending = false) {
  TIndexDescriptor d;
  d.Unique = unique ? 1 : 0;
  for (const uint16_t n : numbers) {
    d.DescendingFields[d.FieldCount] = descending ? 1 : 0;
    d.FieldNumbers[d.FieldCount++] = n;
  }
  return d;
}

// Records of every RecordID, NULL and value of fields 1 and 2 the tests
// take, the bytes of a NULL value's slot left over from before.
std::vector<std::vector<uint8_t>> Records(const std::vector<TFieldDescriptor>& fields) {
  const size_t length = CalcRecordLength(fields);
  const int32_t values[] = {INT_MIN, -256, -1, 0, 1, 0x01020304, INT_MAX};
  std::vector<std::vector<uint8_t>> records;
  for (const uint32_t id : {1u, 77u, 0x80000000u}) {
    for (int first = -1; first < 7; ++first) {
      for (int second = -1; second < 7; second += 3) {
        std::vector<uint8_t> record(length, 0xA5);
        SetRecordID(record.data(), id);
        for (const auto& [field, value] : {std::pair{0, first}, std::pair{1, second}}) {
          if (value < 0)
            record[fields[field].Offset] = 0;
          else
            PutRawValue(fields[field], record.data(), length,
                        reinterpret_cast<const uint8_t*>(&values[value]));
        }
        records.push_back(std::move(record));
      }
    }
  }
  return records;
}

struct TKeysCase {
  const char* Name;
  std::vector<uint16_t> Fields;
  bool Unique;
};

// The case's index over Fields(), its layout and its integer keys.
class IntegerKeysTest : public testing::TestWithParam<TKeysCase> {
 protected:
  const std::vector<TFieldDescriptor> Fields_ = Fields();
  const size_t Length_ = CalcRecordLength(Fields_);
  const TIndexDescriptor Index_ = IndexOver(GetParam().Fields, GetParam().Unique);
  const TKeyLayout Layout_{Index_, 1, Fields_, 0};
  const std::optional<TIntegerKeys> Keys_ = TIntegerKeys::For(Index_, Fields_, Length_);
};

TEST_P(IntegerKeysTest, MakesTheKeysTheLayoutMakes) {
  ASSERT_TRUE(Keys_.has_value());
  ASSERT_EQ(Keys_->KeySize(), Layout_.KeySize());
  std::vector<uint8_t> expected(Layout_.KeySize()), got(Layout_.KeySize());
  int n = 0;
  for (const auto& record : Records(Fields_)) {
    Layout_.BuildKey(record.data(), Length_, expected.data());
    std::fill(got.begin(), got.end(), uint8_t{0x5A});
    Keys_->Build(record.data(), got.data());
    ASSERT_EQ(got, expected) << "record " << n++;
  }
}

// Every pair of records is ordered by rank as by the index's own keys.
TEST_P(IntegerKeysTest, RanksOrderRecordsAsTheirKeys) {
  ASSERT_TRUE(Keys_.has_value());
  ASSERT_EQ(Keys_->Ranked(), Keys_->KeySize() <= 16);
  if (!Keys_->Ranked()) return;
  const auto records = Records(Fields_);
  std::vector<uint8_t> a(Layout_.KeySize()), b(Layout_.KeySize());
  for (size_t x = 0; x < records.size(); ++x) {
    for (size_t y = 0; y < records.size(); ++y) {
      Layout_.BuildKey(records[x].data(), Length_, a.data());
      Layout_.BuildKey(records[y].data(), Length_, b.data());
      const int byKey = Layout_.CompareKeys(a.data(), b.data(), a.size());
      const auto rx = Keys_->Rank(records[x].data()), ry = Keys_->Rank(records[y].data());
      ASSERT_EQ(rx < ry ? -1 : (rx > ry ? 1 : 0), byKey) << "records " << x << " " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, IntegerKeysTest,
    testing::Values(TKeysCase{"OneField", {1}, true}, TKeysCase{"OneFieldNonUnique", {1}, false},
                    TKeysCase{"RecordID", {RECORDID_FIELDNO}, true},
                    TKeysCase{"FieldThenRecordID", {2, RECORDID_FIELDNO}, true},
                    TKeysCase{"TwoFieldsNonUnique", {2, 1}, false},
                    TKeysCase{"ThreeFields", {1, 2, RECORDID_FIELDNO}, true},
                    TKeysCase{"FourFields", {1, 2, RECORDID_FIELDNO, 1}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IntegerKeysRefusal, LeavesOtherKeysToTheLayout) {
  const std::vector<TFieldDescriptor> fields = Fields();
  const size_t length = CalcRecordLength(fields);
  EXPECT_FALSE(TIntegerKeys::For(IndexOver({3}, true), fields, length));
  EXPECT_FALSE(TIntegerKeys::For(IndexOver({4}, true), fields, length));
  EXPECT_FALSE(TIntegerKeys::For(IndexOver({1, 3}, true), fields, length));
  EXPECT_FALSE(TIntegerKeys::For(IndexOver({RECORDHASH_FIELDNO}, true), fields, length));
  EXPECT_FALSE(TIntegerKeys::For(IndexOver({1, 2, 1, 2, 1}, true), fields, length));
  EXPECT_FALSE(TIntegerKeys::For(IndexOver({2}, true), fields, fields[1].Offset + 3));
  // A descending field keeps its keys but turns their order round.
  const auto descending = TIntegerKeys::For(IndexOver({1}, true, true), fields, length);
  ASSERT_TRUE(descending.has_value());
  EXPECT_FALSE(descending->Ranked());
}

}  // namespace
}  // namespace tolvan
