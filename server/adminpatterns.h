// The items of the admin requests on user-name patterns, shared by the
// databases and the procedures: the owner's name, the pattern, and the
// rights. The errors follow one order: a blank pattern as soon as it is
// read, then an unknown owner, and only then anything about the pattern.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/storage/replyreader.h"

namespace tolvan {

struct TPatternKind {
  uint16_t BlankPattern;
  uint16_t UnknownOwner;
  uint16_t DuplicatePattern;
  uint16_t UnknownPattern;
  // Where the owner's name goes in an error's context.
  std::string TErrorContext::*OwnerField;
  std::function<bool(const std::string& owner)> OwnerExists;
};

struct TPatternItems {
  std::string Owner;
  std::string Pattern;
  uint32_t Rights = 0;
};

enum class TPatternRead { Names, NamesForNew, WithRights, WithRightsForNew };

TPatternItems ReadPatternItems(TReplyReader& items, const TPatternKind& kind, TPatternRead read);
[[noreturn]] void RaisePatternError(uint16_t code, const TPatternKind& kind,
                                    const TPatternItems& p);

}  // namespace tolvan
