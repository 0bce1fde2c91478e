// The crash-safe swap of a table's files (see tableswap.h).
#include "engine/tables/tableswap.h"

#include <cstring>
#include <optional>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/pathutils.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/digest.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/filecopy.h"
#include "engine/storage/lockfile.h"
#include "engine/storage/openfiles.h"
#include "engine/storage/rollbackjournal.h"
#include "engine/tables/tableswapplace.h"

namespace tolvan {

namespace {

constexpr char kNoteMagic[] = "LTSWAPN1";
constexpr size_t kMagicSize = 8;
constexpr size_t kMaxNoteSize =
    kMagicSize + 2 + 4 + MaxSwapEntries * 3 * (2 + MaxSwapNameLength) + 16;
constexpr char kNoteTempExtension[] = ".tsw";

struct TNote {
  std::vector<TSwapEntry> Entries;
  bool DeleteBackups = false;
  bool Guarded = false;
  uint32_t Count = 0;
};

std::vector<uint8_t> EncodeNote(const TNote& note) {
  std::vector<uint8_t> out(kNoteMagic, kNoteMagic + kMagicSize);
  out.push_back(static_cast<uint8_t>((note.DeleteBackups ? 1 : 0) | (note.Guarded ? 2 : 0)));
  out.push_back(static_cast<uint8_t>(note.Entries.size()));
  uint8_t count[4];
  PutLE32(count, note.Count);
  out.insert(out.end(), count, count + 4);
  for (const TSwapEntry& entry : note.Entries) {
    PutSwapName(out, entry.Live);
    PutSwapName(out, entry.Work);
    PutSwapName(out, entry.Backup);
  }
  SealNote(out);
  return out;
}

bool DecodeNote(const std::vector<uint8_t>& bytes, TNote& note) {
  constexpr size_t kFixed = kMagicSize + 2 + 4;
  if (bytes.size() > kMaxNoteSize) return false;
  const size_t body = UnsealNote(bytes);
  if (body < kFixed || std::memcmp(bytes.data(), kNoteMagic, kMagicSize) != 0) return false;
  note.DeleteBackups = (bytes[kMagicSize] & 1) != 0;
  note.Guarded = (bytes[kMagicSize] & 2) != 0;
  const size_t count = bytes[kMagicSize + 1];
  if (count == 0 || count > MaxSwapEntries) return false;
  note.Count = GetLE32(bytes.data() + kMagicSize + 2);
  size_t at = kFixed;
  note.Entries.resize(count);
  for (TSwapEntry& entry : note.Entries) {
    if (!GetSwapName(bytes, body, at, entry.Live) || !GetSwapName(bytes, body, at, entry.Work) ||
        !GetSwapName(bytes, body, at, entry.Backup)) {
      return false;
    }
    if (!IsBareName(entry.Live, false) || !IsBareName(entry.Work, true) ||
        !IsBareName(entry.Backup, false)) {
      return false;
    }
  }
  return at == body;
}

std::string NoteName(const TSwapPlace& place) { return place.Table + TableSwapNoteExtension; }

// Holds the table's write lock in the database's lock file for a scope, so
// that no two processes swap the table's files at once and no other process
// writes to the table meanwhile.
class TSwapLock {
 public:
  TSwapLock(TDataDirectoryBase& database, const std::string& table) {
    if (!database.Locks() || database.NoLocking) return;
    Entry_ = database.Locks()->GetTableLocks(table);
    if (Entry_) Trans_ = Entry_->WriteLock(true);
  }
  ~TSwapLock() {
    if (!Entry_) return;
    try {
      Entry_->WriteUnlock(Trans_);
    } catch (const ETOLVANEngineError&) {
    }
  }
  TSwapLock(const TSwapLock&) = delete;
  TSwapLock& operator=(const TSwapLock&) = delete;

 private:
  TDataTableLocks* Entry_ = nullptr;
  bool Trans_ = false;
};

// No live file has moved yet: every work file waits and no backup exists
// (stale backups are deleted before the note is written).
bool NothingMoved(const TSwapPlace& place, const TNote& note) {
  for (const TSwapEntry& entry : note.Entries) {
    if (!entry.Work.empty() && !place.Exists(entry.Work)) return false;
    if (place.Exists(entry.Backup)) return false;
  }
  return true;
}

// Whether the first live file's change counter moved since the work files
// were made from it.
bool ChangedMeanwhile(const TSwapPlace& place, const TNote& note) {
  const std::string& live = note.Entries.front().Live;
  if (!note.Guarded || !place.Exists(live)) return false;
  uint8_t bytes[4] = {};
  TEngineFile file(place.Files());
  file.SetFileName(place.Path(live));
  file.InMemory = place.InMemory();
  file.ReadOnly = true;
  file.Open();
  const int32_t got = file.ReadBufferAt(0, bytes, 4, true);
  file.Close();
  return got != 4 || GetLE32(bytes) != note.Count;
}

void Abandon(const TSwapPlace& place, const TNote& note) {
  for (const TSwapEntry& entry : note.Entries) {
    if (!entry.Work.empty()) place.Delete(entry.Work);
  }
  place.Delete(NoteName(place));
}

// Steps 3 and 4 from the note's entries; each looks at what exists first.
// False when the swap was abandoned.
bool CompleteSwap(const TSwapPlace& place, const TNote& note) {
  if (NothingMoved(place, note) && ChangedMeanwhile(place, note)) {
    Abandon(place, note);
    return false;
  }
  for (const TSwapEntry& entry : note.Entries) {
    // The live file still there while its work file waits (or while the
    // new table has no such file) is the old one.
    const bool workWaiting = !entry.Work.empty() && place.Exists(entry.Work);
    if ((workWaiting || entry.Work.empty()) && place.Exists(entry.Live)) {
      place.Delete(entry.Backup);
      try {
        place.Rename(entry.Live, entry.Backup);
      } catch (const ETOLVANEngineError&) {
        // Refused (another process holds the old table open) or failed
        // before anything moved: the old table stays, whole.
        if (!NothingMoved(place, note)) throw;
        Abandon(place, note);
        return false;
      }
    }
  }
  for (const TSwapEntry& entry : note.Entries) {
    if (!entry.Work.empty() && place.Exists(entry.Work)) place.Rename(entry.Work, entry.Live);
  }
  // The new files stand under the live names on disk before the note goes.
  place.SyncFolder();
  place.Delete(NoteName(place));
  place.SyncFolder();
  if (note.DeleteBackups) {
    for (const TSwapEntry& entry : note.Entries) place.Delete(entry.Backup);
  }
  return true;
}

}  // namespace

TTableFileSwap::TTableFileSwap(TDataDirectoryBase& database, const std::string& table)
    : Database_(database), Table_(ExtractBareFileName(table, "")) {}

void TTableFileSwap::Add(const std::string& live, const std::string& workPath,
                         const std::string& backup) {
  Entries_.push_back({live, workPath, backup});
}

void TTableFileSwap::AddTableFiles(TDataDirectoryBase& workDatabase, const std::string& workTable) {
  const TEngineSettings& s = Database_.Settings();
  const std::string work = workDatabase.Folder + ExtractBareFileName(workTable, "");
  TOpenFileRegistry& files = Database_.Engine().Files();
  const std::pair<const std::string*, const std::string*> kinds[] = {
      {&s.TableDataExtension, &s.TableDataBackupExtension},
      {&s.TableIndexExtension, &s.TableIndexBackupExtension},
      {&s.TableBlobExtension, &s.TableBlobBackupExtension}};
  for (const auto& [ext, backupExt] : kinds) {
    const std::string workPath = work + *ext;
    const bool present = files.FileExists(workPath, workDatabase.IsInMemory());
    Add(Table_ + *ext, present ? workPath : std::string(), Table_ + *backupExt);
  }
}

void TTableFileSwap::Run(bool deleteBackups) {
  const TSwapPlace place{Database_, Table_};
  if (Database_.IsRemote()) Database_.Session.RaiseRemoteUnavailable();
  if (Entries_.empty() || Entries_.size() > MaxSwapEntries) place.Fail(TOLVAN_OUTOFRANGE);
  // Step 1: the work files into the table's folder.
  std::vector<TSwapEntry> entries;
  std::vector<std::string> copies;
  try {
    for (const TSwapEntry& given : Entries_) {
      TSwapEntry entry = given;
      if (!entry.Work.empty()) {
        const size_t slash = entry.Work.find_last_of('/');
        const std::string bare =
            slash == std::string::npos ? entry.Work : entry.Work.substr(slash + 1);
        if (entry.Work == place.Path(bare)) {
          entry.Work = bare;
        } else {
          // Another folder may lie on another file system: a copy under a
          // temporary name in the table's own folder, flushed before use.
          const std::string copy = place.Table + ".w" + std::to_string(copies.size());
          place.Delete(copy);
          TEngineFile source(place.Files());
          source.SetFileName(given.Work);
          source.InMemory = place.InMemory();
          source.Open();
          copies.push_back(copy);
          source.CopyToNewFile(TCopyCodec::OfEngine(Database_.Engine()), 0, place.Path(copy),
                               place.InMemory());
          source.Close();
          TEngineFile made(place.Files());
          made.SetFileName(place.Path(copy));
          made.InMemory = place.InMemory();
          made.Open();
          made.Flush();
          made.Close();
          entry.Work = copy;
        }
      }
      if (entry.Live.size() > MaxSwapNameLength || entry.Work.size() > MaxSwapNameLength ||
          entry.Backup.size() > MaxSwapNameLength) {
        place.Fail(TOLVAN_OUTOFRANGE);
      }
      entries.push_back(std::move(entry));
    }
    for (const TSwapEntry& entry : entries) place.Delete(entry.Backup);
  } catch (...) {
    for (const std::string& copy : copies) {
      try {
        place.Delete(copy);
      } catch (const ETOLVANEngineError&) {
      }
    }
    throw;
  }
  TNote note{std::move(entries), deleteBackups, Guarded_, ExpectedCount_};
  // Taking the lock reads the lock file and may fail too: the copies of
  // step 1 must not be left behind then either.
  std::optional<TSwapLock> lock;
  try {
    lock.emplace(Database_, Table_);
    // Step 2: once the note is in place the swap is committed.
    WriteSwapNote(place, place.Table + kNoteTempExtension, NoteName(place), EncodeNote(note));
  } catch (...) {
    for (const std::string& copy : copies) {
      try {
        place.Delete(copy);
      } catch (const ETOLVANEngineError&) {
      }
    }
    throw;
  }
  Committed_ = true;
  if (!CompleteSwap(place, note)) place.Fail(TOLVAN_OSEACCES);
}

void FinishTableSwap(TDataDirectoryBase& database, const std::string& table) {
  if (database.IsRemote()) return;
  const TSwapPlace place{database, ExtractBareFileName(table, "")};
  const std::string note = NoteName(place);
  if (!place.Exists(note)) return;
  TSwapLock lock(database, place.Table);
  if (!place.Exists(note)) return;  // finished by another process meanwhile
  const std::vector<uint8_t> bytes = ReadSwapNote(place, note, kMaxNoteSize);
  TNote decoded;
  if (!DecodeNote(bytes, decoded)) place.Fail(TOLVAN_BADSIGNATURE);
  CompleteSwap(place, decoded);
}

}  // namespace tolvan
