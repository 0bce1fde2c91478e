// TTOLVANEngine: the one engine component of the process, the published face
// of the engine object. It holds the engine-wide settings, switches the engine
// on and off, keeps the list of session components with their auto-session
// numbers, and turns the engine's codec, text-index and server hooks into
// events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/datasets/component.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

class TDataCursor;
class TDataDirectory;
class TDataSessionBase;
class TTOLVANDatabase;
class TTOLVANFunctions;
class TTOLVANParams;
class TTOLVANRecord;
class TTOLVANSession;
class TVariant;

// The version every engine component reports.
inline constexpr std::string_view TOLVAN_ENGINE_VERSION = "4.26 Build 3";

namespace engmsg {
inline constexpr std::string_view EngineActive =
    "Cannot perform this operation when the engine is active";
inline constexpr std::string_view EngineExists = "An engine component already exists";
inline constexpr std::string_view SessionNameInvalid = "Session name '%s' is not valid";
inline constexpr std::string_view ExtensionMissing = "Table file extension is missing";
inline constexpr std::string_view ExtensionInvalid = "Table file extension '%s' is not valid";
inline constexpr std::string_view ExtensionUsed =
    "Table file extension '%s' is already used by another file of the table";
}  // namespace engmsg

class TTOLVANEngine : public TComponent {
 public:
  // Counts one more instance of the engine component and answers it: the
  // first call makes it, a second answers the same object, a third raises
  // "An engine component already exists".
  static TTOLVANEngine& Create();
  // Counts one instance down; at none left the engine is switched off, every
  // session component freed and the object freed.
  static void Release();
  static int InstanceCount();
  // The engine component when one exists, without counting an instance.
  static TTOLVANEngine* Instance();

  TDataEngine& DataEngine() { return *Engine_; }

  // ---- Activation ----
  bool Active() const { return Engine_->Active(); }
  void SetActive(bool value);
  void Loaded() override;
  std::string EngineVersion() const { return std::string(TOLVAN_ENGINE_VERSION); }

  // ---- Engine settings (a changed value is refused while active) ----
  TEngineType EngineType() const { return Settings().EngineType; }
  void SetEngineType(TEngineType value) { SetSetting(&TEngineSettings::EngineType, value); }
  const std::string& EngineSignature() const { return Settings().EngineSignature; }
  void SetEngineSignature(const std::string& value);
  bool LargeFileSupport() const { return Settings().LargeFileSupport; }
  void SetLargeFileSupport(bool value) { SetSetting(&TEngineSettings::LargeFileSupport, value); }
  bool FilterRecordCounts() const { return FilterRecordCounts_; }
  void SetFilterRecordCounts(bool value) { FilterRecordCounts_ = value; }
  const std::string& LockFileName() const { return Settings().LockFileName; }
  void SetLockFileName(const std::string& value) {
    SetSetting(&TEngineSettings::LockFileName, value);
  }

  // Buffer limits: a value below the least one becomes the least one.
  int32_t MaxTableDataBufferSize() const { return Settings().MaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(int32_t value);
  int32_t MaxTableDataBufferCount() const { return Settings().MaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(int32_t value);
  int32_t MaxTableIndexBufferSize() const { return Settings().MaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(int32_t value);
  int32_t MaxTableIndexBufferCount() const { return Settings().MaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(int32_t value);
  int32_t MaxTableBlobBufferSize() const { return Settings().MaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(int32_t value);
  int32_t MaxTableBlobBufferCount() const { return Settings().MaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(int32_t value);

  // Table file extensions: one written without its dot gets one. An empty
  // extension, one holding a folder separator, or one that another file of
  // the same kind of table already uses (data, index and BLOB files; their
  // backup, upgrade and temporary forms) is refused, because two files of a
  // table would then be one.
  using TExtensionMember = std::string TEngineSettings::*;
  const std::string& TableExtension(TExtensionMember member) const { return Settings().*member; }
  void SetTableExtension(TExtensionMember member, const std::string& value);

  bool CreateTempTablesInDatabase() const { return Settings().CreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool value) {
    SetSetting(&TEngineSettings::CreateTempTablesInDatabase, value);
  }
  // Percent; a value above 100 is ignored.
  uint8_t TableFilterIndexThreshhold() const { return Settings().TableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(uint8_t value);
  // Lock wait times (milliseconds) and retry counts.
  using TLockMember = uint16_t TEngineSettings::*;
  uint16_t TableLockSetting(TLockMember member) const { return Settings().*member; }
  void SetTableLockSetting(TLockMember member, uint16_t value) { SetSetting(member, value); }
  // 0 is ignored.
  uint16_t TableMaxReadLockCount() const { return Settings().TableMaxReadLockCount; }
  void SetTableMaxReadLockCount(uint16_t value);

  // ---- Server settings (refused while active; given at activation) ----
  const TServerSettings& Server() const { return Server_; }
  template <class T>
  void SetServerSetting(T TServerSettings::*member, const T& value) {
    if (Server_.*member == value) return;
    CheckInactive();
    Server_.*member = value;
  }

  // Raises "Cannot perform this operation when the engine is active" while
  // the engine is active (not while the component is being loaded).
  void CheckInactive() const;

  // ---- Session components ----
  // The first session component ever added is the default session.
  void AddSession(TTOLVANSession* session);
  void RemoveSession(TTOLVANSession* session);
  TTOLVANSession* DefaultSessionComponent() const { return DefaultSession_; }
  // The first session whose SessionName equals `name` ignoring case; the
  // default session for an empty name; null when none.
  TTOLVANSession* FindSession(const std::string& name);
  // Likewise, raising "Session name '%s' is not valid" instead of null.
  TTOLVANSession& GetSession(const std::string& name);
  std::vector<TTOLVANSession*> Sessions();
  void DeactivateSessions();  // last first
  void FreeSessions();        // last first
  // The lowest number not in use, marked used; a negative number given back
  // is ignored.
  int AllocAutoSessionNumber();
  void FreeAutoSessionNumber(int number);

  // ---- Events ----
  using TNotifyEvent = std::function<void(TTOLVANEngine& sender)>;
  TNotifyEvent OnStartup, OnShutdown;

  // Codec and text-index events: assigning one installs its engine hook,
  // clearing it gives the engine back its built-in behaviour.
  using TCryptoInitEvent = std::function<std::unique_ptr<TCryptoContext>(
      TTOLVANEngine& sender, const uint8_t* key, size_t keyLength)>;
  using TCryptoBlockEvent =
      std::function<void(TTOLVANEngine& sender, TCryptoContext& context, uint8_t* block8)>;
  using TCryptoResetEvent = std::function<void(TTOLVANEngine& sender, TCryptoContext& context)>;
  using TCompressEvent = std::function<std::vector<uint8_t>(
      TTOLVANEngine& sender, const uint8_t* input, size_t length, int level)>;
  using TDecompressEvent = std::function<std::vector<uint8_t>(TTOLVANEngine& sender,
                                                              const uint8_t* input, size_t length)>;
  using TTextIndexFilterEvent =
      std::function<void(TTOLVANEngine& sender, const std::string& tableName,
                         const std::string& fieldName, std::string& textToIndex)>;
  using TTextIndexTokenFilterEvent =
      std::function<void(TTOLVANEngine& sender, const std::string& tableName,
                         const std::string& fieldName, const std::string& token, bool& include)>;
  void SetOnCryptoInit(TCryptoInitEvent event);
  void SetOnEncryptBlock(TCryptoBlockEvent event);
  void SetOnDecryptBlock(TCryptoBlockEvent event);
  void SetOnCryptoReset(TCryptoResetEvent event);
  void SetOnCompress(TCompressEvent event);
  void SetOnDecompress(TDecompressEvent event);
  void SetOnTextIndexFilter(TTextIndexFilterEvent event);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent event);

  // Server events: the engine's hooks are installed once and look at these
  // each time; an unassigned event does nothing.
  TNotifyEvent OnServerStart, OnServerStop;
  std::function<void(TTOLVANEngine&, const TServerLogRecord&)> OnServerLogEvent;
  std::function<void(TTOLVANEngine&, int32_t& logCount)> OnServerLogCount;
  std::function<void(TTOLVANEngine&, int32_t number, TServerLogRecord&)> OnServerLogRecord;
  std::function<void(TTOLVANEngine&, bool encrypted, const std::string& address,
                     TServerUserData& userData)>
      OnServerConnect;
  std::function<void(TTOLVANEngine&, bool encrypted, const std::string& address,
                     TServerUserData& userData)>
      OnServerReconnect;
  std::function<void(TTOLVANEngine&, const std::string& userName, TServerUserData& userData)>
      OnServerLogin;
  std::function<void(TTOLVANEngine&, TServerUserData& userData)> OnServerLogout;
  std::function<void(TTOLVANEngine&, TServerUserData& userData, const std::string& lastAddress)>
      OnServerDisconnect;
  std::function<void(TTOLVANEngine&, const std::string& eventName, bool& completed)>
      OnServerScheduledEvent;

  // Trigger and record-error events (tolvanengineevents.cpp): the engine's
  // hooks are installed once and look at these each time. A trigger handler
  // sees the record being written, in edit state, through `record`; what it
  // writes there is written to the table. Anything but an engine error that
  // a trigger handler raises fails the write with 11314 naming the table.
  using TTriggerEvent =
      std::function<void(TTOLVANEngine& sender, TTOLVANSession& session, TTOLVANDatabase& database,
                         const std::string& tableName, TTOLVANRecord& record)>;
  using TErrorEvent =
      std::function<void(TTOLVANEngine& sender, TTOLVANSession& session, TTOLVANDatabase& database,
                         const std::string& tableName, TTOLVANRecord& record,
                         const std::exception& error, TDataAction& action)>;
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger,
      BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;

  // ---- Custom functions (tolvanenginefunctions.cpp) ----
  // The definitions the engine reads as its function table when it starts
  // (changed while the engine is inactive).
  TTOLVANFunctions& Functions() { return *Functions_; }
  void SetFunctions(const TTOLVANFunctions& value);
  // Computes a custom function: the arguments come as parameters, Result
  // starts Null; Null or Empty gives NULL. Assigning installs the engine's
  // hook, clearing it removes the hook.
  using TCustomFunctionEvent =
      std::function<void(TTOLVANEngine& sender, const std::string& functionName,
                         TTOLVANParams& functionParams, TVariant& result)>;
  void SetOnCustomFunction(TCustomFunctionEvent event);

 private:
  TTOLVANEngine();
  ~TTOLVANEngine() override;

  const TEngineSettings& Settings() const { return Engine_->Settings(); }
  template <class T>
  void SetSetting(T TEngineSettings::*member, const T& value) {
    if (Settings().*member == value) return;
    CheckInactive();
    Engine_->ChangeSettings([&](TEngineSettings& s) { s.*member = value; });
  }
  void SetAtLeast(int32_t TEngineSettings::*member, int32_t value, int32_t least) {
    SetSetting(member, value < least ? least : value);
  }
  void InstallServerHooks();
  void InstallRecordHooks();
  // Whether any of the six trigger events is assigned.
  bool AnyTriggerEvent() const;
  void InstallFunctionListHook();
  // The forwarder of OnCustomFunction: the value in the wanted engine type,
  // or none for NULL.
  std::optional<std::vector<uint8_t>> RunCustomFunction(const std::string& name,
                                                        const std::vector<TEngineParam>& params,
                                                        TParamType resultType);
  void RunTrigger(TTriggerKind kind, TDataSessionBase& session, TDataDirectory* directory,
                  TDataCursor* cursor, int32_t recordNo, std::span<const uint8_t> before,
                  std::span<uint8_t> record);
  void RunRecordError(TRecordErrorKind kind, TDataSessionBase& session, TDataDirectory* directory,
                      TDataCursor* cursor, int32_t recordNo, std::span<uint8_t> record,
                      const std::exception& error, TDataAction& action);
  // The session and database components events are given: the ones that
  // opened the engine session and database object, else components made
  // once and attached to them.
  TTOLVANSession* EventSession(TDataSessionBase& session);
  TTOLVANDatabase& EventDatabase(TTOLVANSession& session, TDataDirectory* directory);
  // The record a write's events work on, made at the first event of the
  // write and dropped when the write leaves edit state.
  TTOLVANRecord& EventRecord(TDataCursor* cursor, int32_t recordNo, std::span<const uint8_t> before,
                             std::span<uint8_t> record);
  void FinishEventRecord(TDataCursor* cursor);

  std::unique_ptr<TDataEngine> Engine_;
  TServerSettings Server_;
  bool FilterRecordCounts_ = true;
  bool StreamedActive_ = false;

  std::recursive_mutex Lock_;
  std::vector<TTOLVANSession*> SessionList_;
  TTOLVANSession* DefaultSession_ = nullptr;
  std::set<int> AutoNumbers_;
  std::map<TDataSessionBase*, TTOLVANSession*> EventSessions_;
  std::map<TDataDirectory*, TTOLVANDatabase*> EventDatabases_;
  std::map<TDataCursor*, std::unique_ptr<TTOLVANRecord>> EventRecords_;

  TCryptoInitEvent OnCryptoInit_;
  TCryptoBlockEvent OnEncryptBlock_, OnDecryptBlock_;
  TCryptoResetEvent OnCryptoReset_;
  TCompressEvent OnCompress_;
  TDecompressEvent OnDecompress_;
  TTextIndexFilterEvent OnTextIndexFilter_;
  TTextIndexTokenFilterEvent OnTextIndexTokenFilter_;
  std::unique_ptr<TTOLVANFunctions> Functions_;
  TCustomFunctionEvent OnCustomFunction_;
};

// The engine component made with the default session at first use.
TTOLVANEngine& DefaultEngine();

}  // namespace tolvan
