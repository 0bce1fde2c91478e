/*
 * Makes chosen file operations fail and simulates what a power cut would lose. Operations are
 * counted by kind, and a kind can be armed to fail at its nth operation, which may also kill the
 * process. While recording is on, the Note calls list the changes not yet synced, in order and
 * with what undoing them takes. Syncing a file drops its writes, syncing a folder drops the name
 * changes in it, and Cut undoes what is left. The list is shared by the whole process under one
 * mutex.
 */
#include "engine/storage/filefaults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan {

namespace {

struct TFaultSlot {
  std::atomic<int64_t> Count{0};
  std::atomic<int64_t> FailAt{0};  // 0: not armed
  std::atomic<bool> Sticky{false};
};

constexpr int kKinds = 7;

// The modulo keeps the index inside the table; a kind valued 7 would share slot 0, so kKinds has
// to grow with TFileOp.
TFaultSlot& Slot(TFileOp op) {
  static TFaultSlot slots[kKinds];
  return slots[static_cast<int>(op) % kKinds];
}

}  // namespace

// Disarms before the count restarts and arms last, so that an operation running meanwhile isn't
// measured against a half-changed slot. With n = 3 two operations pass and the third fails; n = 0
// only counts.
void TFileFaults::FailNth(TFileOp op, int64_t n, bool sticky) {
  Counting_.store(true);
  TFaultSlot& slot = Slot(op);
  slot.FailAt.store(0);
  slot.Count.store(0);
  slot.Sticky.store(sticky);
  slot.FailAt.store(n > 0 ? n : 0);
}

void TFileFaults::Reset() {
  for (int k = 0; k < kKinds; ++k) FailNth(static_cast<TFileOp>(k), 0);
}

int64_t TFileFaults::Count(TFileOp op) { return Slot(op).Count.load(); }

bool TFileFaults::CountAndCheck(TFileOp op) {
  TFaultSlot& slot = Slot(op);
  // fetch_add gives each operation its own number, so without Sticky just one of several threads
  // meets FailAt.
  int64_t count = slot.Count.fetch_add(1, std::memory_order_relaxed) + 1;
  int64_t at = slot.FailAt.load(std::memory_order_relaxed);
  if (at == 0) return false;
  const bool fail = count == at || (count > at && slot.Sticky.load(std::memory_order_relaxed));
  // The undo has to come before the kill, since nothing in this process runs after SIGKILL.
  if (fail && Cut_.load()) TPowerCut::Cut();
  if (fail && (Kill_.load() || Cut_.load())) ::kill(::getpid(), SIGKILL);
  return fail;
}

void TFileFaults::KillOnFailure(bool kill) { Kill_.store(kill); }

void TFileFaults::PowerCutOnFailure(bool cut) { Cut_.store(cut); }

// ---- Power cuts ----------------------------------------------------------------------

namespace {

enum class TChange : uint8_t { Write, Create, Remove, Rename };

// One change the disk may not hold yet. Paths are absolute and normal, so
// that a file and its folder are found whatever name reached the call.
struct TPending {
  TChange Kind;
  std::string Path;   // the file (for a rename: its new name)
  std::string Other;  // a rename: the old name; a removal: the name keeping the bytes
  int64_t Offset = 0;
  int64_t OldSize = 0;
  std::vector<uint8_t> Old;
};

struct TPendingList {
  std::mutex Lock;
  std::vector<TPending> Changes;
  uint64_t Kept = 0;
};

TPendingList& Pending() {
  static TPendingList list;
  return list;
}

// Works on the text alone, so it also serves names that no longer exist; symbolic links are not
// resolved. The size check keeps the root "/" whole.
std::string Normal(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  std::string normal = (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
  // A folder named with a trailing '/' is the same folder.
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string FolderOfPath(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace

void TPowerCut::Record(bool on) {
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  list.Changes.clear();
  Recording_.store(on);
}

// Must run before the write itself, while the old bytes are still in the file.
void TPowerCut::NoteWrite(int fd, const std::string& path, int64_t offset, int64_t count) {
  if (!Recording() || fd < 0 || offset < 0 || count < 0) return;
  TPending change{TChange::Write, Normal(path), {}, offset, 0, {}};
  struct stat st;
  change.OldSize = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  // Only bytes that were there can come back; past the old end the old size
  // cuts them away.
  const int64_t old = std::max<int64_t>(0, std::min(count, change.OldSize - offset));
  // For 100 bytes written at offset 950 of a 1000-byte file, 50 old bytes are saved. A write that
  // starts past the end saves none.
  change.Old.resize(static_cast<size_t>(old));
  int64_t done = 0;
  while (done < old) {
    const ssize_t n =
        ::pread(fd, change.Old.data() + done, static_cast<size_t>(old - done), offset + done);
    if (n <= 0) break;
    done += n;
  }
  change.Old.resize(static_cast<size_t>(done));
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  list.Changes.push_back(std::move(change));
}

// Only writes are settled here. A new file that was synced itself still vanishes in a cut until
// its folder is synced too.
void TPowerCut::NoteSynced(const std::string& path) {
  if (!Recording()) return;
  const std::string file = Normal(path);
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  std::erase_if(list.Changes,
                [&](const TPending& c) { return c.Kind == TChange::Write && c.Path == file; });
}

void TPowerCut::NoteCreated(const std::string& path) {
  if (!Recording()) return;
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  list.Changes.push_back({TChange::Create, Normal(path), {}, 0, 0, {}});
}

void TPowerCut::NoteRemoving(const std::string& path) {
  if (!Recording()) return;
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  TPending change{TChange::Remove, Normal(path), {}, 0, 0, {}};
  // A second name keeps the bytes (no copy) until the folder is synced.
  change.Other = change.Path + ".powercut" + std::to_string(++list.Kept);
  // Needs the file still under its old name, so this runs before the removal. If the link fails,
  // the empty Other tells Cut that there is nothing to bring back.
  if (::link(change.Path.c_str(), change.Other.c_str()) != 0) change.Other.clear();
  list.Changes.push_back(std::move(change));
}

// Takes the entry back only while it is the newest in the list, so it belongs right after the
// failed removal.
void TPowerCut::NoteRemoveFailed(const std::string& path) {
  if (!Recording()) return;
  const std::string file = Normal(path);
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  if (list.Changes.empty() || list.Changes.back().Kind != TChange::Remove ||
      list.Changes.back().Path != file)
    return;
  if (!list.Changes.back().Other.empty()) ::unlink(list.Changes.back().Other.c_str());
  list.Changes.pop_back();
}

void TPowerCut::NoteRenamed(const std::string& from, const std::string& to) {
  if (!Recording()) return;
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  list.Changes.push_back({TChange::Rename, Normal(to), Normal(from), 0, 0, {}});
}

void TPowerCut::NoteFolderSynced(const std::string& folder) {
  if (!Recording()) return;
  const std::string synced = Normal(folder.empty() ? "." : folder);
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  std::erase_if(list.Changes, [&](const TPending& c) {
    if (c.Kind == TChange::Write || FolderOfPath(c.Path) != synced) return false;
    if (c.Kind == TChange::Remove && !c.Other.empty()) ::unlink(c.Other.c_str());
    return true;
  });
}

void TPowerCut::Cut() {
  TPendingList& list = Pending();
  std::lock_guard guard(list.Lock);
  // Newest first, because later changes build on earlier ones. After create A, write A, rename A
  // to B, the file must be called A again before its write can be undone and A unlinked.
  for (auto at = list.Changes.rbegin(); at != list.Changes.rend(); ++at) {
    const TPending& c = *at;
    switch (c.Kind) {
      case TChange::Write: {
        const int fd = ::open(c.Path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) break;
        if (!c.Old.empty()) {
          [[maybe_unused]] const ssize_t n = ::pwrite(fd, c.Old.data(), c.Old.size(), c.Offset);
        }
        [[maybe_unused]] const int rc = ::ftruncate(fd, c.OldSize);
        ::close(fd);
        break;
      }
      case TChange::Create: ::unlink(c.Path.c_str()); break;
      case TChange::Remove:
        if (!c.Other.empty()) ::rename(c.Other.c_str(), c.Path.c_str());
        break;
      case TChange::Rename: ::rename(c.Path.c_str(), c.Other.c_str()); break;
    }
  }
  list.Changes.clear();
}

}  // namespace tolvan
