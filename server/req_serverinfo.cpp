// Server information requests of a logged-in session: its own password,
// the databases and procedures it may use, and its own rights entry on a
// database.
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/storage/requestcodes.h"
#include "server/configuration.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

constexpr uint16_t kSetPassword = 840;

void ReplyNames(TDataRequest& r, const std::vector<std::string>& names) {
  r.Begin();
  r.Reply.WriteU32(static_cast<uint32_t>(names.size()));
  for (const auto& name : names) r.Reply.WriteText(name.substr(0, 255));
}

void SetPassword(TDataRequest& r) {
  const std::string user = r.Items.ReadShortText();
  const std::string password = r.Items.ReadShortText();
  // Only the session's own password.
  if (!AnsiSameText(user, r.User) || !r.Config.SetUserPassword(user, password)) {
    TErrorContext context;
    context.User = user;
    RaiseError(TOLVAN_REMOTENOUSER, context);
  }
  r.Begin();
}

void GetDatabaseNames(TDataRequest& r) {
  std::vector<std::string> names;
  r.Config.GetDatabaseNames(r.User, true, names);
  ReplyNames(r, names);
}

void GetProcedureNames(TDataRequest& r) {
  std::vector<std::string> names;
  r.Config.GetProcedureNames(r.User, true, names);
  ReplyNames(r, names);
}

void GetDatabaseUser(TDataRequest& r) {
  const std::string database = r.Items.ReadShortText();
  const std::string user = r.Items.ReadShortText();
  TErrorContext context;
  context.User = user;
  context.Database = database;
  if (!AnsiSameText(user, r.User)) RaiseError(TOLVAN_REMOTENODBUSER, context);
  std::string description;
  std::string path;
  if (!r.Config.GetDatabase(database, description, path)) RaiseError(TOLVAN_REMOTENODB, context);
  uint32_t rights = 0;
  if (!r.Config.GetDatabaseUser(database, user, rights)) RaiseError(TOLVAN_REMOTENODBUSER, context);
  r.Begin();
  r.Reply.WriteU32(rights);
}

constexpr TDataRoute kRoutes[] = {
    {kSetPassword, SetPassword},
    {REQUEST_GETDBNAMES, GetDatabaseNames},
    {REQUEST_GETPROCNAMES, GetProcedureNames},
    {REQUEST_GETDBUSER, GetDatabaseUser},
};

}  // namespace

std::span<const TDataRoute> ServerInfoRoutes() { return kRoutes; }

}  // namespace tolvan
