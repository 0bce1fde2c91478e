/*
 * Ties a database name to an engine directory object obtained through a session. Opening links the
 * component to its session, activates that session and opens the directory; closing first shuts
 * the registered datasets, then gives the directory back. A non-null Directory_ is what open means
 * here: outside loading, the name and folder setters refuse a new value while it is set, and
 * starting or ending a transaction requires it. CheckDuplicateName, run on renaming and on
 * linking, refuses a name the session already has in use. SQL goes to a runner registered from
 * outside.
 */
#include "engine/datasets/tolvandatabase.h"

#include <algorithm>

#include "engine/base/locales.h"
#include "engine/base/pathutils.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"

namespace tolvan {

std::string NormaliseDatabaseName(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', kPathDelimiter);
  return out;
}

namespace {

// A folder as its database is known: separators in '/' form and none at the
// end, except for the root itself.
std::string FolderKey(std::string_view name) {
  const std::string folder = NormaliseDatabaseName(name);
  const std::string trimmed = TrimTrailingBackslashes(folder);
  // A lone "/" trims to nothing, so an empty result from a text that held a separator means the
  // root; an empty name stays empty.
  return trimmed.empty() && folder.find(kPathDelimiter) != std::string::npos ? SlashStr() : trimmed;
}

}  // namespace

bool SameDatabaseName(std::string_view a, std::string_view b) {
  if (IsPathName(a) || IsPathName(b)) return FolderKey(a) == FolderKey(b);
  return AnsiSameText(a, b);
}

TTOLVANDatabase::TTOLVANDatabase(TComponent* owner, bool temporary)
    : TCustomConnection(owner), Temporary_(temporary) {
  if (auto* session = dynamic_cast<TTOLVANSession*>(owner); session != nullptr)
    Session_ = session;
  else
    Session_ = &DefaultSession();
  SessionName_ = Session_->SessionName();
  Session_->AddDatabase(this);
}

TTOLVANDatabase::~TTOLVANDatabase() {
  Destroying();
  // Close has to run in this body, since after it virtual calls no longer reach the overrides of
  // this class. An exception must not leave a destructor, so a failure is reported instead.
  try {
    Close();
  } catch (const std::exception& error) {
    // A dataset still holds the database: its engine object stays with the
    // engine session, which frees it with itself, rather than be freed
    // under the dataset.
    HandleApplicationException(error);
  }
  if (Session_ != nullptr) Session_->RemoveDatabase(this);
}

void TTOLVANDatabase::CheckClosed() const {
  if (Directory_ != nullptr) DatabaseError(dbamsg::Open, this);
}

void TTOLVANDatabase::CheckOpen() const {
  if (Directory_ == nullptr) DatabaseError(dbamsg::Closed, this);
}

// ---- Properties ---------------------------------------------------------------

void TTOLVANDatabase::SetDatabaseName(const std::string& value) {
  const std::string name = NormaliseDatabaseName(value);
  // During loading the text is stored unchecked; LinkSession looks for a duplicate later, from
  // Loaded or on connecting.
  if (IsLoading()) {
    DatabaseName_ = name;
    return;
  }
  if (name == DatabaseName_) return;
  CheckClosed();
  if (!Temporary_ && !name.empty() && IsPathName(name))
    DatabaseErrorFmt(dbamsg::NameInvalid, {name}, this);
  CheckDuplicateName(name);
  DatabaseName_ = name;
}

void TTOLVANDatabase::SetDirectory(const std::string& value) {
  std::string folder = NormaliseDatabaseName(value);
  if (IsLoading()) {
    DirectoryName_ = folder;
    return;
  }
  // Reduced before comparing, so giving "/srv/pay/" where "/srv/pay" is stored changes nothing and
  // passes even while open.
  folder = FolderKey(folder);
  if (folder == DirectoryName_) return;
  CheckClosed();
  DirectoryName_ = folder;
}

void TTOLVANDatabase::SetRemoteDatabase(const std::string& value) {
  const std::string name = TrimBackslashes(NormaliseDatabaseName(value));
  if (name == RemoteDatabase_) return;
  if (!IsLoading()) CheckClosed();
  RemoteDatabase_ = name;
}

void TTOLVANDatabase::SetKeepConnection(bool value) {
  KeepConnection_ = value;
  // A plain Open counts no use, so a database opened that way is closed here too.
  if (!value && UseCount_ == 0) Close();
}

void TTOLVANDatabase::SetKeepTablesOpen(bool value) {
  if (value == KeepTablesOpen_) return;
  // The flag is handed over when DoConnect opens the directory; a later change would not reach it.
  CheckClosed();
  KeepTablesOpen_ = value;
}

void TTOLVANDatabase::SetSessionName(const std::string& value) {
  if (IsLoading()) {
    SessionName_ = value;
    return;
  }
  if (value == SessionName_ && Session_ != nullptr) return;
  CheckClosed();
  SessionName_ = value;
  LinkSession(false);
}

// ---- Sessions -----------------------------------------------------------------

void TTOLVANDatabase::LinkSession(bool activate) {
  TTOLVANEngine& engine = DefaultEngine();
  // GetSession raises an error for an unknown name, while FindSession gives null and the old link
  // then stays.
  TTOLVANSession* session =
      activate ? &engine.GetSession(SessionName_) : engine.FindSession(SessionName_);
  if (session != nullptr && session != Session_) {
    if (Session_ != nullptr) Session_->RemoveDatabase(this);
    Session_ = session;
    Session_->AddDatabase(this);
  }
  // The move is already done when the name is checked. On a clash the component stays in the new
  // session but loses its name, so that two components do not share it.
  try {
    CheckDuplicateName(DatabaseName_);
  } catch (...) {
    DatabaseName_.clear();
    throw;
  }
  if (activate) Session_->SetActive(true);
}

void TTOLVANDatabase::CheckDuplicateName(const std::string& name) {
  if (name.empty() || Session_ == nullptr) return;
  TTOLVANDatabase* other = Session_->FindDatabase(name);
  if (other == nullptr || other == this) return;
  if (other->Temporary_ && other->UseCount_ == 0) {
    // The destructor of the other component takes it off the session's list, which frees the name
    // before the caller stores it.
    delete other;
    return;
  }
  DatabaseErrorFmt(dbamsg::NameExists, {name}, this);
}

void TTOLVANDatabase::SessionFreed(TTOLVANSession* session) {
  if (session != Session_) return;
  // A failed close is reported rather than thrown, so the relinking below still happens.
  try {
    Close();
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
  Session_ = nullptr;
  TTOLVANSession* fallback = DefaultEngine().DefaultSessionComponent();
  if (fallback == session || fallback == nullptr) return;
  Session_ = fallback;
  SessionName_ = fallback->SessionName();
  Session_->AddDatabase(this);
  // Relinked as a SessionName change relinks: a name the default session
  // already knows is dropped rather than shared by two components.
  try {
    CheckDuplicateName(DatabaseName_);
  } catch (const std::exception& error) {
    DatabaseName_.clear();
    HandleApplicationException(error);
  }
}

void TTOLVANDatabase::Loaded() {
  TCustomConnection::Loaded();
  if (!StreamedConnected()) LinkSession(false);
}

// ---- Connecting ---------------------------------------------------------------

void TTOLVANDatabase::DoConnect() {
  if (Directory_ != nullptr) return;
  // Checked before linking, so a nameless component fails without activating its session.
  if (DatabaseName_.empty() && !Temporary_) DatabaseError(dbamsg::NameMissing, this);
  LinkSession(true);
  TDataSession& session = *Session_->EngineSession();
  if (session.Remote) {
    Directory_ = &session.OpenDataDirectory(RemoteDatabase_, "", KeepTablesOpen_);
  } else {
    const std::string name = TrimBackslashes(DatabaseName_);
    std::string path;
    if (IsMemoryDatabase(name))
      session.DoGetDatabaseDirectory(name, path);
    else
      path = DirectoryName_;
    Directory_ = &session.OpenDataDirectory(name, path, KeepTablesOpen_);
  }
  Attached_ = false;
}

void TTOLVANDatabase::SendConnectEvent(bool connecting) {
  if (connecting || Directory_ == nullptr) {
    TCustomConnection::SendConnectEvent(connecting);
    return;
  }
  // Closing a dataset can unregister it or others and shift the list, so a copy is walked. Each
  // pointer is looked up again by address before use, because a dataset may have gone meanwhile.
  std::vector<TDataSet*> clients;
  for (int i = 0; i < DataSetCount(); ++i) clients.push_back(DataSets(i));
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    bool registered = false;
    for (int i = 0; i < DataSetCount() && !registered; ++i) registered = DataSets(i) == *it;
    if (!registered) continue;
    if (auto* client = dynamic_cast<IDatabaseClient*>(*it); client != nullptr)
      client->DatabaseClosing();
    else if ((*it)->Active())
      (*it)->Close();
  }
  TCustomConnection::SendConnectEvent(false);
}

void TTOLVANDatabase::DoDisconnect() {
  if (Directory_ == nullptr) return;
  // Checked before anything is released: on failure Directory_, Attached_ and UseCount_ keep their
  // values.
  for (int i = 0; i < DataSetCount(); ++i)
    if (DataSets(i)->Active()) DatabaseErrorFmt(dbamsg::StillInUse, {DatabaseName_}, this);
  if (Attached_)
    Attached_ = false;
  else
    Directory_->OwnerSession().CloseDataDirectory(*Directory_);
  Directory_ = nullptr;
  UseCount_ = 0;
}

void TTOLVANDatabase::AttachDirectory(TDataDirectory& directory) {
  Directory_ = &directory;
  Attached_ = true;
  // Written past the setters, which would refuse: Directory_ is already set, and the name can
  // equal that of the component that opened the directory.
  DatabaseName_ = directory.Name;
  DirectoryName_ = FolderKey(directory.Folder);
}

// ---- Transactions -------------------------------------------------------------

void TTOLVANDatabase::StartTransaction(const std::vector<std::string>* tables) {
  CheckOpen();
  if (Directory_->InTransaction) DatabaseErrorFmt(dbamsg::InTransaction, {DatabaseName_}, this);
  Directory_->StartTransaction(false, tables);
}

void TTOLVANDatabase::Commit(bool forceFlush) {
  CheckOpen();
  if (!Directory_->InTransaction) DatabaseErrorFmt(dbamsg::NoTransaction, {DatabaseName_}, this);
  Directory_->Commit(forceFlush, true);
}

void TTOLVANDatabase::Rollback() {
  CheckOpen();
  if (!Directory_->InTransaction) DatabaseErrorFmt(dbamsg::NoTransaction, {DatabaseName_}, this);
  Directory_->Rollback();
}

// Read from the directory itself, so components sharing one directory see the same transaction.
bool TTOLVANDatabase::GetInTransaction() const {
  return Directory_ != nullptr && Directory_->InTransaction;
}

namespace {

// A local static is built on first use, so registering a runner during static initialisation does
// not depend on the order in which globals are set up.
TTOLVANDatabase::TQueryExecutor& QueryExecutor() {
  static TTOLVANDatabase::TQueryExecutor executor;
  return executor;
}

}  // namespace

void TTOLVANDatabase::SetQueryExecutor(TQueryExecutor executor) {
  QueryExecutor() = std::move(executor);
}

int TTOLVANDatabase::Execute(const std::string& sql, const TTOLVANParams* params,
                             TTOLVANDBDataSet* query) {
  // Checked before Open, so without a runner the database is not opened for nothing.
  if (!QueryExecutor()) DatabaseError(dbamsg::NoQueryComponent, this);
  Open();
  return QueryExecutor()(*this, sql, params, query);
}

}  // namespace tolvan
