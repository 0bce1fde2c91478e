#include "core/amountwords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/rangeerror.h"

namespace lumen {
namespace {

struct WordsCase {
  const char* language;
  double amount;
  const char* expected;
};

// Each case through `words` (AmountInWords or HundredsInWords).
template <size_t N>
void ExpectWords(std::string (*words)(const std::string&, double), const WordsCase (&cases)[N]) {
  for (const WordsCase& c : cases) {
    EXPECT_EQ(words(c.language, c.amount), c.expected) << c.language << " " << c.amount;
  }
}

TEST(AmountInWordsTest, EnglishAndMalay) {
  const WordsCase cases[] = {
      {"eng", 0, "Zero Only"},
      {"eng", 100, "One Hundred Only"},
      {"eng", 1500.25, "One Thousand Five Hundred and Sen Twenty Five Only"},
      {"eng", 2000000, "Two Million Only"},
      {"eng", 0.50, "Zero and Sen Fifty Only"},
      {"eng", 18, "Eighteen Only"},
      {"eng", 1234.56, "One Thousand Two Hundred Thirty Four and Sen Fifty Six Only"},
      {"eng", -5.10, "Negative Five and Sen Ten Only"},
      {"eng", -0.50, "Negative Zero and Sen Fifty Only"},
      // Rounded to the sen once, as RoundTo does: these doubles lie below the half.
      {"eng", 2.675, "Two and Sen Sixty Seven Only"},
      {"eng", 1.005, "One Only"},
      {"eng", 2500000018.00, "Two Billion Five Hundred Million Eighteen Only"},
      {"eng", 999999999999.99,
       "Nine Hundred Ninety Nine Billion Nine Hundred Ninety Nine Million Nine Hundred Ninety "
       "Nine Thousand Nine Hundred Ninety Nine and Sen Ninety Nine Only"},
      {"mal", 1000018, "Satu Juta Lapan Belas Sahaja"},
      {"Eng", 100, "Satu Ratus Sahaja"},
      {"", 0.5, "Kosong dan Sen Lima Puluh Sahaja"},
      {"mal", 3000000000.0, "Tiga Bilion Sahaja"},
  };
  ExpectWords(AmountInWords, cases);
}

// Near the top of the range a double lies up to 0.00006 from its sen, more
// than the 0.00005 that survives a Currency's four decimals: the sen must be
// taken by rounding, never by cutting the fourth decimal.
TEST(AmountInWordsTest, SenStayExactAtTheLargestAmounts) {
  const WordsCase cases[] = {
      {"eng", 999999999999.94,
       "Nine Hundred Ninety Nine Billion Nine Hundred Ninety Nine Million Nine Hundred Ninety "
       "Nine Thousand Nine Hundred Ninety Nine and Sen Ninety Four Only"},
      {"eng", -999999999999.94,
       "Negative Nine Hundred Ninety Nine Billion Nine Hundred Ninety Nine Million Nine Hundred "
       "Ninety Nine Thousand Nine Hundred Ninety Nine and Sen Ninety Four Only"},
      {"eng", 900000000000.07, "Nine Hundred Billion and Sen Seven Only"},
      {"mal", 800000000000.57, "Lapan Ratus Bilion dan Sen Lima Puluh Tujuh Sahaja"},
  };
  ExpectWords(AmountInWords, cases);
}

// Beyond its range the amount is refused with a message about the amount.
TEST(AmountInWordsTest, TrillionsAreRefused) {
  for (double amount : {1e12, -1e12, 999999999999.999, 1e20, -1e300,
                        std::numeric_limits<double>::infinity(), std::nan("")}) {
    try {
      AmountInWords("eng", amount);
      ADD_FAILURE() << amount;
    } catch (const ERangeError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("The amount ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("999,999,999,999.99"), std::string::npos) << e.what();
    }
  }
  try {
    AmountInWords("eng", 1e12);
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(),
                 "The amount 1000000000000.00 is outside the range -999,999,999,999.99 to "
                 "999,999,999,999.99 that can be written in words");
  }
}

TEST(HundredsInWordsTest, Table) {
  EXPECT_EQ(HundredsInWords("eng", 0), "");
  EXPECT_EQ(HundredsInWords("eng", 105), "One Hundred Five");
  EXPECT_EQ(HundredsInWords("eng", 999), "Nine Hundred Ninety Nine");
  EXPECT_EQ(HundredsInWords("eng", 18), "Eighteen");
  EXPECT_EQ(HundredsInWords("mal", 100), "Satu Ratus");
  EXPECT_EQ(HundredsInWords("mal", 12), "Dua Belas");
  EXPECT_THROW(HundredsInWords("eng", 1000), ERangeError);
}

// A fraction is not written: the whole part is, so that a value just below
// one hundred never gains a " Hundred" without its number and the units
// never round up to ten ("Twenty Ten").
TEST(HundredsInWordsTest, FractionsSpellTheWholePart) {
  const WordsCase cases[] = {
      {"eng", 99.01, "Ninety Nine"},
      {"eng", 99.5, "Ninety Nine"},
      {"eng", 29.5, "Twenty Nine"},
      {"eng", 999.99, "Nine Hundred Ninety Nine"},
      {"eng", 100.75, "One Hundred"},
      {"eng", 0.5, ""},
      {"mal", 99.5, "Sembilan Puluh Sembilan"},
  };
  ExpectWords(HundredsInWords, cases);
}

// Below zero there are no words for the value: refused, not an empty text.
TEST(HundredsInWordsTest, NegativeValuesAreRefused) {
  for (double value : {-5.0, -0.01, -999.0}) {
    EXPECT_THROW(HundredsInWords("eng", value), ERangeError) << value;
  }
  EXPECT_EQ(HundredsInWords("eng", -0.001), "");  // rounds to zero
}

TEST(MonthNameTest, LanguagesAndRange) {
  EXPECT_EQ(MonthName(3, "Eng"), "March");
  EXPECT_EQ(MonthName(3, "eng"), "Mac");
  EXPECT_EQ(MonthName(12, "mal"), "Disember");
  EXPECT_EQ(MonthName(0, "Eng"), "");
  EXPECT_EQ(MonthName(13, "Eng"), "");
}

TEST(YearMonthNameTest, SixDigitsOnly) {
  EXPECT_EQ(YearMonthName("202209"), "September 2022");
  EXPECT_EQ(YearMonthName("202213"), "Unknown 2022");
  EXPECT_EQ(YearMonthName("2022"), "2022");
  EXPECT_EQ(YearMonthName("2022a9"), "2022a9");
}

}  // namespace
}  // namespace lumen
