#include "engine/storage/diskfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/storage/comparers.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/filenames.h"

namespace tolvan {

namespace {

// An OFD lock request (l_pid must be 0) of [offset, offset + length).
struct flock LockRequest(short type, int64_t offset, int64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;
  return fl;
}

// Sets an OFD lock; answers false with errno set when it is refused.
bool SetLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock fl = LockRequest(type, offset, length);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Positions from here on are checked with the file system (lseek), which may
// refuse them; below it every file system in use accepts any position.
constexpr int64_t kCheckedPosition = int64_t{1} << 40;

int32_t Failure() { return -static_cast<int32_t>(SaveOSError(errno)); }

int32_t ShareRefused() {
  SaveOSError(EACCES);
  return -static_cast<int32_t>(TOLVAN_OSEACCES);
}

// Opens `path` read-write (or read-only when it cannot be written) and takes
// the write lock on the share byte, so that no other process has the file
// open while the caller deletes or renames it. Answers the descriptor, or a
// negative engine code.
int LockForRemoval(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  bool writable = fd >= 0;
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure();
  bool free = writable ? SetLock(fd, F_WRLCK, TPhysicalFile::kShareByte, 1)
                       : !RangeLockedElsewhere(fd, TPhysicalFile::kShareByte, 1);
  if (!free) {
    ::close(fd);
    return ShareRefused();
  }
  return fd;
}

}  // namespace

bool RangeLockedElsewhere(int fd, int64_t offset, int64_t length) {
  struct flock fl = LockRequest(F_WRLCK, offset, length);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

TPhysicalFile::~TPhysicalFile() { CloseDescriptor(); }

void TPhysicalFile::BeginChange() {
  // Only writers holding Access_ store the counter, so a load and a store
  // do. The fence keeps the odd value ahead of the change itself.
  Sequence_.store(Sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void TPhysicalFile::EndChange() {
  Sequence_.store(Sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void TPhysicalFile::SetDescriptor(int fd, bool writable, bool shareExclusive) {
  BeginChange();
  if (Fd() >= 0) ::close(Fd());  // drops every OFD lock of the descriptor
  Fd_.store(fd, std::memory_order_relaxed);
  EndChange();
  FdWritable_ = writable;
  ShareExclusive_ = shareExclusive;
  Position_ = 0;
}

void TPhysicalFile::CloseDescriptor() {
  SetDescriptor(-1, false, false);
  std::lock_guard guard(RangeLock_);
  Ranges_.Clear();
}

int64_t TPhysicalFile::GetSize() {
  std::lock_guard guard(Access_);
  if (Fd() < 0) return 0;
  // fstat, not a seek to the end: every handle shares one position, and
  // asking for the size must not move it.
  struct stat st;
  return ::fstat(Fd(), &st) == 0 ? st.st_size : 0;
}

int64_t TPhysicalFile::CreateFile() {
  std::lock_guard guard(Access_);
  if (int32_t refused = RefuseDetached()) return refused;
  if (Fd() >= 0) return ShareRefused();
  // An existing file in another case is the same file; a new one gets a
  // lower-case name.
  const TResolvedFileName resolved = ResolveAndStatFileName(Name_);
  std::string path = resolved.Path;
  const bool exists = resolved.Exists;
  if (exists && NoReplace) {
    SaveOSError(EEXIST);
    return -static_cast<int64_t>(TOLVAN_OSEACCES);
  }
  if (!exists) path = LowerFileNamePart(Name_);
  // No O_TRUNC: the file is emptied only once the share byte shows that no
  // other process has it open. O_EXCL makes a create that must not replace
  // anything lose a race with another process cleanly.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (NoReplace ? O_EXCL : 0), 0666);
  if (fd < 0) return Failure();
  if (!exists) TPowerCut::NoteCreated(path);
  if (!SetLock(fd, F_WRLCK, kShareByte, 1)) {
    ::close(fd);
    return ShareRefused();
  }
  // No read of this object can be under way (it has no descriptor yet), so
  // emptying the file needs no change of the sequence; taking the new
  // descriptor below is one. A file already empty (just made) is not cut:
  // on ext4 a cut to length 0 marks the file for writing out at its close
  // (replace-by-truncate), which would start disk writes of a short-lived
  // file such as a table's journal.
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size != 0) TPowerCut::NoteWrite(fd, path, 0, st.st_size);
  if ((::fstat(fd, &st) != 0 || st.st_size != 0) && ::ftruncate(fd, 0) != 0) {
    int32_t code = Failure();
    ::close(fd);
    return code;
  }
  SetDescriptor(fd, true, true);
  Name_ = path;
  ReadOnly = false;
  ReadOnlyForced = false;
  return TBaseFile::CreateFile();
}

int64_t TPhysicalFile::OpenFile() {
  std::lock_guard guard(Access_);
  if (int32_t refused = RefuseDetached()) return refused;
  if (Handles_.empty() && Fd() < 0) {
    ReadOnlyForced = false;
    // A file that opens for writing under its own name is what the checks
    // below would find (the name resolves to itself, the file is writable):
    // they cost three system calls per open, the journal's at every commit.
    // Anything else goes the whole way.
    int fd = ReadOnly ? -1 : ::open(Name_.c_str(), O_RDWR | O_CLOEXEC);
    std::string path = Name_;
    if (fd < 0) {
      path = ResolveFileName(Name_);
      uint8_t state = FileReadOnlyState(path);
      if (state == 255) return Failure();
      if (state == 1) {
        ReadOnly = true;
        ReadOnlyForced = true;
      }
      fd = ::open(path.c_str(), (ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    }
    if (fd < 0) {
      if (ReadOnly) return Failure();
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return Failure();
      ReadOnly = true;
    }
    bool writable = !ReadOnly;
    // A read-only descriptor cannot hold a write lock, so an exclusive open
    // of a read-only file takes the shared lock: other processes can still
    // open the file shared, but not exclusively, nor create, delete or
    // rename it.
    short share = Exclusive && writable ? F_WRLCK : F_RDLCK;
    if (!SetLock(fd, share, kShareByte, 1)) {
      ::close(fd);
      return ShareRefused();
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    SetDescriptor(fd, writable, share == F_WRLCK);
    Name_ = path;
  }
  return TBaseFile::OpenFile();
}

void TPhysicalFile::CloseFile(uint32_t handle) {
  std::lock_guard guard(Access_);
  TBaseFile::CloseFile(handle);
  if (Handles_.empty()) CloseDescriptor();
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
  std::lock_guard guard(Access_);
  if (Fd() >= 0) return ShareRefused();
  if (TFileFaults::ShouldFail(TFileOp::Rename)) return -static_cast<int32_t>(SaveOSError(EIO));
  std::string from = ResolveFileName(Name_);
  std::string to = ResolveFileName(newName);
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    if (CompareNameItems(from, to) != 0) {
      SaveOSError(EEXIST);
      return -static_cast<int32_t>(TOLVAN_OSEACCES);
    }
  } else {
    to = LowerFileNamePart(newName);
  }
  int fd = LockForRemoval(from);
  if (fd < 0) return fd;
  int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: a hard link also refuses an
    // existing target.
    rc = ::link(from.c_str(), to.c_str());
    if (rc == 0) rc = ::unlink(from.c_str());
  }
  int32_t result = rc == 0 ? 0 : Failure();
  ::close(fd);
  if (result == 0) TPowerCut::NoteRenamed(from, to);
  if (result == 0) Name_ = to;
  return result;
}

int32_t TPhysicalFile::Delete() {
  std::lock_guard guard(Access_);
  if (Fd() >= 0) return ShareRefused();
  std::string path = ResolveFileName(Name_);
  int fd = LockForRemoval(path);
  if (fd < 0) return fd;
  TPowerCut::NoteRemoving(path);
  int32_t result = ::unlink(path.c_str()) == 0 ? 0 : Failure();
  if (result != 0) TPowerCut::NoteRemoveFailed(path);
  ::close(fd);
  return result;
}

int32_t TPhysicalFile::Read(uint32_t, void* buffer, int32_t count) {
  std::lock_guard guard(Access_);
  if (Fd() < 0 || count < 0) return -1;
  if (TFileFaults::ShouldFail(TFileOp::Read)) return -1;
  int64_t done = 0;
  const int32_t n = ReadFrom(Position_, buffer, count, done);
  Position_ += done;  // as a plain read would have, also past a failure
  return n;
}

int32_t TPhysicalFile::ReadParts(uint32_t, iovec* parts, int count) {
  std::lock_guard guard(Access_);
  if (Fd() < 0 || count < 0) return -1;
  if (TFileFaults::ShouldFail(TFileOp::Read)) return -1;
  int64_t done = 0;
  const int32_t n = ReadPartsFrom(Position_, parts, count, done);
  Position_ += done;
  return n;
}

// The positioned reads are a block read of the buffer cache: without a
// change under way, one pread between two loads of the sequence counter (see
// diskfile.h). Whichever way a read goes, the fault is asked once.
int32_t TPhysicalFile::ReadAt(uint32_t, int64_t offset, void* buffer, int32_t count) {
  ssize_t n = -1;
  if (count > 0 && offset >= 0 &&
      ReadUnchanged([&](int fd) { return ::pread(fd, buffer, static_cast<size_t>(count), offset); },
                    n) &&
      n == count) {
    return TFileFaults::ShouldFail(TFileOp::Read) ? -1 : count;
  }
  return ReadAtLocked(offset, buffer, count);
}

int32_t TPhysicalFile::ReadPartsAt(uint32_t, int64_t offset, iovec* parts, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].iov_len;
  ssize_t n = -1;
  if (count > 0 && count <= IOV_MAX && offset >= 0 && total > 0 && total <= INT32_MAX &&
      ReadUnchanged([&](int fd) { return ::preadv(fd, parts, count, offset); }, n) && n >= 0 &&
      static_cast<size_t>(n) == total) {
    return TFileFaults::ShouldFail(TFileOp::Read) ? -1 : static_cast<int32_t>(total);
  }
  return ReadPartsAtLocked(offset, parts, count);
}

int32_t TPhysicalFile::ReadAtLocked(int64_t offset, void* buffer, int32_t count) {
  std::lock_guard guard(Access_);
  if (!ValidPosition(offset) || Fd() < 0 || count < 0) return -1;
  if (TFileFaults::ShouldFail(TFileOp::Read)) return -1;
  int64_t done = 0;
  return ReadFrom(offset, buffer, count, done);
}

int32_t TPhysicalFile::ReadPartsAtLocked(int64_t offset, iovec* parts, int count) {
  std::lock_guard guard(Access_);
  if (!ValidPosition(offset) || Fd() < 0 || count < 0) return -1;
  if (TFileFaults::ShouldFail(TFileOp::Read)) return -1;
  int64_t done = 0;
  return ReadPartsFrom(offset, parts, count, done);
}

int32_t TPhysicalFile::ReadFrom(int64_t at, void* buffer, int32_t count, int64_t& done) {
  // One pread nearly always brings everything; the other cases are ReadRest's.
  const ssize_t n = count > 0 ? ::pread(Fd(), buffer, static_cast<size_t>(count), at) : 0;
  if (n != count) return ReadRest(at, static_cast<uint8_t*>(buffer), count, n, done);
  done = count;
  return count;
}

int32_t TPhysicalFile::ReadRest(int64_t at, uint8_t* target, int32_t count, ssize_t n,
                                int64_t& done) {
  int32_t got = 0;
  for (;;) {
    if (n < 0 && errno != EINTR) {
      done = got;
      return -1;
    }
    if (n == 0) break;  // the end of the file
    if (n > 0) got += static_cast<int32_t>(n);
    if (got == count) break;
    n = ::pread(Fd(), target + got, static_cast<size_t>(count - got), at + got);
  }
  done = got;
  return got;
}

int32_t TPhysicalFile::ReadPartsFrom(int64_t at, iovec* parts, int count, int64_t& done) {
  done = 0;
  int i = 0;
  while (i < count) {
    ssize_t n = ::preadv(Fd(), parts + i, std::min(count - i, IOV_MAX), at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? -1 : static_cast<int32_t>(done);
    done += n;
    // Past the parts filled; a part filled in part goes on where it stopped.
    auto left = static_cast<size_t>(n);
    while (i < count && left >= parts[i].iov_len) {
      left -= parts[i].iov_len;
      ++i;
    }
    if (left > 0) {
      parts[i].iov_base = static_cast<uint8_t*>(parts[i].iov_base) + left;
      parts[i].iov_len -= left;
    }
  }
  return static_cast<int32_t>(done);
}

int32_t TPhysicalFile::Write(uint32_t, const void* buffer, int32_t count) {
  std::lock_guard guard(Access_);
  const int fd = Fd();
  if (fd < 0 || count < 0 || !FdWritable_) return -1;
  if (TFileFaults::ShouldFail(TFileOp::Write)) return -1;
  if (TPowerCut::Recording()) {
    TPowerCut::NoteWrite(fd, Name_, Position_, count == 0 ? INT64_MAX - Position_ : count);
  }
  BeginChange();
  if (count == 0) {
    const int rc = ::ftruncate(fd, Position_);
    EndChange();
    return rc == 0 ? 0 : -1;
  }
  int32_t done = 0;
  const auto* source = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = ::pwrite(fd, source + done, static_cast<size_t>(count - done), Position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  EndChange();
  Position_ += done;
  return done > 0 ? done : -1;
}

bool TPhysicalFile::EmptyUncounted(bool durable) {
  std::lock_guard guard(Access_);
  const int fd = Fd();
  if (fd < 0 || !FdWritable_) return false;
  TPowerCut::NoteWrite(fd, Name_, 0, INT64_MAX);
  BeginChange();
  const bool cut = ::ftruncate(fd, 0) == 0;
  EndChange();
  return cut && (!durable || Synced(fd));
}

bool TPhysicalFile::OverwriteUncounted(int64_t offset, const void* bytes, size_t count,
                                       bool durable) {
  std::lock_guard guard(Access_);
  const int fd = Fd();
  if (fd < 0 || !FdWritable_) return false;
  TPowerCut::NoteWrite(fd, Name_, offset, static_cast<int64_t>(count));
  BeginChange();
  ssize_t n = 0;
  do {
    n = ::pwrite(fd, bytes, count, offset);
  } while (n < 0 && errno == EINTR);
  EndChange();
  return n == static_cast<ssize_t>(count) && (!durable || Synced(fd));
}

bool TPhysicalFile::Flush(uint32_t) {
  std::lock_guard guard(Access_);
  if (TFileFaults::ShouldFail(TFileOp::Flush)) return false;
  return Fd() >= 0 && Synced(Fd());
}

bool TPhysicalFile::Synced(int fd) {
  if (TFileFaults::ShouldFail(TFileOp::Sync) || ::fdatasync(fd) != 0) return false;
  TPowerCut::NoteSynced(Name_);
  return true;
}

int64_t TPhysicalFile::Seek(uint32_t, int origin, int64_t offset) {
  std::lock_guard guard(Access_);
  if (Fd() < 0) return 0;
  int64_t from = 0;
  if (origin == 1) {
    from = Position_;
  } else if (origin != 0) {
    struct stat st;
    if (::fstat(Fd(), &st) != 0) return -1;
    from = st.st_size;
  }
  // The answers of lseek: a position before the start or past the largest
  // offset fails and leaves the position where it was.
  int64_t to = 0;
  if (__builtin_add_overflow(from, offset, &to)) {
    errno = EOVERFLOW;
    return -1;
  }
  return SetPosition(to) ? to : -1;
}

bool TPhysicalFile::ValidPosition(int64_t to) const {
  if (to < 0) {
    errno = EINVAL;
    return false;
  }
  // Every file system the engine runs on holds files far larger than this;
  // past it the file system itself is asked whether the position is valid.
  // (The descriptor's own offset is never used: reads and writes say theirs.)
  return to < kCheckedPosition || ::lseek(Fd(), to, SEEK_SET) >= 0;
}

bool TPhysicalFile::SetPosition(int64_t to) {
  if (!ValidPosition(to)) return false;
  Position_ = to;
  return true;
}

bool TPhysicalFile::LockRegion(int64_t offset, int64_t length) {
  return LockSpan(offset, length, false);
}

bool TPhysicalFile::LockBytes(int64_t offset, int64_t length) {
  // One request for the span; the system splits it again at each byte's
  // own unlock.
  return LockSpan(offset, length, true);
}

bool TPhysicalFile::LockSpan(int64_t offset, int64_t length, bool byteByByte) {
  std::lock_guard access(Access_);
  std::lock_guard guard(RangeLock_);
  if (Fd() < 0) return false;
  // The list takes the range first (refusing one that overlaps a held
  // range, before any system call) and gives it back when the lock is
  // refused after all: both under the range lock, so nobody sees it there
  // meanwhile.
  if (!(byteByByte ? Ranges_.AddBytes(offset, length) : Ranges_.Add(offset, length))) {
    return false;
  }
  // A range reaching the share byte would replace this descriptor's share
  // lock (one descriptor's locks merge), and its unlock would drop it.
  if (offset + (length - 1) >= kShareByte ||
      (!ShareExclusive_ && !SetLock(Fd(), FdWritable_ ? F_WRLCK : F_RDLCK, offset, length))) {
    if (byteByByte) {
      Ranges_.RemoveWithin(offset, length);
    } else {
      Ranges_.Remove(offset);
    }
    return false;
  }
  return true;
}

bool TPhysicalFile::LockRegionOver(int64_t offset, int64_t length, size_t ownInside) {
  std::lock_guard access(Access_);
  std::lock_guard guard(RangeLock_);
  if (Fd() < 0 || offset + (length - 1) >= kShareByte) return false;
  if (!Ranges_.OnlyWithin(offset, length, ownInside)) return false;
  // One descriptor's locks merge: the range takes in the bytes it already
  // holds there, and is refused only for another process's.
  if (!ShareExclusive_ && !SetLock(Fd(), FdWritable_ ? F_WRLCK : F_RDLCK, offset, length)) {
    return false;
  }
  Ranges_.RemoveWithin(offset, length);
  Ranges_.Add(offset, length);
  return true;
}

bool TPhysicalFile::RegionLocked(int64_t offset, int64_t length) {
  std::lock_guard access(Access_);
  std::lock_guard guard(RangeLock_);
  if (!Ranges_.CanAdd(offset, length)) return true;
  // An exclusively shared file takes no system locks: no other process has
  // it open.
  return Fd() >= 0 && !ShareExclusive_ && RangeLockedElsewhere(Fd(), offset, length);
}

bool TPhysicalFile::UnlockRegion(int64_t offset, int64_t) {
  std::lock_guard access(Access_);
  std::lock_guard guard(RangeLock_);
  const int64_t length = Ranges_.LengthAt(offset);
  if (Fd() < 0 || length == 0) return false;
  if (!ShareExclusive_ && !SetLock(Fd(), F_UNLCK, offset, length)) return false;
  Ranges_.Remove(offset);
  return true;
}

bool TPhysicalFile::UnlockRegions(int64_t offset, int64_t length) {
  std::lock_guard access(Access_);
  std::lock_guard guard(RangeLock_);
  // Only bytes this process holds are in the span: one unlock releases
  // exactly them, whoever in the process took each.
  if (Fd() < 0 || !Ranges_.Tiles(offset, length)) return false;
  if (!ShareExclusive_ && !SetLock(Fd(), F_UNLCK, offset, length)) return false;
  Ranges_.RemoveWithin(offset, length);
  return true;
}

size_t TPhysicalFile::UnlockRegionList(std::span<const TByteRange> ranges) {
  std::lock_guard access(Access_);
  std::lock_guard guard(RangeLock_);
  if (Fd() < 0) return 0;
  // The ranges from `first` up to `end` go with one system unlock of the
  // span from the first one's start to the last one's end; every byte of
  // the span that is not theirs lies in a gap that holds no range of this
  // process, where the unlock changes nothing.
  size_t first = 0;
  const auto release = [&](size_t end) {
    if (end == first) return true;
    const int64_t offset = ranges[first].Offset;
    const int64_t length = ranges[end - 1].Offset + ranges[end - 1].Length - offset;
    if (!ShareExclusive_ && !SetLock(Fd(), F_UNLCK, offset, length)) return false;
    Ranges_.RemoveWithin(offset, length);
    first = end;
    return true;
  };
  for (size_t i = 0; i < ranges.size(); ++i) {
    const TByteRange& range = ranges[i];
    const bool covered = Ranges_.Tiles(range.Offset, range.Length);
    if (i > first) {
      const int64_t gap = ranges[i - 1].Offset + ranges[i - 1].Length;
      const bool joins = covered && range.Offset >= gap &&
                         (range.Offset == gap || Ranges_.CanAdd(gap, range.Offset - gap));
      if (!joins && !release(i)) return first;
    }
    if (!covered) return i;
  }
  return release(ranges.size()) ? ranges.size() : first;
}

}  // namespace tolvan
