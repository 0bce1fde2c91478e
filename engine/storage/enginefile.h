// A named engine file: opens, creates, reads and writes through a handle on
// the shared base file of the open-file registry, and raises an engine error
// whenever the base file answers a failure. The lock file of a database
// folder is a plain TEngineFile; the table files are buffered files
// (bufferedfile.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/basefile.h"
#include "engine/storage/filecopy.h"
#include "engine/storage/openfiles.h"
#include "engine/storage/rawbytes.h"

namespace tolvan {

class TWriteJournal;
class TEngineFile;

// `Size` bytes at `Data` inside a buffer that `Owner` keeps alive: bytes
// handed on without a copy. Empty: no bytes.
struct TSharedBytes {
  std::shared_ptr<const TRawBytes> Owner;
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

// Told of every write of a file before it is made (the on-disk rollback
// journal, rollbackjournal.h). Raising refuses the write.
class IWriteGuard {
 public:
  virtual ~IWriteGuard() = default;
  // `count` bytes at `offset` (count 0: the file is cut at `offset`).
  virtual void BeforeWrite(TEngineFile& file, int64_t offset, int32_t count) = 0;
  // Told of several writes to come at once (count, offset pairs as above);
  // each is still told again when it is made.
  virtual void BeforeWrites(TEngineFile& file,
                            const std::vector<std::pair<int64_t, int32_t>>& ranges) {
    for (const auto& [offset, count] : ranges) BeforeWrite(file, offset, count);
  }
  // The bytes that the write told last (BeforeWrite) replaces: those of
  // [offset, offset + count) the file holds, when the guard knows them
  // without reading the file. Asked between BeforeWrite and the write, for
  // that write only; false leaves `bytes` alone. The bytes are shared with
  // the guard, not copied.
  virtual bool TakeOldBytes(TEngineFile& file, int64_t offset, int32_t count, TSharedBytes& bytes) {
    (void)file;
    (void)offset;
    (void)count;
    (void)bytes;
    return false;
  }
};

// The engine file shares the ownership of its base file with the registry.
// When the engine is deactivated the registry detaches the base file under
// it: reads, writes, flushes, copies and range locks then raise 11014
// (invalid file handle), unlocks answer true (the locks went with the
// descriptor), seeks and sizes answer 0, and Close merely lets go.
class TEngineFile {
 public:
  explicit TEngineFile(TOpenFileRegistry& files);
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // Flags: set the asked ones before Open or CreateFile.
  bool InMemory = false;
  bool Exclusive = false;
  bool ReadOnly = false;        // in: asked; out: in effect
  bool ReadOnlyForced = false;  // out: the file itself is marked read-only
  bool Temporary = false;
  bool Hidden = false;
  bool NoReplace = false;  // CreateFile refuses an existing file

  const std::string& FileName() const { return FileName_; }
  void SetFileName(std::string name) { FileName_ = std::move(name); }
  bool IsOpen() const { return Open_; }
  TBaseFile* BaseFile() const { return Base_.get(); }
  // Whether the engine was deactivated while this file held a handle.
  bool Detached() const { return Base_ && Base_->Detached(); }
  uint32_t Handle() const { return Handle_; }
  TOpenFileRegistry& Files() const { return Files_; }

  // The name used in error messages (table files answer the table's
  // display name).
  virtual std::string GetFileName() const { return FileName_; }
  // Raises 11010 when the file does not exist, or the registry's code
  // (typically 11013 when the file is held exclusively elsewhere). A handle
  // already held is closed first.
  virtual void Open();
  virtual void Close();
  // Creates (or empties) the file, held exclusively until closed. A handle
  // already held is closed first.
  virtual void CreateFile();
  virtual void Delete();
  virtual void Rename(const std::string& newName);
  // Reads at the handle's position; raises 9217 unless all `count` bytes
  // came or `allowShort`, and always without a base file. Answers the count.
  virtual int32_t ReadBuffer(void* buffer, int32_t count, bool allowShort = false);
  // The read of ReadBuffer at `offset`, as one step; the handle's position
  // stays where it was (TBaseFile::ReadAt), so a position-based read or
  // write after it seeks first.
  int32_t ReadBufferAt(int64_t offset, void* buffer, int32_t count, bool allowShort = false);
  // Copies the `count` bytes at `offset` as they are on disk from memory
  // that is known to hold exactly them, answering true; false, having
  // copied nothing, when no such memory holds the whole range (the caller
  // reads the file then). A plain file holds none.
  virtual bool CopyDiskBytes(int64_t offset, void* buffer, int32_t count) const;
  // One read at `offset` scattered over `parts` in turn (used up, see
  // TBaseFile::ReadParts); the position stays where it was. Answers the bytes read, which may fall short at the end of the
  // file: the caller judges. Raises 9217 when the read fails or the parts
  // hold more than INT32_MAX bytes.
  int32_t ReadPartsAt(int64_t offset, iovec* parts, int count);
  // Writes at the handle's position; raises 9218 unless exactly `count`
  // bytes were written. Count 0 truncates the file at the position. With a
  // write guard set it is told first; with a journal set, the write is
  // recorded there first.
  virtual void WriteBuffer(const void* buffer, int32_t count);
  // The journal that records this file's writes (writejournal.h), or null.
  TWriteJournal* Journal() const { return Journal_; }
  void SetJournal(TWriteJournal* journal) { Journal_ = journal; }
  // The guard told of every write first, or null.
  IWriteGuard* WriteGuard() const { return Guard_; }
  void SetWriteGuard(IWriteGuard* guard) { Guard_ = guard; }
  // Forces the file's data to the disk; raises 9218 when that fails.
  virtual void Flush();
  // Changes at every write through this object (a cut included), every copy
  // into it and every open, create and close, to a stamp that no other file
  // or change of the process ever had: for a file no other handle writes,
  // bytes read from it at one stamp are still its bytes while the stamp
  // stays.
  uint64_t DiskStamp() const { return DiskStamp_; }

  // ---- Held tail ------------------------------------------------------------
  // Lets the writes that carry the file on from its end be kept in memory
  // instead of made, up to `limit` bytes in all (0: no more are held; those
  // held stay): for a file that no other handle reads, a temporary result's.
  // Held only while the file is open Exclusive, not in memory, with no
  // journal or write guard. Every read, size, copy and flush through this
  // object sees the held bytes where the file would hold them: a read
  // within them is copied from memory, anything else that meets them (a
  // read or write across their start, a write past their end, a flush, a
  // copy, a rename, a close) writes them to the disk first, and a cut at or
  // before their start drops them with the file's bytes there. A fault set
  // for the file's reads or writes (filefaults.h) meets a held read or
  // write as it would the disk's.
  void HoldTail(size_t limit) { HoldLimit_ = limit; }
  // The bytes held past the disk's end of the file.
  size_t HeldBytes() const { return HeldBytes_; }
  // For a file about to be deleted: the held bytes go unwritten.
  void DiscardHeldTail();
  // The held bytes from `offset` on, as many of `count` as one write's
  // stretch holds in a row (`count` is set to those), for a reader that takes
  // them before the file changes: held bytes go only with a new DiskStamp.
  // Null where no held byte lies at `offset`. A reader that takes them in
  // place of a read of the file asks for the fault a read would meet
  // (filefaults.h).
  const uint8_t* HeldView(int64_t offset, size_t& count);

  // ---- Copies (filecopy.h), through this file's registry and `codec` ----
  // A failed create or open raises its code with the name it was given;
  // read, write and codec failures raise as the copy functions do.

  // This whole file into a new file `destName`, compressed when level > 0.
  void CopyToNewFile(const TCopyCodec& codec, int level, const std::string& destName,
                     bool destInMemory, const TCopyProgress& progress = nullptr,
                     uint16_t progressStep = 100);
  // The uncompressed content of the file `sourceName` into this one, from
  // position 0 on (this file is not truncated).
  void CopyFromFile(const TCopyCodec& codec, const std::string& sourceName, bool sourceInMemory,
                    const TCopyProgress& progress = nullptr, uint16_t progressStep = 100);
  // This whole file appended to the open file `dest` at its position.
  void CopyToFile(const TCopyCodec& codec, TEngineFile& dest, int level,
                  const TCopyProgress& progress = nullptr, uint16_t progressStep = 100);
  // The section of `size` uncompressed bytes at the position of the open
  // file `source` into this one, from position 0 on.
  void CopyFromFilePart(const TCopyCodec& codec, TEngineFile& source, int64_t size,
                        const TCopyProgress& progress = nullptr, uint16_t progressStep = 100);
  // Moves the open file `file` past the section of `size` uncompressed bytes
  // at its position.
  void SkipInFile(const TCopyCodec& codec, TEngineFile& file, int64_t size);

  // origin 0 start, 1 current, 2 end; answers the new position (0 without a
  // base file).
  int64_t Seek(int origin, int64_t offset);
  // The size; the position is kept.
  int64_t GetFileSize();
  bool Exists();
  // The base file's access lock: hold it across a seek and the read or write
  // that follows. Nothing without a base file. EndAccess releases the base
  // file the matching BeginAccess locked, even when the file was closed or
  // reopened in between; without a matching BeginAccess it does nothing.
  void BeginAccess();
  void EndAccess();
  // Whether the calling thread holds the base file's access lock (true
  // without a base file, where there is nothing to hold).
  bool AccessHeld() const { return !Base_ || Base_->AccessHeldByMe(); }
  // LockRegion when `lock`, else UnlockRegion; false without a base file.
  // On a detached file a lock raises 11014 and an unlock answers true.
  bool SetRegionLock(bool lock, int64_t offset, int64_t length);
  // TBaseFile::RegionLocked; false without a base file, 11014 when detached.
  bool RegionLocked(int64_t offset, int64_t length);
  // Locks the `length` single bytes from `offset` on in one step, each
  // listed (and later unlocked) alone (TBaseFile::LockBytes); detached as
  // SetRegionLock's lock.
  bool LockBytes(int64_t offset, int64_t length);
  // TBaseFile::LockRegionOver: one range over the `ownInside` single bytes
  // the caller holds inside it; detached as SetRegionLock's lock.
  bool LockRegionOver(int64_t offset, int64_t length, size_t ownInside);
  // Releases in one step the held ranges that cover [offset, offset +
  // length) without a gap (TBaseFile::UnlockRegions); detached as above.
  bool ReleaseRegions(int64_t offset, int64_t length);
  // Releases the held ranges of each of `ranges` (TBaseFile::
  // UnlockRegionList) and answers how many, from the first on, were let go;
  // detached as above (all of them). One fault-counted unlock (filefaults.h):
  // failed, none is let go.
  size_t ReleaseRegionList(std::span<const TBaseFile::TByteRange> ranges);

  // Raises `code` with this file's name as the table context.
  [[noreturn]] void RaiseFileError(uint16_t code) const;

 protected:
  // WriteBuffer; with `owned` (holding the bytes, which the caller gives
  // up) a journal keeps them without a copy.
  void WriteFrom(const void* buffer, int32_t count, TRawBytes* owned);
  // What WriteFrom does before its write of `count` bytes of `buffer` at
  // `offset`, under the access lock: the write guard is told, then the
  // journal records it. The position is left at `offset`.
  void TellWrite(int64_t offset, const void* buffer, int32_t count, TRawBytes* owned);
  // The write of WriteFrom at the position, telling nobody: the caller,
  // holding the access lock, told each piece of it that changes the file's
  // bytes (TellWrite). Raises 9218 unless every byte was written.
  void WriteUntold(const void* buffer, int32_t count, TRawBytes* owned = nullptr);

  friend class TFileAccess;

  void NewDiskStamp();

  // WriteUntold's write of `count` bytes at the position kept in memory
  // (HoldTail), taking over `owned` where it holds them, answering true; false when the write goes to the disk, the
  // held bytes in its way written out or dropped first.
  bool HoldWrite(TBaseFile& base, const void* buffer, int32_t count, TRawBytes* owned);
  // A read of `total` bytes at `offset` into `parts` that meets the held
  // bytes, answered from them and from the disk's bytes before them: the
  // count read (short at their end, as the file would be); -1 when the read
  // is the disk's alone (the held bytes written out first where the disk
  // falls short of them).
  int32_t ReadHeld(int64_t offset, const iovec* parts, int count, int64_t total);
  // Writes the held bytes where they belong and lets them go; the position
  // stays. Raises 9218 when the write fails, the bytes still held.
  void WriteHeldOut();
  void DropHeld();

  // The base file, or 9217 (reading) / 9218 (writing) when the file is not
  // open, or 11014 when it was detached.
  TBaseFile& OpenBase(uint16_t code) const;
  // The same, as the shared owner that a copy keeps for its duration.
  const std::shared_ptr<TBaseFile>& OpenOwner(uint16_t code) const;
  // Takes the handle of a successful create or open.
  void Take(TOpenFileRegistry::TOpenResult& opened);

  TOpenFileRegistry& Files_;
  std::string FileName_;
  std::shared_ptr<TBaseFile> Base_;
  uint32_t Handle_ = 0;
  bool Open_ = false;
  // The base files locked by BeginAccess and not yet released, latest last.
  std::vector<std::shared_ptr<TBaseFile>> Accessed_;
  TWriteJournal* Journal_ = nullptr;
  IWriteGuard* Guard_ = nullptr;
  uint64_t DiskStamp_ = 0;
  // The held tail: bytes [HeldAt_, HeldAt_ + HeldBytes_) of the file, where
  // the disk's file ends at HeldAt_; each write's bytes a stretch of their
  // own, HeldStarts_ the offset of each.
  size_t HoldLimit_ = 0;
  size_t HeldBytes_ = 0;
  int64_t HeldAt_ = 0;
  std::vector<TRawBytes> Held_;
  std::vector<int64_t> HeldStarts_;
};

// Holds a file's access lock for a scope. It keeps the base file it locked,
// so the lock is released on that object even when the file is closed or
// reopened inside the scope. Such a close or open lets go of the lock for the
// registry's part of the work (the lock order, basefile.h).
class TFileAccess {
 public:
  explicit TFileAccess(TEngineFile& file) : Base_(file.Base_) {
    if (Base_) Base_->EnterAccess();
  }
  ~TFileAccess() {
    if (Base_) Base_->LeaveAccess();
  }
  TFileAccess(const TFileAccess&) = delete;
  TFileAccess& operator=(const TFileAccess&) = delete;

 private:
  std::shared_ptr<TBaseFile> Base_;
};

}  // namespace tolvan
