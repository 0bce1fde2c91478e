// The file store under every engine file: one object per file name, shared by
// all engine files that open the name, handing out numbered handles on it.
// Two kinds: TPhysicalFile (diskfile.h) and TMemoryFile (memoryfile.h).
//
// Lock order of the file layer, outermost first:
//   1. a list lock of the open-file registry (openfiles.h); one at a time;
//   2. base files' access locks; two are taken together by TAccessGuard,
//      which never waits for one while holding the other;
//   3. a base file's range lock (RangeLock_);
//   4. the OS's own locks of the descriptor.
// A thread never waits for a lock of a rank above one it holds. The one
// inversion that callers could cause, a registry call (open, close, rename,
// delete, ...) made inside an access scope, is turned round by the registry:
// it releases the calling thread's access locks (those taken by TAccessGuard
// or EnterAccess) for the call and takes them back when its list lock is
// gone (TAccessSuspension).
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/accesslock.h"
#include "engine/storage/rangelocks.h"

namespace tolvan {

// Operations answer numbers, never raise: a handle ID, a byte count, a
// position, a flag, or a negative engine error code (-11010 missing, -11013
// in use, ... see diskfile.h). The engine file (enginefile.h) turns failures
// into engine errors.
//
// Ownership: the registry and every engine file holding a handle share the
// object (std::shared_ptr), so it outlives the registry's list. When the
// engine is deactivated the registry detaches each listed file: its handles,
// range locks, descriptor and content go at once, and the object stays only
// as a tombstone that answers every later operation as for an unknown handle.
class TBaseFile {
 public:
  explicit TBaseFile(std::string name);
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // Option bytes, set by the open-file registry before CreateFile/OpenFile.
  bool Exclusive = false;       // no sharing with other users of the file
  bool ReadOnly = false;        // in: asked; out: in effect
  bool ReadOnlyForced = false;  // out: the file itself is marked read-only
  bool Temporary = false;       // deleted by the registry at its last close
  bool Hidden = false;
  bool NoReplace = false;  // CreateFile refuses an existing file (EEXIST)

  const std::string& Name() const { return Name_; }
  void SetName(std::string name) { Name_ = std::move(name); }
  // The number of open handles, at full width: a count cut to 16 bits could
  // wrap and make an open file look unused to the registry.
  // Read under the access lock: handles come and go under it.
  int32_t HandleCount() const;

  // Closes every handle and drops the content (in-memory pages, the disk
  // descriptor with its locks); later creates and opens answer -11014. Used
  // by the registry when the engine is deactivated.
  void Detach();
  bool Detached() const { return Detached_.load(); }

  // The size in bytes; no handle's position moves.
  virtual int64_t GetSize();
  // Creates (or empties) the file and adds a handle: the handle ID, or a
  // negative engine error code.
  virtual int64_t CreateFile();
  // Opens the file and adds a handle at position 0: the handle ID, or a
  // negative engine error code.
  virtual int64_t OpenFile();
  // Removes the handle; unknown IDs are ignored.
  virtual void CloseFile(uint32_t handle);
  // 0 or a negative engine error code.
  virtual int32_t Rename(const std::string& newName);
  virtual int32_t Delete();
  // Bytes read at the handle's position (at most count); 0 for an unknown
  // handle or a position at or past the end; -1 on a failure.
  virtual int32_t Read(uint32_t handle, void* buffer, int32_t count);
  // Reads at the handle's position into `parts` in turn, as one read of
  // their total size (at most INT32_MAX bytes): the bytes read, short only at
  // the end of the file; -1 on a failure. The parts are used up: their bases
  // and lengths may be changed. This base answers through Read, part by part.
  virtual int32_t ReadParts(uint32_t handle, iovec* parts, int count);
  // Read / ReadParts at `offset`, answering as they would after
  // Seek(handle, 0, offset), but leaving the handle's position where it was:
  // a block read of the buffer cache must not need the access lock to move a
  // position shared with other handles (diskfile.h), so no kind moves it and
  // whoever reads or writes at the position after a positioned read seeks
  // first. A negative offset answers -1 and reads nothing.
  virtual int32_t ReadAt(uint32_t handle, int64_t offset, void* buffer, int32_t count);
  virtual int32_t ReadPartsAt(uint32_t handle, int64_t offset, iovec* parts, int count);
  // count 0 sets the end of file at the handle's position and answers 0;
  // else the bytes written, -1 on a failure.
  virtual int32_t Write(uint32_t handle, const void* buffer, int32_t count);
  virtual bool Flush(uint32_t handle);
  // origin 0 start, 1 current, 2 end. Answers the new position, 0 for an
  // unknown handle, -1 when the position would overflow (it then stays).
  virtual int64_t Seek(uint32_t handle, int origin, int64_t offset);
  // Exclusive lock of [offset, offset + length): refused when it overlaps a
  // range this process holds on the file (any handle, any thread).
  virtual bool LockRegion(int64_t offset, int64_t length);
  // Exclusive locks of the `length` single bytes from `offset` on, taken in
  // one step and listed one by one, as LockRegion of each would list them:
  // each is unlocked alone. Refused, with none taken, when any of them
  // overlaps a range this process holds.
  virtual bool LockBytes(int64_t offset, int64_t length);
  // Exclusive lock of [offset, offset + length) in place of the `ownInside`
  // ranges the caller holds inside it, which it covers from then on (its
  // unlock lets them go too): refused, nothing changed, when the ranges this
  // process holds there are more than the caller's own (another session or
  // thread holds one) or one overlaps its ends, or another process holds a
  // byte of it. Never waits.
  virtual bool LockRegionOver(int64_t offset, int64_t length, size_t ownInside);
  // Unlocks the held range that starts at offset; the length is not compared.
  virtual bool UnlockRegion(int64_t offset, int64_t length);
  // Whether a lock covers a byte of [offset, offset + length): a range this
  // process holds (any handle), or on disk another process's. Takes nothing.
  virtual bool RegionLocked(int64_t offset, int64_t length);
  // Unlocks, in one step, the held ranges that cover [offset, offset +
  // length) without a gap (see TRangeList::Tiles); refused otherwise, and
  // then nothing is unlocked.
  virtual bool UnlockRegions(int64_t offset, int64_t length);
  // The byte range [Offset, Offset + Length).
  struct TByteRange {
    int64_t Offset;
    int64_t Length;
  };
  // Unlocks, range by range as UnlockRegions would, the held ranges that
  // cover each of `ranges` (ascending, none overlapping another); answers
  // how many of them, from the first on, were unlocked: all, or those before
  // the first one not covered (or refused by the system), which stays held
  // with every one after it. A disk file lets neighbours go with one system
  // unlock over the gap between them where the gap holds no range of this
  // process: the span then holds exactly their bytes, so the one unlock
  // releases exactly what an unlock of each would.
  virtual size_t UnlockRegionList(std::span<const TByteRange> ranges);

  // The access lock: held across a seek and the read or write that follows
  // so that the pair is atomic with respect to other handles. Re-entrant.
  // The calling thread's holds are recorded, so that a registry call can
  // release them (see the lock order above); Enter and Leave pair on one
  // thread.
  void EnterAccess();
  void LeaveAccess();
  // Whether the calling thread holds the access lock.
  bool AccessHeldByMe() const { return Access_.HeldByMe(); }

  // Index of the handle in the handle list, -1 when unknown.
  int FindHandle(uint32_t id) const;

 protected:
  struct THandle {
    uint32_t Id;
    int64_t Position;
  };

  // What Detach drops beyond the handles: the base keeps only a size.
  virtual void ReleaseContent();
  // -11014 once detached, else 0.
  int32_t RefuseDetached() const;

  // ReadAt / ReadPartsAt through the handle's position: seeks to `offset`,
  // runs `read` and puts the position back, under the access lock.
  template <typename TRead>
  int32_t AtOffset(uint32_t handle, int64_t offset, const TRead& read);

  // Adds a handle at position 0 and answers its ID.
  int64_t AddHandle();
  THandle* Handle(uint32_t id);

  mutable TAccessLock Access_;  // re-entrant, see accesslock.h
  std::mutex RangeLock_;        // guards Ranges_
  std::string Name_;
  int64_t Size_ = 0;
  std::vector<THandle> Handles_;
  uint32_t LastHandleId_ = 0;
  TRangeList Ranges_;
  std::atomic<bool> Detached_{false};

 private:
  friend class TAccessGuard;
  friend class TAccessSuspension;
};

// Holds the access lock of one base file, or of two (a copy's source and
// destination, possibly the same file) without deadlocking against a thread
// that takes the same two in the other order.
class TAccessGuard {
 public:
  explicit TAccessGuard(TBaseFile& file);
  TAccessGuard(TBaseFile& first, TBaseFile& second);
  ~TAccessGuard();
  TAccessGuard(const TAccessGuard&) = delete;
  TAccessGuard& operator=(const TAccessGuard&) = delete;

 private:
  TBaseFile& First_;
  TBaseFile* Second_ = nullptr;
};

// Releases every access lock the calling thread holds (through TAccessGuard
// or EnterAccess) and takes them all back, without deadlocking against other
// threads, when it goes. The registry holds one around its list lock. The
// callers' base files must stay alive meanwhile, which their scopes ensure.
class TAccessSuspension {
 public:
  TAccessSuspension();
  ~TAccessSuspension();
  TAccessSuspension(const TAccessSuspension&) = delete;
  TAccessSuspension& operator=(const TAccessSuspension&) = delete;

 private:
  struct THeld {
    TBaseFile* File;
    int Depth;
  };
  // The calling thread's access locks. Plain data without a destructor, so
  // that it stays usable after the thread's other thread-local objects are
  // gone: engine objects in static storage close their files after that.
  // One thread holds a few files at a time (a copy holds two); a hold beyond
  // the capacity is not recorded, and a suspension then leaves it taken.
  struct TThreadHolds {
    static constexpr size_t kCapacity = 64;
    THeld Items[kCapacity];
    size_t Count;
  };
  std::vector<THeld> Held_;
  friend class TBaseFile;
  friend class TAccessGuard;
  static TThreadHolds& ThreadHolds();
  static void Note(TBaseFile& file, int change);
};

}  // namespace tolvan
