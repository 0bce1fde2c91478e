// The admin requests on the server's databases and the rights their user
// patterns hold. A pattern request names its database first: an unknown
// database is reported before anything about the pattern, except a blank
// pattern, which is refused as soon as it is read.
#include <strings.h>

#include "engine/base/errorcodes.h"
#include "server/adminpatterns.h"
#include "server/adminthread.h"
#include "server/server.h"

namespace tolvan {

namespace {

// Names a client may not give a server database: the session's own
// in-memory database and the name of remote query results.
bool IsReservedDatabaseName(const std::string& name) {
  // strcasecmp gives 0 for equal names, so "memory" and "REMOTE_QUERY" are caught too.
  return ::strcasecmp(name.c_str(), "Memory") == 0 ||
         ::strcasecmp(name.c_str(), "Remote_Query") == 0;
}

}  // namespace

// The names are collected for the session's user before the reply is begun; the count and names
// then follow the success code.
void TAdminThread::GetDatabaseNames(TReplyReader&) {
  std::vector<std::string> names;
  Config().GetDatabaseNames(SessionUser(), false, names);
  Ok();
  WriteNames(names);
}

void TAdminThread::AddDatabase(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  // Checked before the other items are read, so a bad name is reported as such even when
  // description and folder are missing from the request.
  if (name.empty() || IsReservedDatabaseName(name))
    RaiseNamed(TOLVAN_REMOTEINVDB, &TErrorContext::Database, name);
  const std::string description = items.ReadShortText();
  const std::string folder = items.ReadShortText();
  // Tells the two causes of a false result apart: set, the folder could not be used and the name
  // counts as invalid; clear, the name is already taken.
  bool folderFailed = false;
  if (!Config().AddDatabase(name, description, folder, folderFailed))
    RaiseNamed(folderFailed ? TOLVAN_REMOTEINVDB : TOLVAN_REMOTEDUPDB, &TErrorContext::Database,
               name);
  Ok();
}

// Reads all three items before acting, so a request cut short changes nothing. A false result
// without folderFailed means the database is unknown.
void TAdminThread::ModifyDatabase(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  const std::string description = items.ReadShortText();
  const std::string folder = items.ReadShortText();
  bool folderFailed = false;
  if (!Config().ModifyDatabase(name, description, folder, folderFailed))
    RaiseNamed(folderFailed ? TOLVAN_REMOTEINVDB : TOLVAN_REMOTENODB, &TErrorContext::Database,
               name);
  Ok();
}

void TAdminThread::DeleteDatabase(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  if (!Config().DeleteDatabase(name)) RaiseNamed(TOLVAN_REMOTENODB, &TErrorContext::Database, name);
  Ok();
}

void TAdminThread::GetDatabase(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  std::string description;
  std::string path;
  // The lookup comes before Ok(), so the success reply is begun only once there is something to
  // send.
  if (!Config().GetDatabase(name, description, path))
    RaiseNamed(TOLVAN_REMOTENODB, &TErrorContext::Database, name);
  auto& reply = Ok();
  reply.WriteText(description);
  reply.WriteText(path);
}

void TAdminThread::GetDatabaseUserNames(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  std::vector<std::string> names;
  // A false result means the database is unknown; one without patterns is no error and gives an
  // empty list.
  if (!Config().GetDatabaseUserNames(name, names))
    RaiseNamed(TOLVAN_REMOTENODB, &TErrorContext::Database, name);
  Ok();
  WriteNames(names);
}

namespace {

// Describes database patterns to the shared pattern code: the codes for an invalid pattern, an
// unknown database, a duplicate and an unknown pattern, the context field for the owner, and a
// test for the owner's existence. The lambda holds the configuration by reference, so the result
// must not outlive it; each method below keeps it as a local.
TPatternKind DatabasePatterns(TConfiguration& config) {
  return {TOLVAN_REMOTEINVDBUSER,
          TOLVAN_REMOTENODB,
          TOLVAN_REMOTEDUPDBUSER,
          TOLVAN_REMOTENODBUSER,
          &TErrorContext::Database,
          [&config](const std::string& database) {
            // Filled by the lookup and dropped, as only its result matters.
            std::string description;
            std::string path;
            return config.GetDatabase(database, description, path);
          }};
}

}  // namespace

void TAdminThread::AddDatabaseUser(TReplyReader& items) {
  const auto kind = DatabasePatterns(Config());
  const auto p = ReadPatternItems(items, kind, TPatternRead::WithRightsForNew);
  // The database was already looked up while the items were read, so a failure here is reported as
  // a duplicate pattern.
  if (!Config().AddDatabaseUser(p.Owner, p.Pattern, p.Rights))
    RaisePatternError(kind.DuplicatePattern, kind, p);
  Ok();
}

void TAdminThread::ModifyDatabaseUser(TReplyReader& items) {
  const auto kind = DatabasePatterns(Config());
  const auto p = ReadPatternItems(items, kind, TPatternRead::WithRights);
  if (!Config().ModifyDatabaseUser(p.Owner, p.Pattern, p.Rights))
    RaisePatternError(kind.UnknownPattern, kind, p);
  Ok();
}

// Reads the two names only, as no rights are sent with a deletion.
void TAdminThread::DeleteDatabaseUser(TReplyReader& items) {
  const auto kind = DatabasePatterns(Config());
  const auto p = ReadPatternItems(items, kind, TPatternRead::Names);
  if (!Config().DeleteDatabaseUser(p.Owner, p.Pattern))
    RaisePatternError(kind.UnknownPattern, kind, p);
  Ok();
}

void TAdminThread::GetDatabaseUser(TReplyReader& items) {
  const auto kind = DatabasePatterns(Config());
  const auto p = ReadPatternItems(items, kind, TPatternRead::Names);
  // Sent only after a successful lookup; a failed one raises the error before any reply is begun.
  uint32_t rights = 0;
  if (!Config().GetDatabaseUser(p.Owner, p.Pattern, rights))
    RaisePatternError(kind.UnknownPattern, kind, p);
  Ok().WriteU32(rights);
}

}  // namespace tolvan
