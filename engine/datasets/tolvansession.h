// TTOLVANSession: the component through which the program and the dataset
// components reach one engine session. It keeps the session's settings,
// creates and configures the engine session when it becomes active, owns the
// list of database components linked to it, passes table passwords on and
// turns the engine session's password request into an event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/datasets/component.h"
#include "engine/datasets/tolvanengine.h"
#include "engine/sessions/remoteclient.h"

namespace tolvan {

class TDataSession;
class TTOLVANDatabase;

enum TSessionType : uint8_t { stLocal, stRemote };

namespace sesmsg {
inline constexpr std::string_view Inactive = "Cannot perform this operation on an inactive session";
inline constexpr std::string_view Active = "Cannot perform this operation on an active session";
inline constexpr std::string_view AutoSessionActive =
    "Cannot perform this operation on the active auto-session";
inline constexpr std::string_view NameMissing = "Session name is missing";
inline constexpr std::string_view NameExists = "Session name '%s' already exists";
inline constexpr std::string_view RemoteWithServer =
    "Cannot activate a remote session with the server engine";
inline constexpr std::string_view AutoSessionOnly =
    "The active auto-session can be the only active session";
inline constexpr std::string_view AutoSessionExists = "This auto-session already exists";
}  // namespace sesmsg

class TTOLVANSession : public TComponent, public IDBSession {
 public:
  explicit TTOLVANSession(TComponent* owner = nullptr);
  ~TTOLVANSession() override;

  TTOLVANEngine& Engine() const { return *Engine_; }
  // The engine session while active; null otherwise.
  TDataSession* EngineSession() const { return EngineSession_; }
  bool IsAttached() const { return Attached_; }
  std::string EngineVersion() const { return std::string(TOLVAN_ENGINE_VERSION); }

  // ---- Activation ----
  bool Active() const { return EngineSession_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void Loaded() override;
  void SetName(std::string_view name) override;

  // ---- Names ----
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(const std::string& value);
  bool AutoSessionName() const { return AutoSessionName_; }
  void SetAutoSessionName(bool value);

  // ---- Settings forwarded to an active engine session ----
  bool ForceBufferFlush() const { return ForceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return StrictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  uint8_t LockRetryCount() const { return LockRetryCount_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return LockWaitTime_; }
  void SetLockWaitTime(uint16_t value);
  uint8_t LockProtocol() const { return LockProtocol_; }  // lpPessimistic, lpOptimistic
  void SetLockProtocol(uint8_t value);
  const std::string& PrivateDir() const { return PrivateDir_; }
  void SetPrivateDir(const std::string& value);
  // A value above 100 is ignored.
  uint16_t ProgressSteps() const { return ProgressSteps_; }
  void SetProgressSteps(uint16_t value);
  bool KeepConnections() const { return KeepConnections_; }
  void SetKeepConnections(bool value) { KeepConnections_ = value; }

  // ---- Remote settings ----
  // Refused with "Cannot perform this operation on an active session" when
  // changed while active.
  TSessionType SessionType() const { return SessionType_; }
  void SetSessionType(TSessionType value) { SetWhileInactive(SessionType_, value); }
  bool RemoteEncryption() const { return RemoteEncryption_; }
  void SetRemoteEncryption(bool value) { SetWhileInactive(RemoteEncryption_, value); }
  const std::string& RemoteEncryptionPassword() const { return RemoteEncryptionPassword_; }
  void SetRemoteEncryptionPassword(const std::string& value) {
    SetWhileInactive(RemoteEncryptionPassword_, value);
  }
  const std::string& RemoteHost() const { return RemoteHost_; }
  void SetRemoteHost(const std::string& value) { SetWhileInactive(RemoteHost_, value); }
  const std::string& RemoteAddress() const { return RemoteAddress_; }
  void SetRemoteAddress(const std::string& value) { SetWhileInactive(RemoteAddress_, value); }
  int32_t RemotePort() const { return RemotePort_; }
  void SetRemotePort(int32_t value) { SetWhileInactive(RemotePort_, value); }
  const std::string& RemoteService() const { return RemoteService_; }
  void SetRemoteService(const std::string& value) { SetWhileInactive(RemoteService_, value); }
  const std::string& RemoteUser() const { return RemoteUser_; }
  void SetRemoteUser(const std::string& value) { SetWhileInactive(RemoteUser_, value); }
  const std::string& RemotePassword() const { return RemotePassword_; }
  void SetRemotePassword(const std::string& value) { SetWhileInactive(RemotePassword_, value); }
  // Written straight into an active remote engine session.
  uint8_t RemoteCompression() const { return RemoteCompression_; }
  void SetRemoteCompression(uint8_t value);
  bool RemoteTrace() const { return RemoteTrace_; }
  void SetRemoteTrace(bool value);
  // Seconds; a value below 60 becomes 60.
  uint16_t RemoteTimeout() const { return RemoteTimeout_; }
  void SetRemoteTimeout(uint16_t value);
  // Forwarded: an active remote session starts or stops pinging.
  bool RemotePing() const { return RemotePing_; }
  void SetRemotePing(bool value);
  // Seconds; a value below 30 becomes 30.
  uint16_t RemotePingInterval() const { return RemotePingInterval_; }
  void SetRemotePingInterval(uint16_t value);

  // ---- Passwords (IDBSession): the session must be active ----
  void AddPassword(const std::string& password) override;
  void RemovePassword(const std::string& password) override;
  void RemoveAllPasswords() override;

  // ---- Databases ----
  // An open database component of that name, its use count raised; a
  // temporary one owned by this session is made when none is linked.
  TTOLVANDatabase& OpenDatabase(const std::string& name);
  // Gives one use back; at none left a database that does not keep its
  // connection is closed (freed when temporary).
  void CloseDatabase(TTOLVANDatabase& database);
  // Frees every temporary database component not in use, last first.
  void DropConnections();
  // The linked database component of that name (an empty name only finds a
  // temporary one); null when none.
  TTOLVANDatabase* FindDatabase(const std::string& name) const;
  int DatabaseCount() const { return static_cast<int>(Databases_.size()); }
  TTOLVANDatabase* Databases(int index) const { return Databases_.at(static_cast<size_t>(index)); }
  // Called by database components as they link to and leave the session.
  void AddDatabase(TTOLVANDatabase* database);
  void RemoveDatabase(TTOLVANDatabase* database);

  // Makes the component represent an engine session it did not create (the
  // engine's trigger and server-procedure events); such a session is never
  // freed by the component.
  void AttachEngineSession(TDataSession& session);

  // ---- Events ----
  using TNotifyEvent = std::function<void(TTOLVANSession& sender)>;
  using TPasswordEvent = std::function<void(TTOLVANSession& sender, bool& continueAsking)>;
  TNotifyEvent OnStartup, OnShutdown;
  TPasswordEvent OnPassword;
  // The remote session's events. The login event is consulted only while
  // the session activates; the others whenever the engine session calls.
  using TLoginEvent = std::function<void(TTOLVANSession& sender, std::string& userName,
                                         std::string& password, bool& continueLogin)>;
  using TTimeoutEvent = std::function<void(TTOLVANSession& sender, bool& stayConnected)>;
  using TSendReceiveProgressEvent =
      std::function<void(TTOLVANSession& sender, int64_t numBytes, int percentDone)>;
  using TTraceEvent = std::function<void(TTOLVANSession& sender, TTraceRecord traceRecord)>;
  using TReconnectEvent =
      std::function<void(TTOLVANSession& sender, bool& continueReconnect, bool& stopAsking)>;
  using TProcedureProgressEvent = std::function<void(
      TTOLVANSession& sender, const std::string& status, int percentDone, bool& abort)>;
  TLoginEvent OnRemoteLogin;
  TTimeoutEvent OnRemoteTimeout;
  TSendReceiveProgressEvent OnRemoteSendProgress;
  TSendReceiveProgressEvent OnRemoteReceiveProgress;
  TTraceEvent OnRemoteTrace;
  TReconnectEvent OnRemoteReconnect;
  TProcedureProgressEvent OnRemoteProcedureProgress;

 private:
  template <class T>
  void SetWhileInactive(T& field, const T& value) {
    if (field == value) return;
    CheckInactive();
    field = value;
  }
  void CheckInactive() const;
  void CheckActive() const;
  void StartSession();
  void StopSession();
  void ConfigureEngineSession(TDataSession& session);
  // Fills in the remote settings, connects, logs in and sends the session
  // parameters; the remote handlers are installed on the way.
  void StartRemote(TDataSession& session);
  void InstallRemoteHandlers(TDataSession& session);
  // The engine session when it is an active remote one, else null.
  TDataSession* RemoteEngineSession() const;
  bool DoPassword();
  // Renames the session "<Name>_<number + 1>" and gives the new name to the
  // database components of the same owner.
  void ApplyAutoSessionName();
  std::vector<TTOLVANSession*> SiblingSessions() const;

  TTOLVANEngine* Engine_;
  TDataSession* EngineSession_ = nullptr;
  bool Attached_ = false;
  bool StreamedActive_ = false;
  bool Renaming_ = false;
  int AutoNumber_ = -1;
  uint64_t InstanceNumber_;
  std::vector<TTOLVANDatabase*> Databases_;

  std::string SessionName_;
  bool AutoSessionName_ = false;
  bool ForceBufferFlush_ = false;
  bool KeepConnections_ = true;
  uint8_t LockRetryCount_ = 15;
  uint16_t LockWaitTime_ = 100;
  uint8_t LockProtocol_ = lpPessimistic;
  std::string PrivateDir_;
  uint16_t ProgressSteps_ = 20;
  bool StrictChangeDetection_ = false;
  TSessionType SessionType_ = stLocal;
  bool RemoteEncryption_ = false;
  std::string RemoteEncryptionPassword_ = "quarterlamp";
  uint8_t RemoteCompression_ = 0;
  std::string RemoteHost_;
  std::string RemoteAddress_ = "127.0.0.1";
  int32_t RemotePort_ = 12005;
  std::string RemoteService_;
  bool RemoteTrace_ = false;
  std::string RemoteUser_;
  std::string RemotePassword_;
  uint16_t RemoteTimeout_ = 300;
  bool RemotePing_ = false;
  uint16_t RemotePingInterval_ = 60;
};

// The session component named "Default", made with the engine component at
// first use; the program's only session.
TTOLVANSession& DefaultSession();

}  // namespace tolvan
