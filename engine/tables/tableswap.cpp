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

namespace tolvan {

namespace {

constexpr char kNoteMagic[] = "LTSWAPN1";
constexpr size_t kMagicSize = 8;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxNoteSize = kMagicSize + 2 + 4 + MaxSwapEntries * 3 * (2 + kMaxNameLength) + 16;
constexpr char kNoteTempExtension[] = ".tsw";

// The database's folder and memory flag, with the error context of the
// table: every file step names the table in its error.
struct TSwapPlace {
  TDataDirectoryBase& Database;
  std::string Table;

  TOpenFileRegistry& Files() const { return Database.Engine().Files(); }
  bool InMemory() const { return Database.IsInMemory(); }
  std::string Path(const std::string& bare) const { return Database.Folder + bare; }
  bool Exists(const std::string& bare) const { return Files().FileExists(Path(bare), InMemory()); }

  [[noreturn]] void Fail(uint16_t code) const {
    TErrorContext context;
    context.Database = Database.GetDisplayLocation();
    context.Table = Table;
    RaiseError(code, std::move(context));
  }
  void Check(int32_t rc) const {
    if (rc != 0) Fail(static_cast<uint16_t>(-rc));
  }
  void Delete(const std::string& bare) const {
    if (Exists(bare)) Check(Files().DeleteFile(Path(bare), InMemory()));
  }
  void Rename(const std::string& from, const std::string& to) const {
    Check(Files().RenameFile(Path(from), InMemory(), Path(to)));
  }
  std::string NoteName() const { return Table + TableSwapNoteExtension; }
  // Makes the renames and deletes so far last across a lost machine (as far
  // as the system lets it: a refused folder sync changes nothing on disk).
  void SyncFolder() const {
    if (!InMemory()) tolvan::SyncFolder(Database.Folder);
  }
};

void PutName(std::vector<uint8_t>& out, const std::string& name) {
  uint8_t length[2];
  PutLE16(length, static_cast<uint16_t>(name.size()));
  out.insert(out.end(), length, length + 2);
  out.insert(out.end(), name.begin(), name.end());
}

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
    PutName(out, entry.Live);
    PutName(out, entry.Work);
    PutName(out, entry.Backup);
  }
  const TDigest digest = MD5OfBuffer(out.data(), out.size());
  out.insert(out.end(), digest.begin(), digest.end());
  return out;
}

// A bare name: no separator, no parent step, not empty unless allowed.
bool IsBareName(const std::string& name, bool allowEmpty) {
  if (name.empty()) return allowEmpty;
  if (name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool DecodeNote(const std::vector<uint8_t>& bytes, TNote& note) {
  constexpr size_t kDigestSize = sizeof(TDigest);
  constexpr size_t kFixed = kMagicSize + 2 + 4;
  if (bytes.size() < kFixed + kDigestSize || bytes.size() > kMaxNoteSize) return false;
  if (std::memcmp(bytes.data(), kNoteMagic, kMagicSize) != 0) return false;
  const size_t body = bytes.size() - kDigestSize;
  const TDigest digest = MD5OfBuffer(bytes.data(), body);
  if (std::memcmp(digest.data(), bytes.data() + body, kDigestSize) != 0) return false;
  note.DeleteBackups = (bytes[kMagicSize] & 1) != 0;
  note.Guarded = (bytes[kMagicSize] & 2) != 0;
  const size_t count = bytes[kMagicSize + 1];
  if (count == 0 || count > MaxSwapEntries) return false;
  note.Count = GetLE32(bytes.data() + kMagicSize + 2);
  std::vector<TSwapEntry>& entries = note.Entries;
  size_t at = kFixed;
  auto name = [&](std::string& out) {
    if (body - at < 2) return false;
    const size_t length = GetLE16(bytes.data() + at);
    at += 2;
    if (length > kMaxNameLength || body - at < length) return false;
    out.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    return true;
  };
  entries.resize(count);
  for (TSwapEntry& entry : entries) {
    if (!name(entry.Live) || !name(entry.Work) || !name(entry.Backup)) return false;
    if (!IsBareName(entry.Live, false) || !IsBareName(entry.Work, true) ||
        !IsBareName(entry.Backup, false)) {
      return false;
    }
  }
  return at == body;
}

void WriteNote(const TSwapPlace& place, const std::vector<uint8_t>& bytes) {
  // Written whole under another name and renamed: a note is either complete
  // or absent, never cut short.
  const std::string temp = place.Table + kNoteTempExtension;
  place.Delete(temp);
  {
    TEngineFile file(place.Files());
    file.SetFileName(place.Path(temp));
    file.InMemory = place.InMemory();
    file.CreateFile();
    try {
      file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      file.Flush();
      file.Close();
      place.Rename(temp, place.NoteName());
      // The note's name is the commit point: it goes to disk before any
      // table file moves.
      place.SyncFolder();
    } catch (...) {
      if (file.IsOpen()) file.Close();
      try {
        place.Delete(temp);
      } catch (const ETOLVANEngineError&) {
      }
      throw;
    }
  }
}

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
  place.Delete(place.NoteName());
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
  place.Delete(place.NoteName());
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
      if (entry.Live.size() > kMaxNameLength || entry.Work.size() > kMaxNameLength ||
          entry.Backup.size() > kMaxNameLength) {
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
    WriteNote(place, EncodeNote(note));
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
  const std::string note = place.NoteName();
  if (!place.Exists(note)) return;
  TSwapLock lock(database, place.Table);
  if (!place.Exists(note)) return;  // finished by another process meanwhile
  std::vector<uint8_t> bytes;
  {
    TEngineFile file(place.Files());
    file.SetFileName(place.Path(note));
    file.InMemory = place.InMemory();
    file.ReadOnly = true;
    file.Open();
    const int64_t size = file.GetFileSize();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxNoteSize) place.Fail(TOLVAN_BADSIGNATURE);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && file.ReadBufferAt(0, bytes.data(), static_cast<int32_t>(size)) != size) {
      place.Fail(TOLVAN_BADSIGNATURE);
    }
    file.Close();
  }
  TNote decoded;
  if (!DecodeNote(bytes, decoded)) place.Fail(TOLVAN_BADSIGNATURE);
  CompleteSwap(place, decoded);
}

}  // namespace tolvan
