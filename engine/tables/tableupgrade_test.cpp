// Upgrade of old tables: fixtures of every old version, plain and encrypted,
// written by the test-side writer, converted and read back; damaged old files;
// the mapped header of a closed old table; the old value texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/localeslist.h"
#include "engine/base/numberutils.h"
#include "engine/base/testsupport.h"
#include "engine/base/textwords.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/oldtablewriter.h"
#include "engine/tables/tableupgrade.h"
#include "engine/tables/textindex_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// INTEGER values lie in old records as four little-endian bytes, so this gives a fixture value in
// its stored form.
std::vector<uint8_t> Le32(uint32_t v) {
  std::vector<uint8_t> b(4);
  PutLE32(b.data(), v);
  return b;
}
// A STRING value is stored with a closing zero byte. A memo has none, because the BLOB keeps its
// own length, so a caller that uses this for a memo must drop the last byte.
std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
// Byte i is seed + 7 x i modulo 256. As 7 is odd, no byte repeats within 256 positions, and the
// pattern differs from one 82-byte block to the next, so blocks that are swapped, lost or read
// from a wrong start show up in a comparison.
std::vector<uint8_t> Fill(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Fields: 1 eno INTEGER, 2 name STRING(20), 3 pay BCD scale 2, 4 memo MEMO,
// 5 pic GRAPHIC. Primary index on eno, secondary on name. Records 1..10 (4
// deleted), every third without a memo, odd ones without a picture.
TOldFixture Staff(uint8_t version, bool encrypted) {
  TOldFixture t;
  t.Version = version;
  t.Encrypted = encrypted;
  t.Password = encrypted ? "Rahsia9" : "";
  t.Description = "staff list";
  t.UserMajor = 3;
  t.UserMinor = 7;
  // With the 18-byte block header, 100 leaves 82 data bytes per block. The memo of record 1 (60
  // bytes) fits in one block, that of record 2 (120) needs two and that of record 10 (600) eight,
  // so chains of different lengths are followed.
  t.BlobBlockSize = 100;
  t.LastRecordID = 10;
  t.LastBlobStamp = 99;
  t.Fields = {OldField("eno", fldINTEGER), OldField("name", fldSTRING, 0, 20),
              OldField("pay", fldBCD, 0, 0, 2), OldField("memo", fldBLOB, fldstMEMO),
              OldField("pic", fldBLOB, fldstGRAPHIC)};
  t.Primary = {"", {1}, true, false, false};
  t.Secondary = {{"byname", {2}, false, true, false}};
  for (uint32_t i = 1; i <= 10; ++i) {
    TOldFixtureRecord r;
    // The ID equals the record's position counted from 1. ExpectUpgraded relies on this when it
    // finds the fixture record of an ID at index ID - 1.
    r.RecordID = i;
    // The deleted record stays in the file: the upgrade does not convert it, yet its loop counts
    // it, so the log still speaks of 10 records.
    r.Deleted = i == 4;
    const int64_t cents = 1234 * static_cast<int64_t>(i);
    std::vector<uint8_t> pay(8);
    if (version <= 4) {
      // Versions up to 4 hold the amount as one scaled number. Record 1 has 1234 cents, stored as
      // 12342, and must come back as the raw amount 123400.
      PutLE64(pay.data(), static_cast<uint64_t>(cents * 10 + 2));
    } else {
      // Version 5 holds the BCD value itself. The raw amount has four decimals, so cents are
      // multiplied by 100: 1234 becomes 123400.
      const TBcd bcd = CurrencyToBcd(2, Currency::FromRaw(cents * 100));
      pay.assign(bcd.begin(), bcd.end());
    }
    // Names run against the IDs: record 1 is "emp10" and record 10 is "emp1". The secondary index
    // therefore has an order of its own, and reading it cannot be mistaken for reading the primary
    // one.
    r.Values = {Le32(i), Text("emp" + std::to_string(11 - i)), pay};
    r.Values.push_back(i % 3 == 0 ? std::nullopt
                                  : std::optional(Fill(60 * i, static_cast<uint8_t>(i))));
    r.Values.push_back(i % 2 ? std::nullopt : std::optional(Fill(7, 0xA0)));
    t.Records.push_back(std::move(r));
  }
  return t;
}

// Shared steps of the upgrade tests: put old files into the test directory, run the upgrade on
// them while collecting its log, and read the result back through a fresh cursor. Expected values
// come from the fixture the files were made of, not from the reader under test.
class TableUpgradeTest : public CursorTest {
 protected:
  // Pass false for `blob` when the table has no BLOB fields, so that the upgrade also meets a
  // table of two files.
  void WriteOld(const std::string& name, const TOldFiles& files, bool blob = true) {
    WriteOldFile(Path(name + ".dat"), files.Data);
    WriteOldFile(Path(name + ".idx"), files.Index);
    if (blob) WriteOldFile(Path(name + ".blb"), files.Blob);
  }
  std::vector<uint8_t> FileBytes(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Exclusive has to be set before the call, because UpgradeTable checks for it first. The log is
  // declared before the cursor, so it outlives the handler that refers to it. An engine error
  // passes through to the caller, and the collected lines are then lost.
  std::vector<std::string> Upgrade(const std::string& name) {
    std::vector<std::string> log;
    auto cursor = NewCursor(*Db, name);
    cursor->Exclusive = true;
    cursor->SetLogHandler([&](const std::string& line) { log.push_back(line); });
    cursor->UpgradeTable();
    return log;
  }
  static std::vector<uint8_t> BlobOf(TDataCursor& cursor, int32_t field,
                                     std::span<uint8_t> record) {
    // GetFieldData answers true for NULL. NULL and an empty BLOB both come back as an empty vector
    // here, which is why callers compare with value_or of an empty one.
    if (cursor.GetFieldData(field, record)) return {};
    const int32_t size = cursor.OpenBlob(field, record, false, BlobRead);
    std::vector<uint8_t> value(static_cast<size_t>(size));
    if (size > 0) cursor.GetBlob(field, record, false, 0, size, value.data());
    cursor.FreeBlob(field, record, false);
    return value;
  }
  // Every live record read back through the primary index: record ID, hash
  // sound, and each value as the fixture holds it; the secondary index holds
  // the same records; the files' own checks pass.
  void ExpectUpgraded(const std::string& name, const TOldFixture& t) {
    // Opening the table is part of the check: after an interrupted swap it is this open that
    // finishes the job, as the test of failing writes and renames needs.
    auto cursor = OpenCursor(*Db, name);
    EXPECT_EQ(cursor->GetTableVersion(), "4.00");
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    std::vector<uint32_t> ids;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      const uint32_t id = cursor->GetBufferRecordID(record);
      ids.push_back(id);
      SCOPED_TRACE("record " + std::to_string(id));
      // ID 0 would make the index below wrap around. ASSERT leaves only this helper, not the test
      // that called it.
      ASSERT_GE(id, 1u);
      const TOldFixtureRecord& old = t.Records[id - 1];
      // The stored hash must match one computed anew from the converted record, which shows that
      // it was made for the new layout.
      EXPECT_EQ(cursor->ComputeRecordHash(record), cursor->GetBufferRecordHash(record));
      uint8_t eno[4];
      cursor->GetFieldData(1, record, eno);
      EXPECT_EQ(GetLE32(eno), id);
      EXPECT_EQ(cursor->GetFieldText(2, record), "emp" + std::to_string(11 - id));
      uint8_t bcd[34];
      ASSERT_FALSE(cursor->GetFieldData(3, record, bcd));
      // Both the scaled numbers of versions 0 to 4 and the BCD values of version 5 must give the
      // same raw amount: for record 2, 1234 x 2 x 100 = 246800.
      EXPECT_EQ(BcdToCurrency(std::span<const uint8_t, 34>(bcd)).Raw(), 1234 * int64_t{id} * 100);
      EXPECT_EQ(BlobOf(*cursor, 4, record), old.Values[3].value_or(std::vector<uint8_t>{}));
      EXPECT_EQ(BlobOf(*cursor, 5, record), old.Values[4].value_or(std::vector<uint8_t>{}));
    }
    // Record 4 was deleted in the old table and must not come back to life. The other IDs are
    // kept, not renumbered to close the gap.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
    // Slot 0 is the primary index, so 1 is the first secondary one, "byname".
    cursor->SelectIndex(1);
    std::vector<uint32_t> byName;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) byName.push_back(cursor->GetBufferRecordID(record));
    // Names sort as text: "emp1" (record 10) comes before "emp10" (record 1), and that before
    // "emp2" (record 9).
    EXPECT_EQ(byName,
              (std::vector<uint32_t>{10, 1, 9, 8, 7, 6, 5, 3, 2}));  // "emp1", "emp10", "...
    EXPECT_EQ(cursor->GetIndexDesc(1)->Name, "byname");
    // The highest ID is 10, so the next record must get 11, also in the cases where the old header
    // counts wrongly.
    EXPECT_EQ(cursor->GetNextRecordIDValue(), 11u);
    // The check that follows opens the table exclusively, so this cursor has to let go of it
    // first.
    cursor.reset();
    ExpectVerifiesClean(name);
  }
  // Runs RepairTable with its first argument true, where the upgrade passes false to have its work
  // table repaired. The answer must be true, and the collected lines are printed when it is not,
  // as they tell what was found.
  void ExpectVerifiesClean(const std::string& name) {
    auto verifier = NewCursor(*Db, name);
    verifier->Exclusive = true;
    std::vector<std::string> log;
    verifier->SetLogHandler([&](const std::string& line) { log.push_back(line); });
    EXPECT_TRUE(verifier->RepairTable(true, false, false, false)) << testing::PrintToString(log);
  }
};

// One run of the version test: the version code written to the old header and whether the files
// are scrambled.
struct TVersionCase {
  uint8_t Version;
  bool Encrypted;
};

class TableUpgradeVersionTest : public TableUpgradeTest,
                                public testing::WithParamInterface<TVersionCase> {};

// The old bytes are kept in memory, so that after the upgrade the files under the upgrade
// extensions can be compared with them byte for byte.
TEST_P(TableUpgradeVersionTest, ReadsBackEveryValueAndKeepsTheOldFiles) {
  const TOldFixture t = Staff(GetParam().Version, GetParam().Encrypted);
  const TOldFiles files = MakeOldTable(t);
  WriteOld("staff", files);
  // A closed cursor tells the file's own version, not the mapped header's.
  EXPECT_EQ(NewCursor(*Db, "staff")->GetTableVersion(),
            TDataEngine::GetTableVersionText(GetParam().Version));
  // The upgrade looks for the header's password among those of the session and refuses the table
  // when it is not found there, so it must be added before.
  if (t.Encrypted) Session->AddPassword(t.Password);
  const std::vector<std::string> log = Upgrade("staff");
  // Front and back must be two different lines for the checks below to mean anything.
  ASSERT_GE(log.size(), 2u);
  // rfind with start position 0 answers 0 only if the line begins with the text. The time that
  // follows changes from run to run and is left out.
  EXPECT_EQ(log.front().rfind("Upgrade of table staff to version 4.00 started at ", 0), 0u);
  EXPECT_EQ(log.back().rfind("Upgrade of table staff to version 4.00 completed at ", 0), 0u);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "10 records of staff upgraded to latest table version 4.00"),
            log.end());
  ExpectUpgraded("staff", t);
  EXPECT_EQ(FileBytes("staff.dup"), files.Data);
  EXPECT_EQ(FileBytes("staff.iup"), files.Index);
  EXPECT_EQ(FileBytes("staff.bup"), files.Blob);
  EXPECT_FALSE(fs::exists(Path("staff.tsn")));
}

// The cases follow the changes of layout: 0 and 2 use descriptors of 265 bytes, 3 starts those of
// 768, 4 adds BLOB stamps to the records, and 5 links blocks by number and stores BCD values
// directly. Each runs plain and encrypted, as the scrambled extents also depend on the version.
INSTANTIATE_TEST_SUITE_P(Versions, TableUpgradeVersionTest,
                         testing::Values(TVersionCase{0, false}, TVersionCase{0, true},
                                         TVersionCase{2, false}, TVersionCase{2, true},
                                         TVersionCase{3, false}, TVersionCase{3, true},
                                         TVersionCase{4, false}, TVersionCase{4, true},
                                         TVersionCase{5, false}, TVersionCase{5, true}),
                         [](const testing::TestParamInfo<TVersionCase>& info) {
                           // Test names may hold only letters and digits here, giving for example
                           // "Version3Encrypted".
                           return "Version" + std::to_string(info.param.Version) +
                                  (info.param.Encrypted ? "Encrypted" : "Plain");
                         });

// A version-5 table with a text index over name and memo and its own stop
// words: the upgraded table keeps the fields and parameters, and its text
// index holds every word but the stop words.
class TableUpgradeTextIndexTest : public TableUpgradeTest,
                                  public testing::WithParamInterface<bool> {};

TEST_P(TableUpgradeTextIndexTest, KeepsTheTextIndexAndItsParameters) {
  TOldFixture t = Staff(5, GetParam());
  // Field numbers count from 1: name is 2 and memo is 4.
  t.TextFields = {2, 4};
  TOldFixture::TParams params;
  // The stop words are given in lower case, while the index holds its words in upper case. The
  // counts of "ON" and "STAFF" below show that they are still matched.
  params.StopWords = {"on", "staff"};
  GetDefaultSpaceChars(params.SpaceChars);
  GetDefaultIncludeChars(params.IncludeChars);
  t.TextParams = params;
  for (TOldFixtureRecord& r : t.Records) {
    // Records 3, 6 and 9 have no memo and keep it NULL, so that they add no memo words.
    if (r.Values[3]) {
      r.Values[3] = Text("notes on staff member");
      // Removes the zero byte that Text adds, as it would otherwise become part of the memo.
      r.Values[3]->pop_back();
    }
  }
  WriteOld("staff", MakeOldTable(t));
  if (t.Encrypted) Session->AddPassword(t.Password);
  Upgrade("staff");
  ExpectUpgraded("staff", t);
  auto cursor = OpenCursor(*Db, "staff");
  const TIndexDescriptor& text = *cursor->GetIndexDesc(TextIndexSlot);
  EXPECT_EQ(text.FieldCount, 2);
  EXPECT_EQ(text.FieldNumbers[0], 2);
  EXPECT_EQ(text.FieldNumbers[1], 4);
  EXPECT_EQ(cursor->GetTextIndexStopWords(), params.StopWords);
  EXPECT_EQ(cursor->GetTextIndexSpaceChars(), params.SpaceChars);
  EXPECT_EQ(cursor->GetTextIndexIncludeChars(), params.IncludeChars);
  // Zero means that the text index agrees with the records; the word counts below then check which
  // words went in.
  EXPECT_EQ(CheckTextIndex(*cursor), 0u);
  // Live records 1..10 but 4: each name's word, and "NOTES" and "MEMBER"
  // for the memos of records 1, 2, 5, 7, 8 and 10 (no "ON", no "STAFF").
  std::multiset<std::string> words;
  // Each key becomes "field:word". A multiset is needed because the same word occurs in several
  // records and each occurrence counts.
  for (const TTextKeyEntry& key : ReadTextKeys(*cursor)) {
    words.insert(std::to_string(key.Field) + ":" + key.Word);
  }
  EXPECT_EQ(words.count("2:EMP10"), 1u);
  EXPECT_EQ(words.count("4:NOTES"), 6u);
  EXPECT_EQ(words.count("4:MEMBER"), 6u);
  EXPECT_EQ(words.count("4:ON"), 0u);
  EXPECT_EQ(words.count("4:STAFF"), 0u);
  // Nine live names with one word each and six memos with two words give 21 keys. The total also
  // catches a stray word that no count above asks for.
  EXPECT_EQ(words.size(), 9u + 6u * 2u);
}

INSTANTIATE_TEST_SUITE_P(Files, TableUpgradeTextIndexTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Encrypted" : "Plain");
                         });

// The old header's ID counter lags behind the IDs its records carry, or
// counts beyond the largest ID: the upgraded counter comes right after the
// highest ID in use, so that no new record takes an ID already in use and
// the table verifies clean.
struct TCounterCase {
  const char* Name;
  uint32_t LastRecordID;
};

// GoogleTest finds this by the argument's type and prints the case's name; without it the struct
// would be printed as raw bytes, among them a pointer that changes between runs.
void PrintTo(const TCounterCase& c, std::ostream* out) { *out << c.Name; }

class TableUpgradeCounterTest : public TableUpgradeTest,
                                public testing::WithParamInterface<TCounterCase> {};

// With 5 the header alone would give 6 as the next ID, but the appends have already moved the
// counter to 11, and the larger one wins. 0xFFFFFFFE lies above 2147483647 and is taken as 0, so
// again the appends decide. ExpectUpgraded asks for 11 in both cases.
TEST_P(TableUpgradeCounterTest, EndsRightAfterTheIDsInUse) {
  TOldFixture t = Staff(3, false);
  t.LastRecordID = GetParam().LastRecordID;
  WriteOld("staff", MakeOldTable(t));
  Upgrade("staff");
  ExpectUpgraded("staff", t);
}

INSTANTIATE_TEST_SUITE_P(Counters, TableUpgradeCounterTest,
                         testing::Values(TCounterCase{"Lagging", 5},
                                         TCounterCase{"BeyondTheLargest", 0xFFFFFFFEu}),
                         [](const auto& info) { return std::string(info.param.Name); });

// No password is added to the session. The refusal comes before the work table and the swap exist,
// so the old data file is unchanged and nothing lies under the upgrade extension.
TEST_F(TableUpgradeTest, EncryptedTableWithoutItsPasswordIsRefusedAndLeftAlone) {
  const TOldFiles files = MakeOldTable(Staff(3, true));
  WriteOld("staff", files);
  auto cursor = NewCursor(*Db, "staff");
  cursor->Exclusive = true;
  try {
    cursor->UpgradeTable();
    FAIL() << "upgraded without the password";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_NOTSUFFTABLERIGHTS);
  }
  EXPECT_EQ(FileBytes("staff.dat"), files.Data);
  EXPECT_FALSE(fs::exists(Path("staff.dup")));
}

TEST_F(TableUpgradeTest, TwoBlobFieldsOfTenRecordsGetStampsOneToTwentyInRecordOrder) {
  TOldFixture t = Staff(3, false);
  // Every record is made live and gets both BLOBs: 10 x 2 = 20 values, none of them NULL, so the
  // stamps must run without a gap.
  for (auto& r : t.Records) {
    r.Deleted = false;
    r.Values[3] = Fill(30, 1);
    r.Values[4] = Fill(5, 2);
  }
  WriteOld("staff", MakeOldTable(t));
  Upgrade("staff");
  auto cursor = OpenCursor(*Db, "staff");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<uint32_t> stamps;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) {
    stamps.push_back(cursor->GetBlobStamp(4, record, false));
    stamps.push_back(cursor->GetBlobStamp(5, record, false));
  }
  std::vector<uint32_t> expected(20);
  // Record 1 gets 1 for its memo and 2 for its picture, record 2 gets 3 and 4, and record 10 gets
  // 19 and 20.
  for (uint32_t i = 0; i < 20; ++i) expected[i] = i + 1;
  EXPECT_EQ(stamps, expected);
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  cursor->GetDataHeader(header, password, 32);
  // The header's last BLOB stamp must equal the highest one given out, or the next BLOB written
  // would repeat a stamp. The 99 of the fixture must not show up here.
  EXPECT_EQ(GetLE32(header.data() + 55), 20u);
}

TEST_F(TableUpgradeTest, OldTextsAndReservedNamesAreConverted) {
  // The table has no records, so only the definition is converted. The record loops, with their
  // division by the record count, do not run.
  TOldFixture t;
  t.Version = 2;
  t.Fields = {OldField("recordid", fldINTEGER), OldField("stamp", fldTIMESTAMP),
              OldField("born", fldDATE)};
  t.Fields[1].Default = "NOW";
  t.Fields[2].Default = "DATE";
  t.Fields[2].Min = "1/2/1990";
  t.Primary = {"", {1}, true, false, false};
  WriteOld("olds", MakeOldTable(t), false);
  const std::vector<std::string> log = Upgrade("olds");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Field name 'recordid' is a reserved field name and has been changed to "
                      "'_recordid'"),
            log.end());
  auto cursor = OpenCursor(*Db, "olds");
  // Field numbers count from 1, while the fixture's Fields count from 0: number 3 is Fields[2].
  EXPECT_EQ(cursor->GetFieldDesc(1).Name, "_recordid");
  EXPECT_EQ(cursor->GetFieldDesc(2).DefaultValue, "CURRENT_TIMESTAMP");
  EXPECT_EQ(cursor->GetFieldDesc(3).DefaultValue, "CURRENT_DATE");
  EXPECT_EQ(cursor->GetFieldDesc(3).MinValue, "1990-01-02");  // United States: month first
}

TEST_F(TableUpgradeTest, ReferenceAtTheFourthBlockReadsThatBlock) {
  // Record 1 (deleted) owns blocks 1..3; record 2's memo starts at byte
  // offset 512 + 3 x block size, block 4.
  TOldFixture t = Staff(3, false);
  t.Records.resize(2);
  t.Records[0].Deleted = true;
  // 3 x 82 bytes fill exactly three blocks. Together with the missing picture this makes the next
  // value start at block 4.
  t.Records[0].Values[3] = Fill(3 * 82, 9);
  t.Records[0].Values[4] = std::nullopt;
  t.Records[1].Values[3] = Fill(40, 44);
  const TOldFiles files = MakeOldTable(t);
  // Record 2 lies one record length after the first; the slot begins with the not-null byte, so
  // the reference is read at slot + 1.
  const uint8_t* slot =
      files.Data.data() + files.RecordsStart + files.RecordLength + files.Offsets[3];
  // Makes sure that the fixture has the intended shape: 512 + 3 x 100 = 812, and (812 - 512) / 100
  // + 1 = 4. If the writer placed blocks differently, the rest would pass without testing this
  // block.
  ASSERT_EQ(GetLE32(slot + 1), 512u + 3 * t.BlobBlockSize);
  WriteOld("staff", files);
  Upgrade("staff");
  auto cursor = OpenCursor(*Db, "staff");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(BlobOf(*cursor, 4, record), Fill(40, 44));
  // Record 1 is deleted, so record 2 is the only one to be found.
  EXPECT_NE(cursor->GetNextRecord(record), 0);
}

TEST_F(TableUpgradeTest, CurrentVersionKeepsItsFilesByteForByte) {
  Create(*Db, "kinds", KindsDefinition());
  {
    auto cursor = OpenCursor(*Db, "kinds");
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->InitRecord(record);
    cursor->SetFieldText(kName, record, "one");
    cursor->AppendRecord(record);
  }
  // Read only after the cursor of the block above is gone, so that its closing writes are already
  // in these bytes.
  std::map<std::string, std::vector<uint8_t>> before;
  for (const char* ext : {".dat", ".idx", ".blb"})
    before[ext] = FileBytes(std::string("kinds") + ext);
  const std::vector<std::string> log = Upgrade("kinds");
  // The whole log is this one line: the version is looked at before the "started" line is written.
  EXPECT_EQ(log, std::vector<std::string>{
                     "kinds is already at the highest table version of 4.00, upgrade aborted"});
  for (const auto& [ext, bytes] : before) EXPECT_EQ(FileBytes("kinds" + ext), bytes) << ext;
  EXPECT_FALSE(fs::exists(Path("kinds.dup")));
}

TEST_F(TableUpgradeTest, NewerVersionIsLoggedAndLeftAlone) {
  Create(*Db, "kinds", KindsDefinition());
  std::vector<uint8_t> bytes = FileBytes("kinds.dat");
  // Byte 8 holds the version code in the old and the new layout alike, which lets the upgrade tell
  // a newer table before it reads anything else. 7 is one above the current 6.
  bytes[8] = 7;
  WriteOldFile(Path("kinds.dat"), bytes);
  EXPECT_EQ(Upgrade("kinds"),
            std::vector<std::string>{"kinds is already at a higher table version then the current "
                                     "engine version, upgrade aborted"});
  EXPECT_EQ(FileBytes("kinds.dat"), bytes);
}

TEST_F(TableUpgradeTest, ClosedOldTableHeaderIsTheMappedHeader) {
  // Version 4 has a last BLOB stamp in its header, which versions below it lack, and encryption
  // makes the description and password go through descrambling.
  const TOldFixture t = Staff(4, true);
  WriteOld("staff", MakeOldTable(t));
  Session->AddPassword(t.Password);
  auto cursor = NewCursor(*Db, "staff");
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  cursor->GetDataHeader(header, password, 32);
  EXPECT_EQ(password, t.Password);
  std::array<uint8_t, TableHeaderSize> expected{};
  uint8_t old[OldHeaderSize];
  std::memcpy(old, MakeOldTable(t).Data.data(), sizeof old);
  // The expected header is made with the same mapping function, so this comparison shows that a
  // closed cursor uses it. The single offsets checked below are what pin the mapping itself.
  MapOldDataHeader(DecodeOldDataHeader(old), Engine.SignatureDigest(), expected);
  EXPECT_EQ(header, expected);
  EXPECT_EQ(header[8], 6);
  // Ten records lie in the file, the deleted one included, so the next physical number is 11.
  EXPECT_EQ(GetLE32(header.data() + 29), 11u);   // next record
  EXPECT_EQ(GetLE32(header.data() + 37), 10u);   // last auto-increment value
  EXPECT_EQ(GetLE32(header.data() + 51), 100u);  // block size as stored
  EXPECT_EQ(GetLE32(header.data() + 55), 99u);   // last BLOB stamp
  // The description starts with its length byte: "staff list" has 10 characters.
  EXPECT_EQ(header[71], 10);                     // "staff list"
  EXPECT_EQ(header[172], 1);
  EXPECT_EQ(GetLE32(header.data() + 189), 0x0409u);
  EXPECT_EQ(GetLE16(header.data() + 193), 3u);
}

// Damaged old files: each raises 12036, and the table's files stay as they
// were.
struct TDamage {
  // One kind of damage. Apply gets the finished files and changes them in place; it is a plain
  // function pointer, so the lambdas cannot capture anything.
  const char* Name;
  void (*Apply)(TOldFixture& t, TOldFiles& files);
};

// The offsets are those of version 3 without encryption, so a changed byte is read as written.
// Descriptors start at 127 and take 768 bytes: 127 + 768 + 90 is the record offset of field 2, and
// 127 + 2 x 768 + 89 the BCD scale of field 3. In the index file 14 + 37 is the primary index's
// key field count, where 16 is the most, and 14 + 54 its first key field, where 9 names none of
// the five fields.
const TDamage kDamages[] = {
    {"CutShort", [](TOldFixture&, TOldFiles& f) { f.Data.resize(f.Data.size() - 5); }},
    {"HeaderCutShort", [](TOldFixture&, TOldFiles& f) { f.Data.resize(100); }},
    {"RecordCountTooLarge",
     [](TOldFixture&, TOldFiles& f) { PutLE32(f.Data.data() + 13, 1u << 30); }},
    {"FieldCountTooLarge", [](TOldFixture&, TOldFiles& f) { PutLE16(f.Data.data() + 23, 5000); }},
    {"BlockSizeZero", [](TOldFixture&, TOldFiles& f) { PutLE32(f.Data.data() + 4, 0); }},
    {"FieldPastRecordEnd",
     [](TOldFixture&, TOldFiles& f) { PutLE16(f.Data.data() + 127 + 768 + 90, f.RecordLength); }},
    {"TooManySecondaryIndexes", [](TOldFixture&, TOldFiles& f) { f.Index[13] = 31; }},
    {"TooManyKeyFields", [](TOldFixture&, TOldFiles& f) { f.Index[14 + 37] = 17; }},
    {"KeyFieldNoField", [](TOldFixture&, TOldFiles& f) { PutLE16(f.Index.data() + 14 + 54, 9); }},
    {"IndexFileCutShort", [](TOldFixture&, TOldFiles& f) { f.Index.resize(1000); }},
    {"BlobChainLoops",
     [](TOldFixture& t, TOldFiles& f) {
       // The first block of record 1's memo links to itself.
       PutLE32(f.Blob.data() + 512 + 4, 512);
       (void)t;
     }},
    {"BlobLinkBeyondFile",
     [](TOldFixture&, TOldFiles& f) {
       // Points the memo of record 1 at offset 100512, which would be block 1001, far behind the
       // end of the BLOB file. The + 1 steps over the not-null byte.
       PutLE32(f.Data.data() + f.RecordsStart + f.Offsets[3] + 1, 512 + 1000 * 100);
     }},
    {"BlobLinkInsideBlock",
     [](TOldFixture&, TOldFiles& f) {
       // Offset 562 lies inside the file but 50 bytes into block 1. A link must be 512 plus a
       // multiple of the block size.
       PutLE32(f.Data.data() + f.RecordsStart + f.Offsets[3] + 1, 512 + 50);
     }},
    {"DescriptionLengthBeyondField", [](TOldFixture&, TOldFiles& f) { f.Data[35] = 51; }},
    {"BcdScaleTooLarge", [](TOldFixture&, TOldFiles& f) { f.Data[127 + 2 * 768 + 89] = 40; }},
    {"ScaledNumberBeyondEveryAmount",
     [](TOldFixture&, TOldFiles& f) {
       // Unpacking this number raises an error of its own, which AppendOldRecord turns into the
       // bad-file error, so the caller sees the same code as for other damage.
       PutLE64(f.Data.data() + f.RecordsStart + f.Offsets[2] + 1, 0x7FFFFFFFFFFFFFF0ull);
     }},
};

class TableUpgradeDamageTest : public TableUpgradeTest,
                               public testing::WithParamInterface<TDamage> {};

// Some damage is found while the definition is read, some, such as a bad BLOB chain, only when
// records are already going into the work table. In both cases the old files must stay as they
// were and the work table must go.
TEST_P(TableUpgradeDamageTest, RaisesBadFileAndLeavesTheFiles) {
  TOldFixture t = Staff(3, false);
  TOldFiles files = MakeOldTable(t);
  GetParam().Apply(t, files);
  WriteOld("staff", files);
  auto cursor = NewCursor(*Db, "staff");
  cursor->Exclusive = true;
  try {
    cursor->UpgradeTable();
    FAIL() << "a damaged table was upgraded";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_BADSIGNATURE);
  }
  EXPECT_EQ(FileBytes("staff.dat"), files.Data);
  EXPECT_EQ(FileBytes("staff.idx"), files.Index);
  EXPECT_EQ(FileBytes("staff.blb"), files.Blob);
  // A work table has a name of its own, so a file left over from it would show up by its stem.
  // Lock files are passed over.
  for (const auto& entry : fs::directory_iterator(Dir)) {
    if (entry.path().extension() == ".lck") continue;
    EXPECT_EQ(entry.path().stem(), "staff") << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, TableUpgradeDamageTest, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<TDamage>& info) {
                           return std::string(info.param.Name);
                         });

// Old records that a table of today would refuse are converted as they are
// and then repaired, never refused: a RecordID that is none, too large or
// another's gets a new one; NULL required fields and values below their
// minimum stay; a record repeating another's key in a unique index is kept
// in the side table; an auto-increment value keeps its value whatever its
// not-null byte says.
struct TOldRecordCase {
  const char* Name;
  void (*Change)(TOldFixture& t);  // before the files are made
  void (*Damage)(TOldFiles& f);    // on the files' bytes
  std::vector<int32_t> Enos;       // sorted, -1 for NULL
  uint32_t Collided;               // records in staff_collided
  const char* LogLine;             // a line the log holds, or empty
};

void PrintTo(const TOldRecordCase& c, std::ostream* out) { *out << c.Name; }

// Record 2 starts one record length after the first and has its ID at +5. Writing it directly
// works only on files that are not encrypted.
void SetRecordTwoID(TOldFiles& f, uint32_t id) {
  PutLE32(f.Data.data() + f.RecordsStart + f.RecordLength + 5, id);
}

// The eno values of the live records; 4 is deleted. It must stand above the cases, which copy it
// when they are initialized.
const std::vector<int32_t> kAllEnos = {1, 2, 3, 5, 6, 7, 8, 9, 10};

// In the first three cases record 2 loses its ID; the highest one in use is 10, so it gets 11,
// while its eno stays 2. With the ID 1 given twice, record 1 comes first and keeps it. In the last
// case the not-null byte of record 5 (4 record lengths in) is cleared, yet its eno of 5 must
// survive.
const TOldRecordCase kOldRecordCases[] = {
    {"RecordIDZero", nullptr, [](TOldFiles& f) { SetRecordTwoID(f, 0); }, kAllEnos, 0,
     "Record ID 0 for physical record # 2 is invalid, error fixed"},
    {"RecordIDBeyondTheLargest", nullptr, [](TOldFiles& f) { SetRecordTwoID(f, 0x80000000u); },
     kAllEnos, 0, "Record ID 2147483648 for physical record # 2 is invalid, error fixed"},
    {"RecordIDTwice", nullptr, [](TOldFiles& f) { SetRecordTwoID(f, 1); }, kAllEnos, 0,
     "Record ID 1 for physical record # 2 is invalid, error fixed"},
    {"RequiredFieldNull",
     [](TOldFixture& t) {
       t.Fields[0].Required = true;
       // Index 2 is record 3, so its eno of 3 is replaced by -1 in the expected list.
       t.Records[2].Values[0] = std::nullopt;
     },
     nullptr,
     {-1, 1, 2, 5, 6, 7, 8, 9, 10},
     0,
     ""},
    {"BelowTheMinimum", [](TOldFixture& t) { t.Fields[0].Min = "5"; }, nullptr, kAllEnos, 0, ""},
    {"UniqueKeyRepeated",
     [](TOldFixture& t) {
       // Records 2 and 3 now share "emp9" in a unique index. The repair keeps the first and puts
       // record 3 aside, so 3 is missing from the expected list and one record is collided.
       t.Secondary[0].Unique = true;
       t.Records[2].Values[1] = Text("emp9");  // record 2's name
     },
     nullptr,
     {1, 2, 5, 6, 7, 8, 9, 10},
     1,
     ""},
    {"AutoIncMarkedNull", [](TOldFixture& t) { t.Fields[0].SubType = fldstAUTOINC; },
     [](TOldFiles& f) { f.Data[f.RecordsStart + 4 * f.RecordLength + f.Offsets[0]] = 0; }, kAllEnos,
     0, ""},
};

class TableUpgradeOldRecordTest : public TableUpgradeTest,
                                  public testing::WithParamInterface<TOldRecordCase> {};

TEST_P(TableUpgradeOldRecordTest, IsConvertedAndRepaired) {
  const TOldRecordCase& c = GetParam();
  TOldFixture t = Staff(3, false);
  // Change works on the fixture before the files are written, Damage on their bytes afterwards,
  // for states that the fixture is not used to express.
  if (c.Change) c.Change(t);
  TOldFiles files = MakeOldTable(t);
  if (c.Damage) c.Damage(files);
  WriteOld("staff", files);
  const std::vector<std::string> log = Upgrade("staff");
  if (*c.LogLine) {
    EXPECT_NE(std::find(log.begin(), log.end(), c.LogLine), log.end()) << c.LogLine;
  }
  EXPECT_EQ(log.back().rfind("Upgrade of table staff to version 4.00 completed at ", 0), 0u);
  auto cursor = OpenCursor(*Db, "staff");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<int32_t> enos;
  std::set<uint32_t> ids;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) {
    uint8_t eno[4] = {};
    enos.push_back(cursor->GetFieldData(1, record, eno) ? -1 : static_cast<int32_t>(GetLE32(eno)));
    EXPECT_TRUE(ids.insert(cursor->GetBufferRecordID(record)).second);
  }
  // Sorting makes the comparison independent of where the index places a NULL key.
  std::sort(enos.begin(), enos.end());
  EXPECT_EQ(enos, c.Enos);
  // The set is ordered, so its last element is the highest ID. A next ID at or below it would
  // sooner or later be given out twice.
  EXPECT_GT(cursor->GetNextRecordIDValue(), *ids.rbegin());
  cursor.reset();
  if (c.Collided > 0) {
    EXPECT_EQ(OpenCursor(*Db, "staff_collided")->Table()->DataFile().GetRecordCount(), c.Collided);
  } else {
    EXPECT_FALSE(fs::exists(Path("staff_collided.dat")));
  }
  ExpectVerifiesClean("staff");
}

INSTANTIATE_TEST_SUITE_P(Cases, TableUpgradeOldRecordTest, testing::ValuesIn(kOldRecordCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A table whose name leaves no room for "_collided" keeps a colliding record
// in a side table whose name is cut to fit, whole even when a required field
// of it is NULL.
TEST_F(TableUpgradeTest, ACollidingRecordOfALongNamedTableGoesToAFittedSideTable) {
  // The name has 56 characters, and "_collided" would make it 65. The side table's name is cut to
  // 51 + 9 = 60.
  const std::string name = "p" + std::string(55, 'x');
  TOldFixture t = Staff(3, false);
  t.Secondary[0].Unique = true;
  t.Fields[2].Required = true;
  t.Records[2].Values[1] = Text("emp9");  // record 2's name
  t.Records[2].Values[2] = std::nullopt;
  WriteOld(name, MakeOldTable(t));
  Upgrade(name);
  const std::string side = name.substr(0, 51) + "_collided";
  EXPECT_EQ(OpenCursor(*Db, side)->Table()->DataFile().GetRecordCount(), 1u);
  // Nine live records less the one put aside.
  EXPECT_EQ(OpenCursor(*Db, name)->Table()->DataFile().GetRecordCount(), 8u);
  ExpectVerifiesClean(name);
}

TEST_F(TableUpgradeTest, TextParameterChainThatLoopsIsRefused) {
  TOldFixture t = Staff(5, false);
  // Page 1 names page 2 as the next and page 2 names page 1 again. A reader that simply followed
  // the links would not come to an end.
  t.ParamPageLinks = {2, 1};
  WriteOld("staff", MakeOldTable(t));
  auto cursor = NewCursor(*Db, "staff");
  cursor->Exclusive = true;
  try {
    cursor->UpgradeTable();
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_BADSIGNATURE);
  }
}

TEST_F(TableUpgradeTest, TextParametersThatDoNotReadWholeAreRefused) {
  // The first parameter page: no stop words, then the space set's length.
  TOldFixture t = Staff(5, false);
  t.TextFields = {2};
  t.TextParams = TOldFixture::TParams{};
  // Page 1 starts at byte 4096 of the index file, with the stop word count at +13. What follows at
  // +17 depends on that count: with no words it is the length of the space set, with one word it
  // is that word's length. That is why the last case sets both numbers.
  const std::pair<const char*, std::function<void(std::vector<uint8_t>&)>> damages[] = {
      {"set length not 32", [](std::vector<uint8_t>& index) { PutLE32(&index[4096 + 17], 31); }},
      {"stop word count beyond the pages",
       [](std::vector<uint8_t>& index) { PutLE32(&index[4096 + 13], 5000); }},
      {"stop word longer than a page", [](std::vector<uint8_t>& index) {
         PutLE32(&index[4096 + 13], 1);
         PutLE32(&index[4096 + 17], 5000);
       }}};
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    for (const auto& entry : fs::directory_iterator(Dir)) fs::remove_all(entry.path());
    // Made anew on each turn, because the damage is done in place and must not add up.
    TOldFiles files = MakeOldTable(t);
    damage(files.Index);
    WriteOld("staff", files);
    auto cursor = NewCursor(*Db, "staff");
    cursor->Exclusive = true;
    EXPECT_EQ(ErrorCodeOf([&] { cursor->UpgradeTable(); }), TOLVAN_BADSIGNATURE);
    Db->ForgetClosedTable("staff");
    EXPECT_EQ(FileBytes("staff.idx"), files.Index);
  }
}

TEST_F(TableUpgradeTest, FailedWriteOrRenameLeavesOldOrNewFilesNeverAMix) {
  // A write of the work files or a rename of the swap fails; afterwards the
  // table is either still the old one (all three files) or, once the next
  // open finished the swap, the new one whole.
  const TOldFixture t = Staff(3, false);
  const TOldFiles files = MakeOldTable(t);
  // Each pair names an operation and which of its calls fails. The early writes and the flush hit
  // the building of the work files; the renames are taken one after another, so that the swap is
  // stopped at each of these steps in turn.
  const std::pair<TFileOp, int> faults[] = {
      {TFileOp::Write, 1},  {TFileOp::Write, 5},  {TFileOp::Write, 30}, {TFileOp::Flush, 1},
      {TFileOp::Rename, 1}, {TFileOp::Rename, 2}, {TFileOp::Rename, 3}, {TFileOp::Rename, 4},
      {TFileOp::Rename, 5}, {TFileOp::Rename, 6}, {TFileOp::Rename, 7}, {TFileOp::Rename, 8}};
  for (const auto& [op, n] : faults) {
    SCOPED_TRACE("operation " + std::to_string(int(op)) + " number " + std::to_string(n));
    for (const auto& entry : fs::directory_iterator(Dir)) fs::remove_all(entry.path());
    WriteOld("staff", files);
    bool failed = false;
    {
      // The scope ends before the results are read, so that the fault cannot hit the check itself
      // or the open that finishes the swap.
      TFileFaultScope scope(op, n);
      try {
        Upgrade("staff");
      } catch (const ETOLVANEngineError&) {
        failed = true;
      }
    }
    Db->ForgetClosedTable("staff");
    // If the data file is still the old one, the other two must be old as well. Otherwise the
    // upgrade either went through or was stopped in the middle of the swap, possibly with
    // staff.dat missing, which reads as empty bytes; then the table must open as the complete new
    // one.
    if (failed && FileBytes("staff.dat") == files.Data) {
      EXPECT_EQ(FileBytes("staff.idx"), files.Index);
      EXPECT_EQ(FileBytes("staff.blb"), files.Blob);
      continue;
    }
    ExpectUpgraded("staff", t);
  }
}

TEST(ConvertOldValueText, LocaleFormatsBecomeEngineTexts) {
  TLocaleFormatSettings uk;
  GetLocaleFormatSettings(2057, uk);
  TLocaleFormatSettings german;
  GetLocaleFormatSettings(0x0407, german);
  // The cases show three rules. "DATE", "TIME" and "NOW" count in any letter case, but only for
  // date and time types: a STRING field keeps "NOW" as text. A text that does not fit its type,
  // such as day 32 or "abc", comes back unchanged. What was not written is not added: 13:05 gets
  // no seconds and a date alone no time.
  struct TCase {
    const char* Text;
    uint8_t Type;
    const TLocaleFormatSettings* Formats;
    const char* Expected;
  } cases[] = {
      {"", fldDATE, &uk, ""},
      {"date", fldDATE, &uk, "CURRENT_DATE"},
      {"31/01/2024", fldDATE, &uk, "2024-01-31"},
      {"31.01.2024", fldDATE, &german, "2024-01-31"},
      {"32/01/2024", fldDATE, &uk, "32/01/2024"},
      {"time", fldTIME, &uk, "CURRENT_TIME"},
      {"13:05:07", fldTIME, &uk, "13:05:07"},
      {"Now", fldTIMESTAMP, &uk, "CURRENT_TIMESTAMP"},
      {"DATE", fldTIMESTAMP, &uk, "CURRENT_DATE"},
      {"TIME", fldTIMESTAMP, &uk, "CURRENT_TIME"},
      {"31/01/2024 13:05", fldTIMESTAMP, &uk, "2024-01-31 13:05"},
      {"31/01/2024", fldTIMESTAMP, &uk, "2024-01-31"},
      {"1,5", fldFLOAT, &german, "1.5"},
      {"12.25", fldBCD, &uk, "12.25"},
      {"abc", fldFLOAT, &uk, "abc"},
      {"NOW", fldSTRING, &uk, "NOW"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ConvertOldValueText(c.Text, c.Type, *c.Formats), c.Expected)
        << c.Text << " type " << int(c.Type);
  }
}

}  // namespace
}  // namespace tolvan
