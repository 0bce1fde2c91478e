// Database requests: opening and closing the session's databases, their
// table names, the session's table passwords, transactions, backup and
// restore into files inside the database's folder, and clearing the
// session's own in-memory tables.
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/pathutils.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/requestcodes.h"
#include "server/configuration.h"
#include "server/confinedpath.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

constexpr int64_t kKeepTablesOpenVersion = 41700;
constexpr int64_t kTransactionTablesVersion = 40600;
// A table list holds names, each an item of its own: the payload bounds it.
constexpr uint32_t kMaxTableList = 1u << 20;

void DeleteMemoryTables(TDataRequest& r) {
  const std::string prefix = r.Items.ReadShortText();
  // Only the session's own in-memory files: the mask is anchored in its
  // folder, which no other session shares. Open files are left alone.
  const TEngineSettings& s = r.Objects.Engine().Settings();
  const std::string folder = r.Objects.MemoryFolder();
  for (const std::string* ext :
       {&s.TableDataExtension, &s.TableDataTempExtension, &s.TableDataUpgradeExtension,
        &s.TableDataBackupExtension, &s.TableIndexExtension, &s.TableIndexTempExtension,
        &s.TableIndexUpgradeExtension, &s.TableIndexBackupExtension, &s.TableBlobExtension,
        &s.TableBlobTempExtension, &s.TableBlobUpgradeExtension, &s.TableBlobBackupExtension}) {
    std::vector<std::string> names;
    r.Objects.Engine().Files().GetFileNames(true, folder + prefix + "*" + *ext, names, true);
    for (const auto& name : names) r.Objects.Engine().Files().DeleteFile(folder + name, true);
  }
  r.Begin();
}

void GetTableNames(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  std::vector<std::string> names;
  database.GetTableNames(names);
  r.Begin();
  r.Reply.WriteU32(static_cast<uint32_t>(names.size()));
  for (const auto& name : names) r.Reply.WriteText(name.substr(0, 255));
}

void OpenDatabase(TDataRequest& r) {
  const std::string name = r.Items.ReadShortText();
  const bool keepOpen = r.ClientVersion >= kKeepTablesOpenVersion && r.ReadFlag();
  TDataDirectory* database = nullptr;
  if (IsMemoryDatabase(name)) {
    // The session's own in-memory database, named by the session and not
    // by anything the client sends.
    database = &r.Objects.OpenDatabase("Memory", r.Objects.MemoryFolder(), keepOpen,
                                       TConfiguration::AllRights());
  } else {
    std::string path;
    if (!r.Config.GetDatabasePath(r.User, name, path)) {
      TErrorContext context;
      context.Database = name;
      RaiseError(TOLVAN_REMOTENODB, context);
    }
    database =
        &r.Objects.OpenDatabase(name, path, keepOpen, r.Config.GetDatabaseRights(r.User, name));
  }
  try {
    r.Begin();
    r.Reply.WriteU32(database->Handle());
    r.Reply.WriteByte(database->NoLocking ? 1 : 0);
  } catch (...) {
    r.Objects.CloseDatabase(*database);
    throw;
  }
}

void CloseDatabase(TDataRequest& r) {
  r.Objects.CloseDatabase(r.ReadDatabase());
  r.Begin();
}

void AddPassword(TDataRequest& r) {
  r.Objects.Session().AddPassword(r.Items.ReadShortText());
  r.Begin();
}

void DeletePassword(TDataRequest& r) {
  r.Objects.Session().RemovePassword(r.Items.ReadShortText());
  r.Begin();
}

void DeleteAllPasswords(TDataRequest& r) {
  r.Objects.Session().RemoveAllPasswords();
  r.Begin();
}

void StartTransaction(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  std::vector<std::string> tables;
  if (r.ClientVersion >= kTransactionTablesVersion)
    tables = r.ReadTexts(r.ReadCount(0, kMaxTableList));
  database.StartTransaction(false, tables.empty() ? nullptr : &tables);
  r.Begin();
}

void CommitTransaction(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  r.ReadFlag();  // the end flag: a commit always ends the transaction
  const bool flush = r.ReadFlag();
  database.Commit(flush, true);
  r.Begin();
}

void RollbackTransaction(TDataRequest& r) {
  r.ReadDatabase().Rollback();
  r.Begin();
}

// The folder a database's files of backups and exports live in: its own
// folder, or the session's private folder for the in-memory database.
std::string FileFolder(TDataRequest& r, const TDataDirectory& database) {
  return database.IsInMemory() ? r.Objects.PrivateFolder() : database.Folder;
}

// The step-progress and log callbacks of a backup or restore stay on the
// database once installed.
void InstallCallbacks(TDataRequest& r, TDataDirectory& database, bool progress, bool log) {
  if (progress) {
    auto step = r.StepCallback();
    database.SetProgressHandler([step](const std::string& text, int percent) {
      step(text, static_cast<uint16_t>(percent));
    });
  }
  if (log) database.SetLogHandler(r.LogCallback());
}

void Backup(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  r.CheckRight(database, drBackup);
  const std::string file = r.Items.ReadShortText();
  const std::string description = r.Items.ReadShortText();
  const uint8_t compression = r.Items.ReadByte();
  const std::vector<std::string> tables = r.ReadTexts(r.ReadCount(0, kMaxTableList));
  const bool progress = r.ReadFlag();
  const bool log = r.ReadFlag();
  const std::string path = ConfinedPath(FileFolder(r, database), file);
  InstallCallbacks(r, database, progress, log);
  const bool done = database.Backup(path, description, compression, tables, progress, log);
  r.Begin();
  r.Reply.WriteByte(done ? 1 : 0);
}

void BackupInfo(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  r.CheckRight(database, drRestore);
  const std::string path = ConfinedPath(FileFolder(r, database), r.Items.ReadShortText());
  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  const bool done = database.GetBackupInfo(path, description, when, tables);
  r.Begin();
  r.Reply.WriteByte(done ? 1 : 0);
  r.Reply.WriteText(description.substr(0, 255));
  r.Reply.WriteDouble(when);
  r.Reply.WriteU32(static_cast<uint32_t>(tables.size()));
  for (const auto& table : tables) r.Reply.WriteText(table.substr(0, 255));
}

void Restore(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  r.CheckRight(database, drRestore);
  const std::string file = r.Items.ReadShortText();
  const std::vector<std::string> tables = r.ReadTexts(r.ReadCount(0, kMaxTableList));
  const bool progress = r.ReadFlag();
  const bool log = r.ReadFlag();
  const std::string path = ConfinedPath(FileFolder(r, database), file);
  InstallCallbacks(r, database, progress, log);
  const bool done = database.Restore(path, tables, progress, log);
  r.Begin();
  r.Reply.WriteByte(done ? 1 : 0);
}

constexpr TDataRoute kRoutes[] = {
    {REQUEST_DELALLMEMTABLES, DeleteMemoryTables},
    {REQUEST_GETTABLENAMES, GetTableNames},
    {REQUEST_OPENDATADIR, OpenDatabase},
    {REQUEST_CLOSEDATADIR, CloseDatabase},
    {REQUEST_ADDPASSWORD, AddPassword},
    {REQUEST_DELPASSWORD, DeletePassword},
    {REQUEST_DELALLPASSWORDS, DeleteAllPasswords},
    {REQUEST_STARTTRANS, StartTransaction},
    {REQUEST_COMMITTRANS, CommitTransaction},
    {REQUEST_ROLLBACKTRANS, RollbackTransaction},
    {REQUEST_BACKUP, Backup},
    {REQUEST_BACKUPINFO, BackupInfo},
    {REQUEST_RESTORE, Restore},
};

}  // namespace

std::span<const TDataRoute> DatabaseRoutes() { return kRoutes; }

}  // namespace tolvan
