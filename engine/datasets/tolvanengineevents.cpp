// The engine component's trigger and record-error events: the engine calls
// its hooks around every insert, update and delete, and when one fails; the
// component hands the record to the events in edit state, with the session
// and database components of the write.
#include "engine/base/errorcodes.h"
#include "engine/datasets/tolvanbasedataset.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanengine.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/tables/cursor.h"

namespace tolvan {

void TTOLVANEngine::InstallRecordHooks() {
  Engine_->SetTriggerHandler([this](TTriggerKind kind, TDataSessionBase& session,
                                    TDataDirectory* directory, TDataCursor* cursor,
                                    int32_t recordNo, std::span<const uint8_t> before,
                                    std::span<uint8_t> record) {
    RunTrigger(kind, session, directory, cursor, recordNo, before, record);
  });
  // With no trigger event assigned a write need not call the hook at all.
  Engine_->SetTriggerWantedHandler([this] { return AnyTriggerEvent(); });
  Engine_->SetRecordErrorHandler([this](TRecordErrorKind kind, TDataSessionBase& session,
                                        TDataDirectory* directory, TDataCursor* cursor,
                                        int32_t recordNo, std::span<uint8_t> record,
                                        const std::exception& error, TDataAction& action) {
    RunRecordError(kind, session, directory, cursor, recordNo, record, error, action);
  });
}

TTOLVANSession* TTOLVANEngine::EventSession(TDataSessionBase& base) {
  auto* session = dynamic_cast<TDataSession*>(&base);
  if (session == nullptr) return nullptr;
  std::lock_guard guard(Lock_);
  for (TTOLVANSession* component : SessionList_)
    if (component->EngineSession() == session) return component;
  // A session no component opened (a server connection's): one component
  // is made for it and attached again at each event, since the engine may
  // have made a new session where an old one was.
  TTOLVANSession*& attached = EventSessions_[&base];
  if (attached == nullptr) attached = new TTOLVANSession();  // freed with the sessions
  attached->AttachEngineSession(*session);
  return attached;
}

TTOLVANDatabase& TTOLVANEngine::EventDatabase(TTOLVANSession& session, TDataDirectory* directory) {
  for (int i = 0; i < session.DatabaseCount(); ++i)
    if (directory != nullptr && session.Databases(i)->DataDirectory() == directory)
      return *session.Databases(i);
  TTOLVANDatabase*& attached = EventDatabases_[directory];
  // The component made earlier is taken only while the session still holds
  // it (freed with its session otherwise).
  bool linked = false;
  for (int i = 0; i < session.DatabaseCount() && !linked; ++i)
    linked = session.Databases(i) == attached && (directory == nullptr || attached->IsAttached());
  if (!linked) attached = new TTOLVANDatabase(&session);  // owned by the session
  if (directory != nullptr) attached->AttachDirectory(*directory);
  return *attached;
}

TTOLVANRecord& TTOLVANEngine::EventRecord(TDataCursor* cursor, int32_t recordNo,
                                          std::span<const uint8_t> before,
                                          std::span<uint8_t> record) {
  std::unique_ptr<TTOLVANRecord>& held = EventRecords_[cursor];
  if (!held) held = std::make_unique<TTOLVANRecord>();
  if (!held->IsEditing()) {
    // The before image is only read (the record's old values).
    held->Attach(cursor, recordNo < 0 ? 0u : static_cast<uint32_t>(recordNo), true, record,
                 std::span<uint8_t>(const_cast<uint8_t*>(before.data()), before.size()));
  }
  return *held;
}

void TTOLVANEngine::FinishEventRecord(TDataCursor* cursor) {
  const auto it = EventRecords_.find(cursor);
  if (it == EventRecords_.end()) return;
  // Dropped while the cursor and its record still exist.
  const std::unique_ptr<TTOLVANRecord> record = std::move(it->second);
  EventRecords_.erase(it);
  record->FinishEdit();
}

bool TTOLVANEngine::AnyTriggerEvent() const {
  return BeforeInsertTrigger || AfterInsertTrigger || BeforeUpdateTrigger || AfterUpdateTrigger ||
         BeforeDeleteTrigger || AfterDeleteTrigger;
}

void TTOLVANEngine::RunTrigger(TTriggerKind kind, TDataSessionBase& base, TDataDirectory* directory,
                               TDataCursor* cursor, int32_t recordNo,
                               std::span<const uint8_t> before, std::span<uint8_t> record) {
  static const std::array<TTriggerEvent TTOLVANEngine::*, 6> events = {
      &TTOLVANEngine::BeforeInsertTrigger, &TTOLVANEngine::AfterInsertTrigger,
      &TTOLVANEngine::BeforeUpdateTrigger, &TTOLVANEngine::AfterUpdateTrigger,
      &TTOLVANEngine::BeforeDeleteTrigger, &TTOLVANEngine::AfterDeleteTrigger};
  if (cursor == nullptr || kind >= events.size() || !AnyTriggerEvent()) return;
  const TTriggerEvent& event = this->*events[kind];
  try {
    TTOLVANSession* session = EventSession(base);
    if (session == nullptr) return;
    TTOLVANDatabase& database = EventDatabase(*session, directory);
    const bool beforeEvent =
        kind == tkBeforeInsert || kind == tkBeforeUpdate || kind == tkBeforeDelete;
    if (kind == tkBeforeUpdate || kind == tkBeforeDelete) {
      // The handlers of the operation see its BLOBs.
      const TTriggerEvent& after = this->*events[kind + 1];
      if ((event || after) && cursor->GetBlobFieldCount() > 0) cursor->OpenAllBlobs(record);
    }
    if (beforeEvent) {
      if (!event) return;
      TTOLVANRecord& held = EventRecord(cursor, recordNo, before, record);
      if (!held.IsEditing()) held.Edit();
      try {
        event(*this, *session, database, cursor->GetTableName(), held);
      } catch (...) {
        FinishEventRecord(cursor);
        throw;
      }
      return;
    }
    FinishEventRecord(cursor);
    if (!event) return;
    TTOLVANRecord& held = EventRecord(cursor, recordNo, before, record);
    try {
      event(*this, *session, database, cursor->GetTableName(), held);
    } catch (...) {
      FinishEventRecord(cursor);
      throw;
    }
    FinishEventRecord(cursor);
  } catch (const ETOLVANEngineError&) {
    throw;
  } catch (const std::exception& error) {
    TErrorContext context;
    context.Table = cursor->GetDisplayName();
    context.Message = error.what();
    throw ETOLVANEngineError(TOLVAN_TRIGGERERROR, context);
  }
}

void TTOLVANEngine::RunRecordError(TRecordErrorKind kind, TDataSessionBase& base,
                                   TDataDirectory* directory, TDataCursor* cursor, int32_t recordNo,
                                   std::span<uint8_t> record, const std::exception& error,
                                   TDataAction& action) {
  const TErrorEvent* event = kind == ekInsert   ? &OnInsertError
                             : kind == ekUpdate ? &OnUpdateError
                             : kind == ekDelete ? &OnDeleteError
                                                : nullptr;
  action = daFail;
  if (cursor == nullptr) return;
  if (!OnInsertError && !OnUpdateError && !OnDeleteError) {
    FinishEventRecord(cursor);
    return;
  }
  TTOLVANSession* session = EventSession(base);
  if (session == nullptr || event == nullptr || !*event) {
    FinishEventRecord(cursor);
    return;
  }
  TTOLVANDatabase& database = EventDatabase(*session, directory);
  TTOLVANRecord& held = EventRecord(cursor, recordNo, {}, record);
  if (!held.IsEditing()) held.Edit();
  try {
    (*event)(*this, *session, database, cursor->GetTableName(), held, error, action);
  } catch (...) {
    FinishEventRecord(cursor);
    throw;
  }
  // A retry keeps the record in edit state: the write runs again with what
  // the handler put into it.
  if (action != daRetry) FinishEventRecord(cursor);
}

}  // namespace tolvan
