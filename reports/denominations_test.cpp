// The notes and coins of a cash net pay, exact to the sen.
#include "reports/defs/denominations.h"

#include <gtest/gtest.h>

#include <string>

namespace lumen {
namespace {

using tolvan::Currency;
using Counts = std::array<int64_t, 11>;

struct TDenominationCase {
  const char* Amount;
  Counts Expected;
};

const TDenominationCase kCases[] = {
    {"1234.56", {12, 0, 1, 1, 0, 4, 1, 0, 0, 1, 1}},
    {"0.05", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
    {"0.01", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    {"188.88", {1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 3}},
    {"0.29", {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 4}},
    // Amounts whose decimal digits a double cannot hold exactly.
    {"0.07", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
    {"4.35", {0, 0, 0, 0, 0, 4, 0, 1, 1, 1, 0}},
    {"1000000.10", {10000, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {"0", {}},
    {"-12.50", {}},
};

TEST(DenominationsTest, CountsEachNoteAndCoin) {
  for (const TDenominationCase& c : kCases) {
    EXPECT_EQ(Denominations(Currency::Parse(c.Amount)), c.Expected) << c.Amount;
  }
}

// Whatever the amount, the counts pay it back to the sen.
TEST(DenominationsTest, CountsAddUpToTheAmount) {
  for (int64_t sen = 1; sen <= 100000; sen += 7) {
    const Counts counts = Denominations(Currency::FromRaw(sen * 100));
    int64_t total = 0;
    for (size_t i = 0; i < counts.size(); ++i) total += counts[i] * kDenominationSen[i];
    EXPECT_EQ(total, sen);
  }
}

}  // namespace
}  // namespace lumen
