/*
 * Drives the field classes through TArrayDataSet: a test describes the columns, opens the dataset,
 * appends a record so that fields may be written, and then reads each value back in the same or
 * another form. Refusals are checked by their EDatabaseError text and by what the field holds
 * afterwards. Later tests cover lookup and calculated fields, the name search of TFields with its
 * hints, and BLOB fields whose contents pass through streams the dataset creates. Date texts
 * depend on a date format shared outside the tests, so the fixture sets it before each test and
 * restores it afterwards.
 */
#include "engine/datasets/field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/base/dateutils.h"
#include "engine/base/testsupport.h"
#include "engine/base/valuechecks.h"
#include "engine/base/valuetexts.h"
#include "engine/datasets/arraydataset_fixture.h"
#include "engine/datasets/fieldclasses.h"

namespace tolvan {
namespace {

// The program's formats: day-month-year dates with "/", "." as the decimal
// point.
class ProgramFormats : public ::testing::Test {
 protected:
  // The format is kept outside the test object, so it has to be saved before it is replaced; the
  // other order would save the day-month-year form itself and TearDown would restore nothing.
  void SetUp() override {
    saved = LocalDateFormat();
    SetLocalDateFormat({TDateOrder::DMY, '/'});
  }
  // gtest runs this after a failed assertion too, so a failing test does not leave its date order
  // to the tests after it.
  void TearDown() override { SetLocalDateFormat(saved); }
  TLocalDateFormat saved;
};

using FieldConversions = ProgramFormats;

// One column per type, the third value being the Size where the type needs one. A GUID text takes
// 38 characters: 32 digits, 4 hyphens and 2 braces. In native form "ws" takes (6 + 1) x 2 = 14
// bytes and "vb" 6 + 2 = 8. The dataset is built directly in the caller's variable, so nothing is
// copied or moved on return.
TArrayDataSet AllTypes() {
  return TArrayDataSet(nullptr, {{"s", ftString, 10},
                                 {"fc", ftFixedChar, 4},
                                 {"ws", ftWideString, 6},
                                 {"g", ftGuid, 38},
                                 {"si", ftSmallint},
                                 {"i", ftInteger},
                                 {"w", ftWord},
                                 {"ai", ftAutoInc},
                                 {"li", ftLargeint},
                                 {"b", ftBoolean},
                                 {"f", ftFloat},
                                 {"c", ftCurrency},
                                 {"bcd", ftBCD, 2},
                                 {"d", ftDate},
                                 {"t", ftTime},
                                 {"dt", ftDateTime},
                                 {"by", ftBytes, 4},
                                 {"vb", ftVarBytes, 6}});
}

TEST_F(FieldConversions, NullReadsAsEmptyZeroFalseAndDateZero) {
  TArrayDataSet data = AllTypes();
  data.Open();
  // The new record has no values yet, which is what makes each field NULL for the checks below.
  data.Append();
  for (TField* field : data.Fields()) {
    SCOPED_TRACE(field->FieldName());
    EXPECT_TRUE(field->IsNull());
    EXPECT_EQ(field->AsString(), "");
    EXPECT_TRUE(field->Value().IsNull());
  }
  // Just the number types are asked for numbers: a reader the type does not have raises an error
  // even when the field is NULL, as a date field does for AsInteger.
  for (const char* name : {"si", "i", "w", "ai", "li", "f", "c", "bcd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(data.FieldByName(name)->AsInteger(), 0);
    EXPECT_EQ(data.FieldByName(name)->AsFloat(), 0.0);
  }
  EXPECT_FALSE(data.FieldByName("b")->AsBoolean());
  for (const char* name : {"d", "t", "dt"}) EXPECT_EQ(data.FieldByName(name)->AsDateTime(), 0.0);
}

// Values go in through the writers, are posted, and are read after a close and reopen, so what is
// compared has been through the record form and not just the edit in progress.
TEST_F(FieldConversions, EveryTypeReadsBackWhatWasPostedAfterReopening) {
  TArrayDataSet data = AllTypes();
  const double date = EncodedDate(2024, 1, 31);
  const double time = EncodedTime(13, 5, 7);
  data.Open();
  data.Append();
  data.FieldByName("s")->SetAsString("Ahmad");
  data.FieldByName("fc")->SetAsString("AB");
  data.FieldByName("ws")->SetAsString("Siti");
  data.FieldByName("g")->SetAsString("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // The integer values sit at the edges of their types: -32768 is the lowest signed 16-bit value,
  // 2147483647 the highest signed 32-bit one and 65535 the highest unsigned 16-bit one. A wrong
  // width or sign on the way would change them.
  data.FieldByName("si")->SetAsInteger(-32768);
  data.FieldByName("i")->SetAsInteger(2147483647);
  data.FieldByName("w")->SetAsInteger(65535);
  data.FieldByName("ai")->SetAsInteger(-5);
  // Needs more than 32 bits, so a detour through a 32-bit integer would lose it.
  data.FieldByName("li")->SetAsLargeInt(int64_t{1} << 40);
  data.FieldByName("b")->SetAsBoolean(true);
  // The fraction is 9/16, which a double holds exactly, so the check below may compare with plain
  // equality.
  data.FieldByName("f")->SetAsFloat(1234.5625);
  data.FieldByName("c")->SetAsCurrency(Currency::Parse("99.99"));
  data.FieldByName("bcd")->SetAsString("1234.56");
  data.FieldByName("d")->SetAsDateTime(date);
  data.FieldByName("t")->SetAsDateTime(time);
  // Stored as milliseconds in one double; the check below asks for exactly the sum written, so the
  // conversion there and back may not drift.
  data.FieldByName("dt")->SetAsDateTime(date + time);
  // The length is given because the third byte is zero: without it the string would end after two
  // bytes. The four bytes fill the field's Size exactly.
  data.FieldByName("by")->SetAsString(std::string("\x01\x02\x00\x04", 4));
  // Three bytes in a field of six: the 16-bit length stored in front lets the read return three
  // bytes without padding.
  data.FieldByName("vb")->SetAsString("xyz");
  data.Post();
  // Closing drops the default fields, so each field is looked up by name again below; a pointer
  // kept from before the close would dangle.
  data.Close();
  data.Open();

  EXPECT_EQ(data.FieldByName("s")->AsString(), "Ahmad");
  EXPECT_EQ(data.FieldByName("fc")->AsString(), "AB");
  EXPECT_EQ(data.FieldByName("ws")->AsString(), "Siti");
  EXPECT_EQ(data.FieldByName("g")->AsString(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(data.FieldByName("si")->AsInteger(), -32768);
  EXPECT_EQ(data.FieldByName("i")->AsInteger(), 2147483647);
  EXPECT_EQ(data.FieldByName("w")->AsInteger(), 65535);
  EXPECT_EQ(data.FieldByName("ai")->AsInteger(), -5);
  EXPECT_EQ(data.FieldByName("li")->AsLargeInt(), int64_t{1} << 40);
  EXPECT_TRUE(data.FieldByName("b")->AsBoolean());
  EXPECT_EQ(data.FieldByName("b")->AsString(), "True");
  EXPECT_EQ(data.FieldByName("f")->AsFloat(), 1234.5625);
  EXPECT_EQ(data.FieldByName("c")->AsCurrency(), Currency::Parse("99.99"));
  EXPECT_EQ(data.FieldByName("bcd")->AsString(), "1234.56");
  EXPECT_EQ(data.FieldByName("d")->AsDateTime(), date);
  EXPECT_EQ(data.FieldByName("t")->AsDateTime(), time);
  EXPECT_EQ(data.FieldByName("dt")->AsDateTime(), date + time);
  EXPECT_EQ(data.FieldByName("by")->AsString(), std::string("\x01\x02\x00\x04", 4));
  EXPECT_EQ(data.FieldByName("vb")->AsString(), "xyz");
  // As a variant the value is a byte array of the stored length, not of the field's Size.
  EXPECT_EQ(data.FieldByName("vb")->Value().AsBytes(), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

TEST_F(FieldConversions, DatesReadInTheProgramsShortForm) {
  TArrayDataSet data(nullptr, {{"d", ftDate}, {"dt", ftDateTime}, {"t", ftTime}});
  data.Open();
  data.Append();
  data.FieldByName("d")->SetAsDateTime(EncodedDate(2024, 1, 5));
  // A date-time is the sum of a date and a time: whole days, with the time of day as the fraction.
  data.FieldByName("dt")->SetAsDateTime(EncodedDate(2024, 12, 31) + EncodedTime(8, 30));
  data.FieldByName("t")->SetAsString("17:45:10");
  EXPECT_EQ(data.FieldByName("d")->AsString(), "05/01/2024");
  EXPECT_EQ(data.FieldByName("dt")->AsString(), "31/12/2024 08:30:00");
  EXPECT_EQ(data.FieldByName("t")->AsString(), "17:45:10");
  data.FieldByName("d")->SetAsString("28/02/2023");
  EXPECT_EQ(data.FieldByName("d")->AsDateTime(), EncodedDate(2023, 2, 28));
  // February has no 31st day, so the text is refused although its shape is right.
  EXPECT_THROW(data.FieldByName("d")->SetAsString("31/02/2023"), EDatabaseError);
  // An empty text clears a date field rather than being refused as a bad date.
  data.FieldByName("d")->SetAsString("");
  EXPECT_TRUE(data.FieldByName("d")->IsNull());
}

// One text and the integer it must read as. Name becomes the end of the test's name, where gtest
// takes only letters, digits and underscores.
struct RoundingCase {
  const char* Name;
  const char* Value;
  int32_t Expected;
};
// gtest finds this by argument-dependent lookup and prints the text in a failure; it would
// otherwise show the bytes of the struct.
void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.Value; }

// The fixture gives the date format and WithParamInterface gives GetParam, so each case runs with
// the same set-up as the plain tests.
class BcdRounding : public ProgramFormats, public ::testing::WithParamInterface<RoundingCase> {};

// Halves go to the even neighbour.
TEST_P(BcdRounding, AsIntegerRoundsHalvesToEven) {
  // With two decimals the BCD field holds 2.51 and 3.49 as given, so the only rounding is the one
  // to an integer. The float field must follow the same rule.
  TArrayDataSet data(nullptr, {{"amount", ftBCD, 2}, {"rate", ftFloat}});
  data.Open();
  data.Append();
  data.FieldByName("amount")->SetAsString(GetParam().Value);
  data.FieldByName("rate")->SetAsString(GetParam().Value);
  EXPECT_EQ(data.FieldByName("amount")->AsInteger(), GetParam().Expected);
  EXPECT_EQ(data.FieldByName("rate")->AsInteger(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BcdRounding,
                         ::testing::Values(RoundingCase{"TwoAndAHalf", "2.5", 2},
                                           RoundingCase{"ThreeAndAHalf", "3.5", 4},
                                           RoundingCase{"MinusTwoAndAHalf", "-2.5", -2},
                                           RoundingCase{"JustAboveHalf", "2.51", 3},
                                           RoundingCase{"JustBelowHalf", "3.49", 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Decimals is the field's Size. Stored is the plain text of the result, which carries no trailing
// zeros: 1.00 reads as "1" and 10.00 as "10".
struct MoneyTextCase {
  const char* Name;
  int Decimals;
  const char* Text;
  const char* Stored;
};
void PrintTo(const MoneyTextCase& c, std::ostream* os) { *os << c.Text; }

class MoneyTexts : public ProgramFormats, public ::testing::WithParamInterface<MoneyTextCase> {};

// A money text with more decimals than the field is rounded once, at the
// field's last decimal, halves away from zero: its digits past the fourth
// decimal must not round it a second time.
TEST_P(MoneyTexts, MoreDecimalsThanTheFieldRoundOnceAtTheFieldsLastDecimal) {
  const MoneyTextCase& c = GetParam();
  TArrayDataSet data(nullptr, {{"amount", ftBCD, c.Decimals}});
  data.Open();
  data.Append();
  // SetText is the way of a typed text; without an OnSetText handler it ends in the field's own
  // SetEditText.
  data.FieldByName("amount")->SetText(c.Text);
  EXPECT_EQ(data.FieldByName("amount")->AsString(), c.Stored);
  // The same text is expected before and after the post, so storing the record may not round the
  // value again.
  data.Post();
  EXPECT_EQ(data.FieldByName("amount")->AsString(), c.Stored);
}

// For 1.00499 at two decimals the third decimal is 4, so the result is 1.00. Rounding to four
// decimals first would give 1.0050 and then 1.01. In the same way 2.49999 without decimals must
// give 2, not pass through 2.5000 to 3, and 3.0499999 with one decimal must give 3, not 3.1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoneyTexts,
    ::testing::Values(MoneyTextCase{"BelowHalfPastTheFourthDecimal", 2, "1.00499", "1"},
                      MoneyTextCase{"ManyNinesBelowHalf", 2, "2.344999", "2.34"},
                      MoneyTextCase{"NegativeBelowHalf", 2, "-7.124999", "-7.12"},
                      MoneyTextCase{"ExactlyHalfGoesAwayFromZero", 2, "1.005", "1.01"},
                      MoneyTextCase{"NegativeHalfGoesAwayFromZero", 2, "-1.125", "-1.13"},
                      MoneyTextCase{"HalfCarriesIntoTheUnits", 2, "9.995", "10"},
                      MoneyTextCase{"AboveHalfFarOut", 2, "0.0050001", "0.01"},
                      MoneyTextCase{"WholeRinggitField", 0, "2.49999", "2"},
                      MoneyTextCase{"OneDecimalField", 1, " 3.0499999 ", "3"},
                      MoneyTextCase{"FourDecimalsKeptAsTyped", 4, "1.23456", "1.2346"},
                      MoneyTextCase{"FewerDecimalsThanTheField", 2, "12.5", "12.5"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FieldConversions, TooLongTextIsCutToTheFieldsSize) {
  TArrayDataSet data(nullptr, {{"code", ftString, 5}, {"vb", ftVarBytes, 3}});
  data.Open();
  data.Append();
  // SetAsString cuts without an error: of ten letters the first five stay. SetText treats the same
  // situation differently, as the next test shows.
  data.FieldByName("code")->SetAsString("ABCDEFGHIJ");
  data.FieldByName("vb")->SetAsString("123456");
  EXPECT_EQ(data.FieldByName("code")->AsString(), "ABCDE");
  EXPECT_EQ(data.FieldByName("vb")->AsString(), "123");
}

// The message of the EDatabaseError `action` raises; empty when none.
std::string ErrorOf(const std::function<void()>& action) {
  // Only EDatabaseError is turned into a text. An exception of another type passes through and
  // fails the calling test, so it cannot be taken for the expected refusal.
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return {};
}

// A text typed into a form's edit is not cut: what does not fit is refused
// with the field's size, and the field keeps its value.
TEST_F(FieldConversions, TooLongEditTextIsRefusedAndTheValueKept) {
  TArrayDataSet data(nullptr,
                     {{"code", ftString, 5}, {"fc", ftFixedChar, 3}, {"ws", ftWideString, 4}});
  data.Open();
  data.Append();
  // Each field gets a value that fits first, so that the checks after a refusal can tell a kept
  // value from a cleared one.
  data.FieldByName("code")->SetText("AB");
  // The escape ends at "t", which is no hexadecimal digit, so this is three characters. A wide
  // field counts characters too: its Size of 4 takes (4 + 1) x 2 = 10 bytes but allows 4
  // characters.
  data.FieldByName("ws")->SetText("\xe9t\xe9");
  EXPECT_EQ(ErrorOf([&] { data.FieldByName("code")->SetText("Ahmad bin Ali"); }),
            "'Ahmad bin Ali' is too long for field 'code' (at most 5 characters)");
  EXPECT_EQ(data.FieldByName("code")->AsString(), "AB");
  EXPECT_EQ(ErrorOf([&] { data.FieldByName("fc")->SetText("ABCD"); }),
            "'ABCD' is too long for field 'fc' (at most 3 characters)");
  // Five characters against a Size of 4, one too many.
  EXPECT_EQ(ErrorOf([&] { data.FieldByName("ws")->SetText("\xe9t\xe9s!"); }),
            "'\xe9t\xe9s!' is too long for field 'ws' (at most 4 characters)");
  EXPECT_EQ(data.FieldByName("ws")->AsString(), "\xe9t\xe9");
  // Blanks after the text do not count; a text that fits is stored whole.
  data.FieldByName("code")->SetText("ABCDE   ");
  // The typed text had eight characters; without its three trailing blanks it is exactly the five
  // that fit.
  EXPECT_EQ(data.FieldByName("code")->AsString(), "ABCDE");
  data.FieldByName("fc")->SetText("XYZ");
  EXPECT_EQ(data.FieldByName("fc")->AsString(), "XYZ");
}

// A date-time value no date field can hold is refused with the field's
// name, as a typed date is, not with an engine error that names none.
TEST_F(FieldConversions, DateTimesBeyondTheCalendarAreRefusedWithTheFieldsName) {
  TArrayDataSet data(nullptr, {{"d", ftDate}, {"t", ftTime}, {"dt", ftDateTime}});
  data.Open();
  data.Append();
  for (const char* name : {"d", "t", "dt"}) {
    // Two values far outside the range, one that is no number, and the first value past the last
    // day. NaN compares false with any limit, so a check written as "below the lowest or above the
    // highest" would let it through. 2958466.0 is midnight after 31/12/9999.
    for (double value : {1e12, -1e9, std::nan(""), 2958466.0}) {
      // Names the field and the value in a failure, as the checks sit inside two loops.
      SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
      const std::string error = ErrorOf([&] { data.FieldByName(name)->SetAsDateTime(value); });
      // Only the part with the field's name is looked for; how the refused number is written in
      // front of it is left open.
      EXPECT_NE(error.find("is not a valid date for field '" + std::string(name) + "'"),
                std::string::npos)
          << error;
      // The field was NULL before, so a refused write must leave it NULL.
      EXPECT_TRUE(data.FieldByName(name)->IsNull());
    }
    // Half a day below the refused 2958466.0: the limit lies after the last day's time of day, not
    // at its midnight. The time field takes the value as well.
    data.FieldByName(name)->SetAsDateTime(2958465.5);  // 31/12/9999 12:00
    EXPECT_FALSE(data.FieldByName(name)->IsNull());
  }
}

// In each case one of Stored and Error is null: a set Stored expects the value to be accepted, a
// null one expects the message in Error. Size is 0 for the types whose width is fixed.
struct TextValueCase {
  const char* Name;
  TFieldType Type;
  int Size;
  const char* Text;
  const char* Stored;  // null: refused with `Error`
  const char* Error;
};
void PrintTo(const TextValueCase& c, std::ostream* os) { *os << c.Text; }

class TextValues : public ProgramFormats, public ::testing::WithParamInterface<TextValueCase> {};

// A text given as a field's value (a search value, a control's value) is
// read as the field reads a typed text: the same rounding, and a refusal
// that names the field and the text.
TEST_P(TextValues, ATextValueIsReadAsTheFieldReadsItsText) {
  const TextValueCase& c = GetParam();
  TArrayDataSet data(nullptr, {{"v", c.Type, c.Size}});
  data.Open();
  data.Append();
  // The variant holds a string, so SetValue has to read it as a text even for number and date
  // fields. An empty `error` means that the value was accepted.
  const std::string error =
      ErrorOf([&] { data.FieldByName("v")->SetValue(TVariant(std::string(c.Text))); });
  if (c.Stored != nullptr) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(data.FieldByName("v")->AsString(), c.Stored);
  } else {
    EXPECT_EQ(error, c.Error);
    // Nothing was stored before, so NULL shows that the refused text left no partial value behind.
    EXPECT_TRUE(data.FieldByName("v")->IsNull());
  }
}

// "40000" is a proper integer, so it passes the parsing and is refused by the 16-bit range, with a
// message that shows the number and the limits; "12a" already fails as a number. "1,5" is refused
// because the decimal point here is ".". 2024 is a leap year, so 29/02 is accepted where 31/02 is
// not.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextValues,
    ::testing::Values(
        TextValueCase{"MoneyRoundedOnce", ftBCD, 2, "1.00499", "1", nullptr},
        TextValueCase{"MoneyNotANumber", ftBCD, 2, "RM5", nullptr,
                      "'RM5' is not a valid floating point value for field 'v'"},
        TextValueCase{"IntegerNotANumber", ftInteger, 0, "12a", nullptr,
                      "'12a' is not a valid integer value for field 'v'"},
        TextValueCase{"IntegerTooBig", ftSmallint, 0, "40000", nullptr,
                      "40000 is not a valid value for field 'v'. The allowed range is -32768 to "
                      "32767"},
        TextValueCase{"IntegerTyped", ftInteger, 0, " 42 ", "42", nullptr},
        TextValueCase{"FloatNotANumber", ftFloat, 0, "1,5", nullptr,
                      "'1,5' is not a valid floating point value for field 'v'"},
        TextValueCase{"DateNotInTheCalendar", ftDate, 0, "31/02/2024", nullptr,
                      "'31/02/2024' is not a valid date for field 'v'"},
        TextValueCase{"DateTyped", ftDate, 0, "29/02/2024", "29/02/2024", nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FieldConversions, BadTextsAndOutOfRangeValuesAreRefused) {
  TArrayDataSet data(nullptr, {{"i", ftSmallint}, {"f", ftFloat}, {"b", ftBoolean}});
  data.Open();
  data.Append();
  EXPECT_THROW(data.FieldByName("i")->SetAsString("12x"), EDatabaseError);
  EXPECT_THROW(data.FieldByName("i")->SetAsInteger(40000), EDatabaseError);
  EXPECT_THROW(data.FieldByName("f")->SetAsString("abc"), EDatabaseError);
  EXPECT_THROW(data.FieldByName("b")->SetAsString("maybe"), EDatabaseError);
  // Reading can be refused as well as writing: a Boolean has no date-time form.
  EXPECT_THROW(data.FieldByName("b")->AsDateTime(), EDatabaseError);
  // One letter is enough for a Boolean text.
  data.FieldByName("b")->SetAsString("f");
  EXPECT_FALSE(data.FieldByName("b")->AsBoolean());
  // AsBoolean gives False for NULL too, so this check is what proves that a False was stored.
  EXPECT_FALSE(data.FieldByName("b")->IsNull());
  try {
    // That the text is refused is checked above; this repeats the write to compare the whole
    // message.
    data.FieldByName("i")->SetAsString("12x");
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid integer value for field 'i'");
  }
}

TEST_F(FieldConversions, TextEventsAndValidationTakeOver) {
  TArrayDataSet data(nullptr, {{"n", ftInteger}});
  data.Open();
  data.Append();
  TField* n = data.FieldByName("n");
  // Writes the text itself and so replaces the field's own formatting; the "#" shows whether the
  // display text or the edit text was asked for.
  n->OnGetText = [](TField& f, std::string& text, bool display) {
    text = (display ? "#" : "") + std::to_string(f.AsInteger());
  };
  // Stores the length of the text instead of its number: "abcd" gives 4, a result the field's own
  // reading of the text could not produce.
  n->OnSetText = [](TField& f, std::string_view text) {
    f.SetAsInteger(static_cast<int32_t>(text.size()));
  };
  n->SetText("abcd");
  EXPECT_EQ(n->Text(), "4");
  EXPECT_EQ(n->DisplayText(), "#4");
  int seen = -1;
  // Runs before the value is stored. While it runs the field reads the value being validated, and
  // an exception thrown here stops the write, so the old value stays.
  n->OnValidate = [&](TField& f) {
    seen = f.AsInteger();  // the value being written
    if (seen < 0) DatabaseError("negative");
  };
  n->SetAsInteger(7);
  EXPECT_EQ(seen, 7);
  EXPECT_THROW(n->SetAsInteger(-1), EDatabaseError);
  n->OnGetText = nullptr;
  EXPECT_EQ(n->AsInteger(), 7);  // the refused value was not stored
  // Counting starts after the earlier writes, and OnValidate is still set. Writing 8 passes the
  // validation and must report one change.
  int changes = 0;
  n->OnChange = [&](TField&) { ++changes; };
  n->SetAsInteger(8);
  EXPECT_EQ(changes, 1);
}

TEST_F(FieldConversions, DisplayAndEditFormatsShapeTheTexts) {
  TArrayDataSet data(nullptr, {{"bcd", ftBCD, 2}, {"i", ftInteger}, {"f", ftFloat}, {"d", ftDate}});
  data.Open();
  data.Append();
  TField* bcd = data.FieldByName("bcd");
  TField* i = data.FieldByName("i");
  TField* f = data.FieldByName("f");
  TField* d = data.FieldByName("d");
  // The second section of the mask is for negative numbers, which it puts in parentheses instead
  // of showing a minus sign.
  for (TField* field : {bcd, i, f}) field->SetDisplayFormat("#,0.00;(#,0.00)");
  d->SetDisplayFormat("d mmm yyyy");
  EXPECT_EQ(bcd->DisplayText(), "");  // NULL shows nothing, whatever the mask
  bcd->SetAsString("-1234.5");
  i->SetAsInteger(1234567);
  f->SetAsFloat(0.125);
  d->SetAsString("05/03/2024");
  EXPECT_EQ(bcd->DisplayText(), "(1,234.50)");
  // With no EditFormat the edit text comes from the first section less its thousands separators,
  // "0.00" here. The negative value then gets a plain minus sign, which can be typed back, rather
  // than parentheses.
  EXPECT_EQ(bcd->Text(), "-1234.50");  // the first section, without separators
  EXPECT_EQ(i->DisplayText(), "1,234,567.00");
  // 0.125 lies exactly between 0.12 and 0.13. The mask rounds the half away from zero, where
  // AsInteger would go to the even neighbour.
  EXPECT_EQ(f->DisplayText(), "0.13");
  EXPECT_EQ(d->DisplayText(), "5 Mar 2024");
  // A date's DisplayFormat shapes only the shown text; the edit text stays in the short form that
  // SetText reads.
  EXPECT_EQ(d->Text(), "05/03/2024");
  bcd->SetEditFormat("0.000");
  EXPECT_EQ(bcd->Text(), "-1234.500");
  bcd->SetText(bcd->Text());  // an edit text reads back as the same value
  EXPECT_EQ(bcd->AsString(), "-1234.5");
}

// Employees 1 and 2 with their names, for the pay rows to look up.
void FillEmployees(TArrayDataSet& employees) {
  // Opens the dataset and leaves it open with both records posted, so a caller must pass it
  // closed.
  employees.Open();
  for (auto [record, name] : {std::pair{1, "Ahmad bin Ali"}, std::pair{2, "Tan Mei Ling"}}) {
    employees.Append();
    employees.FieldByName("record")->SetAsInteger(record);
    employees.FieldByName("ename")->SetAsString(name);
    employees.Post();
  }
}

// A pay row's employee name, looked up in `employees` by its "erecno"; the
// caller gives it to the dataset.
TStringField* NewEnameLookup(TArrayDataSet& pay, TArrayDataSet& employees) {
  // The new field is owned by `pay` but is not in its field list until the caller calls
  // SetDataSet. That lets the caller choose when the field joins the list, which sets its place
  // there.
  auto* ename = new TStringField(&pay);
  ename->SetFieldName("Ename");
  // As wide as the "ename" column it copies from, so a looked-up name is not cut.
  ename->SetSize(50);
  ename->SetFieldKind(fkLookup);
  ename->SetLookupDataSet(&employees);
  // KeyFields names a field of `pay`, while LookupKeyFields and LookupResultField name fields of
  // `employees`.
  ename->SetKeyFields("erecno");
  ename->SetLookupKeyFields("record");
  ename->SetLookupResultField("ename");
  return ename;
}

// Lookup and calculated fields as the data modules define them: an employee
// name looked up by record number, a salary range built from two amounts.
TEST_F(FieldConversions, CalculatedAndLookupFieldsReadRight) {
  // Declared before `pay` and so destroyed after it: the lookup field in `pay` holds a pointer to
  // this dataset.
  TArrayDataSet employees(nullptr, {{"record", ftInteger}, {"ename", ftString, 50}});
  FillEmployees(employees);

  TArrayDataSet pay(nullptr, {{"erecno", ftInteger}, {"salfrom", ftInteger}, {"salto", ftInteger}});
  TStringField* ename = NewEnameLookup(pay, employees);
  auto* salrange = new TStringField(&pay);
  salrange->SetFieldName("Salrange");
  // "1000 - 1100" has 11 characters and fits into 13.
  salrange->SetSize(13);
  salrange->SetFieldKind(fkCalculated);
  // Runs while the dataset calculates its fields, the state in which a calculated field may be
  // written. The same write from outside is refused further down.
  pay.OnCalcFields = [](TDataSet& d) {
    d.FieldByName("Salrange")
        ->SetAsString(d.FieldByName("salfrom")->AsString() + " - " +
                      d.FieldByName("salto")->AsString());
  };
  // Persistent fields: the data fields are declared too.
  for (const char* name : {"erecno", "salfrom", "salto"}) {
    // Once a dataset has declared fields, opening it creates none of its own, so each column the
    // test uses needs its field here. DefaultFields is False as a result.
    auto* field = new TIntegerField(&pay);
    field->SetFieldName(name);
    field->SetDataSet(&pay);
  }
  ename->SetDataSet(&pay);
  salrange->SetDataSet(&pay);
  pay.Open();
  EXPECT_FALSE(pay.DefaultFields());
  // Key 2 has an employee and key 9 has none, which gives one record for a found value and one for
  // a NULL lookup.
  for (int erecno : {2, 9}) {
    pay.Append();
    pay.FieldByName("erecno")->SetAsInteger(erecno);
    pay.FieldByName("salfrom")->SetAsInteger(1000);
    pay.FieldByName("salto")->SetAsInteger(1100);
    pay.Post();
  }
  pay.First();
  EXPECT_EQ(pay.FieldByName("Ename")->AsString(), "Tan Mei Ling");
  EXPECT_EQ(pay.FieldByName("Salrange")->AsString(), "1000 - 1100");
  pay.Next();
  EXPECT_EQ(pay.FieldByName("Ename")->AsString(), "");  // no employee 9
  EXPECT_TRUE(pay.FieldByName("Ename")->IsNull());
  // Editing a key recomputes the lookup at once.
  pay.Edit();
  pay.FieldByName("erecno")->SetAsInteger(1);
  EXPECT_EQ(pay.FieldByName("Ename")->AsString(), "Ahmad bin Ali");
  // Drops the key 1 written above; the record goes back to key 9, which is checked again at the
  // end.
  pay.Cancel();
  // Writing a calculated field outside the calculation is refused.
  EXPECT_THROW(pay.FieldByName("Salrange")->SetAsString("x"), EDatabaseError);
  // So is writing a lookup field while editing: the value would show until
  // the next recalculation and never reach the key field it comes from.
  pay.Edit();
  EXPECT_EQ(ErrorOf([&] { pay.FieldByName("Ename")->SetText("Ahmad bin Ali"); }),
            "Field 'Ename' cannot be modified");
  // Clear writes through SetData with a null buffer, so it has to meet the same refusal as a text.
  EXPECT_EQ(ErrorOf([&] { pay.FieldByName("Ename")->Clear(); }),
            "Field 'Ename' cannot be modified");
  EXPECT_EQ(pay.FieldByName("erecno")->AsInteger(), 9);
  // A refused write must not mark the record as changed, or leaving it would post an edit that
  // never happened.
  EXPECT_FALSE(pay.Modified());
  pay.Cancel();
}

// With no calculation handler, a lookup field alone has the dataset look up
// again as soon as the key is written.
TEST_F(FieldConversions, LookupWithoutCalculationHandlerFollowsItsKeyAtOnce) {
  TArrayDataSet employees(nullptr, {{"record", ftInteger}, {"ename", ftString, 50}});
  FillEmployees(employees);

  TArrayDataSet pay(nullptr, {{"erecno", ftInteger}});
  auto* erecno = new TIntegerField(&pay);
  erecno->SetFieldName("erecno");
  erecno->SetDataSet(&pay);
  TStringField* ename = NewEnameLookup(pay, employees);
  ename->SetDataSet(&pay);
  pay.Open();
  // An empty std::function tests as false. With a handler set, the recalculation could come from
  // that handler and the test would prove nothing about the lookup field alone.
  ASSERT_FALSE(pay.OnCalcFields);
  pay.Append();
  // The key is still NULL, so there is nothing to look up.
  EXPECT_EQ(ename->AsString(), "");
  erecno->SetAsInteger(1);
  EXPECT_EQ(ename->AsString(), "Ahmad bin Ali");
  pay.Cancel();
}

TEST_F(FieldConversions, LookupWithoutCompleteDefinitionRefusesToOpen) {
  TArrayDataSet other(nullptr, {{"k", ftInteger}});
  TArrayDataSet data(nullptr, {{"k", ftInteger}});
  auto* key = new TIntegerField(&data);
  key->SetFieldName("k");
  key->SetDataSet(&data);
  auto* lookup = new TStringField(&data);
  lookup->SetFieldName("L");
  lookup->SetFieldKind(fkLookup);
  // The lookup dataset is set, but KeyFields, LookupKeyFields and LookupResultField stay empty.
  // The definition is checked when the dataset opens and binds its fields, not while it is being
  // put together.
  lookup->SetLookupDataSet(&other);
  lookup->SetDataSet(&data);
  EXPECT_THROW(data.Open(), EDatabaseError);
  // The error comes in the middle of opening, so the dataset has to return to its closed state.
  EXPECT_FALSE(data.Active());
  EXPECT_THROW(lookup->SetLookupDataSet(&data), EDatabaseError);  // itself
}

TEST_F(FieldConversions, WrongAccessNamesTheFieldAndType) {
  TArrayDataSet data(nullptr, {{"d", ftDate}});
  // A dataset with a name puts it in front of its error messages.
  data.SetName("tblPay");
  data.Open();
  try {
    data.FieldByName("d")->AsInteger();
    // Ends the test when the line above raised nothing, so a missing error cannot pass unnoticed.
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tblPay: Cannot access field 'd' as type Integer");
  }
  try {
    data.FieldByName("nope");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tblPay: Field 'nope' not found");
  }
}

TEST_F(FieldConversions, FreeingAFieldOfAnOpenDataSetClosesIt) {
  TArrayDataSet data(nullptr, {{"a", ftInteger}, {"b", ftInteger}});
  for (const char* name : {"a", "b"}) {
    auto* field = new TIntegerField(&data);
    field->SetFieldName(name);
    field->SetDataSet(&data);
  }
  data.Open();
  // The field's destructor takes it out of the list, which an open dataset cannot allow while its
  // records are bound to the fields; it closes first.
  delete data.FieldByName("b");  // a persistent field the program frees
  EXPECT_FALSE(data.Active());
  // "a" is a declared field and survives the close, where default fields would be dropped.
  EXPECT_EQ(data.FieldCount(), 1);
  data.Open();
  // The dataset still has a column "b", but with declared fields left the open does not create a
  // field for it.
  EXPECT_EQ(data.FindField("b"), nullptr);
}

// Names found before are found again after fields are removed, added and
// renamed: what a name answers always follows the list as it is now.
TEST_F(FieldConversions, FindFieldFollowsRemovesAddsAndRenames) {
  TArrayDataSet data(nullptr, {{"a", ftInteger}, {"b", ftInteger}, {"c", ftInteger}});
  std::vector<TIntegerField*> fields;
  for (const char* name : {"a", "b", "c"}) {
    fields.push_back(new TIntegerField(&data));
    fields.back()->SetFieldName(name);
    fields.back()->SetDataSet(&data);
  }
  // Fills the name hints before the list changes, "B" going through the upper-case one. Without
  // these searches there would be no outdated hint for the rest of the test to meet.
  for (const char* name : {"a", "B", "c"}) ASSERT_NE(data.FindField(name), nullptr) << name;
  EXPECT_EQ(data.FindField("C"), fields[2]);
  // "b" moves from place 1 to 0 and "c" from 2 to 1. A hint that still says 1 for "b" now points
  // at "c", and is rejected because the name found there is compared with the name asked.
  fields[0]->SetDataSet(nullptr);  // the list moves up by one
  EXPECT_EQ(data.FindField("a"), nullptr);
  EXPECT_EQ(data.FindField("b"), fields[1]);
  EXPECT_EQ(data.FindField("c"), fields[2]);
  // The field keeps its place, so a hint for "b" still points at an existing entry; only the
  // comparison of names shows that it is out of date.
  fields[1]->SetFieldName("d");  // renamed in place
  EXPECT_EQ(data.FindField("b"), nullptr);
  EXPECT_EQ(data.FindField("D"), fields[1]);
  // Renamed while it belongs to no dataset. Added back, it goes to the end, so the list is then
  // "d", "c", "b".
  fields[0]->SetFieldName("b");
  fields[0]->SetDataSet(&data);  // added back under the old name
  EXPECT_EQ(data.FindField("b"), fields[0]);
  EXPECT_EQ(data.FieldByName("c"), fields[2]);
}

// A program may ask by one text buffer holding one name after another: each
// time the name in it now is the one found, not the one asked before.
TEST_F(FieldConversions, FindFieldByAReusedBufferFindsTheNameItHoldsNow) {
  TArrayDataSet data(nullptr, {{"ab", ftInteger}, {"cd", ftInteger}, {"abc", ftInteger}});
  data.Open();
  // One address for the whole test, which is what the address hints are keyed by together with the
  // length.
  char buffer[8] = {};
  // "ab" and "cd" share address and length, so the hint for one matches the other until the names
  // are compared. "abc" differs in length and gets an entry of its own.
  const auto asked = [&](const char* name) {
    std::strcpy(buffer, name);
    return data.FindField(std::string_view(buffer, std::strlen(name)));
  };
  // The second round starts with the hints left by the first, including the one from "CD".
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(asked("ab"), data.Fields().Fields(0));
    EXPECT_EQ(asked("cd"), data.Fields().Fields(1));
    EXPECT_EQ(asked("abc"), data.Fields().Fields(2));
    // An absent name must give null although a hint for this address and length exists.
    EXPECT_EQ(asked("xy"), nullptr);
    EXPECT_EQ(asked("CD"), data.Fields().Fields(1));
  }
}

// A program asks by names that lie side by side (its literals), many more
// than once each and in turns: every text finds its own field every time.
TEST_F(FieldConversions, FindFieldByManyNeighbouringTextsFindsEachOwnField) {
  std::vector<TColumn> specs;
  std::string packed;  // the names one after another, as literals lie
  std::vector<std::string_view> names;
  // The names run from "f0" to "f273" with two to four characters, so both the address and the
  // length vary. Forty entries stay below half of the 256 in the hint table, so it does not start
  // over here.
  for (int i = 0; i < 40; ++i) specs.push_back({"f" + std::to_string(i * 7), ftInteger});
  // The string is completed before views into it are taken: growing it later could move its
  // characters and leave the views dangling.
  for (const auto& spec : specs) packed += spec.Name;
  size_t at = 0;
  for (const auto& spec : specs) {
    names.push_back(std::string_view(packed).substr(at, spec.Name.size()));
    at += spec.Name.size();
  }
  TArrayDataSet data(nullptr, specs);
  data.Open();
  for (int round = 0; round < 3; ++round)
    for (size_t step = 0; step < names.size(); ++step) {
      // Each round walks the names in another order.
      const size_t i = (step * (round * 2 + 1)) % names.size();
      TField* field = data.FindField(names[i]);
      ASSERT_NE(field, nullptr) << names[i];
      EXPECT_EQ(field->FieldName(), names[i]);
      // The names follow the column order, so the index into `names` is also the field's place in
      // the list.
      EXPECT_EQ(field, data.Fields().Fields(static_cast<int>(i)));
    }
}

// A program may ask by texts it builds anew, each at an address of its own,
// far more of them than the address hints keep: each finds its own field,
// and a literal asked between them all the while keeps finding its own.
TEST_F(FieldConversions, FindFieldByTextsAtEverNewAddressesFindsEachOwnField) {
  TArrayDataSet data(nullptr, {{"num", ftInteger}, {"name", ftInteger}, {"numb", ftInteger}});
  data.Open();
  // "num" is the beginning of "numb", so a comparison that ignored the length would confuse them.
  const std::vector<std::string_view> names = {"num", "name", "numb"};
  // The hint table starts over once 128 of its 256 entries are used, so 3000 texts at different
  // addresses empty it again and again.
  std::string packed;  // 3000 copies of the names one after another
  for (int copy = 0; copy < 1000; ++copy)
    for (std::string_view name : names) packed += name;
  for (int round = 0; round < 2; ++round) {
    size_t at = 0;
    for (int copy = 0; copy < 1000; ++copy)
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string_view text = std::string_view(packed).substr(at, names[i].size());
        at += names[i].size();
        ASSERT_EQ(data.FindField(text), data.Fields().Fields(static_cast<int>(i))) << text;
        // The literal keeps its address and loses its entry at each restart of the table; the
        // search must find the field without the hint and note it anew.
        ASSERT_EQ(data.FindField("numb"), data.Fields().Fields(2));
      }
  }
}

// Texts and byte strings of every length, also past what is read and written
// without a heap buffer, read back whole.
TEST_F(FieldConversions, TextsOfEveryLengthReadBackWhole) {
  // With its terminating zero a text of 255 takes 256 bytes and one of 256 takes 257; wide texts
  // take twice that, 512 and 514. The sizes lie on both sides of these steps.
  for (const int size : {1, 200, 255, 256, 300, 512}) {
    TArrayDataSet data(nullptr, {{"s", ftString, size}, {"w", ftWideString, size}});
    data.Open();
    data.Append();
    std::string text;
    // The letters run through the alphabet, so a text that was shifted or cut would differ and not
    // just be shorter.
    for (int i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
    data.FieldByName("s")->SetAsString(text);
    data.FieldByName("w")->SetAsString(text);
    EXPECT_EQ(data.FieldByName("s")->AsString(), text) << size;
    EXPECT_EQ(data.FieldByName("w")->AsString(), text) << size;
    // A short text over a long one: nothing of the longer value may show behind it.
    data.FieldByName("s")->SetAsString("z");
    EXPECT_EQ(data.FieldByName("s")->AsString(), "z") << size;
  }
}

TEST_F(FieldConversions, FieldsOfAnOpenDataSetCannotBeRedefined) {
  TArrayDataSet data(nullptr, {{"s", ftString, 10}});
  data.Open();
  TField* s = data.FieldByName("s");
  EXPECT_THROW(s->SetSize(5), EDatabaseError);
  EXPECT_THROW(s->SetFieldName("t"), EDatabaseError);
  // The field behind `s` goes with the close, so the pointer must not be used after this line.
  data.Close();  // default fields go with the close
  EXPECT_EQ(data.FieldCount(), 0);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// BLOB contents kept per field name, as a stand-in for the engine's open BLOBs.
class TBlobDataSet : public TArrayDataSet {
 public:
  TBlobDataSet() : TArrayDataSet(nullptr, {{"note", ftMemo}, {"pic", ftGraphic}}) {}
  // A std::map keeps references to its values valid when other entries are added, which an open
  // TStore relies on for its text.
  std::map<std::string, std::string> Blobs;
  // The names in the order CloseBlob was called, for the test to compare.
  std::vector<std::string> ClosedBlobs;
  void CloseBlob(TField* field) override { ClosedBlobs.push_back(field->FieldName()); }

  // The caller owns the stream and must let go of it before the dataset is destroyed, as it refers
  // to the dataset, the field and the stored text. The cast is unchecked; it holds because both
  // columns are BLOB types.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    return std::make_unique<TStore>(*this, static_cast<TBlobField&>(*field), mode);
  }

 private:
  class TStore : public TStream {
   public:
    // Looking the name up with [] adds an empty entry the first time, so a BLOB without contents
    // can be opened for reading too. Text_ refers to the stored text itself, so writes take effect
    // at once.
    TStore(TBlobDataSet& owner, TBlobField& field, TBlobStreamMode mode)
        : Owner_(owner), Field_(field), Text_(owner.Blobs[field.FieldName()]) {
      // Opening for writing counts as a change even if no byte follows; that is how an empty text
      // clears the contents.
      if (mode == bmWrite) {
        Text_.clear();
        Written_ = true;
      }
    }
    // The change is reported when the stream is destroyed, once the contents are complete. A
    // stream that was only read reports nothing.
    ~TStore() override {
      if (!Written_) return;
      // Set before the event, so that a handler called by it already sees the field as modified.
      Field_.SetModified(true);
      try {
        Owner_.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&Field_));
      } catch (const std::exception&) {
        // An exception leaving a destructor would end the program, so an error from a change
        // handler is passed to the dataset instead.
        Owner_.InternalHandleException();
      }
    }
    int32_t Read(void* buffer, int32_t count) override {
      if (count <= 0 || Position_ >= static_cast<int64_t>(Text_.size())) return 0;
      // Gives what is left when less than `count` remains: at position 20 of 22 bytes a request
      // for 10 returns 2. The result is at most `count`, so it fits the 32-bit type.
      const auto n = static_cast<int32_t>(
          std::min<int64_t>(count, static_cast<int64_t>(Text_.size()) - Position_));
      std::memcpy(buffer, Text_.data() + Position_, static_cast<size_t>(n));
      Position_ += n;
      return n;
    }
    int32_t Write(const void* buffer, int32_t count) override {
      if (count <= 0) return 0;
      // Grows the text when the write passes its end; overwriting inside keeps the length. After a
      // seek past the end, resize fills the gap with zero bytes.
      if (static_cast<int64_t>(Text_.size()) < Position_ + count)
        Text_.resize(static_cast<size_t>(Position_ + count));
      std::memcpy(Text_.data() + Position_, buffer, static_cast<size_t>(count));
      Position_ += count;
      Written_ = true;
      return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
      // Reading and writing share one position, so a caller must seek back before reading what it
      // has written.
      Position_ = NewPosition(Position_, static_cast<int64_t>(Text_.size()), offset, origin);
      return Position_;
    }
    void SetSize(int64_t size) override { Text_.resize(static_cast<size_t>(size)); }

   private:
    TBlobDataSet& Owner_;
    TBlobField& Field_;
    std::string& Text_;
    int64_t Position_ = 0;
    bool Written_ = false;
  };
};

TEST(BlobField, ContentsMoveThroughTheDataSetsStreams) {
  TBlobDataSet data;
  data.Open();
  data.Append();
  auto* note = static_cast<TBlobField*>(data.FieldByName("note"));
  EXPECT_FALSE(note->Modified());
  note->SetAsString("first line\nsecond line");
  EXPECT_TRUE(note->Modified());
  EXPECT_TRUE(data.Modified());
  EXPECT_EQ(note->AsString(), "first line\nsecond line");
  EXPECT_EQ(note->Value().Type(), TVarType::String);
  // 10 characters, a line feed and 11 characters.
  EXPECT_EQ(note->BlobSize(), 22);

  TMemoryStream picture;
  // The count is given in bytes, so the terminating zero of the literal is left out.
  picture.WriteBuffer("\x89PNG", 4);
  auto* pic = static_cast<TBlobField*>(data.FieldByName("pic"));
  pic->LoadFromStream(picture);
  TMemoryStream back;
  pic->SaveToStream(back);
  EXPECT_EQ(back.Bytes(), picture.Bytes());
  // A graphic reads as bytes where the memo above reads as a string, so the variant's type follows
  // the kind of BLOB.
  EXPECT_EQ(pic->Value().Type(), TVarType::Bytes);
  note->SetAsString("");  // a write stream empties the contents first
  EXPECT_EQ(note->AsString(), "");
  // A BLOB without contents counts as NULL.
  EXPECT_TRUE(note->IsNull());
  data.Cancel();  // the edit's BLOBs are given back
  EXPECT_FALSE(note->Modified());
  // Each BLOB field was closed once, in field order, and nothing closed them before the cancel.
  EXPECT_EQ(data.ClosedBlobs, (std::vector<std::string>{"note", "pic"}));
}

}  // namespace
}  // namespace tolvan
