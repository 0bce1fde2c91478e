#include "engine/storage/rollbackjournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/lumenassert.h"
#include "engine/storage/crc32.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/diskfile.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/filenames.h"
#include "engine/storage/writejournal.h"

namespace tolvan {

namespace {

constexpr char kJournalMagic[] = "LTJRNL01";
constexpr char kGroupMagic[] = "LTJGRP01";
constexpr size_t kHeaderSize = 24;
constexpr size_t kEntryHead = 16;
constexpr uint8_t kSizeEntry = 1;
constexpr uint8_t kBytesEntry = 2;
constexpr size_t kKeptScratch = size_t{1} << 20;
// A retired journal up to so long keeps its bytes (and so its pages and
// blocks) for the next change to write over; a longer one is cut.
constexpr int64_t kKeptJournalMost = int64_t{8} << 20;
// A batch's read of old bytes takes in the next ranges that begin within so
// many bytes after it (reading them costs less than a read of their own),
// up to so many bytes in all.
constexpr int64_t kReadAheadGap = 4096;
constexpr int64_t kReadAheadMost = int64_t{256} << 10;

uint32_t Crc(uint32_t seed, const uint8_t* bytes, size_t count) {
  return Crc32(seed, bytes, count);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string BareName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole of a small file, read through the registry; false when it is
// missing, cannot be read or (`exclusive`) is open elsewhere: a journal's
// writer holds it exclusively until it is retired, so a journal that opens
// exclusively has no live writer.
bool ReadWhole(TOpenFileRegistry& files, const std::string& path, std::vector<uint8_t>& bytes,
               bool exclusive = false) {
  TEngineFile file(files);
  file.SetFileName(path);
  file.Exclusive = exclusive;
  try {
    file.Open();
    const int64_t size = file.GetFileSize();
    if (size < 0 || size > INT32_MAX) return false;
    bytes.resize(static_cast<size_t>(size));
    if (size > 0) file.ReadBufferAt(0, bytes.data(), static_cast<int32_t>(size));
    file.Close();
    return true;
  } catch (const ETOLVANEngineError&) {
    return false;
  }
}

void WriteAt(TEngineFile& file, int64_t offset, const void* bytes, int32_t count) {
  TFileAccess access(file);
  file.Seek(0, offset);
  file.WriteBuffer(bytes, count);
}

// The header a retired journal is given: it fails every check.
constexpr uint8_t kVoidHeader[kHeaderSize] = {};

// Voids the header of the journal at `path` (`cut`: cuts it to length 0
// instead), synced when `durable`. Straight through the OS, like the
// deletion it stands for: retiring a change is no write or flush of the
// change itself. A second descriptor leaves the holder's share lock alone
// (locks of open file descriptions).
bool RetireFileAt(const std::string& path, bool cut, bool durable) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  TPowerCut::NoteWrite(fd, path, 0, cut ? INT64_MAX : static_cast<int64_t>(kHeaderSize));
  bool ok = false;
  if (cut) {
    ok = ::ftruncate(fd, 0) == 0;
  } else {
    ssize_t n = 0;
    do {
      n = ::pwrite(fd, kVoidHeader, kHeaderSize, 0);
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(kHeaderSize);
  }
  ok = ok && (!durable || (!TFileFaults::ShouldFail(TFileOp::Sync) && ::fdatasync(fd) == 0));
  if (ok && durable) TPowerCut::NoteSynced(path);
  ::close(fd);
  return ok;
}

// The stamp of a change's header: a value no other change this process
// journals takes (until 2^32 changes), from a random start, so that changes
// of other processes or runs in the same file repeat it only by chance.
// Never 0, the value of journals written before stamps.
uint32_t NextChangeStamp() {
  static std::atomic<uint32_t> next{[] {
    std::random_device device;
    return static_cast<uint32_t>(device());
  }()};
  uint32_t stamp = 0;
  while (stamp == 0) stamp = next.fetch_add(1, std::memory_order_relaxed);
  return stamp;
}

// The journal's header: its group id, or false when it fails its checks.
bool ParseHeader(const uint8_t* bytes, size_t size, uint64_t& group) {
  if (size < kHeaderSize) return false;
  if (std::memcmp(bytes, kJournalMagic, 8) != 0) return false;
  if (GetLE32(bytes + 20) != Crc(0, bytes, 20)) return false;
  group = GetLE64(bytes + 8);
  return true;
}

bool ParseHeader(const std::vector<uint8_t>& bytes, uint64_t& group) {
  return ParseHeader(bytes.data(), bytes.size(), group);
}

// What is at a journal's path: nothing (or no regular file), a journal
// holding no change (empty, or its header failing its checks), or one
// holding a change. The header is read straight through the OS, without
// the share lock a registry open would take (a writer's exclusive create
// or open must not be refused by this look).
enum class TJournalState { Missing, Retired, Holding };

TJournalState JournalStateAt(const std::string& path) {
  const int fd = ::open(LowerFileNamePart(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TJournalState::Missing;
  uint8_t header[kHeaderSize];
  ssize_t n = 0;
  do {
    n = ::pread(fd, header, sizeof header, 0);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return TJournalState::Missing;  // a folder, or unreadable
  uint64_t group = 0;
  return ParseHeader(header, static_cast<size_t>(n), group) ? TJournalState::Holding
                                                            : TJournalState::Retired;
}

// The size of `file` now. A commit's write journal that asked for it as it
// attached the file knows it still when nothing was written since: no
// system call then.
int64_t SizeOf(TEngineFile& file) {
  int64_t size = 0;
  if (file.Journal() && file.Journal()->SizeUnchanged(file, size)) return size;
  return file.GetFileSize();
}

}  // namespace

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (TFileFaults::ShouldFail(TFileOp::Sync)) {
    ::close(fd);
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  if (ok) TPowerCut::NoteFolderSynced(folder);
  return ok;
}

// ---- Writing ----------------------------------------------------------------

TRollbackJournal::~TRollbackJournal() { Detach(); }

void TRollbackJournal::Attach(TOpenFileRegistry& files, const std::string& path,
                              const std::array<TEngineFile*, kFileCount>& tableFiles) {
  Detach();
  Files_ = &files;
  Path_ = LowerFileNamePart(path);
  Table_ = tableFiles;
  for (TEngineFile* file : Table_) {
    if (file) file->SetWriteGuard(this);
  }
}

void TRollbackJournal::Detach() {
  for (TEngineFile*& file : Table_) {
    if (file && file->WriteGuard() == this) file->SetWriteGuard(nullptr);
    file = nullptr;
  }
  if (Journal_) Abandon();
  Files_ = nullptr;
  Held_ = false;
  Group_ = 0;
  Kept_ = false;
}

int TRollbackJournal::FileIndex(const TEngineFile& file) const {
  for (int i = 0; i < kFileCount; ++i) {
    if (Table_[static_cast<size_t>(i)] == &file) return i;
  }
  return -1;
}

void TRollbackJournal::AppendScratch() {
  // Entries go only into an open change, after its header.
  LUMEN_ASSERT(Journal_ && !Batching_ && End_ >= static_cast<int64_t>(kHeaderSize));
  TRawBytes entry;
  entry.swap(Scratch_);
  WriteAt(*Journal_, End_, entry.data(), static_cast<int32_t>(entry.size()));
  End_ += static_cast<int64_t>(entry.size());
  Unsynced_ = true;
  // A block's entry is kept for the next one; the whole rest of a file
  // saved before a cut is not.
  if (entry.capacity() <= kKeptScratch) Scratch_.swap(entry);
}

void TRollbackJournal::WriteBatch(int index) {
  Batching_ = false;
  if (Batch_.empty()) return;
  LUMEN_ASSERT(Journal_ && End_ >= static_cast<int64_t>(kHeaderSize));
  TRawBytes batch;
  batch.swap(Batch_);
  for (size_t at = 0; at < batch.size();) {
    const auto piece = static_cast<int32_t>(std::min<size_t>(batch.size() - at, INT32_MAX / 2));
    WriteAt(*Journal_, End_, batch.data() + at, piece);
    End_ += piece;
    at += static_cast<size_t>(piece);
    Unsynced_ = true;
  }
  // The old bytes kept for the writes stay where they were read: a write
  // journal takes its share of this batch rather than a copy.
  if (index >= 0 && Fresh_[static_cast<size_t>(index)].Count > 0) {
    Fresh_[static_cast<size_t>(index)].Bytes = std::make_shared<const TRawBytes>(std::move(batch));
  }
}

void TRollbackJournal::Sync() {
  if (!Durable_ || !Unsynced_ || !Journal_) return;
  Journal_->Flush();
  Unsynced_ = false;
}

void TRollbackJournal::Begin() {
  // One change at a time: a new one begins only once the last was retired
  // or abandoned.
  LUMEN_ASSERT(!Journal_ && Files_);
  // The journal this object retired last is used again: no folder entry is
  // made, and none needs syncing when this object synced the folder for
  // that very file. It is written over in place (opened as exclusively as
  // a create would), not emptied: its pages and blocks serve again. The
  // header's new stamp keeps the entries of earlier changes past the new
  // ones out of the new change. Gone meanwhile (recovered or dropped by
  // another process), it is made again.
  const TFileIdentity before = Durable_ ? IdentityOf(Path_) : TFileIdentity{};
  // Earlier changes made without syncs may still be only in the system's
  // cache: this change's old bytes are read from the files as those changes
  // left them, and once this change's journal is on the disk its recovery
  // would write them back over files that lost the rest of those changes.
  // A durable change first puts them on the disk.
  if (Durable_ && TablesUnsynced_) {
    for (TEngineFile* file : Table_) {
      if (file && file->IsOpen()) file->Flush();
    }
  }
  TablesUnsynced_ = !Durable_;
  auto journal = std::make_unique<TEngineFile>(*Files_);
  journal->SetFileName(Path_);
  bool opened = false;
  if (Kept_) {
    journal->Exclusive = true;
    try {
      journal->Open();
      opened = !journal->ReadOnly;
    } catch (const ETOLVANEngineError&) {
    }
  }
  Kept_ = false;
  if (!opened) journal->CreateFile();
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kJournalMagic, 8);
  PutLE64(header + 8, Group_);
  PutLE32(header + 16, NextChangeStamp());
  Crc_ = Crc(0, header, 20);
  PutLE32(header + 20, Crc_);
  try {
    WriteAt(*journal, 0, header, sizeof header);
    // The header needs no sync of its own: the sync of the first entries,
    // which comes before any in-place write (Sync), takes it along, and a
    // header lost with them leaves a journal that holds no change, as no
    // in-place write had begun. A journal file new in the folder has its
    // name synced here, before any of those writes.
    if (Durable_ && (!before.Known || !(before == SyncedFile_))) {
      if (!SyncFolder(FolderOf(Path_))) journal->RaiseFileError(TOLVAN_WRITEERR);
      SyncedFile_ = IdentityOf(Path_);
    }
  } catch (...) {
    journal->Close();
    Files_->DeleteFile(Path_, false);
    SyncedFile_ = {};
    throw;
  }
  LUMEN_ASSERT(!Kept_);
  Journal_ = std::move(journal);
  End_ = kHeaderSize;
  Unsynced_ = true;
  for (TFileState& state : State_) state = {};
  DropFresh();
}

bool TRollbackJournal::Covered(const TFileState& state, int64_t from, int64_t to) {
  auto at = state.Saved.upper_bound(from);
  if (at == state.Saved.begin()) return false;
  --at;
  return at->first <= from && to <= at->second;
}

void TRollbackJournal::AddSaved(TFileState& state, int64_t from, int64_t to) {
  auto at = state.Saved.upper_bound(from);
  // A range that reaches the one before it widens that one in place; the
  // ranges it then reaches are folded into it.
  auto kept = state.Saved.end();
  if (at != state.Saved.begin() && std::prev(at)->second >= from) {
    kept = std::prev(at);
    to = std::max(to, kept->second);
  }
  while (at != state.Saved.end() && at->first <= to) {
    to = std::max(to, at->second);
    at = state.Saved.erase(at);
  }
  if (kept != state.Saved.end()) {
    kept->second = to;
  } else {
    state.Saved.emplace_hint(at, from, to);
  }
}

int64_t TRollbackJournal::Note(TEngineFile& file, int64_t offset, int32_t count, int64_t fileSize) {
  const int index = FileIndex(file);
  if (index < 0 || !Files_) return 0;
  if (!Journal_) Begin();
  TFileState& state = State_[static_cast<size_t>(index)];
  // Each entry is made where it is written from (the batch, or the scratch
  // of a single entry), the old bytes read straight into it, or copied
  // there from memory holding the disk's bytes (a buffered file's clean
  // block images): up to `length` of them, as a read that comes short ends
  // at the file's end. Answers the bytes the entry holds.
  auto entry = [&](uint8_t kind, int64_t at, int64_t length) -> int64_t {
    TRawBytes& target = Batching_ ? Batch_ : Scratch_;
    const size_t from = Batching_ ? Batch_.size() : 0;
    target.resize(from + kEntryHead + static_cast<size_t>(length) + 4);
    int64_t got = 0;
    try {
      uint8_t* bytes = target.data() + from + kEntryHead;
      if (length > 0 && file.CopyDiskBytes(at, bytes, static_cast<int32_t>(length))) {
        got = length;
      } else if (length > 0 && Batching_) {
        got = ReadInBatch(file, state, at, length, bytes);
      } else if (length > 0) {
        got = file.ReadBufferAt(at, bytes, static_cast<int32_t>(length), true);
      }
    } catch (...) {
      target.resize(from);
      throw;
    }
    if (kind == kBytesEntry) {
      if (got < length) state.Bound = at + got;
      // Cut short, the range may hold nothing, or only bytes saved before.
      if (got == 0 || (got < length && Covered(state, at, at + got))) {
        target.resize(from);
        return 0;
      }
    }
    const size_t body = kEntryHead + static_cast<size_t>(got);
    target.resize(from + body + 4);
    uint8_t* bytes = target.data() + from;
    std::memset(bytes, 0, kEntryHead);
    bytes[0] = kind;
    bytes[1] = static_cast<uint8_t>(index);
    PutLE32(bytes + 4, static_cast<uint32_t>(got));
    PutLE64(bytes + 8, static_cast<uint64_t>(at));
    const uint32_t crc = Crc(Crc_, bytes, body);
    PutLE32(bytes + body, crc);
    if (!Batching_) AppendScratch();
    Crc_ = crc;
    return got;
  };
  if (!state.Sized) {
    state.Size = fileSize >= 0 ? fileSize : SizeOf(file);
    entry(kSizeEntry, state.Size, 0);
    state.Sized = true;
    state.Bound = state.Size;
  }
  if (fileSize >= 0) state.Bound = fileSize;
  // The bytes the write replaces, up to its end (for a cut, the whole rest
  // of the file): only those within the file's first size, which the
  // playback gives back anyway, and not saved before in this change.
  const int64_t wanted = count == 0 ? INT64_MAX : offset + count;
  const int64_t end = std::min({state.Size, wanted, state.Bound});
  if (end <= offset || Covered(state, offset, end)) return 0;
  const int64_t saved = entry(kBytesEntry, offset, end - offset);
  if (saved > 0) AddSaved(state, offset, offset + saved);
  return saved;
}

int64_t TRollbackJournal::ReadInBatch(TEngineFile& file, const TFileState& state, int64_t at,
                                      int64_t length, uint8_t* target) {
  const auto asked = static_cast<int64_t>(Ahead_.size());
  if (AheadFile_ != &file || at < AheadFrom_ || at + length > AheadFrom_ + asked) {
    // The stretch from `at` over the batch's next ranges that follow close
    // on, within the file's first size (no entry holds bytes past it).
    int64_t end = at + length;
    for (size_t k = UpcomingAt_; Upcoming_ && k < Upcoming_->size(); ++k) {
      const auto [offset, count] = (*Upcoming_)[k];
      const int64_t reach = std::max(end, offset + count);
      if (count <= 0 || offset < at || offset > end + kReadAheadGap ||
          reach - at > kReadAheadMost) {
        break;
      }
      end = reach;
    }
    end = std::max(at + length, std::min({end, state.Size, state.Bound}));
    AheadFile_ = nullptr;
    if (end == at + length)
      return file.ReadBufferAt(at, target, static_cast<int32_t>(length), true);
    Ahead_.resize(static_cast<size_t>(end - at));
    AheadGot_ = file.ReadBufferAt(at, Ahead_.data(), static_cast<int32_t>(end - at), true);
    AheadFile_ = &file;
    AheadFrom_ = at;
  }
  // As a read of its own would: the bytes up to the file's end.
  const int64_t got = std::clamp<int64_t>(AheadFrom_ + AheadGot_ - at, 0, length);
  std::memcpy(target, Ahead_.data() + (at - AheadFrom_), static_cast<size_t>(got));
  return got;
}

TRollbackJournal::TFreshList::iterator TRollbackJournal::FreshReaching(TFreshList& fresh,
                                                                       int64_t offset) {
  // The ends rise along the list: a range given out ends where it begins,
  // and no later than the next range begins.
  return std::partition_point(fresh.begin(), fresh.end(),
                              [offset](const TFresh& range) { return range.End() <= offset; });
}

void TRollbackJournal::Offer(int index, int64_t offset, int32_t count) {
  TFreshFile& kept = Fresh_[static_cast<size_t>(index)];
  TFreshList& fresh = kept.Ranges;
  const int64_t end = count == 0 ? INT64_MAX : offset + count;
  bool offered = false;
  for (auto at = FreshReaching(fresh, offset); at != fresh.end() && at->Offset < end; ++at) {
    if (at->Count == 0) continue;
    if (at->Offset == offset && at->Count == count) {
      Offer_ = {index, offset, count, false, at->At};
      offered = true;
    }
    at->Count = 0;
    LUMEN_ASSERT(kept.Count > 0);
    --kept.Count;
  }
  // The bound is still the size before this write.
  if (!offered && count > 0 && offset >= State_[static_cast<size_t>(index)].Bound) {
    Offer_ = {index, offset, count, true, 0};
  }
}

void TRollbackJournal::KeepFresh(int index, int64_t offset, int32_t count) {
  TFreshFile& kept = Fresh_[static_cast<size_t>(index)];
  TFreshList& fresh = kept.Ranges;
  const TFresh range{offset, count, Batch_.size() - 4 - static_cast<size_t>(count)};
  // A flush notes its ranges in ascending order: each goes at the end.
  if (fresh.empty() || fresh.back().End() <= offset) {
    fresh.push_back(range);
    ++kept.Count;
    return;
  }
  // Ranges that overlap are kept by neither.
  const auto first = FreshReaching(fresh, offset);
  auto last = first;
  bool overlaps = false;
  for (; last != fresh.end() && last->Offset < range.End(); ++last) {
    if (last->Count == 0) continue;
    overlaps = true;
    LUMEN_ASSERT(kept.Count > 0);
    --kept.Count;
  }
  const auto at = fresh.erase(first, last);
  if (overlaps) return;
  fresh.insert(at, range);
  ++kept.Count;
}

void TRollbackJournal::DropFresh() {
  for (int index = 0; index < kFileCount; ++index) DropFresh(index);
}

void TRollbackJournal::DropFresh(int index) {
  if (Offer_.File == index) Offer_ = {};
  Fresh_[static_cast<size_t>(index)] = {};
}

void TRollbackJournal::ReleaseGivenOut() {
  Offer_ = {};
  for (TFreshFile& kept : Fresh_) {
    if (kept.Count == 0) kept.Bytes.reset();
  }
}

bool TRollbackJournal::TakeOldBytes(TEngineFile& file, int64_t offset, int32_t count,
                                    TSharedBytes& bytes) {
  if (Offer_.File < 0 || Table_[static_cast<size_t>(Offer_.File)] != &file ||
      Offer_.Offset != offset || Offer_.Count != count) {
    return false;
  }
  if (Offer_.Empty) {
    bytes = {};
  } else {
    // An offer of kept bytes comes only from a batch written whole.
    const auto& batch = Fresh_[static_cast<size_t>(Offer_.File)].Bytes;
    LUMEN_ASSERT(batch && Offer_.At + static_cast<size_t>(count) <= batch->size());
    bytes = {batch, batch->data() + Offer_.At, static_cast<size_t>(count)};
  }
  ReleaseGivenOut();
  return true;
}

void TRollbackJournal::BeforeWrite(TEngineFile& file, int64_t offset, int32_t count) {
  // The write told before this one is made (or failed): its offer goes.
  ReleaseGivenOut();
  Note(file, offset, count);
  const int index = FileIndex(file);
  if (index >= 0 && Journal_) {
    Offer(index, offset, count);
    TFileState& state = State_[static_cast<size_t>(index)];
    if (count > 0) state.Bound = std::max(state.Bound, offset + count);
  }
  Sync();
}

void TRollbackJournal::BeforeWrites(TEngineFile& file,
                                    const std::vector<std::pair<int64_t, int32_t>>& ranges) {
  // One write of the journal for all the entries (the in-place writes
  // follow only after it, and its sync when durable); what was collected
  // before a failure is written all the same, as its notes are recorded.
  // Each range's write is told again when it is made, and raises the bound
  // then. A write journal recording the file takes the old bytes read here
  // at each range's write.
  LUMEN_ASSERT(!Batching_);
  const int index = FileIndex(file);
  // The ranges told ahead (PrepareWrites) keep their old bytes for the
  // writes that follow; this batch then keeps none of its own, as a file's
  // kept bytes lie in one batch.
  bool keep = index >= 0 && file.Journal() != nullptr;
  if (index >= 0) {
    TFreshFile& kept = Fresh_[static_cast<size_t>(index)];
    if (!kept.Prepared) DropFresh(index);
    keep = keep && kept.Ranges.empty();
    kept.Prepared = false;
  }
  const int64_t size = SizeOf(file);
  // The batch is sized for its most at once, as growing it entry by entry
  // would copy it over and over: a head and checksum per entry, and the old
  // bytes within the file's first size.
  if (index >= 0 && Files_) {
    const TFileState& state = State_[static_cast<size_t>(index)];
    const int64_t first = state.Sized ? state.Size : size;
    size_t most = state.Sized ? 0 : kEntryHead + 4;
    for (const auto& [offset, count] : ranges) {
      const int64_t end = count == 0 ? first : std::min<int64_t>(offset + count, first);
      most += kEntryHead + 4 + static_cast<size_t>(std::max<int64_t>(0, end - offset));
    }
    Batch_.reserve(Batch_.size() + most);
  }
  Batching_ = true;
  // The bytes read ahead are the file's only until the batch's writes.
  struct TAheadEnds {
    TRollbackJournal& Journal;
    ~TAheadEnds() {
      Journal.Upcoming_ = nullptr;
      Journal.AheadFile_ = nullptr;
      Journal.Ahead_ = TRawBytes();
    }
  } aheadEnds{*this};
  Upcoming_ = &ranges;
  try {
    for (UpcomingAt_ = 0; UpcomingAt_ < ranges.size();) {
      const auto [offset, count] = ranges[UpcomingAt_++];
      const int64_t saved = Note(file, offset, count, size);
      if (keep && count > 0 && saved == count) KeepFresh(index, offset, count);
    }
  } catch (...) {
    DropFresh();
    WriteBatch(-1);
    throw;
  }
  try {
    WriteBatch(index);
  } catch (...) {
    DropFresh();
    throw;
  }
  LUMEN_ASSERT(!Batching_ && Batch_.empty());
  if (!Preparing_) Sync();
}

void TRollbackJournal::PrepareWrites(TEngineFile& file,
                                     const std::vector<std::pair<int64_t, int32_t>>& ranges) {
  const int index = FileIndex(file);
  if (index < 0 || !Files_ || ranges.empty()) return;
  Preparing_ = true;
  try {
    BeforeWrites(file, ranges);
  } catch (...) {
    Preparing_ = false;
    throw;
  }
  Preparing_ = false;
  Fresh_[static_cast<size_t>(index)].Prepared = true;
}

void TRollbackJournal::SyncPrepared() { Sync(); }

void TRollbackJournal::Close(bool retire) {
  // A batch's entries are written before its writes: none is left behind
  // when the change ends.
  LUMEN_ASSERT(!Batching_);
  DropFresh();
  if (!Journal_) return;
  // With its header made void (while still held open) the journal holds no
  // change; it stays, bytes and all, for the next one to write over. One
  // grown past kKeptJournalMost is cut to length 0 instead, as is one whose
  // header cannot be written. The journal's own descriptor writes the very
  // file the path names (no other writer can replace it while this one
  // holds the table's write lock), without opening and closing a second
  // one.
  auto* disk = dynamic_cast<TPhysicalFile*>(Journal_->BaseFile());
  const auto retired = [&](bool cut) {
    if (cut) return (disk && disk->EmptyUncounted(Durable_)) || RetireFileAt(Path_, true, Durable_);
    return (disk && disk->OverwriteUncounted(0, kVoidHeader, kHeaderSize, Durable_)) ||
           RetireFileAt(Path_, false, Durable_);
  };
  const bool emptied = !retire || (End_ <= kKeptJournalMost && retired(false)) || retired(true);
  Journal_->Close();
  Journal_.reset();
  Kept_ = retire && emptied;
  LUMEN_ASSERT(!Journal_ && Fresh_[0].Count + Fresh_[1].Count + Fresh_[2].Count == 0);
  if (emptied) return;
  // A journal that cannot be emptied is deleted; when that fails too it
  // stays whole on disk, and the next lock plays the change back.
  SyncedFile_ = {};
  const int32_t rc = Files_->DeleteFile(Path_, false);
  if (rc < 0) {
    TErrorContext context;
    context.Table = Path_;
    RaiseError(static_cast<uint16_t>(-rc), std::move(context));
  }
  if (Durable_) SyncFolder(FolderOf(Path_));
}

void TRollbackJournal::Retire() {
  if (Held_) return;
  Close(true);
  Group_ = 0;
}

void TRollbackJournal::RetireHeld() {
  Held_ = false;
  Retire();
}

void TRollbackJournal::RetireStale() {
  const bool durable = Durable_;
  Durable_ = false;
  try {
    RetireHeld();
  } catch (...) {
    Durable_ = durable;
    throw;
  }
  Durable_ = durable;
}

void TRollbackJournal::Abandon() {
  Close(false);
  Held_ = false;
  Group_ = 0;
}

// ---- Recovery ---------------------------------------------------------------

bool TRollbackJournal::Exists(const std::string& path) {
  return JournalStateAt(path) == TJournalState::Holding;
}

bool TRollbackJournal::IsRetired(const std::string& path) {
  return JournalStateAt(path) == TJournalState::Retired;
}

TRollbackJournal::TFileIdentity TRollbackJournal::IdentityOf(const std::string& path) {
  // The inode alone may be given to a file made after this one was
  // deleted; with its birth time it names one file.
  struct statx st;
  TFileIdentity identity;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return identity;
  if (!(st.stx_mask & STATX_BTIME)) return identity;
  identity.Known = true;
  identity.Device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  identity.Inode = st.stx_ino;
  identity.Born = (static_cast<int64_t>(st.stx_btime.tv_sec) * 1000000000) + st.stx_btime.tv_nsec;
  return identity;
}

bool TRollbackJournal::Recover(TOpenFileRegistry& files, const std::string& path,
                               const std::array<TEngineFile*, kFileCount>& tableFiles) {
  const std::string journalPath = LowerFileNamePart(path);
  std::vector<uint8_t> bytes;
  if (!ReadWhole(files, journalPath, bytes, true)) return false;
  uint64_t group = 0;
  bool changed = false;
  const bool whole = ParseHeader(bytes, group);
  const std::string groupPath = TJournalGroup::GroupPath(FolderOf(journalPath), group);
  const bool committed = group != 0 && !files.FileExists(groupPath, false);
  if (whole && !committed) {
    struct TEntry {
      uint8_t Kind;
      uint8_t File;
      int64_t At;
      size_t Bytes;
      uint32_t Length;
    };
    std::vector<TEntry> entries;
    uint32_t crc = GetLE32(bytes.data() + 20);
    size_t at = kHeaderSize;
    while (bytes.size() - at >= kEntryHead + 4) {
      const uint8_t* head = bytes.data() + at;
      const uint32_t length = GetLE32(head + 4);
      if (length > bytes.size() - at - kEntryHead - 4) break;
      const size_t body = kEntryHead + length;
      const uint32_t expected = Crc(crc, head, body);
      if (GetLE32(head + body) != expected) break;
      if ((head[0] != kSizeEntry && head[0] != kBytesEntry) || head[1] >= kFileCount) break;
      entries.push_back(
          {head[0], head[1], static_cast<int64_t>(GetLE64(head + 8)), at + kEntryHead, length});
      crc = expected;
      at += body + 4;
    }
    // The writes that put the files back are not journalled themselves.
    struct TUnguarded {
      std::array<TEngineFile*, kFileCount> Files;
      std::array<IWriteGuard*, kFileCount> Guards{};
      explicit TUnguarded(const std::array<TEngineFile*, kFileCount>& files) : Files(files) {
        for (size_t i = 0; i < Files.size(); ++i) {
          if (!Files[i]) continue;
          Guards[i] = Files[i]->WriteGuard();
          Files[i]->SetWriteGuard(nullptr);
        }
      }
      ~TUnguarded() {
        for (size_t i = 0; i < Files.size(); ++i) {
          if (Files[i]) Files[i]->SetWriteGuard(Guards[i]);
        }
      }
    } unguarded(tableFiles);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      TEngineFile* file = tableFiles[e->File];
      if (!file || !file->IsOpen()) continue;
      if (e->Kind == kBytesEntry) {
        WriteAt(*file, e->At, bytes.data() + e->Bytes, static_cast<int32_t>(e->Length));
      } else if (file->GetFileSize() != e->At) {
        WriteAt(*file, e->At, nullptr, 0);
      }
      changed = true;
    }
    if (changed) {
      for (TEngineFile* file : tableFiles) {
        if (file && file->IsOpen()) file->Flush();
      }
    }
  }
  const int32_t rc = files.DeleteFile(journalPath, false);
  if (rc < 0) {
    TErrorContext context;
    context.Table = journalPath;
    RaiseError(static_cast<uint16_t>(-rc), std::move(context));
  }
  SyncFolder(FolderOf(journalPath));
  // The group file goes once no member journal naming it is left.
  if (whole && group != 0 && !committed) {
    std::vector<std::string> members;
    bool left = false;
    if (TJournalGroup::ReadMembers(files, groupPath, members)) {
      for (const std::string& member : members) {
        std::vector<uint8_t> other;
        uint64_t otherGroup = 0;
        if (ReadWhole(files, FolderOf(journalPath) + member, other) &&
            ParseHeader(other, otherGroup) && otherGroup == group) {
          left = true;
        }
      }
    }
    if (!left) {
      files.DeleteFile(groupPath, false);
      SyncFolder(FolderOf(journalPath));
    }
  }
  return changed;
}

// ---- Groups -----------------------------------------------------------------

TJournalGroup::TJournalGroup(TOpenFileRegistry& files, std::string folder)
    : Files_(files), Folder_(std::move(folder)) {
  std::random_device device;
  while (Id_ == 0) Id_ = (static_cast<uint64_t>(device()) << 32) | device();
}

std::string TJournalGroup::GroupPath(const std::string& folder, uint64_t id) {
  char name[40];
  std::snprintf(name, sizeof name, "tolvan-%016llx", static_cast<unsigned long long>(id));
  return folder + name + GroupJournalExtension;
}

void TJournalGroup::Create(const std::vector<std::string>& members, bool durable) {
  std::vector<uint8_t> bytes(18, 0);
  std::memcpy(bytes.data(), kGroupMagic, 8);
  PutLE64(bytes.data() + 8, Id_);
  bytes[16] = static_cast<uint8_t>(members.size());
  bytes[17] = static_cast<uint8_t>(members.size() >> 8);
  for (const std::string& member : members) {
    const std::string name = BareName(LowerFileNamePart(member)).substr(0, 255);
    bytes.push_back(static_cast<uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  const uint32_t crc = Crc(0, bytes.data(), bytes.size());
  bytes.resize(bytes.size() + 4);
  PutLE32(bytes.data() + bytes.size() - 4, crc);
  const std::string path = GroupPath(Folder_, Id_);
  TEngineFile file(Files_);
  file.SetFileName(path);
  file.CreateFile();
  Created_ = true;
  WriteAt(file, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (durable) {
    file.Flush();
    if (!SyncFolder(Folder_)) file.RaiseFileError(TOLVAN_WRITEERR);
  }
  file.Close();
}

void TJournalGroup::Commit(bool durable) {
  if (!Created_) return;
  const std::string path = GroupPath(Folder_, Id_);
  const int32_t rc = Files_.DeleteFile(path, false);
  if (rc < 0) {
    TErrorContext context;
    context.Table = path;
    RaiseError(static_cast<uint16_t>(-rc), std::move(context));
  }
  Created_ = false;
  // Until the folder is synced the deletion, the commit point, may not be
  // on disk: a durable commit that cannot sync it has failed (its caller
  // then takes the changes back from the files).
  if (durable && !SyncFolder(Folder_)) {
    TErrorContext context;
    context.Table = path;
    RaiseError(TOLVAN_WRITEERR, std::move(context));
  }
}

bool TJournalGroup::ReadMembers(TOpenFileRegistry& files, const std::string& path,
                                std::vector<std::string>& members) {
  std::vector<uint8_t> bytes;
  if (!ReadWhole(files, path, bytes) || bytes.size() < 22) return false;
  if (std::memcmp(bytes.data(), kGroupMagic, 8) != 0) return false;
  if (GetLE32(bytes.data() + bytes.size() - 4) != Crc(0, bytes.data(), bytes.size() - 4)) {
    return false;
  }
  const size_t count = bytes[16] | (static_cast<size_t>(bytes[17]) << 8);
  size_t at = 18;
  const size_t end = bytes.size() - 4;
  for (size_t i = 0; i < count; ++i) {
    if (at >= end || at + 1 + bytes[at] > end) return false;
    members.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 1 + bytes[at]));
    at += 1 + bytes[at];
  }
  return true;
}

}  // namespace tolvan
