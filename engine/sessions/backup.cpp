/*
 * Writes tables of a database into one backup file, reads back the file's header, and restores
 * chosen tables from it. TDatabaseBackup does the work for local databases; the TDataDirectory
 * entry points either call it or send a request to the server and relay its progress and log
 * lines. Both directions write temporary files first, and ReplaceFiles renames them into place at
 * the end. The file is a header followed by one section per listed table, read strictly in
 * sequence, so writer and reader must agree on every item. Scope guards release locks and files in
 * reverse order, and local engine errors are logged or turned into a false result.
 */
#include "engine/sessions/backup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

#include "engine/base/dateutils.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/base/textutils.h"
#include "engine/base/valuechecks.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/openfiles.h"
#include "engine/storage/remotechannel.h"
#include "engine/storage/requestcodes.h"

namespace tolvan {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970 as a TDateTime
constexpr const char* kTemporaryExtension = ".tmp";

// Runs a release step when the scope ends, whatever ended it; a failing
// release must not hide the failure that is already on its way.
class TOnExit {
 public:
  explicit TOnExit(std::function<void()> step) : Step_(std::move(step)) {}
  // Only engine errors are swallowed. A destructor is noexcept by default, so any other exception
  // leaving the step would end the program; steps must not throw anything else.
  ~TOnExit() {
    try {
      if (Step_) Step_();
    } catch (const ETOLVANEngineError&) {
    }
  }
  // A copy would run the same release a second time.
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  std::function<void()> Step_;
};

// Keeps the closing delimiter, so a file name can be appended directly; a path without a delimiter
// gives an empty folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind(kPathDelimiter);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The counterpart of FolderOf: the two results joined give the path again.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind(kPathDelimiter);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The requested names as the sections name their tables: without folder
// and data extension.
std::vector<std::string> BareNames(const std::vector<std::string>& names,
                                   const std::string& dataExtension) {
  std::vector<std::string> bare;
  // Order and duplicates are kept. A table named twice gets two sections in the backup, and
  // RestoreSection then lets the later one win.
  for (const std::string& name : names) {
    bare.push_back(ExtractBareFileName(TrimView(name), dataExtension));
  }
  return bare;
}

// For failure paths, where an error from closing would otherwise replace the one being handled.
void CloseQuietly(TEngineFile& file) {
  try {
    file.Close();
  } catch (const ETOLVANEngineError&) {
  }
}

}  // namespace

// Writes the date in the local order and separator, zero padded and with a four-digit year, then
// the time on the 24-hour clock. With year first and '-' as separator, 5 March 2024 at 07:09 gives
// "2024-03-05 07:09:00".
std::string FormatLogDateTime(double dateTime) {
  const TDateParts date = DecodeDate(dateTime);
  const TTimeParts time = DecodeTime(dateTime);
  const TLocalDateFormat format = LocalDateFormat();
  char text[64];
  const char s = format.Separator;
  switch (format.Order) {
    case TDateOrder::MDY:
      std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", date.Month, s, date.Day, s, date.Year);
      break;
    case TDateOrder::YMD:
      std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", date.Year, s, date.Month, s, date.Day);
      break;
    default:
      std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", date.Day, s, date.Month, s, date.Year);
      break;
  }
  char clock[32];
  std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", time.Hour, time.Minute, time.Second);
  return std::string(text) + clock;
}

// Swaps a set of files in as one step: first every existing target is renamed aside, then the
// temporaries take the free names, and last the old files are deleted. A failed rename undoes the
// earlier ones and raises an error. A pair with an empty temporary only removes its target.
void ReplaceFiles(TOpenFileRegistry& files, bool inMemory,
                  const std::vector<std::pair<std::string, std::string>>& temporaryToTarget,
                  const std::string& database, const std::function<void(const std::string&)>& log) {
  std::vector<std::pair<std::string, std::string>> asides;  // original, aside
  std::vector<std::pair<std::string, std::string>> placed;  // temporary, target
  // Undoes what was done so far, newest first, and then raises the error. One file that cannot be
  // moved back does not stop the others from being tried.
  auto fail = [&](int32_t rc, const std::string& name) {
    // A file that cannot go back is never deleted; the log says where it is.
    for (auto at = placed.rbegin(); at != placed.rend(); ++at) {
      if (files.RenameFile(at->second, inMemory, at->first) != 0 && log) {
        log("The file " + at->second + " could not be taken back and is the new one");
      }
    }
    // The originals go back only after the new files have given up the target names, since both
    // need the same ones.
    for (auto at = asides.rbegin(); at != asides.rend(); ++at) {
      if (files.RenameFile(at->second, inMemory, at->first) != 0 && log) {
        log("The file " + at->first + " could not be put back and is kept as " + at->second);
      }
    }
    TErrorContext context;
    context.Database = database;
    context.Table = name;
    // The file calls answer with the negated error code, so the sign is turned before raising.
    RaiseError(static_cast<uint16_t>(-rc), std::move(context));
  };
  // All targets move aside before any new file is placed, so a failure in this loop has only
  // asides to undo.
  for (const auto& [temporary, target] : temporaryToTarget) {
    const std::string folder = FolderOf(target);
    std::vector<std::string> names;
    files.GetFileNames(inMemory, target, names, true);
    // The listing takes the name as a mask; a name with mask characters
    // may not list itself, but it must still be moved aside.
    if (!inMemory && FileExistsOS(target) &&
        std::find(names.begin(), names.end(), NameOf(target)) == names.end()) {
      names.push_back(NameOf(target));
    }
    for (const std::string& name : names) {
      // The listing may bring in other files that fit the mask. Case is ignored, so on a file
      // system that tells case apart, a target spelled differently is moved aside too and no
      // second file of that name remains.
      if (!AnsiSameText(name, NameOf(target))) continue;
      // The aside lies in the target's own folder, so the rename does not have to cross to another
      // volume.
      const std::string aside = files.MakeTempFileName(folder, kTemporaryExtension, inMemory);
      if (int32_t rc = files.RenameFile(folder + name, inMemory, aside); rc != 0) {
        fail(rc, folder + name);
      }
      // Recorded only after the rename succeeded, so that fail never tries to undo a move that did
      // not happen. The same holds for placed below.
      asides.emplace_back(folder + name, aside);
    }
  }
  for (const auto& [temporary, target] : temporaryToTarget) {
    // Nothing takes this target's place; its old file is already aside and is deleted at the end.
    if (temporary.empty()) continue;
    if (int32_t rc = files.RenameFile(temporary, inMemory, target); rc != 0) fail(rc, target);
    placed.emplace_back(temporary, target);
  }
  // The point of no return: until here each original could still be renamed back.
  for (const auto& [original, aside] : asides) files.DeleteFile(aside, inMemory);
}

// ---- The operations -----------------------------------------------------------

void TDatabaseBackup::Log(const std::string& line) { Database_.DoLog(line.substr(0, 255)); }

void TDatabaseBackup::Report(const std::string& file, int percent) {
  // The copy reports 100 when the last read completes the file and again
  // when it ends; the handler hears each percentage of a file once.
  if (file == LastFile_ && percent == LastPercent_) return;
  // Only the latest pair is remembered, so the same percentage for the next file still gets
  // through.
  LastFile_ = file;
  LastPercent_ = percent;
  Database_.DoBackupProgress(file, percent);
}

std::string TDatabaseBackup::DateTimeText() const { return FormatLogDateTime(LocalNow()); }

bool TDatabaseBackup::InMemory() const { return Database_.IsInMemory(); }

// Closes the file before deleting it. An empty name means the failure came before a temporary name
// was made. The false arguments address the disk, where backup files are written even for a
// database in memory.
void TDatabaseBackup::DiscardTemporary(TEngineFile& file, const std::string& temporary) {
  CloseQuietly(file);
  TOpenFileRegistry& files = Database_.Engine().Files();
  if (!temporary.empty() && files.FileExists(temporary, false)) files.DeleteFile(temporary, false);
}

// Answers false after logging an engine error; other exceptions reach the caller once the partial
// file is gone.
bool TDatabaseBackup::Backup(const std::string& fileName, const std::string& description,
                             uint8_t compression, const std::vector<std::string>& tables) {
  const std::string location = Database_.GetDisplayLocation();
  Log("Backup of database " + location + " started at " + DateTimeText());
  TOpenFileRegistry& files = Database_.Engine().Files();
  // The name and the file are declared outside the try block because both handlers need them for
  // the cleanup.
  std::string temporary;
  TEngineFile backup(files);
  try {
    TDataDirectoryLocks* locks = Database_.Locks();
    if (locks) locks->TransLockAll();
    // Created only after the lock call has succeeded, so a failed lock is never followed by an
    // unlock. When locks is null, the guard does nothing.
    TOnExit transUnlock([locks] {
      if (locks) locks->TransUnlockAll();
    });
    // The backup is written under a temporary name beside the target and
    // takes the target's name only once it is complete, so that a failure
    // never costs an older backup of that name.
    temporary = files.MakeTempFileName(FolderOf(fileName), kTemporaryExtension, false);
    backup.SetFileName(temporary);
    backup.NoReplace = true;
    backup.CreateFile();
    // The log names the final file, although at this moment the data goes to the temporary one.
    Log("Backup file " + fileName + " created");
    TBackupFileIO io(backup, location);
    TBackupHeader header;
    // GetBackupInfo and Restore check this digest before they read the rest of the header.
    header.Signature = Database_.Engine().SignatureDigest();
    header.DateTime = LocalNow();
    header.Description = description;
    // Restore reads one section for each name in this list, so the loop below must write exactly
    // these tables, in this order.
    header.Tables = BareNames(tables, Database_.Settings().TableDataExtension);
    io.WriteHeader(header);
    // A level above 9 is cut to 9: 200 becomes 9, 6 stays 6.
    const int level = std::min<int>(compression, 9);
    for (const std::string& name : header.Tables) BackupTable(io, backup, name, level);
    backup.Flush();
    // The file is flushed and closed before the swap, so what receives the final name is complete
    // and no longer held open. If the swap fails, the handler below still finds the file under its
    // temporary name and deletes it.
    backup.Close();
    ReplaceFiles(files, false, {{temporary, fileName}}, location,
                 [this](const std::string& line) { Log(line); });
  } catch (const ETOLVANEngineError& e) {
    DiscardTemporary(backup, temporary);
    Log("Error during backup of database " + location + " - " + e.what());
    return false;
  } catch (...) {
    // Other failures pass on, but leave no partial file behind.
    DiscardTemporary(backup, temporary);
    throw;
  }
  Log("Backup of database " + location + " completed at " + DateTimeText());
  return true;
}

// Writes one section: data file name, number of BLOB fields, then size and contents; index file
// name, size and contents; and the same for the BLOB file if there are BLOB fields. RestoreSection
// reads these items in the same order, so a change here needs its match there.
void TDatabaseBackup::BackupTable(TBackupFileIO& io, TEngineFile& backup, const std::string& name,
                                  int level) {
  Log("Starting backup of table " + name);
  TDataTable& table = Database_.OpenTable(name, "", false, false, false, false, false, true);
  TOnExit close([&] { Database_.CloseTable(table, false, false, false, false); });
  // No other session writes the table while its files are copied, so the
  // three files belong together.
  table.AcquireReadLock();
  // Declared after the close guard and therefore run before it: the read lock is given back while
  // the table is still open.
  TOnExit unlock([&] { table.ReleaseReadLock(); });
  const TCopyCodec codec = TCopyCodec::OfEngine(Database_.Engine());
  const uint16_t step = static_cast<uint16_t>(Database_.Session.GetProgressPercentStep());
  const TCopyProgress progress = [this](const std::string& file, int percent) {
    Report(file, percent);
  };
  auto copy = [&](TEngineFile& file, const char* kind) {
    // The stated size is the bytes the section expands to: the file as it
    // is on disk, which a reader needs to find the next section.
    const int64_t size = file.GetFileSize();
    io.WriteInt64(size);
    Log("Backing up table " + name + " (" + kind + ") " + std::to_string(size) + " bytes");
    file.CopyToFile(codec, backup, level, progress, step);
  };
  TDataFile& data = table.DataFile();
  const int16_t blobFields = data.GetBlobFieldCount();
  io.WriteShortString(NameOf(data.FileName()));
  io.WriteInt32(blobFields);
  copy(data, "data");
  TIndexFile* index = table.IndexFile();
  // The reader expects an index file in every section, so a table without an open one ends the
  // backup with an error instead of leaving a gap in the format.
  if (!index || !index->IsOpen()) {
    TErrorContext context;
    context.Database = Database_.GetDisplayLocation();
    context.Table = name;
    RaiseError(TOLVAN_OSENOENT, std::move(context));
  }
  io.WriteShortString(NameOf(index->FileName()));
  copy(*index, "index");
  // The count written above tells the reader whether this third file follows, so both sides must
  // test it alike.
  if (blobFields > 0) {
    TBlobFile* blob = table.BlobFile();
    io.WriteShortString(NameOf(blob->FileName()));
    copy(*blob, "BLOBs");
  }
  Log("Backup of table " + name + " completed");
}

// The table list is emptied at once, but description and date are assigned only after the whole
// header has been read; on failure they keep the caller's values.
bool TDatabaseBackup::GetBackupInfo(const std::string& fileName, std::string& description,
                                    double& dateTime, std::vector<std::string>& tables) {
  tables.clear();
  try {
    TEngineFile file(Database_.Engine().Files());
    file.SetFileName(fileName);
    file.ReadOnly = true;
    file.Open();
    TOnExit close([&] { file.Close(); });
    TBackupFileIO io(file, Database_.GetDisplayLocation());
    // The signature comes first in the file and is judged before any other part of the header is
    // interpreted.
    if (!Database_.Engine().AcceptsSignatureDigest(io.ReadSignature())) io.Refuse();
    TBackupHeader header;
    io.ReadHeaderAfterSignature(header);
    description = header.Description;
    dateTime = header.DateTime;
    tables = std::move(header.Tables);
  } catch (const ETOLVANEngineError&) {
    return false;
  }
  return true;
}

// Answers false after logging an engine error; other exceptions pass on. Names in the request that
// the backup does not hold are passed over without an error.
bool TDatabaseBackup::Restore(const std::string& fileName, const std::vector<std::string>& tables) {
  const std::string location = Database_.GetDisplayLocation();
  Log("Restore of database " + location + " started at " + DateTimeText());
  try {
    TDataDirectoryLocks* locks = Database_.Locks();
    if (locks) locks->TransLockAll();
    TOnExit transUnlock([locks] {
      if (locks) locks->TransUnlockAll();
    });
    TEngineFile backup(Database_.Engine().Files());
    backup.SetFileName(fileName);
    backup.Exclusive = true;
    backup.ReadOnly = true;
    backup.Open();
    TOnExit close([&] { backup.Close(); });
    Log("Backup file " + fileName + " read");
    // Taken only after the backup file has been opened, so a missing or busy file fails without
    // holding up other users of the tables.
    if (locks) locks->WriteLockAll();
    // On leaving, the write locks go first, then the backup file is closed, and the transaction
    // locks are released last.
    TOnExit writeUnlock([locks] {
      if (locks) locks->WriteUnlockAll();
    });
    TBackupFileIO io(backup, location);
    if (!Database_.Engine().AcceptsSignatureDigest(io.ReadSignature())) io.Refuse();
    TBackupHeader header;
    io.ReadHeaderAfterSignature(header);
    // With an empty list no section matches: the file is read through, nothing is replaced, and
    // the result is true.
    const std::vector<std::string> wanted =
        BareNames(tables, Database_.Settings().TableDataExtension);
    // Every table is read whole into temporary files before any replaces
    // its live files, and all are put in place together: a failure leaves
    // the database as it was, never some tables restored and others not.
    std::vector<TRestoredTable> restored;
    try {
      for (size_t n = 0; n < header.Tables.size(); ++n) {
        RestoreSection(io, backup, wanted, restored);
      }
      ReplaceTableFiles(restored);
    } catch (...) {
      // The cleanup happens inside the outer try block, while the write locks are still held. If
      // ReplaceFiles failed, it has tried to rename the new files back to their temporary names,
      // which is where they are looked for here.
      for (TRestoredTable& table : restored) DeleteTemporary(table.Files);
      throw;
    }
  } catch (const ETOLVANEngineError& e) {
    Log("Error during restore of database " + location + " - " + e.what());
    return false;
  }
  Log("Restore of database " + location + " completed at " + DateTimeText());
  return true;
}

// Reads exactly one section, wanted or not, because the next one begins where this one ends.
// Wanted files are copied to temporaries and listed in restored; the live files stay untouched
// until ReplaceTableFiles.
void TDatabaseBackup::RestoreSection(TBackupFileIO& io, TEngineFile& backup,
                                     const std::vector<std::string>& wanted,
                                     std::vector<TRestoredTable>& restored) {
  const TEngineSettings& s = Database_.Settings();
  const std::string dataName = io.ReadShortString();
  const std::string table = StripFileExt(dataName, s.TableDataExtension);
  // The table name is derived from the stored file name, so the two are checked against each other
  // before the name is used to build paths in the database folder.
  if (!IsStoredTableFileName(dataName, table, s.TableDataExtension)) io.Refuse();
  // As an unsigned number a negative count becomes a large one: -1 turns into 4294967295 and so
  // counts as having BLOB fields.
  const uint32_t blobFields = static_cast<uint32_t>(io.ReadInt32());
  const int64_t size = io.ReadSize();
  const bool restore = std::any_of(wanted.begin(), wanted.end(),
                                   [&](const std::string& w) { return AnsiSameText(w, table); });
  if (!restore) {
    // Skipping goes through the same codec as copying, since the stored size is that of the
    // expanded file and not of the bytes in the backup.
    backup.SkipInFile(TCopyCodec::OfEngine(Database_.Engine()), backup, size);
    ReadSectionFile(io, backup, table, s.TableIndexExtension, "indexes", nullptr);
    if (blobFields > 0) ReadSectionFile(io, backup, table, s.TableBlobExtension, "BLOBs", nullptr);
    return;
  }
  // Both checks come before any temporary file of this table is created. A table that cannot be
  // changed or is in use ends the whole restore, not just this section.
  Database_.CheckCanChangeTables(table);
  CheckTableFree(table);
  Log("Starting restore of table " + table);
  // A later section of the same table takes the place of an earlier one.
  for (auto at = restored.begin(); at != restored.end(); ++at) {
    if (!AnsiSameText(at->Table, table)) continue;
    DeleteTemporary(at->Files);
    // Erasing makes the iterator invalid, so the loop must end here. One match is enough, as each
    // earlier duplicate was removed in the same way.
    restored.erase(at);
    break;
  }
  // Listed before the copying starts, so that Restore can find and delete the files of a table
  // that fails halfway.
  restored.push_back({table, {}});
  // The reference stays valid because nothing is added to restored before this method returns.
  std::vector<TRestoredFile>& made = restored.back().Files;
  // The data file's name and size have already been read above, so its contents are copied
  // directly and not through ReadSectionFile.
  CopySectionFile(backup, table, s.TableDataExtension, "data", size, &made);
  ReadSectionFile(io, backup, table, s.TableIndexExtension, "indexes", &made);
  if (blobFields > 0) ReadSectionFile(io, backup, table, s.TableBlobExtension, "BLOBs", &made);
  Log("Restore of table " + table + " completed");
}

// Handles an index or BLOB file: name, size, then contents. A null list means the file is not
// wanted and its contents are skipped.
void TDatabaseBackup::ReadSectionFile(TBackupFileIO& io, TEngineFile& backup,
                                      const std::string& table, const std::string& extension,
                                      const char* kind, std::vector<TRestoredFile>* into) {
  const std::string name = io.ReadShortString();
  // The name is checked for skipped tables too, which catches a reader that has lost its place in
  // the file.
  if (!IsStoredTableFileName(name, table, extension)) io.Refuse();
  const int64_t size = io.ReadSize();
  if (!into) {
    backup.SkipInFile(TCopyCodec::OfEngine(Database_.Engine()), backup, size);
    return;
  }
  CopySectionFile(backup, table, extension, kind, size, into);
}

// Expects the backup to stand at the start of the contents, with name and size already read.
// Expands them into a new temporary file in the database folder, so that the later swap is a
// rename within one folder.
void TDatabaseBackup::CopySectionFile(TEngineFile& backup, const std::string& table,
                                      const std::string& extension, const char* kind, int64_t size,
                                      std::vector<TRestoredFile>* into) {
  TOpenFileRegistry& files = Database_.Engine().Files();
  TRestoredFile restored;
  // The name is put in lower case whatever the backup says. ReplaceTableFiles builds the BLOB name
  // by the same rule and compares it exactly, so the two must stay alike.
  restored.Target = Database_.Folder + AnsiLowerCase(table + extension);
  restored.Temporary = files.MakeTempFileName(Database_.Folder, kTemporaryExtension, InMemory());
  TEngineFile file(files);
  file.SetFileName(restored.Temporary);
  file.InMemory = InMemory();
  file.NoReplace = true;
  file.CreateFile();
  // Listed once the file exists but before it is filled, so that a copy that breaks off still gets
  // its file deleted.
  into->push_back(restored);
  Log("Restoring table " + table + " (" + kind + ") " + std::to_string(size) + " bytes");
  const std::string shown = restored.Target;
  // Progress is reported under the target's name. DoBackupProgress tells the kind of file by its
  // extension and would drop a name ending in the temporary one.
  const TCopyProgress progress = [this, shown](const std::string&, int percent) {
    Report(shown, percent);
  };
  try {
    file.CopyFromFilePart(TCopyCodec::OfEngine(Database_.Engine()), backup, size, progress,
                          static_cast<uint16_t>(Database_.Session.GetProgressPercentStep()));
    if (!InMemory()) file.Flush();
  } catch (...) {
    // The file is closed here so that Restore can delete it; the copy's own error is the one
    // passed on.
    CloseQuietly(file);
    throw;
  }
  // On the good path an error from closing is not swallowed, because the contents may then be
  // incomplete.
  file.Close();
}

// Returns only when the table's files can be replaced; otherwise an error is raised. First this
// database's own list is checked, then the files themselves.
void TDatabaseBackup::CheckTableFree(const std::string& table) {
  if (TDataTable* listed = Database_.FindTable(table)) {
    if (listed->OpenCount() > 0 || listed->IsInTransaction()) {
      Database_.RaiseForTable(TOLVAN_OSEACCES, *listed);
    }
    // Only listed (kept open, or left by a transaction): its cached headers
    // would describe the old files, so the object goes.
    Database_.CloseKeptFiles(*listed);
    Database_.EraseTable(*listed);
  }
  // An exclusive open is refused while any session of this process or any
  // other process has the file open.
  for (const std::string& path : ExistingFiles(table)) {
    TEngineFile probe(Database_.Engine().Files());
    probe.SetFileName(path);
    probe.InMemory = InMemory();
    probe.Exclusive = true;
    probe.Open();
    probe.Close();
  }
}

// Finds the table's data, index and BLOB files, ignoring case, and returns them as spelled in the
// folder, so that they can be opened where case matters. The comparison also drops other files
// that the listing's mask lets through.
std::vector<std::string> TDatabaseBackup::ExistingFiles(const std::string& table) {
  const TEngineSettings& s = Database_.Settings();
  std::vector<std::string> found;
  for (const std::string* extension :
       {&s.TableDataExtension, &s.TableIndexExtension, &s.TableBlobExtension}) {
    std::vector<std::string> names;
    Database_.Engine().Files().GetFileNames(InMemory(), Database_.Folder + table + *extension,
                                            names, true);
    for (const std::string& name : names) {
      if (AnsiSameText(name, table + *extension)) found.push_back(Database_.Folder + name);
    }
  }
  return found;
}

// Gathers the files of all restored tables into a single ReplaceFiles call, so that a failure with
// the last one also undoes the first.
void TDatabaseBackup::ReplaceTableFiles(const std::vector<TRestoredTable>& restored) {
  std::vector<std::pair<std::string, std::string>> moves;
  for (const auto& [table, files] : restored) {
    for (const TRestoredFile& file : files) moves.emplace_back(file.Temporary, file.Target);
    // A table restored without BLOB fields must not keep the BLOB file of
    // the table it replaces.
    const std::string blob =
        Database_.Folder + AnsiLowerCase(table + Database_.Settings().TableBlobExtension);
    if (std::none_of(files.begin(), files.end(),
                     [&](const TRestoredFile& f) { return f.Target == blob; })) {
      // The empty temporary makes ReplaceFiles move an old BLOB file aside and delete it, with
      // nothing put in its place.
      moves.emplace_back(std::string(), blob);
    }
  }
  // Happens when no section matched a wanted table.
  if (moves.empty()) return;
  ReplaceFiles(Database_.Engine().Files(), InMemory(), moves, Database_.GetDisplayLocation(),
               [this](const std::string& line) { Log(line); });
}

// Files already renamed to their targets no longer exist under the temporary name and are passed
// over. Clearing the list makes a second call do nothing.
void TDatabaseBackup::DeleteTemporary(std::vector<TRestoredFile>& files) {
  TOpenFileRegistry& registry = Database_.Engine().Files();
  for (const TRestoredFile& file : files) {
    if (registry.FileExists(file.Temporary, InMemory())) {
      registry.DeleteFile(file.Temporary, InMemory());
    }
  }
  files.clear();
}

// ---- The database's entry points ---------------------------------------------

namespace {

// Writes a table list: its count, then each name as an item.
void WriteTableList(TFrameWriter& items, const std::vector<std::string>& tables) {
  items.WriteU32(static_cast<uint32_t>(tables.size()));
  // Names are cut to 255 bytes, as are the other texts in these requests.
  for (const std::string& table : tables) items.WriteText(table.substr(0, 255));
}

}  // namespace

// Runs a backup or restore request, passing the server's progress (kind 4)
// and log lines (kind 5) to the database's handlers until the reply comes.
// Neither takes an answer. The request is never sent twice: it writes files.
TReplyReader& TDataDirectory::RunWithProgress(TRemoteRequest& request) {
  // Each callback arrives as a reply of its own, so the pointer moves to a new reader with every
  // call of Next.
  TReplyReader* reply = &request.Run();
  for (;;) {
    if (request.CallbackKind() == kCallbackBackupProgress) {
      const std::string text = reply->ReadShortText();
      const uint16_t percent = reply->ReadU16();
      DoBackupProgress(text, percent);
    } else if (request.CallbackKind() == kCallbackBackupLog) {
      DoLog(reply->ReadShortText());
    } else if (request.CallbackKind() != 0xFFFF) {
      // A callback kind that this loop does not know has contents it cannot read, so the exchange
      // ends with an error.
      RaiseError(TOLVAN_REMOTECALLBACKERR);
    } else {
      // The kind 0xFFFF marks the final reply. It is handed back unread for the caller to take the
      // result from, so the request must live until that is done.
      return *reply;
    }
    reply = &request.Next();
  }
}

bool TDataDirectory::Backup(const std::string& fileName, const std::string& description,
                            uint8_t compression, const std::vector<std::string>& tables,
                            bool progressWanted, bool logWanted) {
  // Comes before the remote test and so applies to local and remote databases alike.
  CommitActiveTransaction();
  if (IsRemote()) {
    TRemoteRequest request(Session, REQUEST_BACKUP);
    TFrameWriter& items = request.Items();
    items.WriteU32(ServerHandle);
    items.WriteText(fileName.substr(0, 255));
    items.WriteText(description.substr(0, 255));
    items.WriteByte(compression);
    WriteTableList(items, tables);
    // The two flags travel only to the server. A local backup does not use them; there
    // DoBackupProgress looks at the handler itself.
    items.WriteByte(progressWanted ? 1 : 0);
    items.WriteByte(logWanted ? 1 : 0);
    return RunWithProgress(request).ReadByte() != 0;
  }
  return TDatabaseBackup(*this).Backup(fileName, description, compression, tables);
}

bool TDataDirectory::GetBackupInfo(const std::string& fileName, std::string& description,
                                   double& backupDateTime, std::vector<std::string>& tables) {
  tables.clear();
  if (IsRemote()) {
    TRemoteRequest request(Session, REQUEST_BACKUPINFO);
    request.Items().WriteU32(ServerHandle);
    request.Items().WriteText(fileName.substr(0, 255));
    TReplyReader& reply = request.Run(true);
    const bool done = reply.ReadByte() != 0;
    // The reply is read in a fixed order, whatever the result byte says. Description and date are
    // therefore overwritten on failure too, unlike in the local case.
    description = reply.ReadShortText();
    backupDateTime = reply.ReadDouble();
    const uint32_t count = reply.ReadU32();
    for (uint32_t i = 0; i < count; ++i) tables.push_back(reply.ReadShortText());
    return done;
  }
  return TDatabaseBackup(*this).GetBackupInfo(fileName, description, backupDateTime, tables);
}

bool TDataDirectory::Restore(const std::string& fileName, const std::vector<std::string>& tables,
                             bool progressWanted, bool logWanted) {
  // Needed before a local restore because CheckTableFree refuses a table that is still in a
  // transaction.
  CommitActiveTransaction();
  if (IsRemote()) {
    TRemoteRequest request(Session, REQUEST_RESTORE);
    TFrameWriter& items = request.Items();
    items.WriteU32(ServerHandle);
    items.WriteText(fileName.substr(0, 255));
    WriteTableList(items, tables);
    items.WriteByte(progressWanted ? 1 : 0);
    items.WriteByte(logWanted ? 1 : 0);
    return RunWithProgress(request).ReadByte() != 0;
  }
  return TDatabaseBackup(*this).Restore(fileName, tables);
}

// Turns a file path into the text for the handler: the data file of orders becomes "orders
// (data)". Names without an extension, or with one that is not a table's, are not reported.
void TDataDirectory::DoBackupProgress(const std::string& text, int percent) {
  if (!ProgressHandler_) return;
  if (IsRemote()) {
    // The server sends its text ready for display, so it is passed on unchanged.
    ProgressHandler_(text, percent);
    return;
  }
  const std::string name = NameOf(text);
  // The last dot counts, so a table name may itself contain dots: with "a.b" before the extension,
  // the base is "a.b".
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return;
  const std::string base = name.substr(0, dot);
  const std::string extension = name.substr(dot);
  const TEngineSettings& s = Settings();
  if (AnsiSameText(extension, s.TableDataExtension)) {
    ProgressHandler_(base + " (data)", percent);
  } else if (AnsiSameText(extension, s.TableIndexExtension)) {
    ProgressHandler_(base + " (indexes)", percent);
  } else if (AnsiSameText(extension, s.TableBlobExtension)) {
    ProgressHandler_(base + " (BLOBs)", percent);
  }
}

}  // namespace tolvan
