/*
 * Checks the conversions between text and date, time, timestamp, float and BCD values, first
 * through functions that return the result and then in place, where text and binary value share
 * one byte buffer. Most tests loop over a table of cases and print the failing text or format.
 * Buffer tests put a text in, convert it to its stored form over the same bytes, check that value
 * and convert it back. Some tests change shared settings (clock, local date format, regional
 * decimal separator) and set them again before checking results, so that a failed check does not
 * carry the change into later tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/converterror.h"
#include "engine/base/dateutils.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/base/testsupport.h"
#include "engine/base/valuechecks.h"
#include "engine/base/valuetexts.h"
#include "engine/expressions/valueconvert.h"
#include "engine/expressions/valueconvert_datetimeformat.h"
#include "engine/expressions/valueconvert_decimaltexts.h"
#include "engine/expressions/valueconvert_formattedtexts.h"
#include "engine/expressions/valueconvert_testbuffer.h"

namespace tolvan {
namespace {

// Two-digit years are read against a clock set in 2026.
class FormattedTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The moment is worked out once and captured by value, so each reading of the clock within a
    // test gives 09:00 on 15 June 2026.
    const double now = EncodedDate(2026, 6, 15) + EncodedTime(9, 0);
    SetConversionClock([now] { return now; });
  }
  // Runs after a failed test as well, so the fixed moment does not stay set for tests outside this
  // fixture.
  void TearDown() override { SetConversionClock(nullptr); }
};

TEST_F(FormattedTexts, DatesByFormat) {
  // Proves that the fixed clock is in effect before the two-digit years below depend on it.
  EXPECT_EQ(CurrentYear(), 2026);
  // With the clock in 2026, year 76 reads as 1976 and 75 as 2075, so the window runs from 50 years
  // back to 49 ahead. The digits typed decide, not the format: "24" under yyyy is still 2024,
  // while "0080" is the year 80. One digit is accepted where the format has two.
  struct {
    const char* Format;
    const char* Text;
    double Expected;
  } cases[] = {
      {"dd/mm/yyyy", "05/03/2024", EncodedDate(2024, 3, 5)},
      {"dd/mm/yyyy", "05/03/24", EncodedDate(2024, 3, 5)},
      {"d/m/yy", "5/3/25", EncodedDate(2025, 3, 5)},
      {"d/m/yy", "5/3/76", EncodedDate(1976, 3, 5)},
      {"d/m/yy", "5/3/75", EncodedDate(2075, 3, 5)},
      {"mm-dd-yyyy", "12-31-1999", EncodedDate(1999, 12, 31)},
      {" yyyy.mm.dd", "2024.2.29", EncodedDate(2024, 2, 29)},
      {"dd/mm/yyyy", "5/3/0080", EncodedDate(80, 3, 5)},
  };
  // The comparison is exact, so the parser must arrive at the very double that EncodedDate gives.
  for (const auto& c : cases)
    EXPECT_EQ(FormattedTextToDate(c.Text, c.Format), c.Expected) << c.Format << " " << c.Text;

  // In order: a day past the month's end, the wrong separator, no text, a missing part, letters
  // for the day, and a part too many. The message must quote the text unchanged, even when it is
  // empty.
  for (const char* bad : {"31/02/2024", "05-03-2024", "", "05/03", "aa/03/2024", "05/03/2024/1"}) {
    EXPECT_EQ(ConvertErrorText([&] { FormattedTextToDate(bad, "dd/mm/yyyy"); }),
              "'" + std::string(bad) + "' is not a valid date");
  }
}

TEST_F(FormattedTexts, TimesByFormat) {
  // 12 AM is hour 0 and 12 PM stays 12; without a marker the hour is read on the 24-hour clock.
  // Digits under z count milliseconds, so ".5" is 5 ms and not half a second. A fraction the
  // format does not ask for is dropped, and missing seconds are zero.
  struct {
    const char* Format;
    const char* Text;
    double Expected;
  } cases[] = {
      {"hh:mm:ss ampm", "12:30:00 AM", EncodedTime(0, 30)},
      {"hh:mm:ss ampm", "01:15:00 pm", EncodedTime(13, 15)},
      {"hh:mm:ss ampm", "12:00:00 PM", EncodedTime(12, 0)},
      {"hh:mm:ss ampm", "10:20:30", EncodedTime(10, 20, 30)},
      {"h:mm am/pm", "9:05 pm", EncodedTime(21, 5)},
      {"hh:mm:ss", "10:20", EncodedTime(10, 20)},
      {"hh:mm:ss.zzz", "10:20:30.250", EncodedTime(10, 20, 30, 250)},
      {"hh:mm:ss.z", "10:20:30.5", EncodedTime(10, 20, 30, 5)},
      {"hh:mm:ss", "10:20:30.5", EncodedTime(10, 20, 30)},
      {"hh.mm", "07.45", EncodedTime(7, 45)},
      {"hh:mm", " 7:45 ", EncodedTime(7, 45)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormattedTextToTime(c.Text, c.Format), c.Expected) << c.Format << " " << c.Text;

  // "10:20:00 AM" is a good time in itself but fails here because the format has no place for a
  // marker.
  for (const char* bad : {"13:00:00 PM", "24:00:00", "10:60:00", "ab:cd:ef", "", "10:20:00 AM"}) {
    EXPECT_EQ(ConvertErrorText([&] { FormattedTextToTime(bad, "hh:mm:ss"); }),
              "'" + std::string(bad) + "' is not a valid time");
  }
  EXPECT_THROW(FormattedTextToTime("13:00:00 PM", "hh:mm:ss ampm"), EConvertError);
}

// An afternoon hour outside 0 to 12 is refused, the largest integer too
// (adding the 12 hours must not wrap it into a valid hour).
TEST_F(FormattedTexts, AfternoonHoursOffTheClockAreRefused) {
  // Were the 12 hours added before the range check, -5 PM would turn into 7 and -12 PM into 0,
  // both valid hours. The AM cases show that the check is not limited to the afternoon.
  for (const char* bad : {"2147483647:00 PM", "2147483640:00 pm", "-5:00 PM", "-12:00 PM",
                          "13:00 PM", "-1:00 AM", "2147483647:00 AM"}) {
    EXPECT_EQ(ConvertErrorText([&] { FormattedTextToTime(bad, "hh:mm ampm"); }),
              "'" + std::string(bad) + "' is not a valid time");
  }
  // These are the accepted ends of the range: 11 PM becomes 23, and hour 0 in the afternoon counts
  // as 12.
  EXPECT_EQ(FormattedTextToTime("11:59 PM", "hh:mm ampm"), EncodedTime(23, 59));
  EXPECT_EQ(FormattedTextToTime("0:30 PM", "hh:mm ampm"), EncodedTime(12, 30));
}

TEST_F(FormattedTexts, DateTimes) {
  EXPECT_EQ(FormattedTextToDateTime("05/03/2024 13:15", "dd/mm/yyyy", "hh:mm"),
            EncodedDate(2024, 3, 5) + EncodedTime(13, 15));
  // Before 30 December 1899 the time of day still counts forward.
  const double early = FormattedTextToDateTime("01/01/1800 06:00", "dd/mm/yyyy", "hh:mm");
  // In a date-time below zero the fraction still counts forward from midnight: day -1 at 06:00 is
  // -1.25, not -0.75. Splitting the value into day and milliseconds checks both halves without
  // that sign rule.
  const TTimeStamp stamp = DateTimeToTimeStamp(early);
  EXPECT_EQ(stamp.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime({0, stamp.Date}), EncodedDate(1800, 1, 1));

  // If a part of the text or one of the two formats is missing, the message speaks of "date and
  // time". Once both parts are there, it names just the one that does not read.
  struct {
    const char* Text;
    const char* DateFormat;
    const char* TimeFormat;
    const char* Message;
  } bad[] = {{"05/03/2024", "dd/mm/yyyy", "hh:mm", "date and time"},
             {"05/03/2024 10:00", "", "hh:mm", "date and time"},
             {"05/03/2024 10:00", "dd/mm/yyyy", "", "date and time"},
             {"", "dd/mm/yyyy", "hh:mm", "date and time"},
             {"32/03/2024 10:00", "dd/mm/yyyy", "hh:mm", "date"},
             {"05/03/2024 10:75", "dd/mm/yyyy", "hh:mm", "time"}};
  for (const auto& c : bad) {
    try {
      FormattedTextToDateTime(c.Text, c.DateFormat, c.TimeFormat);
      // Reached only when nothing was thrown; without it a text wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << c.Text;
    } catch (const EConvertError& e) {
      // Takes what follows the last "valid " (six characters), so "... is not a valid time" is
      // compared as "time".
      EXPECT_EQ(std::string(e.what()).substr(std::string(e.what()).rfind("valid ") + 6), c.Message)
          << c.Text;
    }
  }
}

TEST(DateTimeFormat, Specifiers) {
  const double when = EncodedDate(2024, 3, 5) + EncodedTime(13, 7, 9, 45);  // a Tuesday
  const double morning = EncodedDate(2024, 12, 25) + EncodedTime(0, 5);
  // After an hour, mm means minutes; elsewhere it is the month, while nn is minutes in both
  // places. The spelling of the marker sets its form: ampm gives PM, am/pm gives am, A/P gives P.
  // Quoted text and unknown letters such as x are copied. "c" leaves the time out when the value
  // is a bare date.
  struct {
    const char* Format;
    double Value;
    const char* Expected;
  } cases[] = {
      {"dd/mm/yyyy", when, "05/03/2024"},
      {"d/m/yy", when, "5/3/24"},
      {"dddd d mmmm yyyy", when, "Tuesday 5 March 2024"},
      {"ddd, dd mmm", when, "Tue, 05 Mar"},
      {"yyyy-mm-dd hh:mm:ss", when, "2024-03-05 13:07:09"},
      {"h:m", when, "13:7"},
      {"hh:nn:ss.zzz", when, "13:07:09.045"},
      {"s.z", when, "9.45"},
      {"h:mm ampm", when, "1:07 PM"},
      {"hh:nn am/pm", morning, "12:05 am"},
      {"h A/P", when, "1 P"},
      {"hh:mm:ss ampm", morning, "12:05:00 AM"},
      {"'day' d \"of\" m", when, "day 5 of 3"},
      {"hh 'h' nn", when, "13 h 07"},
      {"c", EncodedDate(2024, 3, 5), "05/03/2024"},
      {"", when, "05/03/2024 13:07:09"},
      {"t", when, "13:07"},
      {"tt", when, "13:07:09"},
      {"ddddd", when, "05/03/2024"},
      {"dddddd", when, "Tuesday, 5 March 2024"},
      {"aaaa x", when, "Tuesday x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTimeText(c.Format, c.Value), c.Expected) << c.Format;

  // A slash in a format stands for the local separator, so "d/m" gives "5-3" here, and ddddd
  // follows the local order as well.
  SetLocalDateFormat({TDateOrder::YMD, '-'});
  const std::string local = FormatDateTimeText("ddddd|d/m", when);
  SetLocalDateFormat({});
  EXPECT_EQ(local, "2024-03-05|5-3");
}

using TTextBuffer = TTestBuffer<256>;

// Gives the whole-day count that a fldDATE value stores.
int32_t DayNumber(int y, int m, int d) { return DateTimeToTimeStamp(EncodedDate(y, m, d)).Date; }

TEST_F(FormattedTexts, BufferValuesRoundTrip) {
  const int32_t day = DayNumber(2024, 3, 5);
  // A timestamp is stored as milliseconds: the day count times the length of a day, plus 1,800,000
  // for 00:30.
  const double stamp = static_cast<double>(day) * MSECS_PER_DAY + 30 * 60000.0;
  struct {
    uint8_t Type;
    const char* Text;
    double Value;  // the stored value, as a double
    const char* DateFormat;
    const char* TimeFormat;
  } cases[] = {
      {fldDATE, "05/03/2024", static_cast<double>(day), "dd/mm/yyyy", "hh:mm"},
      {fldDATE, "2024-03-05", static_cast<double>(day), "yyyy-mm-dd", ""},
      {fldTIME, "12:30:00 AM", 30 * 60000.0, "", "hh:mm:ss ampm"},
      {fldTIME, "13:15:07.250", (13 * 3600 + 15 * 60 + 7) * 1000.0 + 250, "", "hh:mm:ss.zzz"},
      {fldTIMESTAMP, "05/03/2024 00:30", stamp, "dd/mm/yyyy", "hh:mm"},
  };
  for (const auto& c : cases) {
    // Each text is written just as its format would write it, because it must come back character
    // for character after the round trip.
    TTextBuffer in{std::string(c.Text)};
    EXPECT_TRUE(FormattedTextToValue(in.Bytes, sizeof in.Bytes, c.Type, c.DateFormat, c.TimeFormat))
        << c.Text;
    // Timestamps occupy a double, dates and times a 32-bit integer; the integer is widened here so
    // that one column can hold every expected value.
    const double stored = c.Type == fldTIMESTAMP ? in.As<double>() : in.As<int32_t>();
    EXPECT_EQ(stored, c.Value) << c.Text;
    EXPECT_TRUE(ValueToFormattedText(in.Bytes, sizeof in.Bytes, c.Type, c.DateFormat, c.TimeFormat))
        << c.Text;
    EXPECT_EQ(in.Text(), c.Text);
  }
}

TEST_F(FormattedTexts, BufferFailures) {
  // Texts that do not read store the value of date-time 0.
  TTextBuffer date{std::string("31/02/2024")};
  EXPECT_FALSE(FormattedTextToValue(date.Bytes, sizeof date.Bytes, fldDATE, "dd/mm/yyyy", ""));
  // Date-time 0 is day DATE_DELTA in this count, so a failed date does not store 0, whereas a
  // failed time below does.
  EXPECT_EQ(date.As<int32_t>(), DATE_DELTA);
  TTextBuffer stamp{std::string("05/03/2024")};
  EXPECT_FALSE(
      FormattedTextToValue(stamp.Bytes, sizeof stamp.Bytes, fldTIMESTAMP, "dd/mm/yyyy", "hh:mm"));
  EXPECT_EQ(stamp.As<double>(), double{DATE_DELTA} * MSECS_PER_DAY);
  TTextBuffer time{std::string("1:00 XM")};
  EXPECT_FALSE(FormattedTextToValue(time.Bytes, sizeof time.Bytes, fldTIME, "", "h:mm ampm"));
  EXPECT_EQ(time.As<int32_t>(), 0);
  // Ten characters and 250 spaces make 260, more than the 256 bytes of the buffer, so the date at
  // the front must not be accepted.
  TTextBuffer longText{"05/03/2024" + std::string(250, ' ')};
  EXPECT_FALSE(
      FormattedTextToValue(longText.Bytes, sizeof longText.Bytes, fldDATE, "dd/mm/yyyy", ""));

  // Values outside years 1..9999, times beyond a day, texts that do not fit.
  struct {
    TTextBuffer Value;
    uint8_t Type;
    // The size told to the conversion, which may be less than the real buffer: a ten-character
    // date has no room in 8 bytes. The last case fails with the full 256, as its quoted dashes
    // bring the text to 261 characters.
    size_t Capacity;
    std::string DateFormat;
  } bad[] = {{TTextBuffer(int32_t{0}), fldDATE, 256, "dd/mm/yyyy"},
             {TTextBuffer(int32_t{MaxTimeStampDate + 1}), fldDATE, 256, "dd/mm/yyyy"},
             {TTextBuffer(int32_t{MSECS_PER_DAY}), fldTIME, 256, ""},
             {TTextBuffer(int32_t{-1}), fldTIME, 256, ""},
             {TTextBuffer(1e300), fldTIMESTAMP, 256, "dd/mm/yyyy"},
             {TTextBuffer(int32_t{DayNumber(2024, 3, 5)}), fldDATE, 8, "dd/mm/yyyy"},
             {TTextBuffer(int32_t{DayNumber(2024, 3, 5)}), fldDATE, 256,
              "dd/mm/yyyy \"" + std::string(250, '-') + "\""}};
  for (auto& c : bad) {
    EXPECT_FALSE(ValueToFormattedText(c.Value.Bytes, c.Capacity, c.Type, c.DateFormat, "hh:nn"))
        << int{c.Type};
    // A failed conversion must leave an empty text, not the old binary value or half a result.
    EXPECT_EQ(c.Value.Bytes[0], 0);
  }

  // Other types are left alone.
  TTextBuffer other{std::string("05/03/2024")};
  // A type these functions do not handle counts as success, so both calls answer true.
  EXPECT_TRUE(FormattedTextToValue(other.Bytes, sizeof other.Bytes, fldSTRING, "dd/mm/yyyy", ""));
  EXPECT_TRUE(ValueToFormattedText(other.Bytes, sizeof other.Bytes, fldINTEGER, "dd/mm/yyyy", ""));
  EXPECT_EQ(other.Text(), "05/03/2024");
}

// Copies the bytes into a TBcd instead of casting the buffer, which avoids alignment and aliasing
// trouble.
Currency BcdOf(const TTextBuffer& b) {
  TBcd bcd;
  std::memcpy(bcd.data(), b.Bytes, bcd.size());
  return BcdToCurrency(bcd);
}

TEST(DecimalTexts, ReadAndWrite) {
  EXPECT_EQ(DecimalTextToFloat("12,50", ','), 12.5);
  EXPECT_EQ(DecimalTextToFloat(" -1,5E3 ", ','), -1500.0);
  EXPECT_EQ(FloatToDecimalText(12.5, ','), "12,5");
  EXPECT_EQ(FloatToDecimalText(1e20, ','), "1E20");
  // Raw currency counts ten-thousandths: 0.00015 is 1.5 of them and rounds to 2, and -12500 below
  // is -1.25.
  EXPECT_EQ(DecimalTextToCurrency("0;00015", ';'), Currency::FromRaw(2));  // halves to even
  EXPECT_EQ(CurrencyToDecimalText(Currency::FromRaw(-12500), ','), "-1,25");
  // A second separator, no text, a space between digits, a trailing letter, and an exponent
  // without a number before it.
  for (const char* bad : {"12,5,0", "", "1 2", "12,5x", "e5"})
    EXPECT_THROW(DecimalTextToFloat(bad, ','), EConvertError) << bad;
  // Apart from the zero character, each of these could be mistaken for part of a number or for the
  // blanks around it.
  for (char bad : {'\0', '5', '-', 'E', ' '}) {
    EXPECT_FALSE(IsDecimalSeparator(bad));
    EXPECT_THROW(FloatToDecimalText(1.5, bad), EConvertError);
  }

  // The separator stands for the regional one, whatever that is.
  SetRegionalDecimalSeparator(',');
  const double read = DecimalTextToFloat("2|25", '|');
  const std::string written = FloatToDecimalText(2.25, '|');
  SetRegionalDecimalSeparator('.');
  EXPECT_EQ(read, 2.25);
  EXPECT_EQ(written, "2|25");
}

TEST(DecimalTexts, BufferValues) {
  TTextBuffer f{std::string("12,50")};
  EXPECT_TRUE(DecimalTextToValue(f.Bytes, sizeof f.Bytes, fldFLOAT, 0, ','));
  EXPECT_EQ(f.As<double>(), 12.5);
  // Only the value survives the round trip, so the trailing zero of "12,50" is gone.
  EXPECT_TRUE(ValueToDecimalText(f.Bytes, sizeof f.Bytes, fldFLOAT, ','));
  EXPECT_EQ(f.Text(), "12,5");

  TTextBuffer b{std::string("1234,56785")};
  EXPECT_TRUE(DecimalTextToValue(b.Bytes, sizeof b.Bytes, fldBCD, 4, ','));
  EXPECT_EQ(BcdOf(b).Raw(), 12345678);  // the fifth decimal's half goes to even
  EXPECT_TRUE(ValueToDecimalText(b.Bytes, sizeof b.Bytes, fldBCD, ','));
  EXPECT_EQ(b.Text(), "1234,5678");

  // Failures store zero (a BCD zero keeps its scale) and answer false.
  TTextBuffer badFloat{std::string("12.5.0")};
  EXPECT_FALSE(DecimalTextToValue(badFloat.Bytes, sizeof badFloat.Bytes, fldFLOAT, 0, ','));
  EXPECT_EQ(badFloat.As<double>(), 0.0);
  TTextBuffer badBcd{std::string("abc")};
  EXPECT_FALSE(DecimalTextToValue(badBcd.Bytes, sizeof badBcd.Bytes, fldBCD, 2, ','));
  EXPECT_EQ(BcdOf(badBcd), Currency());
  // The low six bits of the second byte hold the number of decimals, here the 2 that was asked
  // for.
  EXPECT_EQ(badBcd.Bytes[1] & 0x3F, 2);
  TTextBuffer huge{std::string("1e300")};
  // This text is a readable number but far too large for the BCD field, and it ends like an
  // unreadable one.
  EXPECT_FALSE(DecimalTextToValue(huge.Bytes, sizeof huge.Bytes, fldBCD, 2, ','));
  EXPECT_EQ(BcdOf(huge), Currency());

  // A malformed BCD, a text that does not fit, an unusable separator.
  TTextBuffer malformed(uint8_t{200});
  EXPECT_FALSE(ValueToDecimalText(malformed.Bytes, sizeof malformed.Bytes, fldBCD, ','));
  EXPECT_EQ(malformed.Text(), "");
  TTextBuffer tight(123.456);
  // "123,456" has seven characters and needs an eighth byte for the closing zero.
  EXPECT_FALSE(ValueToDecimalText(tight.Bytes, 7, fldFLOAT, ','));
  EXPECT_EQ(tight.Text(), "");
  TTextBuffer keep{std::string("12,5")};
  // An unusable separator is refused before the buffer is touched, unlike an unreadable text,
  // which is replaced by zero.
  EXPECT_FALSE(DecimalTextToValue(keep.Bytes, sizeof keep.Bytes, fldFLOAT, 0, '\0'));
  EXPECT_EQ(keep.Text(), "12,5");
  EXPECT_TRUE(DecimalTextToValue(keep.Bytes, sizeof keep.Bytes, fldINTEGER, 0, ','));
  EXPECT_EQ(keep.Text(), "12,5");
}

}  // namespace
}  // namespace tolvan
