/*
 * Fills message formats and throws them as EDatabaseError, with DatabaseErrorFmt going through
 * FormatMessage and then DatabaseError.
 */
#include "engine/datasets/dberrors.h"

#include <algorithm>

#include "engine/datasets/component.h"

namespace tolvan {

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  size_t from = 0;
  while (from < format.size()) {
    const size_t at = format.find("%s", from);
    // Stops at the first placeholder without an argument: "Duplicate name '%s' in %s" with just
    // "A" gives "Duplicate name 'A' in %s". Argument text is not scanned again, so a "%s" inside
    // it stays.
    if (at == std::string_view::npos || next == args.end()) break;
    out.append(format.substr(from, at - from));
    out.append(*next++);
    from = at + 2;
  }
  out.append(format.substr(std::min(from, format.size())));
  return out;
}

void DatabaseError(std::string_view message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + std::string(message));
  throw EDatabaseError(std::string(message));
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args,
                      const TComponent* component) {
  DatabaseError(FormatMessage(format, args), component);
}

}  // namespace tolvan
