// The admin requests on the server's procedures and the execute right their
// user patterns hold.
#include "engine/base/errorcodes.h"
#include "server/adminpatterns.h"
#include "server/adminthread.h"
#include "server/server.h"

namespace tolvan {

void TAdminThread::GetProcedureNames(TReplyReader&) {
  // Everything while the session's user is an administrator.
  std::vector<std::string> names;
  // Dispatch has already confirmed that the session's user is an administrator, so the flag is a
  // constant here and not looked up again.
  Config().GetProcedureNames(SessionUser(), true, names);
  Ok();
  WriteNames(names);
}

// A blank name is refused before the configuration is asked, so a false from AddProcedure can be
// reported as a duplicate. Ok comes last: a raised error then leaves no success reply begun.
void TAdminThread::AddProcedure(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  const std::string description = items.ReadShortText();
  if (name.empty()) RaiseNamed(TOLVAN_REMOTEINVPROC, &TErrorContext::Procedure, name);
  if (!Config().AddProcedure(name, description))
    RaiseNamed(TOLVAN_REMOTEDUPPROC, &TErrorContext::Procedure, name);
  Ok();
}

// A blank name gets no check of its own here; any name the configuration turns down is reported as
// an unknown procedure.
void TAdminThread::ModifyProcedure(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  const std::string description = items.ReadShortText();
  if (!Config().ModifyProcedure(name, description))
    RaiseNamed(TOLVAN_REMOTENOPROC, &TErrorContext::Procedure, name);
  Ok();
}

void TAdminThread::DeleteProcedure(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  if (!Config().DeleteProcedure(name))
    RaiseNamed(TOLVAN_REMOTENOPROC, &TErrorContext::Procedure, name);
  Ok();
}

void TAdminThread::GetProcedure(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  std::string description;
  if (!Config().GetProcedure(name, description))
    RaiseNamed(TOLVAN_REMOTENOPROC, &TErrorContext::Procedure, name);
  Ok().WriteText(description);
}

// Ok has to come before WriteNames, which writes its count and names into the reply that Ok began.
void TAdminThread::GetProcedureUserNames(TReplyReader& items) {
  const std::string name = items.ReadShortText();
  std::vector<std::string> names;
  if (!Config().GetProcedureUserNames(name, names))
    RaiseNamed(TOLVAN_REMOTENOPROC, &TErrorContext::Procedure, name);
  Ok();
  WriteNames(names);
}

namespace {

// Describes procedures to the shared pattern code. The first four values are all 16-bit codes
// matched by position, so two of them swapped would still compile and raise the wrong error. The
// lambda keeps a reference to the configuration; the handlers below build the result for one
// request and drop it on return.
TPatternKind ProcedurePatterns(TConfiguration& config) {
  return {TOLVAN_REMOTEINVPROCUSER,
          TOLVAN_REMOTENOPROC,
          TOLVAN_REMOTEDUPPROCUSER,
          TOLVAN_REMOTENOPROCUSER,
          &TErrorContext::Procedure,
          [&config](const std::string& procedure) {
            // A procedure exists if its description can be fetched; the text itself is thrown
            // away.
            std::string description;
            return config.GetProcedure(procedure, description);
          }};
}

}  // namespace

// ReadPatternItems has already refused a blank pattern and an unknown procedure, which leaves the
// duplicate pattern as the error to report when the configuration returns false.
void TAdminThread::AddProcedureUser(TReplyReader& items) {
  const auto kind = ProcedurePatterns(Config());
  const auto p = ReadPatternItems(items, kind, TPatternRead::WithRightsForNew);
  if (!Config().AddProcedureUser(p.Owner, p.Pattern, p.Rights))
    RaisePatternError(kind.DuplicatePattern, kind, p);
  Ok();
}

// Reads the same three items as adding does, but a blank pattern goes through to the configuration
// and is reported as unknown if that returns false.
void TAdminThread::ModifyProcedureUser(TReplyReader& items) {
  const auto kind = ProcedurePatterns(Config());
  const auto p = ReadPatternItems(items, kind, TPatternRead::WithRights);
  if (!Config().ModifyProcedureUser(p.Owner, p.Pattern, p.Rights))
    RaisePatternError(kind.UnknownPattern, kind, p);
  Ok();
}

void TAdminThread::DeleteProcedureUser(TReplyReader& items) {
  const auto kind = ProcedurePatterns(Config());
  // Names reads just the procedure and the pattern, so the request carries no rights item and
  // p.Rights stays 0.
  const auto p = ReadPatternItems(items, kind, TPatternRead::Names);
  if (!Config().DeleteProcedureUser(p.Owner, p.Pattern))
    RaisePatternError(kind.UnknownPattern, kind, p);
  Ok();
}

void TAdminThread::GetProcedureUser(TReplyReader& items) {
  const auto kind = ProcedurePatterns(Config());
  const auto p = ReadPatternItems(items, kind, TPatternRead::Names);
  uint32_t rights = 0;
  if (!Config().GetProcedureUser(p.Owner, p.Pattern, rights))
    RaisePatternError(kind.UnknownPattern, kind, p);
  Ok().WriteU32(rights);
}

}  // namespace tolvan
