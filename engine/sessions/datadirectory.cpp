#include "engine/sessions/datadirectory.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/firsterror.h"
#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/base/textutils.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/openfiles.h"
#include "engine/storage/remotechannel.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/rollbackjournal.h"
#include "engine/storage/writejournal.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tableswap.h"

namespace tolvan {

namespace {

constexpr size_t kMaxTableName = 60;

// The name a table is listed under: trimmed.
std::string TableKey(const std::string& name) { return std::string(TrimView(name)); }

// Exactly one of the two SQL flags: such a use is not counted.
bool CountsUse(bool sqlLive, bool sqlSource) { return sqlLive == sqlSource; }

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, TSafeObjectTable& handles,
                               const std::string& folder, const std::string& canonicalFolder,
                               const std::string& name)
    : TDataDirectoryBase(session, &handles), Owner_(session), Canonical_(canonicalFolder) {
  Name = name;
  Folder = folder;
  if (session.Remote) return;
  TDataEngine& engine = session.Engine;
  Layout_ = std::make_unique<TLockLayout>(
      engine.Active() ? engine.Limits().Locks
                      : ComputeEngineLimits(engine.Settings().LargeFileSupport).Locks);
  TLockFileDatabase database{Folder, GetDisplayLocation(), IsInMemory(), [this] {
                               std::vector<std::string> names;
                               GetTableNames(names);
                               return names;
                             }};
  Locks_ = std::make_unique<TDataDirectoryLocks>(engine.Files(), engine.Settings(), *Layout_,
                                                 std::move(database));
  Locks_->OpenLockFile();
  NoLocking = Locks_->LockingDisabled();
}

TDataDirectory::~TDataDirectory() {
  // Statements close their cursors while every table is still here.
  ReleaseUsers();
  DetachCursors();
  try {
    if (!IsRemote()) Rollback();
  } catch (...) {
  }
  // A rollback that failed leaves the transaction running: its tables drop
  // their changes unwritten as they go, and the whole-database lock goes
  // with the database.
  if (InTransaction && !RestrictedTransaction && Locks_ && !IsRemote()) {
    try {
      Locks_->TransUnlockAll();
    } catch (...) {
    }
  }
  InTransaction = false;
  Journal_.reset();
  TransactionTables_.clear();
  while (!Tables_.empty()) Tables_.pop_back();
  Locks_.reset();
}

void TDataDirectory::RemoveUser(TDatabaseUser& user) { std::erase(Users_, &user); }

void TDataDirectory::ReleaseUsers() {
  // A user may close other databases or register again while it is told:
  // the list is read afresh each time.
  while (!Users_.empty()) {
    TDatabaseUser* user = Users_.back();
    Users_.pop_back();
    user->DatabaseClosing(*this);
  }
}

std::string TDataDirectory::GetDisplayLocation() const {
  if (IsRemote() || Session.IsRemoteClientSession() || IsInMemory()) return Name;
  return RemoveTrailingBackslash(Folder);
}

void TDataDirectory::DoLog(const std::string& line) {
  if (LogHandler_) LogHandler_(line);
}

// ---- Tables -------------------------------------------------------------------

void TDataDirectory::GetTableNames(std::vector<std::string>& names) {
  names.clear();
  if (IsRemote()) {
    TRemoteRequest request(Session, REQUEST_GETTABLENAMES);
    request.Items().WriteU32(ServerHandle);
    TReplyReader& reply = request.Run(true);
    const uint32_t count = reply.ReadU32();
    // Each name is an item of its own, so the reply's size bounds the count.
    for (uint32_t i = 0; i < count; ++i) names.push_back(reply.ReadShortText());
    return;
  }
  Engine().Files().GetFileNames(IsInMemory(), Folder + "*" + Settings().TableDataExtension, names,
                                false);
}

bool TDataDirectory::FindTablePosition(const std::string& name, size_t& position) const {
  const std::string key = TableKey(name);
  auto at = std::lower_bound(Tables_.begin(), Tables_.end(), key, [](const auto& t, const auto& k) {
    return AnsiCompareText(TableKey(t->Name()), k) < 0;
  });
  position = static_cast<size_t>(at - Tables_.begin());
  return at != Tables_.end() && AnsiCompareText(TableKey((*at)->Name()), key) == 0;
}

TDataTable* TDataDirectory::FindTable(const std::string& name) const {
  size_t position = 0;
  return FindTablePosition(name, position) ? Tables_[position].get() : nullptr;
}

void TDataDirectory::InsertTable(std::unique_ptr<TDataTable> table) {
  size_t position = 0;
  FindTablePosition(table->Name(), position);
  Tables_.insert(Tables_.begin() + static_cast<std::ptrdiff_t>(position), std::move(table));
}

void TDataDirectory::EraseTable(TDataTable& table) {
  TransactionTables_.erase(
      std::remove(TransactionTables_.begin(), TransactionTables_.end(), &table),
      TransactionTables_.end());
  auto at = std::find_if(Tables_.begin(), Tables_.end(),
                         [&](const auto& t) { return t.get() == &table; });
  if (at != Tables_.end()) Tables_.erase(at);
}

bool TDataDirectory::TableExists(const std::string& name, bool temporary) {
  if (IsRemote()) {
    TRemoteRequest request(Session, REQUEST_TABLEEXISTS);
    request.Items().WriteU32(ServerHandle);
    request.Items().WriteText(name.substr(0, 255));
    // The temporary flag is the server's own business: it looks for the
    // name it is given.
    (void)temporary;
    return request.Run(true).ReadByte() != 0;
  }
  const TEngineSettings& s = Settings();
  const std::string& ext = temporary ? s.TableDataTempExtension : s.TableDataExtension;
  CheckNameInFolder(name);
  CheckTableName(ExtractBareFileName(TrimView(name), ext));
  const std::string path = Folder + ExtractBareFileName(TrimView(name), ext) + ext;
  return Engine().Files().FileExists(path, IsInMemory());
}

void TDataDirectory::RaiseForTable(uint16_t code, const TDataTable& table) const {
  TErrorContext context;
  context.Database = table.GetDatabaseName();
  context.Table = table.GetDisplayName();
  RaiseError(code, std::move(context));
}

bool TDataDirectory::LeadsIntoFolder(const std::string& name) const {
  namespace fs = std::filesystem;
  const size_t slash = name.find_last_of("/\\");
  std::error_code error;
  if (slash != std::string::npos) {
    // The same folder, however it is spelled or linked; a missing folder
    // and the in-memory database's names with a folder part are not.
    std::string part = name.substr(0, slash + 1);
    std::replace(part.begin(), part.end(), '\\', '/');
    fs::path folder(part);
    if (folder.is_relative()) folder = fs::path(Folder) / folder;
    if (IsInMemory() || !fs::equivalent(folder, fs::path(Folder), error) || error) return false;
  }
  if (IsInMemory()) return true;
  // A table file that is a link may lead anywhere.
  const TEngineSettings& s = Settings();
  const std::string bare = Folder + ExtractBareFileName(name, s.TableDataExtension);
  for (const std::string* ext :
       {&s.TableDataExtension, &s.TableIndexExtension, &s.TableBlobExtension}) {
    if (fs::is_symlink(fs::symlink_status(bare + *ext, error))) return false;
  }
  return true;
}

void TDataDirectory::CheckNameInFolder(const std::string& name) const {
  if (IsRemote() || !Session.IsRemoteClientSession()) return;
  const std::string trimmed(TrimView(name));
  if (LeadsIntoFolder(trimmed)) return;
  TErrorContext context;
  context.Database = GetDisplayLocation();
  context.Table = trimmed;
  RaiseError(TOLVAN_OSEACCES, std::move(context));
}

void TDataDirectory::CheckTableName(const std::string& name) const {
  CheckNameInFolder(name);
  // A longer name would be cut to its first 60 characters, and two long
  // names sharing them would name one table.
  if (TableKey(name).size() <= kMaxTableName) return;
  TErrorContext context;
  context.Database = GetDisplayLocation();
  context.Table = TableKey(name);
  RaiseError(TOLVAN_TABLENAMETOOLONG, std::move(context));
}

void TDataDirectory::CheckCanChangeTables(const std::string& name) const {
  if (!NoLocking) return;
  TErrorContext context;
  context.Database = GetDisplayLocation();
  context.Table = name;
  RaiseError(TOLVAN_OSEACCES, std::move(context));
}

TDataTable& TDataDirectory::OpenTable(const std::string& name, const std::string& displayName,
                                      bool exclusive, bool discardOnClose, bool sqlLive,
                                      bool sqlSource, bool noOpenCount, bool verify) {
  CheckTableName(name);
  if (TDataTable* table = FindTable(name)) {
    if (noOpenCount) {
      // A table listed but closed (just created, say) is opened for the
      // caller all the same, without counting.
      if (!table->IsOpened()) {
        table->Exclusive = exclusive;
        table->DiscardOnClose = discardOnClose;
        table->Open(true, verify);
      }
      JoinRunningTransaction(*table);
      return *table;
    }
    const bool filesOpen = table->OpenCount() > 0;
    // A table kept open holds its files; one only listed (just created, or
    // left by a transaction) takes the flags of this request below.
    if (filesOpen || table->IsInTransaction() || (KeepTablesOpen && table->IsOpened())) {
      if ((table->Exclusive || exclusive) && (filesOpen || !table->IsInTransaction())) {
        RaiseForTable(TOLVAN_OSEACCES, *table);
      }
      table->Open(false, verify);
      if (CountsUse(sqlLive, sqlSource)) table->IncUseCount();
      JoinRunningTransaction(*table);
      return *table;
    }
    table->Exclusive = exclusive;
    table->DiscardOnClose = discardOnClose;
    table->Open(false, verify);
    if (CountsUse(sqlLive, sqlSource)) table->IncUseCount();
    JoinRunningTransaction(*table);
    return *table;
  }
  auto made = std::make_unique<TDataTable>(*this, TableKey(name));
  made->SetDisplayName(displayName);
  made->Exclusive = exclusive;
  made->DiscardOnClose = discardOnClose;
  made->Open(noOpenCount, verify);
  if (!noOpenCount && CountsUse(sqlLive, sqlSource)) made->IncUseCount();
  JoinRunningTransaction(*made);
  TDataTable& table = *made;
  InsertTable(std::move(made));
  return table;
}

void TDataDirectory::JoinRunningTransaction(TDataTable& table) {
  // Every table opened while a transaction over the whole database runs
  // joins it, whoever opens it (SQL statements too): a table left out would
  // write at once, and its changes would survive a rollback. Temporary
  // tables (query results, dropped at close) stay out, so that a rollback
  // never takes a result away from its reader.
  if (!InTransaction || RestrictedTransaction || table.DiscardOnClose) return;
  table.StartTransaction();
}

void TDataDirectory::CloseTable(TDataTable& table, bool discard, bool sqlLive, bool sqlSource,
                                bool noOpenCount) {
  auto listed = std::find_if(Tables_.begin(), Tables_.end(),
                             [&](const auto& t) { return t.get() == &table; });
  if (listed == Tables_.end()) {
    TErrorContext context;
    context.Database = GetDisplayLocation();
    context.Table = table.GetDisplayName();
    RaiseError(TOLVAN_OSENOENT, std::move(context));
  }
  if (noOpenCount) {
    table.Close(discard, true);
    if (table.IsOpened() || table.IsInTransaction()) return;
  } else {
    if (table.OpenCount() > 0) table.Close(discard, false);
    if (table.IsOpened() || table.IsInTransaction() || (KeepTablesOpen && !table.Exclusive)) {
      if (CountsUse(sqlLive, sqlSource)) table.DecUseCount();
      return;
    }
  }
  EraseTable(table);
}

void TDataDirectory::CloseKeptFiles(TDataTable& table) {
  if (!table.IsOpened()) return;
  const bool keep = KeepTablesOpen;
  KeepTablesOpen = false;
  try {
    table.Close(true, true);
  } catch (...) {
    KeepTablesOpen = keep;
    throw;
  }
  KeepTablesOpen = keep;
}

TDataTable& TDataDirectory::CreateTable(const std::string& name, const std::string& displayName,
                                        bool discardOnClose, const TTableDefinition& definition,
                                        bool overwrite) {
  CheckTableName(name);
  CheckCanChangeTables(name);
  if (IsRemote()) Session.RaiseRemoteUnavailable();
  TDataTable* table = FindTable(name);
  if (table) {
    if (table->OpenCount() > 0 || table->IsInTransaction()) RaiseForTable(TOLVAN_OSEACCES, *table);
    CloseKeptFiles(*table);
  }
  if (!overwrite && TableExists(name, false)) {
    TErrorContext context;
    context.Database = GetDisplayLocation();
    context.Table = displayName.empty() ? name : displayName;
    RaiseError(TOLVAN_TABLEEXISTS, std::move(context));
  }
  if (overwrite && TableExists(name, false)) {
    return ReplaceTable(table, name, displayName, discardOnClose, definition);
  }
  // The files are made exclusively and closed again: the mark serves the
  // create only, and the next open takes the flags it asks for.
  if (table) {
    table->Exclusive = true;
    table->DiscardOnClose = discardOnClose;
    try {
      table->CreateFiles(definition, !overwrite);
    } catch (...) {
      table->Exclusive = false;
      throw;
    }
    table->Exclusive = false;
    return *table;
  }
  auto made = std::make_unique<TDataTable>(*this, TableKey(name));
  made->SetDisplayName(displayName);
  made->Exclusive = true;
  made->DiscardOnClose = discardOnClose;
  made->CreateFiles(definition, !overwrite);
  made->Exclusive = false;
  TDataTable& created = *made;
  InsertTable(std::move(made));
  return created;
}

TDataTable& TDataDirectory::ReplaceTable(TDataTable* listed, const std::string& name,
                                         const std::string& displayName, bool discardOnClose,
                                         const TTableDefinition& definition) {
  // The new table is made whole under a work name in the same folder and
  // swapped in for the old one (tableswap.h): a failure on the way leaves
  // the old table or the new one, never neither, as emptying the old files
  // in place would.
  std::string work;
  for (;;) {
    work = ExtractBareFileName(GetTempTableName(), Settings().TableDataTempExtension);
    TDataTable made(*this, work);
    made.Exclusive = true;
    try {
      made.CreateFiles(definition, true);
      break;
    } catch (const ETOLVANEngineError& e) {
      if (e.ErrorCode() != TOLVAN_TABLEEXISTS) throw;
      ++TempCounter_;
    }
  }
  TTableFileSwap swap(*this, name);
  swap.AddTableFiles(*this, work);
  try {
    swap.Run(true);
  } catch (...) {
    if (!swap.Committed()) {
      try {
        TDataTable(*this, work).DeleteFiles();
      } catch (const ETOLVANEngineError&) {
      }
    }
    throw;
  }
  if (!listed) {
    auto made = std::make_unique<TDataTable>(*this, TableKey(name));
    listed = made.get();
    InsertTable(std::move(made));
  }
  listed->SetDisplayName(displayName);
  listed->Exclusive = false;
  listed->DiscardOnClose = discardOnClose;
  return *listed;
}

void TDataDirectory::DeleteTable(const std::string& name) {
  CheckTableName(name);
  CheckCanChangeTables(name);
  if (IsRemote()) Session.RaiseRemoteUnavailable();
  TDataTable* table = FindTable(name);
  if (!table) {
    TDataTable doomed(*this, TableKey(name));
    doomed.DeleteFiles();
    return;
  }
  if (table->OpenCount() > 0) RaiseForTable(TOLVAN_OSEACCES, *table);
  CloseKeptFiles(*table);
  table->DeleteFiles();
  EraseTable(*table);
}

void TDataDirectory::RenameTable(const std::string& name, TDataDirectoryBase& target, bool toBackup,
                                 const std::string& newName) {
  CheckTableName(name);
  if (&target == this) CheckNameInFolder(newName);
  CheckTableName(ExtractBareFileName(newName, Settings().TableDataExtension));
  CheckCanChangeTables(name);
  if (IsRemote()) Session.RaiseRemoteUnavailable();
  TDataTable* table = FindTable(name);
  if (!table) {
    TDataTable moved(*this, TableKey(name));
    moved.RenameFiles(target, newName, toBackup);
    return;
  }
  if (table->OpenCount() > 0) RaiseForTable(TOLVAN_OSEACCES, *table);
  CloseKeptFiles(*table);
  table->RenameFiles(target, newName, toBackup);
  auto at =
      std::find_if(Tables_.begin(), Tables_.end(), [&](const auto& t) { return t.get() == table; });
  std::unique_ptr<TDataTable> owned = std::move(*at);
  Tables_.erase(at);
  if (toBackup || &target != this) return;  // the object named the old files
  owned->SetName(TableKey(ExtractBareFileName(newName, Settings().TableDataExtension)));
  InsertTable(std::move(owned));
}

void TDataDirectory::ForgetClosedTable(const std::string& name) {
  TDataTable* table = FindTable(name);
  if (!table || table->OpenCount() > 0 || table->IsInTransaction()) return;
  CloseKeptFiles(*table);
  EraseTable(*table);
}

std::string TDataDirectory::GetTempTableName() {
  // The process id keeps two processes apart, the thread id two threads of
  // one process; the counter moves on only past names that exist.
  std::string prefix = "t";
  prefix.append(std::to_string(GetProcessNumber())).append("_");
  prefix.append(std::to_string(GetThreadNumber())).append("_");
  for (uint32_t n = TempCounter_;; ++n) {
    std::string candidate = prefix;
    candidate.append(std::to_string(n));
    if (!TableExists(candidate, true)) return candidate.append(Settings().TableDataTempExtension);
  }
}

TDataTable& TDataDirectory::CreateTempTable(const std::string& displayName,
                                            const TTableDefinition& definition) {
  for (;;) {
    const std::string name =
        ExtractBareFileName(GetTempTableName(), Settings().TableDataTempExtension);
    try {
      return CreateTableIn(*this, name, displayName, definition, false);
    } catch (const ETOLVANEngineError& e) {
      if (e.ErrorCode() != TOLVAN_TABLEEXISTS) throw;
      ++TempCounter_;
    }
  }
}

// ---- Transactions -------------------------------------------------------------

void TDataDirectory::StartTransaction(bool noRequest, const std::vector<std::string>* tables) {
  if (InTransaction) return;
  if (NoLocking) {
    // Without a lock file a transaction is none: only exclusive tables are
    // writable then, and their changes would go to the files as they are
    // made, beyond a rollback's reach. Refused while such a table is open.
    const bool writable = std::any_of(Tables_.begin(), Tables_.end(), [](const auto& table) {
      return !table->DiscardOnClose && !table->IsReadOnly() && !table->IsReadOnlyFiles();
    });
    if (writable && !IsRemote()) {
      TErrorContext context;
      context.Database = GetDisplayLocation();
      RaiseError(TOLVAN_TRANSLOCK, std::move(context));
    }
    return;
  }
  if (IsRemote() && !noRequest) {
    // The server runs the transaction on its copy of the database; here
    // only its state is kept.
    TRemoteRequest request(Session, REQUEST_STARTTRANS);
    request.Items().WriteU32(ServerHandle);
    if (Session.ServerVersion >= 40600) {
      request.Items().WriteU32(tables ? static_cast<uint32_t>(tables->size()) : 0);
      if (tables)
        for (const std::string& table : *tables) request.Items().WriteText(table.substr(0, 255));
    }
    request.Run();
    RestrictedTransaction = tables && !tables->empty();
    InTransaction = true;
    return;
  }
  for (const auto& table : Tables_) table->LetCycleHolderThrough();
  if (tables && !tables->empty()) {
    RestrictedTransaction = true;
    std::vector<TDataTable*> joined;
    try {
      std::vector<std::string> keys;
      for (const std::string& listed : *tables) {
        CheckNameInFolder(listed);
        std::string key = ExtractBareFileName(TrimView(listed), Settings().TableDataExtension);
        CheckTableName(key);
        OpenTable(key, key, false, false, false, false, true, true);
        keys.push_back(key);
      }
      for (const auto& table : Tables_) {
        if (std::any_of(keys.begin(), keys.end(),
                        [&](const std::string& k) { return AnsiSameText(k, table->Name()); })) {
          joined.push_back(table.get());
        }
      }
      // Transaction bytes are always taken in ascending slot order, so two
      // restricted transactions never wait on each other crosswise.
      std::stable_sort(joined.begin(), joined.end(), [](TDataTable* a, TDataTable* b) {
        const int32_t sa = a->LockEntry() ? a->LockEntry()->Slot() : 0;
        const int32_t sb = b->LockEntry() ? b->LockEntry()->Slot() : 0;
        return sa < sb;
      });
      TransactionTables_ = joined;
      for (TDataTable* table : joined) table->StartTransaction();
    } catch (...) {
      // Nothing was changed in the tables yet: they only leave again.
      for (TDataTable* table : joined) {
        try {
          table->CancelTransaction();
        } catch (...) {
        }
      }
      TransactionTables_.clear();
      RestrictedTransaction = false;
      CloseUnusedTables();
      throw;
    }
  } else {
    RestrictedTransaction = false;
    TransactionTables_.clear();
    if (Locks_) Locks_->TransLockAll();
    try {
      // Temporary tables (query results) stay out, as when they are opened
      // during the transaction.
      for (const auto& table : Tables_)
        if (!table->DiscardOnClose) table->StartTransaction();
    } catch (...) {
      for (const auto& table : Tables_) {
        try {
          table->CancelTransaction();
        } catch (...) {
        }
      }
      if (Locks_) Locks_->TransUnlockAll();
      throw;
    }
  }
  InTransaction = true;
}

void TDataDirectory::Commit(bool flush, bool endTransaction, bool noRequest) {
  if (NoLocking || !InTransaction) return;
  if (IsRemote() && !noRequest) {
    TRemoteRequest request(Session, REQUEST_COMMITTRANS);
    request.Items().WriteU32(ServerHandle);
    request.Items().WriteByte(endTransaction ? 1 : 0);
    request.Items().WriteByte(flush ? 1 : 0);
    request.Run();
    if (endTransaction) InTransaction = false;
    return;
  }
  std::vector<TDataTable*> tables;
  if (RestrictedTransaction) {
    tables.assign(TransactionTables_.rbegin(), TransactionTables_.rend());
  } else {
    for (auto at = Tables_.rbegin(); at != Tables_.rend(); ++at) tables.push_back(at->get());
  }
  // A table whose failed write left the transaction fit only for a rollback
  // refuses the commit before any table writes: none is committed alone.
  for (TDataTable* table : tables) table->CheckNotRollbackOnly();
  // So does a table whose appended records' locks, noted until now, are
  // refused: every table takes them before any table writes.
  for (TDataTable* table : tables) table->LockNotedRecords();
  if (!RestrictedTransaction && Locks_) Locks_->WriteLockAll();
  // Every table is written before any ends its transaction, with each write
  // journalled: a failure takes back what reached the files, so that
  // readers find all tables as they were, and the transaction runs on with
  // its changes for a retry (which first writes the journal's bytes again)
  // or a rollback.
  if (!Journal_) Journal_ = std::make_unique<TWriteJournal>();
  // On disk each table journals its writes (rollbackjournal.h); with more
  // than one table the journals name one group file, whose deletion is the
  // commit point, else the one journal's deletion is.
  std::vector<TDataTable*> journalled;
  for (TDataTable* table : tables) {
    if (table->IsInTransaction() && table->Journal().Attached()) journalled.push_back(table);
  }
  const bool durable = flush || Session.ForceBufferFlush;
  std::optional<TJournalGroup> group;
  try {
    if (journalled.size() > 1) {
      group.emplace(Engine().Files(), Folder);
      std::vector<std::string> members;
      for (TDataTable* table : journalled) members.push_back(table->JournalPath());
      group->Create(members, durable);
    }
    for (TDataTable* table : journalled) table->Journal().SetGroup(group ? group->Id() : 0, true);
    for (TDataTable* table : tables) {
      if (!table->IsInTransaction()) continue;
      for (TEngineFile* file : table->OpenFiles()) Journal_->Attach(*file, !RestrictedTransaction);
    }
    Journal_->Redo(flush);
    for (TDataTable* table : tables) table->CommitWrite(flush);
    if (group) {
      group->Commit(durable);
    } else {
      for (TDataTable* table : journalled) table->Journal().RetireHeld();
    }
  } catch (...) {
    bool undone = true;
    try {
      Journal_->Undo();
    } catch (const ETOLVANEngineError&) {
      // Left for the rollback, which undoes first, or a retry, which
      // writes everything again.
      undone = false;
    }
    // Files put back need their journals no more; files that could not be
    // put back are left to the journals, which the next lock plays back.
    for (TDataTable* table : journalled) {
      TRollbackJournal& journal = table->Journal();
      if (undone) {
        try {
          journal.RetireHeld();
        } catch (const ETOLVANEngineError&) {
          journal.Abandon();
        }
      } else {
        journal.Abandon();
      }
    }
    if (group && undone) {
      try {
        group->Commit(false);
      } catch (const ETOLVANEngineError&) {
      }
    }
    Journal_->DetachAll();
    for (TDataTable* table : tables) table->CommitAbandon();
    if (!RestrictedTransaction && Locks_) Locks_->WriteUnlockAll();
    throw;
  }
  // The journal stays, empty (a rollback finds nothing in it to undo), for
  // the memory of this commit's block images: the next commit's images
  // reuse it rather than fresh pages.
  Journal_->Clear();
  // Committed: a journal that cannot be deleted names a group file that is
  // gone, which makes it stale, never hot; nor does it need a sync.
  for (TDataTable* table : journalled) {
    TRollbackJournal& journal = table->Journal();
    try {
      if (group) {
        journal.RetireStale();
      } else {
        journal.RetireHeld();
      }
    } catch (const ETOLVANEngineError&) {
      journal.Abandon();
    }
  }
  // The changes are committed: every table ends its part and the database
  // its locks whatever one of them meets, and the first failure is raised
  // after (the transaction is over all the same).
  TFirstError failure;
  for (TDataTable* table : tables) failure.Run([&] { table->CommitEnd(endTransaction); });
  if (!RestrictedTransaction && Locks_) {
    failure.Run([&] { Locks_->WriteUnlockAll(); });
    if (endTransaction) failure.Run([&] { Locks_->TransUnlockAll(); });
  }
  if (endTransaction) {
    InTransaction = false;
    RestrictedTransaction = false;
    TransactionTables_.clear();
    failure.Run([&] { CloseUnusedTables(); });
  }
  failure.Raise();
}

void TDataDirectory::Rollback(bool noRequest) {
  if (NoLocking || !InTransaction) return;
  if (IsRemote() && !noRequest) {
    TRemoteRequest request(Session, REQUEST_ROLLBACKTRANS);
    request.Items().WriteU32(ServerHandle);
    request.Run();
    InTransaction = false;
    return;
  }
  // A failed commit whose writes could not all be taken back: the tables
  // are put back as they were before anything is dropped; a failure here
  // leaves the transaction running, for another rollback.
  if (Journal_) {
    if (!Journal_->Undone()) Journal_->Undo();
    Journal_.reset();
  }
  // Every table is rolled back even when one fails; a table that failed
  // stays in the transaction, which then runs on (with the whole-database
  // lock) for another rollback, and the first failure is raised.
  std::exception_ptr failure;
  const auto rollBack = [&](TDataTable& table) {
    try {
      table.Rollback();
    } catch (const ETOLVANEngineError&) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (RestrictedTransaction) {
    for (auto at = TransactionTables_.rbegin(); at != TransactionTables_.rend(); ++at) {
      rollBack(**at);
    }
  } else {
    for (auto at = Tables_.rbegin(); at != Tables_.rend(); ++at) rollBack(**at);
  }
  if (failure) std::rethrow_exception(failure);
  if (!RestrictedTransaction && Locks_) Locks_->TransUnlockAll();
  InTransaction = false;
  RestrictedTransaction = false;
  TransactionTables_.clear();
  CloseUnusedTables();
}

void TDataDirectory::CommitActiveTransaction() {
  if (InTransaction) Commit(true, true, false);
}

void TDataDirectory::CloseUnusedTables() {
  for (size_t i = Tables_.size(); i-- > 0;) {
    TDataTable& table = *Tables_[i];
    if (table.OpenCount() > 0 || table.IsInTransaction()) continue;
    if (table.IsOpened() && KeepTablesOpen && !table.Exclusive) continue;
    // A cursor that took the table uncounted still reads it.
    if (HoldsTable(table)) continue;
    table.Close(true, true);
    if (!table.IsOpened()) EraseTable(table);
  }
}

}  // namespace tolvan
