#include "engine/storage/enginefile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/lumenassert.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/writejournal.h"

namespace tolvan {

namespace {

// The stamps of TEngineFile::NewDiskStamp, for all files of the process.
std::atomic<uint64_t> DiskStamps{0};

}  // namespace

TEngineFile::TEngineFile(TOpenFileRegistry& files) : Files_(files) {}

void TEngineFile::NewDiskStamp() { DiskStamp_ = DiskStamps.fetch_add(1) + 1; }

TEngineFile::~TEngineFile() {
  while (!Accessed_.empty()) EndAccess();
  // Held bytes of a file that stays are written as a close would write
  // them; a failure here has nobody left to report to.
  if (HeldBytes_ > 0 && !Temporary && Base_ && !Base_->Detached()) {
    try {
      WriteHeldOut();
    } catch (...) {
    }
  }
  if (Base_ && !Base_->Detached()) Files_.CloseFile(Base_.get(), InMemory, Handle_);
}

void TEngineFile::RaiseFileError(uint16_t code) const {
  TErrorContext context;
  context.Table = GetFileName();
  RaiseError(code, std::move(context));
}

void TEngineFile::Open() {
  // Opening again takes a fresh handle with the flags now set. The handle
  // held so far is given back first: lost, it would keep the file in use
  // (no delete, rename or exclusive open) until the engine is deactivated.
  if (Base_) TEngineFile::Close();
  if (!Exists()) RaiseFileError(TOLVAN_OSENOENT);
  ReadOnlyForced = false;
  TOpenFileRegistry::TOpenResult r =
      Files_.OpenFile(FileName_, InMemory, Exclusive, ReadOnly, Temporary, Hidden);
  if (r.Handle < 0) RaiseFileError(static_cast<uint16_t>(-r.Handle));
  Take(r);
  ReadOnly = r.ReadOnly;
  ReadOnlyForced = r.ReadOnlyForced;
}

void TEngineFile::Take(TOpenFileRegistry::TOpenResult& opened) {
  NewDiskStamp();
  Base_ = std::move(opened.Owner);
  Handle_ = static_cast<uint32_t>(opened.Handle);
  Open_ = true;
}

void TEngineFile::Close() {
  // A detached base file is no longer the registry's (the engine was
  // deactivated): there is nothing to give back, so closing only lets go.
  // Otherwise the registry matches the object by identity; holding it until
  // the call returns keeps its address from going to another file.
  // A held tail goes with a file the registry deletes at this close; any
  // other file takes its bytes first.
  if (HeldBytes_ > 0) {
    if (Temporary || !Base_ || Base_->Detached())
      DropHeld();
    else
      WriteHeldOut();
  }
  NewDiskStamp();
  if (Base_ && !Base_->Detached()) Files_.CloseFile(Base_.get(), InMemory, Handle_);
  Base_.reset();
  Handle_ = 0;
  Open_ = false;
}

void TEngineFile::CreateFile() {
  // As in Open: a handle still held would otherwise be lost and keep its
  // file in use until the engine is deactivated. The file starts empty:
  // a held tail has nothing left to stand for.
  DropHeld();
  if (Base_) TEngineFile::Close();
  TOpenFileRegistry::TOpenResult r =
      Files_.CreateFile(FileName_, InMemory, Temporary, Hidden, NoReplace);
  if (r.Handle < 0) RaiseFileError(static_cast<uint16_t>(-r.Handle));
  Take(r);
  ReadOnly = false;
  ReadOnlyForced = false;
}

void TEngineFile::Delete() {
  WriteHeldOut();
  int32_t rc = Files_.DeleteFile(FileName_, InMemory);
  if (rc < 0) RaiseFileError(static_cast<uint16_t>(-rc));
}

void TEngineFile::Rename(const std::string& newName) {
  WriteHeldOut();
  int32_t rc = Files_.RenameFile(FileName_, InMemory, newName);
  if (rc < 0) RaiseFileError(static_cast<uint16_t>(-rc));
  FileName_ = newName;
}

// Reads, writes and flushes check for a detached file under the access lock,
// which a deactivation takes to detach: the check and the operation cannot
// be split by it. Without the check a detached file would answer like an
// unknown handle, and a truncation (count 0) would pass as done.

int32_t TEngineFile::ReadBuffer(void* buffer, int32_t count, bool allowShort) {
  if (!Base_) RaiseFileError(TOLVAN_READERR);
  TAccessGuard access(*Base_);
  if (HeldBytes_ > 0 && count >= 0) {
    const int64_t at = Base_->Seek(Handle_, 1, 0);
    iovec part{buffer, static_cast<size_t>(count)};
    const int32_t held = ReadHeld(at, &part, 1, count);
    if (held >= 0) {
      Base_->Seek(Handle_, 0, at + held);
      if (held != count && !allowShort) RaiseFileError(TOLVAN_READERR);
      return held;
    }
  }
  int32_t n = OpenBase(TOLVAN_READERR).Read(Handle_, buffer, count);
  if (n < 0 || (n != count && !allowShort)) RaiseFileError(TOLVAN_READERR);
  return n;
}

// The positioned reads take at most the base file's own lock, once (a disk
// file's none, unless a change is under way: diskfile.h): a block read costs
// one system call. They check for a detached file only
// when the read did not bring every byte asked for: a file detached before
// or during the read answers a failed or short read (nothing at all when
// nothing was asked), which is then reported as the detach it was.
int32_t TEngineFile::ReadBufferAt(int64_t offset, void* buffer, int32_t count, bool allowShort) {
  TBaseFile* base = Base_.get();
  if (!base) RaiseFileError(TOLVAN_READERR);
  if (HeldBytes_ > 0 && count >= 0) {
    iovec part{buffer, static_cast<size_t>(count)};
    const int32_t held = ReadHeld(offset, &part, 1, count);
    if (held >= 0) {
      if (held != count && !allowShort) RaiseFileError(TOLVAN_READERR);
      return held;
    }
  }
  const int32_t n = base->ReadAt(Handle_, offset, buffer, count);
  if (n != count || count == 0) {
    if (base->Detached()) RaiseFileError(TOLVAN_OSEBADF);
    if (n < 0 || (n != count && !allowShort)) RaiseFileError(TOLVAN_READERR);
  }
  return n;
}

int32_t TEngineFile::ReadPartsAt(int64_t offset, iovec* parts, int count) {
  TBaseFile* base = Base_.get();
  if (!base || count < 0) RaiseFileError(TOLVAN_READERR);
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += static_cast<int64_t>(parts[i].iov_len);
  if (total > INT32_MAX) RaiseFileError(TOLVAN_READERR);
  if (HeldBytes_ > 0) {
    const int32_t held = ReadHeld(offset, parts, count, total);
    if (held >= 0) return held;
  }
  const int32_t n = base->ReadPartsAt(Handle_, offset, parts, count);
  if (n != total || total == 0) {
    if (base->Detached()) RaiseFileError(TOLVAN_OSEBADF);
    if (n < 0) RaiseFileError(TOLVAN_READERR);
  }
  return n;
}

bool TEngineFile::CopyDiskBytes(int64_t, void*, int32_t) const { return false; }

void TEngineFile::WriteBuffer(const void* buffer, int32_t count) {
  WriteFrom(buffer, count, nullptr);
}

void TEngineFile::WriteFrom(const void* buffer, int32_t count, TRawBytes* owned) {
  if (!Base_) RaiseFileError(TOLVAN_WRITEERR);
  TAccessGuard access(*Base_);
  TellWrite(Seek(1, 0), buffer, count, owned);
  WriteUntold(buffer, count, owned);
}

void TEngineFile::TellWrite(int64_t offset, const void* buffer, int32_t count, TRawBytes* owned) {
  LUMEN_ASSERT(AccessHeld());
  if (Guard_) {
    // The guard may make its own file, which lets go of the access lock
    // for a moment: the position is set again after it.
    Guard_->BeforeWrite(*this, offset, count);
    Seek(0, offset);
  }
  if (Journal_) Journal_->Record(*this, offset, buffer, count, owned);
}

void TEngineFile::WriteUntold(const void* buffer, int32_t count, TRawBytes* owned) {
  NewDiskStamp();
  TBaseFile& base = OpenBase(TOLVAN_WRITEERR);
  // The write goes to the position the caller's seek left: the caller holds
  // the access lock across both.
  LUMEN_ASSERT(base.AccessHeldByMe());
  if ((HoldLimit_ > 0 || HeldBytes_ > 0) && HoldWrite(base, buffer, count, owned)) return;
  if (base.Write(Handle_, buffer, count) != count) RaiseFileError(TOLVAN_WRITEERR);
}

bool TEngineFile::HoldWrite(TBaseFile& base, const void* buffer, int32_t count, TRawBytes* owned) {
  const int64_t at = base.Seek(Handle_, 1, 0);
  if (HeldBytes_ > 0) {
    const int64_t heldEnd = HeldAt_ + static_cast<int64_t>(HeldBytes_);
    // A cut at or before the held bytes takes them with it; bytes written
    // wholly before them leave them be.
    if (count == 0 && at <= HeldAt_) {
      DropHeld();
      return false;
    }
    if (count > 0 && at + count <= HeldAt_) return false;
    const bool carriesOn = count > 0 && at == heldEnd && Exclusive && !Journal_ && !Guard_ &&
                           HeldBytes_ + static_cast<size_t>(count) <= HoldLimit_;
    if (!carriesOn) {
      WriteHeldOut();
      return false;
    }
  } else if (count <= 0 || static_cast<size_t>(count) > HoldLimit_ || !Exclusive || InMemory ||
             Journal_ || Guard_ || at != base.GetSize()) {
    return false;
  }
  // As the disk's write would fail, before the position moves.
  if (TFileFaults::ShouldFail(TFileOp::Write)) RaiseFileError(TOLVAN_WRITEERR);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Bytes given up by the writer (and not taken by a journal) are kept as
  // they are.
  if (owned && owned->data() == bytes && owned->size() == static_cast<size_t>(count))
    Held_.push_back(std::move(*owned));
  else
    Held_.emplace_back(bytes, bytes + count);
  HeldStarts_.push_back(at);
  if (HeldBytes_ == 0) HeldAt_ = at;
  HeldBytes_ += static_cast<size_t>(count);
  base.Seek(Handle_, 0, at + count);
  return true;
}

int32_t TEngineFile::ReadHeld(int64_t offset, const iovec* parts, int count, int64_t total) {
  // Wholly before the held bytes the disk answers; a detached file answers
  // as the disk's would, with its failure.
  if (offset + total <= HeldAt_ || Base_->Detached()) return -1;
  // Bytes of the parts already filled.
  int64_t skip = 0;
  if (offset < HeldAt_) {
    // The disk's bytes up to the held ones, in one read of the parts they
    // fill.
    skip = HeldAt_ - offset;
    std::vector<iovec> disk;
    for (int i = 0, left = static_cast<int>(skip); i < count && left > 0; ++i) {
      const size_t n = std::min(parts[i].iov_len, static_cast<size_t>(left));
      disk.push_back({parts[i].iov_base, n});
      left -= static_cast<int>(n);
    }
    const int32_t n =
        Base_->ReadPartsAt(Handle_, offset, disk.data(), static_cast<int>(disk.size()));
    if (n < 0) RaiseFileError(TOLVAN_READERR);
    if (n != skip) {
      WriteHeldOut();
      return -1;
    }
  } else if (TFileFaults::ShouldFail(TFileOp::Read)) {
    RaiseFileError(TOLVAN_READERR);
  }
  // Past the held bytes the file ends: the read falls short there.
  const int64_t end = std::min(offset + total, HeldAt_ + static_cast<int64_t>(HeldBytes_));
  int64_t at = offset + skip;
  // The stretch holding `at`: the last that starts at or before it.
  size_t stretch = static_cast<size_t>(
      std::upper_bound(HeldStarts_.begin(), HeldStarts_.end(), at) - HeldStarts_.begin() - 1);
  for (int i = 0; i < count && at < end; ++i) {
    const auto length = static_cast<int64_t>(parts[i].iov_len);
    if (skip >= length) {
      skip -= length;
      continue;
    }
    uint8_t* to = static_cast<uint8_t*>(parts[i].iov_base) + skip;
    int64_t left = std::min(length - skip, end - at);
    skip = 0;
    while (left > 0) {
      while (at >= HeldStarts_[stretch] + static_cast<int64_t>(Held_[stretch].size())) ++stretch;
      const int64_t within = at - HeldStarts_[stretch];
      const int64_t n =
          std::min<int64_t>(left, static_cast<int64_t>(Held_[stretch].size()) - within);
      std::memcpy(to, Held_[stretch].data() + within, static_cast<size_t>(n));
      to += n;
      at += n;
      left -= n;
    }
  }
  return static_cast<int32_t>(std::max<int64_t>(end - offset, 0));
}

void TEngineFile::WriteHeldOut() {
  if (HeldBytes_ == 0) return;
  TBaseFile& base = OpenBase(TOLVAN_WRITEERR);
  TAccessGuard access(base);
  const int64_t kept = base.Seek(Handle_, 1, 0);
  if (base.Seek(Handle_, 0, HeldAt_) != HeldAt_) RaiseFileError(TOLVAN_WRITEERR);
  for (const TRawBytes& stretch : Held_) {
    const auto size = static_cast<int32_t>(stretch.size());
    if (base.Write(Handle_, stretch.data(), size) != size) {
      base.Seek(Handle_, 0, kept);
      RaiseFileError(TOLVAN_WRITEERR);
    }
  }
  base.Seek(Handle_, 0, kept);
  DropHeld();
}

void TEngineFile::DiscardHeldTail() { DropHeld(); }

const uint8_t* TEngineFile::HeldView(int64_t offset, size_t& count) {
  if (HeldBytes_ == 0 || offset < HeldAt_ || offset >= HeldAt_ + static_cast<int64_t>(HeldBytes_) ||
      !Base_ || Base_->Detached())
    return nullptr;
  const auto stretch = static_cast<size_t>(
      std::upper_bound(HeldStarts_.begin(), HeldStarts_.end(), offset) - HeldStarts_.begin() - 1);
  const auto within = static_cast<size_t>(offset - HeldStarts_[stretch]);
  count = std::min(count, Held_[stretch].size() - within);
  return Held_[stretch].data() + within;
}

void TEngineFile::DropHeld() {
  // Readers of held bytes in place (HeldView) go by the stamp.
  if (HeldBytes_ > 0) NewDiskStamp();
  Held_.clear();
  HeldStarts_.clear();
  HeldBytes_ = 0;
  HeldAt_ = 0;
}

void TEngineFile::Flush() {
  if (!Base_) return;
  TAccessGuard access(*Base_);
  WriteHeldOut();
  // A failed flush means the data may not have reached the disk: report it
  // rather than let a commit pass as done.
  if (!OpenBase(TOLVAN_WRITEERR).Flush(Handle_)) RaiseFileError(TOLVAN_WRITEERR);
}

int64_t TEngineFile::Seek(int origin, int64_t offset) {
  // The end the base file knows falls short of the held bytes.
  if (origin == 2 && HeldBytes_ > 0) WriteHeldOut();
  return Base_ ? Base_->Seek(Handle_, origin, offset) : 0;
}

int64_t TEngineFile::GetFileSize() {
  // The base file answers its size without moving the shared position.
  if (!Base_) return 0;
  const int64_t size = Base_->GetSize();
  return HeldBytes_ > 0 ? std::max(size, HeldAt_ + static_cast<int64_t>(HeldBytes_)) : size;
}

bool TEngineFile::Exists() { return Files_.FileExists(FileName_, InMemory); }

void TEngineFile::BeginAccess() {
  if (!Base_) return;
  Base_->EnterAccess();
  Accessed_.push_back(Base_);
}

void TEngineFile::EndAccess() {
  if (Accessed_.empty()) return;
  Accessed_.back()->LeaveAccess();
  Accessed_.pop_back();
}

TBaseFile& TEngineFile::OpenBase(uint16_t code) const { return *OpenOwner(code); }

const std::shared_ptr<TBaseFile>& TEngineFile::OpenOwner(uint16_t code) const {
  if (!Base_) RaiseFileError(code);
  // 11014: the handle this file holds was invalidated under it, which is
  // neither a failed read or write of the file's bytes nor a missing file.
  if (Base_->Detached()) RaiseFileError(TOLVAN_OSEBADF);
  return Base_;
}

namespace {

// Raises the code a copy answered for a file it could not create or open.
void CheckCopy(int32_t rc, const std::string& name) {
  if (rc >= 0) return;
  TErrorContext context;
  context.Table = name;
  RaiseError(static_cast<uint16_t>(-rc), std::move(context));
}

}  // namespace

void TEngineFile::CopyToNewFile(const TCopyCodec& codec, int level, const std::string& destName,
                                bool destInMemory, const TCopyProgress& progress,
                                uint16_t progressStep) {
  WriteHeldOut();
  TFileCopyContext context{Files_, codec};
  CheckCopy(tolvan::CopyToNewFile(context, OpenOwner(TOLVAN_READERR), Handle_, progressStep,
                                  progress, level, destName, destInMemory),
            destName);
}

void TEngineFile::CopyFromFile(const TCopyCodec& codec, const std::string& sourceName,
                               bool sourceInMemory, const TCopyProgress& progress,
                               uint16_t progressStep) {
  WriteHeldOut();
  TFileCopyContext context{Files_, codec};
  NewDiskStamp();
  CheckCopy(tolvan::CopyFromFile(context, OpenOwner(TOLVAN_WRITEERR), Handle_, progressStep,
                                 progress, sourceName, sourceInMemory),
            sourceName);
}

void TEngineFile::CopyToFile(const TCopyCodec& codec, TEngineFile& dest, int level,
                             const TCopyProgress& progress, uint16_t progressStep) {
  WriteHeldOut();
  dest.WriteHeldOut();
  TFileCopyContext context{Files_, codec};
  dest.NewDiskStamp();
  tolvan::CopyToFile(context, OpenOwner(TOLVAN_READERR), Handle_, dest.OpenOwner(TOLVAN_WRITEERR),
                     dest.Handle_, level, progress, progressStep);
}

void TEngineFile::CopyFromFilePart(const TCopyCodec& codec, TEngineFile& source, int64_t size,
                                   const TCopyProgress& progress, uint16_t progressStep) {
  WriteHeldOut();
  source.WriteHeldOut();
  TFileCopyContext context{Files_, codec};
  NewDiskStamp();
  tolvan::CopyFromFilePart(context, OpenOwner(TOLVAN_WRITEERR), Handle_, progressStep, progress,
                           size, source.OpenOwner(TOLVAN_READERR), source.Handle_);
}

void TEngineFile::SkipInFile(const TCopyCodec& codec, TEngineFile& file, int64_t size) {
  file.WriteHeldOut();
  TFileCopyContext context{Files_, codec};
  tolvan::SkipFilePart(context, file.OpenOwner(TOLVAN_READERR), file.Handle_, size);
}

bool TEngineFile::SetRegionLock(bool lock, int64_t offset, int64_t length) {
  if (!Base_) return false;
  if (Base_->Detached()) {
    // A refused lock would send the lock code into its retry loop for
    // nothing; an unlock has nothing left to undo.
    if (lock) RaiseFileError(TOLVAN_OSEBADF);
    return true;
  }
  if (TFileFaults::ShouldFail(lock ? TFileOp::Lock : TFileOp::Unlock)) return false;
  return lock ? Base_->LockRegion(offset, length) : Base_->UnlockRegion(offset, length);
}

bool TEngineFile::RegionLocked(int64_t offset, int64_t length) {
  if (!Base_) return false;
  if (Base_->Detached()) RaiseFileError(TOLVAN_OSEBADF);
  return Base_->RegionLocked(offset, length);
}

bool TEngineFile::LockBytes(int64_t offset, int64_t length) {
  if (!Base_) return false;
  if (Base_->Detached()) RaiseFileError(TOLVAN_OSEBADF);
  if (TFileFaults::ShouldFail(TFileOp::Lock)) return false;
  return Base_->LockBytes(offset, length);
}

bool TEngineFile::LockRegionOver(int64_t offset, int64_t length, size_t ownInside) {
  if (!Base_) return false;
  if (Base_->Detached()) RaiseFileError(TOLVAN_OSEBADF);
  if (TFileFaults::ShouldFail(TFileOp::Lock)) return false;
  return Base_->LockRegionOver(offset, length, ownInside);
}

bool TEngineFile::ReleaseRegions(int64_t offset, int64_t length) {
  if (!Base_) return false;
  if (Base_->Detached()) return true;
  if (TFileFaults::ShouldFail(TFileOp::Unlock)) return false;
  return Base_->UnlockRegions(offset, length);
}

size_t TEngineFile::ReleaseRegionList(std::span<const TBaseFile::TByteRange> ranges) {
  if (!Base_) return 0;
  if (Base_->Detached()) return ranges.size();
  if (TFileFaults::ShouldFail(TFileOp::Unlock)) return 0;
  return Base_->UnlockRegionList(ranges);
}

}  // namespace tolvan
