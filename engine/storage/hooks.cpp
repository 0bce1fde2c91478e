// The engine object's call-outs: custom functions, text-index filters,
// triggers, record errors and server events.
#include "engine/base/locales.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

namespace {

// Sets the session's server-event mark for the length of a hook call and puts
// back what was there before, so an inner call leaves an outer call's mark.
class TServerEventMark {
 public:
  // WasSet_ has to be read before the body sets the mark. Read afterwards it would be true in
  // every case, the destructor would never clear the mark, and the session would stay marked after
  // the outermost hook call.
  explicit TServerEventMark(TDataSessionBase& session)
      : Session_(session), WasSet_(session.InServerEvent()) {
    Session_.SetInServerEvent(true);
  }
  // Runs on a normal return and also while an exception from the hook unwinds, so no hook call
  // needs its own cleanup. In a nested call the inner object has WasSet_ true and does nothing;
  // the outer one has it false and clears the mark.
  ~TServerEventMark() {
    if (!WasSet_) Session_.SetInServerEvent(false);
  }
  // A copy would bring a second destructor call, which could clear the mark while the hook is
  // still running.
  TServerEventMark(const TServerEventMark&) = delete;
  TServerEventMark& operator=(const TServerEventMark&) = delete;

 private:
  TDataSessionBase& Session_;
  bool WasSet_;
};

}  // namespace

// Clears the old table first, so an engine without a FunctionList hook ends with an empty table
// and not with entries of an earlier load. Pointers that FindCustomFunction gave out before do not
// survive this call.
void TDataEngine::LoadFunctionTable() {
  Functions_.clear();
  if (!Hooks_.FunctionList) return;
  // The capacity is only told to the hook. The vector itself can grow past it, which is why the
  // bounds are applied afterwards.
  Hooks_.FunctionList(Functions_, MAX_CUSTOM_FUNCTIONS);
  // The table holds what the caller declared within its fixed bounds.
  if (Functions_.size() > MAX_CUSTOM_FUNCTIONS) Functions_.resize(MAX_CUSTOM_FUNCTIONS);
  for (TCustomFunctionEntry& entry : Functions_) {
    // A name of 200 characters keeps its first 128. Two long names that differ only after that
    // point become equal, and FindCustomFunction then answers the earlier one.
    if (entry.Name.size() > MAX_CUSTOM_FUNCTION_NAME) entry.Name.resize(MAX_CUSTOM_FUNCTION_NAME);
    if (entry.Params.size() > MAX_CUSTOM_FUNCTION_PARAMS)
      entry.Params.resize(MAX_CUSTOM_FUNCTION_PARAMS);
  }
}

// A linear search in table order, so the first of several equal names wins. The pointer leads into
// Functions_ and holds only until the table is loaded or cleared again.
const TCustomFunctionEntry* TDataEngine::FindCustomFunction(const std::string& name) const {
  for (const TCustomFunctionEntry& entry : Functions_)
    if (AnsiSameText(entry.Name, name)) return &entry;
  return nullptr;
}

// The name goes to the hook as given; upper case is the caller's duty. An empty result means
// either that no hook is installed or that the hook gave no value, and the caller cannot tell the
// two apart.
std::optional<std::vector<uint8_t>> TDataEngine::DoCustomFunction(
    const std::string& upperName, const std::vector<TEngineParam>& params,
    TParamType resultType) const {
  std::optional<std::vector<uint8_t>> result;
  if (Hooks_.CustomFunction) Hooks_.CustomFunction(upperName, params, resultType, result);
  return result;
}

// The tolvan:: qualifier is needed here and in the next two methods: inside the class the bare
// name finds the member itself, not the free function.
std::string TDataEngine::FilterTextIndexText(const std::string& table, const std::string& field,
                                             std::string_view text) const {
  return tolvan::FilterTextIndexText(Hooks_.TextIndexFilter, table, field, text);
}

bool TDataEngine::FilterTextIndexToken(const std::string& table, const std::string& field,
                                       const std::string& word) const {
  return tolvan::FilterTextIndexToken(Hooks_.TextIndexTokenFilter, table, field, word);
}

// Only the token filter is passed on. The TextIndexFilter hook plays no part here, so text that it
// should rewrite has to go through FilterTextIndexText first.
void TDataEngine::ExtractTextIndexWords(const std::string& table, const std::string& field,
                                        std::string_view text, TLocaleStringList& words,
                                        const TCharSet& spaceChars, const TCharSet& includeChars,
                                        TTextIndexWordMode mode, bool allowWildcards) const {
  tolvan::ExtractTextIndexWords(table, field, text, words, spaceChars, includeChars, mode,
                                allowWildcards, Hooks_.TextIndexTokenFilter);
}

// Without a hook the session's mark is not touched at all. TriggerWanted is not asked here; that
// question belongs to the caller.
void TDataEngine::DoTrigger(TTriggerKind kind, TDataSessionBase& session, TDataDirectory* database,
                            TDataCursor* cursor, int32_t recordNo,
                            std::span<const uint8_t> beforeImage, std::span<uint8_t> record) const {
  if (!Hooks_.Trigger) return;
  TServerEventMark mark(session);
  Hooks_.Trigger(kind, session, database, cursor, recordNo, beforeImage, record);
}

// The action is in and out: without a hook it keeps the value the caller put in, so the caller
// must set its default before the call.
void TDataEngine::DoRecordError(TRecordErrorKind kind, TDataSessionBase& session,
                                TDataDirectory* database, TDataCursor* cursor, int32_t recordNo,
                                std::span<uint8_t> record, const std::exception& error,
                                TDataAction& action) const {
  if (!Hooks_.RecordError) return;
  TServerEventMark mark(session);
  Hooks_.RecordError(kind, session, database, cursor, recordNo, record, error, action);
}

void TDataEngine::DoServerStart() const {
  if (IsServer() && Hooks_.ServerStart) Hooks_.ServerStart();
}

void TDataEngine::DoServerStop() const {
  if (IsServer() && Hooks_.ServerStop) Hooks_.ServerStop();
}

void TDataEngine::DoServerLogEvent(TServerLogRecord record) const {
  if (IsServer() && Hooks_.ServerLogEvent) Hooks_.ServerLogEvent(record);
}

int32_t TDataEngine::DoServerLogCount() const {
  return IsServer() && Hooks_.ServerLogCount ? Hooks_.ServerLogCount() : 0;
}

// The record is zeroed before the server check, so a missing hook or a non-server engine yields
// 416 zero bytes, and a hook that fills only part of it leaves no old bytes in the rest.
void TDataEngine::DoServerLogRecord(int32_t number, TServerLogRecord& record) const {
  record.fill(0);
  if (IsServer() && Hooks_.ServerLogRecord) Hooks_.ServerLogRecord(number, record);
}

TServerUserData TDataEngine::DoServerConnect(bool encrypted, const std::string& address) const {
  if (IsServer() && Hooks_.ServerConnect) return Hooks_.ServerConnect(encrypted, address);
  return nullptr;
}

void TDataEngine::DoServerReconnect(bool encrypted, const std::string& address,
                                    TServerUserData& userData) const {
  if (IsServer() && Hooks_.ServerReconnect) Hooks_.ServerReconnect(encrypted, address, userData);
}

void TDataEngine::DoServerLogin(const std::string& user, TServerUserData& userData) const {
  if (IsServer() && Hooks_.ServerLogin) Hooks_.ServerLogin(user, userData);
}

void TDataEngine::DoServerLogout(TServerUserData& userData) const {
  if (IsServer() && Hooks_.ServerLogout) Hooks_.ServerLogout(userData);
}

void TDataEngine::DoServerDisconnect(TServerUserData& userData,
                                     const std::string& lastAddress) const {
  if (IsServer() && Hooks_.ServerDisconnect) Hooks_.ServerDisconnect(userData, lastAddress);
}

// Without a hook `completed` stays as the caller set it, so its starting value is the answer in
// that case.
void TDataEngine::DoServerScheduledEvent(const std::string& event, bool& completed) const {
  if (IsServer() && Hooks_.ServerScheduledEvent) Hooks_.ServerScheduledEvent(event, completed);
}

void TDataEngine::DoServerProcedure(TDataSessionBase& session, const std::string& procedure,
                                    const std::vector<TEngineParam>& input,
                                    std::vector<TEngineParam>& output) const {
  // Cleared ahead of the check, so the caller never takes its own old entries for results when no
  // procedure ran.
  output.clear();
  if (!IsServer() || !Hooks_.ServerProcedure) return;
  TServerEventMark mark(session);
  Hooks_.ServerProcedure(session, procedure, input, output);
}

}  // namespace tolvan
