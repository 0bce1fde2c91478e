// The admin port's request table and the gates in front of it, and the
// helpers its handlers share.
#include "server/adminthread.h"

#include <algorithm>
#include <array>

#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "server/server.h"

namespace tolvan {

// The member pointer lets the caller pick the field: with &TErrorContext::User the name lands in
// context.User, and the other fields keep their defaults.
void RaiseNamed(uint16_t code, std::string TErrorContext::*field, const std::string& name) {
  TErrorContext context;
  context.*field = name;
  RaiseError(code, std::move(context));
}

// Both members are references, the server's being taken from the connection, so the connection and
// its server must outlive this object.
TAdminThread::TAdminThread(TConnection& connection) : C_(connection), Server_(connection.Server_) {}

// Looks the code up by binary search in a table built at compile time and returns null if it has
// no entry. Connect, reconnect and login are not in the table because Dispatch handles them before
// it comes here.
const TAdminThread::TRoute* TAdminThread::FindRoute(uint16_t code) {
  using A = TAdminThread;
  // Sorted by code.
  static constexpr TRoute kRoutes[] = {
      {REQUEST_LOGOUT, &A::Logout},
      {REQUEST_SESSIONPARAMS, &A::SetSessionParams},
      {REQUEST_GETUSERNAMES, &A::GetUserNames},
      {REQUEST_ADDUSER, &A::AddUser},
      {REQUEST_MODIFYUSER, &A::ModifyUser},
      {REQUEST_DELETEUSER, &A::DeleteUser},
      {REQUEST_GETUSER, &A::GetUser},
      {REQUEST_GETDBNAMES, &A::GetDatabaseNames},
      {REQUEST_GETPROCNAMES, &A::GetProcedureNames},
      {REQUEST_ADDDB, &A::AddDatabase},
      {REQUEST_ADDPROC, &A::AddProcedure},
      {REQUEST_MODIFYDB, &A::ModifyDatabase},
      {REQUEST_MODIFYPROC, &A::ModifyProcedure},
      {REQUEST_DELETEDB, &A::DeleteDatabase},
      {REQUEST_DELETEPROC, &A::DeleteProcedure},
      {REQUEST_GETDB, &A::GetDatabase},
      {REQUEST_GETPROC, &A::GetProcedure},
      {REQUEST_GETDBUSERNAMES, &A::GetDatabaseUserNames},
      {REQUEST_GETPROCUSERNAMES, &A::GetProcedureUserNames},
      {REQUEST_ADDDBUSER, &A::AddDatabaseUser},
      {REQUEST_ADDPROCUSER, &A::AddProcedureUser},
      {REQUEST_MODIFYDBUSER, &A::ModifyDatabaseUser},
      {REQUEST_MODIFYPROCUSER, &A::ModifyProcedureUser},
      {REQUEST_DELETEDBUSER, &A::DeleteDatabaseUser},
      {REQUEST_DELETEPROCUSER, &A::DeleteProcedureUser},
      {REQUEST_GETDBUSER, &A::GetDatabaseUser},
      {REQUEST_GETPROCUSER, &A::GetProcedureUser},
      {REQUEST_GETEVENTNAMES, &A::GetEventNames},
      {REQUEST_ADDEVENT, &A::AddEvent},
      {REQUEST_MODIFYEVENT, &A::ModifyEvent},
      {REQUEST_DELETEEVENT, &A::DeleteEvent},
      {REQUEST_GETEVENT, &A::GetEvent},
      {REQUEST_MODIFYCONFIG, &A::ModifyConfig},
      {REQUEST_GETCONFIG, &A::GetConfig},
      {REQUEST_GETLOGCOUNT, &A::GetLogCount},
      {REQUEST_GETLOGRECORD, &A::GetLogRecord},
      {REQUEST_GETSERVERNAME, &A::GetServerName},
      {REQUEST_GETSERVERDESC, &A::GetServerDescription},
      {REQUEST_STARTSERVER, &A::StartServer},
      {REQUEST_STOPSERVER, &A::StopServer},
      {REQUEST_GETUPTIME, &A::GetUptime},
      {REQUEST_GETMEMORYUSAGE, &A::GetMemoryUsage},
      {REQUEST_GETMAINPORT, &A::GetMainPort},
      {REQUEST_GETADMINPORT, &A::GetAdminPort},
      {REQUEST_GETMAINADDRESS, &A::GetMainAddress},
      {REQUEST_GETADMINADDRESS, &A::GetAdminAddress},
      {REQUEST_GETSESSIONS, &A::GetSessionCount},
      {REQUEST_GETCONNECTEDSESSIONS, &A::GetConnectedSessionCount},
      {REQUEST_GETSESSIONINFO, &A::GetSessionInfo},
      {REQUEST_DISCONNECTSESSION, &A::DisconnectSession},
      {REQUEST_REMOVESESSION, &A::RemoveSession},
      {REQUEST_GETDATETIME, &A::GetDateTime},
      {REQUEST_GETUTCDATETIME, &A::GetUTCDateTime},
  };
  // An entry added out of order would make the binary search miss codes at run time; this stops
  // the build instead. Equal codes pass the check, so a code must be entered just once.
  static_assert(std::is_sorted(std::begin(kRoutes), std::end(kRoutes),
                               [](const TRoute& a, const TRoute& b) { return a.Code < b.Code; }));
  auto it = std::lower_bound(std::begin(kRoutes), std::end(kRoutes), code,
                             [](const TRoute& r, uint16_t c) { return r.Code < c; });
  // The search gives the first entry whose code is not below the wanted one. That may be the end
  // of the table or an entry with a larger code, so both are ruled out before the entry is
  // returned.
  return it != std::end(kRoutes) && it->Code == code ? it : nullptr;
}

// The order of the gates matters. Connect and reconnect work without a session, login needs a
// session but no user, and the rest need both. A code without a route is answered as invalid
// before the administrator check, so that check applies to known requests only. A handler called
// through the table can therefore count on a session with a user name.
void TAdminThread::Dispatch(uint16_t code, TReplyReader& items) {
  if (code == REQUEST_CONNECTPARAMS) return Connect(items);
  if (code == REQUEST_RECONNECT) return Reconnect(items);
  if (!C_.Session_) return C_.ReplyInvalidRequest();
  if (code == REQUEST_LOGIN) return Login(items);
  // A blank user name counts as not logged in. The session itself was checked two lines up, so it
  // can be read here.
  if (C_.Session_->UserName.empty()) return C_.ReplyInvalidRequest();
  const TRoute* route = FindRoute(code);
  if (!route) return C_.ReplyInvalidRequest();
  // A user deleted or stripped of the administrator flag loses the admin
  // requests at once, not when its session ends.
  if (code != REQUEST_LOGOUT && code != REQUEST_SESSIONPARAMS &&
      !Config().IsAdminUser(SessionUser()))
    RaiseNamed(TOLVAN_REMOTENOTADMIN, &TErrorContext::User, SessionUser());
  (this->*route->Handler)(items);
}

TConfiguration& TAdminThread::Config() { return Server_.Config(); }

// Begins a reply with code 0 and hands out the connection's own writer. Handlers call it once the
// steps that may raise an error are behind them, and must call it before writing any item.
TFrameWriter& TAdminThread::Ok() {
  C_.BeginReply(0);
  return C_.Reply_;
}

// Writes a 32-bit count and then each name as a text, so an empty list is just a count of 0. The
// names go into the reply already begun, which means Ok must have been called.
void TAdminThread::WriteNames(const std::vector<std::string>& names) {
  C_.Reply_.WriteU32(static_cast<uint32_t>(names.size()));
  for (const auto& name : names) C_.Reply_.WriteText(name);
}

// Reads a count and then that many names, leaving the reader at the item after the last one.
// ModifyConfig relies on this when it reads its two address lists one after the other.
std::vector<std::string> TAdminThread::ReadNames(TReplyReader& items) {
  // No room is reserved from the count: each name must arrive as an item of
  // its own, so a forged count ends at the end of the frame with 15002.
  const uint32_t count = items.ReadU32();
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) names.push_back(items.ReadShortText());
  return names;
}

}  // namespace tolvan
