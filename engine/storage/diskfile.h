// A file on disk behind one descriptor shared by every engine handle on it,
// with the Windows share modes and byte-range locks built on Linux
// open-file-description locks (F_OFD_SETLK).
//
// Handles have no position of their own: all share one position, so a caller
// holds the access lock (basefile.h) across a seek and the read or write that
// follows it. The object keeps that position itself and reads and writes at
// it with pread and pwrite: a seek costs no system call, and a seek with its
// read or write costs one, also when the read is scattered over many parts.
#pragma once

#include <sys/types.h>

#include <atomic>

#include "engine/storage/basefile.h"

namespace tolvan {

// Share modes rest on one reserved lock byte far past every engine lock (the
// last byte a file offset can name): a shared open holds a read lock on it, an
// exclusive open or a create a write lock. So a process is refused an
// exclusive open of a file another process has open, any open of a file
// another process holds exclusively, and a create that would empty a file
// another process has open. Delete and rename first take the write lock on
// the byte themselves, so they are refused while another process has the file
// open, and a rename never replaces an existing file.
//
// Range locks are exclusive OS locks on the shared descriptor, checked first
// against this process's own range list (basefile.h): one descriptor never
// conflicts with itself, and two sessions of one process must still exclude
// each other. A range that reaches the share byte is refused. While the
// descriptor holds the share byte's write lock (an exclusive open or a
// create) no other process can open the file to meet its ranges, so they
// are kept in the list alone, without a system call. Linux grants
// exclusive locks only on a writable descriptor; a file opened read-only
// takes shared OS locks instead, which still exclude every writer.
//
// Failures answer the negated engine code of the OS error (SaveOSError, so
// the thread's next engine error carries the native number), -11013 for a
// refused share mode or a rename onto an existing name.
//
// Positioned reads (ReadAt, ReadPartsAt: every block read of the buffer
// cache) take no lock when nothing is changing: the lock's two atomic
// operations cost some 6% of a one-block pread. A sequence counter stands in
// for the lock:
// - Writers, under the access lock as before (which keeps them one at a
//   time), make the counter odd before they change the file's bytes (pwrite,
//   ftruncate) or its descriptor (open, close), and even again after.
// - A reader loads the counter; when it is even and the descriptor open, it
//   preads straight at the offset and loads the counter again. An unchanged
//   counter and a whole read are answered; anything else (a change under
//   way or in between, a short read, a failure) is thrown away and the read
//   done again under the access lock, which answers exactly as it always did.
// - No read is ever answered from a write half done: a pwrite runs wholly
//   inside an odd stretch, so a pread that saw any of its bytes finds the
//   counter odd or moved (the kernel orders the two calls on the file, the
//   fences order the counter around them).
// - No read is ever answered from another file: the descriptor's number may
//   be closed under a reader and reused by another open, but the close made
//   the counter move first, so a pread that reached the other file is
//   discarded; a pread changes nothing, so it did no harm there.
// Positioned reads leave the shared position where it is (basefile.h).
class TPhysicalFile : public TBaseFile {
 public:
  // The offset of the reserved share-mode byte.
  static constexpr int64_t kShareByte = INT64_MAX;

  using TBaseFile::TBaseFile;
  ~TPhysicalFile() override;

  int64_t GetSize() override;
  int64_t CreateFile() override;
  int64_t OpenFile() override;
  void CloseFile(uint32_t handle) override;
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  int32_t Read(uint32_t handle, void* buffer, int32_t count) override;
  // One preadv for up to IOV_MAX parts.
  int32_t ReadParts(uint32_t handle, iovec* parts, int count) override;
  int32_t ReadAt(uint32_t handle, int64_t offset, void* buffer, int32_t count) override;
  int32_t ReadPartsAt(uint32_t handle, int64_t offset, iovec* parts, int count) override;
  int32_t Write(uint32_t handle, const void* buffer, int32_t count) override;
  bool Flush(uint32_t handle) override;
  int64_t Seek(uint32_t handle, int origin, int64_t offset) override;
  bool LockRegion(int64_t offset, int64_t length) override;
  bool LockBytes(int64_t offset, int64_t length) override;
  bool LockRegionOver(int64_t offset, int64_t length, size_t ownInside) override;
  bool UnlockRegion(int64_t offset, int64_t length) override;
  bool RegionLocked(int64_t offset, int64_t length) override;
  bool UnlockRegions(int64_t offset, int64_t length) override;
  // One system unlock for each group of neighbours (basefile.h).
  size_t UnlockRegionList(std::span<const TByteRange> ranges) override;
  // Cuts the file to length 0 through its own descriptor, synced when
  // `durable`, as a change of the sequence but outside the writes that
  // faults count (filefaults.h; its sync is counted as every sync is): for
  // a file emptied straight through the OS (the retired rollback journal). False without a writable descriptor or
  // when the OS refused.
  bool EmptyUncounted(bool durable);
  // Writes `count` bytes at `offset` through the file's own descriptor, in
  // the same way (uncounted, a change of the sequence, synced when
  // `durable`): the retired rollback journal's header made void. False
  // without a writable descriptor or when the OS refused or wrote less.
  bool OverwriteUncounted(int64_t offset, const void* bytes, size_t count, bool durable);

 protected:
  void ReleaseContent() override { CloseDescriptor(); }

 private:
  void CloseDescriptor();
  // Locks the span with one request; listed as one range, or byte by byte
  // so that each byte can be released on its own.
  bool LockSpan(int64_t offset, int64_t length, bool byteByByte);
  // fdatasync of the descriptor; a success noted for power-cut tests.
  bool Synced(int fd);
  // Replaces the descriptor (-1: none) as one change of the sequence.
  void SetDescriptor(int fd, bool writable, bool shareExclusive);
  // Whether `to` is a position a seek from the start would accept (errno
  // set when not). Under Access_.
  bool ValidPosition(int64_t to) const;
  // Moves the shared position to `to` when valid. Under Access_.
  bool SetPosition(int64_t to);
  // The locked positioned reads: what ReadAt / ReadPartsAt answer when the
  // unlocked attempt does not serve.
  int32_t ReadAtLocked(int64_t offset, void* buffer, int32_t count);
  int32_t ReadPartsAtLocked(int64_t offset, iovec* parts, int count);
  // Reads at `at`, Access_ held, the descriptor open and the fault asked:
  // the bytes read (short only at the end of the file) or -1; `done` gets
  // the bytes that came, also when the read fails after some.
  int32_t ReadFrom(int64_t at, void* buffer, int32_t count, int64_t& done);
  int32_t ReadPartsFrom(int64_t at, iovec* parts, int count, int64_t& done);
  // The rest of a ReadFrom whose first pread answered `n` (not `count`): a
  // failure ends it, EINTR repeats the pread, a short read goes on where it
  // stopped, up to the end of the file. Rare: kept out of the read path.
  [[gnu::cold]] int32_t ReadRest(int64_t at, uint8_t* target, int32_t count, ssize_t n,
                                 int64_t& done);

  // One read, `read(fd)`, between two loads of the sequence counter (see
  // above): true, its answer in `n`, when no change was under way before it
  // nor came in between; false when the read must be done under Access_.
  template <class FRead>
  bool ReadUnchanged(FRead&& read, ssize_t& n) const {
    const uint32_t seen = Sequence_.load(std::memory_order_acquire);
    const int fd = Fd_.load(std::memory_order_relaxed);
    if ((seen & 1) != 0 || fd < 0) return false;
    n = read(fd);
    std::atomic_thread_fence(std::memory_order_acquire);
    return Sequence_.load(std::memory_order_relaxed) == seen;
  }
  // A change of the file's bytes or descriptor, under Access_ (see above).
  void BeginChange();
  void EndChange();
  // The descriptor as seen under Access_ (which orders it).
  int Fd() const { return Fd_.load(std::memory_order_relaxed); }

  std::atomic<uint32_t> Sequence_{0};  // odd while a change is under way
  std::atomic<int> Fd_{-1};            // written under Access_ in a change
  bool FdWritable_ = false;
  bool ShareExclusive_ = false;  // the share byte's write lock is held
  int64_t Position_ = 0;         // shared by every handle; guarded by Access_
};

// Whether another open file description (of any process) holds a lock that
// conflicts with an exclusive lock of [offset, offset + length) of the file
// behind `fd`. For tests and diagnostics.
bool RangeLockedElsewhere(int fd, int64_t offset, int64_t length);

}  // namespace tolvan
