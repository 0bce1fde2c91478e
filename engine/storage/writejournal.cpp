#include "engine/storage/writejournal.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "engine/storage/buffercache.h"
#include "engine/storage/enginefile.h"

namespace tolvan {

TRawBytes TSpareBytes::Take(size_t size) {
  // A small image does not take a kept buffer, nor a buffer more than twice
  // its size, which a larger image of a later write may need.
  auto best = Kept_.end();
  for (auto at = Kept_.begin(); size >= kMinKeptBytes && at != Kept_.end(); ++at) {
    if (at->capacity() >= size && at->capacity() / 2 <= size &&
        (best == Kept_.end() || at->capacity() < best->capacity())) {
      best = at;
    }
  }
  if (best == Kept_.end()) return TRawBytes(size);
  TRawBytes bytes = std::move(*best);
  Kept_.erase(best);
  KeptBytes_ -= bytes.capacity();
  bytes.resize(size);
  return bytes;
}

void TSpareBytes::Give(TRawBytes&& bytes) {
  const size_t capacity = bytes.capacity();
  if (capacity < kMinKeptBytes || Kept_.size() >= kMaxKept ||
      capacity > kMaxKeptBytes - KeptBytes_) {
    TRawBytes().swap(bytes);
    return;
  }
  // No memory to list it: it is freed.
  try {
    Kept_.reserve(kMaxKept);
  } catch (const std::bad_alloc&) {
    TRawBytes().swap(bytes);
    return;
  }
  bytes.clear();
  Kept_.push_back(std::move(bytes));
  KeptBytes_ += capacity;
}

TWriteJournal::~TWriteJournal() { DetachAll(); }

void TWriteJournal::Attach(TEngineFile& file, bool writeLocked) {
  file.SetJournal(this);
  const bool known =
      std::any_of(Files_.begin(), Files_.end(), [&](const TFile& f) { return f.File == &file; });
  if (!known) Files_.push_back({&file, file.GetFileSize(), writeLocked});
}

void TWriteJournal::DetachAll() {
  // Unattached, a file may be written past this journal.
  for (TFile& f : Files_) {
    if (f.File->Journal() == this) f.File->SetJournal(nullptr);
    f.SizeNow = false;
  }
}

bool TWriteJournal::SizeUnchanged(const TEngineFile& file, int64_t& size) const {
  for (const TFile& f : Files_) {
    if (f.File != &file) continue;
    if (!f.SizeNow || file.Journal() != this) return false;
    size = f.Size;
    return true;
  }
  return false;
}

void TWriteJournal::Clear() {
  DetachAll();
  Files_.clear();
  for (TEntry& entry : Entries_) Spares_.Give(std::move(entry.New));
  Entries_.clear();
  Saved_.clear();
  Undone_ = false;
}

void TWriteJournal::Record(TEngineFile& file, int64_t offset, const void* data, int32_t count,
                           TRawBytes* owned) {
  for (TFile& f : Files_) {
    if (f.File == &file) f.SizeNow = false;
  }
  TEntry entry{&file, offset, {}, {}, count == 0};
  // The file's rollback journal may hold the old bytes already, read for
  // its own entries just before.
  IWriteGuard* guard = file.WriteGuard();
  if (count <= 0 || !guard || !guard->TakeOldBytes(file, offset, count, entry.Old)) {
    const int64_t size = file.GetFileSize();
    const int64_t end = count == 0 ? size : std::min<int64_t>(size, offset + count);
    if (end > offset) {
      auto old = std::make_shared<TRawBytes>(static_cast<size_t>(end - offset));
      file.ReadBufferAt(offset, old->data(), static_cast<int32_t>(old->size()));
      entry.Old = {old, old->data(), old->size()};
    }
  }
  if (owned && owned->data() == data && owned->size() == static_cast<size_t>(count)) {
    entry.New = std::move(*owned);
  } else if (count > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    entry.New.assign(bytes, bytes + count);
  }
  Entries_.push_back(std::move(entry));
  Undone_ = false;
}

void TWriteJournal::WriteAt(TEngineFile& file, int64_t offset, const uint8_t* bytes, size_t count,
                            bool cut) {
  TWriteJournal* journal = file.Journal();
  file.SetJournal(nullptr);
  try {
    TFileAccess access(file);
    file.Seek(0, offset);
    if (cut) {
      file.WriteBuffer(nullptr, 0);
    } else if (count > 0) {
      file.WriteBuffer(bytes, static_cast<int32_t>(count));
    }
  } catch (...) {
    file.SetJournal(journal);
    throw;
  }
  file.SetJournal(journal);
}

void TWriteJournal::Undo() {
  // The noted blocks are made dirty once, by the Undo of the failed commit,
  // while they are surely cached: an Undo run again later (by a rollback)
  // must not reach buffers the cache may have freed since, and the rollback
  // drops the cached changes anyway.
  for (TBuffer* buffer : Saved_) buffer->SetDirty(true);
  Saved_.clear();
  for (auto at = Entries_.rbegin(); at != Entries_.rend(); ++at) {
    WriteAt(*at->File, at->Offset, at->Old.Data, at->Old.Size, false);
  }
  for (const TFile& f : Files_) {
    if (f.File->GetFileSize() != f.Size) WriteAt(*f.File, f.Size, nullptr, 0, true);
  }
  Undone_ = true;
}

void TWriteJournal::Redo(bool flush) {
  Undone_ = false;
  for (const TEntry& entry : Entries_) {
    WriteAt(*entry.File, entry.Offset, entry.New.data(), entry.New.size(), entry.Cut);
  }
  if (!flush || Entries_.empty()) return;
  for (const TFile& f : Files_) f.File->Flush();
}

}  // namespace tolvan
