/*
 * Runs the unary, binary and partial-compare operators and the wildcard test on hand-built nodes,
 * and checks the stored value, the NULL flag or the error raised. Small factories build the
 * operands, and Result builds the output node, whose type must be set beforehand because the
 * operators write in the result's own type. Comparisons go through Holds, which also checks that
 * the answer is a clean, non-NULL 0 or 1. Most tests walk a table of rows and name the failing
 * one. The tests share no state and can run in any order.
 */
#include "engine/expressions/expoperators.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "engine/base/engineerror.h"
#include "engine/base/testsupport.h"
#include "engine/expressions/expvalues.h"

namespace tolvan {
namespace {

using namespace expval;
using TNode = std::unique_ptr<TExpToken>;

// T must be the storage type that belongs to the field type, since Size is taken from it and the
// value is written as raw T.
template <typename T>
TNode Make(uint8_t type, T value, bool isNull = false) {
  auto n = std::make_unique<TExpToken>();
  n->Kind = ekConstant;
  n->DataType = type;
  n->Size = sizeof(T);
  Write<T>(*n, value);
  // Set after the value, so a NULL node still carries one; the tests use this to tell whether an
  // operator looks at the flag or at the buffer.
  n->IsNull = isNull;
  return n;
}
TNode Int(int32_t v, bool isNull = false) { return Make<int32_t>(fldINTEGER, v, isNull); }
TNode Small(int16_t v) { return Make<int16_t>(fldSMALLINT, v); }
TNode Word(uint16_t v) { return Make<uint16_t>(fldWORD, v); }
TNode Large(int64_t v) { return Make<int64_t>(fldLARGEINT, v); }
TNode Flt(double v) { return Make<double>(fldFLOAT, v); }
// Truth values are stored as a 16-bit word, the width Holds reads back.
TNode Bool(bool v) { return Make<uint16_t>(fldBOOLEAN, v ? 1 : 0); }
TNode Date(int32_t day) { return Make<int32_t>(fldDATE, day); }
TNode Time(int32_t ms) { return Make<int32_t>(fldTIME, ms); }
// A timestamp is a double counting milliseconds, so midnight of day d is d * MSECS_PER_DAY.
TNode Stamp(double ms) { return Make<double>(fldTIMESTAMP, ms); }
// The raw value counts units of 0.0001, so Bcd(25000) is 2.5. The scale goes into the node and
// into WriteBcd as well.
TNode Bcd(int64_t raw, int scale = 4) {
  auto n = std::make_unique<TExpToken>();
  n->DataType = fldBCD;
  n->Size = BCD_SIZE;
  n->Scale = static_cast<uint8_t>(scale);
  WriteBcd(*n, Currency::FromRaw(raw), scale);
  return n;
}
TNode Str(const std::string& text, bool isNull = false) {
  auto n = std::make_unique<TExpToken>();
  n->DataType = fldSTRING;
  n->SetStringValue(text);
  n->IsNull = isNull;
  return n;
}
// Eight bytes hold the widest numeric result, so one size serves for the types other than BCD. The
// scale matters for BCD results only.
TNode Result(uint8_t type, int scale = 0) {
  auto n = std::make_unique<TExpToken>();
  n->DataType = type;
  n->Scale = static_cast<uint8_t>(scale);
  n->Size = type == fldBCD ? BCD_SIZE : 8;
  return n;
}

// Evaluates one comparison and returns its answer. The two checks inside hold for each use: a
// comparison is never NULL, even with NULL operands, and its word is exactly 0 or 1.
bool Holds(uint8_t op, const TExpToken& l, const TExpToken& r) {
  TNode result = Result(fldBOOLEAN);
  EvaluateBinaryOperator(op, l, r, 0, *result);
  EXPECT_FALSE(result->IsNull);
  uint16_t word = Read<uint16_t>(*result);
  EXPECT_LE(word, 1);
  return word == 1;
}

// One comparison and its expected answer.
struct TCompareRow {
  // Printed with a failed expectation, to identify the row.
  const char* What;
  // The nodes are move-only, so the rows are built in place and the loops take them by reference.
  TNode L;
  uint8_t Op;
  TNode R;
  bool Expected;
};

// Two NULLs count as equal: = and the operators that include equality hold, the others do not.
// With one NULL only <> holds, on whichever side it stands.
TEST(Operators, NullRulesOfComparisons) {
  struct {
    uint8_t Op;
    bool LeftNull, RightOnlyNull, BothNull;  // expected answers
  } rows[] = {{eoEqual, false, false, true},        {eoNotEqual, true, true, false},
              {eoGreater, false, false, false},     {eoLess, false, false, false},
              {eoGreaterEqual, false, false, true}, {eoLessEqual, false, false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.Op));
    // Both operands hold 1 throughout, so the flags alone make the difference; compared by value,
    // = would be true in each of the three cases.
    EXPECT_EQ(Holds(row.Op, *Int(1, true), *Int(1)), row.LeftNull);
    EXPECT_EQ(Holds(row.Op, *Int(1), *Int(1, true)), row.RightOnlyNull);
    EXPECT_EQ(Holds(row.Op, *Int(1, true), *Int(1, true)), row.BothNull);
  }
  // Text ordering looks at the buffers, whatever the NULL flags say.
  EXPECT_TRUE(Holds(eoGreater, *Str("b", true), *Str("a")));
  // An untyped operand past the NULL rules: = false, <> true.
  TNode untyped = Int(0);
  // Changed after the node is built, so the operand has a value and no NULL flag, and only its
  // type is missing.
  untyped->DataType = fldUNKNOWN;
  EXPECT_FALSE(Holds(eoEqual, *Int(0), *untyped));
  EXPECT_TRUE(Holds(eoNotEqual, *Int(0), *untyped));
}

// Each row pairs types whose stored forms differ or whose limits are delicate. Word 65535 and
// SmallInt -1 share their 16 bits yet must differ, and INT64_MAX and INT64_MAX - 1 would become
// the same number if they were compared as doubles.
TEST(Operators, ComparisonByTypePair) {
  // Multiplied by MSECS_PER_DAY this stays far below 2^53, so one more millisecond is still a
  // distinct double.
  const double day = 739000;
  TCompareRow rows[] = {
      {"word unsigned", Word(65535), eoEqual, Small(-1), false},
      {"word vs integer", Word(65535), eoGreater, Int(-1), true},
      {"truth values", Bool(true), eoEqual, Int(5), true},
      {"false is zero", Bool(false), eoEqual, Int(0), true},
      {"large vs small", Large(INT64_MIN), eoLess, Small(-32768), true},
      {"integer vs float", Int(3), eoLess, Flt(3.5), true},
      {"large exact in extended", Large(INT64_MAX), eoGreater, Large(INT64_MAX - 1), true},
      {"bcd vs integer", Bcd(25000), eoGreater, Int(2), true},
      {"integer vs bcd", Int(3), eoGreater, Bcd(25000), true},
      {"bcd vs float", Bcd(25000), eoEqual, Flt(2.5), true},
      {"bcd vs bcd", Bcd(-1), eoLess, Bcd(0), true},
      {"date vs its midnight", Date(day), eoEqual, Stamp(day * MSECS_PER_DAY), true},
      {"date before later moment", Date(day), eoLess, Stamp(day * MSECS_PER_DAY + 1), true},
      {"stamp vs date", Stamp(day * MSECS_PER_DAY + 1), eoGreater, Date(day), true},
      {"time", Time(5), eoLessEqual, Time(5), true},
      {"text bytes", Str("abc"), eoLess, Str("abd"), true},
      {"text case", Str("ABC"), eoEqual, Str("abc"), false},
      {"text prefix shorter", Str("ab"), eoLess, Str("abc"), true},
  };
  for (auto& row : rows) EXPECT_EQ(Holds(row.Op, *row.L, *row.R), row.Expected) << row.What;
}

// The evaluator orders a BCD against an integer by BcdIntegerOrder, without
// the general operator; every operator must answer as the general one does,
// with the BCD on either side.
TEST(Operators, BcdIntegerOrderAnswersAsTheGeneralComparison) {
  struct TRow {
    const char* What;
    TNode Money;
    TNode Number;
  };
  // Money is given in units of 0.0001: 100100 is 10.01 and 99900 is 9.99, on either side of 10.
  // The extreme rows matter because a LargeInt times 10000 does not fit 64 bits, and because
  // INT64_MAX / 10000 drops the .5807 that keeps the money above the integer.
  TRow rows[] = {
      {"zero vs zero", Bcd(0, 2), Int(0)},
      {"zero vs one", Bcd(0, 2), Int(1)},
      {"negative zero point five vs zero", Bcd(-5000, 2), Int(0)},
      {"negative vs negative", Bcd(-20000, 2), Int(-2)},
      {"just above", Bcd(100100, 2), Int(10)},
      {"just below", Bcd(99900, 2), Int(10)},
      {"equal at scale 0", Bcd(100000, 0), Int(10)},
      {"equal at scale 1", Bcd(100000, 1), Small(10)},
      {"equal at scale 3", Bcd(100000, 3), Word(10)},
      {"smallest unit at scale 4", Bcd(1, 4), Int(0)},
      {"more decimals than money", Bcd(123456, 6), Int(12)},
      {"half rounded up at scale 0", Bcd(15000, 0), Int(2)},
      {"negative half rounded away at scale 0", Bcd(-25000, 0), Int(-3)},
      {"half at scale 1", Bcd(10050, 1), Int(1)},
      {"largest money vs largest integer", Bcd(INT64_MAX), Int(INT32_MAX)},
      {"largest money vs largest whole units", Bcd(INT64_MAX), Large(INT64_MAX / 10000)},
      {"smallest money vs smallest whole units", Bcd(INT64_MIN), Large(INT64_MIN / 10000)},
      {"money vs largest LargeInt", Bcd(INT64_MAX), Large(INT64_MAX)},
      {"money vs smallest LargeInt", Bcd(INT64_MIN), Large(INT64_MIN)},
      {"word above the signed range", Bcd(655350000, 0), Word(65535)},
      {"negative small", Bcd(-327680000, 0), Small(-32768)},
  };
  // One order value must serve all six operators, so each is tried on each row.
  const uint8_t ops[] = {eoEqual, eoNotEqual, eoGreater, eoLess, eoGreaterEqual, eoLessEqual};
  for (auto& row : rows) {
    SCOPED_TRACE(row.What);
    int moneyFirst = 0, numberFirst = 0;
    // Asserted rather than expected, because the order means nothing when the function declines
    // the pair.
    ASSERT_TRUE(BcdIntegerOrder(*row.Money, *row.Number, moneyFirst));
    ASSERT_TRUE(BcdIntegerOrder(*row.Number, *row.Money, numberFirst));
    for (uint8_t op : ops) {
      // The left side derives the answer from the order, the right side asks the general operator,
      // so any difference between the two routes shows here.
      EXPECT_EQ(AnswerOfOrder(op, moneyFirst), Holds(op, *row.Money, *row.Number)) << int(op);
      EXPECT_EQ(AnswerOfOrder(op, numberFirst), Holds(op, *row.Number, *row.Money)) << int(op);
    }
  }
  // NULLs, truth values and floats are left to the general comparison.
  int order = 0;
  // A false return is the signal to use the general comparison. The pairs include two BCD values,
  // and a NULL is tried on the integer side and on the money side.
  EXPECT_FALSE(BcdIntegerOrder(*Bcd(0), *Int(0, true), order));
  EXPECT_FALSE(BcdIntegerOrder(*Bcd(0), *Bool(false), order));
  EXPECT_FALSE(BcdIntegerOrder(*Flt(0), *Bcd(0), order));
  EXPECT_FALSE(BcdIntegerOrder(*Bcd(0), *Bcd(0), order));
  TNode nullMoney = Bcd(0);
  nullMoney->IsNull = true;
  EXPECT_FALSE(BcdIntegerOrder(*Int(0), *nullMoney, order));
}

// A float meets money as the decimal it was typed as: the double nearest
// 0.0005 lies a little above 0.0005, yet the literal means the amount.
TEST(Operators, FloatMeetsMoneyAsTheDecimalItStandsFor) {
  // 0.00005 is half a unit, so it lies strictly between Bcd(0) and Bcd(1) and is not rounded to
  // either. 1e15 would need 1e19 units, more than an int64_t holds, and must still compare as
  // larger. The NaN row expects <> to be false, which differs from the built-in comparison of
  // doubles.
  TCompareRow rows[] = {
      {"smallest unit equal", Bcd(5), eoEqual, Flt(0.0005), true},
      {"smallest unit, float left", Flt(0.0005), eoEqual, Bcd(5), true},
      {"smallest unit not above itself", Bcd(5), eoGreater, Flt(0.0005), false},
      {"smallest unit not below itself", Flt(0.0005), eoLess, Bcd(5), false},
      {"tenth", Bcd(1000, 2), eoEqual, Flt(0.1), true},
      {"negative", Bcd(-5), eoEqual, Flt(-0.0005), true},
      {"one unit above", Bcd(6), eoGreater, Flt(0.0005), true},
      {"one unit below", Bcd(4), eoLess, Flt(0.0005), true},
      // A float of more places than money keeps its own value.
      {"between two units", Bcd(1), eoGreater, Flt(0.00005), true},
      {"between two units, lower", Bcd(0), eoLess, Flt(0.00005), true},
      {"third", Bcd(3333), eoLess, Flt(1.0 / 3), true},
      {"large", Bcd(1234567890123400, 2), eoEqual, Flt(123456789012.34), true},
      {"large, fewest places", Bcd(9999999999999900, 2), eoEqual, Flt(999999999999.99), true},
      {"beyond money", Bcd(INT64_MAX), eoLess, Flt(1e15), true},
      {"nan", Bcd(0), eoNotEqual, Flt(std::nan("")), false},
  };
  for (auto& row : rows) EXPECT_EQ(Holds(row.Op, *row.L, *row.R), row.Expected) << row.What;
}

TEST(Operators, DecimalUnitsOfFloats) {
  struct {
    double Value;
    // Empty when no whole number of 0.0001 units stands for the double.
    std::optional<int64_t> Units;
  } const rows[] = {
      {0.0005, 5},
      {-0.0005, -5},
      {0.1, 1000},
      {-0.0, 0},
      {1234.56, 12345600},
      {0.00005, std::nullopt},
      {1.0 / 3, std::nullopt},
      {600000000000.5, 6000000000005000},
      {999999999999.99, 9999999999999900},
      {9.5e14, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  // 0.1 gives 1000 units although its double is not exactly a tenth. 1.0 / 3 and 0.00005 have too
  // many places, and 9.5e14 would need 9.5e18 units, beyond INT64_MAX, so these come back empty
  // like infinity and NaN.
  for (const auto& row : rows) EXPECT_EQ(DecimalUnitsOf(row.Value), row.Units) << row.Value;
  // The nearest double of a decimal, rounded once, also beyond 2^53 units.
  EXPECT_EQ(NearestDouble(5, 4), 0.0005);
  EXPECT_EQ(NearestDouble(9999999999999900, 4), 999999999999.99);
  // This count of units has no exact double, so converting it first and dividing afterwards would
  // round twice.
  EXPECT_EQ(NearestDouble(-9223372036854775807, 4), -922337203685477.5807);
}

TEST(Operators, ArithmeticResults) {
  struct {
    const char* What;
    uint8_t Op;
    TNode L, R;
    // The type given to the result node; it decides how the answer is computed and stored, as with
    // the SmallInt sum that fits because its result is an Integer.
    uint8_t Type;
    // Long double, so that on platforms with a 64-bit significand the LargeInt limits are compared
    // exactly.
    long double Expected;
  } rows[] = {
      {"smallint sum widens", eoAdd, Small(32767), Small(1), fldINTEGER, 32768},
      {"integer sum at the limit", eoAdd, Int(INT32_MAX - 1), Int(1), fldINTEGER, INT32_MAX},
      {"integer difference at the limit", eoSubtract, Int(INT32_MIN + 1), Int(1), fldINTEGER,
       INT32_MIN},
      {"integer product at the limit", eoMultiply, Int(65535), Int(32768), fldINTEGER,
       2147450880},
      {"largeint sum at the limit", eoAdd, Large(INT64_MAX - 1), Int(1), fldLARGEINT,
       static_cast<long double>(INT64_MAX)},
      {"largeint difference at the limit", eoSubtract, Large(INT64_MIN + 1), Int(1),
       fldLARGEINT, static_cast<long double>(INT64_MIN)},
      {"word counts unsigned", eoAdd, Word(65535), Int(1), fldINTEGER, 65536},
      {"integer division is float", eoDivide, Int(3), Int(2), fldFLOAT, 1.5},
      {"date plus days", eoAdd, Date(100), Int(1), fldDATE, 101},
      {"date minus date", eoSubtract, Date(100), Date(90), fldINTEGER, 10},
      {"date with low bits of largeint", eoAdd, Date(100), Large((int64_t{1} << 32) + 1), fldDATE,
       101},
      {"time plus ms", eoAdd, Time(1000), Int(1), fldTIME, 1001},
      {"stamp plus ms", eoAdd, Stamp(5e9), Int(1), fldTIMESTAMP, 5e9 + 1},
      {"stamp minus date", eoSubtract, Stamp(2.0 * MSECS_PER_DAY + 7), Date(2), fldFLOAT, 7},
      {"float plus integer", eoAdd, Flt(0.5), Int(2), fldFLOAT, 2.5},
      {"mod sign of dividend", eoMod, Int(-7), Int(3), fldINTEGER, -1},
      {"minimum mod -1", eoMod, Large(INT64_MIN), Int(-1), fldLARGEINT, 0},
      {"word mod unsigned", eoMod, Word(65535), Int(10), fldINTEGER, 5},
      {"float times bcd", eoMultiply, Flt(2), Bcd(15000), fldFLOAT, 3},
      {"float minus bcd", eoSubtract, Flt(2), Bcd(5000), fldFLOAT, 1.5},
      {"float over bcd", eoDivide, Flt(3), Bcd(15000), fldFLOAT, 2},
      {"bcd over float", eoDivide, Bcd(30000), Flt(2), fldFLOAT, 1.5},
      {"stamp minus time", eoSubtract, Stamp(1000), Time(300), fldFLOAT, 700},
  };
  // The limit rows stop just short of overflow: 65535 * 32768 is 2147450880, below INT32_MAX. For
  // the date row only the low 32 bits of 2^32 + 1 count, so one day is added. INT64_MIN % -1 is
  // undefined in C++, yet the operator must answer 0.
  for (auto& row : rows) {
    TNode result = Result(row.Type);
    EvaluateBinaryOperator(row.Op, *row.L, *row.R, 0, *result);
    EXPECT_FALSE(result->IsNull) << row.What;
    EXPECT_EQ(FloatOf(*result), row.Expected) << row.What;
  }
}

TEST(Operators, CurrencyArithmeticKeepsTheBcdScale) {
  // The node is reused for the four operations, each overwriting the last. Their results fit two
  // decimals, so the scale does not round them.
  TNode result = Result(fldBCD, 2);
  EvaluateBinaryOperator(eoAdd, *Bcd(12500, 2), *Int(1), 0, *result);
  EXPECT_EQ(CurrencyOf(*result).Raw(), 22500);
  EvaluateBinaryOperator(eoSubtract, *Int(1), *Bcd(12500, 2), 0, *result);
  EXPECT_EQ(CurrencyOf(*result).Raw(), -2500);
  // 1.5 times 2: the raw values multiply to 300000000, which has to be brought back by 10000 to
  // give 30000 units, or 3.
  EvaluateBinaryOperator(eoMultiply, *Bcd(15000), *Bcd(20000), 0, *result);
  EXPECT_EQ(CurrencyOf(*result).Raw(), 30000);
  EvaluateBinaryOperator(eoDivide, *Int(3), *Bcd(20000), 0, *result);
  EXPECT_EQ(CurrencyOf(*result).Raw(), 15000);
  // Quotients round to the nearest Currency unit, ties to even.
  result = Result(fldBCD, 4);
  // Dividing by the integer 2 halves the raw units: 1 gives 0.5 and goes to 0, 3 gives 1.5 and
  // goes to 2, -3 goes to -2. Rounding halves away from zero would turn the first into 1. Scale 4
  // keeps the last unit visible.
  for (auto [raw, expected] : {std::pair{1, 0}, {3, 2}, {-3, -2}, {30000, 15000}}) {
    EvaluateBinaryOperator(eoDivide, *Bcd(raw), *Int(2), 0, *result);
    EXPECT_EQ(CurrencyOf(*result).Raw(), expected) << raw;
  }
}

TEST(Operators, ZeroDivisorAndNullOperandsGiveNull) {
  std::pair<TNode, TNode> divisions[] = {
      {Int(2), Int(0)}, {Flt(2.5), Flt(0.0)}, {Bcd(10000), Bcd(0)}, {Bcd(10000), Int(0)}};
  for (auto& [l, r] : divisions) {
    TNode result = Result(fldFLOAT);
    // A marker planted to show that division by zero sets the flag and leaves the buffer alone.
    Write<double>(*result, 42);
    EvaluateBinaryOperator(eoDivide, *l, *r, 0, *result);
    EXPECT_TRUE(result->IsNull);
    EXPECT_EQ(Read<double>(*result), 42);  // flag only
  }
  TNode mod = Result(fldINTEGER);
  EvaluateBinaryOperator(eoMod, *Int(7), *Int(0), 0, *mod);
  EXPECT_TRUE(mod->IsNull);

  TNode sum = Result(fldINTEGER);
  // The same trick for a NULL operand, with the opposite outcome: here the buffer is cleared, so
  // the 99 must be gone.
  Write<int32_t>(*sum, 99);
  EvaluateBinaryOperator(eoAdd, *Int(1, true), *Int(1), 0, *sum);
  EXPECT_TRUE(sum->IsNull);
  EXPECT_EQ(Read<int32_t>(*sum), 0);  // zero-filled
}

// Unlike numeric addition, joining text treats a NULL operand as empty, and the result is not
// NULL.
TEST(Operators, TextConcatenationIgnoresNull) {
  TNode result = Result(fldSTRING);
  EvaluateBinaryOperator(eoAdd, *Str("abc"), *Str("", true), 0, *result);
  EXPECT_FALSE(result->IsNull);
  EXPECT_EQ(TextOf(*result), "abc");
  EvaluateBinaryOperator(eoAdd, *Str("ab"), *Str("cd"), 0, *result);
  EXPECT_EQ(TextOf(*result), "abcd");
}

TEST(Operators, OverflowsRaiseEngineErrors) {
  // Accepts either limit error, so these cases pin down that an overflow is refused, not which end
  // is reported.
  auto raises = [](uint8_t op, const TExpToken& l, const TExpToken& r, uint8_t type) {
    TNode result = Result(type);
    const uint16_t code = ErrorCodeOf([&] { EvaluateBinaryOperator(op, l, r, 0, *result); });
    return code == TOLVAN_MAXVALERR || code == TOLVAN_MINVALERR;
  };
  // 1e309 fits an 80-bit long double but not a double, so the check has to look at the value as it
  // will be stored.
  EXPECT_TRUE(raises(eoMultiply, *Flt(1e308), *Flt(10), fldFLOAT));
  EXPECT_TRUE(raises(eoSubtract, *Flt(-1e308), *Flt(1e308), fldFLOAT));
  EXPECT_TRUE(raises(eoMultiply, *Bcd(INT64_MAX / 2), *Int(3), fldBCD));
  EXPECT_TRUE(raises(eoAdd, *Bcd(INT64_MAX), *Bcd(1), fldBCD));
}

// An integer result its type cannot hold is refused: a wrapped number would
// be a wrong amount, not a limit.
TEST(Operators, IntegerOverflowsRaiseEngineErrors) {
  // 65536 * 65536 is 2^32, whose low 32 bits are zero, so a wrapped product would look like a
  // plain 0. -65536 * 32769 is -2147549184, just below INT32_MIN.
  struct {
    const char* What;
    uint8_t Op;
    TNode L, R;
    uint8_t Type;
  } rows[] = {
      {"integer sum", eoAdd, Int(INT32_MAX), Int(1), fldINTEGER},
      {"integer difference", eoSubtract, Int(INT32_MIN), Int(1), fldINTEGER},
      {"integer product", eoMultiply, Int(65536), Int(65536), fldINTEGER},
      {"negative integer product", eoMultiply, Int(-65536), Int(32769), fldINTEGER},
      {"largeint sum", eoAdd, Large(INT64_MAX), Int(1), fldLARGEINT},
      {"largeint difference", eoSubtract, Large(INT64_MIN), Int(1), fldLARGEINT},
      {"largeint product", eoMultiply, Large(INT64_MAX / 2), Int(3), fldLARGEINT},
  };
  for (auto& row : rows) {
    TNode result = Result(row.Type);
    const uint16_t code =
        ErrorCodeOf([&] { EvaluateBinaryOperator(row.Op, *row.L, *row.R, 0, *result); });
    // Integer overflow reports the maximum error in both directions, also for the differences and
    // the product that fall below the lower limit.
    EXPECT_EQ(code, TOLVAN_MAXVALERR) << row.What;
  }
  struct {
    const char* What;
    TNode Operand;
    // The result is as wide as the operand, so the negated minimum has nowhere to go: 32768 does
    // not fit a SmallInt.
    uint8_t Type;
  } negations[] = {{"smallint", Small(-32768), fldSMALLINT},
                   {"integer", Int(INT32_MIN), fldINTEGER},
                   {"largeint", Large(INT64_MIN), fldLARGEINT}};
  for (auto& row : negations) {
    TNode result = Result(row.Type);
    EXPECT_EQ(ErrorCodeOf([&] { EvaluateUnaryOperator(eoNegate, *row.Operand, *result); }),
              TOLVAN_MAXVALERR)
        << row.What;
  }
}

// The negations here sit one step inside the limits that IntegerOverflowsRaiseEngineErrors
// refuses, so together the two tests fix the exact boundary. A fresh result is made for each type
// because it sets the stored width.
TEST(Operators, UnaryOperators) {
  TNode result = Result(fldINTEGER);
  EvaluateUnaryOperator(eoNegate, *Int(INT32_MIN + 1), *result);
  EXPECT_EQ(Read<int32_t>(*result), INT32_MAX);
  result = Result(fldSMALLINT);
  EvaluateUnaryOperator(eoNegate, *Small(-32767), *result);
  EXPECT_EQ(Read<int16_t>(*result), 32767);
  result = Result(fldLARGEINT);
  EvaluateUnaryOperator(eoNegate, *Large(INT64_MAX), *result);
  EXPECT_EQ(Read<int64_t>(*result), INT64_MIN + 1);
  result = Result(fldBCD, 2);
  EvaluateUnaryOperator(eoNegate, *Bcd(12500, 2), *result);
  EXPECT_EQ(CurrencyOf(*result).Raw(), -12500);

  result = Result(fldINTEGER);
  EvaluateUnaryOperator(eoNegate, *Int(5, true), *result);
  EXPECT_TRUE(result->IsNull);
  result = Result(fldBOOLEAN);
  // NOT reads the word and ignores the flag, so a NULL false becomes a plain true, whereas the
  // negation of a NULL above stays NULL.
  TNode nullFalse = Bool(false);
  nullFalse->IsNull = true;
  EvaluateUnaryOperator(eoNot, *nullFalse, *result);
  EXPECT_FALSE(result->IsNull);
  EXPECT_EQ(Read<uint16_t>(*result), 1);
}

TEST(Operators, PartialCompare) {
  // Takes the operands left first and swaps them for the call, since EvaluatePartialCompare
  // expects the right operand before the left.
  auto compare = [](uint8_t op, int32_t length, bool ci, const TExpToken& l, const TExpToken& r) {
    TNode result = Result(fldBOOLEAN);
    EvaluatePartialCompare(op, length, ci, 0, *result, r, l);
    return Read<uint16_t>(*result) == 1;
  };
  EXPECT_TRUE(compare(eoEqual, 3, false, *Str("abcdef"), *Str("abc")));
  // A text shorter than the compared length is not equal to the prefix, even though its characters
  // all match.
  EXPECT_FALSE(compare(eoEqual, 3, false, *Str("ab"), *Str("abc")));
  EXPECT_FALSE(compare(eoEqual, 0, false, *Str("ABC"), *Str("abc")));
  EXPECT_TRUE(compare(eoEqual, 0, true, *Str("ABC"), *Str("abc")));
  EXPECT_TRUE(compare(eoNotEqual, 3, false, *Str("abd"), *Str("abc")));
  // A NULL left operand is unequal even when its buffer holds the same text, so = is false and <>
  // is true.
  EXPECT_FALSE(compare(eoEqual, 3, false, *Str("abc", true), *Str("abc")));
  EXPECT_TRUE(compare(eoNotEqual, 3, false, *Str("abc", true), *Str("abc")));
}

TEST(Operators, TrailingWildcardPatterns) {
  struct {
    const char* Text;
    // 0 stands for no escape character.
    char Escape;
    bool Expected;
  } rows[] = {{"abc%", 0, true},      {"abc%%", 0, true},     {"%%%", 0, true},
              {"a%c", 0, false},      {"a%c%", 0, false},     {"%abc", 0, false},
              {"ab\\%", '\\', false}, {"a\\%b%", '\\', true}, {"", 0, false},
              {"abc", 0, false},      {"%", 0, true},         {"\\%", '\\', false}};
  // In the text ab\% the escape makes the wildcard a literal, so no run is left at the end. In
  // a\%b% the first wildcard is literal and the last one counts. In a%c% the earlier unescaped
  // wildcard rules the pattern out, and an empty text has no run at all.
  for (const auto& row : rows)
    EXPECT_EQ(IsTrailingWildcardPattern(row.Text, '%', row.Escape), row.Expected) << row.Text;
}

}  // namespace
}  // namespace tolvan
