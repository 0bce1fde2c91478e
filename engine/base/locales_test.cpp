/*
 * Follows the chain from the collation tables through case mapping and string comparison to the
 * locale list and its format settings. The comparison tests set locale 0, ordered by bytes,
 * against 2057, ordered by dictionary, and 99999 stands for an ID that is not installed. Single
 * characters are tried exhaustively, strings through case tables that are run in both directions.
 * Only the last test changes process-wide formats, and it puts them back before it ends.
 */
#include "engine/base/locales.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/base/collation.h"
#include "engine/base/localeslist.h"
#include "engine/base/valuechecks.h"
#include "engine/base/valuetexts.h"

namespace tolvan {
namespace {

TEST(CollationTest, TablesArePermutationsWithControlCharactersInPlace) {
  for (TCollationKind kind : {TCollationKind::Bytes, TCollationKind::Dictionary}) {
    const TCollationTable& table = CollationTableOf(kind);
    const TCollationRanks& ranks = CollationRanksOf(kind);
    // 256 distinct values in 256 places mean that each byte occurs exactly once. Only then can the
    // ranks be the exact inverse of the table, as checked below.
    std::set<int> seen(table.begin(), table.end());
    EXPECT_EQ(seen.size(), 256u);
    for (int c = 0; c < 31; ++c) EXPECT_EQ(table[c], c);
    for (int p = 0; p < 256; ++p) EXPECT_EQ(ranks[table[p]], p);
  }
  for (int c = 0; c < 256; ++c) EXPECT_EQ(CollationTableOf(TCollationKind::Bytes)[c], c);
  // Character 31 takes part in the sort: it leads the sorted part.
  EXPECT_EQ(CollationTableOf(TCollationKind::Dictionary)[31], 31);
}

TEST(CollationTest, CollationTableAgreesWithCharacterComparison) {
  for (uint32_t locale : {0u, 2057u}) {
    const TCollationTable& table = CollationTableOf(CollationKindOf(locale));
    // Neighbours are enough: if each character ranks below the next one in the table, the whole
    // order follows.
    for (int p = 1; p < 256; ++p)
      EXPECT_EQ(LocaleCompareChar(locale, char(table[p - 1]), char(table[p])), -1) << p;
  }
}

TEST(LocalesTest, CaseMappingOfWindows1252) {
  // \xE9 (233) becomes \xC9 (201) by the distance of 32, while \xFF, \x9A, \x9C and \x9E have
  // partners set one by one. \xDF, \xB5 and \xF7 have none and stay.
  EXPECT_EQ(AnsiUpperCase("abc\xE9\xFF\x9A\x9C\x9E\xDF\xB5\xF7"),
            "ABC\xC9\x9F\x8A\x8C\x8E\xDF\xB5\xF7");
  EXPECT_EQ(AnsiLowerCase("ABC\xC9\x9F\x8A\xD7"), "abc\xE9\xFF\x9A\xD7");
  // Every character maps back to itself through its partner.
  for (int c = 0; c < 256; ++c) {
    char ch = char(c);
    char up = AnsiUpperChar(ch);
    // A character that upper-casing leaves alone is skipped: it is upper case already or has no
    // partner, so there is no way back to check.
    if (up != ch) {
      EXPECT_EQ(AnsiLowerChar(up), ch) << c;
    }
  }
  // The explicit length keeps the zero and the "cd" behind it in the string; built from the
  // literal alone it would end after "ab".
  std::string key("ab\0cd", 5);
  LocaleUpperCase(2057, key);
  EXPECT_EQ(key, std::string("AB\0cd", 5));  // stops at the terminator
}

struct TCompareCase {
  uint32_t Locale;
  const char* A;
  const char* B;
  bool IgnoreCase;
  // 0 compares the strings whole; above 0 both are cut to that many characters first.
  size_t Count;
  int Expected;
};

TEST(LocalesTest, CompareStrCases) {
  const TCompareCase cases[] = {
      {0, "abc", "abcd", false, 0, -1},
      {0, "abc", "ABC", false, 0, 1},
      {0, "abc", "ABC", true, 0, 0},
      {0, "Z", "\xC9", false, 0, -1},  // byte order: É above Z
      {0, "abcX", "abcY", false, 3, 0},
      // Past sixteen common bytes too: unsigned bytes, then the length.
      {0, "0123456789abcdefghZ", "0123456789abcdefgh\xC9", false, 0, -1},
      {0, "0123456789abcdefghij", "0123456789abcdefghijk", false, 0, -1},
      {0, "0123456789abcdefghij", "0123456789abcdefghijk", false, 20, 0},
      {2057, "abc", "ABC", true, 0, 0},
      {2057, "abc", "ABC", false, 0, -1},      // lower case first
      {2057, "\xC9t\xE9", "ete", true, 0, 1},  // accents differ, never equal
      {2057, "\xE9t\xE9", "f", false, 0, -1},  // é sorts with e, below f
      {2057, "Z", "\xC9", false, 0, 1},
      {2057, "9", "a", false, 0, -1},
      {2057, " ", "!", false, 0, -1},
      {2057, "abcX", "abcY", false, 3, 0},
      {2057, "ab", "abc", false, 3, -1},
      {2057, "", "", false, 0, 0},
      {1086, "apple", "Apricot", true, 0, -1},
      {99999, "Z", "\xC9", false, 0, -1},  // unknown locale: byte order
  };
  for (const TCompareCase& c : cases) {
    EXPECT_EQ(LocaleCompareStr(c.Locale, c.A, c.B, c.IgnoreCase, c.Count), c.Expected)
        << c.Locale << " '" << c.A << "' '" << c.B << "'";
    // Swapping the sides must flip the sign, and a 0 must stay 0.
    EXPECT_EQ(LocaleCompareStr(c.Locale, c.B, c.A, c.IgnoreCase, c.Count), -c.Expected);
  }
}

TEST(LocalesTest, ZeroEndsAStringInsideAKeyBuffer) {
  // Key buffers of fixed width are padded with zeros. Both texts are cut at their first zero even
  // though the count of 6 covers the padding, so "abc" meets "abd" here, and below the padded
  // "abc" equals the plain one.
  std::string a("abc\0\0\0", 6);
  std::string b("abd\0\0\0", 6);
  EXPECT_EQ(LocaleCompareStr(2057, a, b, false, 6), -1);
  EXPECT_EQ(LocaleCompareStr(2057, a, std::string("abc"), false), 0);
}

// The order is total and agrees with upper-casing: distinct strings never
// compare equal case-sensitively, and upper-casing never reverses an order.
// AnsiSameText answers without the collation: it must agree with
// AnsiCompareText on case, length, zero bytes and the upper half.
TEST(LocalesTest, SameTextAgreesWithCompareText) {
  using namespace std::string_view_literals;
  // The sv suffix carries the full length, so the bytes after an embedded zero do reach the
  // function and must be ignored by it.
  const struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"ebasic", "EBASIC", true},
      {"ebasic", "ebasic4ot", false},
      {"", "", true},
      {"a", "", false},
      {"abc", "abd", false},
      {"abc\0x"sv, "ABC", true},
      {"abc\0x"sv, "abc\0y"sv, true},
      {"\xE9t\xE9", "\xC9T\xC9", true},
      {"\xDF", "SS", false},
      {"a-b", "ab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(AnsiSameText(c.a, c.b), AnsiCompareText(c.a, c.b) == 0) << c.a << " | " << c.b;
    EXPECT_EQ(AnsiSameText(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

// Character 0 is left out because it would end the string and make it empty. Over the other 255
// characters only a character and itself may compare equal.
TEST(LocalesTest, DictionaryOrderIsTotalAndCaseConsistent) {
  for (int x = 1; x < 256; ++x) {
    for (int y = 1; y < 256; ++y) {
      std::string a(1, char(x)), b(1, char(y));
      int cmp = LocaleCompareStr(2057, a, b, false);
      EXPECT_EQ(cmp == 0, x == y);
      if (cmp < 0) {
        // Not strictly less: 'a' sorts before 'A', but both upper-case to "A" and then compare
        // equal.
        EXPECT_LE(LocaleCompareStr(2057, AnsiUpperCase(a), AnsiUpperCase(b), false), 0);
      }
      EXPECT_EQ(LocaleCompareStr(2057, a, b, true),
                LocaleCompareStr(2057, AnsiUpperCase(a), AnsiUpperCase(b), false));
    }
  }
}

TEST(LocaleListTest, ListStartsWithAnsiStandardThenSortedByName) {
  TDataLocales locales;
  locales.LoadLocales();
  // An ASSERT, since the item accesses below would run past the end of a shorter list.
  ASSERT_GT(locales.Count(), 2u);
  EXPECT_EQ(locales.Item(0).Name(), "ANSI Standard");
  EXPECT_EQ(locales.Item(0).LocaleID(), 0u);
  EXPECT_EQ(locales.Item(0).Code(), "ANSI");
  // Starts at 2 because item 0 is placed in front after the sort. Strictly less also rules out two
  // items of the same name.
  for (size_t i = 2; i < locales.Count(); ++i)
    EXPECT_LT(AnsiCompareStr(locales.Item(i - 1).Name(), locales.Item(i).Name()), 0);
  EXPECT_TRUE(locales.IsValidLocale(0));
  EXPECT_TRUE(locales.IsValidLocale(2057));
  EXPECT_FALSE(locales.IsValidLocale(99999));
  EXPECT_EQ(locales.GetLocaleID("english (united kingdom)"), 2057u);
  // An unknown name answers 0, the ID of ANSI Standard as well; LocaleNameExists is what tells the
  // two apart.
  EXPECT_EQ(locales.GetLocaleID("Klingon"), 0u);
  EXPECT_TRUE(locales.LocaleNameExists("ENGLISH (UNITED KINGDOM)"));
  // German (Germany) brings the phone-book order with it.
  EXPECT_EQ(locales.GetLocaleID("German (German Phone Book)"), kGermanPhoneBookLocaleID);
  EXPECT_TRUE(locales.IsValidLocale(kGermanPhoneBookLocaleID));

  // The addresses are compared: the list must hand out the shared table itself, not an equal copy.
  EXPECT_EQ(&locales.GetCollationTable(0), &CollationTableOf(TCollationKind::Bytes));
  EXPECT_EQ(&locales.GetCollationTable(99999), &CollationTableOf(TCollationKind::Bytes));
  EXPECT_EQ(&locales.GetCollationTable(2057), &CollationTableOf(TCollationKind::Dictionary));
  locales.FreeLocales();
  EXPECT_EQ(locales.Count(), 0u);
}

TEST(LocaleListTest, FormatSettingsOfAnsiNamedAndUnknownLocales) {
  TLocaleFormatSettings ansi;
  GetLocaleFormatSettings(0, ansi);
  EXPECT_EQ(ansi.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(ansi.DateSeparator, '-');
  EXPECT_EQ(ansi.CurrencyString, "");
  EXPECT_EQ(ansi.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(ansi.ShortDayNames[0], "Sun");

  TLocaleFormatSettings uk;
  GetLocaleFormatSettings(2057, uk);
  EXPECT_EQ(uk.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(uk.ShortTimeFormat, "hh:mm");
  TLocaleFormatSettings us;
  GetLocaleFormatSettings(1033, us);
  // 1033 has neither a leading zero nor a 24-hour clock, hence the single "h" and the AMPM suffix;
  // 2057 has both and gets "hh:mm".
  EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
  TLocaleFormatSettings unknown;
  GetLocaleFormatSettings(99999, unknown);
  EXPECT_EQ(unknown.CurrencyString, "$");
  EXPECT_EQ(unknown.LongMonthNames[11], "December");
}

TEST(LocaleListTest, SaveAndRestoreProcessFormats) {
  TLocaleFormatSettings saved;
  // The formats belong to the whole process, so they are saved before the loop changes them. The
  // checks are EXPECTs, which do not leave the test, so a failed one still reaches the restore at
  // the end.
  SaveFormatSettings(saved);
  struct Case {
    uint32_t locale;
    TDateOrder order;
    char dateSeparator, decimalSeparator;
  } cases[] = {
      {1031, TDateOrder::DMY, '.', ','},
      {1033, TDateOrder::MDY, '/', '.'},
      {0, TDateOrder::YMD, '-', '.'},
  };
  for (const Case& c : cases) {
    TLocaleFormatSettings settings;
    GetLocaleFormatSettings(c.locale, settings);
    RestoreFormatSettings(settings);
    EXPECT_EQ(LocalDateFormat().Order, c.order) << c.locale;
    EXPECT_EQ(LocalDateFormat().Separator, c.dateSeparator) << c.locale;
    EXPECT_EQ(RegionalDecimalSeparator(), c.decimalSeparator) << c.locale;
    TLocaleFormatSettings again;
    // The saved pattern need not be the locale's own: 1033 goes in as "M/d/yyyy" and is saved as
    // "mm/dd/yyyy". Its first letter is enough to bring the order back.
    SaveFormatSettings(again);
    RestoreFormatSettings(again);  // a saved record restores the same formats
    EXPECT_EQ(LocalDateFormat().Order, c.order) << c.locale;
  }
  RestoreFormatSettings(saved);
  // Holds only if the process had day-first dates and a decimal point when this test began, so a
  // test that leaves other formats behind shows up here.
  EXPECT_EQ(LocalDateFormat().Order, TDateOrder::DMY);
  EXPECT_EQ(RegionalDecimalSeparator(), '.');
}

}  // namespace
}  // namespace tolvan
