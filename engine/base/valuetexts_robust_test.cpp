// Randomized robustness of the fixed value texts and their checks: random and
// damaged texts read or raise EConvertError, the checks agree with the
// readers, odd numbers (NaN, infinities, huge) write without undefined
// behaviour, and written values read back equal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/base/converterror.h"
#include "engine/base/engineerror.h"
#include "engine/base/valuechecks.h"
#include "engine/base/valuetexts.h"

namespace tolvan {
namespace {

// Fragments of dates, times, numbers and booleans, and things that are none.
const char* const Fragments[] = {
    "0",    "1",  "9",  "12",    "31",   "2024",       "99999",
    "-",    "+",  ".",  ":",     "/",    " ",          "E",
    "e",    "AM", "PM", "T",     "TRUE", "fa",         "\t",
    "\xff", "00", "60", "1e308", "-0",   "4294967296", "9223372036854775808",
    "\0",   "x"};

std::string RandomText(std::mt19937& random) {
  std::string text;
  const int count = static_cast<int>(random() % 9);
  for (int i = 0; i < count; ++i) text += std::string(Fragments[random() % std::size(Fragments)]);
  return text;
}

// Calls a reader; answers whether it read (EConvertError: false).
template <typename F>
bool Reads(F&& f) {
  try {
    f();
    return true;
  } catch (const EConvertError&) {
    return false;
  } catch (const ETOLVANEngineError&) {  // a value beyond the type's range
    return false;
  }
}

TEST(ValueTextsRobust, RandomTextsReadOrRaiseAndChecksAgree) {
  std::mt19937 random(1899);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomText(random);
    const bool date = Reads([&] { (void)SqlTextToDate(text); });
    const bool time = Reads([&] { (void)SqlTextToTime(text); });
    const bool stamp = Reads([&] { (void)SqlTextToDateTime(text); });
    const bool boolean = Reads([&] { (void)SqlTextToBoolean(text); });
    const bool number = Reads([&] { (void)SqlTextToFloat(text); });
    (void)Reads([&] { (void)SqlTextToCurrency(text); });
    (void)ReadDecimalNumber(text, ',');
    // A text the checks accept must read.
    EXPECT_TRUE(date || !IsDateText(text)) << text;
    EXPECT_TRUE(time || !IsTimeText(text)) << text;
    EXPECT_TRUE(stamp || !IsTimestampText(text)) << text;
    EXPECT_TRUE(boolean || !IsBooleanText(text)) << text;
    EXPECT_TRUE(number || !IsFloatText(text)) << text;
    (void)IsBcdText(text);
    (void)IsWordText(text);
    (void)IsIntegerText(text);
    (void)IsSmallIntText(text);
    (void)IsLargeIntText(text);
    (void)IsLocalDateText(text);
    (void)IsLocalDateTimeText(text);
    (void)IsLocalTimeText(text);
  }
}

TEST(ValueTextsRobust, OddNumbersWriteWithoutUndefinedBehaviour) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Date: the text of the day, or nullptr when the day lies outside years
  // 1..9999 and every date or time text is refused with an engine error.
  struct TCase {
    double Value;
    const char* Float;
    const char* Date;
  };
  const TCase cases[] = {
      {kNaN, "NAN", nullptr},
      {kInf, "INF", nullptr},
      {-kInf, "-INF", nullptr},
      {1e300, "1E300", nullptr},
      {-1e300, "-1E300", nullptr},
      {9.9e15, "9.9E15", nullptr},
      {-693593.0, "-693593", "0001-01-01"},
      {-693594.0, "-693594", nullptr},
      {-693595.0, "-693595", nullptr},
      {2958465.9999999, "2958465.9999999", "9999-12-31"},
      {2958466.0, "2958466", nullptr},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324", "1899-12-30"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308", nullptr},
      {std::numeric_limits<double>::lowest(), "-1.79769313486232E308", nullptr},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FloatToSqlText(c.Value), c.Float) << c.Float;
    const bool inRange = c.Date != nullptr;
    if (inRange) {
      EXPECT_EQ(DateToSqlText(c.Value), c.Date);
    }
    EXPECT_EQ(Reads([&] { (void)DateToSqlText(c.Value); }), inRange) << c.Float;
    EXPECT_EQ(Reads([&] { (void)TimeToSqlText(kClock24, c.Value); }), inRange) << c.Float;
    EXPECT_EQ(Reads([&] { (void)DateTimeToSqlText(0, c.Value); }), inRange) << c.Float;
  }
}

TEST(ValueTextsRobust, WrittenValuesReadBackEqual) {
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    // Whole days from 0001-01-01 to 9999-12-31, times to the millisecond.
    const double day = -693593.0 + static_cast<double>(random() % 3652059);
    EXPECT_EQ(SqlTextToDate(DateToSqlText(day)), day);
    // The text drops the milliseconds of a time whose second is 0, so
    // those are left out here.
    double ms = static_cast<double>(random() % 86400000);
    if (static_cast<int64_t>(ms) / 1000 % 60 == 0) ms -= static_cast<int64_t>(ms) % 1000;
    const double fraction = ms / 86400000.0;
    EXPECT_NEAR(SqlTextToTime(TimeToSqlText(kClock24, fraction)), fraction, 0.5 / 86400000.0);
    EXPECT_NEAR(SqlTextToTime(TimeToSqlText(0, fraction)), fraction, 0.5 / 86400000.0);
    const Currency money =
        Currency::FromRaw(static_cast<int64_t>(random()) * 99991 - (int64_t{1} << 40));
    EXPECT_EQ(SqlTextToCurrency(CurrencyToSqlText(money)).Raw(), money.Raw());
    const double number = std::ldexp(static_cast<double>(random()) - 2147483648.0,
                                     static_cast<int>(random() % 200) - 100);
    const double back = SqlTextToFloat(FloatToSqlText(number));
    EXPECT_NEAR(back, number, std::fabs(number) * 1e-14);
  }
}

}  // namespace
}  // namespace tolvan
