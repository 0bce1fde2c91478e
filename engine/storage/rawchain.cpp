// Raw-page chain of the text-index parameters.
#include "engine/storage/rawchain.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/datafilebytes.h"

namespace tolvan {

namespace {

constexpr size_t kMaxStopWord = 255;
constexpr size_t kSetBytes = 32;

// A pinned page of the chain, released when the walk moves on or ends.
class TChainCursor {
 public:
  TChainCursor(TIndexFile& file, TDataCursor* cursor) : File_(file), Cursor_(cursor) {}
  TChainCursor(const TChainCursor&) = delete;
  TChainCursor& operator=(const TChainCursor&) = delete;
  ~TChainCursor() { Release(); }

  TPage* Page() const { return Page_; }
  size_t Usable() const { return File_.GetBufferSize(); }
  size_t Offset = 0;

  // Pins page `n`, which must be a raw page; false when the files changed.
  bool Load(uint32_t n) {
    Release();
    if (n == 0 || !File_.IsValidPagePointer(n) || ++Visited_ > File_.GetBlockCount()) {
      File_.RaiseBuffersCorrupt();
    }
    TBuffer* buffer = nullptr;
    if (!File_.GetBuffer(Cursor_, TextIndexSlot, n, false, TBufferedFile::kNoDirection, buffer)) {
      return false;
    }
    Page_ = static_cast<TPage*>(buffer);
    Offset = 0;
    if (Page_->GetPageKind() != PAGE_RAW) File_.RaiseBuffersCorrupt();
    if (Page_->RawData().size() < Usable()) Page_->SetFullSize();
    return true;
  }
  // Pins a new raw page; false when the files changed.
  bool Alloc() {
    Release();
    if (!File_.AllocPage(Cursor_, TextIndexSlot, Page_)) return false;
    Page_->SetPageKind(PAGE_RAW);
    Page_->SetFullSize();
    Offset = 0;
    return true;
  }
  void Release() {
    if (Page_) File_.ReleaseBuffer(Page_);
    Page_ = nullptr;
  }

 private:
  TIndexFile& File_;
  TDataCursor* Cursor_;
  TPage* Page_ = nullptr;
  uint32_t Visited_ = 0;
};

// Makes room for `size` bytes at the reading position, moving to the next page
// when they do not fit in the rest of this one.
bool ReadRoom(TIndexFile& file, TChainCursor& chain, size_t size) {
  if (size > chain.Usable()) file.RaiseBuffersCorrupt();
  if (chain.Offset + size <= chain.Usable()) return true;
  uint32_t next = chain.Page()->GetNextPage();
  if (next == 0) file.RaiseBuffersCorrupt();
  return chain.Load(next);
}

bool ReadBytes(TIndexFile& file, TChainCursor& chain, uint8_t* out, size_t size) {
  if (!ReadRoom(file, chain, size)) return false;
  if (size) std::memcpy(out, chain.Page()->RawData().data() + chain.Offset, size);
  chain.Offset += size;
  return true;
}

bool ReadU32(TIndexFile& file, TChainCursor& chain, uint32_t& value) {
  uint8_t b[4];
  if (!ReadBytes(file, chain, b, 4)) return false;
  value = GetLE32(b);
  return true;
}

bool ReadSet(TIndexFile& file, TChainCursor& chain, TCharSet& set) {
  uint32_t length = 0;
  if (!ReadU32(file, chain, length)) return false;
  if (length != kSetBytes) file.RaiseBuffersCorrupt();
  uint8_t bytes[kSetBytes];
  if (!ReadBytes(file, chain, bytes, kSetBytes)) return false;
  for (size_t w = 0; w < set.size(); ++w) set[w] = GetLE32(bytes + 4 * w);
  return true;
}

// Writes `size` bytes, moving to the next page of the chain (or a new one)
// when they do not fit in the rest of this one.
bool WriteBytes(TChainCursor& chain, const uint8_t* data, size_t size) {
  if (chain.Offset + size > chain.Usable()) {
    TPage* page = chain.Page();
    uint32_t next = page->GetNextPage();
    if (next != 0) {
      if (!chain.Load(next)) return false;
    } else {
      // Link the new page before the old one is released.
      TPage* old = page;
      old->Pin();
      bool ok = chain.Alloc();
      if (ok) old->SetNextPage(chain.Page()->BlockNumber());
      old->Unpin();
      if (!ok) return false;
    }
    std::fill(chain.Page()->RawData().begin(), chain.Page()->RawData().end(), 0);
    chain.Page()->SetDirty(true);
  }
  if (size) std::memcpy(chain.Page()->RawData().data() + chain.Offset, data, size);
  chain.Offset += size;
  chain.Page()->SetDirty(true);
  return true;
}

bool WriteU32(TChainCursor& chain, uint32_t value) {
  uint8_t b[4];
  PutLE32(b, value);
  return WriteBytes(chain, b, 4);
}

bool WriteSet(TChainCursor& chain, const TCharSet& set) {
  uint8_t bytes[kSetBytes];
  for (size_t w = 0; w < set.size(); ++w) PutLE32(bytes + 4 * w, set[w]);
  return WriteU32(chain, kSetBytes) && WriteBytes(chain, bytes, kSetBytes);
}

}  // namespace

bool ReadRawParamChain(TIndexFile& file, TDataCursor* cursor, TTextIndexParams& params,
                       bool& present) {
  params = TTextIndexParams{};
  uint32_t root = file.GetDataRootPage(TextIndexSlot);
  present = root != 0;
  if (!present) return true;
  TChainCursor chain(file, cursor);
  if (!chain.Load(root)) return false;
  uint32_t count = 0;
  if (!ReadU32(file, chain, count)) return false;
  if (static_cast<int32_t>(count) < 0) file.RaiseBuffersCorrupt();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!ReadU32(file, chain, length)) return false;
    // Bounds the allocation before the word is read from its page.
    if (length > chain.Usable()) file.RaiseBuffersCorrupt();
    std::string word(length, '\0');
    if (!ReadBytes(file, chain, reinterpret_cast<uint8_t*>(word.data()), length)) return false;
    params.StopWords.push_back(std::move(word));
  }
  return ReadSet(file, chain, params.SpaceChars) && ReadSet(file, chain, params.IncludeChars);
}

bool WriteRawParamChain(TIndexFile& file, TDataCursor* cursor, const TTextIndexParams& params) {
  TChainCursor chain(file, cursor);
  uint32_t root = file.GetDataRootPage(TextIndexSlot);
  if (root != 0) {
    if (!chain.Load(root)) return false;
  } else {
    if (!chain.Alloc()) return false;
    file.SetDataRootPage(TextIndexSlot, chain.Page()->BlockNumber());
  }
  std::fill(chain.Page()->RawData().begin(), chain.Page()->RawData().end(), 0);
  if (!WriteU32(chain, static_cast<uint32_t>(params.StopWords.size()))) return false;
  for (const auto& word : params.StopWords) {
    size_t n = std::min(word.size(), kMaxStopWord);
    if (!WriteU32(chain, static_cast<uint32_t>(n)) ||
        !WriteBytes(chain, reinterpret_cast<const uint8_t*>(word.data()), n)) {
      return false;
    }
  }
  return WriteSet(chain, params.SpaceChars) && WriteSet(chain, params.IncludeChars);
}

}  // namespace tolvan
