// The block writes of a database commit: the files that commits of many
// appended and changed records write hold, byte for byte past their
// headers, what the same changes written one at a time outside a
// transaction do; and a commit that fails at any of its writes leaves the
// files as they were, then writes the same bytes when retried.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/rollbackjournal.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kNum = 2;  // "num" of SmallDefinition

// SmallDefinition with a wide text field "note", and a unique secondary
// index on "num": every change touches the data file and two index trees,
// and a commit of a few hundred rows writes runs of tens of kilobytes.
TTableDefinition IndexedDefinition() {
  TTableDefinition definition = SmallDefinition();
  TFieldDescriptor note = definition.Fields[0];
  note.FieldNo = 3;
  note.Name = "note";
  note.Size = 240;
  definition.Fields.push_back(note);
  definition.IndexCount = 1;
  definition.Indexes[1].Name = "bynum";
  definition.Indexes[1].Unique = 1;
  definition.Indexes[1].FieldNumbers[0] = kNum;
  return definition;
}

// One change of the table "emp": rows appended, then one row's "num"
// changed and one row deleted (0: none).
struct TStep {
  int32_t From;
  int32_t To;  // rows From..To-1 are appended
  int32_t Changed;
  int32_t Deleted;
};

// Three commits: the first of many appends only, the later ones also
// rewriting records and index pages the earlier ones wrote, each writing a
// run of appended records no smaller than half the run before.
const std::vector<TStep> kSteps = {{1, 401, 0, 0}, {401, 701, 7, 100}, {701, 901, 600, 5}};

// The bytes of a table file past its header.
struct TFileBody {
  std::string Name;
  int64_t Offset;
};

class CommitWritesTest : public TablesTest {
 protected:
  CommitWritesTest() {
    Db = &OpenDatabase(*Session);
    Create(*Db, "emp", IndexedDefinition());
  }

  std::unique_ptr<TDataCursor> Cursor(TDataDirectory& database) {
    auto cursor = std::make_unique<TDataCursor>(database);
    cursor->SetTableName("emp");
    cursor->Open();
    return cursor;
  }
  static int32_t NumOf(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kNum, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
  static void SetNum(TDataCursor& cursor, std::span<uint8_t> record, int32_t num) {
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
    cursor.SetFieldText(1, record, "row " + std::to_string(num));
    cursor.SetFieldText(3, record, std::string(static_cast<size_t>(num % 240), 'a' + num % 26));
  }
  // Makes `step` in `database` through one cursor.
  void Make(TDataDirectory& database, const TStep& step) {
    auto cursor = Cursor(database);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (int32_t num = step.From; num < step.To; ++num) {
      cursor->InitRecord(record);
      SetNum(*cursor, record, num);
      cursor->AppendRecord(record);
    }
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      const int32_t num = NumOf(*cursor, record);
      if (num == step.Deleted) {
        cursor->DeleteRecord(record);
      } else if (num == step.Changed) {
        ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
        SetNum(*cursor, record, num + 1000);
        cursor->ModifyRecord(record);
      }
    }
  }
  // "num" of every row in primary-index order, as a new session reads it.
  std::vector<int32_t> Rows(const std::string& folder) {
    TDataSession& session = NewSession();
    std::vector<int32_t> rows;
    {
      auto cursor = Cursor(session.OpenDataDirectory("rows", folder, false));
      std::vector<uint8_t> record(cursor->GetRecordBufferLength());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record) == 0) rows.push_back(NumOf(*cursor, record));
    }
    Engine.FreeSession(&session);
    return rows;
  }
  // The data and index files of "emp" in `database`, held open by `cursor`,
  // by bare name.
  static std::vector<TFileBody> Bodies(TDataDirectory& database, const TDataCursor& cursor) {
    (void)cursor;
    TDataTable& table = *database.FindTable("emp");
    return {{fs::path(table.DataFile().FileName()).filename().string(),
             table.DataFile().GetDataOffset()},
            {fs::path(table.IndexFile()->FileName()).filename().string(),
             table.IndexFile()->GetDataOffset()}};
  }
  // Where the records of "emp" in `database` lie, and its journal.
  struct TDataFileFacts {
    int64_t DataOffset = 0;
    int64_t BlockSize = 0;
    std::string DataPath;
    std::string JournalPath;
  };
  TDataFileFacts DataFileFacts(TDataDirectory& database) {
    const auto cursor = Cursor(database);
    TDataTable& table = *database.FindTable("emp");
    return {table.DataFile().GetDataOffset(), table.DataFile().GetBlockSize(),
            table.DataFile().FileName(), table.JournalPath()};
  }
  static std::vector<uint8_t> BodyOf(const std::string& folder, const TFileBody& body) {
    const std::vector<uint8_t> bytes = ReadFileBytes(fs::path(folder) / body.Name);
    if (static_cast<int64_t>(bytes.size()) < body.Offset) return {};
    return {bytes.begin() + body.Offset, bytes.end()};
  }
  // Every file of the folder but the lock file and retired journals (which
  // hold no change), with its bytes.
  std::map<std::string, std::vector<uint8_t>> TableFiles() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      if (entry.path().extension() == ".lck") continue;
      std::vector<uint8_t> bytes = ReadFileBytes(entry.path());
      if (entry.path().extension() == TableJournalExtension &&
          !TRollbackJournal::Exists(entry.path().string())) {
        continue;
      }
      files[entry.path().filename().string()] = std::move(bytes);
    }
    return files;
  }

  // The same steps without a transaction, each change written as it is
  // made, in a folder of their own.
  void MakeReference() {
    TDataDirectory& plain = NewSession().OpenDataDirectory("reference", Reference, false);
    Create(plain, "emp", IndexedDefinition());
    for (const TStep& step : kSteps) Make(plain, step);
    const auto open = Cursor(plain);
    ReferenceBodies = Bodies(plain, *open);
  }

  ScratchDir ReferenceScratch{"lumen_commitwrites"};
  std::string Reference = ReferenceScratch.Path().string();
  std::vector<TFileBody> ReferenceBodies;
  TDataDirectory* Db = nullptr;
};

TEST_F(CommitWritesTest, CommitsWriteTheRecordsAndPagesOfChangesMadeOneByOne) {
  MakeReference();
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flushed" : "unflushed");
    for (const TStep& step : kSteps) {
      Db->StartTransaction();
      Make(*Db, step);
      Db->Commit(flush, true);
    }
    const std::vector<TFileBody> bodies = Bodies(*Db, *Cursor(*Db));
    ASSERT_EQ(bodies.size(), ReferenceBodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
      SCOPED_TRACE(bodies[i].Name);
      EXPECT_EQ(BodyOf(Dir, bodies[i]), BodyOf(Reference, ReferenceBodies[i]));
    }
    EXPECT_EQ(Rows(Dir), Rows(Reference));
    // Again from an empty table, in a session whose commits have run.
    Db->DeleteTable("emp");
    Create(*Db, "emp", IndexedDefinition());
  }
}

// Each write of the last commit failing in turn, in a session whose earlier
// commit wrote before it: the files stay byte for byte as they were, and
// the retried commit writes what the commit without the fault writes.
TEST_F(CommitWritesTest, ACommitFailingAtAnyWriteLeavesTheFilesAsTheyWere) {
  Db->StartTransaction();
  Make(*Db, kSteps[0]);
  Db->Commit(false, true);
  const auto initial = TableFiles();
  const auto commit = [&](const TStep& step) {
    Db->StartTransaction();
    Make(*Db, step);
    return ErrorCodeOf([&] { Db->Commit(true, true); });
  };
  // The folder put back as it was after the first commit, and the second
  // commit made in a new session.
  const auto replay = [&] {
    Engine.FreeSession(Session);
    for (const auto& [name, bytes] : TableFiles()) {
      if (!initial.contains(name)) fs::remove(fs::path(Dir) / name);
    }
    for (const auto& [name, bytes] : initial) WriteFileBytes(fs::path(Dir) / name, bytes);
    Session = &NewSession();
    Db = &OpenDatabase(*Session);
    return commit(kSteps[1]);
  };
  // The data and index files past their headers (which hold the time of
  // the last change).
  const auto bodies = [&] {
    std::vector<std::vector<uint8_t>> bytes;
    for (const TFileBody& body : Bodies(*Db, *Cursor(*Db))) bytes.push_back(BodyOf(Dir, body));
    return bytes;
  };
  ASSERT_EQ(replay(), 0);
  const auto before = TableFiles();
  TFileFaults::Reset();
  ASSERT_EQ(commit(kSteps[2]), 0);
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  const auto after = bodies();
  ASSERT_GT(writes, 2);
  ASSERT_NE(TableFiles(), before);
  int64_t failed = 0;
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    ASSERT_EQ(replay(), 0);
    const auto before = TableFiles();
    Db->StartTransaction();
    Make(*Db, kSteps[2]);
    uint16_t code = 0;
    {
      TFileFaultScope fault(TFileOp::Write, n);
      code = ErrorCodeOf([&] { Db->Commit(true, true); });
    }
    if (code == 0) continue;
    ++failed;
    EXPECT_EQ(code, TOLVAN_WRITEERR);
    EXPECT_TRUE(Db->InTransaction);
    EXPECT_EQ(TableFiles(), before);
    ASSERT_EQ(ErrorCodeOf([&] { Db->Commit(true, true); }), 0);
    EXPECT_EQ(bodies(), after);
  }
  EXPECT_GT(failed, 0);
}

// A commit writes changed records that lie close together in one write
// with the cached records between them: every record it did not change
// keeps the bytes the file held, also one whose cached copy notes another
// link than the file holds (it is not written: the changes on either side
// go in writes of their own). The write failing leaves the file as it was,
// and the commit retried writes the same bytes.
TEST_F(CommitWritesTest, RecordsBetweenChangedOnesKeepTheBytesTheFileHeld) {
  constexpr uint32_t kRows = 20;
  constexpr uint32_t kRelinked = 6;
  const std::vector<int32_t> changed = {3, 5, 7, 9};
  Make(*Db, {1, static_cast<int32_t>(kRows) + 1, 0, 0});
  const auto [dataOffset, blockSize, dataPath, journalPath] = DataFileFacts(*Db);
  Engine.FreeSession(Session);
  Session = nullptr;
  std::vector<uint8_t> before = ReadFileBytes(dataPath);
  ASSERT_EQ(static_cast<int64_t>(before.size()), dataOffset + kRows * blockSize);
  SetRecordLink(before.data() + dataOffset + (kRelinked - 1) * blockSize, 77);
  WriteFileBytes(dataPath, before);
  const auto initial = TableFiles();
  const auto isChanged = [&](int32_t num) {
    return std::find(changed.begin(), changed.end(), num) != changed.end();
  };
  // In a new session on the files as they were: every row read (and so
  // cached), the rows of `changed` (record n holds row n) changed in a
  // transaction, then committed with the n-th write failing (0: none,
  // counting the writes).
  int64_t writes = 0;
  const auto commit = [&](int64_t n) {
    if (Session) Engine.FreeSession(Session);
    for (const auto& [name, bytes] : TableFiles()) {
      if (!initial.contains(name)) fs::remove(fs::path(Dir) / name);
    }
    for (const auto& [name, bytes] : initial) WriteFileBytes(fs::path(Dir) / name, bytes);
    Session = &NewSession();
    Db = &OpenDatabase(*Session);
    Db->StartTransaction();
    {
      const auto cursor = Cursor(*Db);
      std::vector<uint8_t> record(cursor->GetRecordBufferLength());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record) == 0) {
        const int32_t num = NumOf(*cursor, record);
        if (!isChanged(num)) continue;
        EXPECT_EQ(cursor->GetCurrentRecord(record, true), 0);
        SetNum(*cursor, record, num + 1000);
        cursor->ModifyRecord(record);
      }
    }
    TFileFaults::Reset();
    if (n == 0) {
      const uint16_t code = ErrorCodeOf([&] { Db->Commit(false, true); });
      writes = TFileFaults::Count(TFileOp::Write);
      return code;
    }
    TFileFaultScope fault(TFileOp::Write, n);
    return ErrorCodeOf([&] { Db->Commit(false, true); });
  };
  const auto body = [&](const std::vector<uint8_t>& file) {
    return std::vector<uint8_t>(file.begin() + dataOffset, file.end());
  };

  ASSERT_EQ(commit(0), 0);
  const std::vector<uint8_t> after = ReadFileBytes(dataPath);
  ASSERT_EQ(after.size(), before.size());
  for (uint32_t block = 1; block <= kRows; ++block) {
    SCOPED_TRACE("record " + std::to_string(block));
    const auto at = static_cast<std::ptrdiff_t>(dataOffset + (block - 1) * blockSize);
    EXPECT_EQ(std::equal(after.begin() + at, after.begin() + at + blockSize, before.begin() + at),
              !isChanged(static_cast<int32_t>(block)));
  }
  std::vector<int32_t> rows = Rows(Dir);
  std::sort(rows.begin(), rows.end());
  std::vector<int32_t> expected;
  for (int32_t num = 1; num <= static_cast<int32_t>(kRows); ++num) {
    if (!isChanged(num)) expected.push_back(num);
  }
  for (int32_t num : changed) expected.push_back(num + 1000);
  EXPECT_EQ(rows, expected);

  int64_t failed = 0;
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    const uint16_t code = commit(n);
    if (code == 0) continue;
    ++failed;
    EXPECT_EQ(code, TOLVAN_WRITEERR);
    EXPECT_EQ(ReadFileBytes(dataPath), before);
    ASSERT_EQ(ErrorCodeOf([&] { Db->Commit(false, true); }), 0);
    EXPECT_EQ(body(ReadFileBytes(dataPath)), body(after));
  }
  EXPECT_GT(failed, 0);
}

// The journal of a commit holds, for each block it writes, the bytes the
// file held there, whether they were read back or kept from the block's
// cached buffer before its first change: also for a record whose link the
// cache notes otherwise than the file holds it, for a record changed twice
// in the transaction, and for an encrypted table (its buffers hold the
// records deciphered).
class CommitJournalTest : public CommitWritesTest, public testing::WithParamInterface<bool> {};

TEST_P(CommitJournalTest, HoldsTheBytesTheFileHeld) {
  const bool encrypted = GetParam();
  if (encrypted) {
    // "emp" made anew, encrypted.
    Engine.FreeSession(Session);
    for (const auto& entry : fs::directory_iterator(Dir)) fs::remove_all(entry.path());
    Session = &NewSession();
    Session->AddPassword("secret");
    Db = &OpenDatabase(*Session);
    TTableDefinition definition = IndexedDefinition();
    definition.Encrypted = true;
    definition.Password = "secret";
    Create(*Db, "emp", definition);
  }
  constexpr uint32_t kRelinked = 5;
  Make(*Db, {1, 21, 0, 0});
  const auto [dataOffset, blockSize, dataPath, journalPath] = DataFileFacts(*Db);
  Engine.FreeSession(Session);
  std::vector<uint8_t> before = ReadFileBytes(dataPath);
  ASSERT_GE(static_cast<int64_t>(before.size()), dataOffset + kRelinked * blockSize);
  if (!encrypted) {
    SetRecordLink(before.data() + dataOffset + (kRelinked - 1) * blockSize, 77);
    WriteFileBytes(dataPath, before);
  }
  fs::remove(journalPath);

  Session = &NewSession();
  if (encrypted) Session->AddPassword("secret");
  Db = &OpenDatabase(*Session);
  const auto cursor = Cursor(*Db);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  Db->StartTransaction();
  for (const auto& [from, to] : std::vector<std::pair<int32_t, int32_t>>{
           {static_cast<int32_t>(kRelinked), 1005}, {7, 1007}, {1007, 2007}, {9, 1009}}) {
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      if (NumOf(*cursor, record) != from) continue;
      ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
      SetNum(*cursor, record, to);
      cursor->ModifyRecord(record);
      break;
    }
  }
  Db->Commit(false, true);

  // Retired, the journal keeps its entries (after its 24-byte header):
  // kind, file, length, offset, old bytes, checksum.
  const std::vector<uint8_t> journal = ReadFileBytes(journalPath);
  int checked = 0;
  for (size_t at = 24; at + 20 <= journal.size();) {
    const uint8_t kind = journal[at];
    const uint32_t length = GetLE32(journal.data() + at + 4);
    const auto offset = static_cast<int64_t>(GetLE64(journal.data() + at + 8));
    ASSERT_TRUE(kind == 1 || kind == 2);
    ASSERT_LE(at + 20 + length, journal.size());
    if (kind == 2 && journal[at + 1] == 0 && offset >= dataOffset) {
      SCOPED_TRACE("offset " + std::to_string(offset));
      ASSERT_LE(offset + length, before.size());
      EXPECT_EQ(
          std::vector<uint8_t>(journal.begin() + static_cast<std::ptrdiff_t>(at + 16),
                               journal.begin() + static_cast<std::ptrdiff_t>(at + 16 + length)),
          std::vector<uint8_t>(before.begin() + offset, before.begin() + offset + length));
      ++checked;
    }
    at += 20 + length;
  }
  EXPECT_EQ(checked, 3);
}

INSTANTIATE_TEST_SUITE_P(Tables, CommitJournalTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Encrypted" : "Plain");
                         });

}  // namespace
}  // namespace tolvan
