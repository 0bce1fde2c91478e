// TAdminThread: the admin port's side of one connection. It serves the
// connect, reconnect, login and logout of an admin session, ends the
// connection, and answers the administration requests behind their gates
// (a session, a login, and a user who is still an administrator). It works
// on the connection's own state and keeps none of its own; each handler
// reads its items, calls one operation of the configuration or the server,
// and writes the reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/storage/replyreader.h"
#include "server/connection.h"

namespace tolvan {

class TConfiguration;

// Raises engine error `code` with `name` in one field of its context.
[[noreturn]] void RaiseNamed(uint16_t code, std::string TErrorContext::*field,
                             const std::string& name);

class TAdminThread {
 public:
  explicit TAdminThread(TConnection& connection);

  void Dispatch(uint16_t code, TReplyReader& items);
  void EndConnection();

 private:
  using THandler = void (TAdminThread::*)(TReplyReader& items);
  struct TRoute {
    uint16_t Code;
    THandler Handler;
  };
  static const TRoute* FindRoute(uint16_t code);

  // Session requests (adminconnect.cpp).
  void Connect(TReplyReader& items);
  void Reconnect(TReplyReader& items);
  void Login(TReplyReader& items);
  void Logout(TReplyReader& items);
  void SetSessionParams(TReplyReader& items);

  // Users (adminusers.cpp).
  void GetUserNames(TReplyReader& items);
  void AddUser(TReplyReader& items);
  void ModifyUser(TReplyReader& items);
  void DeleteUser(TReplyReader& items);
  void GetUser(TReplyReader& items);

  // Databases and their user patterns (admindatabases.cpp).
  void GetDatabaseNames(TReplyReader& items);
  void AddDatabase(TReplyReader& items);
  void ModifyDatabase(TReplyReader& items);
  void DeleteDatabase(TReplyReader& items);
  void GetDatabase(TReplyReader& items);
  void GetDatabaseUserNames(TReplyReader& items);
  void AddDatabaseUser(TReplyReader& items);
  void ModifyDatabaseUser(TReplyReader& items);
  void DeleteDatabaseUser(TReplyReader& items);
  void GetDatabaseUser(TReplyReader& items);

  // Procedures and their user patterns (adminprocedures.cpp).
  void GetProcedureNames(TReplyReader& items);
  void AddProcedure(TReplyReader& items);
  void ModifyProcedure(TReplyReader& items);
  void DeleteProcedure(TReplyReader& items);
  void GetProcedure(TReplyReader& items);
  void GetProcedureUserNames(TReplyReader& items);
  void AddProcedureUser(TReplyReader& items);
  void ModifyProcedureUser(TReplyReader& items);
  void DeleteProcedureUser(TReplyReader& items);
  void GetProcedureUser(TReplyReader& items);

  // Scheduled events (adminevents.cpp).
  void GetEventNames(TReplyReader& items);
  void AddEvent(TReplyReader& items);
  void ModifyEvent(TReplyReader& items);
  void DeleteEvent(TReplyReader& items);
  void GetEvent(TReplyReader& items);

  // Settings, log, server control and figures (adminsettings.cpp).
  void ModifyConfig(TReplyReader& items);
  void GetConfig(TReplyReader& items);
  void GetLogCount(TReplyReader& items);
  void GetLogRecord(TReplyReader& items);
  void GetServerName(TReplyReader& items) { C_.GetServerName(items); }
  void GetServerDescription(TReplyReader& items) { C_.GetServerDesc(items); }
  void StartServer(TReplyReader& items);
  void StopServer(TReplyReader& items);
  void GetUptime(TReplyReader& items);
  void GetMemoryUsage(TReplyReader& items);
  void GetMainPort(TReplyReader& items);
  void GetAdminPort(TReplyReader& items);
  void GetMainAddress(TReplyReader& items);
  void GetAdminAddress(TReplyReader& items);
  void GetDateTime(TReplyReader& items) { C_.GetDateTime(items); }
  void GetUTCDateTime(TReplyReader& items) { C_.GetUtcDateTime(items); }

  // Sessions of the main server (adminmainsessions.cpp).
  void GetSessionCount(TReplyReader& items);
  void GetConnectedSessionCount(TReplyReader& items);
  void GetSessionInfo(TReplyReader& items);
  void DisconnectSession(TReplyReader& items);
  void RemoveSession(TReplyReader& items);

  // Helpers of the handlers (adminthread.cpp).
  TConfiguration& Config();
  const std::string& SessionUser() const { return C_.Session_->UserName; }
  // A success reply, ready for its items.
  TFrameWriter& Ok();
  void WriteNames(const std::vector<std::string>& names);
  static std::vector<std::string> ReadNames(TReplyReader& items);
  bool ClientHas(int64_t version) const { return C_.ClientVersion_ >= version; }

  TConnection& C_;
  TDataServer& Server_;
};

}  // namespace tolvan
