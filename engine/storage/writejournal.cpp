#include "engine/storage/writejournal.h"

#include <algorithm>
#include <utility>

#include "engine/storage/buffercache.h"
#include "engine/storage/enginefile.h"

namespace tolvan {

TWriteJournal::~TWriteJournal() { DetachAll(); }

void TWriteJournal::Attach(TEngineFile& file) {
  file.SetJournal(this);
  const bool known =
      std::any_of(Files_.begin(), Files_.end(), [&](const TFile& f) { return f.File == &file; });
  if (!known) Files_.push_back({&file, file.GetFileSize()});
}

void TWriteJournal::DetachAll() {
  for (const TFile& f : Files_) {
    if (f.File->Journal() == this) f.File->SetJournal(nullptr);
  }
}

void TWriteJournal::Record(TEngineFile& file, int64_t offset, const void* data, int32_t count,
                           TRawBytes* owned) {
  TEntry entry{&file, offset, {}, {}, count == 0};
  // The file's rollback journal may hold the old bytes already, read for
  // its own entries just before.
  IWriteGuard* guard = file.WriteGuard();
  if (count <= 0 || !guard || !guard->TakeOldBytes(file, offset, count, entry.Old)) {
    const int64_t size = file.GetFileSize();
    const int64_t end = count == 0 ? size : std::min<int64_t>(size, offset + count);
    if (end > offset) {
      entry.Old.resize(static_cast<size_t>(end - offset));
      file.ReadBufferAt(offset, entry.Old.data(), static_cast<int32_t>(entry.Old.size()));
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

void TWriteJournal::WriteAt(TEngineFile& file, int64_t offset, const TRawBytes& bytes, bool cut) {
  TWriteJournal* journal = file.Journal();
  file.SetJournal(nullptr);
  try {
    TFileAccess access(file);
    file.Seek(0, offset);
    if (cut) {
      file.WriteBuffer(nullptr, 0);
    } else if (!bytes.empty()) {
      file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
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
    WriteAt(*at->File, at->Offset, at->Old, false);
  }
  for (const TFile& f : Files_) {
    if (f.File->GetFileSize() != f.Size) WriteAt(*f.File, f.Size, {}, true);
  }
  Undone_ = true;
}

void TWriteJournal::Redo(bool flush) {
  Undone_ = false;
  for (const TEntry& entry : Entries_) WriteAt(*entry.File, entry.Offset, entry.New, entry.Cut);
  if (!flush || Entries_.empty()) return;
  for (const TFile& f : Files_) f.File->Flush();
}

}  // namespace tolvan
