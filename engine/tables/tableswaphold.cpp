// The database-wide hold and the table open's test of it (see
// tableswaphold.h).
#include "engine/tables/tableswaphold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/storage/filenames.h"
#include "engine/tables/tableswap.h"
#include "engine/tables/tableswapfolder.h"

namespace tolvan {

namespace {

// The lock file of a database whose locks other processes see; empty when
// it has none (remote, in memory, a read-only medium, locking turned off).
std::string SharedLockFile(TDataDirectoryBase& database) {
  if (database.IsRemote() || database.IsInMemory() || database.NoLocking) return {};
  TDataDirectoryLocks* locks = database.Locks();
  if (!locks || locks->LockingDisabled()) return {};
  return ResolveFileName(locks->LockFile().FileName());
}

[[noreturn]] void RaiseFor(TDataDirectoryBase& database, const std::string& table, uint16_t code) {
  TErrorContext context;
  context.Database = database.GetDisplayLocation();
  context.Table = table;
  RaiseError(code, std::move(context));
}

}  // namespace

int64_t DatabaseHoldByte(const TLockLayout& layout) { return layout.AllWriteStart - 1; }

bool THoldByteLock::Take(TDataDirectoryBase& database, bool exclusive) {
  Release();
  const std::string path = SharedLockFile(database);
  if (path.empty()) return true;
  const int fd = ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    // A lock file deleted from under the open database locks nobody out
    // any more: nothing can be held through it, as without locking.
    if (errno == ENOENT) return true;
    RaiseFor(database, "", SaveOSError(errno));
  }
  struct flock request = {};
  request.l_type = exclusive ? F_WRLCK : F_RDLCK;
  request.l_whence = SEEK_SET;
  request.l_start = DatabaseHoldByte(database.Locks()->Layout());
  request.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &request) != 0) {
    ::close(fd);
    return false;
  }
  Fd_ = fd;
  return true;
}

bool THoldByteLock::TakeRetrying(TDataDirectoryBase& database, bool exclusive) {
  const TEngineSettings& s = database.Settings();
  for (uint32_t failures = 0;; ++failures) {
    if (Take(database, exclusive)) return true;
    if (failures >= s.TableWriteLockRetryCount) return false;
    Sleep(s.TableWriteLockWaitTime);
  }
}

void THoldByteLock::Release() {
  // Closing the descriptor lets go of its lock.
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
}

TTableOpenGuard::TTableOpenGuard(TDataDirectoryBase& database, const std::string& table) {
  if (database.IsRemote()) return;
  const std::string bare = ExtractBareFileName(table, "");
  if (!Lock_.Take(database, false)) RaiseFor(database, bare, TOLVAN_OSEACCES);
  if (FolderSwapPending(database)) {
    // The files are finished under the hold, which waits for the opens
    // under way; the open then goes on as any other.
    Lock_.Release();
    {
      TDatabaseHold hold(database);
      if (!hold.Take()) RaiseFor(database, bare, TOLVAN_OSEACCES);
      FinishFolderSwap(database);
    }
    if (!Lock_.Take(database, false)) RaiseFor(database, bare, TOLVAN_OSEACCES);
  }
  FinishTableSwap(database, bare);
}

}  // namespace tolvan
