/*
 * Exercises the field and index definition lists and their conversion to and from engine
 * descriptors, with an array dataset as owner where one is needed. Tests on the shared fixture add
 * definitions, read back what the lists derived or defaulted, and often compare the whole text of
 * a refusal, which starts with the dataset's name. The descriptor tests use lists without an owner
 * and apply a converted definition to a second item of the same list. Names must be unique within
 * a list, so such a copy is renamed before it is applied. Two parameterized suites cover the
 * limits of field sizes and the mapping of engine types.
 */
#include "engine/datasets/tolvanfielddefs.h"

#include <gtest/gtest.h>

#include "engine/base/fieldtypes.h"
#include "engine/datasets/arraydataset_fixture.h"
#include "engine/datasets/fielddefs.h"

namespace tolvan {
namespace {

// Returns the text of the EDatabaseError the action throws. An exception of another type passes
// through and fails the test, while the fixed text for no error makes a missing refusal visible in
// the comparison.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "(no error)";
}

class TolvanDefs : public ::testing::Test {
 protected:
  // Both lists are given the address of Data, so Data has to be declared before them: members are
  // built in declaration order and destroyed in reverse.
  TolvanDefs() : Data(nullptr, {}), Fields(&Data, &Data), Indexes(&Data, &Data) {
    // The expected messages carry this name as their prefix, as in "tblEmp: Invalid field size".
    Data.SetName("tblEmp");
    Indexes.SetUpdated(true);
  }
  TArrayDataSet Data;
  TTOLVANFieldDefs Fields;
  TTOLVANIndexDefs Indexes;
};

// One case of adding a field definition: the size kept, or the error.
struct AddCase {
  const char* Name;
  TFieldType Type;
  int Size;
  int Kept;  // -1: refused
};
// GoogleTest finds PrintTo through the argument's namespace and then prints the case name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.Name; }

class TolvanFieldAdd : public TolvanDefs, public ::testing::WithParamInterface<AddCase> {};

TEST_P(TolvanFieldAdd, ChecksTheSizeBeforeStoringIt) {
  const AddCase& c = GetParam();
  // Accepted rows end here. A refused row goes on to check both ways a size can come in, through
  // Add and through SetSize.
  if (c.Kept >= 0) {
    EXPECT_EQ(Fields.Add("f", c.Type, c.Size, false)->Size(), c.Kept);
    return;
  }
  EXPECT_EQ(ErrorOf([&] { Fields.Add("f", c.Type, c.Size, false); }), "tblEmp: Invalid field size");
  EXPECT_EQ(Fields.Count(), 0);  // the new item is freed again
  // Set on an existing definition, a refused size leaves the old one.
  TTOLVANFieldDef* def = Fields.Add("g", c.Type, 0, false);
  // Size 0 gets past Add for the refused types, which gives SetSize an existing item to fail on.
  // For String513 the call with 513 must throw and leave the size read here.
  const int before = def->Size();
  EXPECT_THROW(def->SetSize(c.Size), EDatabaseError);
  EXPECT_EQ(def->Size(), before);
}

// The rows sit on both sides of each limit: 512 and 513 for strings, 32 and 33 for BCD, plus
// negative sizes. IntegerSized shows that a type without a size refuses 4. The names become part
// of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, TolvanFieldAdd,
                         ::testing::Values(AddCase{"StringZeroUnchecked", ftString, 0, 0},
                                           AddCase{"String512", ftString, 512, 512},
                                           AddCase{"String513", ftString, 513, -1},
                                           AddCase{"StringNegative", ftString, -5, -1},
                                           AddCase{"Bcd32", ftBCD, 32, 32},
                                           AddCase{"Bcd33", ftBCD, 33, -1},
                                           AddCase{"BcdZero", ftBCD, 0, 0},
                                           AddCase{"BcdNegative", ftBCD, -1, -1},
                                           AddCase{"IntegerSized", ftInteger, 4, -1},
                                           AddCase{"VarBytes16", ftVarBytes, 16, 16}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TolvanDefs, DataTypeAfterSizeResetsTheSizeToTheTypesDefault) {
  const std::pair<TFieldType, int> defaults[] = {
      {ftString, 20},     {ftBCD, 4},    {ftBytes, 16}, {ftVarBytes, 16}, {ftFixedChar, 20},
      {ftWideString, 20}, {ftArray, 10}, {ftGuid, 38},  {ftInteger, 0},   {ftMemo, 0}};
  TTOLVANFieldDef* def = Fields.AddFieldDef();
  for (const auto& [type, size] : defaults) {
    // Going back to a string first makes SetSize(7) valid in each round; an integer left over from
    // the round before would refuse a size. No default in the table is 7, so a size that was not
    // reset is noticed. The first row also shows that setting the same type again resets 7 to 20.
    def->SetDataType(ftString);
    def->SetSize(7);
    def->SetDataType(type);
    EXPECT_EQ(def->Size(), size) << FieldTypeName(type);
  }
}

TEST_F(TolvanDefs, AddSetsEveryArgumentAndRefusesMissingOrDuplicateNames) {
  TTOLVANFieldDef* pay =
      Fields.Add("pay", ftBCD, 2, true, "0.00", "0", "99", "Pay", fcUpperCase, 0);
  // Add without a number leaves the field number at 0; AddNumbered below stores the 7 it is given.
  EXPECT_EQ(pay->FieldNo(), 0);
  EXPECT_TRUE(pay->Required());
  EXPECT_EQ(pay->Attributes(), unsigned{faRequired});
  EXPECT_EQ(pay->DefaultValue(), "0.00");
  EXPECT_EQ(pay->MinValue(), "0");
  EXPECT_EQ(pay->MaxValue(), "99");
  EXPECT_EQ(pay->Description(), "Pay");
  EXPECT_EQ(pay->CharCase(), fcUpperCase);
  EXPECT_EQ(
      Fields.AddNumbered(7, "memo", ftMemo, 0, false, {}, {}, {}, {}, fcNoChange, 9)->Compression(),
      9);
  // The lookup ignores case, and so does the duplicate check below, where "PAY" collides with
  // "pay".
  EXPECT_EQ(Fields.Find("MEMO")->FieldNo(), 7);
  EXPECT_EQ(ErrorOf([&] { Fields.Add("", ftInteger, 0, false); }), "tblEmp: Field name missing");
  EXPECT_THROW(Fields.Add("PAY", ftInteger, 0, false), EDatabaseError);
  // Neither refused call leaves an item behind, so "pay" and "memo" remain.
  EXPECT_EQ(Fields.Count(), 2);
  EXPECT_EQ(ErrorOf([&] { Fields.Find("none"); }), "tblEmp: Field 'none' not found");
  // An unnamed item: the owner's name, characters 2..6 of the class name and
  // ID + 1 (IDs are never reused: the refused duplicate took ID 2).
  EXPECT_EQ(Fields.AddFieldDef()->Name(), "tblEmpTOLVA4");
}

TEST_F(TolvanDefs, FieldDefinitionsAssignBothWays) {
  TTOLVANFieldDef* own = Fields.AddNumbered(3, "eno", ftString, 10, true, "x", {}, {}, "No.");
  TFieldDef* plain = Data.FieldDefs().AddFieldDef();
  own->AssignTo(*plain);
  EXPECT_EQ(plain->FieldNo(), 3);
  EXPECT_EQ(plain->Name(), "eno");
  EXPECT_EQ(plain->DataType(), ftString);
  EXPECT_EQ(plain->Size(), 10);
  EXPECT_TRUE(plain->Required());

  TTOLVANFieldDef* back = Fields.AddFieldDef();
  // Fields already holds "eno", and a second one would be refused as a duplicate, so the plain
  // definition is renamed before it is copied back.
  plain->SetName("eno2");
  back->Assign(*plain);
  EXPECT_EQ(back->Size(), 10);
  EXPECT_EQ(back->Description(), "");  // a plain definition has none
  TTOLVANFieldDef* copy = Fields.AddFieldDef();
  // A second list, with neither owner nor dataset, shows that Assign works across lists. Between
  // two definitions of this class the description is carried over too.
  TTOLVANFieldDefs other(nullptr, nullptr);
  TTOLVANFieldDef* source = other.Add("eno3", ftGuid, 38, false, {}, {}, {}, "Id");
  copy->Assign(*source);
  EXPECT_EQ(copy->Description(), "Id");
  EXPECT_EQ(copy->DataType(), ftGuid);
}

// Update lets the dataset's own definitions fill themselves and takes over
// their state.
TEST(TolvanFieldDefsUpdate, FollowsTheDataSetsDefinitions) {
  TArrayDataSet data(nullptr, {{"eno", ftString, 10}});
  TTOLVANFieldDefs defs(&data, &data);
  // Construction alone does not fetch anything; the list counts as updated after Update has run.
  EXPECT_FALSE(defs.Updated());
  defs.Update();
  EXPECT_TRUE(data.FieldDefs().Updated());
  EXPECT_TRUE(defs.Updated());
  // The filled list is the dataset's own. The assertion stops the test before Items(0) is read
  // from an empty list.
  ASSERT_EQ(data.FieldDefs().Count(), 1);
  EXPECT_EQ(data.FieldDefs().Items(0)->Name(), "eno");
  // Without a dataset there is nothing to follow, and Update must accept that without an error.
  TTOLVANFieldDefs alone(nullptr, nullptr);
  EXPECT_NO_THROW(alone.Update());
}

TEST_F(TolvanDefs, IndexOptionsAndDescendingFields) {
  TTOLVANIndexDef* two = Indexes.Add("i2", "A;B", 0);
  EXPECT_EQ(two->DescFields(), "");
  // No descending fields were named, so the option alone makes DescFields report the whole key.
  two->SetOptions(ixDescending);
  EXPECT_EQ(two->DescFields(), "A;B");  // every key field descending

  // The derivation also runs the other way: naming "B" as descending adds ixDescending to the
  // ixUnique that was passed.
  TTOLVANIndexDef* desc = Indexes.Add("i3", "A;B", ixUnique, "B");
  EXPECT_EQ(desc->Options(), unsigned{ixUnique | ixDescending});
  desc->SetDescFields("");  // an empty one removes nothing
  EXPECT_NE(desc->Options() & ixDescending, 0u);

  // Expression and key fields exclude each other. Setting the option clears the fields, and
  // setting fields afterwards clears the option.
  desc->SetOptions(ixExpression);
  EXPECT_EQ(desc->Fields(), "");  // an expression has no key fields
  desc->SetFields("A;B");
  EXPECT_EQ(desc->Fields(), "A;B");
  EXPECT_EQ(desc->Options() & ixExpression, 0u);

  // An index may go unnamed; the primary one is then shown under a fixed text, while its stored
  // name stays empty.
  TTOLVANIndexDef* primary = Indexes.Add("", "record", ixPrimary | ixUnique);
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  EXPECT_EQ(two->DisplayName(), "i2");
}

// The empty name takes part in the uniqueness check like any other name, so one unnamed index is
// the limit for a list, and the refused one is not kept.
TEST_F(TolvanDefs, ASecondUnnamedIndexIsADuplicate) {
  Indexes.Add("", "record", ixPrimary | ixUnique);
  EXPECT_EQ(ErrorOf([&] { Indexes.Add("", "name", 0); }), "tblEmp: Duplicate index name ''");
  EXPECT_EQ(Indexes.Count(), 1);
  EXPECT_EQ(ErrorOf([&] { Indexes.Find("x"); }), "tblEmp: Index 'x' not found");
}

TEST_F(TolvanDefs, IndexForFieldsTriesExactThenPrefix) {
  TTOLVANIndexDef* a = Indexes.Add("ia", "A", 0);
  TTOLVANIndexDef* ab = Indexes.Add("iab", "A;B", 0);
  EXPECT_EQ(Indexes.GetIndexForFields("a", false), a);
  // Removes "ia" so that no exact match for "A" is left and the search must fall back to "A;B",
  // whose first field matches. The pointer in a must not be used after this.
  Indexes.Delete(0);
  EXPECT_EQ(Indexes.GetIndexForFields("A", false), ab);  // prefix pass
  Indexes.Add("ic", "Code", 0);
  // "Co" is a textual prefix of "Code", but a prefix match has to end at a field boundary.
  EXPECT_EQ(Indexes.GetIndexForFields("Co", false), nullptr);  // part of a name only
  Indexes.Add("id", "D", ixDescending);
  EXPECT_EQ(Indexes.GetIndexForFields("D", false), nullptr);  // descending skipped
  // The Get form answers a failed search with null, the Find form throws and quotes the requested
  // fields.
  EXPECT_EQ(ErrorOf([&] { Indexes.FindIndexForFields("Co"); }), "tblEmp: No index for fields 'Co'");
}

TEST_F(TolvanDefs, IndexDefinitionsAssignBothWays) {
  TTOLVANIndexDef* own = Indexes.Add("byName", "A;B", ixCaseInsensitive, "B", icFull);
  TIndexDefs plainDefs(&Data, &Data);
  TIndexDef* plain = plainDefs.AddIndexDef();
  own->AssignTo(*plain);
  EXPECT_EQ(plain->Fields(), "A;B");
  EXPECT_EQ(plain->DescFields(), "B");
  // ixDescending was not passed to Add; it follows from the descending field "B" and travels with
  // the copy.
  EXPECT_EQ(plain->Options(), unsigned{ixCaseInsensitive | ixDescending});
  // Both copies below go into the same list, so the plain definition needs a name other than
  // "byName".
  plain->SetName("byName2");
  TTOLVANIndexDefs other(nullptr, nullptr);
  TTOLVANIndexDef* fromPlain = other.AddIndexDef();
  fromPlain->Assign(*plain);
  // A plain index definition has no compression to hand over, so the copy ends with icNone; the
  // copy from this class's own type keeps icFull.
  EXPECT_EQ(fromPlain->Compression(), icNone);
  TTOLVANIndexDef* fromOwn = other.AddIndexDef();
  fromOwn->Assign(*own);
  EXPECT_EQ(fromOwn->Compression(), icFull);
  EXPECT_EQ(fromOwn->Name(), "byName");
}

// ---- Engine descriptors ----

struct TypeCase {
  const char* Name;
  uint8_t Type;
  uint8_t SubType;
  TFieldType DataType;
  int Size;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.Name; }

class EngineFieldToDef : public ::testing::TestWithParam<TypeCase> {};

TEST_P(EngineFieldToDef, MapsTypeSubtypeAndSize) {
  const TypeCase& c = GetParam();
  TFieldDescriptor desc;
  desc.FieldNo = 4;
  desc.Name = "f";
  desc.FieldType = c.Type;
  desc.SubType = c.SubType;
  // Size and Decimals differ on purpose, so the result tells which one was used: 12 for a string,
  // 2 for BCD, 0 for a type without a size.
  desc.Size = 12;
  desc.Decimals = 2;
  const TTOLVANFieldDefValues values = GetFieldDefValues(desc);
  EXPECT_EQ(values.DataType, c.DataType);
  EXPECT_EQ(values.Size, c.Size);
}

// The subtype refines the type: type 1 gives a string with subtype 0 and a fixed char with 31. A
// subtype without a special meaning falls back to the base type, as 25 does for blobs, and the
// type numbers 0, 14, 17 and 24 give ftUnknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineFieldToDef,
    ::testing::Values(
        TypeCase{"String", 1, 0, ftString, 12}, TypeCase{"FixedChar", 1, 31, ftFixedChar, 12},
        TypeCase{"WideString", 1, 32, ftWideString, 12}, TypeCase{"Guid", 1, 50, ftGuid, 12},
        TypeCase{"Date", 2, 0, ftDate, 0}, TypeCase{"Blob", 3, 0, ftBlob, 0},
        TypeCase{"Memo22", 3, 22, ftMemo, 0}, TypeCase{"Memo33", 3, 33, ftMemo, 0},
        TypeCase{"Graphic", 3, 26, ftGraphic, 0}, TypeCase{"Blob25", 3, 25, ftBlob, 0},
        TypeCase{"Boolean", 4, 0, ftBoolean, 0}, TypeCase{"Smallint", 5, 0, ftSmallint, 0},
        TypeCase{"Integer", 6, 0, ftInteger, 0}, TypeCase{"AutoInc", 6, 29, ftAutoInc, 0},
        TypeCase{"Float", 7, 0, ftFloat, 0}, TypeCase{"Currency", 7, 21, ftCurrency, 0},
        TypeCase{"BcdScale", 8, 0, ftBCD, 2}, TypeCase{"Bytes", 9, 0, ftBytes, 12},
        TypeCase{"BytesFixed", 9, 31, ftFixedChar, 12}, TypeCase{"Time", 10, 0, ftTime, 0},
        TypeCase{"DateTime", 11, 0, ftDateTime, 0}, TypeCase{"Word", 12, 0, ftWord, 0},
        TypeCase{"Type13", 13, 0, ftInteger, 0}, TypeCase{"VarBytes", 15, 0, ftVarBytes, 12},
        TypeCase{"Largeint18", 18, 0, ftLargeint, 0}, TypeCase{"Largeint19", 19, 0, ftLargeint, 0},
        TypeCase{"ADT", 20, 0, ftADT, 0}, TypeCase{"DataSet", 23, 0, ftDataSet, 0},
        TypeCase{"Type0", 0, 0, ftUnknown, 0}, TypeCase{"Type14", 14, 0, ftUnknown, 0},
        TypeCase{"Type17", 17, 0, ftUnknown, 0}, TypeCase{"Type24", 24, 0, ftUnknown, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EngineDescriptors, AFieldDefinitionRoundTrips) {
  TTOLVANFieldDefs defs(nullptr, nullptr);
  TTOLVANFieldDef* def =
      defs.AddNumbered(5, "pay", ftBCD, 2, true, "0.00", "0", "1000", "Pay", fcNoChange, 0);
  const TFieldDescriptor desc = FieldDescriptorOf(*def);
  EXPECT_EQ(desc.FieldType, fldBCD);
  // The definition's size 2 is the scale of a BCD field, so it moves to Decimals and Size stays 0.
  // The way back reads it from there, which is why back has size 2 again.
  EXPECT_EQ(desc.Size, 0);
  EXPECT_EQ(desc.Decimals, 2);
  EXPECT_TRUE(IsValidFieldSize(desc.FieldType, desc.SubType, desc.Size, desc.Decimals));
  TTOLVANFieldDef* back = defs.AddFieldDef();
  TFieldDescriptor renamed = desc;
  renamed.Name = "pay2";
  ApplyFieldDefValues(GetFieldDefValues(renamed), *back);
  EXPECT_EQ(back->FieldNo(), 5);
  EXPECT_EQ(back->DataType(), ftBCD);
  EXPECT_EQ(back->Size(), 2);
  EXPECT_TRUE(back->Required());
  EXPECT_EQ(back->DefaultValue(), "0.00");
  EXPECT_EQ(back->MaxValue(), "1000");
  EXPECT_EQ(back->Description(), "Pay");

  TTOLVANFieldDef* name =
      defs.AddNumbered(6, "name", ftFixedChar, 30, false, {}, {}, {}, {}, fcUpperCase, 0);
  const TFieldDescriptor text = FieldDescriptorOf(*name);
  EXPECT_EQ(text.FieldType, fldSTRING);
  // A fixed char shares the engine type of a string and differs by subtype, so dropping the
  // subtype would turn it into a plain string on the way back.
  EXPECT_EQ(text.SubType, fldstCHAR);
  EXPECT_EQ(text.Size, 30);
  EXPECT_EQ(text.CharCase, 2);
}

TEST(EngineDescriptors, AnIndexDefinitionRoundTrips) {
  std::vector<TFieldDescriptor> fields(2);
  fields[0].FieldNo = 1;
  fields[0].Name = "eno";
  fields[1].FieldNo = 2;
  fields[1].Name = "name";
  TTOLVANIndexDefs defs(nullptr, nullptr);
  defs.SetUpdated(true);
  // Key names are matched without regard to case. "NAME;eno" becomes the numbers 2 and 1, and the
  // descending "eno" sets the flag at its position in the key, giving 0 and 1.
  TTOLVANIndexDef* def = defs.Add("byName", "NAME;eno", ixCaseInsensitive, "eno", icTrailingByte);
  const TIndexDescriptor desc = IndexDescriptorOf(*def, fields);
  ASSERT_EQ(desc.FieldCount, 2);
  EXPECT_EQ(desc.FieldNumbers[0], 2);
  EXPECT_EQ(desc.FieldNumbers[1], 1);
  EXPECT_EQ(desc.DescendingFields[0], 0);
  EXPECT_EQ(desc.DescendingFields[1], 1);
  EXPECT_EQ(desc.CaseInsensitive, 1);
  EXPECT_EQ(desc.Unique, 0);
  EXPECT_EQ(desc.Compression, icTrailingByte);

  TTOLVANIndexDef* back = defs.AddIndexDef();
  TIndexDescriptor renamed = desc;
  renamed.Name = "byName2";
  IndexDefFromDescriptor(renamed, fields, false, *back);
  // The names are rebuilt from the field numbers, so they come back in the spelling of the field
  // list, "name" instead of "NAME".
  EXPECT_EQ(back->Fields(), "name;eno");
  EXPECT_EQ(back->DescFields(), "eno");
  EXPECT_EQ(back->Options(), unsigned{ixCaseInsensitive | ixDescending});
  EXPECT_EQ(back->Compression(), icTrailingByte);

  TTOLVANIndexDef* primary = defs.Add("", "RecordID", ixPrimary);
  const TIndexDescriptor key = IndexDescriptorOf(*primary, fields);
  // RecordID is not in the field list; it resolves to a system field number. The descriptor is
  // also marked unique although only ixPrimary was given.
  EXPECT_EQ(key.FieldNumbers[0], SystemFieldNumber("RecordID"));
  EXPECT_EQ(key.Unique, 1);

  // A key or descending name that is no field is refused by its name.
  const struct {
    const char* Fields;
    const char* DescFields;
    const char* Message;
  } unknowns[] = {{"nofield", "", "Field 'nofield' not found"},
                  {"eno", "bb", "Field 'bb' not found"},
                  {"eno;name", "name;bb", "Field 'bb' not found"}};
  int n = 0;
  for (const auto& c : unknowns) {
    // Add accepts unknown field names; they are refused when the descriptor is built. The counter
    // gives the names bad1 to bad3, since a repeated name would be refused here, outside the try
    // block.
    TTOLVANIndexDef* unknown = defs.Add("bad" + std::to_string(++n), c.Fields, 0, c.DescFields);
    try {
      IndexDescriptorOf(*unknown, fields);
      ADD_FAILURE() << c.Message;
    } catch (const EDatabaseError& e) {
      // These lists have no owner, so the message has no dataset prefix. In the last case "name"
      // is valid, and the error must name "bb".
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

}  // namespace
}  // namespace tolvan
