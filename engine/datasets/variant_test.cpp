/*
 * Checks how TVariant converts, refuses, reads dates and compares; the date case swaps the shared
 * local date format while it reads a text.
 */
#include "engine/datasets/variant.h"

#include <gtest/gtest.h>

#include "engine/base/engineerror.h"
#include "engine/base/valuechecks.h"

namespace tolvan {
namespace {

TEST(Variant, ConvertsBetweenKinds) {
  EXPECT_EQ(TVariant(int32_t{42}).AsString(), "42");
  EXPECT_EQ(TVariant("17").AsInteger(), 17);
  // Two halves are needed: 2 and 4 fit only rounding to even, since rounding up gives 3 and 4, and
  // truncation 2 and 3.
  EXPECT_EQ(TVariant(2.5).AsInteger(), 2);
  EXPECT_EQ(TVariant(3.5).AsInteger(), 4);
  EXPECT_EQ(TVariant(Currency::Parse("-2.5")).AsInt64(), -2);
  EXPECT_EQ(TVariant(1.25).AsString(), "1.25");
  EXPECT_EQ(TVariant("1.5").AsCurrency(), Currency::Parse("1.5"));
  EXPECT_TRUE(TVariant("true").AsBoolean());
  EXPECT_FALSE(TVariant(int32_t{0}).AsBoolean());
  EXPECT_EQ(TVariant(true).AsString(), "True");
  EXPECT_EQ(TVariant().AsString(), "");
  EXPECT_EQ(TVariant().AsInteger(), 0);
}

TEST(Variant, RefusesWhatDoesNotConvert) {
  // Null raises although an unassigned value reads as empty text, so IsClear does not tell whether
  // a conversion succeeds.
  EXPECT_THROW(TVariant::Null().AsString(), EDatabaseError);
  EXPECT_THROW(TVariant("abc").AsInteger(), EDatabaseError);
  // 2^40 fits 64 bits but exceeds the int32_t maximum of 2^31 - 1, so only the target's range
  // refuses it.
  EXPECT_THROW(TVariant(int64_t{1} << 40).AsInteger(), EDatabaseError);
  EXPECT_THROW(TVariant(1e300).AsInt64(), EDatabaseError);
  EXPECT_THROW(TVariant(1e300).AsCurrency(), EDatabaseError);
  EXPECT_THROW(TVariant(std::vector<TVariant>{1, 2}).AsString(), EDatabaseError);
}

TEST(Variant, DatesUseTheLocalShortForm) {
  const TLocalDateFormat saved = LocalDateFormat();
  SetLocalDateFormat({TDateOrder::DMY, '/'});
  const TVariant date = TVariant("31/01/2024");
  const TVariant back = TVariant::FromDate(date.AsDate());
  SetLocalDateFormat(saved);
  EXPECT_EQ(back.Type(), TVarType::Date);
  EXPECT_DOUBLE_EQ(date.AsDate(), 45322.0);
}

TEST(Variant, ComparesAcrossNumberKindsAndNulls) {
  EXPECT_EQ(TVariant(int16_t{5}), TVariant(int64_t{5}));
  EXPECT_EQ(TVariant(int32_t{5}), TVariant(5.0));
  // Unlike in SQL, Null equals Null here, yet it never counts as zero.
  EXPECT_EQ(TVariant::Null(), TVariant::Null());
  EXPECT_FALSE(TVariant::Null() == TVariant(int32_t{0}));
  EXPECT_FALSE(TVariant("a") == TVariant("A"));
}

}  // namespace
}  // namespace tolvan
