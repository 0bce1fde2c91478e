/*
 * Reads and checks the items of a request on a user pattern, and raises errors that name both the
 * owner and the pattern. The caller's TPatternKind supplies the error codes, the context field and
 * the owner lookup, so nothing here depends on what the owner is.
 */
#include "server/adminpatterns.h"

#include "server/adminthread.h"

namespace tolvan {

void RaisePatternError(uint16_t code, const TPatternKind& kind, const TPatternItems& p) {
  TErrorContext context;
  context.User = p.Pattern;
  context.*kind.OwnerField = p.Owner;
  RaiseError(code, std::move(context));
}

TPatternItems ReadPatternItems(TReplyReader& items, const TPatternKind& kind, TPatternRead read) {
  TPatternItems p;
  p.Owner = items.ReadShortText();
  p.Pattern = items.ReadShortText();
  const bool forNew = read == TPatternRead::NamesForNew || read == TPatternRead::WithRightsForNew;
  // Only the two reads for a new pattern refuse a blank one; the others pass it on to the caller.
  if (forNew && p.Pattern.empty()) RaisePatternError(kind.BlankPattern, kind, p);
  if (read == TPatternRead::WithRights || read == TPatternRead::WithRightsForNew)
    p.Rights = items.ReadU32();
  if (!kind.OwnerExists(p.Owner)) RaiseNamed(kind.UnknownOwner, kind.OwnerField, p.Owner);
  return p;
}

}  // namespace tolvan
