/*
 * Pins down the byte layout of the lock file's table list and the exact offsets at which table,
 * list, record and semaphore locks fall. Locks are taken through one open of a file and looked for
 * through a second descriptor or a second locks object, since a holder does not see its own locks
 * as foreign. The remaining cases cover what happens at the limits: a full folder, a name too long
 * for its length byte, a damaged list, a missing folder and a folder that cannot be written.
 */
#include "engine/storage/lockfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"
#include "engine/storage/diskfile.h"
#include "engine/storage/lockfile_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

struct LockFileTest : LockFileFixture {
  // Gives the raw file as a string, so that it can be compared with literals that contain zero
  // bytes.
  std::string LockFileBytes() const {
    const std::vector<uint8_t> bytes = ReadFileBytes(LockFilePath());
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(LockFileTest, ListHoldsTheFolderTablesAndGrows) {
  // Under this umask a plain create would drop the write bit for others, so the permission check
  // below passes only if the bit is set regardless of it.
  const mode_t umask = ::umask(022);
  auto locks = Open({"emp", "pay"});
  ::umask(umask);
  // The length is given explicitly because the literal holds zero bytes. The second number, octal
  // 14, is 12: its own 4 bytes plus two names of 1 + 3 bytes each.
  EXPECT_EQ(LockFileBytes(), std::string("\1\0\0\0\14\0\0\0\3emp\3pay", 16));
  // Every user of the folder must be able to lock through it.
  EXPECT_EQ(fs::status(dir / "tolvan.lck").permissions() & fs::perms::others_write,
            fs::perms::others_write);
  EXPECT_EQ(locks->GetTableLocks("PAY")->Slot(), 2);
  EXPECT_EQ(locks->GetTableLocks("leave")->Slot(), 3);
  // Adding a name raises the first number to 2 and the length by 1 + 5 bytes, from 12 to 18 (octal
  // 22). The earlier names keep their places, and so their slots.
  EXPECT_EQ(LockFileBytes(), std::string("\2\0\0\0\22\0\0\0\3emp\3pay\5leave", 22));

  // A second user of the folder sees the same slots.
  TOpenFileRegistry otherFiles;
  // A registry of its own makes this object open the lock file separately instead of sharing the
  // first one's handle.
  TDataDirectoryLocks other(otherFiles, settings, layout, {dir.string(), "db", false, {}});
  other.OpenLockFile();
  EXPECT_EQ(other.GetTableLocks("Leave")->Slot(), 3);
  EXPECT_EQ(other.EntryCount(), 3u);
}

// Whether another open file description sees exactly [start, start + length)
// locked around its edges.
void ExpectLockedExactly(int fd, int64_t start, int64_t length) {
  // Probes four single bytes: the first and last of the range must be locked, their outer
  // neighbours free. The bytes between are not looked at, and start must be at least 1.
  EXPECT_FALSE(RangeLockedElsewhere(fd, start - 1, 1)) << start;
  EXPECT_TRUE(RangeLockedElsewhere(fd, start, 1)) << start;
  EXPECT_TRUE(RangeLockedElsewhere(fd, start + length - 1, 1)) << start;
  EXPECT_FALSE(RangeLockedElsewhere(fd, start + length, 1)) << start;
}

// The areas adjoin from the top down: the list area starts at 4294901760, the 4096 transaction
// bytes end just below it, and below those lie 4096 table areas of 65535 bytes each. Slot 1 has
// the highest transaction byte and the highest table area.
TEST_F(LockFileTest, LockBytesLieWhereTheLayoutSays) {
  auto locks = Open({"emp"});
  int probe = ::open((dir / "tolvan.lck").c_str(), O_RDWR);
  ASSERT_GE(probe, 0);
  TDataTableLocks* emp = locks->GetTableLocks("emp");
  EXPECT_TRUE(emp->WriteLock(true));
  ExpectLockedExactly(probe, 4294901759, 1);
  // 4294832129 + 65535 is 4294897664, exactly where the transaction bytes begin.
  ExpectLockedExactly(probe, 4294832129, 65535);
  emp->WriteUnlock(true);
  // The range runs from the start of slot 1's area to beyond the list area, so a leftover
  // transaction byte would show up here too.
  EXPECT_FALSE(RangeLockedElsewhere(probe, 4294832129, 65535 + 4096 * 70000));

  locks->LockListForWrite();
  ExpectLockedExactly(probe, 4294901760, 65535);
  locks->UnlockListForWrite();
  locks->WriteLockAll();
  // The difference is 268431360, which is 4096 areas of 65535 bytes.
  ExpectLockedExactly(probe, 4026466304, 4294897664 - 4026466304);
  locks->WriteUnlockAll();
  locks->TransLockAll();
  ExpectLockedExactly(probe, 4294901760 - 4096, 4096);
  locks->TransUnlockAll();

  // A read lock takes one byte inside the slot's area.
  locks->SetRandom([] { return 7u; });
  // With the random source fixed at 7 the byte locked is at offset 6 of the area. The second call
  // answers false and the locked range stays one byte.
  EXPECT_TRUE(emp->ReadLock());
  EXPECT_FALSE(emp->ReadLock());
  ExpectLockedExactly(probe, 4294832129 + 6, 1);
  emp->ReadUnlock();
  ::close(probe);
}

// Record 1 has the highest byte of the record area, which ends at 4094967295 + 200000000 =
// 4294967295. Semaphore 1 lies directly below that area. Record 0 and semaphore 1025 are outside
// their ranges and are refused.
TEST_F(LockFileTest, DataFileLockBytesLieWhereTheLayoutSays) {
  std::ofstream(dir / "emp.dat") << "x";
  TEngineFile data(files);
  data.SetFileName((dir / "emp.dat").string());
  data.Open();
  int probe = ::open((dir / "emp.dat").c_str(), O_RDWR);
  ASSERT_TRUE(LockRecord(data, layout, 1));
  ExpectLockedExactly(probe, 4294967294, 1);
  EXPECT_FALSE(LockRecord(data, layout, 1));
  EXPECT_TRUE(UnlockRecord(data, layout, 1));
  EXPECT_FALSE(LockRecord(data, layout, 0));
  ASSERT_TRUE(LockAllRecords(data, layout));
  ExpectLockedExactly(probe, 4094967295, 200000000);
  // The record area has to be free again before the semaphore check, which expects the byte above
  // the semaphore, 4094967295, to be unlocked.
  EXPECT_TRUE(UnlockAllRecords(data, layout));
  ASSERT_TRUE(LockSemaphore(data, layout, 1));
  ExpectLockedExactly(probe, 4094967294, 1);
  EXPECT_FALSE(LockSemaphore(data, layout, 1025));
  ::close(probe);
}

TEST_F(LockFileTest, WriteLockRefusedWhileAnotherSessionReads) {
  auto locks = Open({"emp"});
  auto other = Open();
  TDataTableLocks* reader = other->GetTableLocks("emp");
  reader->ReadLock();
  TDataTableLocks* writer = locks->GetTableLocks("emp");
  ASSERT_EQ(ErrorCodeOf([&] { writer->WriteLock(true); }), TOLVAN_WRITELOCK);
  EXPECT_EQ(writer->Locks(), 0);  // the transaction byte was given back
  reader->ReadUnlock();
  // Succeeds once the reader is gone, so the refused attempt left nothing behind that blocks a
  // retry.
  EXPECT_TRUE(writer->WriteLock(true));
}

// A full folder refuses only new names: a table already listed is still found, in any letter case.
// The in-memory database keeps the 4096 insertions off the disk, and the error carries its name.
TEST_F(LockFileTest, FolderIsFullAfter4096Tables) {
  TDataDirectoryLocks locks(files, settings, layout, {"memdb", "Memory", true, {}});
  locks.OpenLockFile();
  for (int i = 1; i <= 4096; ++i) locks.GetTableLocks(std::string("t").append(std::to_string(i)));
  try {
    locks.GetTableLocks("t4097");
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_DATABASEFULL);
    EXPECT_EQ(e.Context().Database, "Memory");
  }
  EXPECT_EQ(locks.GetTableLocks("T4096")->Slot(), 4096);
}

// The list stores a name behind one length byte: a longer name is refused
// as too long, and the list stays as it was.
TEST_F(LockFileTest, NameLongerThan255IsRefusedAsTooLong) {
  auto locks = Open({"emp"});
  // 255 is the largest value one length byte can hold.
  EXPECT_EQ(locks->GetTableLocks(std::string(255, 'a'))->Slot(), 2);
  try {
    locks->GetTableLocks(std::string(256, 'b'));
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_TABLENAMETOOLONG);
    // The message gives the engine's limit on table names; the list's own is the length byte.
    EXPECT_NE(std::string(e.what()).find("longer than 60 characters"), std::string::npos);
  }
  EXPECT_EQ(locks->EntryCount(), 2u);
}

TEST_F(LockFileTest, CorruptListLengthIsRefused) {
  Open({"emp"}).reset();
  // 0 and 3 are too small because the length counts its own 4 bytes, and 1000 runs past the end of
  // the 12-byte file.
  for (uint32_t length : {0u, 3u, 1000u}) {
    {
      std::fstream f(dir / "tolvan.lck", std::ios::in | std::ios::out | std::ios::binary);
      char bytes[8] = {9, 0, 0, 0};
      std::memcpy(bytes + 4, &length, 4);
      f.write(bytes, 8);
    }
    EXPECT_THROW(Open(), ETOLVANEngineError) << length;
  }
  // A name running past the list's end.
  std::fstream f(dir / "tolvan.lck", std::ios::in | std::ios::out | std::ios::binary);
  // Length 8 leaves 4 bytes for names, but the length byte claims a name of 7 characters where
  // only the 3 of the old entry remain.
  f.write("\11\0\0\0\10\0\0\0\7", 9);
  // Closing flushes the stream; otherwise Open could still read the old bytes.
  f.close();
  EXPECT_THROW(Open(), ETOLVANEngineError);
}

TEST_F(LockFileTest, FailuresOtherThanReadOnlyRaise) {
  // A folder that does not exist must raise, unlike the read-only folder below, which merely turns
  // locking off.
  dir /= "missing";
  EXPECT_EQ(ErrorCodeOf([&] { Open(); }), TOLVAN_OSENOENT);
  dir = dir.parent_path();
}

TEST_F(LockFileTest, ReadOnlyFolderDisablesLocking) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  // Without write permission on the folder the lock file cannot be created.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  auto locks = Open({"emp"});
  EXPECT_TRUE(locks->LockingDisabled());
  TDataTableLocks* emp = locks->GetTableLocks("emp");
  // The write lock is reported as taken although no lock file backs it, so callers can carry on in
  // a read-only folder.
  EXPECT_TRUE(emp->WriteLock(true));
  EXPECT_FALSE(emp->ReadLock());
}

}  // namespace
}  // namespace tolvan
