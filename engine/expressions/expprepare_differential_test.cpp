// Differential test of filter preparation: random compound filters, prepared
// and as written, must select the same rows under more than one locale.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expprepare.h"
#include "engine/expressions/expvalues.h"

namespace tolvan {
namespace {

using namespace testkit;
using namespace expval;

// Filter number i is built from kFirstSeed + i, so each one can be generated again without running
// those before it.
constexpr uint32_t kFirstSeed = 20261212;
constexpr int kFilters = 400;

// Builds random filter text over the columns that PrepareDifferential defines. The engine is
// seeded explicitly, but the results of uniform_int_distribution may differ between standard
// libraries, so a seed alone need not give the same filter elsewhere.
class TFilterMaker {
 public:
  explicit TFilterMaker(uint32_t seed) : Rng_(seed) {}

  // Each level spends one unit of depth and at most doubles the atoms, so Filter(3) holds no more
  // than 8.
  std::string Filter(int depth) {
    if (depth == 0) return Atom();
    switch (Below(4)) {
      case 0: return "(" + Filter(depth - 1) + " AND " + Filter(depth - 1) + ")";
      case 1: return "(" + Filter(depth - 1) + " OR " + Filter(depth - 1) + ")";
      // NOT exposes a FALSE returned in place of NULL: alone, both select nothing, but by SQL
      // logic NOT FALSE selects the row and NOT NULL does not.
      case 2: return "NOT (" + Filter(depth - 1) + ")";
      default: return Atom();
    }
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap around for 0.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(Rng_); }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Below(N)];
  }

  // Constants that narrow into the columns' types exactly, inexactly or not
  // at all.
  std::string Number() {
    // Many values sit at or just past a type's limit: -32768 fits a SMALLINT and -32769 does not,
    // 65535 fits a WORD and 65535.5 does not, and 9.5e18 exceeds a LARGEINT. The entry 2 + 0.5 has
    // to be folded first.
    static const char* const kNumbers[] = {"-100000", "-40000", "-32769", "-32768",  "-5",
                                           "-2.5",    "0",      "1",      "2.5",     "3",
                                           "5",       "32767",  "65535",  "65535.5", "70000",
                                           "1.255",   "1.25",   "9.5e18", "-9.5e18", "2 + 0.5"};
    return Pick(kNumbers);
  }
  std::string Compare() {
    static const char* const kOps[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    return Pick(kOps);
  }
  // LIKE patterns over a small alphabet; the escape character always has a
  // character to escape.
  std::string Pattern() {
    static const char* const kPieces[] = {"a", "b", "A", "%", "_", "\\%", "\\_", "c"};
    std::string p;
    // Below(5) is drawn once, giving 0 to 4 pieces, so the empty pattern occurs too.
    for (size_t n = Below(5); n > 0; --n) p += Pick(kPieces);
    return p;
  }
  std::string Text() {
    // None of these ends in an asterisk: preparation treats that as a wildcard and plain
    // evaluation does not, so the two would differ by design.
    static const char* const kTexts[] = {"ab", "AB", "a", "", "b%", "abc", "B"};
    return Pick(kTexts);
  }

  std::string Atom() {
    static const char* const kNumeric[] = {"s", "w", "qty", "amt", "big"};
    static const char* const kColumns[] = {"s", "w", "qty", "amt", "big", "name", "d"};
    switch (Below(10)) {
      // Two of the ten draws lead here, which makes plain numeric comparisons twice as frequent as
      // the other kinds.
      case 0:
      case 1: return std::string(Pick(kNumeric)) + Compare() + Number();
      case 2:
        return std::string("name") + (Below(2) ? " NOT" : "") + " LIKE '" + Pattern() +
               "' ESCAPE '\\'";
      case 3:
        return std::string(Pick(kNumeric)) + (Below(2) ? " NOT" : "") + " IN (" + Number() + ", " +
               Number() + ", " + Number() + ")";
      case 4:
        // The bounds are drawn independently, so the lower one may exceed the upper one.
        return std::string(Pick(kNumeric)) + (Below(2) ? " NOT" : "") + " BETWEEN " + Number() +
               " AND " + Number();
      case 5: return std::string(Pick(kColumns)) + (Below(2) ? " IS NOT NULL" : " IS NULL");
      // The same case function on both sides makes PrepareComparison mark the node as
      // case-insensitive.
      case 6: return "UPPER(name)" + Compare() + "UPPER('" + Text() + "')";
      // Without an ESCAPE clause, TryPrefixLike has no escape character and takes a backslash in
      // the pattern as ordinary text.
      case 7: return "UPPER(name) LIKE '" + Pattern() + "'";
      case 8: return "name" + Compare() + "'" + Text() + "'";
      default:
        // The days run from 6 to 8 January. Midnight converts exactly to the DATE type of d, while
        // 12:00:00 does not and takes the inexact path.
        return "d" + Compare() + "CAST('2024-01-0" + std::to_string(6 + Below(3)) +
               (Below(2) ? " 12:00:00" : " 00:00:00") + "' AS TIMESTAMP)";
    }
  }

  std::mt19937 Rng_;
};

struct TRow {
  const char* Name;  // null: every column NULL
  int16_t S;
  uint16_t W;
  int32_t Qty;
  int64_t AmtRaw;
  int64_t Big;
  int32_t Day;  // 738892 is 7 January 2024
};

// The rows lie on and beside the constants of Number, such as 65535 and 65534 for w, and include
// type limits. The empty name is a value, distinct from the NULL of the last row.
const TRow kRows[] = {
    {"abc", -32768, 0, INT32_MIN, -12500, INT64_MIN, 738891},
    {"ABx", -3, 1, -3, 12500, -1, 738892},
    {"a%", -2, 5, -2, 12600, 0, 738893},
    {"", 0, 65535, 2, 12550, INT64_MAX, 1},
    {"%", 3, 65534, 3, 0, 5, 738892},
    {"b_", 32767, 7, 5, 13000, 7, 738900},
    {"aB", 1, 3, 70000, 10000, 9, 738892},
    {nullptr, 0, 0, 0, 0, 0, 0},
};

class PrepareDifferential : public ::testing::TestWithParam<uint32_t> {
 protected:
  PrepareDifferential() {
    Record.Define("name", fldSTRING, 21).Define("s", fldSMALLINT, 2).Define("w", fldWORD, 2);
    Record.Define("qty", fldINTEGER, 4).Define("amt", fldBCD, BCD_SIZE, 0, 2);
    Record.Define("big", fldLARGEINT, 8).Define("d", fldDATE, 4);
  }

  // Record is reused for all rows, so both branches must cover all seven columns; a skipped one
  // would keep the value of the row before.
  void Load(const TRow& row) {
    if (row.Name == nullptr) {
      for (const char* c : {"name", "s", "w", "qty", "amt", "big", "d"}) Record.SetNull(c);
      return;
    }
    Record.SetText("name", row.Name).Set<int16_t>("s", row.S).Set<uint16_t>("w", row.W);
    Record.Set<int32_t>("qty", row.Qty).SetBcd("amt", Currency::FromRaw(row.AmtRaw), 2);
    Record.Set<int64_t>("big", row.Big).Set<int32_t>("d", row.Day);
  }

  // The result is written into the tree's root, hence the non-const parameter. A NULL result
  // counts as not selected, as in a WHERE clause.
  bool Selects(TExpToken& tree, uint32_t locale) {
    EvaluateExpression(tree, ContextFor(Record, locale));
    return !tree.IsNull && BooleanOf(tree);
  }

  TTestRecord Record;
};

TEST_P(PrepareDifferential, PreparedAndWrittenFiltersSelectTheSameRows) {
  const uint32_t locale = GetParam();
  for (int i = 0; i < kFilters; ++i) {
    const uint32_t seed = kFirstSeed + static_cast<uint32_t>(i);
    const std::string filter = TFilterMaker(seed).Filter(3);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + filter);
    TExpTree plain = Verified(Record, filter, true);
    // Preparation gets a tree of its own, so evaluating plain cannot affect what is prepared.
    TExpTree source = Verified(Record, filter, true);
    // Prepared once and then evaluated for every row, so a value wrongly kept from one row would
    // show up in the next.
    TExpTree prepared =
        PrepareExpressionTree(source.get(), ContextFor(Record, locale), false, false);
    for (const TRow& row : kRows) {
      Load(row);
      ASSERT_EQ(Selects(*prepared, locale), Selects(*plain, locale))
          << "row " << (row.Name ? row.Name : "NULL");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, PrepareDifferential, ::testing::Values(0u, 1033u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           // The suffix keeps the names distinct, as in Locale0 and Locale1033,
                           // and uses only letters and digits because GoogleTest rejects most
                           // other characters.
                           return "Locale" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tolvan
