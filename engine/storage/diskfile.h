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
// each other. A range that reaches the share byte is refused. Linux grants
// exclusive locks only on a writable descriptor; a file opened read-only
// takes shared OS locks instead, which still exclude every writer.
//
// Failures answer the negated engine code of the OS error (SaveOSError, so
// the thread's next engine error carries the native number), -11013 for a
// refused share mode or a rename onto an existing name.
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
  bool UnlockRegion(int64_t offset, int64_t length) override;

 protected:
  void ReleaseContent() override { CloseDescriptor(); }

 private:
  void CloseDescriptor();
  // Moves the shared position to `to` as a seek from the start would;
  // false, leaving it, when `to` is not a valid position. Under Access_.
  bool SetPosition(int64_t to);
  // Read and ReadParts at the shared position, Access_ held.
  int32_t ReadHere(void* buffer, int32_t count);
  int32_t ReadPartsHere(iovec* parts, int count);
  // The rest of a ReadHere whose first pread answered `n` (not `count`): a
  // failure ends it, EINTR repeats the pread, a short read goes on where it
  // stopped, up to the end of the file. Rare: kept out of the read path.
  [[gnu::cold]] int32_t ReadRest(uint8_t* target, int32_t count, ssize_t n);

  int Fd_ = -1;
  bool FdWritable_ = false;
  int64_t Position_ = 0;  // shared by every handle; guarded by Access_
};

// Whether another open file description (of any process) holds a lock that
// conflicts with an exclusive lock of [offset, offset + length) of the file
// behind `fd`. For tests and diagnostics.
bool RangeLockedElsewhere(int fd, int64_t offset, int64_t length);

}  // namespace tolvan
