// A file kept wholly in memory, in pages of 64 KB: the files of the
// in-memory database. Lives in the registry until deleted, so its content
// outlasts its last close.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/storage/basefile.h"

namespace tolvan {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr int64_t kPageSize = 65536;
  // The largest in-memory file: writes past it fail like a full disk.
  static constexpr int64_t kMaxSize = int64_t{1} << 36;

  using TBaseFile::TBaseFile;

  int64_t CreateFile() override;
  int32_t Read(uint32_t handle, void* buffer, int32_t count) override;
  int32_t ReadParts(uint32_t handle, iovec* parts, int count) override;
  int32_t Write(uint32_t handle, const void* buffer, int32_t count) override;

  // Grows the pages to hold `bytes` (rounded up to whole pages); never
  // shrinks for a positive argument; 0 or less frees every page. Answers
  // false past kMaxSize or without memory (the capacity then is unchanged).
  // Pages take memory only once written; until then they read as zeros.
  bool SetCapacity(int64_t bytes);
  int64_t Capacity() const { return static_cast<int64_t>(Pages_.size()) * kPageSize; }

 protected:
  void ReleaseContent() override;

 private:
  using TPage = std::array<uint8_t, kPageSize>;

  void CopyOut(int64_t position, uint8_t* target, int64_t count) const;
  bool CopyIn(int64_t position, const uint8_t* source, int64_t count);
  void ZeroRange(int64_t from, int64_t to);

  // Invariant: every byte at or past the size reads as zero, so that a
  // truncation never lets old content reappear when the file grows again.
  std::vector<std::unique_ptr<TPage>> Pages_;
};

}  // namespace tolvan
