// TDataEngine: the one engine object of the process. It holds the engine-wide
// settings and the limits derived from them, the open-file registry, the
// locale list, the hooks, the sessions and, in a server engine, the database
// server; errors, codecs and hooks are reached through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/localeslist.h"
#include "engine/storage/digest.h"
#include "engine/storage/enginesettings.h"
#include "engine/storage/hooks.h"
#include "engine/storage/services.h"

namespace tolvan {

class TOpenFileRegistry;

// Raised by a setting change while the engine is active.
class EEngineActive : public std::logic_error {
 public:
  EEngineActive() : std::logic_error("Cannot perform this operation when the engine is active") {}
};

// Makes the sessions and the server object of the layers above storage.
using TSessionFactory = std::function<std::unique_ptr<TDataSessionBase>(TDataEngine& engine)>;
using TServerFactory = std::function<std::unique_ptr<TDataServerBase>(
    TDataEngine& engine, const TServerSettings& settings)>;

class TDataEngine {
 public:
  // The first engine made becomes the process's engine (GetDataEngine) until
  // it is destroyed.
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // ---- Settings and lifecycle ----
  const TEngineSettings& Settings() const { return Settings_; }
  // Applies `change` to the settings; refused with EEngineActive while active.
  // A changed signature gets its digest recomputed.
  void ChangeSettings(const std::function<void(TEngineSettings&)>& change);
  void SetSignature(const std::string& signature);
  bool IsServer() const { return Settings_.EngineType == etServer; }
  const TDigest& SignatureDigest() const { return SignatureDigest_; }
  // The digest of the built-in signature, which readers always accept.
  static const TDigest& DefaultSignatureDigest();
  // Whether a digest read from a file header, stream, backup or frame marks
  // it as ours: the current signature's digest or the built-in one's.
  bool AcceptsSignatureDigest(const TDigest& digest) const {
    return SameDigest(digest, SignatureDigest_) || SameDigest(digest, DefaultSignatureDigest());
  }

  bool Active() const { return Active_; }
  // Stores the lock file name, computes the limits and the lock layout, fills
  // the custom-function table and, in a server engine, creates the server.
  void Activate(const std::string& lockFileName, const TServerSettings& server = {});
  // Frees the function table, the server and every open file; in-memory
  // tables do not survive.
  void Deactivate();
  const TEngineLimits& Limits() const { return Limits_; }
  void StartAdminServer();
  void StartServer();
  TDataServerBase* Server() const { return Server_.get(); }
  void SetServerFactory(TServerFactory factory) { ServerFactory_ = std::move(factory); }

  std::recursive_mutex& EngineLock() { return EngineLock_; }

  // The registry of open files.
  TOpenFileRegistry& Files() { return *Files_; }

  // ---- Sessions ----
  void SetSessionFactory(TSessionFactory factory) { SessionFactory_ = std::move(factory); }
  TDataSessionBase& CreateSession();
  // Frees the session when it is one of this engine's; nothing otherwise.
  void FreeSession(TDataSessionBase* session);
  void FreeSessions();  // last first
  size_t SessionCount();
  std::mutex& SessionLock() { return SessionLock_; }

  // ---- Errors ----
  [[noreturn]] void RaiseError(uint16_t code, TErrorContext context = {}) const {
    tolvan::RaiseError(code, std::move(context));
  }
  uint16_t SaveOSError() const;
  static uint16_t GetErrorCode(const std::exception& error) { return tolvan::GetErrorCode(error); }
  static std::string GetErrorMessage(uint16_t code, const TErrorContext& context,
                                     int32_t osErrorCode = 0);
  static std::string GetErrorName(uint16_t code);
  static std::string GetRequestName(uint16_t code);

  // ---- Table versions ----
  static bool IsValidTableVersion(uint8_t version) { return version < 7; }
  static std::string GetTableVersionText(uint8_t version);

  // ---- Cipher (built-in Blowfish CBC unless a hook is installed) ----
  std::unique_ptr<TCryptoContext> InitCrypto(const uint8_t* key, size_t keyLength) const;
  void EncryptBlock(TCryptoContext& context, uint8_t* block8) const;
  void DecryptBlock(TCryptoContext& context, uint8_t* block8) const;
  void ResetCrypto(TCryptoContext& context) const;
  // Whole 8-byte blocks in place, the tail left plain, the chain reset after
  // the buffer (also when a block step throws).
  void EncryptBuffer(TCryptoContext& context, uint8_t* buffer, size_t length) const;
  void DecryptBuffer(TCryptoContext& context, uint8_t* buffer, size_t length) const;
  void SetCryptoInitHandler(TCryptoInitHook hook) { Hooks_.CryptoInit = std::move(hook); }
  void SetEncryptBlockHandler(TCryptoBlockHook hook) { Hooks_.EncryptBlock = std::move(hook); }
  void SetDecryptBlockHandler(TCryptoBlockHook hook) { Hooks_.DecryptBlock = std::move(hook); }
  void SetCryptoResetHandler(TCryptoResetHook hook) { Hooks_.CryptoReset = std::move(hook); }

  // ---- Compression (built-in zlib unless a hook is installed) ----
  // Failures raise 15001.
  std::vector<uint8_t> CompressBuffer(const uint8_t* input, size_t length, int level) const;
  // Failures, and a result larger than `maxOutput` (when not 0), raise 15002.
  std::vector<uint8_t> DecompressBuffer(const uint8_t* input, size_t length,
                                        size_t maxOutput = 0) const;
  void SetCompressHandler(TCompressHook hook) { Hooks_.Compress = std::move(hook); }
  void SetDecompressHandler(TDecompressHook hook) { Hooks_.Decompress = std::move(hook); }

  // ---- Text-index words ----
  // The field's text as the filter hook leaves it; the input when there is no
  // hook or it throws.
  std::string FilterTextIndexText(const std::string& table, const std::string& field,
                                  std::string_view text) const;
  // Whether the word is indexed: true without a hook or when it throws.
  bool FilterTextIndexToken(const std::string& table, const std::string& field,
                            const std::string& word) const;
  // Fills `words` with the words of `text`, each offered to the token hook.
  void ExtractTextIndexWords(const std::string& table, const std::string& field,
                             std::string_view text, TLocaleStringList& words,
                             const TCharSet& spaceChars, const TCharSet& includeChars,
                             TTextIndexWordMode mode, bool allowWildcards) const;
  void SetTextIndexFilterHandler(TTextIndexFilterHook hook) {
    Hooks_.TextIndexFilter = std::move(hook);
  }
  void SetTextIndexTokenFilterHandler(TTextIndexTokenFilterHook hook) {
    Hooks_.TextIndexTokenFilter = std::move(hook);
  }

  // ---- Locales ----
  // The engine's locale list. The constructor loads it, so that a table's
  // locale is known from the start; LoadLocales builds it afresh.
  void LoadLocales() { Locales_.LoadLocales(); }
  const TDataLocales& Locales() const { return Locales_; }

  // ---- Custom functions ----
  void LoadFunctionTable();
  void FreeFunctionTable() { Functions_.clear(); }
  const std::vector<TCustomFunctionEntry>& FunctionTable() const { return Functions_; }
  // The first entry of that name, without regard to case; none otherwise.
  const TCustomFunctionEntry* FindCustomFunction(const std::string& name) const;
  // The function's value in record form, or none when there is no hook or the
  // function gave no value.
  std::optional<std::vector<uint8_t>> DoCustomFunction(const std::string& upperName,
                                                       const std::vector<TEngineParam>& params,
                                                       TParamType resultType) const;
  void SetCustomFunctionHandler(TCustomFunctionHook hook) {
    Hooks_.CustomFunction = std::move(hook);
  }
  void SetFunctionListHandler(TFunctionListHook hook) { Hooks_.FunctionList = std::move(hook); }

  // ---- Triggers and record errors ----
  // Call the hook with the session marked as running a server event; the
  // mark is restored afterwards, so a nested call keeps an outer call's mark.
  void DoTrigger(TTriggerKind kind, TDataSessionBase& session, TDataDirectory* database,
                 TDataCursor* cursor, int32_t recordNo, std::span<const uint8_t> beforeImage,
                 std::span<uint8_t> record) const;
  void DoRecordError(TRecordErrorKind kind, TDataSessionBase& session, TDataDirectory* database,
                     TDataCursor* cursor, int32_t recordNo, std::span<uint8_t> record,
                     const std::exception& error, TDataAction& action) const;
  void SetTriggerHandler(TTriggerHook hook) { Hooks_.Trigger = std::move(hook); }
  // Whether DoTrigger would call a hook that has anything to run.
  bool TriggerWanted() const {
    return Hooks_.Trigger && (!Hooks_.TriggerWanted || Hooks_.TriggerWanted());
  }
  void SetTriggerWantedHandler(TTriggerWantedHook hook) { Hooks_.TriggerWanted = std::move(hook); }
  void SetRecordErrorHandler(TRecordErrorHook hook) { Hooks_.RecordError = std::move(hook); }

  // ---- Server events: nothing in a client engine or without the hook ----
  void DoServerStart() const;
  void DoServerStop() const;
  void DoServerLogEvent(TServerLogRecord record) const;
  int32_t DoServerLogCount() const;
  void DoServerLogRecord(int32_t number, TServerLogRecord& record) const;
  TServerUserData DoServerConnect(bool encrypted, const std::string& address) const;
  void DoServerReconnect(bool encrypted, const std::string& address,
                         TServerUserData& userData) const;
  void DoServerLogin(const std::string& user, TServerUserData& userData) const;
  void DoServerLogout(TServerUserData& userData) const;
  void DoServerDisconnect(TServerUserData& userData, const std::string& lastAddress) const;
  void DoServerScheduledEvent(const std::string& event, bool& completed) const;
  // Clears `output` first; marks the session as running a server event.
  void DoServerProcedure(TDataSessionBase& session, const std::string& procedure,
                         const std::vector<TEngineParam>& input,
                         std::vector<TEngineParam>& output) const;
  void SetServerStartHandler(TServerEventHook hook) { Hooks_.ServerStart = std::move(hook); }
  void SetServerStopHandler(TServerEventHook hook) { Hooks_.ServerStop = std::move(hook); }
  void SetServerLogEventHandler(TServerLogEventHook hook) {
    Hooks_.ServerLogEvent = std::move(hook);
  }
  void SetServerLogCountHandler(TServerLogCountHook hook) {
    Hooks_.ServerLogCount = std::move(hook);
  }
  void SetServerLogRecordHandler(TServerLogRecordHook hook) {
    Hooks_.ServerLogRecord = std::move(hook);
  }
  void SetServerConnectHandler(TServerConnectHook hook) { Hooks_.ServerConnect = std::move(hook); }
  void SetServerReconnectHandler(TServerReconnectHook hook) {
    Hooks_.ServerReconnect = std::move(hook);
  }
  void SetServerLoginHandler(TServerLoginHook hook) { Hooks_.ServerLogin = std::move(hook); }
  void SetServerLogoutHandler(TServerLogoutHook hook) { Hooks_.ServerLogout = std::move(hook); }
  void SetServerDisconnectHandler(TServerDisconnectHook hook) {
    Hooks_.ServerDisconnect = std::move(hook);
  }
  void SetServerScheduledEventHandler(TServerScheduledEventHook hook) {
    Hooks_.ServerScheduledEvent = std::move(hook);
  }
  void SetServerProcedureHandler(TServerProcedureHook hook) {
    Hooks_.ServerProcedure = std::move(hook);
  }

 private:
  void CipherBuffer(bool encrypt, TCryptoContext& context, uint8_t* buffer, size_t length) const;

  bool Active_ = false;
  TEngineSettings Settings_;
  TDigest SignatureDigest_{};
  TEngineLimits Limits_;
  std::recursive_mutex EngineLock_;
  std::unique_ptr<TOpenFileRegistry> Files_;
  TEngineHooks Hooks_;
  TDataLocales Locales_;
  std::vector<TCustomFunctionEntry> Functions_;
  TServerFactory ServerFactory_;
  std::unique_ptr<TDataServerBase> Server_;
  TSessionFactory SessionFactory_;
  std::mutex SessionLock_;
  std::vector<std::unique_ptr<TDataSessionBase>> Sessions_;
};

// The process's engine object. Fails with std::logic_error when none exists.
TDataEngine& GetDataEngine();

}  // namespace tolvan
