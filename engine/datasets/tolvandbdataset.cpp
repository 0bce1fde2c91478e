/*
 * Keeps each reason a dataset has for holding its database component as a bit in Uses_, and ties
 * the hold on that component to those bits. The first bit set opens the database through the named
 * session and registers the dataset as its client; the last bit cleared unregisters it and lets
 * the database go. Opening and closing a cursor go through the same bits, and DatabaseClosing
 * gives them back when the database itself closes.
 */
#include "engine/datasets/tolvandbdataset.h"

#include "engine/datasets/dberrors.h"
#include "engine/datasets/tolvansession.h"

namespace tolvan {

TTOLVANDBDataSet::~TTOLVANDBDataSet() {
  // A dataset freed while it holds the database gives every use back.
  for (int kind = 0; kind < DatabaseUseCount; ++kind)
    if (InDatabaseUse(kind)) GiveBackUse(kind);
}

void TTOLVANDBDataSet::SetDatabaseName(const std::string& value) {
  if (IsLoading()) {
    DatabaseName_ = value;
    return;
  }
  const std::string name = NormaliseDatabaseName(value);
  if (name == DatabaseName_) return;
  CheckInactive();
  // A closed dataset can still hold the database, for instance through duPrepared, so
  // CheckInactive alone is not enough.
  if (Database_ != nullptr) DatabaseError(dbamsg::Open, this);
  DatabaseName_ = name;
  DataEvent(dePropertyChange, 0);
}

void TTOLVANDBDataSet::SetSessionName(const std::string& value) {
  if (value == SessionName_) return;
  CheckInactive();
  SessionName_ = value;
  DataEvent(dePropertyChange, 0);
}

TTOLVANDatabase& TTOLVANDBDataSet::OpenDatabase() {
  return DefaultEngine().GetSession(SessionName_).OpenDatabase(DatabaseName_);
}

void TTOLVANDBDataSet::ResolveDatabaseSession() {
  if (SessionName_.empty() || DatabaseName_.empty()) return;
  TTOLVANSession* session = DefaultEngine().FindSession(SessionName_);
  if (session == nullptr || session->FindDatabase(DatabaseName_) != nullptr) return;
  TTOLVANSession& fallback = DefaultSession();
  if (session == &fallback) return;
  TTOLVANDatabase* database = fallback.FindDatabase(DatabaseName_);
  if (database != nullptr && !database->Temporary()) database->LinkSession(true);
}

bool TTOLVANDBDataSet::SetDatabaseUse(int kind, bool on) {
  const bool had = InDatabaseUse(kind);
  if (kind < 0 || kind >= DatabaseUseCount) return had;
  if (on && !had) {
    if (Uses_.none()) {
      ResolveDatabaseSession();
      TTOLVANDatabase& database = OpenDatabase();
      database.RegisterClient(this);
      Database_ = &database;
    }
    // The bit is set only after opening and registering have succeeded, so a failure leaves no use
    // recorded.
    Uses_.set(static_cast<size_t>(kind));
  } else if (!on && had) {
    Uses_.reset(static_cast<size_t>(kind));
    if (Uses_.none() && Database_ != nullptr) {
      TTOLVANDatabase* database = Database_;
      // Cleared before the calls below, so Database() already answers null while they run.
      Database_ = nullptr;
      database->UnRegisterClient(this);
      // While the database closes itself it is neither closed nor freed
      // from here: only the use is given back.
      if (DatabaseClosing_)
        database->ReleaseUse();
      else if (TTOLVANSession* session = database->Session(); session != nullptr)
        session->CloseDatabase(*database);
    }
  }
  return had;
}

void TTOLVANDBDataSet::GiveBackUse(int kind) noexcept {
  try {
    SetDatabaseUse(kind, false);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
}

void TTOLVANDBDataSet::DatabaseClosing() {
  // A dataset in the middle of a table operation (a handler of that
  // operation closing the database) keeps it: its cursor is still working.
  std::bitset<DatabaseUseCount> others = Uses_;
  // Close and ReleaseStatements give these two back. With duCursor and duTableOp held, bit 3
  // remains and the close is refused.
  others.reset(duCursor);
  others.reset(duPrepared);
  if (others.any()) DatabaseErrorFmt(dbamsg::StillInUse, {DatabaseName_}, this);
  DatabaseClosing_ = true;
  try {
    Close();
    ReleaseStatements();
  } catch (...) {
    DatabaseClosing_ = false;
    throw;
  }
  DatabaseClosing_ = false;
}

void TTOLVANDBDataSet::OpenCursor(bool infoQuery) {
  const bool had = SetDatabaseUse(duCursor, true);
  try {
    TTOLVANDataSet::OpenCursor(infoQuery);
  } catch (...) {
    // A cursor use that was already held before this call belongs to someone else and stays.
    if (!had) GiveBackUse(duCursor);
    throw;
  }
}

void TTOLVANDBDataSet::CloseCursor() {
  try {
    TTOLVANDataSet::CloseCursor();
  } catch (...) {
    // GiveBackUse shows its own failure instead of throwing it, so the exception from closing the
    // cursor is the one that reaches the caller.
    GiveBackUse(duCursor);
    throw;
  }
  SetDatabaseUse(duCursor, false);
}

}  // namespace tolvan
