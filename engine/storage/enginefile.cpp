#include "engine/storage/enginefile.h"

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {

TEngineFile::TEngineFile(TOpenFileRegistry& files) : Files_(files) {}

TEngineFile::~TEngineFile() {
  if (Base_) Files_.CloseFile(Base_, InMemory, Handle_);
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
  Base_ = r.File;
  Handle_ = static_cast<uint32_t>(r.Handle);
  ReadOnly = r.ReadOnly;
  ReadOnlyForced = r.ReadOnlyForced;
  Open_ = true;
}

void TEngineFile::Close() {
  if (Base_) Files_.CloseFile(Base_, InMemory, Handle_);
  Base_ = nullptr;
  Handle_ = 0;
  Open_ = false;
}

void TEngineFile::CreateFile() {
  TOpenFileRegistry::TOpenResult r = Files_.CreateFile(FileName_, InMemory, Temporary, Hidden);
  if (r.Handle < 0) RaiseFileError(static_cast<uint16_t>(-r.Handle));
  Base_ = r.File;
  Handle_ = static_cast<uint32_t>(r.Handle);
  ReadOnly = false;
  ReadOnlyForced = false;
  Open_ = true;
}

void TEngineFile::Delete() {
  int32_t rc = Files_.DeleteFile(FileName_, InMemory);
  if (rc < 0) RaiseFileError(static_cast<uint16_t>(-rc));
}

void TEngineFile::Rename(const std::string& newName) {
  int32_t rc = Files_.RenameFile(FileName_, InMemory, newName);
  if (rc < 0) RaiseFileError(static_cast<uint16_t>(-rc));
  FileName_ = newName;
}

int32_t TEngineFile::ReadBuffer(void* buffer, int32_t count, bool allowShort) {
  if (!Base_) RaiseFileError(TOLVAN_READERR);
  int32_t n = Base_->Read(Handle_, buffer, count);
  if (n < 0 || (n != count && !allowShort)) RaiseFileError(TOLVAN_READERR);
  return n;
}

void TEngineFile::WriteBuffer(const void* buffer, int32_t count) {
  if (!Base_ || Base_->Write(Handle_, buffer, count) != count) RaiseFileError(TOLVAN_WRITEERR);
}

void TEngineFile::Flush() {
  // A failed flush means the data may not have reached the disk: report it
  // rather than let a commit pass as done.
  if (Base_ && !Base_->Flush(Handle_)) RaiseFileError(TOLVAN_WRITEERR);
}

int64_t TEngineFile::Seek(int origin, int64_t offset) {
  return Base_ ? Base_->Seek(Handle_, origin, offset) : 0;
}

int64_t TEngineFile::GetFileSize() {
  if (!Base_) return 0;
  TFileAccess access(*this);
  int64_t position = Seek(1, 0);
  int64_t end = Seek(2, 0);
  Seek(0, position);
  return end;
}

bool TEngineFile::Exists() { return Files_.FileExists(FileName_, InMemory); }

void TEngineFile::BeginAccess() {
  if (Base_) Base_->EnterAccess();
}

void TEngineFile::EndAccess() {
  if (Base_) Base_->LeaveAccess();
}

TBaseFile& TEngineFile::OpenBase(uint16_t code) const {
  if (!Base_) RaiseFileError(code);
  return *Base_;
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
  TFileCopyContext context{Files_, codec};
  CheckCopy(tolvan::CopyToNewFile(context, OpenBase(TOLVAN_READERR), Handle_, progressStep,
                                  progress, level, destName, destInMemory),
            destName);
}

void TEngineFile::CopyFromFile(const TCopyCodec& codec, const std::string& sourceName,
                               bool sourceInMemory, const TCopyProgress& progress,
                               uint16_t progressStep) {
  TFileCopyContext context{Files_, codec};
  CheckCopy(tolvan::CopyFromFile(context, OpenBase(TOLVAN_WRITEERR), Handle_, progressStep,
                                 progress, sourceName, sourceInMemory),
            sourceName);
}

void TEngineFile::CopyToFile(const TCopyCodec& codec, TEngineFile& dest, int level,
                             const TCopyProgress& progress, uint16_t progressStep) {
  TFileCopyContext context{Files_, codec};
  tolvan::CopyToFile(context, OpenBase(TOLVAN_READERR), Handle_, dest.OpenBase(TOLVAN_WRITEERR),
                     dest.Handle_, level, progress, progressStep);
}

void TEngineFile::CopyFromFilePart(const TCopyCodec& codec, TEngineFile& source, int64_t size,
                                   const TCopyProgress& progress, uint16_t progressStep) {
  TFileCopyContext context{Files_, codec};
  tolvan::CopyFromFilePart(context, OpenBase(TOLVAN_WRITEERR), Handle_, progressStep, progress,
                           size, source.OpenBase(TOLVAN_READERR), source.Handle_);
}

void TEngineFile::SkipInFile(const TCopyCodec& codec, TEngineFile& file, int64_t size) {
  TFileCopyContext context{Files_, codec};
  tolvan::SkipFilePart(context, file.OpenBase(TOLVAN_READERR), file.Handle_, size);
}

bool TEngineFile::SetRegionLock(bool lock, int64_t offset, int64_t length) {
  if (!Base_) return false;
  return lock ? Base_->LockRegion(offset, length) : Base_->UnlockRegion(offset, length);
}

}  // namespace tolvan
