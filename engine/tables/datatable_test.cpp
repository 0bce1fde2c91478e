/*
 * Exercises tables as several openers see them: a table is created, written and closed through a
 * directory, then its files are altered on disk or it is opened again from the same or a second
 * session. A second session has its own table objects over the same files, so it learns of changes
 * only when it takes a read lock. Other tests cover opens that fail or repair, renames and deletes
 * of tables in use, and directories that keep closed tables open or hold them in memory. Tests
 * that change files directly close the table first, so that the next open has to read them.
 */
#include "engine/tables/datatable.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// Short forms of the directory calls, so that a test spells out only the flag it is about. A table
// returned by Open belongs to the directory that opened it and has to be closed through that same
// directory.
class SharedTableTest : public TablesTest {
 protected:
  TDataTable& Open(TDataDirectory& db, const std::string& name, bool exclusive = false) {
    return db.OpenTable(name, "", exclusive, false, false, false, false, false);
  }
  void Close(TDataDirectory& db, TDataTable& table) {
    db.CloseTable(table, false, false, false, false);
  }
  // A table "emp" with `count` records, written and closed.
  void MakeTable(int count) {
    TDataDirectory& db = OpenDatabase(*Session);
    Create(db, "emp");
    TDataTable& t = Open(db, "emp");
    // Record i holds i * 10, so MakeTable(2) writes 10 and 20 and a later ReadNum of record 2
    // expects 20.
    for (int i = 1; i <= count; ++i) WriteRecord(t, i * 10);
    Close(db, t);
    // Closing the directory too leaves the test with files alone, which it can remove or cut
    // before its own first open.
    Session->CloseDataDirectory(db);
  }
};

TEST_F(SharedTableTest, MissingDataFileIsReported) {
  MakeTable(1);
  fs::remove(Path("emp.dat"));
  TDataDirectory& db = OpenDatabase(*Session);
  EXPECT_EQ(ErrorCodeOf([&] { Open(db, "emp"); }), TOLVAN_OSENOENT);
  // The failed open must not leave a half-opened table in the directory's list.
  EXPECT_EQ(db.FindTable("emp"), nullptr);
}

TEST_F(SharedTableTest, MissingIndexFileIsRecreatedAndMarked) {
  MakeTable(2);
  fs::remove(Path("emp.idx"));
  TDataDirectory& db = OpenDatabase(*Session);
  TDataTable& t = Open(db, "emp");
  EXPECT_TRUE(t.NeedsRepair());
  EXPECT_TRUE(IsDefaultPrimaryIndex(t.IndexFile()->GetIndexDescriptor(0)));
  // The count leaves out the default primary index: slot 0 describes it although the count is 0.
  EXPECT_EQ(t.IndexFile()->GetIndexCount(), 0);
  EXPECT_EQ(t.DataFile().GetRecordCount(), 2u);
  EXPECT_EQ(ReadNum(t, 2), 20);
  // There was no old index file to save, so no backup may appear.
  EXPECT_FALSE(fs::exists(Path("emp.ibk")));
}

// An index file that only fails a read may still hold indexes nobody else
// has: it is kept under the backup extension, never overwritten.
TEST_F(SharedTableTest, UnreadableIndexFileIsKeptAside) {
  MakeTable(1);
  // The cut length also serves as a mark: a backup of 100 bytes is this damaged file and not a
  // newly written index.
  fs::resize_file(Path("emp.idx"), 100);
  std::vector<std::string> log;
  TDataDirectory& db = OpenDatabase(*Session);
  db.SetLogHandler([&](const std::string& line) { log.push_back(line); });
  TDataTable& t = Open(db, "emp");
  EXPECT_TRUE(t.NeedsRepair());
  EXPECT_EQ(fs::file_size(Path("emp.ibk")), 100u);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("emp.ibk"), std::string::npos);
  // The table has to be closed here, or the next Open would not read the index file again.
  Close(db, t);

  // A second damaged file cannot take the same backup name: the open fails
  // with the read error and both files stay as they are.
  fs::resize_file(Path("emp.idx"), 50);
  EXPECT_EQ(ErrorCodeOf([&] { Open(db, "emp"); }), TOLVAN_READERR);
  // The sizes differ on purpose: 50 and 100 show that neither file replaced the other.
  EXPECT_EQ(fs::file_size(Path("emp.idx")), 50u);
  EXPECT_EQ(fs::file_size(Path("emp.ibk")), 100u);
}

TEST_F(SharedTableTest, IndexOnlyWritesMoveTheDataCounterAndOthersDropTheirCaches) {
  MakeTable(2);
  TDataDirectory& mine = OpenDatabase(*Session);
  TDataDirectory& theirs = OpenDatabase(NewSession());
  TDataTable& writer = Open(mine, "emp");
  TDataTable& reader = Open(theirs, "emp");
  // Fills the reader's cache with one buffer; without it the count of 0 further down would prove
  // nothing.
  EXPECT_EQ(ReadNum(reader, 1), 10);
  EXPECT_EQ(reader.DataFile().BufferCount(), 1u);
  // The result tells whether another session changed the table since the last look. The lock is
  // held in either case, so each call is paired with a release.
  EXPECT_FALSE(reader.AcquireReadLock());  // nothing changed yet
  reader.ReleaseReadLock();

  const uint32_t before = writer.GetDataChangeCount();
  writer.AcquireWriteLock();
  TPage* page = nullptr;
  // Allocating a page changes the index file and no record, so the data counter can move only on
  // behalf of the index.
  ASSERT_TRUE(writer.IndexFile()->AllocPage(nullptr, 0, page));
  writer.IndexFile()->ReleaseBuffer(page);
  // The flush comes before the write lock is released, so the reader's next lock finds the change
  // already in the files.
  writer.FlushBuffers(false, false, false, false, false);
  writer.ReleaseWriteLock();
  EXPECT_EQ(writer.GetDataChangeCount(), before + 1);

  EXPECT_TRUE(reader.AcquireReadLock());
  reader.ReleaseReadLock();
  // The data buffers go although no record changed, because the one counter stands for both files.
  EXPECT_EQ(reader.DataFile().BufferCount(), 0u);
  EXPECT_EQ(reader.IndexFile()->GetFreePage(), writer.IndexFile()->GetFreePage());
}

// A walk that holds a pinned buffer while another session's change drops
// the caches keeps a valid buffer, freed only when the walk lets go.
// The check for changes by others (made when a B-tree walk meets a page it
// did not expect) reads nothing again while this session's writes are only
// in its cache: inside a transaction or on a table held exclusively. The
// appends stay and reach the files.
TEST_F(SharedTableTest, ChangeCheckKeepsCachedWritesOfATransactionOrAnExclusiveTable) {
  // The two passes differ in what holds the writes back: a transaction on a shared table, or
  // exclusive use without a transaction.
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "transaction");
    const std::string name = exclusive ? "held" : "trans";
    TDataDirectory& db = OpenDatabase(*Session);
    Create(db, name);
    TDataTable& t = Open(db, name, exclusive);
    if (!exclusive) db.StartTransaction();
    t.AcquireWriteLock();
    for (int32_t value : {10, 20}) {
      // Repeats the append until it reports success; the loop needs no body.
      while (!AppendRecord(t, value)) {
      }
    }
    t.ReleaseWriteLock();
    // The table was created empty, so reading the header again here would lose the two appended
    // records from the count.
    t.FilesChanged();
    EXPECT_EQ(t.DataFile().GetRecordCount(), 2u);
    if (!exclusive) db.Commit(true, true);
    Close(db, t);
    Session->CloseDataDirectory(db);
    // Everything was closed before this open, so the count and value come from what reached the
    // files.
    TDataDirectory& again = OpenDatabase(*Session);
    TDataTable& read = Open(again, name);
    EXPECT_EQ(read.DataFile().GetRecordCount(), 2u);
    EXPECT_EQ(ReadNum(read, 2), 20);
    Close(again, read);
    Session->CloseDataDirectory(again);
  }
}

TEST_F(SharedTableTest, PinnedBufferOutlivesAHeaderRefresh) {
  MakeTable(2);
  TDataDirectory& mine = OpenDatabase(*Session);
  TDataDirectory& theirs = OpenDatabase(NewSession());
  TDataTable& writer = Open(mine, "emp");
  TDataTable& reader = Open(theirs, "emp");
  TBuffer* pinned = nullptr;
  ASSERT_TRUE(reader.DataFile().GetBuffer(nullptr, 0, 1, false, 0, pinned));
  // Gives up the lock but not the buffer: the pin lasts until ReleaseBuffer.
  reader.ReleaseOnDemandReadLock();  // the step ends; the walk keeps its buffer
  WriteRecord(writer, 30);
  EXPECT_TRUE(reader.AcquireReadLock());
  reader.ReleaseReadLock();
  EXPECT_EQ(reader.DataFile().BufferCount(), 0u);
  // The refresh moves the pinned buffer from the cache to the detached ones, so one count falls to
  // 0 while the other rises to 1.
  EXPECT_EQ(reader.DataFile().DetachedBufferCount(), 1u);
  EXPECT_EQ(pinned->BlockNumber(), 1u);  // still readable
  reader.DataFile().ReleaseBuffer(pinned);
  EXPECT_EQ(reader.DataFile().DetachedBufferCount(), 0u);
  // Record 3 was added by the other session; reading it shows that the refresh brought in the new
  // record count too.
  EXPECT_EQ(ReadNum(reader, 3), 30);
}

TEST_F(SharedTableTest, JustCreatedTableOpensAtOnceElsewhere) {
  TDataDirectory& mine = OpenDatabase(*Session);
  Create(mine, "fresh");
  TDataDirectory& theirs = OpenDatabase(NewSession());
  // The creating directory is still open at this point, so creation must not leave a hold on the
  // files that shuts out other sessions.
  TDataTable& t = Open(theirs, "fresh");
  EXPECT_EQ(t.DataFile().GetRecordCount(), 0u);
  EXPECT_FALSE(t.NeedsRepair());
  EXPECT_EQ(t.DataFile().Fields().size(), 2u);
}

TEST_F(SharedTableTest, KeepTablesOpenKeepsFilesAndRefusesExclusiveUse) {
  MakeTable(1);
  TDataDirectory& db = OpenDatabase(*Session, true);
  TDataTable& t = Open(db, "emp");
  Close(db, t);
  // Close leaves the table listed and its files open, which is why the exclusive open below is
  // refused although nobody uses the table.
  ASSERT_EQ(db.FindTable("emp"), &t);
  EXPECT_TRUE(t.IsOpened());
  EXPECT_EQ(ErrorCodeOf([&] { Open(db, "emp", true); }), TOLVAN_OSEACCES);
  // Renaming closes the kept files for real first.
  db.RenameTable("emp", db, false, "staff");
  EXPECT_TRUE(fs::exists(Path("staff.dat")));
  EXPECT_TRUE(fs::exists(Path("staff.idx")));
  EXPECT_FALSE(fs::exists(Path("emp.dat")));
  EXPECT_EQ(ReadNum(Open(db, "staff"), 1), 10);
}

TEST_F(SharedTableTest, JustCreatedTableOpensInADatabaseThatKeepsTablesOpen) {
  TDataDirectory& db = OpenDatabase(*Session, true);
  Create(db, "fresh");
  TDataTable& t = Open(db, "fresh");
  EXPECT_FALSE(t.Exclusive);
  TDataTable& second = Open(db, "fresh");
  // A second open of a listed table returns the same object and raises its open count, so each
  // open needs its own close.
  EXPECT_EQ(&second, &t);
  EXPECT_EQ(t.OpenCount(), 2);
}

TEST_F(SharedTableTest, TableInUseCannotBeDeletedRenamedOrReplaced) {
  MakeTable(1);
  TDataDirectory& db = OpenDatabase(*Session);
  TDataTable& t = Open(db, "emp");
  EXPECT_EQ(ErrorCodeOf([&] { db.DeleteTable("emp"); }), TOLVAN_OSEACCES);
  // With the backup flag set the new name stays empty: the files keep their name and change
  // extension, as the checks after the close show.
  EXPECT_EQ(ErrorCodeOf([&] { db.RenameTable("emp", db, true, ""); }), TOLVAN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { CreateTableIn(db, "emp", "", SmallDefinition(), true); }),
            TOLVAN_OSEACCES);
  Close(db, t);
  db.RenameTable("emp", db, true, "");
  EXPECT_TRUE(fs::exists(Path("emp.dbk")));
  EXPECT_TRUE(fs::exists(Path("emp.ibk")));
  EXPECT_FALSE(db.TableExists("emp", false));
}

// A rename that fails half-way puts back the files it had renamed.
TEST_F(SharedTableTest, FailedRenameLeavesTheTableWhole) {
  MakeTable(1);
  TDataDirectory& db = OpenDatabase(*Session);
  {
    // The second rename fails, after one file already has its new name. The scope ends before the
    // checks, so the reopening runs without the fault.
    TFileFaultScope fault(TFileOp::Rename, 2);
    EXPECT_NE(ErrorCodeOf([&] { db.RenameTable("emp", db, false, "staff"); }), 0);
  }
  EXPECT_TRUE(fs::exists(Path("emp.dat")));
  EXPECT_TRUE(fs::exists(Path("emp.idx")));
  EXPECT_FALSE(fs::exists(Path("staff.dat")));
  EXPECT_EQ(ReadNum(Open(db, "emp"), 1), 10);
}

TEST_F(SharedTableTest, CloseOfAnUnlistedTableIsRefused) {
  MakeTable(1);
  TDataDirectory& db = OpenDatabase(*Session);
  TDataDirectory& other = Session->OpenDataDirectory("memory", "");
  TDataTable& t = Open(db, "emp");
  // The table is open, but in another directory; a directory closes only tables from its own list.
  EXPECT_EQ(ErrorCodeOf([&] { other.CloseTable(t, false, false, false, false); }), TOLVAN_OSENOENT);
}

TEST_F(SharedTableTest, TemporaryNamesCarryProcessAndThread) {
  TDataDirectory& db = OpenDatabase(*Session);
  const std::string name = db.GetTempTableName();
  // Asking for a name reserves nothing: the same one comes back until a table with that name
  // exists.
  EXPECT_EQ(db.GetTempTableName(), name);
  const std::string prefix =
      "t" + std::to_string(GetProcessNumber()) + "_" + std::to_string(GetThreadNumber()) + "_";
  // A search limited to position 0 tests that the name starts with the prefix.
  EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  // The last four characters are cut off because Create takes the name without them.
  Create(db, name.substr(0, name.size() - 4));
  EXPECT_NE(db.GetTempTableName(), name);
}

TEST_F(SharedTableTest, MemoryDatabaseKeepsItsTables) {
  TDataDirectory& db = Session->OpenDataDirectory("Memory", "");
  Create(db, "work");
  TDataTable& t = Open(db, "work");
  WriteRecord(t, 5);
  Close(db, t);
  std::vector<std::string> names;
  db.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"work"});
  EXPECT_FALSE(fs::exists(Path("work.dat")));
  // No file holds the record, so it must have outlived the close inside the directory itself.
  EXPECT_EQ(ReadNum(Open(db, "work"), 1), 5);
}

}  // namespace
}  // namespace tolvan
