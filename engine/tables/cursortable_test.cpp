// Table creation through a cursor, the data header of open and closed
// tables, and result-table field lists.
#include <filesystem>

#include "engine/base/localestringlist.h"
#include "engine/base/textwords.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// Runs table creation, header reads and field lists against real tables in the fixture's database.
// Each test prepares a cursor, makes the call and then looks at what the cursor or the file shows
// afterwards. Refusals are compared by the engine code that ErrorCodeOf returns, mostly followed
// by a check that the cursor is still closed or its field list unchanged.
TEST_F(CursorTest, CreateTableStoresGivenTextParamsAndLeavesTheCursorClosed) {
  auto cursor = NewCursor(*Db, "made");
  // CreateTable raises TOLVAN_NEEDEXCLACCESS without this.
  cursor->Exclusive = true;
  TTextIndexParams params;
  params.StopWords = {"bin", "binti"};
  IncludeChar(params.IncludeChars, '@');
  // SpaceChars is left empty here, which the last check of this test relies on.
  cursor->CreateTable(KindsDefinition(), params, false);
  EXPECT_FALSE(cursor->IsOpen());
  cursor->Open();
  EXPECT_EQ(cursor->GetFieldCount(), 9);
  EXPECT_EQ(cursor->GetTextIndexStopWords(), params.StopWords);
  EXPECT_EQ(cursor->GetTextIndexIncludeChars(), params.IncludeChars);
  // An empty set means the engine's default.
  TLocaleStringList words;
  TCharSet spaces{}, includes{};
  // The call fills all three, but only the spaces are compared, because the test supplied its own
  // stop words and include characters.
  GetDefaultTextIndexParams(words, spaces, includes);
  EXPECT_EQ(cursor->GetTextIndexSpaceChars(), spaces);
}

TEST_F(CursorTest, CreateTableRefusals) {
  Create(*Db, "emp");
  struct TCase {
    const char* Name;
    const char* Table;
    bool Exclusive;
    bool ReadOnly;
    uint16_t Code;
  };
  // Each case has a single reason to fail. The read-only case is exclusive because CreateTable
  // checks exclusive access first and would otherwise report that instead.
  const TCase cases[] = {{"ExistingWithoutOverwrite", "emp", true, false, TOLVAN_TABLEEXISTS},
                         {"NotExclusive", "fresh", false, false, TOLVAN_NEEDEXCLACCESS},
                         {"ReadOnly", "fresh", true, true, TOLVAN_OSEACCES}};
  for (const TCase& c : cases) {
    auto cursor = NewCursor(*Db, c.Table);
    cursor->Exclusive = c.Exclusive;
    cursor->ReadOnly = c.ReadOnly;
    EXPECT_EQ(ErrorCodeOf([&] { cursor->CreateTable(SmallDefinition(), {}, false); }), c.Code)
        << c.Name;
    EXPECT_FALSE(cursor->IsOpen()) << c.Name;
  }
  // Both refusals for "fresh" come before the table is made, so no file may appear.
  EXPECT_FALSE(fs::exists(Path("fresh.dat")));
}

TEST_F(CursorTest, CreateTableOverwritesWhenAsked) {
  Create(*Db, "emp");
  auto cursor = NewCursor(*Db, "emp");
  cursor->Exclusive = true;
  cursor->CreateTable(KindsDefinition(), {}, true);
  cursor->Open();
  // Nine is the field count of KindsDefinition, so the reopened table has the new definition.
  EXPECT_EQ(cursor->GetFieldCount(), 9);
}

TEST_F(CursorTest, DataHeaderOfOpenAndClosedTables) {
  Create(*Db, "emp", SmallDefinition("rahsia"));
  auto cursor = NewCursor(*Db, "emp");
  std::array<uint8_t, TableHeaderSize> closed{}, open{};
  std::string password;
  // The last argument limits the password's length: 3 cuts "rahsia" to "rah", while 100 below
  // returns all six characters.
  cursor->GetDataHeader(closed, password, 3);
  EXPECT_EQ(password, "rah");
  EXPECT_EQ(closed[8], 6);  // the version
  EXPECT_FALSE(cursor->IsOpen());
  cursor->Open();
  cursor->GetDataHeader(open, password, 100);
  EXPECT_EQ(password, "rahsia");
  // The header bytes must not depend on whether the cursor is open, nor on the password limit,
  // which differs between the two calls.
  EXPECT_EQ(open, closed);
}

TEST_F(CursorTest, DataHeaderOfAnEncryptedTableNeedsThePassword) {
  Create(*Db, "emp", SmallDefinition("rahsia"));
  // The table is read through a second session, whose handler decides whether the password gets
  // supplied.
  TDataSession& other = NewSession();
  TDataDirectory& db = OpenDatabase(other);
  int asked = 0;
  other.SetPasswordHandler([&] {
    ++asked;
    return false;
  });
  auto cursor = NewCursor(db, "emp");
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetDataHeader(header, password, 100); }),
            TOLVAN_NOTSUFFTABLERIGHTS);
  // How often the handler is asked is left open; it only has to be asked at all.
  EXPECT_GE(asked, 1);
  other.SetPasswordHandler([&] {
    other.AddPassword("rahsia");
    return true;
  });
  // The same cursor is used again, so the refused read must not keep a later one from succeeding
  // once the handler adds the password and returns true.
  cursor->GetDataHeader(header, password, 100);
  EXPECT_EQ(password, "rahsia");
}

TEST_F(CursorTest, DataHeaderOfAnInvalidFileIsRefused) {
  Create(*Db, "emp");
  auto bytes = ReadFileBytes(Path("emp.dat"));
  bytes[8] = 9;  // no table version
  WriteFileBytes(Path("emp.dat"), bytes);
  auto cursor = NewCursor(*Db, "emp");
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  const uint16_t code = ErrorCodeOf([&] { cursor->GetDataHeader(header, password, 100); });
  // Either code counts as a refusal, which is why the code is kept in a variable first.
  EXPECT_TRUE(code == TOLVAN_BADSIGNATURE || code == TOLVAN_OLDVERSION) << code;
  EXPECT_FALSE(cursor->IsOpen());
}

TEST_F(CursorTest, FieldListsPlaceComputedFieldsBehindTheRecordAndSetOrigins) {
  auto cursor = KindsCursor();
  // Taken before the list is replaced, as the point where computed fields have to start.
  const uint16_t stored = cursor->GetRecordBufferLength();
  std::vector<TFieldDescriptor> fields = {cursor->GetFieldDesc(kNum)};
  TFieldDescriptor total = MakeField(2, "total", fldINTEGER);
  total.Computed = 1;
  TFieldDescriptor label = MakeField(3, "label", fldSTRING, fldstVARCHAR, 20);
  label.Computed = 1;
  fields.push_back(total);
  fields.push_back(label);
  // No expressions are passed; the Computed flags alone make the cursor reserve room.
  cursor->SetFieldDescriptors(fields);
  EXPECT_EQ(cursor->GetFieldCount(), 3);
  EXPECT_EQ(cursor->GetFieldDesc(2).Offset, stored);
  // The integer takes 4 bytes plus the extra one, so the label starts 5 further on.
  EXPECT_EQ(cursor->GetFieldDesc(3).Offset, stored + 5);
  // The 20-character label has a physical size of 21, plus one makes 22; together the two fields
  // add 27 bytes.
  EXPECT_EQ(cursor->GetRecordBufferLength(), stored + 5 + 22);
  // The cursor is open, so its work record must have been made anew at the new length.
  EXPECT_EQ(cursor->GetWorkRecord().size(), cursor->GetRecordBufferLength());
  cursor->SetFieldOrigins();
  EXPECT_EQ(cursor->GetCursorField(3).Origin, "kinds.label");
  EXPECT_EQ(cursor->GetCursorField(3).OriginFieldNo, 3);
  EXPECT_EQ(cursor->GetCursorField(3).OriginDatabase, Db->Folder);
  // A name the checks refuse leaves no field list half made.
  std::vector<TFieldDescriptor> bad = {MakeField(1, "RecordID", fldINTEGER)};
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetFieldDescriptors(bad); }), TOLVAN_INVALIDFIELDNAME);
  // The name is refused before the old list is cleared, so its three fields remain.
  EXPECT_EQ(cursor->GetFieldCount(), 3);
}

}  // namespace
}  // namespace tolvan
