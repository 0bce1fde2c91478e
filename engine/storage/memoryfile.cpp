/*
 * Keeps a file's content in a vector of page pointers, where a null pointer stands for a page of
 * zeros that takes no memory yet. Reads clamp to the file size and copy page by page; writes first
 * grow the vector, then allocate the pages touched, and only then move the handle and the size, so
 * a failed write leaves both as they were. The copy helpers take no lock themselves and rely on
 * their callers holding Access_. SetCapacity locks it again under CreateFile and Write, so the
 * mutex must be recursive.
 */
#include "engine/storage/memoryfile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/storage/filefaults.h"

namespace tolvan {

int64_t TMemoryFile::CreateFile() {
  std::lock_guard guard(Access_);
  // A detached file must not get new handles; the refusal code is passed on unchanged.
  if (int32_t refused = RefuseDetached()) return refused;
  SetCapacity(0);
  return TBaseFile::CreateFile();
}

void TMemoryFile::ReleaseContent() {
  Pages_.clear();
  Size_ = 0;
}

bool TMemoryFile::SetCapacity(int64_t bytes) {
  std::lock_guard guard(Access_);
  if (bytes <= 0) {
    Pages_.clear();
    return true;
  }
  if (bytes > kMaxSize) return false;
  // Rounds up to whole pages: 65536 bytes need 1 page, 65550 need 1 + 1 = 2.
  int64_t pages = bytes / kPageSize + (bytes % kPageSize != 0 ? 1 : 0);
  if (pages <= static_cast<int64_t>(Pages_.size())) return true;
  try {
    Pages_.resize(static_cast<size_t>(pages));  // new pages stay unallocated: zeros
  } catch (const std::bad_alloc&) {
    // A vector resize that fails leaves the vector as it was, so the old capacity still holds.
    return false;
  }
  return true;
}

// The range must lie within the capacity, as pages are indexed unchecked. Each pass stops at a
// page edge: 20 bytes from 65530 are copied as 6 from page 0 and 14 from page 1.
void TMemoryFile::CopyOut(int64_t position, uint8_t* target, int64_t count) const {
  while (count > 0) {
    const TPage* page = Pages_[static_cast<size_t>(position / kPageSize)].get();
    int64_t offset = position % kPageSize;
    int64_t n = std::min(count, kPageSize - offset);
    if (page) {
      std::memcpy(target, page->data() + offset, static_cast<size_t>(n));
    } else {
      std::memset(target, 0, static_cast<size_t>(n));
    }
    target += n;
    position += n;
    count -= n;
  }
}

// Needs a positive count and a capacity that already covers the range; Write sees to both.
bool TMemoryFile::CopyIn(int64_t position, const uint8_t* source, int64_t count) {
  // Allocate every page first, so that a failure changes nothing visible.
  try {
    for (int64_t p = position / kPageSize; p <= (position + count - 1) / kPageSize; ++p) {
      auto& page = Pages_[static_cast<size_t>(p)];
      if (!page) {
        page = std::make_unique<TPage>();
        // A write may cover only part of a new page, and the rest must read as zeros.
        page->fill(0);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  while (count > 0) {
    TPage& page = *Pages_[static_cast<size_t>(position / kPageSize)];
    int64_t offset = position % kPageSize;
    int64_t n = std::min(count, kPageSize - offset);
    std::memcpy(page.data() + offset, source, static_cast<size_t>(n));
    source += n;
    position += n;
    count -= n;
  }
  return true;
}

void TMemoryFile::ZeroRange(int64_t from, int64_t to) {
  // When the file is cut to nothing its pages are already freed, so the capacity is 0 and the loop
  // does not run.
  to = std::min(to, Capacity());
  while (from < to) {
    TPage* page = Pages_[static_cast<size_t>(from / kPageSize)].get();
    int64_t offset = from % kPageSize;
    int64_t n = std::min(to - from, kPageSize - offset);
    // A page never allocated reads as zeros already and is skipped.
    if (page) std::memset(page->data() + offset, 0, static_cast<size_t>(n));
    from += n;
  }
}

int32_t TMemoryFile::Read(uint32_t handle, void* buffer, int32_t count) {
  std::lock_guard guard(Access_);
  if (TFileFaults::ShouldFail(TFileOp::Read)) return -1;
  THandle* h = Handle(handle);
  // An unknown handle, an empty request and a position at or past the end all answer 0 bytes, not
  // an error.
  if (!h || count <= 0 || h->Position < 0 || h->Position >= Size_) return 0;
  int64_t n = std::min<int64_t>(count, Size_ - h->Position);
  CopyOut(h->Position, static_cast<uint8_t*>(buffer), n);
  h->Position += n;
  return static_cast<int32_t>(n);
}

// Fills the parts in order from one running position. At the end of the file the current part may
// be filled only partly and later ones are left untouched. The total is returned in 32 bits, so
// the parts together must not exceed that.
int32_t TMemoryFile::ReadParts(uint32_t handle, iovec* parts, int count) {
  std::lock_guard guard(Access_);
  if (TFileFaults::ShouldFail(TFileOp::Read)) return -1;
  THandle* h = Handle(handle);
  if (!h || h->Position < 0) return 0;
  int64_t done = 0;
  for (int i = 0; i < count && h->Position < Size_; ++i) {
    int64_t n = std::min<int64_t>(static_cast<int64_t>(parts[i].iov_len), Size_ - h->Position);
    CopyOut(h->Position, static_cast<uint8_t*>(parts[i].iov_base), n);
    h->Position += n;
    done += n;
  }
  return static_cast<int32_t>(done);
}

int32_t TMemoryFile::Write(uint32_t handle, const void* buffer, int32_t count) {
  std::lock_guard guard(Access_);
  if (TFileFaults::ShouldFail(TFileOp::Write)) return -1;
  THandle* h = Handle(handle);
  if (!h) return 0;
  if (count < 0 || h->Position < 0) return -1;
  int64_t position = h->Position;
  if (count == 0) {
    // Truncation (or extension) to the handle's position. Pages are kept
    // unless the file becomes empty, but the bytes past the new end are
    // cleared so that they read back as zeros when the file grows again.
    int64_t oldSize = Size_;
    // The pages are grown before the size changes, so a refused extension leaves the file as it
    // was.
    if (position > 0 && !SetCapacity(position)) return -1;
    if (position <= 0) SetCapacity(0);
    if (position < oldSize) ZeroRange(position, oldSize);
    Size_ = position;
    return 0;
  }
  // Compared by subtraction, because position + count itself could overflow.
  if (position > std::numeric_limits<int64_t>::max() - count) return -1;
  int64_t end = position + count;
  if (end > Capacity() && !SetCapacity(end)) return -1;
  if (!CopyIn(position, static_cast<const uint8_t*>(buffer), count)) return -1;
  h->Position = end;
  // A write inside the file must not shorten it. One that starts past the end leaves a gap that
  // reads as zeros.
  Size_ = std::max(Size_, end);
  return count;
}

}  // namespace tolvan
