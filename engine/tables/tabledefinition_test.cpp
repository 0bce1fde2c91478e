/*
 * Checks which table definitions a create accepts, what the created table then holds, and what
 * stays on disk when a create is refused or fails midway. The tests start from the fixture's small
 * definition, change it, and pass it to a create, to ValidateTableDefinition or to
 * CalcIndexPageSize. Error codes are compared through ErrorCodeOf, where 0 stands for success.
 * Results are read back from reopened tables or from the files themselves, so a value that was
 * validated but never stored would show up as well.
 */
#include "engine/tables/tabledefinition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// Whatever is not passed keeps the descriptor's default, so cases that need a default value, a
// compression level or the computed flag set it on the field afterwards.
TFieldDescriptor Field(uint16_t number, const std::string& name, uint8_t type, uint16_t size = 0,
                       uint8_t subType = 0) {
  TFieldDescriptor f;
  f.FieldNo = number;
  f.Name = name;
  f.FieldType = type;
  f.Size = size;
  f.SubType = subType;
  return f;
}

// The declared size of a string field whose key takes `bytes` bytes.
uint16_t StringSizeForKey(uint32_t bytes) {
  // The size is searched for rather than computed, so the tests follow KeyFieldBytes if its rule
  // for strings changes.
  for (uint16_t size = 1; size <= MAX_STRING_SIZE; ++size) {
    if (KeyFieldBytes(Field(1, "k", fldSTRING, size)) == bytes) return size;
  }
  // A fatal gtest assertion cannot be used in a function that returns a value; this one marks the
  // test failed and goes on, and the 1 returned below only lets the caller finish.
  ADD_FAILURE() << "no string size gives a key of " << bytes;
  return 1;
}

// A secondary index over field 3, a string whose key takes `keyBytes`.
void AddKeyIndex(TTableDefinition& d, uint32_t keyBytes, bool unique) {
  // The field takes number 3 because the small definition already uses 1 and 2, and numbers out of
  // place are refused. Call it at most once per definition, before other fields are added.
  d.Fields.push_back(Field(3, "code", fldSTRING, StringSizeForKey(keyBytes)));
  d.IndexPageSize = 1024;
  d.IndexCount = 1;
  d.Indexes[1].Name = "bycode";
  d.Indexes[1].Unique = unique ? 1 : 0;
  d.Indexes[1].FieldNumbers[0] = 3;
}

using TableCreateTest = TablesTest;

// Each case changes a fresh small definition and names the code that creating it must give. The
// checks stop at the first fault, so a refused case should carry one fault only; a second one met
// earlier in the validation order would change the code.
TEST_F(TableCreateTest, DefinitionEdgeCases) {
  struct Case {
    const char* Name;
    std::function<void(TTableDefinition&)> Change;
    // 0 means the definition is accepted and the table must exist afterwards.
    uint16_t Code;
    // For an accepted definition: checks the created table.
    std::function<void(TDataTable&)> Check = nullptr;
  };
  // Sizes round up to a multiple of 8: 1020 becomes 1024 and 60 becomes 64. The key cases sit on
  // the limit for a 1024 byte page: 337 bytes pass and 338 do not. A non-unique index stores 4
  // bytes more, 341 for 337, and is still accepted, so the limit applies to the key before that
  // addition.
  const std::vector<Case> cases = {
      {"page size 1020 rounds to 1024", [](auto& d) { d.IndexPageSize = 1020; }, 0,
       [](TDataTable& t) { EXPECT_EQ(t.DataFile().GetIndexPageSize(), 1024u); }},
      {"page size 16385", [](auto& d) { d.IndexPageSize = 16385; }, TOLVAN_INDEXLIMIT},
      {"BLOB block 60 rounds to 64", [](auto& d) { d.BlobBlockSize = 60; }, 0,
       [](TDataTable& t) { EXPECT_EQ(t.DataFile().GetBlobBlockSize(), 64u); }},
      {"BLOB block 65537", [](auto& d) { d.BlobBlockSize = 65537; }, TOLVAN_BLOBLIMIT},
      {"no fields", [](auto& d) { d.Fields.clear(); }, TOLVAN_FLDLIMIT},
      {"31 secondary indexes", [](auto& d) { d.IndexCount = 31; }, TOLVAN_INDEXLIMIT},
      {"blank password", [](auto& d) { d.Encrypted = true, d.Password = "   "; },
       TOLVAN_INVALIDPASSWORD},
      {"password of 129", [](auto& d) { d.Encrypted = true, d.Password = std::string(129, 'p'); },
       TOLVAN_INVALIDPASSWORD},
      {"unknown locale", [](auto& d) { d.LocaleID = 0x7777; }, TOLVAN_CANNOTLOADLDDRV},
      {"name with blanks", [](auto& d) { d.Fields[0].Name = "  name  "; }, 0,
       [](TDataTable& t) { EXPECT_EQ(t.DataFile().Fields()[0].Name, "name"); }},
      {"name of 70", [](auto& d) { d.Fields[0].Name = std::string(70, 'n'); }, 0,
       [](TDataTable& t) { EXPECT_EQ(t.DataFile().Fields()[0].Name, std::string(60, 'n')); }},
      {"names alike in 60",
       [](auto& d) {
         // Both names are cut to 60 characters, which drops the "a" and "b" that told them apart.
         // What is left differs only in letter case, and that counts as the same name.
         d.Fields[0].Name = std::string(60, 'n') + "a";
         d.Fields[1].Name = std::string(60, 'N') + "b";
       },
       TOLVAN_INVALIDFIELDNAME},
      {"recordid", [](auto& d) { d.Fields[0].Name = "recordid"; }, TOLVAN_INVALIDFIELDNAME},
      {"name starts with a digit", [](auto& d) { d.Fields[0].Name = "1st"; },
       TOLVAN_INVALIDFIELDNAME},
      {"same field number", [](auto& d) { d.Fields[1].FieldNo = 1; }, TOLVAN_INVALIDFLDTYPE},
      {"field number 0", [](auto& d) { d.Fields[0].FieldNo = 0; }, TOLVAN_INVALIDFLDTYPE},
      {"field numbers out of place",
       [](auto& d) { std::swap(d.Fields[0].FieldNo, d.Fields[1].FieldNo); }, TOLVAN_INVALIDFLDTYPE},
      {"type 0", [](auto& d) { d.Fields[1].FieldType = 0; }, TOLVAN_INVALIDFLDTYPE},
      {"WIDECHAR 300",
       [](auto& d) { d.Fields.push_back(Field(3, "w", fldSTRING, 300, fldstWIDECHAR)); },
       TOLVAN_INVALIDFLDTYPE},
      {"string 300", [](auto& d) { d.Fields.push_back(Field(3, "s", fldSTRING, 300)); }, 0},
      {"default current_date",
       [](auto& d) {
         d.Fields.push_back(Field(3, "d", fldDATE));
         d.Fields.back().DefaultValue = "current_date";
       },
       0},
      {"default of month 13",
       [](auto& d) {
         d.Fields.push_back(Field(3, "d", fldDATE));
         d.Fields.back().DefaultValue = "2024-13-01";
       },
       TOLVAN_INVALIDVCHKSTRUCT},
      {"compression off a BLOB", [](auto& d) { d.Fields[1].CompressionLevel = 5; },
       TOLVAN_INVALIDFLDTYPE},
      {"computed field", [](auto& d) { d.Fields[1].Computed = 1; }, TOLVAN_INVALIDFLDTYPE},
      {"record too long",
       [](auto& d) {
         // Numbers 3 to 130 give 128 strings of 512 characters, at least 65536 bytes of text
         // before the two original fields are counted.
         for (uint16_t i = 3; i < 3 + 128; ++i)
           d.Fields.push_back(Field(i, "s" + std::to_string(i), fldSTRING, 512));
       },
       TOLVAN_RECTOOBIG},
      {"129 BLOB fields",
       [](auto& d) {
         // Numbers 3 to 131 give 129 BLOB fields, whose count is checked apart from the record
         // length.
         for (uint16_t i = 3; i < 3 + 129; ++i)
           d.Fields.push_back(Field(i, "b" + std::to_string(i), fldBLOB, 0, fldstMEMO));
       },
       TOLVAN_BLOBLIMIT},
      {"unique key 337 at page 1024", [](auto& d) { AddKeyIndex(d, 337, true); }, 0,
       [](TDataTable& t) { EXPECT_EQ(t.IndexFile()->GetIndexDescriptor(1).KeySize, 337); }},
      {"unique key 338 at page 1024", [](auto& d) { AddKeyIndex(d, 338, true); },
       TOLVAN_INVALIDKEY},
      {"non-unique key 337 at page 1024", [](auto& d) { AddKeyIndex(d, 337, false); }, 0,
       [](TDataTable& t) { EXPECT_EQ(t.IndexFile()->GetIndexDescriptor(1).KeySize, 341); }},
      {"key field unknown", [](auto& d) { d.Indexes[0].FieldNumbers[0] = 9; },
       TOLVAN_INVALIDIDXDESC},
      {"key field after a 0",
       [](auto& d) {
         // Field 2 exists, so the refusal comes from the gap: a 0 ends the list of key fields and
         // nothing may follow it.
         d.Indexes[0].FieldNumbers = {1, 0, 2};
       },
       TOLVAN_INVALIDIDXDESC},
      {"BLOB key field",
       [](auto& d) {
         d.Fields.push_back(Field(3, "memo", fldBLOB, 0, fldstMEMO));
         d.Indexes[0].FieldNumbers[0] = 3;
       },
       TOLVAN_SEARCHCOLREQD},
      {"duplicate secondary name",
       [](auto& d) {
         // The two indexes cover different, valid fields, so only the names can clash: " BYNAME"
         // loses its blank and is compared without regard to case.
         d.IndexCount = 2;
         d.Indexes[1].Name = "byname";
         d.Indexes[1].FieldNumbers[0] = 1;
         d.Indexes[2].Name = " BYNAME";
         d.Indexes[2].FieldNumbers[0] = 2;
       },
       TOLVAN_INDEXEXISTS},
      {"secondary name starts with a digit",
       [](auto& d) {
         d.IndexCount = 1;
         d.Indexes[1].Name = "9x";
         d.Indexes[1].FieldNumbers[0] = 1;
       },
       TOLVAN_INVALIDINDEXNAME},
      {"text index on an integer", [](auto& d) { d.Indexes[TextIndexSlot].FieldNumbers[0] = 2; },
       TOLVAN_SEARCHCOLREQD},
      {"text index on a string", [](auto& d) { d.Indexes[TextIndexSlot].FieldNumbers[0] = 1; }, 0,
       [](TDataTable& t) {
         // The case sets only the field number of the text slot; the key size and field count read
         // here were filled in by the validation.
         const TIndexDescriptor& text = t.IndexFile()->GetIndexDescriptor(TextIndexSlot);
         EXPECT_EQ(text.Name, "Sys Text");
         EXPECT_EQ(text.KeySize, 68);
         EXPECT_EQ(text.FieldCount, 1);
       }},
  };
  TDataDirectory& db = OpenDatabase(*Session);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableDefinition definition = SmallDefinition();
    c.Change(definition);
    // A new name for each case (t1, t2 and so on) keeps a table left by an accepted case from
    // turning a later result into TOLVAN_TABLEEXISTS.
    const std::string name = "t" + std::to_string(++n);
    EXPECT_EQ(ErrorCodeOf([&] { CreateTableIn(db, name, "", definition, false); }), c.Code);
    // Holds for both outcomes: a refused definition must not leave a table behind.
    EXPECT_EQ(db.TableExists(name, false), c.Code == 0);
    // Accepted cases without a Check, such as the string of 300, only need the create to succeed.
    if (c.Code == 0 && c.Check) {
      TDataTable& t = db.OpenTable(name, "", false, false, false, false, false, true);
      c.Check(t);
      db.CloseTable(t, false, false, false, false);
    }
  }
}

TEST_F(TableCreateTest, ExistingTableIsKeptUnlessOverwritten) {
  TDataDirectory& db = OpenDatabase(*Session);
  Create(db, "emp");
  TDataTable& t = db.OpenTable("emp", "", false, false, false, false, false, false);
  WriteRecord(t, 1);
  db.CloseTable(t, false, false, false, false);
  EXPECT_EQ(ErrorCodeOf([&] { Create(db, "emp"); }), TOLVAN_TABLEEXISTS);

  // An overwrite that the definition cannot allow leaves the old table as
  // it was: the limits are checked before any file is touched.
  TTableDefinition tooLong = SmallDefinition();
  for (uint16_t i = 3; i < 3 + 128; ++i)
    tooLong.Fields.push_back(Field(i, "s" + std::to_string(i), fldSTRING, 512));
  EXPECT_EQ(ErrorCodeOf([&] { CreateTableIn(db, "emp", "", tooLong, true); }), TOLVAN_RECTOOBIG);
  // One record, still with the value 1, shows that the refused overwrite left the old contents
  // alone.
  TDataTable& again = db.OpenTable("emp", "", false, false, false, false, false, true);
  EXPECT_EQ(again.DataFile().GetRecordCount(), 1u);
  EXPECT_EQ(ReadNum(again, 1), 1);
  db.CloseTable(again, false, false, false, false);

  CreateTableIn(db, "emp", "", SmallDefinition(), true);
  TDataTable& replaced = db.OpenTable("emp", "", false, false, false, false, false, true);
  EXPECT_EQ(replaced.DataFile().GetRecordCount(), 0u);
}

// A create that fails on any of its writes leaves no file behind: a lone
// data file would open later as a table without its indexes.
TEST_F(TableCreateTest, FailedCreateLeavesNoFiles) {
  TDataDirectory& db = OpenDatabase(*Session);
  TTableDefinition definition = SmallDefinition();
  // The BLOB field makes the create write a third file, emp.blb, so its removal is tested too.
  definition.Fields.push_back(Field(3, "memo", fldBLOB, 0, fldstMEMO));
  TFileFaults::Reset();
  // Counts the writes of a whole create, starting from the reset. The loop below relies on "emp"
  // taking as many writes as "probe", hence the same definition for both; with fewer, the last
  // fault would never strike and the create would succeed.
  Create(db, "probe", definition);
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  // Without this a counter stuck at 0 would let the loop run no rounds and the test pass.
  ASSERT_GT(writes, 3);
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    {
      // The nth write fails in round n. A table left over from one round would make the next
      // report TOLVAN_TABLEEXISTS instead of the write error.
      TFileFaultScope fault(TFileOp::Write, n);
      EXPECT_EQ(ErrorCodeOf([&] { Create(db, "emp", definition); }), TOLVAN_WRITEERR);
    }
    for (const char* file : {"emp.dat", "emp.idx", "emp.blb"}) {
      EXPECT_FALSE(fs::exists(Path(file))) << file;
    }
  }
  // With no fault set the same create succeeds, so the failed rounds did not spoil the name, and
  // emp.blb does belong to this definition.
  Create(db, "emp", definition);
  EXPECT_TRUE(fs::exists(Path("emp.blb")));
}

TEST_F(TableCreateTest, EncryptedTableAddsItsPasswordToTheSession) {
  TDataDirectory& db = OpenDatabase(*Session);
  Create(db, "pay", SmallDefinition("secret"));
  EXPECT_TRUE(Session->HasPassword("secret"));
  const auto bytes = ReadFileBytes(Path("pay.dat"));
  // Byte 172 of the data header is the encrypted flag, the one GetTableEncrypted reads for a table
  // that is not open.
  EXPECT_EQ(bytes[172], 1);
  TDataTable& t = db.OpenTable("pay", "", false, false, false, false, false, true);
  EXPECT_EQ(t.Password().Text(), "secret");
}

TEST_F(TableCreateTest, DefaultIndexPageSizeFollowsTheLargestKey) {
  const TDefinitionContext where{"db", "t"};
  // The steps lie at 256 and 512 key bytes: 256 still gets 4096 and 512 still gets 8192, while 513
  // needs 16384.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {100, 4096}, {256, 4096}, {300, 8192}, {512, 8192}, {513, 16384}};
  for (auto [keyBytes, pageSize] : cases) {
    TTableDefinition d = SmallDefinition();
    AddKeyIndex(d, keyBytes, true);
    EXPECT_EQ(CalcIndexPageSize(d.Fields, d.Indexes, d.IndexCount, where), pageSize) << keyBytes;
  }
  TTableDefinition d = SmallDefinition();
  // With an index count of 0 the primary index is still examined, and its key names field 44,
  // which does not exist.
  d.Indexes[0].FieldNumbers[0] = 44;
  EXPECT_EQ(ErrorCodeOf([&] { CalcIndexPageSize(d.Fields, d.Indexes, 0, where); }),
            TOLVAN_INVALIDIDXDESC);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Even when the existence check came too early (another process made the
// table in between), a create without overwrite never replaces a data file.
TEST_F(TableCreateTest, CreateWithoutOverwriteNeverReplacesAFile) {
  TDataDirectory& db = OpenDatabase(*Session);
  Create(db, "emp");
  TDataTable& t = db.OpenTable("emp", "", false, false, false, false, false, false);
  WriteRecord(t, 1);
  db.CloseTable(t, false, false, false, false);
  const auto before = ReadFileBytes(Path("emp.dat"));

  TTableDefinition definition = SmallDefinition();
  // CreateFiles is called directly below, past the database's existence check, so the definition
  // has to be validated here first.
  ValidateTableDefinition(Engine, definition, {"db", "emp"});
  TDataTable late(db, "emp");
  EXPECT_EQ(ErrorCodeOf([&] { late.CreateFiles(definition, true); }), TOLVAN_TABLEEXISTS);
  EXPECT_EQ(ReadFileBytes(Path("emp.dat")), before);
  // The failed create must not clean up files it did not make: the index file belongs to the table
  // that was there before.
  EXPECT_TRUE(std::filesystem::exists(Path("emp.idx")));
}

TEST_F(TableCreateTest, TemporaryTablesTakeFreshNames) {
  TDataDirectory& db = OpenDatabase(*Session);
  TDataTable& first = db.CreateTempTable("work", SmallDefinition());
  TDataTable& second = db.CreateTempTable("work", SmallDefinition());
  // Both tables asked for "work"; the real names differ so that they can exist side by side, and
  // the requested one remains as the display name.
  EXPECT_NE(first.Name(), second.Name());
  EXPECT_EQ(first.GetDisplayName(), "work");
  EXPECT_TRUE(db.TableExists(first.Name(), true));
  EXPECT_TRUE(db.TableExists(second.Name(), true));
  TDataTable& opened = db.OpenTable(second.Name(), "", false, false, false, false, false, true);
  // Offsets run on from the end of the record header, so the second field starts where the first
  // one ends, at 37.
  EXPECT_EQ(opened.DataFile().Fields()[1].Offset, 37);
}

}  // namespace
}  // namespace tolvan
