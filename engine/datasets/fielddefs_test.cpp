/*
 * Puts field and index definitions through their rules: which sizes a type accepts, how names are
 * given and kept unique, when a list stops counting as updated, how it is copied, and which index
 * serves a list of fields. The size rules run from a table of cases; the other tests each build
 * their own dataset and work on its FieldDefs or on a separate TIndexDefs. Refusals are expected
 * as EDatabaseError.
 */
#include "engine/datasets/fielddefs.h"

#include <gtest/gtest.h>

#include "engine/datasets/arraydataset_fixture.h"

namespace tolvan {
namespace {

// Taken says whether SetSize accepts Size for Type. Name becomes part of the test's name, so it
// has to be unique and alphanumeric.
struct SizeCase {
  const char* Name;
  TFieldType Type;
  int Size;
  bool Taken;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.Name; }

class FieldSize : public ::testing::TestWithParam<SizeCase> {};

// A refused size leaves the stored size as it was.
TEST_P(FieldSize, IsCheckedBeforeItIsStored) {
  TArrayDataSet data(nullptr, {});
  TFieldDef* def = data.FieldDefs().AddFieldDef();
  def->SetDataType(GetParam().Type);
  // A known size goes in first, so that a refused case can show that 0 survived. Each type in the
  // table therefore has to accept 0.
  def->SetSize(0);
  if (GetParam().Taken) {
    def->SetSize(GetParam().Size);
    EXPECT_EQ(def->Size(), GetParam().Size);
  } else {
    EXPECT_THROW(def->SetSize(GetParam().Size), EDatabaseError);
    EXPECT_EQ(def->Size(), 0);
  }
}

// The rows sit on both sides of each limit: 512 passes and 513 fails for a string, 32 passes and
// 33 fails for a BCD.
INSTANTIATE_TEST_SUITE_P(Cases, FieldSize,
                         ::testing::Values(SizeCase{"StringZero", ftString, 0, true},
                                           SizeCase{"String512", ftString, 512, true},
                                           SizeCase{"String513", ftString, 513, false},
                                           SizeCase{"StringNegative", ftString, -1, false},
                                           SizeCase{"Bcd32", ftBCD, 32, true},
                                           SizeCase{"Bcd33", ftBCD, 33, false},
                                           SizeCase{"BcdNegative", ftBCD, -1, false},
                                           SizeCase{"IntegerWithSize", ftInteger, 4, false},
                                           SizeCase{"Guid38", ftGuid, 38, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FieldDefs, UnnamedItemsAreNamedAfterTheDataSetAndDuplicatesRefused) {
  TArrayDataSet data(nullptr, {});
  data.SetName("tblEmp");
  TFieldDef* def = data.FieldDefs().AddFieldDef();
  EXPECT_EQ(def->Name(), "tblEmpField1");
  data.FieldDefs().Add("eno", ftString, 10);
  EXPECT_THROW(data.FieldDefs().Add("ENO", ftInteger), EDatabaseError);
  // The two are the item with the generated name and "eno"; the refused "ENO" leaves no half-added
  // item behind.
  EXPECT_EQ(data.FieldDefs().Count(), 2);
  EXPECT_THROW(data.FieldDefs().Add("", ftInteger), EDatabaseError);
  EXPECT_EQ(data.FieldDefs().Find("Eno")->Size(), 10);
  EXPECT_THROW(data.FieldDefs().Find("none"), EDatabaseError);
}

TEST(FieldDefs, ChangesFromOutsideMarkThemNotUpdated) {
  TArrayDataSet data(nullptr, {{"n", ftInteger}});
  data.FieldDefs().Update();
  EXPECT_TRUE(data.FieldDefs().Updated());
  ASSERT_EQ(data.FieldDefs().Count(), 1);
  // An integer field accepts size 0, so it is a successful set that clears the flag, not an error.
  data.FieldDefs().Items(0)->SetSize(0);
  EXPECT_FALSE(data.FieldDefs().Updated());
}

TEST(FieldDefs, AssignCopiesEveryDefinition) {
  TArrayDataSet a(nullptr, {}), b(nullptr, {});
  a.FieldDefs().Add("eno", ftString, 10, true);
  a.FieldDefs().Add("pay", ftBCD, 2);
  b.FieldDefs().Assign(a.FieldDefs());
  ASSERT_EQ(b.FieldDefs().Count(), 2);
  EXPECT_EQ(b.FieldDefs().Items(0)->Name(), "eno");
  EXPECT_TRUE(b.FieldDefs().Items(0)->Required());
  EXPECT_EQ(b.FieldDefs().Items(1)->DataType(), ftBCD);
  EXPECT_EQ(b.FieldDefs().Items(1)->Size(), 2);
}

// With an index on A and one on A;B, A finds the first; a beginning of a
// field name finds none; with only A;B, A finds it by its prefix.
TEST(IndexDefs, IndexForFieldsTriesExactThenPrefix) {
  TArrayDataSet data(nullptr, {});
  TIndexDefs defs(&data, &data);
  defs.SetUpdated(true);
  TIndexDef* a = defs.Add("ia", "A", 0);
  TIndexDef* ab = defs.Add("iab", "A;B", 0);
  EXPECT_EQ(defs.GetIndexForFields("a", false), a);
  EXPECT_EQ(defs.GetIndexForFields("A;B", false), ab);
  // No index on A alone is left, so the next lookup has to fall back to the prefix and still give
  // the same object as before.
  defs.Delete(0);
  EXPECT_EQ(defs.GetIndexForFields("A", false), ab);
  defs.Add("ic", "Code", 0);
  EXPECT_EQ(defs.GetIndexForFields("Co", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("A", true), nullptr);  // none case-insensitive
  // GetIndexForFields answers this miss with null, FindIndexForFields with an error that quotes
  // the fields as they were passed.
  try {
    defs.FindIndexForFields("Co");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "No index for fields 'Co'");
  }
  // Index names are compared ignoring case: "IC" collides with "ic" although the fields differ.
  EXPECT_THROW(defs.Add("IC", "x", 0), EDatabaseError);
  EXPECT_THROW(defs.Find("none"), EDatabaseError);
}

}  // namespace
}  // namespace tolvan
