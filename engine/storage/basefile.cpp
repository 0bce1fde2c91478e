/*
 * Keeps the bookkeeping of an open file: its numbered handles with their positions, its size and
 * the byte ranges locked on it. The base moves no data, so its reads and writes only shift
 * positions and the size. Handles, size and name change under the re-entrant access lock, which
 * lets one operation call another while holding it; the locked ranges have a mutex of their own.
 * The guard and suspension classes note each access lock in a per-thread table, so that a
 * suspension can give up all noted locks and later restore them to the same depth.
 */
#include "engine/storage/basefile.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/storage/filefaults.h"

namespace tolvan {

TBaseFile::TBaseFile(std::string name) : Name_(std::move(name)) { Handles_.reserve(64); }

int32_t TBaseFile::HandleCount() const {
  std::lock_guard guard(Access_);
  return static_cast<int32_t>(Handles_.size());
}

// ---- Access locks and the thread's record of them -------------------------

TAccessSuspension::TThreadHolds& TAccessSuspension::ThreadHolds() {
  thread_local TThreadHolds holds{};
  return holds;
}

// Searches from the newest hold back. An entry whose depth falls to 0 is closed over by shifting
// the later ones down, which keeps the order of taking.
void TAccessSuspension::Note(TBaseFile& file, int change) {
  TThreadHolds& holds = ThreadHolds();
  for (size_t i = holds.Count; i-- > 0;) {
    if (holds.Items[i].File != &file) continue;
    holds.Items[i].Depth += change;
    if (holds.Items[i].Depth <= 0) {
      std::copy(holds.Items + i + 1, holds.Items + holds.Count, holds.Items + i);
      --holds.Count;
    }
    return;
  }
  // A release whose hold was never recorded, because the table was full, also gets here and must
  // change nothing.
  if (change > 0 && holds.Count < TThreadHolds::kCapacity) {
    holds.Items[holds.Count++] = THeld{&file, change};
  }
}

void TBaseFile::EnterAccess() {
  Access_.lock();
  TAccessSuspension::Note(*this, 1);
}

void TBaseFile::LeaveAccess() {
  TAccessSuspension::Note(*this, -1);
  Access_.unlock();
}

TAccessGuard::TAccessGuard(TBaseFile& file) : First_(file) { file.EnterAccess(); }

TAccessGuard::TAccessGuard(TBaseFile& first, TBaseFile& second) : First_(first), Second_(&second) {
  // std::lock takes the second only by try_lock while holding the first and
  // backs off when that fails. The same file twice is one re-entrant lock.
  std::lock(first.Access_, second.Access_);
  // When both arguments are one file, the two notes make a single entry of depth 2, matching the
  // two LeaveAccess calls of the destructor.
  TAccessSuspension::Note(first, 1);
  TAccessSuspension::Note(second, 1);
}

TAccessGuard::~TAccessGuard() {
  if (Second_) Second_->LeaveAccess();
  First_.LeaveAccess();
}

// The holds are copied before anything is unlocked, and the table is emptied so that locks taken
// during the suspension are recorded afresh. Each lock is released as often as it was entered,
// since one unlock of a re-entered lock frees nothing.
TAccessSuspension::TAccessSuspension() {
  TThreadHolds& holds = ThreadHolds();
  Held_.assign(holds.Items, holds.Items + holds.Count);
  holds.Count = 0;
  for (size_t i = Held_.size(); i-- > 0;) {
    for (int d = 0; d < Held_[i].Depth; ++d) Held_[i].File->Access_.unlock();
  }
}

TAccessSuspension::~TAccessSuspension() {
  // All or nothing, as std::lock does: block on one lock, try the others,
  // and on a refusal let go of all and start over from the refused one, so
  // that no other thread is kept waiting by a partial set.
  size_t start = 0;
  while (!Held_.empty()) {
    Held_[start].File->Access_.lock();
    // The size stands for "none refused". With files A, B and C and start 0, a refusal by C sets
    // this to 2: B and then A are let go, and the next round waits on C first.
    size_t refused = Held_.size();
    for (size_t i = 0; i < Held_.size(); ++i) {
      if (i == start) continue;
      if (!Held_[i].File->Access_.try_lock()) {
        refused = i;
        break;
      }
    }
    if (refused == Held_.size()) break;
    for (size_t i = 0; i < refused; ++i) {
      if (i != start) Held_[i].File->Access_.unlock();
    }
    Held_[start].File->Access_.unlock();
    start = refused;
    std::this_thread::yield();
  }
  // The loop above took each lock once, so a depth of 3 needs two more.
  for (const THeld& held : Held_) {
    for (int d = 1; d < held.Depth; ++d) held.File->Access_.lock();  // re-entrant: at once
  }
  // Back in front of any taken meanwhile, as they were.
  TThreadHolds& holds = ThreadHolds();
  // With 3 holds restored and 1 taken meanwhile, the later one moves from slot 0 to slot 3 and the
  // count becomes 4. The move runs backward because source and target may overlap.
  const size_t kept = std::min(Held_.size(), TThreadHolds::kCapacity);
  const size_t later = std::min(holds.Count, TThreadHolds::kCapacity - kept);
  std::copy_backward(holds.Items, holds.Items + later, holds.Items + kept + later);
  std::copy(Held_.begin(), Held_.begin() + static_cast<std::ptrdiff_t>(kept), holds.Items);
  holds.Count = kept + later;
}

// ---- Handles and I/O --------------------------------------------------------

int TBaseFile::FindHandle(uint32_t id) const {
  for (size_t i = 0; i < Handles_.size(); ++i) {
    if (Handles_[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

// The pointer goes into the handle vector, so it is good only until a handle is added or removed;
// use it under the access lock.
TBaseFile::THandle* TBaseFile::Handle(uint32_t id) {
  int i = FindHandle(id);
  return i < 0 ? nullptr : &Handles_[static_cast<size_t>(i)];
}

int64_t TBaseFile::AddHandle() {
  std::lock_guard guard(Access_);
  // IDs are never reused while the object lives; after 2^32 - 1 opens the
  // counter would wrap, so skip any ID still in use.
  do {
    ++LastHandleId_;
  } while (LastHandleId_ == 0 || FindHandle(LastHandleId_) >= 0);
  // The ID is answered as 64 bits, so even one above INT32_MAX stays positive and can't be taken
  // for an error code.
  Handles_.push_back(THandle{LastHandleId_, 0});
  return LastHandleId_;
}

int32_t TBaseFile::RefuseDetached() const {
  return Detached_ ? -static_cast<int32_t>(TOLVAN_OSEBADF) : 0;
}

// Holds the access lock throughout, which CloseFile re-enters. An override of CloseFile must
// really remove the handle, or the loop here never ends. A second call returns at once.
void TBaseFile::Detach() {
  std::lock_guard guard(Access_);
  if (Detached_) return;
  // Last first, through the kind's own close: a disk file closes its
  // descriptor (dropping its OS locks) with the last handle.
  while (!Handles_.empty()) CloseFile(Handles_.back().Id);
  ReleaseContent();
  {
    std::lock_guard ranges(RangeLock_);
    Ranges_.Clear();
  }
  Detached_ = true;
}

void TBaseFile::ReleaseContent() { Size_ = 0; }

int64_t TBaseFile::GetSize() {
  std::lock_guard guard(Access_);
  return Size_;
}

// Handles already open keep their positions, which may now lie past the end; reads there answer 0.
int64_t TBaseFile::CreateFile() {
  std::lock_guard guard(Access_);
  if (int32_t refused = RefuseDetached()) return refused;
  Size_ = 0;
  return AddHandle();
}

int64_t TBaseFile::OpenFile() {
  std::lock_guard guard(Access_);
  if (int32_t refused = RefuseDetached()) return refused;
  return AddHandle();
}

void TBaseFile::CloseFile(uint32_t handle) {
  std::lock_guard guard(Access_);
  int i = FindHandle(handle);
  if (i >= 0) Handles_.erase(Handles_.begin() + i);
}

int32_t TBaseFile::Rename(const std::string& newName) {
  std::lock_guard guard(Access_);
  if (TFileFaults::ShouldFail(TFileOp::Rename)) return -static_cast<int32_t>(SaveOSError(EIO));
  Name_ = newName;
  return 0;
}

int32_t TBaseFile::Delete() { return 0; }

// With size 100 and position 90, a count of 20 answers 10 and leaves the position at 100. The
// buffer isn't touched.
int32_t TBaseFile::Read(uint32_t handle, void*, int32_t count) {
  std::lock_guard guard(Access_);
  THandle* h = Handle(handle);
  if (!h || count <= 0 || h->Position < 0 || h->Position >= Size_) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, Size_ - h->Position));
  h->Position += n;
  return n;
}

// Each Read locks for itself; AtOffset holds the lock across all parts. With 15 bytes left, two
// parts of 10 give 10 + 5 = 15. A failure answers -1 even if earlier parts were read.
int32_t TBaseFile::ReadParts(uint32_t handle, iovec* parts, int count) {
  int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    const auto length = static_cast<int32_t>(parts[i].iov_len);
    int32_t n = Read(handle, parts[i].iov_base, length);
    if (n < 0) return -1;
    done += n;
    if (n < length) break;
  }
  return static_cast<int32_t>(done);
}

template <typename TRead>
int32_t TBaseFile::AtOffset(uint32_t handle, int64_t offset, const TRead& read) {
  std::lock_guard guard(Access_);
  if (offset < 0) return -1;
  // A move by 0 from the current position just reports it. The position is put back after a failed
  // read too.
  const int64_t kept = Seek(handle, 1, 0);
  if (Seek(handle, 0, offset) != offset) return -1;
  const int32_t n = read();
  Seek(handle, 0, kept);
  return n;
}

// The handle's position is put back: positioned reads never move it
// (basefile.h). An unknown handle seeks nowhere and reads nothing.
int32_t TBaseFile::ReadAt(uint32_t handle, int64_t offset, void* buffer, int32_t count) {
  return AtOffset(handle, offset, [&] { return Read(handle, buffer, count); });
}

int32_t TBaseFile::ReadPartsAt(uint32_t handle, int64_t offset, iovec* parts, int count) {
  return AtOffset(handle, offset, [&] { return ReadParts(handle, parts, count); });
}

int32_t TBaseFile::Write(uint32_t handle, const void*, int32_t count) {
  std::lock_guard guard(Access_);
  THandle* h = Handle(handle);
  if (!h) return 0;
  if (count < 0 || h->Position < 0) return -1;
  // Truncates or extends: at position 40 a size of 100 becomes 40, at position 150 it becomes 150.
  if (count == 0) {
    Size_ = h->Position;
    return 0;
  }
  // Compares by subtraction, as the sum itself could overflow. On refusal neither position nor
  // size has changed.
  if (h->Position > std::numeric_limits<int64_t>::max() - count) return -1;
  h->Position += count;
  Size_ = std::max(Size_, h->Position);
  return count;
}

bool TBaseFile::Flush(uint32_t) { return !TFileFaults::ShouldFail(TFileOp::Flush); }

// Any origin but 0 and 1 counts from the end. A negative result is stored as it is; Read then
// answers 0 and Write -1.
int64_t TBaseFile::Seek(uint32_t handle, int origin, int64_t offset) {
  std::lock_guard guard(Access_);
  THandle* h = Handle(handle);
  if (!h) return 0;
  int64_t from = origin == 0 ? 0 : origin == 1 ? h->Position : Size_;
  int64_t to = 0;
  if (__builtin_add_overflow(from, offset, &to)) return -1;
  h->Position = to;
  return to;
}

bool TBaseFile::LockRegion(int64_t offset, int64_t length) {
  std::lock_guard guard(RangeLock_);
  return Ranges_.Add(offset, length);
}

bool TBaseFile::LockBytes(int64_t offset, int64_t length) {
  std::lock_guard guard(RangeLock_);
  if (!Ranges_.CanAdd(offset, length)) return false;
  Ranges_.AddBytes(offset, length);
  return true;
}

// Check, removal and new lock happen under one hold of the mutex, so no other thread can take a
// byte in between.
bool TBaseFile::LockRegionOver(int64_t offset, int64_t length, size_t ownInside) {
  std::lock_guard guard(RangeLock_);
  if (!Ranges_.OnlyWithin(offset, length, ownInside)) return false;
  Ranges_.RemoveWithin(offset, length);
  return Ranges_.Add(offset, length);
}

bool TBaseFile::RegionLocked(int64_t offset, int64_t length) {
  std::lock_guard guard(RangeLock_);
  return !Ranges_.CanAdd(offset, length);
}

bool TBaseFile::UnlockRegion(int64_t offset, int64_t) {
  std::lock_guard guard(RangeLock_);
  return Ranges_.Remove(offset);
}

bool TBaseFile::UnlockRegions(int64_t offset, int64_t length) {
  std::lock_guard guard(RangeLock_);
  if (!Ranges_.Tiles(offset, length)) return false;
  Ranges_.RemoveWithin(offset, length);
  return true;
}

// The mutex is taken anew for each range, so the list as a whole is not one step.
size_t TBaseFile::UnlockRegionList(std::span<const TByteRange> ranges) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (!UnlockRegions(ranges[i].Offset, ranges[i].Length)) return i;
  }
  return ranges.size();
}

}  // namespace tolvan
