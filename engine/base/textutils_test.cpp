/*
 * Pins down the results of the text helpers and of the SQL texts, mostly at their edges: empty
 * input, counts beyond the length, unknown codes and the limits of 64 bits. Tables of cases run
 * through one loop where many inputs share a check, and the rest are direct calls. The tests share
 * no data, so they can run in any order.
 */
#include "engine/base/textutils.h"

#include <gtest/gtest.h>

#include "engine/base/fieldtypes.h"
#include "engine/base/sqltexts.h"

namespace tolvan {
namespace {

using List = std::vector<std::string>;

TEST(TextUtils, Splitting) {
  struct Case {
    const char* text;
    List pieces;
  } cases[] = {
      {"a;b;c", {"a", "b", "c"}}, {"a;b;", {"a", "b"}},     {";a", {"", "a"}}, {"", {}},
      {"abc", {"abc"}},           {"a;;b", {"a", "", "b"}},
  };
  // The list starts with an old entry, so the first case fails if SplitToList doesn't clear it.
  List list{"stale"};
  for (const auto& c : cases) {
    SplitToList(c.text, ";", list);
    EXPECT_EQ(list, c.pieces) << c.text;
  }
  std::string s = "key=value=x", head;
  // Only the first delimiter cuts; the second "=" stays in the remainder.
  SplitOff(s, "=", head);
  EXPECT_EQ(head, "key");
  EXPECT_EQ(s, "value=x");
}

TEST(TextUtils, CuttingAndSearching) {
  EXPECT_EQ(PadLeftWith("7", 3, '0'), "007");
  EXPECT_EQ(PadLeftWith("12345", 3, '0'), "12345");
  EXPECT_EQ(RepeatStr("ab", 0), "");
  // The two repeat functions differ at 0: RepeatStr gives nothing, RepeatStrP one copy.
  EXPECT_EQ(RepeatStrP("ab", 0), "ab");
  EXPECT_EQ(RepeatStrP("ab", 3), "ababab");
  EXPECT_EQ(TakeMid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(TakeMid("abcdef", 5, 10), "ef");
  EXPECT_EQ(TakeMid("abc", 9, 1), "");
  EXPECT_EQ(TakeRight("abc", 5), "abc");
  EXPECT_EQ(LeftCharsP("abc", -1), "");
  EXPECT_EQ(PosOfStr("b", "abcb"), 2u);
  EXPECT_EQ(LastPosOfStr("b", "abcb"), 4u);
  EXPECT_EQ(PosOfStr("x", "abc"), 0u);
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\n"), "ab");
  std::string t = "xxaxx";
  TrimCharP(t, 'x');
  EXPECT_EQ(t, "a");
  // The closing tab is not the given character, so it stops the trim and the blank before it stays
  // too.
  EXPECT_EQ(TrimCharView("  a b \t", ' '), "a b \t");
  EXPECT_EQ(TrimCharView("   ", ' '), "");
  EXPECT_EQ(TrimBlanksView("\t a\tb \t"), "a\tb");
  // A CR is neither blank nor tab, so trimming stops at it and the blank behind it is kept.
  EXPECT_EQ(TrimBlanksView("\r a"), "\r a");
  // The length is given because a view made from the bare literal would end at its leading zero
  // byte.
  EXPECT_EQ(TrimView(std::string_view("\0\r\n a \x1f", 7)), "a");
  EXPECT_EQ(TrimView("\xA0"
                     "a"),
            "\xA0"
            "a");  // no-break space is text
}

TEST(TextUtils, IntegerTexts) {
  // The long numbers sit on both sides of the 64-bit range: the negative one is the smallest value
  // that fits, the positive one is one more than the largest.
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"42", 42},  {" +7", 7},   {"-9223372036854775808", INT64_MIN},
      {"+-5", {}}, {"--5", {}},  {"-", {}},
      {"", {}},    {"5 ", {}},   {"9223372036854775808", {}},
      {"1e3", {}}, {"0x10", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadIntegerText(c.text), c.value) << c.text;
}

TEST(TextUtils, QuotesAndReplacing) {
  // The four closing quotes form two pairs, each merged once, so two remain.
  EXPECT_EQ(UndoubleQuotes('\'', "it''s ''''"), "it's ''");
  EXPECT_EQ(UndoubleQuotes('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
  EXPECT_EQ(UndoubleQuotes('"', "say \"\"hi\"\" ''"), "say \"hi\" ''");
  // '[' is no quote character, so pairs of both kinds are merged.
  EXPECT_EQ(UndoubleQuotes('[', "'' \"\""), "' \"");
  EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
  EXPECT_EQ(CountOccurrencesP("aaaa", "aa"), 2u);
  EXPECT_EQ(CountOccurrencesP("abc", ""), 0u);
  EXPECT_EQ(ReplaceAllP("a-b-c", "-", "--"), "a--b--c");
  EXPECT_EQ(ReplacedLengthP("a-b-c", "-", "--"), 7u);
  // The match at the start is replaced and the single "a" left over is copied, giving "ba" and not
  // "ab".
  EXPECT_EQ(ReplaceAllP("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAllP("abc", "", "x"), "abc");
  EXPECT_EQ(NextCharP(true, "ab", 1), 2u);
  EXPECT_EQ(NextCharP(true, "ab", 2), 2u);
  EXPECT_EQ(NextCharP(false, std::string_view("a\0b", 3), 1), 1u);  // stays on the terminator
  // An empty side is decided by length alone, before the locale comparison is reached.
  EXPECT_EQ(CompareCharP(0, "", "a"), -1);
  EXPECT_EQ(CompareCharP(0, "b", "a"), 1);
}

TEST(SqlTexts, TypesAndWords) {
  struct Case {
    uint8_t type, sub;
    uint16_t size, scale;
    const char* text;
  } cases[] = {
      {fldSTRING, 0, 21, 0, "VARCHAR(20)"},
      {fldSTRING, fldstCHAR, 11, 0, "CHAR(10)"},
      {fldSTRING, fldstWIDECHAR, 6, 0, "WIDECHAR(5)"},
      {fldSTRING, fldstGUID, 39, 0, "GUID"},
      {fldBLOB, fldstMEMO, 0, 0, "MEMO"},
      {fldBLOB, 0, 0, 0, "BLOB"},
      {fldINTEGER, fldstAUTOINC, 0, 0, "AUTOINC"},
      {fldFLOAT, fldstMONEY, 0, 0, "MONEY"},
      {fldBCD, 0, 0, 2, "DECIMAL(0,2)"},
      {fldBYTES, 0, 16, 0, "BYTES(16)"},
      {fldVARBYTES, 0, 40, 0, "VARBYTES(40)"},
      {fldLARGEINT, 0, 0, 0, "LARGEINT"},
      {13, 0, 0, 0, ""},
  };
  // Type 13 stands in the table for a type without SQL text and expects an empty result. The GUID
  // row has a size, which must not show in its name.
  for (const auto& c : cases) EXPECT_EQ(SQLTypeText(c.type, c.sub, c.size, c.scale), c.text);
  EXPECT_EQ(OptimizationText(1), "PARTIALLY-OPTIMIZED");
  // 3 is one past the last join code, so it takes the default branch.
  EXPECT_EQ(JoinTypeText(3), "");
  EXPECT_EQ(SetOperatorText(6), "EXCEPT ALL");
}

}  // namespace
}  // namespace tolvan
