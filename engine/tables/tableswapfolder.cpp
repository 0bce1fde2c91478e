// The crash-safe swap of many files of a folder (see tableswapfolder.h).
#include "engine/tables/tableswapfolder.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/tableswapplace.h"

namespace tolvan {

namespace {

constexpr char kNoteMagic[] = "LFSWAPN1";
constexpr size_t kMagicSize = 8;
constexpr size_t kMaxNoteSize = kMagicSize + (2 + MaxSwapNameLength) + 4 +
                                MaxFolderSwapEntries * 2 * (2 + MaxSwapNameLength) + 16;
constexpr char kBackupExtension[] = ".old";

struct TFolderNote {
  std::string Folder;
  std::vector<std::pair<std::string, std::string>> Entries;  // live, work

  std::string Work(size_t i) const { return Folder + "/" + Entries[i].second; }
  std::string Backup(size_t i) const {
    return Folder + "/" + std::to_string(i + 1) + kBackupExtension;
  }
};

std::string TempNoteName(const TEngineSettings& settings) {
  std::string name = FolderSwapNoteName(settings);
  return name.substr(0, name.size() - 4) + ".fsw";
}

std::vector<uint8_t> EncodeNote(const TFolderNote& note) {
  std::vector<uint8_t> out(kNoteMagic, kNoteMagic + kMagicSize);
  PutSwapName(out, note.Folder);
  uint8_t count[4];
  PutLE32(count, static_cast<uint32_t>(note.Entries.size()));
  out.insert(out.end(), count, count + 4);
  for (const auto& [live, work] : note.Entries) {
    PutSwapName(out, live);
    PutSwapName(out, work);
  }
  SealNote(out);
  return out;
}

bool DecodeNote(const std::vector<uint8_t>& bytes, TFolderNote& note) {
  if (bytes.size() > kMaxNoteSize) return false;
  const size_t body = UnsealNote(bytes);
  if (body < kMagicSize || std::memcmp(bytes.data(), kNoteMagic, kMagicSize) != 0) return false;
  size_t at = kMagicSize;
  if (!GetSwapName(bytes, body, at, note.Folder) || !IsBareName(note.Folder, false)) return false;
  if (body - at < 4) return false;
  const uint32_t count = GetLE32(bytes.data() + at);
  at += 4;
  if (count == 0 || count > MaxFolderSwapEntries) return false;
  note.Entries.resize(count);
  for (auto& [live, work] : note.Entries) {
    if (!GetSwapName(bytes, body, at, live) || !GetSwapName(bytes, body, at, work)) return false;
    if (!IsBareName(live, false) || !IsBareName(work, true)) return false;
  }
  return at == body;
}

// No live file has moved yet: every new file waits and no backup exists.
bool NothingMoved(const TSwapPlace& place, const TFolderNote& note) {
  for (size_t i = 0; i < note.Entries.size(); ++i) {
    if (!note.Entries[i].second.empty() && !place.Exists(note.Work(i))) return false;
    if (place.Exists(note.Backup(i))) return false;
  }
  return true;
}

void RemoveWorkFolder(const TSwapPlace& place, const TFolderNote& note) {
  if (place.InMemory()) return;
  // Only an empty folder goes: anything else in it is left to its maker.
  std::error_code ignored;
  std::filesystem::remove(place.Path(note.Folder), ignored);
}

// Steps 2 and 3 from the note; false when the swap was abandoned.
bool CompleteSwap(const TSwapPlace& place, const TFolderNote& note) {
  const std::string noteName = FolderSwapNoteName(place.Database.Settings());
  for (size_t i = 0; i < note.Entries.size(); ++i) {
    const auto& [live, work] = note.Entries[i];
    // The live file still there while its new file waits (or while there is
    // no new one) is the old one.
    const bool waiting = !work.empty() && place.Exists(note.Work(i));
    if ((waiting || work.empty()) && place.Exists(live)) {
      try {
        place.Rename(live, note.Backup(i));
      } catch (const ETOLVANEngineError&) {
        // Refused or failed before anything moved: the old files stay.
        if (!NothingMoved(place, note)) throw;
        place.Delete(noteName);
        return false;
      }
    }
  }
  for (size_t i = 0; i < note.Entries.size(); ++i) {
    const auto& [live, work] = note.Entries[i];
    if (!work.empty() && place.Exists(note.Work(i))) place.Rename(note.Work(i), live);
  }
  // The new files stand under the live names on disk before the old ones
  // and the note go.
  place.SyncFolder();
  for (size_t i = 0; i < note.Entries.size(); ++i) place.Delete(note.Backup(i));
  RemoveWorkFolder(place, note);
  place.Delete(noteName);
  place.SyncFolder();
  return true;
}

}  // namespace

std::string FolderSwapNoteName(const TEngineSettings& settings) {
  const std::string& lock = settings.LockFileName;
  const size_t dot = lock.find_last_of('.');
  return (dot == std::string::npos ? lock : lock.substr(0, dot)) + ".fsn";
}

TFolderFileSwap::TFolderFileSwap(TDataDirectoryBase& database, std::string workFolder)
    : Database_(database), WorkFolder_(std::move(workFolder)) {}

void TFolderFileSwap::Add(const std::string& live, const std::string& work) {
  Entries_.emplace_back(live, work);
}

void TFolderFileSwap::Run() {
  const TSwapPlace place{Database_, ""};
  if (Database_.IsRemote()) Database_.Session.RaiseRemoteUnavailable();
  if (Entries_.empty() || Entries_.size() > MaxFolderSwapEntries ||
      !IsBareName(WorkFolder_, false) || WorkFolder_.size() > MaxSwapNameLength) {
    place.Fail(TOLVAN_OUTOFRANGE);
  }
  TFolderNote note{WorkFolder_, Entries_};
  std::set<std::string> lives;
  for (size_t i = 0; i < note.Entries.size(); ++i) {
    const auto& [live, work] = note.Entries[i];
    // A new file named like a backup would be taken for one.
    const bool backupName =
        work.size() > 4 && work.compare(work.size() - 4, 4, kBackupExtension) == 0;
    if (!IsBareName(live, false) || !IsBareName(work, true) || live.size() > MaxSwapNameLength ||
        work.size() > MaxSwapNameLength || backupName ||
        !lives.insert(AnsiUpperCase(live)).second) {
      place.Fail(TOLVAN_OUTOFRANGE);
    }
    if (!work.empty() && !place.Exists(note.Work(i))) place.Fail(TOLVAN_OSENOENT);
    if (place.Exists(note.Backup(i))) place.Fail(TOLVAN_OUTOFRANGE);
  }
  const TEngineSettings& settings = Database_.Settings();
  WriteSwapNote(place, TempNoteName(settings), FolderSwapNoteName(settings), EncodeNote(note));
  Committed_ = true;
  if (!CompleteSwap(place, note)) {
    Committed_ = false;  // abandoned: the note is gone, the work files are the caller's
    place.Fail(TOLVAN_OSEACCES);
  }
}

bool FolderSwapPending(TDataDirectoryBase& database) {
  if (database.IsRemote()) return false;
  const TSwapPlace place{database, ""};
  return place.Exists(FolderSwapNoteName(database.Settings()));
}

void FinishFolderSwap(TDataDirectoryBase& database) {
  if (!FolderSwapPending(database)) return;
  const TSwapPlace place{database, ""};
  const std::vector<uint8_t> bytes =
      ReadSwapNote(place, FolderSwapNoteName(database.Settings()), kMaxNoteSize);
  TFolderNote note;
  if (!DecodeNote(bytes, note)) place.Fail(TOLVAN_BADSIGNATURE);
  CompleteSwap(place, note);
}

}  // namespace tolvan
