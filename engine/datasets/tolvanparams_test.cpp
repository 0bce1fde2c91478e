/*
 * Exercises parameter collections through their public calls: binding and reading values, sharing
 * one value among same-named items, copying between collections, and turning a collection into its
 * engine form and back. Most tests build a collection with Add, set values, call BuildEngineValues
 * and then read the result through Descriptor and Present, which find each value by the offset its
 * descriptor gives. Limit and damage tests compare the text of the raised error or check that a
 * refused call leaves the collection as it was. Each test makes its own collections and forms, so
 * the tests share no state and can run in any order.
 */
#include "engine/datasets/tolvanparams.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/datasets/arraydataset_fixture.h"
#include "engine/datasets/component.h"
#include "engine/datasets/stream.h"
#include "engine/datasets/stringlist.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {
namespace {

// Returns the new item itself, even when an earlier item has the same name and so holds the data.
// The collection owns the item, so the pointer is good only while the item stays in it.
TTOLVANParam* Add(TTOLVANParams& params, const std::string& name) {
  TTOLVANParam* param = params.AddParam();
  param->SetName(name);
  return param;
}

TFieldDescriptor Descriptor(const TEngineParams& form, size_t i) {
  return DecodeFieldDescriptor(form.Descriptors[i].data());
}

// Reads the presence byte in front of the value; the value itself starts one byte later, which is
// why the tests read at Offset + 1.
bool Present(const TEngineParams& form, size_t i) {
  return form.Buffer[Descriptor(form, i).Offset] != 0;
}

// Catches only EDatabaseError, so an exception of another kind escapes and fails the test. A call
// that raises nothing gives "(no error)", which lets the same comparison catch a missing refusal.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TOLVANParam, StartsUnboundNullAndUntyped) {
  TTOLVANParams params;
  TTOLVANParam* p = Add(params, "a");
  EXPECT_EQ(p->DataType(), ftUnknown);
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
  EXPECT_TRUE(p->Value().IsEmpty());
}

TEST(TOLVANParam, ValueGivesTheTypeOfAnUntypedParameter) {
  // A Currency variant gives ftBCD, not ftCurrency, which only SetAsCurrency or an explicit type
  // yields. Null carries no type, so the parameter stays ftUnknown, yet setting it still counts as
  // binding.
  const std::vector<std::pair<TVariant, TFieldType>> cases = {
      {TVariant(int16_t{1}), ftSmallint},
      {TVariant(int32_t{1}), ftInteger},
      {TVariant(uint16_t{1}), ftWord},
      {TVariant(int64_t{1}), ftLargeint},
      {TVariant(1.5), ftFloat},
      {TVariant(Currency(int32_t{2})), ftBCD},
      {TVariant::FromDate(45000.5), ftDateTime},
      {TVariant("x"), ftString},
      {TVariant(true), ftBoolean},
      {TVariant::Null(), ftUnknown}};
  for (const auto& [value, type] : cases) {
    TTOLVANParams params;
    TTOLVANParam* p = Add(params, "a");
    p->SetValue(value);
    EXPECT_EQ(p->DataType(), type) << value.AsString();
    EXPECT_TRUE(p->Bound());
  }
}

TEST(TOLVANParam, ClearKeepsBoundAndSetDataTypeDiscardsTheValue) {
  TTOLVANParams params;
  TTOLVANParam* p = Add(params, "a");
  p->SetAsString("x");
  // Clear drops only the value: the type stays ftString and the parameter stays bound, so it still
  // goes to the engine as a typed NULL.
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_TRUE(p->Bound());
  EXPECT_EQ(p->DataType(), ftString);

  p->SetAsInteger(5);
  p->SetDataType(ftFloat);
  EXPECT_TRUE(p->IsNull());
  // Leaves the parameter typed ftInteger with a value, so the float setter below has to change the
  // type, which discards the old value, before it stores its own.
  p->SetAsInteger(5);
  p->SetAsFloat(2.5);  // a typed setter keeps the value it sets
  EXPECT_EQ(p->DataType(), ftFloat);
  EXPECT_DOUBLE_EQ(p->AsFloat(), 2.5);
}

TEST(TOLVANParam, NullReadsAsDefaultsAndBooleanAsItsText) {
  TTOLVANParams params;
  TTOLVANParam* p = Add(params, "a");
  EXPECT_FALSE(p->AsBoolean());
  EXPECT_EQ(p->AsInteger(), 0);
  EXPECT_EQ(p->AsLargeInt(), 0);
  EXPECT_EQ(p->AsFloat(), 0);
  EXPECT_EQ(p->AsCurrency(), Currency());
  EXPECT_EQ(p->AsString(), "");
  EXPECT_EQ(p->AsDateTime(), 0);
  p->SetAsBoolean(true);
  EXPECT_EQ(p->AsString(), "True");
  // Currency keeps four decimals, so 1.23456789 reads back rounded to 1.2346 rather than cut to
  // 1.2345.
  p->SetAsFloat(1.23456789);
  EXPECT_EQ(p->AsCurrency(), Currency::Parse("1.2346"));
}

TEST(TOLVANParams, OccurrencesOfOneNameShareTypeValueAndNullState) {
  TTOLVANParams params;
  TTOLVANParam* first = Add(params, "id");
  Add(params, "other");
  TTOLVANParam* second = Add(params, "ID");
  params.ParamByName("Id")->SetAsInteger(42);
  // Items gives the item that holds the data, so index 2 yields the first "id" and not the item
  // added third. Item(index), used further down, gives the item at that position itself.
  EXPECT_EQ(params.Items(2), first);
  EXPECT_EQ(second->AsInteger(), 42);
  second->SetAsCurrency(Currency(int32_t{3}));  // through the second occurrence
  EXPECT_EQ(first->DataType(), ftCurrency);

  TEngineParams form;
  params.Items(1)->SetAsString("o");
  ASSERT_EQ(params.BuildEngineValues(form), 3);
  // Both occurrences get a descriptor and a slot of their own, since each "?" of the statement
  // needs one. The value 3.0 is therefore written twice, while number and name stay those of each
  // position.
  for (size_t i : {size_t{0}, size_t{2}}) {
    const TFieldDescriptor d = Descriptor(form, i);
    EXPECT_EQ(d.FieldType, fldFLOAT);
    EXPECT_EQ(d.SubType, fldstMONEY);
    EXPECT_DOUBLE_EQ(GetLEDouble(&form.Buffer[d.Offset + 1]), 3.0);
  }
  EXPECT_EQ(Descriptor(form, 2).Name, "ID");
  EXPECT_EQ(Descriptor(form, 2).FieldNo, 3);
}

TEST(TOLVANParams, LaterOccurrenceGivesTheFirstsEngineFormAndNamesItselfWhenRefused) {
  TComponent owner;
  owner.SetName("Q");
  TTOLVANParams params(&owner);
  TTOLVANParam* first = Add(params, "t");
  TTOLVANParam* later = Add(params, "T");
  std::vector<std::vector<uint8_t>> copies;
  // Set through the first item and read through the later one, so every getter below has to follow
  // the reference. 600 characters exceed the limit of 512, which turns the text into a memo BLOB.
  first->SetAsString(std::string(600, 'x'));  // a long text: sent as a memo
  EXPECT_EQ(later->GetEngineType(), fldBLOB);
  EXPECT_EQ(later->GetEngineSubtype(), fldstMEMO);
  EXPECT_EQ(later->GetEngineDataSize(), ParamBlobSlotSize);
  // The native form is not subject to the memo rule: 600 characters plus a closing zero byte make
  // 601, against the 8-byte slot of the engine form.
  EXPECT_EQ(later->GetDataSize(), 601u);
  uint8_t slot[ParamBlobSlotSize] = {};
  later->GetEngineData(slot, copies);
  EXPECT_EQ(GetLE32(slot), 600u);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].size(), 600u);

  first->SetAsInteger(-7);
  EXPECT_EQ(later->GetEngineType(), fldINTEGER);
  EXPECT_EQ(later->GetEngineDataSize(), 4u);
  uint8_t value[4] = {};
  later->GetData(value);
  EXPECT_EQ(static_cast<int32_t>(GetLE32(value)), -7);
  // The overload that takes kind and size trusts both, so they must belong to the current value;
  // here an ftInteger value and its 4 bytes.
  later->GetEngineData(value, later->GetEngineKind(), 4, copies);
  EXPECT_EQ(static_cast<int32_t>(GetLE32(value)), -7);

  // The type lands in the first item, but the error names the item that was asked: 'T' for the
  // later one, 't' for the first.
  later->SetDataType(ftCursor);  // the type is the first occurrence's
  EXPECT_EQ(ErrorOf([&] { later->GetDataSize(); }), "Q: Field 'T' is of an unsupported type");
  EXPECT_EQ(ErrorOf([&] { later->GetEngineDataSize(); }),
            "Q: Field 'T' is of an unsupported type");
  EXPECT_EQ(ErrorOf([&] { first->GetDataSize(); }), "Q: Field 't' is of an unsupported type");
}

TEST(TOLVANParams, ReferenceFollowsRenamesAndDeletionsInsideAnUpdate) {
  TTOLVANParams params;
  Add(params, "a")->SetAsInteger(1);
  Add(params, "b");
  TTOLVANParam* third = Add(params, "A");
  EXPECT_EQ(third->AsInteger(), 1);
  // With the first item renamed, "A" has no earlier namesake and becomes its own reference. Its
  // own members were never set, so it reads as null although it gave 1 a moment ago.
  params.Items(0)->SetName("x");
  EXPECT_TRUE(third->IsNull());
  third->SetAsInteger(3);
  // Taking the old name back makes the first item the reference again. The 3 stored meanwhile
  // stays hidden in the third item and shows up once the first one is deleted.
  params.Items(0)->SetName("a");
  EXPECT_EQ(third->AsInteger(), 1);
  params.BeginUpdate();
  // The cached reference points at the item deleted here. The change stamp has to move at once,
  // even inside BeginUpdate, or Ref would return a pointer to a destroyed item.
  params.Delete(0);
  EXPECT_EQ(&third->Ref(), third);
  // After the deletion "b" is at index 0 and "A" at index 1, whose own value of 3 is visible
  // again.
  EXPECT_EQ(params.Items(1)->AsInteger(), 3);
  params.EndUpdate();
}

TEST(TOLVANParams, ParamByNameNamesTheMissingParameterAndTheOwner) {
  TComponent owner;
  owner.SetName("Query1");
  TTOLVANParams params(&owner);
  EXPECT_EQ(params.FindParam("zz"), nullptr);
  EXPECT_EQ(ErrorOf([&] { params.ParamByName("zz"); }), "Query1: Parameter 'zz' not found");
}

TEST(TOLVANParams, AssignValuesTakesSameNamedItemsOnly) {
  TTOLVANParams source, target;
  Add(source, "A")->SetAsInteger(1);
  Add(source, "gone")->SetAsInteger(2);
  Add(target, "a");
  Add(target, "b")->SetAsString("kept");
  target.AssignValues(source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.Items(0)->AsInteger(), 1);
  // The match ignores letter case, and the matched item takes over everything from the source,
  // including the spelling of its name. "gone" has no namesake in the target and adds no item.
  EXPECT_EQ(target.Items(0)->Name(), "A");
  EXPECT_EQ(target.Items(1)->AsString(), "kept");
}

TEST(TOLVANParams, CopyKeepsEveryItemAndIsEqual) {
  TTOLVANParams source, copy;
  Add(source, "a")->SetAsString("x");
  Add(source, "b");
  Add(source, "A");
  source.Items(1)->SetAsInteger(3);
  // Makes an item that is typed and bound but null, a state a copy must carry over whole for
  // IsEqual to hold.
  source.Items(1)->Clear();
  copy.Assign(source);
  EXPECT_TRUE(copy.IsEqual(source));
  EXPECT_EQ(copy.Items(2)->AsString(), "x");
  EXPECT_TRUE(copy.Items(1)->Bound());
  copy.Items(0)->SetAsString("y");
  EXPECT_FALSE(copy.IsEqual(source));
}

TEST(TOLVANParam, AssignsFromAStringListAndStreams) {
  TTOLVANParams params;
  TTOLVANParam* p = Add(params, "m");
  TStrings lines;
  lines.Add("one");
  lines.Add("two");
  p->Assign(lines);
  EXPECT_EQ(p->DataType(), ftMemo);
  EXPECT_EQ(p->AsString(), "one\ntwo\n");

  TMemoryStream stream;
  p->SaveToStream(stream);
  TTOLVANParam* q = Add(params, "g");
  // Saving has left the stream positioned at its end; loading starts from position 0 by itself, so
  // no rewind is needed between the two calls.
  q->LoadFromStream(stream, ftGraphic);
  EXPECT_EQ(q->DataType(), ftGraphic);
  EXPECT_EQ(q->AsString(), "one\ntwo\n");
  EXPECT_EQ(q->DisplayName(), "g");
}

TEST(TOLVANParam, TakesTypeValueAndNameFromAField) {
  TArrayDataSet data(nullptr, {{"code", ftFixedChar, 4}, {"pay", ftBCD, 2}});
  data.Open();
  data.Append();
  data.FieldByName("code")->SetAsString("AB");
  data.FieldByName("pay")->SetAsCurrency(Currency::Parse("12.5"));
  TTOLVANParams params;
  TTOLVANParam* code = params.AddParam();
  code->AssignField(*data.FieldByName("code"));
  EXPECT_EQ(code->Name(), "code");
  EXPECT_EQ(code->DataType(), ftFixedChar);
  EXPECT_EQ(code->AsString(), "AB");
  TTOLVANParam* pay = params.AddParam();
  pay->Assign(*data.FieldByName("pay"));
  EXPECT_EQ(pay->DataType(), ftBCD);
  EXPECT_EQ(pay->AsCurrency(), Currency::Parse("12.5"));

  data.FieldByName("pay")->Clear();
  // A null field still binds the parameter: it becomes an intended NULL, not a parameter nobody
  // has set.
  pay->AssignField(*data.FieldByName("pay"));
  EXPECT_TRUE(pay->IsNull());
  EXPECT_TRUE(pay->Bound());
  code->SetAsString("XY");
  code->AssignTo(*data.FieldByName("code"));
  EXPECT_EQ(data.FieldByName("code")->AsString(), "XY");
}

TEST(TOLVANParam, TakesTheBytesOfAnObjectThatSavesItself) {
  TStrings lines;  // any object that saves itself to a stream
  lines.Add("img");
  TTOLVANParams params;
  TTOLVANParam* p = params.AddParam();
  // The cast selects the overload for self-saving objects. Without it the string list overload
  // would be taken and the type would be ftMemo instead of ftGraphic.
  p->Assign(static_cast<IStreamPersist&>(lines));
  EXPECT_EQ(p->DataType(), ftGraphic);
  EXPECT_EQ(p->AsString(), lines.Text());
}

// One case of the round trip: a setter, the type expected after loading, and the engine type and
// value size expected in the descriptor. Size leaves out the presence byte, so the buffer of a
// single parameter is Size + 1 bytes long.
struct TRoundTrip {
  const char* Label;
  std::function<void(TTOLVANParam&)> Set;
  TFieldType Type;
  uint8_t EngineType;
  uint16_t Size;
};

class EngineForm : public testing::TestWithParam<TRoundTrip> {};

TEST_P(EngineForm, RoundTripsTypeAndValue) {
  const TRoundTrip& c = GetParam();
  TTOLVANParams params, loaded;
  c.Set(*Add(params, "p"));
  TEngineParams form;
  ASSERT_EQ(params.BuildEngineValues(form), 1);
  const TFieldDescriptor d = Descriptor(form, 0);
  EXPECT_EQ(d.FieldType, c.EngineType);
  EXPECT_EQ(d.PhysicalSize, c.Size);
  EXPECT_EQ(d.PhysicalDecimals, c.EngineType == fldBCD ? 4 : 0);
  EXPECT_EQ(form.Buffer.size(), c.Size + 1u);
  EXPECT_TRUE(Present(form, 0));

  loaded.LoadEngineValues(form);
  ASSERT_EQ(loaded.Count(), 1);
  const TTOLVANParam* p = loaded.Items(0);
  EXPECT_EQ(p->Name(), "p");
  EXPECT_EQ(p->DataType(), c.Type);
  // Values are compared as text, which lets one test body serve every type; the type itself is
  // checked separately above.
  EXPECT_EQ(p->AsString(), params.Items(0)->AsString());
}

const double kDateTime = 45000.0 + 13.5 / 24;  // 15 March 2023 13:30

// Sizes follow the engine form, not the value as set: "Ali" takes 4 bytes with its closing zero,
// while a memo or blob of whatever length takes the 8-byte slot. The blob is built with an
// explicit length of 3 so that the zero byte in its middle is kept.
INSTANTIATE_TEST_SUITE_P(
    Types, EngineForm,
    testing::Values(
        TRoundTrip{"Smallint", [](TTOLVANParam& p) { p.SetAsSmallInt(-7); }, ftSmallint, 5, 2},
        TRoundTrip{"Word", [](TTOLVANParam& p) { p.SetAsWord(65535); }, ftWord, 12, 2},
        TRoundTrip{"Integer", [](TTOLVANParam& p) { p.SetAsInteger(-123456); }, ftInteger, 6, 4},
        TRoundTrip{"Largeint", [](TTOLVANParam& p) { p.SetAsLargeInt(int64_t{1} << 40); },
                   ftLargeint, 18, 8},
        TRoundTrip{"Boolean", [](TTOLVANParam& p) { p.SetAsBoolean(true); }, ftBoolean, 4, 2},
        TRoundTrip{"Float", [](TTOLVANParam& p) { p.SetAsFloat(-2.75); }, ftFloat, 7, 8},
        TRoundTrip{"Currency", [](TTOLVANParam& p) { p.SetAsCurrency(Currency::Parse("12.3456")); },
                   ftCurrency, 7, 8},
        TRoundTrip{"BCD", [](TTOLVANParam& p) { p.SetAsBCD(Currency::Parse("-4567.89")); }, ftBCD,
                   8, 34},
        TRoundTrip{"Date", [](TTOLVANParam& p) { p.SetAsDate(45000); }, ftDate, 2, 4},
        TRoundTrip{"Time", [](TTOLVANParam& p) { p.SetAsTime(0.75); }, ftTime, 10, 4},
        TRoundTrip{"DateTime", [](TTOLVANParam& p) { p.SetAsDateTime(kDateTime); }, ftDateTime, 11,
                   8},
        TRoundTrip{"String", [](TTOLVANParam& p) { p.SetAsString("Ali"); }, ftString, 1, 4},
        TRoundTrip{"Memo", [](TTOLVANParam& p) { p.SetAsMemo("line"); }, ftMemo, 3, 8},
        TRoundTrip{"Blob", [](TTOLVANParam& p) { p.SetAsBlob(std::string("a\0b", 3)); }, ftBlob, 3,
                   8}),
    [](const testing::TestParamInfo<TRoundTrip>& info) { return std::string(info.param.Label); });

// Each descriptor is a table field descriptor with number, name (cut at 60
// characters), type, subtype, size, decimals and offset set and every other
// byte zero, whatever the value's kind.
TEST(EngineFormText, DescriptorsAreFieldDescriptorsWithOnlyTheirEntriesSet) {
  TTOLVANParams params;
  Add(params, "name")->SetAsString("Aminah");
  Add(params, "rate")->SetAsBCD(Currency::FromRaw(123456));
  Add(params, std::string(70, 'n'))->SetAsInteger(7);
  Add(params, "note")->SetAsMemo("memo");
  TTOLVANParam* none = Add(params, "none");
  none->SetDataType(ftFloat);
  Add(params, "NAME");  // the first item's value again
  TEngineParams form;
  ASSERT_EQ(params.BuildEngineValues(form), 6);
  for (size_t i = 0; i < form.Descriptors.size(); ++i) {
    const TFieldDescriptor decoded = Descriptor(form, i);
    // Entries not set below keep their defaults, so a stray byte anywhere in the 768 makes the
    // comparison fail. Type, subtype, size and offset are taken from the form itself, and so are
    // checked separately after the loop.
    TFieldDescriptor expected;
    expected.FieldNo = static_cast<uint16_t>(i + 1);
    // Item, unlike Items, does not follow the reference, so the last parameter is expected under
    // its own spelling "NAME" and not "name".
    expected.Name = params.Item(static_cast<int>(i))->DisplayName().substr(0, 60);
    expected.FieldType = decoded.FieldType;
    expected.SubType = decoded.SubType;
    expected.PhysicalSize = decoded.PhysicalSize;
    expected.PhysicalDecimals = decoded.FieldType == fldBCD ? 4 : 0;
    expected.Offset = decoded.Offset;
    TParamDescriptor bytes{};
    EncodeFieldDescriptor(expected, bytes.data());
    EXPECT_EQ(form.Descriptors[i], bytes) << i;
  }
  EXPECT_EQ(Descriptor(form, 0).FieldType, fldSTRING);
  EXPECT_EQ(Descriptor(form, 1).FieldType, fldBCD);
  EXPECT_EQ(Descriptor(form, 2).Name, std::string(60, 'n'));
  EXPECT_EQ(Descriptor(form, 3).FieldType, fldBLOB);
  EXPECT_FALSE(Present(form, 4));
  // A NULL keeps its full slot: one presence byte and 8 bytes for the float, 9 in all. Offsets
  // thus depend on the types and sizes, not on which values are present.
  EXPECT_EQ(Descriptor(form, 5).Offset, Descriptor(form, 4).Offset + 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(&form.Buffer[Descriptor(form, 5).Offset + 1]),
               "Aminah");
}

// A form built again over the storage of earlier ones (the caller's, with
// bytes of its own, and for another count of parameters) comes out as a form built
// into a new one would.
TEST(EngineFormText, BuildingAgainOverEarlierFormsGivesAFreshForm) {
  TTOLVANParams params;
  Add(params, "first")->SetAsString("a long first value");
  Add(params, "note")->SetAsMemo(std::string(300, 'm'));
  Add(params, "n")->SetAsInteger(7);
  TEngineParams form;
  for (int run = 0; run < 4; ++run) {
    // Turns the first value from a text into a 4-byte integer, so every later slot moves and the
    // buffer shrinks while the reused storage is still larger.
    if (run == 2) params.Items(0)->SetAsInteger(1);
    if (run == 3) Add(params, "more")->SetAsString("x");
    // The caller's own bytes in what the last run gave.
    for (TParamDescriptor& desc : form.Descriptors) desc.fill(0xA5);
    std::fill(form.Buffer.begin(), form.Buffer.end(), uint8_t{0x5A});
    // A leftover copy at the front of the list would shift the index written for the memo, so the
    // old copies have to be gone before new ones are added.
    form.BlobCopies.emplace_back(5, uint8_t{1});
    ASSERT_EQ(params.BuildEngineValues(form), params.Count()) << run;
    // A separate collection has no spare form from earlier runs, so its result shows what a build
    // without reused storage gives.
    TTOLVANParams same;
    same.Assign(params);
    TEngineParams fresh;
    same.BuildEngineValues(fresh);
    EXPECT_EQ(form.Descriptors, fresh.Descriptors) << run;
    EXPECT_EQ(form.Buffer, fresh.Buffer) << run;
    EXPECT_EQ(form.BlobCopies, fresh.BlobCopies) << run;
  }
}
TEST(EngineFormText, BlankTextIsNullAndTrailingBlanksAreCutExceptFixedLength) {
  TTOLVANParams params;
  Add(params, "blank")->SetAsString("   ");
  Add(params, "empty")->SetAsString("");
  Add(params, "padded")->SetAsString("ab  ");
  TTOLVANParam* fixed = Add(params, "fixed");
  // The type has to come first: setting it discards the value, and SetValue takes a type from the
  // variant only while there is none. In the other order the blanks would be lost.
  fixed->SetDataType(ftFixedChar);
  fixed->SetValue(TVariant("   "));
  TEngineParams form;
  ASSERT_EQ(params.BuildEngineValues(form), 4);
  EXPECT_FALSE(Present(form, 0));
  EXPECT_FALSE(Present(form, 1));
  EXPECT_TRUE(Present(form, 2));
  EXPECT_STREQ(reinterpret_cast<const char*>(&form.Buffer[Descriptor(form, 2).Offset + 1]), "ab");
  EXPECT_TRUE(Present(form, 3));
  EXPECT_EQ(Descriptor(form, 3).SubType, fldstCHAR);
  EXPECT_STREQ(reinterpret_cast<const char*>(&form.Buffer[Descriptor(form, 3).Offset + 1]), "   ");

  TTOLVANParams loaded;
  loaded.LoadEngineValues(form);
  EXPECT_TRUE(loaded.Items(0)->IsNull());
  EXPECT_EQ(loaded.Items(2)->AsString(), "ab");
  EXPECT_EQ(loaded.Items(3)->AsString(), "   ");
}

TEST(EngineFormText, LongTextGoesAsMemoByIndexIntoTheCopies) {
  TTOLVANParams params;
  Add(params, "short")->SetAsString(std::string(512, 'x'));
  Add(params, "long")->SetAsString(std::string(513, 'y'));
  Add(params, "blob")->SetAsBlob("raw");
  TEngineParams form;
  ASSERT_EQ(params.BuildEngineValues(form), 3);
  EXPECT_EQ(Descriptor(form, 0).FieldType, fldSTRING);
  EXPECT_EQ(Descriptor(form, 0).PhysicalSize, 513);
  const TFieldDescriptor d = Descriptor(form, 1);
  EXPECT_EQ(d.FieldType, fldBLOB);
  EXPECT_EQ(d.SubType, fldstMEMO);
  EXPECT_EQ(d.PhysicalSize, 8);
  // The first slot takes 1 presence byte and 513 bytes of text with its closing zero, so the
  // second starts at 514.
  EXPECT_EQ(d.Offset, 514);
  ASSERT_EQ(form.BlobCopies.size(), 2u);
  EXPECT_EQ(GetLE32(&form.Buffer[d.Offset + 1]), 513u);
  // Within the slot the length is at + 1, after the presence byte, and the index at + 5. Short
  // texts add no copy, so the long text gets index 0 although it is the second parameter.
  EXPECT_EQ(GetLE32(&form.Buffer[d.Offset + 5]), 0u);
  EXPECT_EQ(form.BlobCopies[0], std::vector<uint8_t>(513, 'y'));
  EXPECT_EQ(GetLE32(&form.Buffer[Descriptor(form, 2).Offset + 5]), 1u);
  EXPECT_EQ(form.BlobCopies[1], (std::vector<uint8_t>{'r', 'a', 'w'}));
}

TEST(EngineFormLimits, RefusesMoreThan1024Parameters) {
  TTOLVANParams params;
  for (int i = 0; i < 1024; ++i) Add(params, "p" + std::to_string(i))->SetAsInteger(i);
  TEngineParams form;
  EXPECT_EQ(params.BuildEngineValues(form), 1024);
  // Each integer slot takes 1 + 4 bytes, so the last of the 1,024 starts at 1023 x 5 = 5115, far
  // below the buffer limit; only the count can cause the refusal that follows.
  EXPECT_EQ(Descriptor(form, 1023).Offset, 1023 * 5);
  Add(params, "last")->SetAsInteger(0);
  EXPECT_EQ(ErrorOf([&] { params.BuildEngineValues(form); }),
            "Too many parameters (1025): a statement takes at most 1024");
  EXPECT_EQ(form.Descriptors.size(), 1024u);  // the earlier form is untouched
}

TEST(EngineFormLimits, RefusesValuesOver65535BytesAndTakesExactly65535) {
  TTOLVANParams params;
  for (int i = 0; i < 130; ++i)
    Add(params, "p" + std::to_string(i))->SetAsString(std::string(500, 'x'));
  TTOLVANParam* last = Add(params, "last");  // 130 x 502 + 273 + 2 = 65535
  last->SetAsString(std::string(273, 'z'));
  TEngineParams form;
  ASSERT_EQ(params.BuildEngineValues(form), 131);
  EXPECT_EQ(form.Buffer.size(), 65535u);
  EXPECT_EQ(Descriptor(form, 130).Offset, 130 * 502);
  // One more character brings the form to 65,536 bytes, one over the limit, which pins the
  // boundary from both sides.
  last->SetAsString(std::string(274, 'z'));
  EXPECT_EQ(ErrorOf([&] { params.BuildEngineValues(form); }),
            "Parameter values too large (65536 bytes): together they may take at most 65535 bytes");
}

TEST(EngineFormLimits, ParameterWithoutTypeIsRefused) {
  TComponent owner;
  owner.SetName("Q");
  TTOLVANParams params(&owner);
  Add(params, "a")->SetAsInteger(1);
  Add(params, "x");
  TEngineParams form;
  EXPECT_EQ(ErrorOf([&] { params.BuildEngineValues(form); }),
            "Q: No parameter type for parameter 'x'");
  // ftCursor is a known type without an engine form, so it is refused with a different message
  // than a parameter that has no type at all.
  params.Items(1)->SetDataType(ftCursor);
  EXPECT_EQ(ErrorOf([&] { params.BuildEngineValues(form); }),
            "Q: Field 'x' is of an unsupported type");
}

TEST(EngineFormLimits, DamagedFormIsRefusedAndTheCollectionKept) {
  TTOLVANParams params;
  Add(params, "a")->SetAsInteger(1);
  Add(params, "b")->SetAsMemo("memo");
  TEngineParams good;
  params.BuildEngineValues(good);

  TTOLVANParams target;
  Add(target, "kept");
  TEngineParams bad = good;
  // Cuts the last byte of the memo's slot, so its offset and size reach past the end of the
  // buffer.
  bad.Buffer.resize(bad.Buffer.size() - 1);
  EXPECT_NE(ErrorOf([&] { target.LoadEngineValues(bad); }), "(no error)");
  bad = good;
  // The slot still names copy 0, which no longer exists.
  bad.BlobCopies.clear();
  EXPECT_NE(ErrorOf([&] { target.LoadEngineValues(bad); }), "(no error)");
  bad = good;
  PutLE32(&bad.Buffer[Descriptor(bad, 1).Offset + 1], 99);  // length not the copy's
  EXPECT_NE(ErrorOf([&] { target.LoadEngineValues(bad); }), "(no error)");
  ASSERT_EQ(target.Count(), 1);
  EXPECT_EQ(target.Items(0)->Name(), "kept");

  // The undamaged form loads into the same target, replacing "kept", which shows that the refusals
  // above came from the damage alone.
  target.LoadEngineValues(good);
  EXPECT_EQ(target.Items(1)->AsString(), "memo");
  EXPECT_EQ(target.Items(1)->DataType(), ftMemo);
}

TEST(EngineFormLimits, RandomlyDamagedFormsLoadOrAreRefused) {
  TTOLVANParams params;
  Add(params, "i")->SetAsInteger(5);
  Add(params, "s")->SetAsString("text");
  Add(params, "m")->SetAsMemo("memo");
  Add(params, "b")->SetAsBCD(Currency::Parse("1.5"));
  Add(params, "d")->SetAsDateTime(kDateTime);
  TEngineParams good;
  params.BuildEngineValues(good);
  // A fixed seed makes each run damage the same bytes, and the failure message gives seed and
  // round so that a case can be repeated.
  const uint32_t seed = 20261212;
  std::mt19937 random(seed);
  for (int round = 0; round < 2000; ++round) {
    TEngineParams bad = good;
    for (int flips = 0; flips < 3; ++flips) {
      // Treats descriptors and buffer as one range of bytes: five descriptors of 768 make 3,840,
      // so position 3840 is the first byte of the buffer. The BLOB copies are left intact.
      const size_t at =
          random() % (bad.Descriptors.size() * FieldDescriptorSize + bad.Buffer.size());
      const auto value = static_cast<uint8_t>(random());
      if (at < bad.Descriptors.size() * FieldDescriptorSize)
        bad.Descriptors[at / FieldDescriptorSize][at % FieldDescriptorSize] = value;
      else
        bad.Buffer[at - bad.Descriptors.size() * FieldDescriptorSize] = value;
    }
    TTOLVANParams target;
    try {
      target.LoadEngineValues(bad);  // loads, or refuses with a data-access error
    } catch (const EDatabaseError&) {
    } catch (const std::exception& e) {
      // A standard exception such as a failed allocation or a bad index means that a damaged
      // length or offset was used before it was checked.
      FAIL() << "seed " << seed << " round " << round << ": " << e.what();
    }
  }
}

// Builds stored data by hand: a count, then for each item the name length and name, a type byte,
// the value length and value, a null flag and a bound flag. Numbers are 32-bit little-endian
// whatever the machine's own byte order.
std::vector<uint8_t> StoredData() {
  std::vector<uint8_t> d;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(2);
  u32(4);
  for (char c : std::string("Name")) d.push_back(static_cast<uint8_t>(c));
  d.push_back(ftString);
  // The stored length of a text counts its closing zero byte: 4 for "Ali".
  u32(4);
  for (char c : std::string("Ali")) d.push_back(static_cast<uint8_t>(c));
  d.push_back(0);
  d.push_back(0);  // not null
  d.push_back(1);  // bound
  u32(1);
  d.push_back('n');
  d.push_back(ftInteger);
  u32(4);
  // A null item still carries value bytes, which the reader has to step over to reach the flags.
  // The 77 must not show up as a value.
  u32(77);
  d.push_back(1);  // null
  d.push_back(1);
  return d;
}

TEST(TOLVANParams, ReadsTheDataPropertyOfOlderVersions) {
  TTOLVANParams params;
  params.ReadBinaryData(StoredData());
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Items(0)->Name(), "Name");
  EXPECT_EQ(params.Items(0)->AsString(), "Ali");
  EXPECT_TRUE(params.Items(0)->Bound());
  EXPECT_EQ(params.Items(1)->DataType(), ftInteger);
  EXPECT_TRUE(params.Items(1)->IsNull());

  const std::vector<uint8_t> whole = StoredData();
  // Tries each shorter length from 0 up, so the data ends once inside or before every entry, the
  // final bound flag included. The count of 2 comes from the full load above and must survive each
  // refusal.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(ErrorOf([&] { params.ReadBinaryData(part); }), "Invalid stored parameter data")
        << "cut at " << cut;
    EXPECT_EQ(params.Count(), 2);
  }
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// A name used twice keeps its one value when the values are taken over by
// name (as a query's new text does with its old parameters).
TEST(TOLVANParams, ANameUsedTwiceKeepsItsValueWhenAssigned) {
  TTOLVANParams source, target, copy;
  source.AddParam()->SetName("x");
  source.AddParam()->SetName("y");
  source.AddParam()->SetName("X");
  // The third item, "X", keeps null members of its own, since the value lives in the first "x".
  // Copying item by item without following the reference would let that null overwrite the 7.
  source.Items(0)->SetAsInteger(7);
  source.Items(1)->SetAsString("s");
  for (const char* name : {"x", "y", "x"}) target.AddParam()->SetName(name);
  target.AssignValues(source);
  copy.Assign(source);
  for (TTOLVANParams* params : {&target, &copy}) {
    // Both indexes lead to the item that holds the value, so the second occurrence is checked by
    // way of the first.
    for (int i : {0, 2}) {
      EXPECT_FALSE(params->Items(i)->IsNull()) << i;
      EXPECT_EQ(params->Items(i)->AsInteger(), 7) << i;
    }
    EXPECT_EQ(params->Items(1)->AsString(), "s");
  }
}

}  // namespace
}  // namespace tolvan
