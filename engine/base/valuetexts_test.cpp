/*
 * Checks the conversions between SQL text and dates, times, booleans, floats and currency in both
 * directions. Tables pair a value with its text, and rejected inputs are mostly compared with the
 * whole error message, so the wording is fixed as well as the refusal. The last test also changes
 * the regional decimal separator, which outlives a test unless it is put back, and so does it
 * through a scope guard.
 */
#include "engine/base/valuetexts.h"

#include <gtest/gtest.h>

#include "engine/base/dateutils.h"
#include "engine/base/testsupport.h"

namespace tolvan {
namespace {

// Restores the regional separator however a test ends.
struct RegionalComma {
  RegionalComma() { SetRegionalDecimalSeparator(','); }
  // Sets '.' rather than a saved value, so the guard relies on '.' being in force before it.
  ~RegionalComma() { SetRegionalDecimalSeparator('.'); }
};

TEST(ValueTexts, Writers) {
  EXPECT_EQ(DateToSqlText(EncodedDate(2024, 1, 31)), "2024-01-31");
  EXPECT_EQ(DateToSqlText(EncodedDate(5, 3, 7)), "0005-03-07");
  // The digits after the dot are a plain count of milliseconds: 5 ms gives ".5", not ".005". With
  // zero seconds both parts are dropped, so 10:20:00.500 gives "10:20".
  struct Case {
    double time;
    const char* h24;
    const char* h12;
  } cases[] = {
      {EncodedTime(13, 5), "13:05", "01:05 PM"},
      {EncodedTime(0, 0, 7, 250), "00:00:07.250", "12:00:07.250 AM"},
      {EncodedTime(10, 20, 30, 5), "10:20:30.5", "10:20:30.5 AM"},
      {EncodedTime(10, 20, 0, 500), "10:20", "10:20 AM"},
      {EncodedTime(12, 0), "12:00", "12:00 PM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeToSqlText(kClock24, c.time), c.h24);
    EXPECT_EQ(TimeToSqlText(0, c.time), c.h12);
  }
  EXPECT_EQ(DateTimeToSqlText(kClock24, EncodedDate(2024, 1, 31) + EncodedTime(22, 20)),
            "2024-01-31 22:20");
  EXPECT_EQ(BooleanToSqlText(true), "True");
  EXPECT_EQ(BooleanToSqlText(false), "False");
}

TEST(ValueTexts, DateAndTimeReaders) {
  EXPECT_EQ(SqlTextToDate("2024-1-5"), EncodedDate(2024, 1, 5));
  EXPECT_EQ(SqlTextToDate("2024-01-31"), EncodedDate(2024, 1, 31));
  // Leading zeros are optional, but all three parts, the dashes and a real calendar day are
  // required.
  for (const char* bad : {"2024-02-30", "2024/01/05", "2024-01", "0-1-1", "2024-x-1", ""})
    EXPECT_EQ(ConvertErrorText([&] { SqlTextToDate(bad); }),
              std::string("'") + bad + "' is not a valid date");

  struct Case {
    const char* text;
    double time;
  } times[] = {
      {"12:00 AM", 0},
      {"12:00 PM", EncodedTime(12, 0)},
      {"1:30 pm", EncodedTime(13, 30)},
      {"10:20:30.5", EncodedTime(10, 20, 30, 5)},
      {"23:59:59.999", EncodedTime(23, 59, 59, 999)},
      {"am 7:05", EncodedTime(7, 5)},
  };
  for (const auto& c : times) EXPECT_EQ(SqlTextToTime(c.text), c.time) << c.text;
  for (const char* bad : {"13:00 PM", "10", "10.5", "24:00", "10:60", "10:20:30.1000", "a:b"})
    EXPECT_EQ(ConvertErrorText([&] { SqlTextToTime(bad); }),
              std::string("'") + bad + "' is not a valid time");
  EXPECT_EQ(TimeToSqlText(kClock24, SqlTextToTime("10:20:30.5")), "10:20:30.5");

  EXPECT_EQ(SqlTextToDateTime("2024-01-31 10:20 PM"),
            EncodedDate(2024, 1, 31) + EncodedTime(22, 20));
  EXPECT_EQ(SqlTextToDateTime("22:20"), EncodedTime(22, 20));
  EXPECT_EQ(SqlTextToDateTime("2024-01-31"), EncodedDate(2024, 1, 31));
  // Before 1899 the stored fraction is still the time of day.
  const TTimeParts early = DecodeTime(SqlTextToDateTime("1850-06-01 06:00"));
  // For a negative day number -N, the plain sum -N + 0.25 has a fraction of size 0.75, which would
  // read as 18:00 instead of 06:00.
  EXPECT_EQ(early.Hour, 6);
  EXPECT_EQ(DecodeDate(SqlTextToDateTime("1850-06-01 06:00")).Day, 1);
  for (const char* bad : {"x 10:20", "2024-01-31 25:00", "2024-13-01", "10:99"})
    EXPECT_EQ(ConvertErrorText([&] { SqlTextToDateTime(bad); }),
              std::string("'") + bad + "' is not a valid date and time");
}

TEST(ValueTexts, BooleansAndNumbers) {
  for (const char* t : {"True", "TRUE", "true"}) EXPECT_TRUE(SqlTextToBoolean(t));
  EXPECT_FALSE(SqlTextToBoolean("false"));
  EXPECT_EQ(ConvertErrorText([] { SqlTextToBoolean("yes"); }), "'yes' is not a valid boolean");

  struct Case {
    double value;
    const char* text;
  } floats[] = {
      {1.5, "1.5"},
      {0, "0"},
      {-2, "-2"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.0 / 3, "0.333333333333333"},
      {-1.25e-7, "-1.25E-7"},
      {0.1 + 0.2, "0.3"},
  };
  // Texts carry at most 15 significant digits, so 0.1 + 0.2 comes out as "0.3" and a third does
  // not read back exactly.
  for (const auto& c : floats) {
    EXPECT_EQ(FloatToSqlText(c.value), c.text);
    EXPECT_DOUBLE_EQ(SqlTextToFloat(c.text), c.value == 1.0 / 3 ? 0.333333333333333 : c.value);
  }
  EXPECT_THROW(SqlTextToFloat("1,5"), EConvertError);
  EXPECT_THROW(SqlTextToFloat("abc"), EConvertError);
  EXPECT_THROW(SqlTextToFloat("1e"), EConvertError);
  EXPECT_EQ(CurrencyToSqlText(Currency::Parse("-12.5")), "-12.5");
  // The raw value counts ten-thousandths: 12.3456 is 123456.
  EXPECT_EQ(SqlTextToCurrency("12.3456"), Currency::FromRaw(123456));
  {
    // With a regional comma the readers take both separators, while the writers keep the point so
    // that the SQL text does not vary by region.
    RegionalComma comma;
    EXPECT_EQ(SqlTextToFloat("1.5"), 1.5);
    EXPECT_EQ(SqlTextToFloat("1,5"), 1.5);
    EXPECT_EQ(FloatToSqlText(1.5), "1.5");
    EXPECT_EQ(SqlTextToCurrency("2.25"), Currency(2.25));
    EXPECT_EQ(CurrencyToSqlText(Currency(2.25)), "2.25");
  }
}

}  // namespace
}  // namespace tolvan
