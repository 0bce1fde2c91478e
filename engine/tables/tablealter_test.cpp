// Alter table: descriptors only, the index-only path and the full rebuild,
// with the data-lost handler's answers and without a handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablealter.h"
#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// One call of the data-lost handler. Equality over both members lets a test compare the whole
// sequence of calls, so order and repeats count as well as content.
struct TProblemSeen {
  uint8_t Problem;
  std::string Text;
  bool operator==(const TProblemSeen&) const = default;
};

// Fixture over the "kinds" table. Each helper opens a cursor of its own and lets it go on return,
// because Alter and ExpectVerifiesClean ask for the table exclusively; a test that holds a cursor
// resets it before calling them.
class TableAlterTest : public CursorTest {
 protected:
  // "kinds" with records 1..count: num = i % repeat (so values repeat when
  // repeat < count), name "n<i>", a memo on odd records.
  void FillKinds(int count, int repeat = 1000) {
    auto cursor = KindsCursor();
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (int i = 1; i <= count; ++i) {
      cursor->InitRecord(record);
      uint8_t bytes[4];
      // Repeats start once i reaches repeat: FillKinds(6, 4) stores 1 2 3 0 1 2, so records 5 and
      // 6 carry the num of records 1 and 2.
      PutLE32(bytes, static_cast<uint32_t>(i % repeat));
      cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
      cursor->SetFieldText(kName, record, "n" + std::to_string(i));
      if (i % 2) {
        // The length depends on the record (91, 93, 95 bytes for records 1, 3, 5), so a memo
        // attached to the wrong record shows up in the sizes that Rows() returns.
        const std::vector<uint8_t> memo(90 + static_cast<size_t>(i), static_cast<uint8_t>(i));
        cursor->OpenBlob(kMemo, record, false, BlobReadWrite, true);
        cursor->PutBlob(kMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
      }
      cursor->AppendRecord(record);
    }
  }
  std::vector<uint8_t> FileBytes(const std::string& name) {
    // A file that cannot be opened yields an empty vector rather than a failure, so a comparison
    // with bytes read earlier is what notices a vanished file.
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The "kinds" definition as it stands (numbers are the fields' own).
  TTableDefinition Current() {
    auto cursor = OpenCursor(*Db, "kinds");
    TTextIndexParams params;
    // The text index parameters are filled in and dropped here; a test that cares about stop words
    // reads them through GetTextIndexStopWords instead.
    return cursor->GetOpenTableDefinition(params);
  }
  // Alters "kinds"; the handler (when given) records what it was asked and
  // answers with `stopAsking` and `keepGoing`.
  void Alter(const TTableDefinition& definition, std::vector<TProblemSeen>* seen = nullptr,
             bool stopAsking = false, bool keepGoing = true, bool noBackup = false,
             const TTextIndexParams* params = nullptr) {
    // The cursor must stay unopened: AlterTable on an open cursor raises TOLVAN_TABLEOPEN, and
    // without Exclusive it raises TOLVAN_NEEDEXCLACCESS (see ChecksComeFirst).
    auto cursor = NewCursor(*Db, "kinds");
    cursor->Exclusive = true;
    // A null `seen` means no handler at all, which is a different case from a handler that answers
    // no: a refused key then raises an error, while a handler's refusal ends the alteration
    // without one.
    if (seen) {
      // Capturing by value copies the pointer and the two answers; the calls are still recorded in
      // the caller's vector, which has to outlive the alteration.
      cursor->SetDataLostHandler(
          [=](uint8_t problem, const std::string& text, bool& stop, bool& go) {
            seen->push_back({problem, text});
            stop = stopAsking;
            go = keepGoing;
          });
    }
    cursor->AlterTable(definition, params, noBackup);
  }
  // (record ID, name, num, memo size) of every record in physical order.
  struct TRow {
    uint32_t ID;
    std::string Name;
    // True when num is NULL, and also when the caller passed 0 for numField; Num is then
    // meaningful only as the zero it started from.
    bool NumNull;
    int32_t Num;
    // Stays -1 when the caller passed 0 for memoField; otherwise it is what OpenBlob returned.
    int32_t MemoSize;
    bool operator==(const TRow&) const = default;
  };
  // The field numbers are parameters because dropping a field shifts those behind it. After "flag"
  // is dropped, num and memo are read at kNum - 1 and kMemo - 1, and the rows can still be
  // compared with those read before.
  std::vector<TRow> Rows(int32_t nameField = kName, int32_t numField = kNum,
                         int32_t memoField = kMemo) {
    auto cursor = NewCursor(*Db, "kinds");
    // Physical order keeps the result independent of the indexes, so rows read before and after an
    // alteration compare equal only if the records kept their IDs and their sequence too.
    cursor->PhysicalOrder = true;
    cursor->Open();
    std::vector<TRow> rows;
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      // Cleared for each record, so that a NULL num compares as 0 and not as the value left by the
      // record before.
      uint8_t num[4] = {};
      // GetFieldData answers true for NULL. The test of numField comes first so that field number
      // 0 is never passed on.
      const bool numNull = numField == 0 || cursor->GetFieldData(numField, record, num);
      int32_t memo = -1;
      if (memoField != 0) {
        memo = cursor->OpenBlob(memoField, record, false, BlobRead);
        cursor->FreeBlob(memoField, record, false);
      }
      rows.push_back({cursor->GetBufferRecordID(record), cursor->GetFieldText(nameField, record),
                      numNull, static_cast<int32_t>(GetLE32(num)), memo});
    }
    return rows;
  }
  std::vector<uint8_t> RecordArea() {
    const std::vector<uint8_t> bytes = FileBytes("kinds.dat");
    // Skips 512 bytes plus 768 for each field, so a changed descriptor does not count as a changed
    // record. The field count comes from KindsDefinition(), so this suits only tables that still
    // have that many fields.
    const size_t start = 512 + 768 * KindsDefinition().Fields.size();
    // The cap keeps the start within the file: one that is too short, or missing and therefore
    // read as empty, gives an empty area instead of an iterator past the end.
    return {bytes.begin() + static_cast<ptrdiff_t>(std::min(start, bytes.size())), bytes.end()};
  }
  void ExpectVerifiesClean() {
    auto verifier = NewCursor(*Db, "kinds");
    verifier->Exclusive = true;
    std::vector<std::string> log;
    verifier->SetLogHandler([&](const std::string& line) { log.push_back(line); });
    // The result of RepairTable decides; the collected log lines are printed only when it is
    // false, to show what the verification objected to.
    EXPECT_TRUE(verifier->RepairTable(true, false, false, false)) << testing::PrintToString(log);
  }
  // A unique index on a single field, by field number. Members not set here keep the descriptor's
  // defaults, so two indexes built this way differ only in name and key field.
  static TIndexDescriptor UniqueOn(const std::string& name, uint16_t field) {
    TIndexDescriptor index;
    index.Name = name;
    index.Unique = 1;
    index.FieldCount = 1;
    index.FieldNumbers[0] = field;
    return index;
  }
};

// Checks the two comparisons without a table: a false answer means the stored values or keys can
// stay, a true one that they must be redone.
TEST(AlterComparisons, StorageDifferencesAndIndexRebuilds) {
  const TFieldDescriptor a = MakeField(1, "a", fldINTEGER);
  TFieldDescriptor renamed = a;
  renamed.Name = "b";
  renamed.Description = "another";
  // Name and description live in the descriptor alone, so changing both leaves the stored values
  // valid.
  EXPECT_FALSE(CompareFieldDescriptors(a, renamed));
  TFieldDescriptor autoInc = a;
  autoInc.SubType = fldstAUTOINC;
  // The type stays fldINTEGER; the subtype alone is enough to count as a difference.
  EXPECT_TRUE(CompareFieldDescriptors(a, autoInc));
  TFieldDescriptor withDefault = a;
  withDefault.DefaultValue = "5";
  EXPECT_TRUE(CompareFieldDescriptors(a, withDefault));
  TFieldDescriptor sameDefault = withDefault;
  sameDefault.DefaultValue = "5";
  // Defaults are compared by their text, so two separately assigned "5" are equal.
  EXPECT_FALSE(CompareFieldDescriptors(withDefault, sameDefault));

  TIndexDescriptor byA;
  byA.Name = "byA";
  byA.FieldCount = 1;
  byA.FieldNumbers[0] = 1;
  TIndexDescriptor byAOtherName = byA;
  byAOtherName.Name = "other";
  const std::vector<TFieldDescriptor> fields{a};
  // An index's name has no bearing on its keys, so a rename needs no rebuild.
  EXPECT_FALSE(CompareIndexDescriptors(byA, byAOtherName, fields, fields));
  TIndexDescriptor unique = byA;
  unique.Unique = 1;
  EXPECT_TRUE(CompareIndexDescriptors(byA, unique, fields, fields));
  // The index descriptor is the same on both sides; the answer comes from field 1, which differs
  // between the old and the new field list.
  EXPECT_TRUE(CompareIndexDescriptors(byA, byA, fields, {autoInc}));
  TIndexDescriptor byMissing = byA;
  byMissing.FieldNumbers[0] = 7;
  // Starts at 0, so the 7 expected below can only have been written by the call.
  uint16_t missing = 0;
  EXPECT_TRUE(CompareIndexDescriptors(byA, byMissing, fields, fields, &missing));
  EXPECT_EQ(missing, 7);
}

// The descriptors-only path: the record bytes stay identical, and although Alter asks for backups
// by default no .dbk appears.
TEST_F(TableAlterTest, RenamingAFieldRewritesOnlyItsDescriptor) {
  FillKinds(5);
  const std::vector<uint8_t> records = RecordArea();
  TTableDefinition definition = Current();
  // Field numbers count from 1 and the vector from 0, hence the - 1 here and in the other tests.
  definition.Fields[kName - 1].Name = "title";
  std::vector<TProblemSeen> seen;
  Alter(definition, &seen);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(RecordArea(), records);
  EXPECT_FALSE(fs::exists(Path("kinds.dbk")));
  auto cursor = OpenCursor(*Db, "kinds");
  EXPECT_EQ(cursor->GetFieldDesc(kName).Name, "title");
}

// The full path: a new size changes the record layout, so every record is written anew. Equal rows
// afterwards mean that IDs, order, names, nums and memo sizes all came through.
TEST_F(TableAlterTest, LongerFieldRebuildsTheTableAndCarriesEveryValue) {
  FillKinds(6);
  const std::vector<TRow> before = Rows();
  TTableDefinition definition = Current();
  definition.Fields[kName - 1].Size = 30;
  Alter(definition);
  EXPECT_EQ(Rows(), before);
  // With noBackup left at false, a full rebuild keeps all three old files: data, index and blob.
  EXPECT_TRUE(fs::exists(Path("kinds.dbk")));
  EXPECT_TRUE(fs::exists(Path("kinds.ibk")));
  EXPECT_TRUE(fs::exists(Path("kinds.bbk")));
  EXPECT_EQ(OpenCursor(*Db, "kinds")->GetFieldDesc(kName).Size, 30);
  ExpectVerifiesClean();
}

TEST_F(TableAlterTest, DroppedFieldIsAskedOnceWhenTheAnswerIsNotToAskAgain) {
  FillKinds(4);
  const std::vector<TRow> before = Rows();
  TTableDefinition definition = Current();
  // Only the vector entry goes; the later descriptors keep their old numbers, which leaves a gap
  // at kFlag. In the altered table numbers are positions again, so the gap has closed.
  definition.Fields.erase(definition.Fields.begin() + (kFlag - 1));  // "flag"
  std::vector<TProblemSeen> seen;
  // Answers stop = true and go = true: do not ask again, carry on. Four records therefore lead to
  // a single question.
  Alter(definition, &seen, true, true);
  EXPECT_EQ(seen, (std::vector<TProblemSeen>{{AlterProblemDropped, "flag"}}));
  // Positions after the dropped field move down by one.
  EXPECT_EQ(Rows(kName, kNum - 1, kMemo - 1), before);
}

// A dropped field needs no permission: without a handler the alteration goes through and all three
// records stay. Unconvertible values and refused keys raise an error in the same situation.
TEST_F(TableAlterTest, DroppedFieldWithoutHandlerGoesOn) {
  FillKinds(3);
  TTableDefinition definition = Current();
  definition.Fields.erase(definition.Fields.begin() + (kFlag - 1));
  Alter(definition);
  EXPECT_EQ(Rows(kName, kNum - 1, kMemo - 1).size(), 3u);
}

TEST_F(TableAlterTest, UnconvertibleValueWithoutHandlerStopsWithTheTableUnchanged) {
  FillKinds(3);
  const std::vector<uint8_t> data = FileBytes("kinds.dat");
  TTableDefinition definition = Current();
  definition.Fields[kName - 1].FieldType = fldINTEGER;  // "n1" is no number
  definition.Fields[kName - 1].Size = 0;
  auto cursor = NewCursor(*Db, "kinds");
  cursor->Exclusive = true;
  try {
    cursor->AlterTable(definition, nullptr, false);
    FAIL() << "values were dropped unasked";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_INVALIDFLDTYPE);
    EXPECT_EQ(e.Context().Field, "name");
  }
  EXPECT_EQ(FileBytes("kinds.dat"), data);
  EXPECT_FALSE(fs::exists(Path("kinds.dbk")));
  // Looks for leftovers of the abandoned rebuild: a file under another name fails the test, unless
  // it is a lock file.
  for (const auto& entry : fs::directory_iterator(Dir)) {
    const std::string stem = entry.path().stem().string();
    EXPECT_TRUE(stem == "kinds" || entry.path().extension() == ".lck") << entry.path();
  }
}

// With stop = false the handler hears of each value separately, so two records with "n1" and "n2"
// give two identical entries. Going on keeps the records and loses only the values.
TEST_F(TableAlterTest, UnconvertibleValueWithContinueBecomesNull) {
  FillKinds(2);
  TTableDefinition definition = Current();
  definition.Fields[kName - 1].FieldType = fldINTEGER;
  definition.Fields[kName - 1].Size = 0;
  std::vector<TProblemSeen> seen;
  Alter(definition, &seen);
  EXPECT_EQ(seen, (std::vector<TProblemSeen>{{AlterProblemConvert, "name"},
                                             {AlterProblemConvert, "name"}}));
  auto cursor = OpenCursor(*Db, "kinds");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  // True means NULL: the record is still there, but its name could not become an integer.
  EXPECT_TRUE(cursor->GetFieldData(kName, record));
}

TEST_F(TableAlterTest, IntegerBecomingAutoIncRebuildsTheTable) {
  FillKinds(3);
  TTableDefinition definition = Current();
  definition.Fields[kNum - 1].SubType = fldstAUTOINC;
  Alter(definition);
  // The .dbk is the sign of a full rebuild here, since the index-only path leaves no backup of the
  // data file.
  EXPECT_TRUE(fs::exists(Path("kinds.dbk")));
  EXPECT_EQ(OpenCursor(*Db, "kinds")->GetFieldDesc(kNum).SubType, fldstAUTOINC);
}

TEST_F(TableAlterTest, UniqueIndexOverRepeatsRemovesTheOffendersWhenToldToGoOn) {
  FillKinds(6, 4);  // num: 1 2 3 0 1 2
  TTableDefinition definition = Current();
  // Slot 0 belongs to the primary index, so secondary indexes start at 1. Raising IndexCount first
  // gives the new index its slot: a count of 0 becomes 1, and the index goes into slot 1.
  definition.Indexes[++definition.IndexCount] = UniqueOn("bynum", kNum);
  std::vector<TProblemSeen> seen;
  Alter(definition, &seen);
  // Records 5 and 6 are refused because records 1 and 2 already hold nums 1 and 2; the earlier
  // record keeps the key. Each refusal is a question of its own.
  EXPECT_EQ(seen,
            (std::vector<TProblemSeen>{{AlterProblemKey, "bynum"}, {AlterProblemKey, "bynum"}}));
  std::vector<uint32_t> ids;
  for (const TRow& row : Rows()) ids.push_back(row.ID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
  // Records were removed, yet this is the index-only path: the index file has a backup and the
  // data file has none.
  EXPECT_FALSE(fs::exists(Path("kinds.dbk")));
  EXPECT_TRUE(fs::exists(Path("kinds.ibk")));
  auto cursor = OpenCursor(*Db, "kinds");
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 4u);
  cursor->SelectIndex(1);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<std::string> names;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) names.push_back(cursor->GetFieldText(kName, record));
  // Order of num, not of entry: record 4 holds 6 % 4's smaller neighbour 4 % 4 = 0 and comes
  // first, followed by nums 1, 2 and 3.
  EXPECT_EQ(names, (std::vector<std::string>{"n4", "n1", "n2", "n3"}));
  cursor.reset();
  ExpectVerifiesClean();
}

TEST_F(TableAlterTest, UniqueIndexOverRepeatsLeavesTheTableWhenStoppedOrUnanswered) {
  FillKinds(6, 4);
  const std::vector<TRow> before = Rows();
  const std::vector<uint8_t> index = FileBytes("kinds.idx");
  TTableDefinition definition = Current();
  definition.Indexes[++definition.IndexCount] = UniqueOn("bynum", kNum);
  std::vector<TProblemSeen> seen;
  Alter(definition, &seen, false, false);  // stop at the first refusal
  // The first refusal (record 5) ends the alteration, so record 6 is never asked about. Alter
  // returns normally here; only the run without a handler below throws.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(Rows(), before);
  // The index file must match byte for byte, and no .ibk may remain from the attempt.
  EXPECT_EQ(FileBytes("kinds.idx"), index);
  EXPECT_FALSE(fs::exists(Path("kinds.ibk")));
  try {
    Alter(definition);  // no handler: nothing may be removed unasked
    FAIL() << "records were removed unasked";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_KEYVIOL);
  }
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(FileBytes("kinds.idx"), index);
  EXPECT_EQ(OpenCursor(*Db, "kinds")->Table()->IndexFile()->GetIndexCount(), 0);
}

TEST_F(TableAlterTest, IndexPathRemovesRefusedRecordsFromTheKeptIndexesOnly) {
  FillKinds(6, 4);  // num: 1 2 3 0 1 2
  TTableDefinition definition = Current();
  definition.Indexes[++definition.IndexCount] = UniqueOn("byname", kName);
  // Puts "byname" into the table first, so that the next alteration keeps it and has to take the
  // keys of removed records out of it rather than build it without them.
  Alter(definition);
  // Two unique indexes are built at once; records 5 and 6 repeat a num, so
  // "bynum" refuses them before "byname2" (over name again) holds their keys.
  definition = Current();
  definition.Indexes[++definition.IndexCount] = UniqueOn("bynum", kNum);
  definition.Indexes[++definition.IndexCount] = UniqueOn("byname2", kName);
  std::vector<TProblemSeen> seen;
  Alter(definition, &seen);
  EXPECT_EQ(seen,
            (std::vector<TProblemSeen>{{AlterProblemKey, "bynum"}, {AlterProblemKey, "bynum"}}));
  std::vector<uint32_t> ids;
  for (const TRow& row : Rows()) ids.push_back(row.ID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
  // Slot 0 is the primary, 1 the kept "byname", 2 and 3 the new indexes. All must list four
  // records: a key of record 5 or 6 left behind in one of them would show as a different count.
  for (uint8_t slot = 0; slot <= 3; ++slot) {
    auto cursor = OpenCursor(*Db, "kinds");
    cursor->SelectIndex(slot);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    int count = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) ++count;
    EXPECT_EQ(count, 4) << "index " << int(slot);
  }
  ExpectVerifiesClean();
}

TEST_F(TableAlterTest, FullRebuildLeavesOutRefusedRecordsOnlyWhenTold) {
  FillKinds(5, 3);  // num: 1 2 0 1 2
  const std::vector<uint8_t> data = FileBytes("kinds.dat");
  TTableDefinition definition = Current();
  // The new size forces the full path; the unique index alone would be handled by the index-only
  // one.
  definition.Fields[kName - 1].Size = 15;
  definition.Indexes[++definition.IndexCount] = UniqueOn("bynum", kNum);
  try {
    Alter(definition);
    FAIL() << "records were left out unasked";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_KEYVIOL);
  }
  EXPECT_EQ(FileBytes("kinds.dat"), data);
  std::vector<TProblemSeen> seen;
  // The same definition can be used again because the first attempt left the table as it was.
  // Records 4 and 5 repeat nums 1 and 2 and are left out of the new table.
  Alter(definition, &seen);
  EXPECT_EQ(seen,
            (std::vector<TProblemSeen>{{AlterProblemKey, "bynum"}, {AlterProblemKey, "bynum"}}));
  std::vector<uint32_t> ids;
  for (const TRow& row : Rows()) ids.push_back(row.ID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
  ExpectVerifiesClean();
}

TEST_F(TableAlterTest, ARequiredNewFieldWithoutValuesIsAskedAboutOrStops) {
  FillKinds(2);
  const std::vector<uint8_t> data = FileBytes("kinds.dat");
  TTableDefinition definition = Current();
  TFieldDescriptor code = MakeField(10, "code2", fldINTEGER);
  // No old field supplies values for "code2", so it is NULL in every existing record, which
  // Required forbids.
  code.Required = 1;
  definition.Fields.push_back(code);
  EXPECT_EQ(ErrorCodeOf([&] { Alter(definition); }), TOLVAN_REQDERR);
  EXPECT_EQ(FileBytes("kinds.dat"), data);
  std::vector<TProblemSeen> seen;
  Alter(definition, &seen, true, true);
  EXPECT_EQ(seen, (std::vector<TProblemSeen>{{AlterProblemConstraint, "code2"}}));
  // Going on leaves out each record that breaks the constraint. Both do, so the table ends up
  // empty, although the handler was asked only once.
  EXPECT_TRUE(Rows().empty());
}

// Dropping a field that an index keys on (the primary, a secondary or the
// text index, kept or new) is refused before anything changes, naming the
// field and the index and saying how to drop it.
struct TDropKeyFieldCase {
  const char* Name;
  // 0 is the primary index, TextIndexSlot the text index, and another value a secondary slot.
  uint8_t Slot;
  // Number of the field to key on and then drop; its position in the vector is one less.
  int32_t Field;
  bool Kept;  // the index stands in the table already
  // The name the error must carry; for a secondary index it is also the name the index is created
  // with.
  const char* Index;
  const char* Text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages;
// without it the struct would appear as raw bytes.
void PrintTo(const TDropKeyFieldCase& c, std::ostream* out) { *out << c.Name; }

class TableAlterDropKeyFieldTest : public TableAlterTest,
                                   public testing::WithParamInterface<TDropKeyFieldCase> {};

TEST_P(TableAlterDropKeyFieldTest, IsRefusedByNameWithTheTableUnchanged) {
  FillKinds(3);
  const TDropKeyFieldCase& c = GetParam();
  TTableDefinition definition = Current();
  // Gives the definition an index on the case's field. A secondary slot needs a whole descriptor
  // and an IndexCount that reaches it; the primary and text slots are outside that count and need
  // only their key field set.
  auto keyOn = [&](TTableDefinition& d) {
    TIndexDescriptor& index = d.Indexes[c.Slot];
    if (c.Slot != 0 && c.Slot != TextIndexSlot) {
      d.IndexCount = c.Slot;
      index = UniqueOn(c.Index, static_cast<uint16_t>(c.Field));
    } else {
      index.FieldNumbers[0] = static_cast<uint16_t>(c.Field);
      index.FieldCount = 1;
    }
  };
  keyOn(definition);
  if (c.Kept) {
    // Builds the index without backups, so the check for a missing .dbk further down speaks of the
    // refused alteration alone. Reading the definition back afterwards takes in the index as the
    // table stores it.
    Alter(definition, nullptr, false, true, true);
    definition = Current();
  }
  const std::vector<uint8_t> data = FileBytes("kinds.dat");
  const std::vector<uint8_t> index = FileBytes("kinds.idx");
  // The index in the definition still names the field's number, which now matches no entry; this
  // is the state that must be refused.
  definition.Fields.erase(definition.Fields.begin() + (c.Field - 1));
  try {
    Alter(definition);
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_INVALIDIDXDESC);
    // The name is taken from KindsDefinition() because the altered definition no longer has the
    // field.
    EXPECT_EQ(e.Context().Field, KindsDefinition().Fields[static_cast<size_t>(c.Field - 1)].Name);
    EXPECT_EQ(e.Context().Index, c.Index);
    EXPECT_EQ(e.Context().Message, c.Text);
    EXPECT_NE(std::string(e.what()).find("'" + std::string(c.Index) + "'"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(FileBytes("kinds.dat"), data);
  EXPECT_EQ(FileBytes("kinds.idx"), index);
  EXPECT_FALSE(fs::exists(Path("kinds.dbk")));
  EXPECT_EQ(Current().Fields.size(), KindsDefinition().Fields.size());
}

// One case has an index that only the new definition brings; the other three stand in the table
// already. The lambda makes Name part of the test's name, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Indexes, TableAlterDropKeyFieldTest,
    testing::Values(
        TDropKeyFieldCase{"NewSecondaryIndex", 1, kFlag, false, "byflag",
                          "Column flag is part of the index byflag and cannot be dropped (drop "
                          "the index first)"},
        TDropKeyFieldCase{"SecondaryIndex", 1, kNum, true, "bynum",
                          "Column num is part of the index bynum and cannot be dropped (drop the "
                          "index first)"},
        TDropKeyFieldCase{"PrimaryIndex", 0, kNum, true, "Primary",
                          "Column num is part of the primary index and cannot be dropped (drop "
                          "or redefine the PRIMARY KEY with it)"},
        TDropKeyFieldCase{"TextIndex", TextIndexSlot, kMemo, true, TextIndexName,
                          "Column memo is part of the text index and cannot be dropped "
                          "(redefine the TEXT INDEX without it)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A key field number that no field of the table or of the definition has
// stays an invalid field number.
TEST_F(TableAlterTest, KeyFieldOfNoFieldIsAnInvalidFieldNumber) {
  FillKinds(1);
  TTableDefinition definition = Current();
  // 40 belongs neither to the table nor to the definition, so there is no dropped field to name,
  // and the error differs from the one for dropping a key field.
  definition.Indexes[++definition.IndexCount] = UniqueOn("byghost", 40);
  EXPECT_EQ(ErrorCodeOf([&] { Alter(definition); }), TOLVAN_OUTOFRANGE);
  EXPECT_FALSE(fs::exists(Path("kinds.dbk")));
}

TEST_F(TableAlterTest, StopWordsAloneTakeTheIndexPathOnly) {
  FillKinds(3);
  const std::vector<uint8_t> data = RecordArea();
  TTextIndexParams params;
  params.StopWords = {"dan", "atau"};
  // The definition is the table's own, so the stop words are the only difference. The table has no
  // text index to rebuild, yet the new words must still be stored.
  Alter(Current(), nullptr, false, true, true, &params);
  EXPECT_EQ(RecordArea(), data);
  EXPECT_FALSE(fs::exists(Path("kinds.dbk")));
  EXPECT_FALSE(fs::exists(Path("kinds.ibk")));  // no backup asked for
  auto cursor = OpenCursor(*Db, "kinds");
  EXPECT_EQ(cursor->GetTextIndexStopWords(), params.StopWords);
}

// Shows that new stop words rebuild the text index and nothing else. One key is taken out of
// "bynum" beforehand; if it is still missing afterwards, that index was left alone.
TEST_F(TableAlterTest, StopWordsOfATableWithATextIndexRebuildOnlyTheTextIndex) {
  FillKinds(5);
  TTableDefinition definition = Current();
  definition.IndexCount = 1;
  definition.Indexes[1].Name = "bynum";
  definition.Indexes[1].FieldNumbers[0] = kNum;
  definition.Indexes[1].FieldCount = 1;
  definition.Indexes[TextIndexSlot].FieldNumbers[0] = kName;
  definition.Indexes[TextIndexSlot].FieldCount = 1;
  Alter(definition, nullptr, false, true, true);
  auto words = [&] {
    auto cursor = OpenCursor(*Db, "kinds");
    std::vector<std::string> found;
    for (const TTextKeyEntry& key : ReadTextKeys(*cursor)) found.push_back(key.Word);
    std::sort(found.begin(), found.end());
    return found;
  };
  // The words are stored in upper case: the name "n1" gives the key "N1".
  EXPECT_EQ(words(), (std::vector<std::string>{"N1", "N2", "N3", "N4", "N5"}));
  ExpectVerifiesClean();
  // "bynum" loses one record's key: an alteration that rebuilt it would
  // bring the key back.
  auto byNum = [&] {
    auto cursor = OpenCursor(*Db, "kinds", true);
    cursor->SelectIndex(1);
    return cursor;
  };
  {
    auto cursor = byNum();
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    cursor->GetNextRecord(record);
    const std::vector<uint8_t> key = cursor->GetBookmark();
    // Removes the key directly from the index tree, so the record itself stays in the data file
    // and only "bynum" is one short.
    cursor->Tree()->DeleteKey(key.data());
    // Writes the change out before the cursor goes, because the alteration works on the table
    // through another cursor.
    cursor->Table()->FlushBuffers(false, false, false, false, true);
  }
  const std::vector<uint8_t> data = RecordArea();
  TTextIndexParams params;
  params.StopWords = {"n2", "n4"};
  Alter(Current(), nullptr, false, true, true, &params);
  EXPECT_EQ(RecordArea(), data);
  EXPECT_FALSE(fs::exists(Path("kinds.dbk")));
  // The stop words were given in lower case and still remove "N2" and "N4", so they are matched
  // without regard to case.
  EXPECT_EQ(words(), (std::vector<std::string>{"N1", "N3", "N5"}));
  auto cursor = byNum();
  EXPECT_EQ(cursor->GetTextIndexStopWords(), params.StopWords);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  int count = 0;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) ++count;
  // Four keys for five records: a rebuild of "bynum" would have made it five. The table is not
  // verified at this point, since the missing key would be reported.
  EXPECT_EQ(count, 4);
}

// An index-only alteration that is stopped leaves the stop words as they
// were too.
TEST_F(TableAlterTest, AStoppedIndexPathKeepsTheStopWords) {
  FillKinds(6, 4);  // num: 1 2 3 0 1 2
  const std::vector<std::string> before = OpenCursor(*Db, "kinds")->GetTextIndexStopWords();
  TTableDefinition definition = Current();
  definition.Indexes[++definition.IndexCount] = UniqueOn("bynum", kNum);
  TTextIndexParams params;
  params.StopWords = {"n2", "n4"};
  std::vector<TProblemSeen> seen;
  // Stop words and a unique index change together, and the handler refuses at record 5. The new
  // words must not survive on their own.
  Alter(definition, &seen, false, false, false, &params);
  EXPECT_EQ(seen.size(), 1u);
  auto cursor = OpenCursor(*Db, "kinds");
  EXPECT_EQ(cursor->GetTextIndexStopWords(), before);
  EXPECT_EQ(cursor->Table()->IndexFile()->GetIndexCount(), 0);
}

// No field or index changes here, but encryption affects the stored files, so the table takes the
// full path.
TEST_F(TableAlterTest, PasswordRebuildsTheTableAndKeepsTheOldFilesAsBackups) {
  FillKinds(3);
  const std::vector<TRow> before = Rows();
  const std::vector<uint8_t> data = FileBytes("kinds.dat");
  TTableDefinition definition = Current();
  definition.Encrypted = true;
  definition.Password = "Kunci#1";
  Alter(definition);
  // The backup is the old data file byte for byte, not a copy written under the new password.
  EXPECT_EQ(FileBytes("kinds.dbk"), data);
  EXPECT_TRUE(fs::exists(Path("kinds.ibk")));
  EXPECT_TRUE(fs::exists(Path("kinds.bbk")));
  EXPECT_FALSE(Session->HasPassword("Kunci#1"));  // added for the rebuild only
  {
    auto cursor = NewCursor(*Db, "kinds");
    try {
      cursor->Open();
      FAIL() << "opened without the password";
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_NOTSUFFTABLERIGHTS);
    }
  }
  // The alteration did not leave its password with the session, so it has to be added before
  // Rows() and the verification can open the table.
  Session->AddPassword("Kunci#1");
  EXPECT_EQ(Rows(), before);
  ExpectVerifiesClean();
}

TEST_F(TableAlterTest, NoBackupLeavesNoBackupFiles) {
  FillKinds(2);
  TTableDefinition definition = Current();
  definition.Fields[kName - 1].Size = 12;
  // The fifth argument is noBackup. The new size still forces a full rebuild, so without it all
  // three backup files would be expected.
  Alter(definition, nullptr, false, true, true);
  for (const char* ext : {".dbk", ".ibk", ".bbk"})
    EXPECT_FALSE(fs::exists(Path("kinds" + std::string(ext))));
}

TEST_F(TableAlterTest, ATableInMemoryIsAlteredInMemoryWithProgress) {
  TDataDirectory& memory = Session->OpenDataDirectory("Memory", "");
  Create(memory, "kinds", KindsDefinition());
  TTableDefinition definition;
  {
    auto cursor = OpenCursor(memory, "kinds");
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (int i = 1; i <= 4; ++i) {
      cursor->InitRecord(record);
      cursor->SetFieldText(kName, record, "m" + std::to_string(i));
      cursor->AppendRecord(record);
    }
    TTextIndexParams params;
    definition = cursor->GetOpenTableDefinition(params);
  }
  definition.Fields[kName - 1].Size = 20;
  // The first pass changes the size and rebuilds fully. In the second the table already has size
  // 20, so the added index is the only difference and the index-only path runs.
  for (const bool indexesOnly : {false, true}) {
    SCOPED_TRACE(indexesOnly ? "indexes" : "full");
    if (indexesOnly) definition.Indexes[++definition.IndexCount] = UniqueOn("byname", kName);
    // Alter() works on the table in *Db, so the cursor for the in-memory table is set up by hand.
    auto cursor = NewCursor(memory, "kinds");
    cursor->Exclusive = true;
    std::vector<int> reported;
    cursor->SetProgressHandler([&](int percent) { reported.push_back(percent); });
    cursor->AlterTable(definition, nullptr, false);
    ASSERT_FALSE(reported.empty());
    // Both paths must end their reports at 100, however many steps came before.
    EXPECT_EQ(reported.back(), 100);
    auto after = OpenCursor(memory, "kinds");
    EXPECT_EQ(after->GetFieldDesc(kName).Size, 20);
    std::vector<uint8_t> record(after->GetRecordBufferLength());
    std::vector<std::string> names;
    after->SelectIndex(indexesOnly ? 1 : 0);
    after->SetToBegin();
    while (after->GetNextRecord(record) == 0) names.push_back(after->GetFieldText(kName, record));
    EXPECT_EQ(names, (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
  }
  // The cursors of the loop have gone out of scope by now, so none still holds the table when its
  // directory closes.
  Session->CloseDataDirectory(memory);
}

// A primary key handed over as not unique (as ALTER TABLE's ADD and
// REDEFINE PRIMARY KEY build it) is stored unique: the table reads in its
// order and verifies clean, and repeats are key problems naming it.
TEST_F(TableAlterTest, PrimaryKeyIsStoredUniqueAndRepeatsAreKeyProblems) {
  FillKinds(6, 4);  // num: 1 2 3 0 1 2
  auto namesInPrimaryOrder = [&] {
    auto cursor = OpenCursor(*Db, "kinds");
    EXPECT_EQ(cursor->GetIndexDesc(0)->Unique, 1);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    std::vector<std::string> names;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) names.push_back(cursor->GetFieldText(kName, record));
    return names;
  };
  struct TStep {
    int32_t Field;
    std::vector<TProblemSeen> Seen;
    std::vector<std::string> Names;
  };
  // The steps build on each other. The key on num refuses records 5 and 6 and orders the rest by
  // nums 0 1 2 3; the key on name then finds four distinct names, so it has nothing to report and
  // puts n1 first.
  const TStep steps[] = {
      {kNum,
       {{AlterProblemKey, "Primary"}, {AlterProblemKey, "Primary"}},
       {"n4", "n1", "n2", "n3"}},
      {kName, {}, {"n1", "n2", "n3", "n4"}},
  };
  for (const TStep& step : steps) {
    TTableDefinition definition = Current();
    // Neither a name nor Unique is set. The stored index must still be unique, and its problems
    // must be reported under "Primary".
    TIndexDescriptor primary;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = static_cast<uint16_t>(step.Field);
    definition.Indexes[0] = primary;
    std::vector<TProblemSeen> seen;
    Alter(definition, &seen);
    EXPECT_EQ(seen, step.Seen) << step.Field;
    EXPECT_EQ(namesInPrimaryOrder(), step.Names) << step.Field;
    ExpectVerifiesClean();
  }
}

// Text that changes between one and two bytes a character is rebuilt and
// converted character by character, even where the physical size stays
// (WIDECHAR(5) and VARCHAR(10) both take 11 bytes); a character beyond the
// single-byte ones cannot become single-byte text and is a conversion
// problem.
TEST_F(TableAlterTest, TextBetweenOneAndTwoBytesACharacterIsConverted) {
  auto units = [](const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
  };
  {
    auto cursor = KindsCursor();
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (const auto& [name, wide] :
         {std::pair<std::string, std::u16string>{"hello", u"abc"}, {"hi", u"A\u03A9"}}) {
      cursor->InitRecord(record);
      cursor->SetFieldText(kName, record, name);
      const std::string bytes = units(wide);
      cursor->SetFieldData(kWide, record, reinterpret_cast<const uint8_t*>(bytes.data()),
                           bytes.size());
      cursor->AppendRecord(record);
    }
  }
  TTableDefinition definition = Current();
  TFieldDescriptor& name = definition.Fields[kName - 1];
  TFieldDescriptor& wide = definition.Fields[kWide - 1];
  name.SubType = fldstWIDECHAR;
  name.Size = 5;
  wide.SubType = fldstVARCHAR;
  wide.Size = 10;
  // WIDECHAR(5) and VARCHAR(10) take the same room, so the comparison has to look at the subtype
  // and not only at the size.
  EXPECT_TRUE(CompareFieldDescriptors(Current().Fields[kWide - 1], wide));
  std::vector<TProblemSeen> seen;
  Alter(definition, &seen);
  // Only the second record is a problem: "abc" fits single-byte text, while U+03A9 does not. The
  // changes to "name" raise none.
  EXPECT_EQ(seen, (std::vector<TProblemSeen>{{AlterProblemConvert, "wide"}}));
  EXPECT_TRUE(fs::exists(Path("kinds.dbk")));
  auto cursor = OpenCursor(*Db, "kinds");
  cursor->PhysicalOrder = true;
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<std::pair<std::string, std::string>> rows;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) {
    std::vector<uint8_t> value(64, 0);
    cursor->GetFieldData(kName, record, value);
    // Takes five characters of two bytes each. Giving the length keeps the zero bytes inside the
    // text, which a plain C string would end at.
    std::string nameUnits(reinterpret_cast<const char*>(value.data()), 10);
    while (!nameUnits.empty() && nameUnits.back() == 0) nameUnits.pop_back();
    rows.emplace_back(nameUnits, cursor->GetFieldData(kWide, record)
                                     ? "NULL"
                                     : cursor->GetFieldText(kWide, record));
  }
  std::string hi = units(u"hi"), hello = units(u"hello");
  // Stripping trailing zeros from the stored value also removed the high byte of its last letter:
  // "hi" is 68 00 69 00 and was read as 68 00 69. The expected strings lose that byte too.
  hi.pop_back();
  hello.pop_back();
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{hello, "abc"}, {hi, "NULL"}}));
  cursor.reset();
  ExpectVerifiesClean();
}

TEST_F(TableAlterTest, ChecksComeFirst) {
  FillKinds(1);
  const TTableDefinition definition = Current();
  auto open = OpenCursor(*Db, "kinds", true);
  // The cursor's own open state is what is refused, for AlterTable and UpgradeTable alike.
  EXPECT_EQ(ErrorCodeOf([&] { open->AlterTable(definition, nullptr, false); }), TOLVAN_TABLEOPEN);
  EXPECT_EQ(ErrorCodeOf([&] { open->UpgradeTable(); }), TOLVAN_TABLEOPEN);
  open.reset();
  auto shared = NewCursor(*Db, "kinds");
  EXPECT_EQ(ErrorCodeOf([&] { shared->AlterTable(definition, nullptr, false); }),
            TOLVAN_NEEDEXCLACCESS);
  EXPECT_EQ(ErrorCodeOf([&] { shared->UpgradeTable(); }), TOLVAN_NEEDEXCLACCESS);
  auto readOnly = NewCursor(*Db, "kinds");
  // Exclusive is set so that the check for exclusive access passes and the read-only one gives the
  // answer.
  readOnly->Exclusive = true;
  readOnly->ReadOnly = true;
  EXPECT_EQ(ErrorCodeOf([&] { readOnly->AlterTable(definition, nullptr, false); }),
            TOLVAN_OSEACCES);
}

}  // namespace
}  // namespace tolvan
