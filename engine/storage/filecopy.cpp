#include "engine/storage/filecopy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/compression.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/digest.h"
#include "engine/storage/enginesettings.h"

namespace tolvan {

namespace {

constexpr int32_t kChunk = 65536;        // source bytes per chunk
constexpr int32_t kReadBuffer = 131072;  // room for one compressed chunk
constexpr int32_t kTagSize = 16;

const TDigest& Tag() {
  static const TDigest tag = MD5OfString(COMPRESSION_TAG_TEXT);
  return tag;
}

[[noreturn]] void Raise(uint16_t code, const TBaseFile& file) {
  TErrorContext context;
  context.Table = file.Name();
  RaiseError(code, std::move(context));
}

// A copy holds the access locks of its files, so a deactivation cannot
// detach them under it; but a progress report or codec that calls the
// registry lets go of them for that call. Every read and write therefore
// checks first, as the engine file's own I/O does: a detached file would
// answer like an unknown handle, and the copy would end short as if done.
void RefuseDetached(const TBaseFile& file) {
  if (file.Detached()) Raise(TOLVAN_OSEBADF, file);
}

// The shared owner a copy keeps for its duration; a missing one is a file
// without a handle.
TBaseFile& Owned(const std::shared_ptr<TBaseFile>& file) {
  if (!file) RaiseError(TOLVAN_OSEBADF);
  RefuseDetached(*file);
  return *file;
}

int32_t ReadSome(TBaseFile& file, uint32_t handle, void* buffer, int32_t count) {
  RefuseDetached(file);
  int32_t n = file.Read(handle, buffer, count);
  if (n < 0) Raise(TOLVAN_READERR, file);
  return n;
}

void ReadAll(TBaseFile& file, uint32_t handle, void* buffer, int32_t count, uint16_t corrupt) {
  if (ReadSome(file, handle, buffer, count) != count) Raise(corrupt, file);
}

// Nothing for count 0, which a base file would take as a truncation.
void WriteAll(TBaseFile& file, uint32_t handle, const void* buffer, int32_t count) {
  RefuseDetached(file);
  if (count > 0 && file.Write(handle, buffer, count) != count) Raise(TOLVAN_WRITEERR, file);
}

// Percent reports: 0 first, then whenever the percent has grown by the step
// since the last report, 100 at the end.
class TProgress {
 public:
  TProgress(const TCopyProgress& callback, uint16_t step, std::string name, int64_t total)
      : Callback_(callback), Step_(step), Name_(std::move(name)), Total_(total) {
    Report(0);
  }
  void Advance(int64_t done) {
    if (!Callback_ || Total_ <= 0) return;
    int percent = static_cast<int>(std::min<int64_t>(100, done * 100 / Total_));
    if (percent >= Last_ + Step_) Report(percent);
  }
  void Finish() { Report(100); }
  void SetTotal(int64_t total) { Total_ = total; }

 private:
  void Report(int percent) {
    Last_ = percent;
    if (Callback_) Callback_(Name_, percent);
  }
  const TCopyProgress& Callback_;
  int Step_;
  std::string Name_;
  int64_t Total_;
  int Last_ = 0;
};

// Closes the handle of a file a copy created or opened by name when the copy
// ends, also on a failure, through the registry as an engine file's close
// does. It must go after the copy's access locks (declare it before them).
class THandleCloser {
 public:
  THandleCloser(TOpenFileRegistry& files, TOpenFileRegistry::TOpenResult& opened, bool inMemory)
      : Files_(files),
        File_(std::move(opened.Owner)),
        Handle_(static_cast<uint32_t>(opened.Handle)),
        InMemory_(inMemory) {}
  ~THandleCloser() { Files_.CloseFile(File_.get(), InMemory_, Handle_); }
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;
  TBaseFile& File() const { return *File_; }
  uint32_t Handle() const { return Handle_; }

 private:
  TOpenFileRegistry& Files_;
  std::shared_ptr<TBaseFile> File_;  // the copy's share in the file
  uint32_t Handle_;
  bool InMemory_;
};

// Writes the whole source at the destination's position.
void WriteCopy(TFileCopyContext& context, TBaseFile& source, uint32_t sourceHandle, TBaseFile& dest,
               uint32_t destHandle, int level, const TCopyProgress& progress, uint16_t step) {
  if (level < 0 || level > 9) Raise(TOLVAN_COMPRESS, dest);
  const int64_t total = source.GetSize();
  source.Seek(sourceHandle, 0, 0);
  TProgress report(progress, step, source.Name(), total);
  if (level > 0) {
    uint8_t header[kTagSize + 1];
    std::memcpy(header, Tag().data(), kTagSize);
    header[kTagSize] = static_cast<uint8_t>(level);
    WriteAll(dest, destHandle, header, sizeof header);
  }
  std::vector<uint8_t> buffer(kChunk);
  int64_t done = 0;
  int32_t got = 0;
  do {
    got = ReadSome(source, sourceHandle, buffer.data(), kChunk);
    if (got > 0) {
      if (level > 0) {
        std::vector<uint8_t> packed =
            context.Codec.Compress(buffer.data(), static_cast<size_t>(got), level);
        uint8_t length[4];
        PutLE32(length, static_cast<uint32_t>(packed.size()));
        WriteAll(dest, destHandle, length, 4);
        WriteAll(dest, destHandle, packed.data(), static_cast<int32_t>(packed.size()));
      } else {
        WriteAll(dest, destHandle, buffer.data(), got);
      }
      done += got;
      report.Advance(done);
    }
  } while (got == kChunk);
  report.Finish();
}

// Reads the optional header at the handle's position: answers the level
// (0 plain), leaving the handle at the first chunk or byte.
int ReadHeader(TBaseFile& file, uint32_t handle) {
  const int64_t start = file.Seek(handle, 1, 0);
  uint8_t tag[kTagSize];
  if (ReadSome(file, handle, tag, kTagSize) == kTagSize &&
      std::memcmp(tag, Tag().data(), kTagSize) == 0) {
    uint8_t level = 0;
    ReadAll(file, handle, &level, 1, TOLVAN_UNCOMPRESS);
    return level;
  }
  file.Seek(handle, 0, start);
  return 0;
}

// Reads one chunk: false at the end (no bytes, or a zero length). A length
// cut short, longer than the buffer, or data cut short is corrupt.
bool ReadChunk(TFileCopyContext& context, TBaseFile& file, uint32_t handle,
               std::vector<uint8_t>& buffer, std::vector<uint8_t>& out, int64_t& packedBytes) {
  uint8_t prefix[4];
  int32_t got = ReadSome(file, handle, prefix, 4);
  if (got == 0) return false;
  if (got != 4) Raise(TOLVAN_UNCOMPRESS, file);
  const uint32_t length = GetLE32(prefix);
  if (length == 0) return false;
  if (length > buffer.size()) Raise(TOLVAN_UNCOMPRESS, file);
  ReadAll(file, handle, buffer.data(), static_cast<int32_t>(length), TOLVAN_UNCOMPRESS);
  out = context.Codec.Decompress(buffer.data(), length, kChunk);
  packedBytes = int64_t{length} + 4;
  return true;
}

// Reads one section of `size` uncompressed bytes; `dest` null skips it.
void ReadSection(TFileCopyContext& context, TBaseFile& source, uint32_t sourceHandle,
                 TBaseFile* dest, uint32_t destHandle, int64_t size, TProgress* report) {
  if (size < 0) Raise(TOLVAN_READERR, source);
  std::vector<uint8_t> buffer(kReadBuffer);
  const int level = ReadHeader(source, sourceHandle);
  if (dest) dest->Seek(destHandle, 0, 0);
  int64_t done = 0;
  if (level > 0) {
    std::vector<uint8_t> out;
    int64_t packed = 0;
    while (done < size) {
      if (!ReadChunk(context, source, sourceHandle, buffer, out, packed)) break;
      if (static_cast<int64_t>(out.size()) > size - done) Raise(TOLVAN_UNCOMPRESS, source);
      if (dest) WriteAll(*dest, destHandle, out.data(), static_cast<int32_t>(out.size()));
      done += static_cast<int64_t>(out.size());
      if (report) report->Advance(done);
    }
    if (done < size) Raise(TOLVAN_UNCOMPRESS, source);
  } else {
    while (done < size) {
      int32_t want = static_cast<int32_t>(std::min<int64_t>(size - done, kChunk));
      int32_t got = ReadSome(source, sourceHandle, buffer.data(), want);
      if (got < 1) break;
      if (dest) WriteAll(*dest, destHandle, buffer.data(), got);
      done += got;
      if (report) report->Advance(done);
    }
    if (done < size) Raise(TOLVAN_READERR, source);
  }
}

}  // namespace

TCopyCodec TCopyCodec::OfEngine(const TDataEngine& engine) {
  return TCopyCodec{[&engine](const uint8_t* input, size_t length, int level) {
                      return engine.CompressBuffer(input, length, level);
                    },
                    [&engine](const uint8_t* input, size_t length, size_t maxOutput) {
                      return engine.DecompressBuffer(input, length, maxOutput);
                    }};
}

TCopyCodec TCopyCodec::BuiltIn() {
  return TCopyCodec{[](const uint8_t* input, size_t length, int level) {
                      try {
                        return CompressBuffer(input, length, level);
                      } catch (const std::runtime_error&) {
                        RaiseError(TOLVAN_COMPRESS);
                      }
                    },
                    [](const uint8_t* input, size_t length, size_t maxOutput) {
                      try {
                        return DecompressBuffer(input, length, maxOutput);
                      } catch (const std::runtime_error&) {
                        RaiseError(TOLVAN_UNCOMPRESS);
                      }
                    }};
}

// Each copy keeps its own share of every base file it works on, so that a
// deactivation or a close on another thread cannot free one under it, and
// holds their access locks for its whole length (taken together, see
// TAccessGuard). A file created or opened by name is so before those locks,
// the registry's list lock coming first in the lock order.

int32_t CopyToNewFile(TFileCopyContext& context, std::shared_ptr<TBaseFile> sourceFile,
                      uint32_t sourceHandle, uint16_t progressStep, const TCopyProgress& progress,
                      int level, const std::string& destName, bool destInMemory) {
  TBaseFile& source = Owned(sourceFile);
  TOpenFileRegistry::TOpenResult created =
      context.Files.CreateFile(destName, destInMemory, false, false);
  if (created.Handle < 0) return static_cast<int32_t>(created.Handle);
  THandleCloser closer(context.Files, created, destInMemory);
  TAccessGuard locks(source, closer.File());
  RefuseDetached(source);
  WriteCopy(context, source, sourceHandle, closer.File(), closer.Handle(), level, progress,
            progressStep);
  return 0;
}

int32_t CopyToFile(TFileCopyContext& context, std::shared_ptr<TBaseFile> sourceFile,
                   uint32_t sourceHandle, std::shared_ptr<TBaseFile> destFile, uint32_t destHandle,
                   int level, const TCopyProgress& progress, uint16_t progressStep) {
  TBaseFile& source = Owned(sourceFile);
  TBaseFile& dest = Owned(destFile);
  TAccessGuard locks(source, dest);
  WriteCopy(context, source, sourceHandle, dest, destHandle, level, progress, progressStep);
  return 0;
}

int32_t CopyFromFile(TFileCopyContext& context, std::shared_ptr<TBaseFile> destFile,
                     uint32_t destHandle, uint16_t progressStep, const TCopyProgress& progress,
                     const std::string& sourceName, bool sourceInMemory) {
  TBaseFile& dest = Owned(destFile);
  TOpenFileRegistry::TOpenResult opened =
      context.Files.OpenFile(sourceName, sourceInMemory, true, false, false, false);
  if (opened.Handle < 0) return static_cast<int32_t>(opened.Handle);
  THandleCloser closer(context.Files, opened, sourceInMemory);
  TBaseFile& source = closer.File();
  const uint32_t sourceHandle = closer.Handle();
  TAccessGuard locks(dest, source);
  RefuseDetached(dest);
  RefuseDetached(source);

  const int64_t total = source.GetSize();
  source.Seek(sourceHandle, 0, 0);
  TProgress report(progress, progressStep, dest.Name(), total);
  std::vector<uint8_t> buffer(kReadBuffer);
  const int level = ReadHeader(source, sourceHandle);
  if (level > 0) report.SetTotal(total - (kTagSize + 1));
  dest.Seek(destHandle, 0, 0);
  int64_t done = 0;
  if (level > 0) {
    std::vector<uint8_t> out;
    int64_t packed = 0;
    while (ReadChunk(context, source, sourceHandle, buffer, out, packed)) {
      WriteAll(dest, destHandle, out.data(), static_cast<int32_t>(out.size()));
      done += packed;
      report.Advance(done);
    }
  } else {
    int32_t got = 0;
    do {
      got = ReadSome(source, sourceHandle, buffer.data(), kChunk);
      WriteAll(dest, destHandle, buffer.data(), got);
      done += got;
      report.Advance(done);
    } while (got == kChunk);
  }
  report.Finish();
  return 0;
}

int32_t CopyFromFilePart(TFileCopyContext& context, std::shared_ptr<TBaseFile> destFile,
                         uint32_t destHandle, uint16_t progressStep, const TCopyProgress& progress,
                         int64_t size, std::shared_ptr<TBaseFile> sourceFile,
                         uint32_t sourceHandle) {
  TBaseFile& dest = Owned(destFile);
  TBaseFile& source = Owned(sourceFile);
  TAccessGuard locks(dest, source);
  TProgress report(progress, progressStep, dest.Name(), size);
  ReadSection(context, source, sourceHandle, &dest, destHandle, size, &report);
  report.Finish();
  return 0;
}

int32_t SkipFilePart(TFileCopyContext& context, std::shared_ptr<TBaseFile> owner, uint32_t handle,
                     int64_t size) {
  TBaseFile& file = Owned(owner);
  TAccessGuard lock(file);
  ReadSection(context, file, handle, nullptr, 0, size, nullptr);
  return 0;
}

}  // namespace tolvan
