/*
 * Checks that tables can be backed up into one file and restored byte for byte, and that a failed
 * backup or restore changes nothing on disk. The fixture fills two small tables, fixes the clock,
 * and gathers log lines and progress reports that the tests compare with exact expectations. Most
 * tests follow one path: snapshot the tables' files, make a backup, delete or alter tables or
 * damage the backup, restore, then compare bytes, folder listing and log. Backups are kept in a
 * scratch folder of their own, so a listing of the database folder shows leftover temporary files
 * at once. Failures are produced by cutting, altering or forging backups, by making a chosen write
 * or rename fail, and by holding tables open in a session or another process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/helperprocess.h"
#include "engine/base/os.h"
#include "engine/sessions/backup.h"
#include "engine/storage/blobchain.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/digest.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// The files the two fixture tables consist of: emp has a BLOB file, dept has none. Byte snapshots,
// expected sizes and the marker files of the damage test all run over this list, so a new fixture
// table must be added here too.
const std::string kTableFiles[] = {"emp.dat", "emp.idx", "emp.blb", "dept.dat", "dept.idx"};

// 14 March 2026 09:26:53, local time being UTC in these tests.
double FixedNow() { return EncodedDate(2026, 3, 14) + EncodedTime(9, 26, 53); }
const char* const kFixedText = "14/03/2026 09:26:53";

// The extra memo field is what gives emp its .blb file; tables made from the plain definition have
// just data and index files.
TTableDefinition BlobDefinition() {
  TTableDefinition definition = SmallDefinition();
  TFieldDescriptor memo;
  memo.FieldNo = 3;
  memo.Name = "memo";
  memo.FieldType = fldBLOB;
  memo.SubType = fldstMEMO;
  definition.Fields.push_back(memo);
  return definition;
}

// The i / 13 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256 is
// 1792 + 19 = 1811, which is stored as 19. Blocks read back in the wrong order would therefore
// show up as a difference.
std::vector<uint8_t> BlobValue() {
  std::vector<uint8_t> value(3000);
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 7 + i / 13);
  return value;
}

// Counts overlapping matches too, because the search goes on one byte after the start of the last
// match. An absent needle gives 0.
size_t CountOf(const std::vector<uint8_t>& haystack, const TDigest& needle) {
  size_t count = 0;
  for (auto at = haystack.begin();
       (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end();
       ++at) {
    ++count;
  }
  return count;
}

// A database "db" with two tables: "emp" with a BLOB field, some records and
// one BLOB value, and "dept" without BLOB fields. Log lines and progress
// reports are collected; the clock stands still.
class BackupTest : public TablesTest {
 protected:
  // The time zone and clock are set before anything is logged, so that log times come out as
  // kFixedText. The handlers are attached before the tables are created, and LogsEveryStepInOrder
  // compares the lines without clearing them first, so this setup must not log anything.
  BackupTest() {
    setenv("TZ", "UTC", 1);
    tzset();
    SetUtcNowSource(FixedNow);
    Db = &OpenDatabase(*Session);
    Db->SetLogHandler([this](const std::string& line) { Lines.push_back(line); });
    Db->SetProgressHandler(
        [this](const std::string& text, int percent) { Progress.emplace_back(text, percent); });
    Create(*Db, "emp", BlobDefinition());
    Create(*Db, "dept");
    // Record i of emp holds the number i, which is what ExpectTablesRestored looks for in records
    // 1 and 40.
    TDataTable& emp = Db->OpenTable("emp", "", false, false, false, false, false, false);
    for (int i = 1; i <= 40; ++i) WriteRecord(emp, i);
    // The chain is written directly to the BLOB file, so the test takes the write lock itself and
    // flushes before giving it back. BlobFirst receives the start of the chain, which later reads
    // need to find the value.
    emp.AcquireWriteLock();
    EXPECT_TRUE(WriteBlobChain(*emp.BlobFile(), nullptr, BlobFirst, kBlobStamp, BlobValue()));
    emp.FlushBuffers(false, false, false, false, false);
    emp.ReleaseWriteLock();
    Db->CloseTable(emp, false, false, false, false);
    TDataTable& dept = Db->OpenTable("dept", "", false, false, false, false, false, false);
    // The numbers run from 101 to 105, so records of dept cannot be mistaken for those of emp.
    for (int i = 1; i <= 5; ++i) WriteRecord(dept, 100 + i);
    Db->CloseTable(dept, false, false, false, false);
  }
  // The clock source is shared by the whole process; left in place, it would hold the time still
  // for whatever test runs next.
  ~BackupTest() override { SetUtcNowSource(nullptr); }

  std::map<std::string, std::vector<uint8_t>> TableBytes() const {
    std::map<std::string, std::vector<uint8_t>> bytes;
    for (const std::string& name : kTableFiles) bytes[name] = ReadFileBytes(Path(name));
    return bytes;
  }
  // Names in the database folder.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives names in no fixed order, so they are sorted to be comparable with
    // literal lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Sections are written in the order of `tables`, so by default dept comes before emp; the header
  // and log tests depend on that. Level 0 stores the contents uncompressed.
  bool MakeBackup(uint8_t level = 0, const std::vector<std::string>& tables = {"dept", "emp"}) {
    return Db->Backup(BackupName, "Month end", level, tables, false, false);
  }
  void DeleteTables() {
    Db->DeleteTable("emp");
    Db->DeleteTable("dept");
  }
  // Compares the raw bytes first, before a table is opened, and then checks that the engine can
  // use the files: first and last records, the BLOB value and the result of RepairFiles. The Blob
  // result must be true for dept as well, although it has no BLOB file.
  void ExpectTablesRestored(const std::map<std::string, std::vector<uint8_t>>& before) {
    for (const auto& [name, bytes] : before) {
      EXPECT_EQ(ReadFileBytes(Path(name)), bytes) << name;
    }
    TDataTable& emp = Db->OpenTable("emp", "", false, false, false, false, false, true);
    EXPECT_EQ(ReadNum(emp, 1), 1);
    EXPECT_EQ(ReadNum(emp, 40), 40);
    std::vector<uint8_t> value;
    emp.AcquireReadLock();
    EXPECT_EQ(ReadBlobChain(*emp.BlobFile(), nullptr, BlobFirst, kBlobStamp, value),
              TChainRead::Done);
    emp.ReleaseReadLock();
    EXPECT_EQ(value, BlobValue());
    const TDataTable::TRepairResult empCheck = emp.RepairFiles(true);
    EXPECT_TRUE(empCheck.Data && empCheck.Index && empCheck.Blob);
    Db->CloseTable(emp, false, false, false, false);
    TDataTable& dept = Db->OpenTable("dept", "", false, false, false, false, false, true);
    EXPECT_EQ(ReadNum(dept, 5), 105);
    const TDataTable::TRepairResult deptCheck = dept.RepairFiles(true);
    EXPECT_TRUE(deptCheck.Data && deptCheck.Index && deptCheck.Blob);
    Db->CloseTable(dept, false, false, false, false);
  }
  std::string Location() const { return Db->GetDisplayLocation(); }
  // Builds just the start of a failure line, up to the error number. Text may follow the number,
  // which is why LoggedFailure compares a prefix.
  std::string FailureLine(const char* operation, uint16_t code) const {
    return std::string("Error during ") + operation + " of database " + Location() +
           " - TOLVAN Engine Error # " + std::to_string(code);
  }
  bool LoggedFailure(const char* operation, uint16_t code) const {
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test. The failure has to be the last line logged; the check for an empty list
    // keeps back() valid.
    return !Lines.empty() && Lines.back().rfind(FailureLine(operation, code), 0) == 0;
  }

  // A chain is read back with the stamp it was written with; the second value in the round trip
  // uses the next stamp, 78.
  static constexpr uint32_t kBlobStamp = 77;
  // Must be declared before BackupName, whose initializer asks it for a path. Being apart from the
  // database folder, it keeps backup files out of FolderNames.
  ScratchDir Elsewhere{"lumen_backup"};
  std::string BackupName = Elsewhere.File("month.bak");
  TDataDirectory* Db = nullptr;
  uint32_t BlobFirst = 0;
  std::vector<std::string> Lines;
  std::vector<std::pair<std::string, int>> Progress;
};

// ---- Round trip ------------------------------------------------------------

class BackupLevelTest : public BackupTest, public testing::WithParamInterface<int> {};

// Runs once without compression and once at level 9, with the same expectations for the restored
// files at both levels.
TEST_P(BackupLevelTest, RoundTripRestoresEveryFile) {
  // A value of several 64 KB reads, so that the BLOB file's section has
  // several chunks and progress steps between 0 and 100.
  std::vector<uint8_t> large(200000);
  // Mixing in i >> 9 makes the pattern change every 512 bytes, so lost or swapped chunks are
  // noticed. 200000 bytes are three full reads of 65536 and a rest of 3392.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
  uint32_t largeFirst = 0;
  {
    // The large value joins the one the fixture wrote, so the BLOB file holds two chains. The
    // table is closed before the snapshot is taken, so that the snapshot shows finished files.
    TDataTable& emp = Db->OpenTable("emp", "", false, false, false, false, false, false);
    emp.AcquireWriteLock();
    EXPECT_TRUE(WriteBlobChain(*emp.BlobFile(), nullptr, largeFirst, kBlobStamp + 1, large));
    emp.FlushBuffers(false, false, false, false, false);
    emp.ReleaseWriteLock();
    Db->CloseTable(emp, false, false, false, false);
  }
  ASSERT_GT(fs::file_size(Path("emp.blb")), 3u * 65536u);
  const auto before = TableBytes();
  ASSERT_TRUE(MakeBackup(static_cast<uint8_t>(GetParam()))) << testing::PrintToString(Lines);
  const std::vector<uint8_t> backup = ReadFileBytes(BackupName);
  // Five files: each compressed section starts with the compression tag.
  EXPECT_EQ(CountOf(backup, MD5OfString("TOLVAN_COMP")), GetParam() == 0 ? 0u : 5u);
  // With the files gone, the restore has to create them all. The backup's own reports are dropped
  // so that the check at the end sees those of the restore alone.
  DeleteTables();
  Progress.clear();
  ASSERT_TRUE(Db->Restore(BackupName, {"emp", "dept"}, false, false))
      << testing::PrintToString(Lines);
  ExpectTablesRestored(before);
  // The exact listing also proves that no temporary or moved-aside file remains; tolvan.lck is the
  // one entry that belongs to neither table.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"dept.dat", "dept.idx", "emp.blb", "emp.dat",
                                                     "emp.idx", "tolvan.lck"}));
  TDataTable& emp = Db->OpenTable("emp", "", false, false, false, false, false, true);
  std::vector<uint8_t> value;
  emp.AcquireReadLock();
  EXPECT_EQ(ReadBlobChain(*emp.BlobFile(), nullptr, largeFirst, kBlobStamp + 1, value),
            TChainRead::Done);
  emp.ReleaseReadLock();
  Db->CloseTable(emp, false, false, false, false);
  EXPECT_EQ(value, large);
  // The BLOB file's restore reported its progress in steps, from 0 to 100.
  std::vector<int> blobs;
  for (const auto& [text, percent] : Progress) {
    if (text == "emp (BLOBs)") blobs.push_back(percent);
  }
  // The file is larger than three reads of 64 KB, so it takes at least four; together with the
  // opening 0 that makes five reports or more.
  ASSERT_GT(blobs.size(), 4u);
  EXPECT_EQ(blobs.front(), 0);
  EXPECT_EQ(blobs.back(), 100);
  EXPECT_TRUE(std::is_sorted(blobs.begin(), blobs.end()));
}

// The parameter is an int so that the test names read Level0 and Level9; the test narrows it to
// the uint8_t that the backup takes.
INSTANTIATE_TEST_SUITE_P(Levels, BackupLevelTest, testing::Values(0, 9),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

TEST_F(BackupTest, RestoreReplacesChangedTablesInPlace) {
  const auto before = TableBytes();
  ASSERT_TRUE(MakeBackup(6));
  TDataTable& dept = Db->OpenTable("dept", "", false, false, false, false, false, false);
  // Makes dept longer than its backed-up state. If the restore wrote over the old file without
  // shortening it, the tail would show in the byte comparison.
  for (int i = 0; i < 50; ++i) WriteRecord(dept, 999);
  Db->CloseTable(dept, false, false, false, false);
  // A table that lost its BLOB fields meanwhile must not keep its BLOB file.
  Db->DeleteTable("emp");
  // The new emp has no BLOB field, so the restore has to add emp.blb where there is no such file
  // to replace.
  Create(*Db, "emp");
  // Files found in another case are replaced by lower-case ones.
  fs::rename(Path("dept.dat"), Path("DEPT.DAT"));
  fs::rename(Path("dept.idx"), Path("Dept.Idx"));
  ASSERT_TRUE(Db->Restore(BackupName, {"emp", "dept"}, false, false)) << Lines.back();
  ExpectTablesRestored(before);
  // Where file names are case-sensitive, a restore that looked for exact names would leave
  // DEPT.DAT and Dept.Idx beside the new files, and this listing would show them.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"dept.dat", "dept.idx", "emp.blb", "emp.dat",
                                                     "emp.idx", "tolvan.lck"}));
}

// ---- Header -----------------------------------------------------------------

TEST_F(BackupTest, HeaderIsGolden) {
  // Compares the header byte by byte, then walks the first sections by their stored sizes. A
  // change to the layout must fail here, since backups already written could no longer be read.
  // Level 0 keeps each stored size equal to the number of content bytes that follow.
  ASSERT_TRUE(MakeBackup(0));
  std::vector<uint8_t> golden;
  const TDigest signature = MD5OfString(DEFAULT_ENGINE_SIGNATURE);
  golden.insert(golden.end(), signature.begin(), signature.end());
  const uint8_t fixed[] = {0x68, 0xA6, 0,   0,   0,   0,   0,   0,  // version 42600
                           0,    0,    0,   0,   0,   0,   0,   0,  // date-time, filled below
                           9,    'M',  'o', 'n', 't', 'h', ' ', 'e', 'n', 'd',  // description
                           2,    0,    0,   0,                                  // two tables
                           4,    'd',  'e', 'p', 't', 3,   'e', 'm', 'p'};
  golden.insert(golden.end(), std::begin(fixed), std::end(fixed));
  // The date-time starts after the 16 signature bytes and the 8 version bytes, so at offset 24.
  PutLEDouble(golden.data() + 24, FixedNow());
  const std::vector<uint8_t> backup = ReadFileBytes(BackupName);
  // Guards the iterator arithmetic below: a shorter file would put begin() + golden.size() past
  // its end.
  ASSERT_GT(backup.size(), golden.size());
  EXPECT_EQ(std::vector<uint8_t>(backup.begin(), backup.begin() + golden.size()), golden);

  // The section of dept (no BLOB fields) ends after its index contents: the
  // next bytes are the emp section's data file name.
  size_t at = golden.size();
  // Reads a name stored as one length byte followed by its characters and moves `at` past both;
  // "dept.dat" moves it by 9.
  auto name = [&] {
    const std::string text(backup.begin() + at + 1, backup.begin() + at + 1 + backup[at]);
    at += 1 + backup[at];
    return text;
  };
  EXPECT_EQ(name(), "dept.dat");
  // After the data file's name comes a 32-bit number, 0 for dept and 1 for emp, which has a BLOB
  // file. Only the data file has this number; the index name is followed directly by its size.
  EXPECT_EQ(GetLE32(&backup[at]), 0u);
  at += 4;
  // Skips the 8-byte size and as many content bytes as it states. The size is read before `at`
  // moves, so both steps fit in one expression.
  at += 8 + GetLE64(&backup[at]);
  EXPECT_EQ(name(), "dept.idx");
  at += 8 + GetLE64(&backup[at]);
  EXPECT_EQ(name(), "emp.dat");
  EXPECT_EQ(GetLE32(&backup[at]), 1u);

  std::string description;
  double when = 0;
  // Starts with an entry in the list to prove that GetBackupInfo replaces the list instead of
  // adding to it.
  std::vector<std::string> tables{"left over"};
  ASSERT_TRUE(Db->GetBackupInfo(BackupName, description, when, tables));
  EXPECT_EQ(description, "Month end");
  // Exact equality is right here, because the double is stored as its 8 bytes and not as rounded
  // text.
  EXPECT_EQ(when, FixedNow());
  EXPECT_EQ(tables, (std::vector<std::string>{"dept", "emp"}));
}

// ---- Log lines and progress -------------------------------------------------

// The words of one operation's log lines and progress texts.
struct TLogWords {
  const char* Operation;  // "Backup" / "Restore"
  const char* Lower;      // "backup" / "restore"
  const char* File;       // "created" / "read"
  const char* Copying;    // "Backing up" / "Restoring"
  const char* Index;      // "index" / "indexes"
};

// Expects the complete lists, so a line that is missing, added or out of order fails. Backup and
// restore share one template and differ only in the words of TLogWords.
TEST_F(BackupTest, LogsEveryStepInOrder) {
  const std::string at = std::string(" at ") + kFixedText;
  const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"dept", {"dept.dat", "dept.idx"}}, {"emp", {"emp.dat", "emp.idx", "emp.blb"}}};
  std::map<std::string, int64_t> sizes;
  // The sizes are taken before the backup and serve for the restore too, because restored files
  // have the same length.
  for (const std::string& name : kTableFiles) {
    sizes[name] = static_cast<int64_t>(fs::file_size(Path(name)));
  }
  // Two lines open the list and one closes it; each table adds a start, one line per file and an
  // end. That is 4 lines for dept and 5 for emp, 12 in all. The kinds are matched to files by
  // position, so dept never reaches "BLOBs".
  auto expected = [&](const TLogWords& w) {
    std::vector<std::string> lines = {
        std::string(w.Operation) + " of database " + Location() + " started" + at,
        "Backup file " + BackupName + " " + w.File};
    for (const auto& [table, files] : tables) {
      lines.push_back(std::string("Starting ") + w.Lower + " of table " + table);
      const std::string kinds[] = {"data", w.Index, "BLOBs"};
      for (size_t n = 0; n < files.size(); ++n) {
        lines.push_back(std::string(w.Copying) + " table " + table + " (" + kinds[n] + ") " +
                        std::to_string(sizes[files[n]]) + " bytes");
      }
      lines.push_back(std::string(w.Operation) + " of table " + table + " completed");
    }
    lines.push_back(std::string(w.Operation) + " of database " + Location() + " completed" + at);
    return lines;
  };
  std::vector<std::pair<std::string, int>> progress;
  for (const auto& [table, files] : tables) {
    // Progress texts say "indexes" for both operations, whereas the log says "index" for a backup
    // and "indexes" for a restore. These files are small enough to report just 0 and 100.
    const char* const kinds[] = {" (data)", " (indexes)", " (BLOBs)"};
    for (size_t n = 0; n < files.size(); ++n) {
      progress.emplace_back(table + kinds[n], 0);
      progress.emplace_back(table + kinds[n], 100);
    }
  }

  // Naming a table by its data file must give the same lines as naming it "dept".
  ASSERT_TRUE(MakeBackup(0, {"dept.dat", "emp"}));
  EXPECT_EQ(Lines, expected({"Backup", "backup", "created", "Backing up", "index"}));
  EXPECT_EQ(Progress, progress);

  Lines.clear();
  Progress.clear();
  DeleteTables();
  ASSERT_TRUE(Db->Restore(BackupName, {"dept", "emp"}, false, false));
  EXPECT_EQ(Lines, expected({"Restore", "restore", "read", "Restoring", "indexes"}));
  EXPECT_EQ(Progress, progress);
}

TEST_F(BackupTest, ProgressOfBlobFilesAndOtherNames) {
  ASSERT_TRUE(MakeBackup(0, {"emp"}));
  EXPECT_EQ(Progress.back(), std::make_pair(std::string("emp (BLOBs)"), 100));
  Progress.clear();
  // A temporary file's name must give no report. The next call shows that the extension is
  // recognised in any case, while the table name keeps the case it was given.
  Db->DoBackupProgress(Dir + "/emp.tmp", 50);
  Db->DoBackupProgress("EMP.DAT", 50);
  EXPECT_EQ(Progress, (std::vector<std::pair<std::string, int>>{{"EMP (data)", 50}}));
}

// ---- Choosing tables ---------------------------------------------------------

TEST_F(BackupTest, RestoreOfChosenTables) {
  // The unwanted dept section comes first, so the restore must pass over it correctly to find emp
  // behind it; at level 9 that means skipping compressed contents.
  const auto before = TableBytes();
  ASSERT_TRUE(MakeBackup(9));
  DeleteTables();
  Lines.clear();
  // Only the second section is wanted, by its data file name; a name the
  // backup lacks is passed over without a word.
  ASSERT_TRUE(Db->Restore(BackupName, {"emp.dat", "payroll"}, false, false));
  EXPECT_FALSE(fs::exists(Path("dept.dat")));
  EXPECT_EQ(ReadFileBytes(Path("emp.blb")), before.at("emp.blb"));
  // Three lines for the database and its backup file, plus five for emp: start, data, indexes,
  // BLOBs and end. A line about dept or payroll would raise the count.
  EXPECT_EQ(Lines.size(), 8u) << testing::PrintToString(Lines);
  for (const std::string& line : Lines) {
    EXPECT_EQ(line.find("dept"), std::string::npos) << line;
    EXPECT_EQ(line.find("payroll"), std::string::npos) << line;
  }
}

// ---- Signatures ------------------------------------------------------------------

TEST_F(BackupTest, ForeignSignaturesAreRefused) {
  // A backup carries the signature of the engine that wrote it. The same file is read under the
  // matching signature and then refused under a different one, by GetBackupInfo as well as by
  // Restore.
  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  Engine.SetSignature("Payroll branch engine");
  ASSERT_TRUE(MakeBackup(0, {"dept"}));
  EXPECT_TRUE(Db->GetBackupInfo(BackupName, description, when, tables));
  EXPECT_TRUE(Db->Restore(BackupName, {"dept"}, false, false));

  Engine.SetSignature("Another engine");
  EXPECT_FALSE(Db->GetBackupInfo(BackupName, description, when, tables));
  EXPECT_FALSE(Db->Restore(BackupName, {"dept"}, false, false));
  EXPECT_TRUE(LoggedFailure("restore", TOLVAN_BADSIGNATURE)) << Lines.back();

  // Written under the built-in signature: read by any engine.
  Engine.SetSignature(std::string(DEFAULT_ENGINE_SIGNATURE));
  ASSERT_TRUE(MakeBackup(0, {"dept"}));
  Engine.SetSignature("Another engine");
  EXPECT_TRUE(Db->GetBackupInfo(BackupName, description, when, tables));
  EXPECT_TRUE(Db->Restore(BackupName, {"dept"}, false, false));
}

// Three ways of not being a backup: a file shorter than a signature, a file that does not exist,
// and one of the engine's own table files. Each must give false and not an exception.
TEST_F(BackupTest, InfoOfFilesThatAreNoBackups) {
  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  WriteFileBytes(Elsewhere.File("text.bak"), {'h', 'e', 'l', 'l', 'o'});
  EXPECT_FALSE(Db->GetBackupInfo(Elsewhere.File("text.bak"), description, when, tables));
  EXPECT_FALSE(Db->GetBackupInfo(Elsewhere.File("missing.bak"), description, when, tables));
  EXPECT_FALSE(Db->GetBackupInfo(Path("emp.dat"), description, when, tables));
}

// ---- Damaged backups -----------------------------------------------------------

TEST_F(BackupTest, EveryPrefixIsRefused) {
  // Compressed, so that the file is small.
  ASSERT_TRUE(MakeBackup(9, {"dept"}));
  const std::vector<uint8_t> whole = ReadFileBytes(BackupName);
  const std::vector<uint8_t> dept = ReadFileBytes(Path("dept.dat"));
  const std::string damaged = Elsewhere.File("damaged.bak");
  // Covers every cut from the empty file to the one that lacks just its last byte, so each field
  // of the format is cut through at some length.
  for (size_t length = 0; length < whole.size(); ++length) {
    WriteFileBytes(damaged, std::vector<uint8_t>(whole.begin(), whole.begin() + length));
    Lines.clear();
    EXPECT_FALSE(Db->Restore(damaged, {"dept"}, false, false)) << length;
    ASSERT_FALSE(Lines.empty());
    // Compares the line only up to the dash, because the error may differ with the place of the
    // cut.
    EXPECT_EQ(Lines.back().rfind("Error during restore of database " + Location() + " - ", 0), 0u)
        << length;
    // The table is as it was, and no temporary file is left.
    EXPECT_EQ(ReadFileBytes(Path("dept.dat")), dept) << length;
    // Five table files and tolvan.lck; a seventh name would be a leftover.
    EXPECT_EQ(FolderNames().size(), 6u) << length;
  }
}

TEST_F(BackupTest, RandomDamageNeverCrashes) {
  // Plain and compressed sections: damage in plain contents restores (the
  // bytes as they are), damage in compressed ones is caught by zlib.
  ASSERT_TRUE(MakeBackup(0));
  const std::vector<uint8_t> plain = ReadFileBytes(BackupName);
  ASSERT_TRUE(MakeBackup(9));
  const std::vector<uint8_t> compressed = ReadFileBytes(BackupName);
  const std::string damaged = Elsewhere.File("damaged.bak");
  // Marker files stand for the tables as they were: the restore never reads
  // the files it replaces, so after it each table's files are either all
  // markers (as it was) or none (wholly restored).
  auto marker = [](const std::string& name) {
    // The content of a marker is the file's own name, so a marker that ended up in another file
    // would not count as untouched.
    return std::vector<uint8_t>(name.begin(), name.end());
  };
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    for (const std::string& name : kTableFiles) WriteFileBytes(Path(name), marker(name));
    // The seed fixes the whole sequence, so a seed named in a failure message brings back the same
    // damage. Even seeds damage the plain backup, odd ones the compressed backup.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes = seed % 2 == 0 ? plain : compressed;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int n = 0; n < changes; ++n) {
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    }
    WriteFileBytes(damaged, bytes);
    // The result is ignored on purpose, since some damage is noticed and some is not. What must
    // hold either way is that each table is entirely old or entirely new.
    Db->Restore(damaged, {"emp", "dept"}, false, false);
    for (const std::vector<std::string>& table :
         {std::vector<std::string>{"emp.dat", "emp.idx", "emp.blb"},
          std::vector<std::string>{"dept.dat", "dept.idx"}}) {
      size_t markers = 0;
      for (const std::string& name : table) {
        if (ReadFileBytes(Path(name)) == marker(name)) ++markers;
      }
      // For emp, 0 or 3 markers are fine; 1 or 2 would mean a mix of old and restored files.
      EXPECT_TRUE(markers == 0 || markers == table.size()) << "seed " << seed << " " << table[0];
    }
    const auto names = FolderNames();
    EXPECT_TRUE(std::none_of(names.begin(), names.end(),
                             [](const std::string& n) { return n.find(".tmp") != n.npos; }))
        << "seed " << seed;
  }
}

// A backup of one section whose stored names are given, written through the
// backup file's own writer.
void WriteHostileBackup(const std::string& path, const std::string& dataName,
                        const std::string& indexName, int32_t count, int64_t size,
                        TOpenFileRegistry& files) {
  TEngineFile file(files);
  file.SetFileName(path);
  file.CreateFile();
  TBackupFileIO io(file, "db");
  TBackupHeader header;
  header.Signature = MD5OfString(DEFAULT_ENGINE_SIGNATURE);
  header.Tables = {"x"};
  io.WriteHeader(header);
  // WriteHeader stores the true count of one table, so another count is written over it
  // afterwards. It sits at offset 33: 16 bytes of signature, 8 of version, 8 of date-time and the
  // length byte of the unset description. The second Seek returns to the end of the file, where
  // the section belongs.
  if (count != 1) {
    file.Seek(0, 16 + 8 + 8 + 1);
    io.WriteInt32(count);
    file.Seek(2, 0);
  }
  const std::vector<uint8_t> content(600, 0);
  io.WriteShortString(dataName);
  io.WriteInt32(0);
  // Only the stated size varies; 600 content bytes follow whatever it says. This order of name,
  // number, size and contents must match the layout checked in HeaderIsGolden.
  io.WriteInt64(size);
  file.WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
  io.WriteShortString(indexName);
  io.WriteInt64(600);
  file.WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
  file.Close();
}

// One forged backup: Count is the number of tables claimed in the header, Size the size claimed
// for the data file. Name becomes part of the test's name.
struct THostileCase {
  const char* Name;
  std::string DataName;
  std::string IndexName;
  int32_t Count;
  int64_t Size;
};

// GoogleTest finds this function by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const THostileCase& c, std::ostream* out) { *out << c.Name; }

class HostileBackupTest : public BackupTest, public testing::WithParamInterface<THostileCase> {};

TEST_P(HostileBackupTest, IsRefusedWithoutFilesOutside) {
  const THostileCase& c = GetParam();
  const std::string hostile = Elsewhere.File("hostile.bak");
  WriteHostileBackup(hostile, c.DataName, c.IndexName, c.Count, c.Size, Engine.Files());
  const auto before = FolderNames();
  // The wanted list includes "dept" and "a/x", so that a forged name matching one of them is not
  // passed over merely because nobody asked for it.
  EXPECT_FALSE(Db->Restore(hostile, {"x", "dept", "a/x"}, false, false));
  EXPECT_TRUE(LoggedFailure("restore", TOLVAN_BADSIGNATURE)) << Lines.back();
  EXPECT_EQ(FolderNames(), before);
  // The places where the names "../x.dat", "/tmp/x.dat" and "a/x.dat" would lead if they were
  // joined to the folder or used as they stand.
  EXPECT_FALSE(fs::exists(Scratch.Path().parent_path() / "x.dat"));
  EXPECT_FALSE(fs::exists("/tmp/x.dat"));
  EXPECT_FALSE(fs::exists(Path("a")));
}

// Each case departs in one value from a well-formed x.dat, x.idx, 1 and 600, so a refusal can be
// traced to that value. HugeCount claims 2147483647 tables although one name follows.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileBackupTest,
    testing::Values(THostileCase{"ParentFolder", "../x.dat", "x.idx", 1, 600},
                    THostileCase{"AbsolutePath", "/tmp/x.dat", "x.idx", 1, 600},
                    THostileCase{"SubFolder", "a/x.dat", "x.idx", 1, 600},
                    THostileCase{"EmptyName", "", "x.idx", 1, 600},
                    THostileCase{"OtherTablesIndex", "x.dat", "dept.idx", 1, 600},
                    THostileCase{"IndexWithFolder", "x.dat", "../x.idx", 1, 600},
                    THostileCase{"WrongExtension", "x.dat", "x.blb", 1, 600},
                    THostileCase{"NegativeCount", "x.dat", "x.idx", -1, 600},
                    THostileCase{"HugeCount", "x.dat", "x.idx", 0x7FFFFFFF, 600},
                    THostileCase{"NegativeSize", "x.dat", "x.idx", 1, -600}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Failures while writing ---------------------------------------------------

TEST_F(BackupTest, FailedBackupLeavesTheOlderOne) {
  // Counts the writes of a backup that succeeds, so that the first, middle and last can be made to
  // fail. With more than 3 writes these are different ones: 4 would give 1, 2 and 4.
  TFileFaults::Reset();
  ASSERT_TRUE(MakeBackup(9));
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  ASSERT_GT(writes, 3);
  // The older backup holds dept alone, so it differs from the one being attempted and an unwanted
  // replacement would show.
  ASSERT_TRUE(MakeBackup(0, {"dept"}));
  const std::vector<uint8_t> older = ReadFileBytes(BackupName);
  for (int64_t n : {int64_t{1}, writes / 2, writes}) {
    {
      TFileFaultScope fault(TFileOp::Write, n);
      EXPECT_FALSE(MakeBackup(9)) << n;
    }
    EXPECT_TRUE(LoggedFailure("backup", TOLVAN_WRITEERR)) << Lines.back();
    EXPECT_EQ(ReadFileBytes(BackupName), older) << n;
    // One entry is the older backup itself; a second would be an unfinished file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Elsewhere.Path()), fs::directory_iterator()), 1)
        << n;
  }
  // A table that does not exist fails the backup the same way.
  EXPECT_FALSE(MakeBackup(0, {"dept", "payroll"}));
  EXPECT_TRUE(LoggedFailure("backup", TOLVAN_OSENOENT)) << Lines.back();
  EXPECT_EQ(ReadFileBytes(BackupName), older);
  // A name the folder listing reads as a mask is replaced all the same.
  BackupName = Elsewhere.File("month[1].bak");
  ASSERT_TRUE(MakeBackup(0, {"dept"}));
  ASSERT_TRUE(MakeBackup(0, {"emp"}));
  std::vector<std::string> tables;
  std::string description;
  double when = 0;
  ASSERT_TRUE(Db->GetBackupInfo(BackupName, description, when, tables));
  // Seeing only emp proves that the second backup took the place of the first under this name.
  EXPECT_EQ(tables, std::vector<std::string>{"emp"});
  fs::remove(BackupName);
  BackupName = Elsewhere.File("month.bak");
  // Without an older backup no file is left at all.
  fs::remove(BackupName);
  {
    TFileFaultScope fault(TFileOp::Write, writes / 2);
    EXPECT_FALSE(MakeBackup(9));
  }
  EXPECT_TRUE(fs::is_empty(Elsewhere.Path()));
}

// Fails each write and each rename of a restore in turn. A rename that fails late comes after
// others have succeeded, so those have to be undone for the old bytes to be back.
TEST_F(BackupTest, FailedRestoreLeavesTheTablesAsTheyWere) {
  ASSERT_TRUE(MakeBackup(9));
  TDataTable& dept = Db->OpenTable("dept", "", false, false, false, false, false, false);
  // Makes the current dept differ from the backed-up one; otherwise a restore that was not undone
  // would look the same as one that was.
  WriteRecord(dept, 555);
  Db->CloseTable(dept, false, false, false, false);
  const auto before = TableBytes();
  const auto names = FolderNames();
  TFileFaults::Reset();
  // A run without faults supplies the number of writes and renames. It also replaces dept, which
  // is why the loop puts the saved bytes back before each attempt.
  ASSERT_TRUE(Db->Restore(BackupName, {"dept"}, false, false));
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  const int64_t renames = TFileFaults::Count(TFileOp::Rename);
  for (TFileOp op : {TFileOp::Write, TFileOp::Rename}) {
    const int64_t count = op == TFileOp::Write ? writes : renames;
    for (int64_t n = 1; n <= count; ++n) {
      // Back to the changed dept, then let the n-th step fail.
      ASSERT_TRUE(Db->Restore(BackupName, {"emp"}, false, false));
      for (const auto& [name, bytes] : before) WriteFileBytes(Path(name), bytes);
      bool ok = false;
      {
        // The fault is limited to this block, so that restoring the starting state in the next
        // round cannot hit it.
        TFileFaultScope fault(op, n);
        ok = Db->Restore(BackupName, {"dept"}, false, false);
      }
      EXPECT_FALSE(ok) << n;
      EXPECT_EQ(ReadFileBytes(Path("dept.dat")), before.at("dept.dat")) << n;
      EXPECT_EQ(ReadFileBytes(Path("dept.idx")), before.at("dept.idx")) << n;
      EXPECT_EQ(FolderNames(), names) << n;
    }
  }
}

// ---- Tables in use ---------------------------------------------------------------

TEST_F(BackupTest, OpenTablesAreNotReplaced) {
  // A table that is open must be refused, whether the same session or another session of the
  // process holds it. The bytes are compared once both are closed, so changes made on closing
  // would be noticed too.
  ASSERT_TRUE(MakeBackup(0));
  TDataTable& mine = Db->OpenTable("dept", "", false, false, false, false, false, false);
  WriteRecord(mine, 7);
  const auto before = TableBytes();
  EXPECT_FALSE(Db->Restore(BackupName, {"dept"}, false, false));
  EXPECT_TRUE(LoggedFailure("restore", TOLVAN_OSEACCES)) << Lines.back();
  Db->CloseTable(mine, false, false, false, false);

  // Another session of this process.
  TDataSession& other = NewSession();
  TDataDirectory& otherDb = OpenDatabase(other);
  TDataTable& theirs = otherDb.OpenTable("dept", "", false, false, false, false, false, false);
  EXPECT_FALSE(Db->Restore(BackupName, {"dept"}, false, false));
  EXPECT_TRUE(LoggedFailure("restore", TOLVAN_OSEACCES)) << Lines.back();
  otherDb.CloseTable(theirs, false, false, false, false);
  EXPECT_EQ(TableBytes(), before);
}

TEST_F(BackupTest, DatabaseThatKeepsTablesOpenRestoresAClosedTable) {
  ASSERT_TRUE(MakeBackup(0));
  const auto backedUp = TableBytes();
  TDataSession& other = NewSession();
  TDataDirectory& keeping = OpenDatabase(other, true);
  // This database belongs to another session and has its own handler; without one, its failure
  // would not appear in Lines.
  keeping.SetLogHandler([this](const std::string& line) { Lines.push_back(line); });
  TDataTable& dept = keeping.OpenTable("dept", "", false, false, false, false, false, false);
  WriteRecord(dept, 8);
  keeping.CloseTable(dept, false, false, false, false);
  ASSERT_NE(keeping.FindTable("dept"), nullptr);  // closed, its files kept open
  ASSERT_TRUE(keeping.Restore(BackupName, {"dept"}, false, false)) << Lines.back();
  EXPECT_EQ(ReadFileBytes(Path("dept.dat")), backedUp.at("dept.dat"));
  TDataTable& again = keeping.OpenTable("dept", "", false, false, false, false, false, true);
  again.AcquireReadLock();
  // Record 8 made six records, the backup has five. Seeing five shows that the reopened table
  // reads the restored files and nothing kept from before.
  EXPECT_EQ(again.DataFile().GetRecordCount(), 5u);
  again.ReleaseReadLock();
  keeping.CloseTable(again, false, false, false, false);
}

// The helper holds the table from a separate process, so the refusal cannot come from this
// process's own list of open tables.
TEST_F(BackupTest, TableOpenInAnotherProcessIsNotReplaced) {
  ASSERT_TRUE(MakeBackup(0));
  THelper other(LUMEN_HELPER_SESSIONDRIVER_HELPER);
  ASSERT_EQ(other.Ask("open " + Dir), "ok");
  ASSERT_EQ(other.Ask("table dept"), "ok");
  ASSERT_EQ(other.Ask("append 9"), "ok");
  const auto before = TableBytes();
  EXPECT_FALSE(Db->Restore(BackupName, {"dept"}, false, false));
  EXPECT_TRUE(LoggedFailure("restore", TOLVAN_OSEACCES)) << Lines.back();
  EXPECT_EQ(TableBytes(), before);
  // Five records from the fixture and the one just appended: the helper still works on its table
  // undisturbed. Once it has closed, the same restore succeeds.
  EXPECT_EQ(other.Ask("count"), "6");
  ASSERT_EQ(other.Ask("close"), "ok");
  EXPECT_TRUE(Db->Restore(BackupName, {"dept"}, false, false)) << Lines.back();
}

TEST_F(BackupTest, DatabaseWithoutLockingRefusesRestore) {
  ASSERT_TRUE(MakeBackup(0));
  // Nobody has dept open here, so it is the missing locking alone that causes the refusal.
  Db->NoLocking = true;
  const auto before = TableBytes();
  EXPECT_FALSE(Db->Restore(BackupName, {"dept"}, false, false));
  EXPECT_TRUE(LoggedFailure("restore", TOLVAN_OSEACCES)) << Lines.back();
  EXPECT_EQ(TableBytes(), before);
  Db->NoLocking = false;
}

// ---- The in-memory database --------------------------------------------------------

TEST_F(BackupTest, MemoryDatabaseBacksUpToDiskAndRestoresInMemory) {
  // The backup file goes to disk while the tables exist only in memory. Record i holds i * 3, so
  // record 10 must read 30 after the restore.
  TDataDirectory& memory = Session->OpenDataDirectory("Memory", "");
  Create(memory, "emp", BlobDefinition());
  TDataTable& emp = memory.OpenTable("emp", "", false, false, false, false, false, false);
  for (int i = 1; i <= 10; ++i) WriteRecord(emp, i * 3);
  memory.CloseTable(emp, false, false, false, false);
  ASSERT_TRUE(memory.Backup(BackupName, "memory", 9, {"emp"}, false, false));
  EXPECT_TRUE(fs::exists(BackupName));
  memory.DeleteTable("emp");
  // Makes sure the table is really gone, so that what is read later can come only from the backup.
  EXPECT_FALSE(memory.TableExists("emp", false));
  ASSERT_TRUE(memory.Restore(BackupName, {"emp"}, false, false));
  TDataTable& back = memory.OpenTable("emp", "", false, false, false, false, false, true);
  EXPECT_EQ(ReadNum(back, 10), 30);
  memory.CloseTable(back, false, false, false, false);
  EXPECT_FALSE(fs::exists(Path("emp.tmp")));
}

// ---- A database on a server -------------------------------------------------------

TEST_F(BackupTest, RemoteDatabaseGoesThroughTheServerSeam) {
  // On a remote session the three operations raise an exception, unlike local failures, which
  // return false and log a line. The error must name the host, and no backup file may appear
  // locally.
  TDataSession& s = NewSession();
  s.SetRemote(true);
  s.RemoteHost = "payroll-server";
  TSafeObjectTable handles;
  TDataDirectory remote(s, handles, "", "", "MyData");
  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  const std::function<void()> operations[] = {
      [&] { remote.Backup(BackupName, "", 0, {"emp"}, true, true); },
      [&] { remote.GetBackupInfo(BackupName, description, when, tables); },
      [&] { remote.Restore(BackupName, {"emp"}, true, true); }};
  for (const auto& operation : operations) {
    try {
      operation();
      // Reached only when no exception came; it records the failure without ending the test, so
      // the remaining operations are still tried.
      ADD_FAILURE() << "no error";
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTECONNECT);
      EXPECT_EQ(e.Context().Server, "payroll-server");
    }
  }
  EXPECT_FALSE(fs::exists(BackupName));
  // A server's progress text is passed on as it stands.
  remote.SetProgressHandler(
      [this](const std::string& text, int percent) { Progress.emplace_back(text, percent); });
  // A local database turns a file name such as "EMP.DAT" into "EMP (data)"; here the text is
  // already in its final form and must not be converted again.
  remote.DoBackupProgress("emp (data)", 40);
  EXPECT_EQ(Progress.back(), std::make_pair(std::string("emp (data)"), 40));
}

}  // namespace
}  // namespace tolvan
