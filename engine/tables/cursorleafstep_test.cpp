// A cursor stepping in index order takes a step that stays inside its leaf
// from its copy of the leaf, while that copy is provably the cached page.
// Whatever another cursor changes between two steps (a key added after or
// before the current one, the next key deleted, the leaf split), a filter
// hiding runs of keys up to and over a leaf's end, and a range ending or
// starting on every slot must leave each step, forward and back, on the
// record and the position the index order gives.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/tables/cursorfind_fixture.h"

namespace tolvan {
namespace {

// The rows first written have keys kGap apart, so that added ones fit in
// between.
constexpr int32_t kGap = 100;
constexpr int32_t kRows = 300;

enum class TOtherChange { None, AddNext, AddPrior, DeleteNext, SplitLeaf, ModifyNext, RewriteNext };

class CursorLeafStepFixture : public CursorFindTest {
 protected:
  // Rows a = b = i * kGap on small index pages (a few dozen keys a leaf);
  // runs of 7 of them in every 21 have s 'y', the rest s 'x'.
  void SetUp() override {
    TTableDefinition definition = RowsDefinition();
    definition.IndexPageSize = 1024;
    Create(*Db, "rows", definition);
    Other = OpenCursor(*Db, "rows");
    Other->SwitchIndex(kByAB);
    for (int32_t i = 0; i < kRows; ++i) Add(i * kGap, (i / 7) % 3 != 2);
  }

  void Add(int32_t a, bool shown) {
    Append(*Other, {a, shown ? "x" : "y", a});
    Rows[a] = shown;
  }

  // Deletes the row of `a` through the other cursor.
  void Delete(int32_t a) {
    const std::vector<uint8_t> key = Values(*Other, {a, {}, {}});
    Other->SetRange(false, key, 1, key, 1);
    Other->SetToBegin();
    std::vector<uint8_t> record(Other->GetRecordBufferLength());
    ASSERT_EQ(Other->GetNextRecord(record), 0) << a;
    Other->DeleteRecord(record);
    Other->ResetRange();
    Rows.erase(a);
  }

  // Turns the row of `a` from shown to hidden or back through the other
  // cursor (`flip`), its keys of this index kept; or writes the row again
  // as it stands: a change of the data file alone, no index page touched.
  void Modify(int32_t a, bool flip = true) {
    const std::vector<uint8_t> key = Values(*Other, {a, {}, {}});
    Other->SetRange(false, key, 1, key, 1);
    Other->SetToBegin();
    std::vector<uint8_t> record(Other->GetRecordBufferLength());
    ASSERT_EQ(Other->GetNextRecord(record), 0) << a;
    Other->GetCurrentRecord(record, true);
    if (flip) {
      Rows[a] = !Rows[a];
      Other->SetFieldText(kS, record, Rows[a] ? "x" : "y");
    }
    Other->ModifyRecord(record);
    Other->ResetRange();
  }

  // Position of the row of `a` in the whole index (1-based).
  uint32_t Rank(int32_t a) const {
    return static_cast<uint32_t>(std::distance(Rows.begin(), Rows.find(a))) + 1;
  }

  static int32_t B(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kB, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }

  std::unique_ptr<TDataCursor> IndexCursor() {
    auto cursor = OpenCursor(*Db, "rows");
    cursor->SwitchIndex(kByAB);
    return cursor;
  }

  // Another cursor's change next to the current row `at`, on the side a
  // walk in direction `d` (1, -1) goes to.
  void ChangeNear(TOtherChange change, int32_t at, int32_t d) {
    switch (change) {
      case TOtherChange::None:
        break;
      case TOtherChange::AddNext:
        Add(at + d, true);
        break;
      case TOtherChange::AddPrior:
        Add(at - d, true);
        break;
      case TOtherChange::DeleteNext: {
        auto it = Rows.find(at);
        if (d > 0 ? ++it != Rows.end() : it-- != Rows.begin()) Delete(it->first);
        break;
      }
      case TOtherChange::SplitLeaf:
        for (int32_t k = 1; k <= 24; ++k) Add(at + d * k, k % 2 == 0);
        break;
      case TOtherChange::ModifyNext:
      case TOtherChange::RewriteNext: {
        auto it = Rows.find(at);
        if (d > 0 ? ++it != Rows.end() : it-- != Rows.begin())
          Modify(it->first, change == TOtherChange::ModifyNext);
        break;
      }
    }
  }

  std::unique_ptr<TDataCursor> Other;
  // a -> whether the filter s = 'x' shows the row.
  std::map<int32_t, bool> Rows;
};

struct TLeafStepCase {
  const char* Name;
  TOtherChange Change;
  bool Forward;
  bool Filtered;  // only the rows of s 'x'
};

class CursorLeafStepTest : public CursorLeafStepFixture,
                           public ::testing::WithParamInterface<TLeafStepCase> {
 protected:
  // The row a step from `at` (none: from the start of the walk) lands on.
  std::optional<int32_t> Expected(std::optional<int32_t> at) const {
    const TLeafStepCase& c = GetParam();
    if (c.Forward) {
      for (auto it = at ? Rows.upper_bound(*at) : Rows.begin(); it != Rows.end(); ++it) {
        if (!c.Filtered || it->second) return it->first;
      }
    } else {
      for (auto it = at ? Rows.lower_bound(*at) : Rows.end(); it != Rows.begin();) {
        --it;
        if (!c.Filtered || it->second) return it->first;
      }
    }
    return std::nullopt;
  }

  // Another cursor's change next to the current row `at`, on the side the
  // walk goes to.
  void Change(int32_t at) { ChangeNear(GetParam().Change, at, GetParam().Forward ? 1 : -1); }
};

TEST_P(CursorLeafStepTest, EveryStepLandsWhereTheIndexOrderPutsIt) {
  const TLeafStepCase& c = GetParam();
  auto cursor = IndexCursor();
  if (c.Filtered) {
    cursor->ActivateFilter(
        cursor->AddFilter(nullptr, "s = 'x'", nullptr, false, {}, false, false, false, false));
    // The filter's records as a bitmap: the steps pass over hidden keys.
    ASSERT_TRUE(cursor->GetFilteredKeyList().empty());
  }
  if (c.Forward) {
    cursor->SetToBegin();
  } else {
    cursor->SetToEnd();
  }
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::optional<int32_t> at;
  int changes = 0;
  for (int n = 0;; ++n) {
    const std::optional<int32_t> want = Expected(at);
    const uint16_t code = c.Forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record);
    if (!want) {
      EXPECT_NE(code, 0) << n;
      break;
    }
    ASSERT_EQ(code, 0) << n;
    ASSERT_EQ(B(*cursor, record), *want) << n;
    ASSERT_EQ(cursor->GetPosition(), Rank(*want)) << n;
    at = *want;
    // Next to every third row first written.
    if (*at % kGap == 0 && (*at / kGap) % 3 == 1) {
      Change(*at);
      ++changes;
    }
  }
  EXPECT_GT(changes, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CursorLeafStepTest,
    ::testing::Values(TLeafStepCase{"None", TOtherChange::None, true, false},
                      TLeafStepCase{"NoneBack", TOtherChange::None, false, false},
                      TLeafStepCase{"AddNext", TOtherChange::AddNext, true, false},
                      TLeafStepCase{"AddNextBack", TOtherChange::AddNext, false, false},
                      TLeafStepCase{"AddPrior", TOtherChange::AddPrior, true, false},
                      TLeafStepCase{"AddPriorBack", TOtherChange::AddPrior, false, false},
                      TLeafStepCase{"DeleteNext", TOtherChange::DeleteNext, true, false},
                      TLeafStepCase{"DeleteNextBack", TOtherChange::DeleteNext, false, false},
                      TLeafStepCase{"SplitLeaf", TOtherChange::SplitLeaf, true, false},
                      TLeafStepCase{"SplitLeafBack", TOtherChange::SplitLeaf, false, false},
                      TLeafStepCase{"Filtered", TOtherChange::None, true, true},
                      TLeafStepCase{"FilteredBack", TOtherChange::None, false, true},
                      TLeafStepCase{"FilteredDeleteNext", TOtherChange::DeleteNext, true, true},
                      TLeafStepCase{"FilteredSplitLeafBack", TOtherChange::SplitLeaf, false,
                                    true}),
    [](const auto& info) { return std::string(info.param.Name); });

// TLeafSteps takes a forward walk's steps inside a leaf with the place
// settled later: each step reads the record GetNextRecord reads, and once
// settled the cursor stands where a cursor walked by GetNextRecord stands,
// whatever another cursor changed between two steps, and has taken in the
// change as that read does. A change (of the data file alone too), a filter
// or strict change detection leave the step to GetNextRecord.
struct TSettledPlace {
  bool Bof = false, Eof = false;
  uint32_t Record = 0, Position = 0;
  std::vector<uint8_t> Bookmark, Current;
  bool Changed = false;
  bool operator==(const TSettledPlace&) const = default;
};

TSettledPlace PlaceOf(TDataCursor& cursor) {
  const std::span<uint8_t> current = cursor.GetCurrentRecordData();
  return {cursor.IsBOF(),       cursor.IsEOF(),       cursor.GetPhysicalRecordNumber(),
          cursor.GetPosition(), cursor.GetBookmark(), {current.begin(), current.end()},
          cursor.TableChanged()};
}

struct TLeafStepsCase {
  const char* Name;
  TOtherChange Change;
  bool Filtered;  // only the rows of s 'x'
  bool Strict;    // strict change detection
};

class CursorLeafStepsTest : public CursorLeafStepFixture,
                            public ::testing::WithParamInterface<TLeafStepsCase> {};

TEST_P(CursorLeafStepsTest, StepsReadAndSettleAsGetNextRecord) {
  const TLeafStepsCase& c = GetParam();
  Session->SetStrictChangeDetection(c.Strict);
  auto plain = IndexCursor();
  auto stepped = IndexCursor();
  for (TDataCursor* cursor : {plain.get(), stepped.get()}) {
    if (c.Filtered)
      cursor->ActivateFilter(
          cursor->AddFilter(nullptr, "s = 'x'", nullptr, false, {}, false, false, false, false));
    cursor->SetToBegin();
  }
  std::vector<uint8_t> want(plain->GetRecordBufferLength());
  std::vector<uint8_t> got(stepped->GetRecordBufferLength(), 0xEE);
  int taken = 0, changes = 0;
  bool changed = false;
  {
    TDataCursor::TLeafSteps steps(*stepped, got);
    for (int n = 0;; ++n) {
      const uint16_t code = plain->GetNextRecord(want);
      bool byStep = steps.Step();
      // The step after another cursor's change refreshes the place first.
      if (changed) {
        EXPECT_FALSE(byStep) << n;
      }
      changed = false;
      if (!byStep) {
        steps.Settle();
        ASSERT_EQ(stepped->GetNextRecord(got), code) << n;
      }
      taken += byStep;
      if (code != 0) break;
      ASSERT_EQ(got, want) << n;
      ASSERT_EQ(stepped->GetPhysicalRecordNumber(), plain->GetPhysicalRecordNumber()) << n;
      // The place is compared every few steps, so that most steps follow
      // steps not yet settled.
      if (n % 5 == 4) {
        steps.Settle();
        ASSERT_EQ(PlaceOf(*stepped), PlaceOf(*plain)) << n;
      }
      const int32_t at = B(*plain, want);
      if (at % kGap == 0 && (at / kGap) % 3 == 1) {
        steps.Settle();
        ChangeNear(c.Change, at, 1);
        changed = c.Change != TOtherChange::None;
        ++changes;
      }
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(PlaceOf(*stepped), PlaceOf(*plain));
  if (c.Filtered || c.Strict) {
    EXPECT_EQ(taken, 0);
  } else {
    EXPECT_GT(taken, kRows / 4);
  }
  EXPECT_GT(changes, 10);
  Session->SetStrictChangeDetection(false);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CursorLeafStepsTest,
    ::testing::Values(TLeafStepsCase{"None", TOtherChange::None, false, false},
                      TLeafStepsCase{"Strict", TOtherChange::None, false, true},
                      TLeafStepsCase{"AddNext", TOtherChange::AddNext, false, false},
                      TLeafStepsCase{"AddPrior", TOtherChange::AddPrior, false, false},
                      TLeafStepsCase{"DeleteNext", TOtherChange::DeleteNext, false, false},
                      TLeafStepsCase{"SplitLeaf", TOtherChange::SplitLeaf, false, false},
                      TLeafStepsCase{"ModifyNext", TOtherChange::ModifyNext, false, false},
                      TLeafStepsCase{"RewriteNext", TOtherChange::RewriteNext, false, false},
                      TLeafStepsCase{"Filtered", TOtherChange::None, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A range of a from row k - 2 to row k, for every k: its end (and start)
// falls on every slot, a leaf's last and first among them. The walk forward
// stops on the end, the walk back on the start, and the positions count
// from the start of the range.
TEST_F(CursorLeafStepFixture, RangesEndingOnEverySlotStopThere) {
  auto cursor = IndexCursor();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  for (int32_t k = 0; k < kRows; ++k) {
    SCOPED_TRACE(k);
    const int32_t first = std::max(k - 2, 0);
    cursor->SetRange(false, Values(*cursor, {first * kGap, {}, {}}), 1,
                     Values(*cursor, {k * kGap, {}, {}}), 1);
    std::vector<int32_t> forward, back;
    std::vector<uint32_t> positions;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      forward.push_back(B(*cursor, record) / kGap);
      positions.push_back(cursor->GetPosition());
    }
    cursor->SetToEnd();
    while (cursor->GetPriorRecord(record) == 0) back.insert(back.begin(), B(*cursor, record) / kGap);
    std::vector<int32_t> want;
    std::vector<uint32_t> wantPositions;
    for (int32_t i = first; i <= k; ++i) {
      want.push_back(i);
      wantPositions.push_back(static_cast<uint32_t>(i - first + 1));
    }
    ASSERT_EQ(forward, want);
    ASSERT_EQ(back, want);
    ASSERT_EQ(positions, wantPositions);
  }
}

}  // namespace
}  // namespace tolvan
