// Key-range counts and estimates, record bitmaps and table information: the
// counts of ranges over many leaf pages against counts worked out from the
// values, the estimates of comparisons and text searches, bitmaps tested
// against expressions and callbacks, and what a cursor reports of its table
// open and closed.
#include "engine/tables/keycounts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/testsupport.h"
#include "engine/storage/indexkey.h"
#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

using TKey = std::array<uint8_t, MaxKeyBufferSize>;

// A key of "bynum" for `value` with the lowest or highest record-ID suffix.
TKey NumKey(int32_t value, bool high) {
  // The suffix decides which duplicates a bound takes in: NumKey(7, false) to NumKey(7, true)
  // spans each record whose num is 7, whatever its record ID. Nine bytes are filled (0, the value
  // in 1 to 4, the suffix in 5 to 8) and the rest of the buffer stays zero.
  TKey key{};
  key[0] = 1;
  IntegerToKeyBytes(value, key.data() + 1);
  std::fill(key.begin() + 5, key.begin() + 9, high ? 0xFF : 0x00);
  return key;
}

// An INTEGER (or SMALLINT) constant node; `null` gives a NULL one.
std::unique_ptr<TExpToken> Constant(int32_t value, bool null = false, uint8_t type = fldINTEGER) {
  // The value bytes are written for a NULL constant as well, so a NULL node differs from a plain
  // one by its IsNull flag and not by an empty buffer.
  auto node = std::make_unique<TExpToken>();
  node->DataType = type;
  node->IsNull = null;
  // A SMALLINT holds two bytes, low byte first, so 5 becomes 05 00. The size is set before Value()
  // is written in both branches, and the data must match the size the type calls for.
  if (type == fldSMALLINT) {
    node->SetDataSize(2);
    node->Value()[0] = static_cast<uint8_t>(value);
    node->Value()[1] = static_cast<uint8_t>(value >> 8);
  } else {
    node->SetDataSize(4);
    PutLE32(node->Value(), static_cast<uint32_t>(value));
  }
  return node;
}

// Gives the tests a small table whose counts can be worked out by hand, and a short way to ask for
// an estimate on its number field.
class KeyCountsTest : public TextIndexTest {
 protected:
  // Records 1..10 with num 1..10 (id as num), then `nulls` with num NULL.
  std::unique_ptr<TDataCursor> TenNumbers(int nulls = 0) {
    // The rows with NULL get ids from 100 up, clear of ids 1 to 10, so the added rows never repeat
    // an id. The number index is left selected because Estimate works on the cursor's current
    // index.
    auto cursor = NotesCursor();
    for (int32_t i = 1; i <= 10; ++i) Append(*cursor, {i, std::nullopt, std::nullopt, i});
    for (int i = 0; i < nulls; ++i) Append(*cursor, {100 + i, std::nullopt, std::nullopt, {}});
    EXPECT_TRUE(cursor->SelectIndexForField(kNumber, false, true));
    return cursor;
  }
  static uint64_t Estimate(TDataCursor& cursor, uint8_t op, const TExpToken* constant,
                           size_t partial = 0) {
    // The field token carries nothing but the field number. The caller must already have selected
    // an index on that field; without one the call raises an error, as EstimatesNeedAnIndex
    // checks.
    TExpToken field;
    field.FieldNo = kNumber;
    return cursor.CountKeysForCondition(op, constant, partial, field);
  }
};

// ---- Estimates ----------------------------------------------------------------------

struct TEstimateCase {
  // One row of the estimate table: the ten numbers plus `Nulls` rows without a number, compared by
  // `Op` with the constant. Type comes last with a default so that rows with an INTEGER constant
  // can leave it out.
  const char* Name;
  int Nulls;
  uint8_t Op;
  std::optional<int32_t> Value;  // none: a NULL constant
  uint64_t Expected;
  uint8_t Type = fldINTEGER;
};

// Joins the fixture's helpers with the case parameter, so each row of the table runs as a test of
// its own on a fresh cursor.
class EstimateTest : public KeyCountsTest, public testing::WithParamInterface<TEstimateCase> {};

TEST_P(EstimateTest, CountsTheRecordsOfTheComparison) {
  const TEstimateCase& c = GetParam();
  auto cursor = TenNumbers(c.Nulls);
  // A case without a value still needs some number for the node; 0 is passed and the NULL flag
  // overrides it.
  const auto constant = Constant(c.Value.value_or(0), !c.Value, c.Type);
  EXPECT_EQ(Estimate(*cursor, c.Op, constant.get()), c.Expected);
}

// The totals follow from ten rows: <> 5 leaves 10 - 1 = 9, and with two NULL rows 12 - 1 = 11. The
// cases at the largest and smallest integers check that stepping past the end of the type gives an
// empty range instead of wrapping round to the whole index. The case names become test names, so
// they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, EstimateTest,
    testing::Values(
        TEstimateCase{"NotEqualFive", 0, KEYOP_NE, 5, 9},
        TEstimateCase{"AboveNull", 0, KEYOP_GT, std::nullopt, 0},
        TEstimateCase{"BelowNull", 0, KEYOP_LT, std::nullopt, 0},
        TEstimateCase{"EqualFive", 0, KEYOP_EQ, 5, 1},
        TEstimateCase{"EqualMissing", 0, KEYOP_EQ, 11, 0},
        TEstimateCase{"BelowFive", 0, KEYOP_LT, 5, 4}, TEstimateCase{"UpToFive", 0, KEYOP_LE, 5, 5},
        TEstimateCase{"AboveFive", 0, KEYOP_GT, 5, 5}, TEstimateCase{"FromFive", 0, KEYOP_GE, 5, 6},
        TEstimateCase{"AboveTheLast", 0, KEYOP_GT, 10, 0},
        TEstimateCase{"AboveTheLargest", 0, KEYOP_GT, std::numeric_limits<int32_t>::max(), 0},
        TEstimateCase{"BelowTheSmallest", 0, KEYOP_LT, std::numeric_limits<int32_t>::min(), 0},
        // NULL rows: kept by <> as the evaluator keeps them, out
        // of every ordered range, counted by = NULL.
        TEstimateCase{"NotEqualKeepsNulls", 2, KEYOP_NE, 5, 11},
        TEstimateCase{"BelowFiveWithoutNulls", 2, KEYOP_LT, 5, 4},
        TEstimateCase{"EqualNull", 2, KEYOP_EQ, std::nullopt, 2},
        TEstimateCase{"FromNullIsEqualNull", 2, KEYOP_GE, std::nullopt, 2},
        TEstimateCase{"SmallIntConstant", 0, KEYOP_NE, 5, 9, fldSMALLINT}),
    [](const testing::TestParamInfo<TEstimateCase>& info) { return std::string(info.param.Name); });

TEST_F(KeyCountsTest, StringEstimatesOnACaseInsensitiveIndex) {
  TTableDefinition definition = NotesDefinition();
  // The count has to reach the highest slot filled in below. Slot 0, the primary index, is not
  // part of it, so a count of 2 makes slot 2 the last one.
  definition.IndexCount = 2;
  definition.Indexes[2].Name = "titleci";
  definition.Indexes[2].CaseInsensitive = 1;
  definition.Indexes[2].FieldNumbers[0] = kTitle;
  Create(*Db, "notes", definition);
  auto cursor = OpenCursor(*Db, "notes");
  int32_t id = 0;
  for (const char* title : {"apple", "Apricot", "banana", "APPLE pie"}) {
    Append(*cursor, {++id, title, std::nullopt, id});
  }
  Append(*cursor, {++id, std::nullopt, std::nullopt, id});
  ASSERT_TRUE(cursor->SelectIndexForField(kTitle, true, false));
  // Five rows are stored: four titles and one NULL. "APPLE" as a whole value finds "apple" but not
  // "APPLE pie", while the two-character prefix "ap" finds apple, Apricot and APPLE pie, leaving 5
  // - 3 = 2 for <>. Unlike the number field, where > NULL selects nothing, > NULL here counts the
  // four texts.
  struct TCase {
    const char* Name;
    uint8_t Op;
    std::optional<std::string> Value;
    size_t Partial;
    uint64_t Expected;
  } const cases[] = {
      {"WholeValueAnyCase", KEYOP_EQ, "APPLE", 0, 1},
      {"Prefix", KEYOP_EQ, "ap", 2, 3},
      {"NotThePrefix", KEYOP_NE, "ap", 2, 2},  // the physical records less the prefix's
      // String ranges keep the NULL key, which sorts before every text.
      {"Below", KEYOP_LT, "b", 0, 4},
      {"BelowNull", KEYOP_LT, std::nullopt, 0, 0},
      {"AboveNull", KEYOP_GT, std::nullopt, 0, 4},
      {"EqualNull", KEYOP_EQ, std::nullopt, 0, 1},
      {"NotEqualNull", KEYOP_NE, std::nullopt, 0, 4},
  };
  TExpToken field;
  field.FieldNo = kTitle;
  for (const TCase& c : cases) {
    TExpToken constant;
    constant.DataType = fldSTRING;
    constant.SetStringValue(c.Value.value_or(""));
    // Assigned after the string, so the NULL flag stands whatever setting the value did to it.
    constant.IsNull = !c.Value;
    EXPECT_EQ(cursor->CountKeysForCondition(c.Op, &constant, c.Partial, field), c.Expected)
        << c.Name;
  }
}

// Random numbers with duplicates and NULLs, on an ascending and a descending
// index and on one whose field alone runs descending (its keys run as the
// field does; its ranges once ran the other way): every comparison's
// estimate is the count of the records for which the evaluator holds it
// true (a NULL and a value are unequal; NULL = NULL, NULL >= NULL hold;
// ordering against NULL does not).
TEST_F(KeyCountsTest, EstimatesMatchTheValuesOnBothDirections) {
  TTableDefinition definition = NotesDefinition();
  definition.IndexCount = 3;
  definition.Indexes[2].Name = "bynumdesc";
  // Slot 2 sets both the index's own direction and that of its field, slot 3 the field's alone.
  // Together with the ascending slot 1 they cover the three ways a range's bounds can be laid out.
  definition.Indexes[2].Descending = 1;
  definition.Indexes[2].DescendingFields[0] = 1;
  definition.Indexes[2].FieldNumbers[0] = kNumber;
  definition.Indexes[3].Name = "bynumfielddesc";
  definition.Indexes[3].DescendingFields[0] = 1;
  definition.Indexes[3].FieldNumbers[0] = kNumber;
  Create(*Db, "notes", definition);
  auto cursor = OpenCursor(*Db, "notes");
  // A fixed seed keeps the run repeatable, and it is printed on failure together with the slot,
  // operator and constant.
  const uint32_t seed = 4242;
  std::mt19937 random(seed);
  std::vector<std::optional<int32_t>> values;
  for (int32_t i = 1; i <= 300; ++i) {
    std::optional<int32_t> value;
    // About one row in ten stays NULL. The others share 41 possible values among some 270 rows, so
    // duplicates are certain.
    if (random() % 10 != 0) value = std::uniform_int_distribution<int32_t>(-20, 20)(random);
    Append(*cursor, {i, std::nullopt, std::nullopt, value});
    values.push_back(value);
  }
  // The reference count, made from the values alone without touching an index, so that a mistake
  // in the key ranges cannot hide in both sides of the comparison.
  const auto expected = [&](uint8_t op, std::optional<int32_t> c) {
    uint64_t n = 0;
    for (const auto& v : values) {
      if (!c) {
        // Against a NULL constant, =, >= and <= count the NULL rows, <> counts the rows with a
        // value, and < and > count nothing.
        n += (op == KEYOP_EQ || op == KEYOP_GE || op == KEYOP_LE) ? !v : op == KEYOP_NE && v;
        continue;
      }
      // A NULL row against a real constant is counted by <> and by no other operator.
      if (!v) {
        n += op == KEYOP_NE;
        continue;
      }
      switch (op) {
        case KEYOP_EQ: n += *v == *c; break;
        case KEYOP_NE: n += *v != *c; break;
        case KEYOP_LT: n += *v < *c; break;
        case KEYOP_LE: n += *v <= *c; break;
        case KEYOP_GT: n += *v > *c; break;
        // Stands for KEYOP_GE, the one operator of the loop below without a case label.
        default: n += *v >= *c; break;
      }
    }
    return n;
  };
  for (const uint8_t slot : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    cursor->SelectIndex(slot);
    for (const uint8_t op : {KEYOP_EQ, KEYOP_NE, KEYOP_LT, KEYOP_LE, KEYOP_GT, KEYOP_GE}) {
      // The constants run two past the stored -20 to 20 on either side, so values missing below
      // and above the keys are tried too. The last step, 23, stands for the NULL constant.
      for (int32_t c = -22; c <= 23; ++c) {
        const std::optional<int32_t> constant = c == 23 ? std::nullopt : std::optional(c);
        const auto node = Constant(constant.value_or(0), !constant);
        ASSERT_EQ(Estimate(*cursor, op, node.get()), expected(op, constant))
            << "seed " << seed << " slot " << int(slot) << " op " << int(op) << " constant "
            << (constant ? std::to_string(*constant) : "NULL");
      }
    }
  }
}

TEST_F(KeyCountsTest, MissingConstantCountsLikeNull) {
  // One NULL row makes the two results differ: a null pointer must act as a NULL constant, giving
  // 0 for > and 1 for =.
  auto cursor = TenNumbers(1);
  EXPECT_EQ(Estimate(*cursor, KEYOP_GT, nullptr), 0u);
  EXPECT_EQ(Estimate(*cursor, KEYOP_EQ, nullptr), 1u);
}

TEST_F(KeyCountsTest, EstimatesNeedAnIndex) {
  auto cursor = TenNumbers();
  // Physical order has no keys to count, so the estimate must raise an error and not return a
  // number that a caller could mistake for a real one.
  cursor->SelectIndex(PhysicalOrderSlot);
  const auto constant = Constant(5);
  EXPECT_EQ(ErrorCodeOf([&] { Estimate(*cursor, KEYOP_EQ, constant.get()); }),
            TOLVAN_INDEXNAMEREQUIRED);
}

TEST_F(KeyCountsTest, SaturatingArithmetic) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Plain addition would wrap here to 3, turning a huge estimate into a tiny one.
  EXPECT_EQ(SaturatingAdd(kMax - 1, 5), kMax);
  EXPECT_EQ(SaturatingAdd(2, 3), 5u);
  EXPECT_EQ(SaturatingSub(3, 5), 0u);
  // The product is 2 to the 70th, which wraps to 0 in 64 bits; the division inside the function
  // detects this before multiplying.
  EXPECT_EQ(SaturatingMul(uint64_t{1} << 40, uint64_t{1} << 30), kMax);
  EXPECT_EQ(SaturatingMul(0, kMax), 0u);
  EXPECT_EQ(SaturatingMul(6, 7), 42u);
}

// ---- Choosing an index --------------------------------------------------------------

TEST_F(KeyCountsTest, ChoosesTheShortestIndexOfTheRightCase) {
  TTableDefinition definition = NotesDefinition();
  definition.IndexCount = 4;
  auto& indexes = definition.Indexes;
  // Slot 2 also starts with the title but has a second field. It comes before the single-field
  // slot 4, so taking the first index that fits would give the wrong answer.
  indexes[2].Name = "titleandnum";
  indexes[2].FieldNumbers[0] = kTitle;
  indexes[2].FieldNumbers[1] = kNumber;
  indexes[3].Name = "titleci";
  indexes[3].CaseInsensitive = 1;
  indexes[3].FieldNumbers[0] = kTitle;
  indexes[4].Name = "title";
  indexes[4].FieldNumbers[0] = kTitle;
  Create(*Db, "notes", definition);
  auto cursor = OpenCursor(*Db, "notes");
  // For an exact-case title slot 4 wins over the longer slot 2. When either case will do, slots 3
  // and 4 are equally short and the lower slot is expected. The number field finds slot 1 even
  // when case insensitivity is asked for, and -1 means that no index was found.
  struct TCase {
    int32_t Field;
    bool CaseInsensitive, AnyCase;
    int Expected;
  } const cases[] = {
      {kTitle, false, false, 4}, {kTitle, true, false, 3}, {kTitle, false, true, 3},
      {kNumber, true, false, 1}, {kBody, false, true, -1}, {kId, false, true, -1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(cursor->FindIndexForField(c.Field, c.CaseInsensitive, c.AnyCase), c.Expected)
        << c.Field << " " << c.CaseInsensitive << c.AnyCase;
  }
  EXPECT_TRUE(cursor->SelectIndexForField(kTitle, true, false));
  EXPECT_EQ(cursor->GetIndexSlot(), 3);
  // A failed selection must leave the current index alone, which the slot check after it confirms:
  // still 3 from the selection before.
  EXPECT_FALSE(cursor->SelectIndexForField(kBody, false, true));
  EXPECT_EQ(cursor->GetIndexSlot(), 3);
}

// ---- Counts over many leaf pages ----------------------------------------------------

class ManyLeavesTest : public KeyCountsTest {
 protected:
  static constexpr int32_t kRows = 1200, kValues = 300;
  // Record i (1-based) has num i % 300 (every value four times) and a title
  // of two words: dozens of leaves of the small index pages in both indexes.
  void SetUp() override {
    // The tests of this class share the table built here and start with the number index selected;
    // a test that needs another index selects it itself.
    Cursor = NotesCursor();
    for (int32_t i = 1; i <= kRows; ++i) {
      Append(*Cursor, {i, "row " + std::to_string(i % 7), std::nullopt, i % kValues});
    }
    ASSERT_TRUE(Cursor->SelectIndexForField(kNumber, false, true));
    // Checks the premise of the class: with only a few pages the ranges might never cross from one
    // leaf to the next.
    ASSERT_GT(Cursor->GetIndexPageCount(), 20u);
  }
  // Counts by going through the row numbers, with no index involved. A low above the high gives 0,
  // which is also what the key count must return.
  static uint64_t Expected(int32_t low, int32_t high) {
    uint64_t count = 0;
    for (int32_t i = 1; i <= kRows; ++i) count += i % kValues >= low && i % kValues <= high;
    return count;
  }
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_F(ManyLeavesTest, CountsAndMarksRandomRanges) {
  const uint32_t seed = 20261212;
  std::mt19937 random(seed);
  // Stored values run from 0 to 299, so bounds from -5 to 305 can fall outside both ends. The two
  // bounds are drawn separately, so a range may also come out upside down.
  std::uniform_int_distribution<int32_t> value(-5, kValues + 5);
  TRecordsBitmap bitmap;
  for (int round = 0; round < 60; ++round) {
    int32_t low = value(random), high = value(random);
    if (round % 4 == 0) std::swap(low, high);
    const TKey lowKey = NumKey(low, false), highKey = NumKey(high, true);
    ASSERT_EQ(Cursor->CountKeysInRange(lowKey.data(), highKey.data()), Expected(low, high))
        << "seed " << seed << " range " << low << ".." << high;
    // The same bitmap goes through all the rounds, and the loop below requires the bits outside
    // the current range to be clear. The cursor's call must therefore drop the marks of earlier
    // rounds, whereas MarkTreeKeyRange keeps the bits already set.
    Cursor->MarkKeyRangeRecords(lowKey.data(), highKey.data(), bitmap);
    // The bitmap starts without a size, so the call has to size it to the table's records. Bits
    // are numbered from 1, like the records.
    ASSERT_EQ(bitmap.Size(), static_cast<uint32_t>(kRows));
    for (int32_t i = 1; i <= kRows; ++i) {
      const bool inRange = i % kValues >= low && i % kValues <= high;
      ASSERT_EQ(bitmap.GetBit(static_cast<uint32_t>(i)), inRange)
          << "seed " << seed << " range " << low << ".." << high << " record " << i;
    }
  }
}

TEST_F(ManyLeavesTest, EdgesOfRanges) {
  // Each value occurs four times, hence 4 for a single one. Values end at 299, so a range on 300
  // is empty, and LowAboveHigh puts the first key of 9 above the last key of 8.
  struct TCase {
    const char* Name;
    TKey Low, High;
    uint64_t Expected;
  } const cases[] = {
      {"OneValue", NumKey(7, false), NumKey(7, true), 4},
      {"MissingValue", NumKey(kValues, false), NumKey(kValues, true), 0},
      {"LowAboveHigh", NumKey(9, false), NumKey(8, true), 0},
      {"WholeIndex", NumKey(std::numeric_limits<int32_t>::min(), false),
       NumKey(std::numeric_limits<int32_t>::max(), true), kRows},
      {"BeforeEveryKey", NumKey(-10, false), NumKey(-1, true), 0},
      {"AfterEveryKey", NumKey(kValues, false), NumKey(kValues + 10, true), 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Cursor->CountKeysInRange(c.Low.data(), c.High.data()), c.Expected) << c.Name;
  }
  // One exact key of the unique primary index: 1 when there, else 0.
  Cursor->SelectIndex(0);
  // The same buffer serves as low and high, so a key counts only if it matches exactly. This key
  // has no record-ID suffix to widen, unlike the keys from NumKey. Id 5 exists, and 1201 is one
  // past the last row.
  TKey key{};
  key[0] = 1;
  for (const auto& [id, expected] : {std::pair{5, 1u}, std::pair{kRows + 1, 0u}}) {
    IntegerToKeyBytes(id, key.data() + 1);
    EXPECT_EQ(Cursor->CountKeysInRange(key.data(), key.data()), expected) << id;
  }
}

// A low key just after the last key of the first leaf: the range starts on the
// next leaf, in an index with counts (bynum) and in one without (the text
// index, which every title word of the fixture reaches too).
TEST_F(ManyLeavesTest, LowKeyAfterALeafsLastKeyStartsOnTheNextLeaf) {
  for (const uint8_t slot : {uint8_t{1}, TextIndexSlot}) {
    TIndexFile& index = *Cursor->Table()->IndexFile();
    const TKeyLayout layout(index.GetIndexDescriptor(slot), slot,
                            Cursor->Table()->DataFile().Fields(), Cursor->GetLocaleID());
    // The tree is built by hand from the index descriptor so that the test can look at a leaf and
    // call CountTreeKeys directly, without going through the cursor's own range methods.
    TBTree tree(index, slot, layout, Cursor->Table(), Cursor.get());
    TBTreeNavigator navigator(tree);
    TKey low{}, high{};
    // The leaf is loaded under the table's read lock. The navigator and the count below are used
    // directly, so the test has to take and release that lock itself.
    Cursor->BeginRead();
    navigator.GotoFirstKey();
    const TPageContent& leaf = navigator.Place().Leaf;
    const size_t inFirstLeaf = leaf.GetKeyCount();
    // Slots are numbered from 1, so the key count is also the number of the last slot. The key is
    // copied out because it is changed below.
    std::memcpy(low.data(), leaf.GetSlotKey(inFirstLeaf), layout.KeySize());
    Cursor->ReleaseReadLock();
    // Without a following leaf the test would prove nothing, so this is required first.
    ASSERT_NE(leaf.GetNextPage(), 0u) << int(slot);
    // One unit above the last key: its record-ID suffix stepped up.
    size_t position = layout.KeySize() - 1;
    // The new low key is above everything on the first leaf, yet a descent may still land there.
    // The count must then move on to the next leaf rather than end with 0.
    layout.IncrementKeyAt(low.data(), position, layout.KeySize());
    layout.SetHighestKey(high.data());
    // The text index has one key for each word of a title, two per row here, so 2400 keys against
    // 1200 in the number index. Taking off the keys of the first leaf gives the expected count.
    const uint64_t all = slot == TextIndexSlot ? uint64_t{kRows} * 2 : kRows;
    Cursor->BeginRead();
    EXPECT_EQ(CountTreeKeys(tree, low.data(), high.data()), all - inFirstLeaf) << int(slot);
    Cursor->ReleaseReadLock();
  }
}

// ---- Text-search estimates (the text index keeps no counts: leaf walks) ------------

TEST_F(KeyCountsTest, TextSearchEstimateIsItsRarestWord) {
  auto cursor = NotesCursor();
  // "filler" in all 400 titles (many leaves), "common" in 50, "rare" in 3.
  for (int32_t i = 1; i <= 400; ++i) {
    std::string title = "filler";
    if (i <= 50) title += " common";
    // "rare" goes to rows 20, 40 and 60, but row 60 no longer has "common". Two rows hold both
    // words, while the estimate for "common rare" is 3: it is the smallest count among the words
    // and so an upper bound, not the exact result.
    if (i % 20 == 0 && i <= 60) title += " rare";
    Append(*cursor, {i, title, std::nullopt, i});
  }
  struct TCase {
    const char* Search;
    uint64_t Expected;
  } const cases[] = {
      {"common rare", 3}, {"common", 50},        {"filler", 400},  {"fil*", 400},
      {"RARE the", 3},    {"missing common", 0}, {"the and", 400},  // stop words only: every live record
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(cursor->CountTextIndexMatches(kTitle, "title", c.Search), c.Expected) << c.Search;
  }
  // Words are counted by field: "filler" is in all the titles, but the bodies are NULL, so a
  // search of the body finds none.
  EXPECT_EQ(cursor->CountTextIndexMatches(kBody, "body", "filler"), 0u);
}

// ---- Record bitmaps ------------------------------------------------------------------

TEST_F(KeyCountsTest, AndTestsOnlyTheRecordsAlreadyInTheBitmap) {
  auto cursor = TenNumbers();
  TRecordsBitmap bitmap;
  // With an And parent the bitmap is input as well as output, so it needs its size and its bits
  // before the call.
  bitmap.SetSize(10);
  for (uint32_t n : {2u, 4u, 6u}) bitmap.SetBit(n);
  std::vector<uint32_t> tested;
  // Notes the record numbers it is given, so the test sees which records were read and in what
  // order, not just the outcome. Record 2 fails the test and loses its bit; 4 and 6 keep theirs.
  const TFilterRecordCallback callback = [&](void*, std::span<const uint8_t>, uint32_t n) {
    tested.push_back(n);
    return n > 3;
  };
  cursor->FilterBitmapRecords(bitmap, nullptr, callback, nullptr, FilterParentAnd);
  EXPECT_EQ(tested, (std::vector<uint32_t>{2, 4, 6}));
  EXPECT_EQ(bitmap.CountSet(), 2u);
  EXPECT_TRUE(bitmap.GetBit(4) && bitmap.GetBit(6));
}

TEST_F(KeyCountsTest, OtherParentsTestEveryRecordAndDropTheDeleted) {
  auto cursor = TenNumbers();
  std::vector<uint8_t> record;
  // EditRecord fills the buffer that DeleteRecord takes. The edit itself is not wanted and is
  // cancelled before the delete.
  EditRecord(*cursor, 10, record);
  cursor->CancelRecord();
  cursor->DeleteRecord(record);
  TRecordsBitmap bitmap;
  TExpTree filter = cursor->CompileFieldExpression("num > 7");
  // The bitmap comes in empty and is sized to 10, as the deleted record still takes up a physical
  // place. Records 8, 9 and 10 had num above 7, but 10 is deleted, which leaves two.
  cursor->FilterBitmapRecords(bitmap, filter.get(), {}, nullptr, 0);
  EXPECT_EQ(bitmap.Size(), 10u);
  EXPECT_EQ(bitmap.CountSet(), 2u);
  EXPECT_TRUE(bitmap.GetBit(8) && bitmap.GetBit(9));
  // Setting all the bits brings back the deleted record's bit, so the next call has something to
  // remove: 10 - 1 = 9.
  bitmap.SetAll();
  cursor->RemoveDeletedFromBitmap(bitmap);
  EXPECT_EQ(bitmap.CountSet(), 9u);
  EXPECT_FALSE(bitmap.GetBit(10));
}

TEST_F(KeyCountsTest, ARecordChangedUnderTheTestLeavesTheSetAndTheScanGoesOn) {
  auto cursor = TenNumbers();
  TRecordsBitmap bitmap;
  const TFilterRecordCallback callback = [&](void*, std::span<const uint8_t>, uint32_t n) {
    // Stands in for a record that changes or goes away while it is being tested. This error code
    // drops record 3 from the set and the other nine are still tested.
    if (n == 3) RaiseError(TOLVAN_KEYORRECDELETED, {});
    return true;
  };
  cursor->FilterBitmapRecords(bitmap, nullptr, callback, nullptr, 0);
  EXPECT_EQ(bitmap.CountSet(), 9u);
  EXPECT_FALSE(bitmap.GetBit(3));
  // An error of another kind must reach the caller and not be taken for a record that fails the
  // test. The return type is spelled out because the body has no return statement, and a lambda
  // deduced as void would not fit the callback type.
  const TFilterRecordCallback failing = [&](void*, std::span<const uint8_t>, uint32_t) -> bool {
    RaiseError(TOLVAN_INDEXCORRUPT, {});
  };
  EXPECT_EQ(ErrorCodeOf([&] { cursor->FilterBitmapRecords(bitmap, nullptr, failing, nullptr, 0); }),
            TOLVAN_INDEXCORRUPT);
}

TEST_F(KeyCountsTest, FilterValuesOfNullFields) {
  auto cursor = NotesCursor();
  Append(*cursor, {1, std::nullopt, std::nullopt, {}});
  Append(*cursor, {2, "named", "with a body", 2});
  TRecordsBitmap bitmap;
  // Record 1 has NULL in all the fields filtered on. It fails the comparisons and the text search,
  // but counts as zero occurrences of the word, so it is the one that passes the TEXTOCCURS
  // filter.
  struct TCase {
    const char* Filter;
    std::vector<uint32_t> Passing;
  } const cases[] = {
      {"num > 0", {2}},
      {"title = 'named'", {2}},
      {"TEXTOCCURS('body' IN body) = 0", {1}},
      {"TEXTSEARCH('body' IN body)", {2}},
  };
  for (const TCase& c : cases) {
    TExpTree filter = cursor->CompileFieldExpression(c.Filter);
    // The bitmap is reused from one filter to the next. With parent 0 each call must work out the
    // set anew; the third case passes record 1 right after a set that held only record 2.
    cursor->FilterBitmapRecords(bitmap, filter.get(), {}, nullptr, 0);
    std::vector<uint32_t> passing;
    // FindNext moves `n` to the next set bit and returns false when none is left. Starting from 0
    // takes in record 1.
    for (uint32_t n = 0; bitmap.FindNext(n);) passing.push_back(n);
    EXPECT_EQ(passing, c.Passing) << c.Filter;
  }
  // Evaluating the body filters reads BLOBs, and none of them may still be open once the filters
  // have run.
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

// ---- Table information and handlers --------------------------------------------------

TEST_F(KeyCountsTest, TableInformationOpenAndClosed) {
  TTableDefinition definition = NotesDefinition();
  definition.Encrypted = true;
  definition.Password = "rahsia";
  Create(*Db, "notes", definition);
  // These values are read through a cursor that was not opened, and before the second cursor opens
  // the table, so they cannot come from an open table's state. The open cursor must then report
  // the same.
  auto closed = NewCursor(*Db, "notes");
  EXPECT_EQ(closed->GetPhysicalRecordCount(), 0u);
  const double lastUpdated = closed->GetTableLastUpdated();
  const std::string description = closed->GetTableDescription();
  const bool encrypted = closed->GetTableEncrypted();
  const std::string password = closed->GetTablePassword();
  auto open = OpenCursor(*Db, "notes");
  EXPECT_EQ(open->GetTableLastUpdated(), lastUpdated);
  EXPECT_GT(lastUpdated, 40000.0);  // a date of this century
  EXPECT_EQ(description, "Notes of the day");
  EXPECT_EQ(open->GetTableDescription(), description);
  EXPECT_TRUE(encrypted);
  EXPECT_TRUE(open->GetTableEncrypted());
  EXPECT_EQ(password, "rahsia");
  EXPECT_EQ(open->GetTablePassword(), "rahsia");
  Append(*open, {1, "a title", std::string(200, 'x'), 1});
  Append(*open, {2, "a title", std::nullopt, 2});
  EXPECT_EQ(open->GetPhysicalRecordCount(), 2u);
  EXPECT_GT(open->GetIndexPageCount(), 0u);
  // 200 bytes need four blocks of 64 (three hold 192), so more than 3 is the least to expect. The
  // second record has no body and adds nothing.
  EXPECT_GT(open->GetBlobBlockCount(), 3u);  // 200 bytes in blocks of 64
}

TEST_F(KeyCountsTest, HandlersAreCalledAndADataLossAnswerCanStand) {
  auto cursor = NotesCursor();
  // The three handlers write to one list, so comparing it checks the order of the calls as well as
  // their arguments.
  std::vector<std::string> calls;
  cursor->SetStepProgressHandler([&](const std::string& step, uint16_t percent) {
    calls.push_back(step + std::to_string(percent));
  });
  cursor->SetLogHandler([&](const std::string& line) { calls.push_back(line); });
  cursor->SetProgressHandler([&](uint16_t percent) { calls.push_back(std::to_string(percent)); });
  cursor->DoStepProgress("verify ", 40);
  cursor->DoLog("a line");
  cursor->DoProgress(99);
  EXPECT_EQ(calls, (std::vector<std::string>{"verify 40", "a line", "99"}));
  // With no handler set the answer is to go on.
  EXPECT_TRUE(cursor->DoDataLost(1, "no handler"));
  int asked = 0;
  // The handler answers through its two reference arguments. It refuses both times and asks not to
  // be called again on the second call, so the third DoDataLost must repeat the refusal without
  // calling it, and `asked` stays at 2.
  cursor->SetDataLostHandler([&](uint8_t, const std::string&, bool& stopAsking, bool& keepGoing) {
    ++asked;
    keepGoing = false;
    stopAsking = asked == 2;
  });
  EXPECT_FALSE(cursor->DoDataLost(1, "first"));
  EXPECT_FALSE(cursor->DoDataLost(1, "second"));
  EXPECT_FALSE(cursor->DoDataLost(1, "not asked"));
  EXPECT_EQ(asked, 2);
  // An empty handler takes the old one away. Logging must then do nothing, so the list keeps its
  // three entries.
  cursor->SetLogHandler({});
  cursor->DoLog("nobody listens");
  EXPECT_EQ(calls.size(), 3u);
}

}  // namespace
}  // namespace tolvan
