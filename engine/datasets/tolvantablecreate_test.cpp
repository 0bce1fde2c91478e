/*
 * Exercises table creation through the table component: refused definitions, failing writes, cut
 * descriptions and definitions taken from fields. The limit cases are a parameter table; each one
 * fills a fresh component, tries to create it and checks both the error and that no table was
 * left. The write-failure test first measures how many writes a creation takes and then fails them
 * one after another. The last tests read the created tables back through a component to see which
 * definitions arrived.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/errorcodes.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/storage/filefaults.h"

namespace tolvan {
namespace {

// A definition past a descriptor limit is refused before any file is
// written, never cut into another definition.
struct TLimitCase {
  const char* Name;
  std::function<void(TTOLVANTable&)> Define;
  uint16_t Code;        // the engine error, or 0 for a data-access error
  const char* Message;  // part of the data-access error's text
  std::string Password;
};

class CreateLimits : public TableComponentTest, public testing::WithParamInterface<TLimitCase> {};

// Code decides which kind of error is expected, and Message is looked at just when Code is 0.
// Besides the error, the test checks that no table exists and that no table operation still holds
// the database.
TEST_P(CreateLimits, AreRefusedBeforeAnythingIsWritten) {
  const TLimitCase& c = GetParam();
  TTOLVANTable& table = Table("limits");
  c.Define(table);
  const auto create = [&] { table.CreateTable(0, 1, 0, false, c.Password); };
  if (c.Code != 0) {
    EXPECT_EQ(EngineCodeOf(create), c.Code);
  } else {
    // The streamed text is evaluated on failure alone, so the creation normally runs once here; a
    // failing case runs it a second time to show the message.
    EXPECT_NE(ErrorOf(create).find(c.Message), std::string::npos) << ErrorOf(create);
  }
  EXPECT_FALSE(table.Exists());
  EXPECT_FALSE(table.InDatabaseUse(duTableOp));
}

void OneField(TTOLVANTable& table) { table.FieldDefs().Add("a", ftInteger, 0, false); }

INSTANTIATE_TEST_SUITE_P(
    TableComponent, CreateLimits,
    testing::Values(
        TLimitCase{"MoreThan1024Fields",
                   [](TTOLVANTable& t) {
                     // One past the limit: 1024 definitions would still pass the count check.
                     for (int i = 0; i < 1025; ++i)
                       t.FieldDefs().Add("f" + std::to_string(i), ftInteger, 0, false);
                   },
                   TOLVAN_FLDLIMIT, "", ""},
        TLimitCase{"IndexBeyondSlot30",
                   [](TTOLVANTable& t) {
                     OneField(t);
                     // None of these is primary, so slot 0 stays reserved: 31 indexes need 32
                     // slots and there are 31 below the text index.
                     for (int i = 0; i < 31; ++i)
                       t.IndexDefs().Add("i" + std::to_string(i), "a", 0);
                   },
                   TOLVAN_INDEXLIMIT, "", ""},
        TLimitCase{"MoreThan128KeyFields",
                   [](TTOLVANTable& t) {
                     OneField(t);
                     std::string fields = "a";
                     // The starting "a" and 128 repeats make 129 key fields, one over the limit.
                     // Repeating one field is enough, since names are counted before they are
                     // looked up.
                     for (int i = 0; i < 128; ++i) fields += ";a";
                     t.IndexDefs().Add("wide", fields, 0);
                   },
                   TOLVAN_INDEXLIMIT, "", ""},
        TLimitCase{
            "FieldNameOver60",
            [](TTOLVANTable& t) { t.FieldDefs().Add(std::string(61, 'n'), ftInteger, 0, false); },
            TOLVAN_INVALIDFIELDNAME, "", ""},
        TLimitCase{"IndexNameOver60",
                   [](TTOLVANTable& t) {
                     OneField(t);
                     t.IndexDefs().Add(std::string(61, 'x'), "a", 0);
                   },
                   TOLVAN_INVALIDINDEXNAME, "", ""},
        TLimitCase{"DefaultOver100",
                   [](TTOLVANTable& t) {
                     // The field itself is 200 wide, so what is refused is the 101 characters of
                     // the default text, not a value too long for its field.
                     t.FieldDefs().Add("s", ftString, 200, false, std::string(101, 'd'));
                   },
                   0, "longer than 100 characters", ""},
        TLimitCase{"MaximumOver100",
                   [](TTOLVANTable& t) {
                     t.FieldDefs().Add("s", ftString, 200, false, "", "", std::string(101, '9'));
                   },
                   0, "longer than 100 characters", ""},
        TLimitCase{"PasswordOver255", OneField, TOLVAN_INVALIDPASSWORD, "", std::string(256, 'p')}),
    [](const testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

// A creation that fails at any write reports it and gives its use back; a
// later creation of the same table succeeds.
TEST_F(TableComponentTest, CreationFailingAtAnyWriteReportsItAndCanBeRepeated) {
  // Required, defaulted and primary-key definitions together, so the failing writes fall into a
  // table with an index and not just bare fields.
  const auto define = [](TTOLVANTable& table) {
    table.FieldDefs().Add("eno", ftString, 10, true);
    table.FieldDefs().Add("rate", ftBCD, 2, false, "0.00");
    table.IndexDefs().Add("", "eno", ixPrimary | ixUnique);
  };
  // The first creation also makes the database's own files: the writes of
  // one creation are counted at the second.
  for (const char* name : {"warm", "probe"}) {
    // The counter restarts for each table, so after the loop it holds the writes of "probe" alone.
    // Without the warm-up, the count would include the database's own files and the last rounds
    // below would ask for a write that never comes.
    TFileFaults::Reset();
    TTOLVANTable& probe = Table(name);
    define(probe);
    probe.CreateTable();
  }
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  ASSERT_GT(writes, 0);
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    // A new name for each round keeps it free of files left by the round before.
    const std::string name = "fail" + std::to_string(n);
    TTOLVANTable& table = Table(name);
    define(table);
    {
      // The fault lives in its own block, so the repeated creation below runs without it.
      const TFileFaultScope fault(TFileOp::Write, n);
      EXPECT_NE(ErrorOf([&] { table.CreateTable(); }), "");
    }
    EXPECT_FALSE(table.InDatabaseUse(duTableOp));
    // A late failure may leave a table behind and an early one may not; either way the same
    // component, with its definitions still in place, must be able to create it again.
    if (table.Exists()) table.DeleteTable();
    table.CreateTable();
    table.Open();
    EXPECT_EQ(table.RecordCount(), 0);
    table.Close();
  }
}

TEST_F(TableComponentTest, LongDescriptionsAreCutNotRefused) {
  TTOLVANTable& table = Table("described");
  table.FieldDefs().Add("a", ftInteger, 0, false, "", "", "", std::string(150, 'd'));
  // The field description is cut from 150 to 100 characters and checked below. For the table's 300
  // characters the test shows merely that the creation is not refused.
  table.CreateTable(0, 1, 0, false, "", std::string(300, 'D'));
  table.Open();
  EXPECT_EQ(table.Cursor()->GetFieldDesc(1).Description, std::string(100, 'd'));
}

TEST_F(TableComponentTest, StoreDefsFollowsChangesTheTableDoesNotMakeItself) {
  TTOLVANTable& emp = Employees();
  EXPECT_TRUE(emp.StoreDefs());
  TTOLVANTable& reader = Table("emp");
  // Opening fills the definitions from the table, which counts as the table's own change and
  // leaves StoreDefs false. Adding an index from outside turns it true.
  reader.Open();
  EXPECT_FALSE(reader.StoreDefs());
  EXPECT_EQ(reader.FieldDefs().Count(), 3);
  EXPECT_EQ(reader.FieldDefs().Items(2)->DefaultValue(), "0.00");
  EXPECT_EQ(reader.IndexDefs().Count(), 2);
  reader.IndexDefs().Add("byName", "name", 0);
  EXPECT_TRUE(reader.StoreDefs());
}

TEST_F(TableComponentTest, PersistentFieldsDefineATableWithoutDefinitions) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  TTOLVANTable& copy = Table("copy");
  for (int i = 0; i < emp.FieldCount(); ++i) {
    TField* field = emp.Fields().Fields(i);
    // The copy gets fields but no definitions, so its creation has to derive them. Name and size
    // are set before the field joins the dataset.
    TField* own = copy.MakeField(field->DataType(), &copy);
    own->SetFieldName(field->FieldName());
    own->SetSize(field->Size());
    own->SetDataSet(&copy);
  }
  copy.CreateTable();
  // The derived definitions stay in the component after the creation.
  EXPECT_EQ(copy.FieldDefs().Count(), 3);
  copy.Open();
  EXPECT_EQ(copy.FieldByName("rate")->DataType(), ftBCD);
}

}  // namespace
}  // namespace tolvan
