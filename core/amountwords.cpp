#include "core/amountwords.h"

#include <cmath>
#include <cstdio>

#include "core/rangeerror.h"
#include "core/rounding.h"
#include "engine/base/currency.h"

namespace lumen {

namespace {

struct Words {
  const char* units[20];
  const char* tens[10];
  const char* hundred;
  const char* negative;
  const char* zeroPrefix;
  const char* zero;
  const char* billion;
  const char* million;
  const char* thousand;
  const char* andWord;
  const char* only;
};

const Words kEnglish = {
    {"",         "One",     "Two",     "Three",     "Four",     "Five",    "Six",
     "Seven",    "Eight",   "Nine",    "Ten",       "Eleven",   "Twelve",  "Thirteen",
     "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"},
    {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"},
    " Hundred",
    "Negative ",
    "Zero ",
    "Zero",
    " Billion",
    " Million",
    " Thousand",
    "and",
    " Only",
};

const Words kMalay = {
    {"",           "Satu",       "Dua",         "Tiga",        "Empat",
     "Lima",       "Enam",       "Tujuh",       "Lapan",       "Sembilan",
     "Sepuluh",    "Sebelas",    "Dua Belas",   "Tiga Belas",  "Empat Belas",
     "Lima Belas", "Enam Belas", "Tujuh Belas", "Lapan Belas", "Sembilan Belas"},
    {"", "", "Dua Puluh", "Tiga Puluh", "Empat Puluh", "Lima Puluh", "Enam Puluh", "Tujuh Puluh",
     "Lapan Puluh", "Sembilan Puluh"},
    " Ratus",
    "Negatif ",
    "Kosong ",
    "Kosong",
    " Bilion",
    " Juta",
    " Ribu",
    "dan",
    " Sahaja",
};

const Words& WordsFor(const std::string& language) { return language == "eng" ? kEnglish : kMalay; }

// `what` ("The amount", "The value") and the value with two decimals, then
// the range the helper handles.
[[noreturn]] void RaiseOutOfRange(const char* what, double value, const char* range) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  throw ERangeError(std::string(what) + " " + text + " is outside the range " + range +
                    " that can be written in words");
}

constexpr const char* kAmountRange = "-999,999,999,999.99 to 999,999,999,999.99";
constexpr const char* kHundredsRange = "0 to 999.99";

// Whole numbers 0..999 in words.
std::string WholeHundredsInWords(const Words& words, int64_t n) {
  std::string text;
  if (n > 99) {
    const int64_t h = n / 100;
    text += words.units[h];
    text += words.hundred;
    n -= 100 * h;
    if (n > 0) text += ' ';
  }
  if (n > 0 && n < 20) {
    text += words.units[n];
  } else if (n > 19) {
    const int64_t t = n / 10;
    text += words.tens[t];
    const int64_t u = n - 10 * t;
    if (u != 0) {
      text += ' ';
      text += words.units[u];
    }
  }
  return text;
}

}  // namespace

std::string HundredsInWords(const std::string& language, double value) {
  const double given = value;
  value = RoundTo(2, false, value);
  if (value >= 1000 || value < 0) RaiseOutOfRange("The value", given, kHundredsRange);
  // The whole part is written and a fraction is not. Rounding the units
  // instead would carry past the tens (99.99 as "Ninety Ten") and past the
  // hundreds (99.5 as " Hundred Ninety Ten", a hundred with no number).
  return WholeHundredsInWords(WordsFor(language), static_cast<int64_t>(value));
}

std::string AmountInWords(const std::string& language, double amount) {
  const Words& words = WordsFor(language);
  // Checked before rounding, which cannot take amounts this large (nor NaN).
  if (!(std::fabs(amount) < 1e12)) RaiseOutOfRange("The amount", amount, kAmountRange);
  // Rounded once, by the money rule: a Currency made straight from the double
  // would round to 4 decimals first and take 1.005 (just below the half) up.
  // The rounded double still lies up to 0.00006 from its sen near 10^12, so
  // its Currency is taken to the nearest sen, not cut (x.9399 is x.94).
  const tolvan::Currency inSen = tolvan::Currency(RoundTo(2, false, amount)).RoundTo(2);
  int64_t sen = inSen.Raw() / 100;
  std::string text;
  if (sen == 0) {
    text = words.zero;
  } else {
    if (sen < 0) {
      text += words.negative;
      sen = -sen;
    }
    if (sen < 100) text += words.zeroPrefix;
    int64_t whole = sen / 100;
    const int64_t fraction = sen % 100;
    if (whole >= 1000000000000) RaiseOutOfRange("The amount", amount, kAmountRange);
    struct Group {
      int64_t size;
      const char* name;
    };
    const Group groups[] = {
        {1000000000, words.billion}, {1000000, words.million}, {1000, words.thousand}, {1, ""}};
    for (const Group& group : groups) {
      if (group.size > whole) continue;
      const int64_t f = whole / group.size;
      text += WholeHundredsInWords(words, f);
      text += group.name;
      whole -= f * group.size;
      if (whole > 0 || fraction > 0) text += ' ';
    }
  }
  if (sen % 100 != 0) {
    text += words.andWord;
    text += " Sen ";
    text += WholeHundredsInWords(words, sen % 100);
  }
  text += words.only;
  return text;
}

std::string MonthName(int32_t month, const std::string& language) {
  static const char* const kEnglishMonths[] = {"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
  static const char* const kMalayMonths[] = {"Januari",   "Februari", "Mac",      "April",
                                             "Mei",       "Jun",      "Julai",    "Ogos",
                                             "September", "Oktober",  "November", "Disember"};
  if (month < 1 || month > 12) return {};
  return language == "Eng" ? kEnglishMonths[month - 1] : kMalayMonths[month - 1];
}

std::string YearMonthName(const std::string& yyyymm) {
  if (yyyymm.size() != 6) return yyyymm;
  for (char c : yyyymm) {
    if (c < '0' || c > '9') return yyyymm;
  }
  const int32_t month = (yyyymm[4] - '0') * 10 + (yyyymm[5] - '0');
  const std::string name = (month >= 1 && month <= 12) ? MonthName(month, "Eng") : "Unknown";
  return name + " " + yyyymm.substr(0, 4);
}

}  // namespace lumen
