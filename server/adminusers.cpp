// The admin requests on the server's users. Clients before version 40900
// send and read no connection limit; theirs is 100.
#include "engine/base/errorcodes.h"
#include "server/adminthread.h"
#include "server/server.h"

namespace tolvan {

namespace {

// ClientHas compares with >=, so a client of version 40900 has the limit and one of 40899 does
// not.
constexpr int64_t kUserLimitVersion = 40900;
constexpr uint16_t kDefaultUserLimit = 100;

}  // namespace

void TAdminThread::GetUserNames(TReplyReader&) {
  std::vector<std::string> names;
  Config().GetUserNames(names);
  Ok();
  WriteNames(names);
}

namespace {

struct TUserItems {
  std::string Name;
  std::string Password;
  std::string Description;
  bool IsAdmin = false;
  // Keeps this value when ReadUserItems is told to skip the limit, so AddUser and ModifyUser can
  // pass it on without asking for the version again. A change made by an older client thus passes
  // 100 as well.
  uint16_t Limit = kDefaultUserLimit;
};

// The items are taken strictly in order, so withLimit has to match what the client sent. The limit
// comes last, which lets the older form simply end after the administrator flag.
TUserItems ReadUserItems(TReplyReader& items, bool withLimit) {
  TUserItems u;
  u.Name = items.ReadShortText();
  u.Password = items.ReadShortText();
  u.Description = items.ReadShortText();
  u.IsAdmin = items.ReadByte() != 0;
  if (withLimit) u.Limit = items.ReadU16();
  return u;
}

}  // namespace

void TAdminThread::AddUser(TReplyReader& items) {
  const TUserItems u = ReadUserItems(items, ClientHas(kUserLimitVersion));
  if (u.Name.empty()) RaiseNamed(TOLVAN_REMOTEINVUSER, &TErrorContext::User, u.Name);
  if (!Config().AddUser(u.Name, u.Password, u.Description, u.IsAdmin, u.Limit))
    RaiseNamed(TOLVAN_REMOTEDUPUSER, &TErrorContext::User, u.Name);
  Ok();
}

// Nothing in the request marks a field as unchanged: password, description, flag and limit are all
// handed to the configuration each time.
void TAdminThread::ModifyUser(TReplyReader& items) {
  const TUserItems u = ReadUserItems(items, ClientHas(kUserLimitVersion));
  if (!Config().ModifyUser(u.Name, u.Password, u.Description, u.IsAdmin, u.Limit))
    RaiseNamed(TOLVAN_REMOTENOUSER, &TErrorContext::User, u.Name);
  Ok();
}

void TAdminThread::DeleteUser(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  if (!Config().DeleteUser(name)) RaiseNamed(TOLVAN_REMOTENOUSER, &TErrorContext::User, name);
  Ok();
}

void TAdminThread::GetUser(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  TConfigUser user;
  if (!Config().GetUser(name, user)) RaiseNamed(TOLVAN_REMOTENOUSER, &TErrorContext::User, name);
  auto& reply = Ok();
  reply.WriteText(user.Password);
  reply.WriteText(user.Description);
  reply.WriteByte(user.IsAdmin ? 1 : 0);
  // The version test mirrors the one for reading; an older client's reply ends after the flag.
  if (ClientHas(kUserLimitVersion)) reply.WriteU16(user.MaxUserConnections);
}

}  // namespace tolvan
