/*
 * Finds registered hooks by name; the returned pointer leads into the map itself and survives
 * later registrations of other names.
 */
#include "reportengine/hooks.h"

namespace lumen::report {

const TTextHook* TReportHooks::FindText(std::string_view name) const {
  auto it = Text_.find(name);
  return it == Text_.end() ? nullptr : &it->second;
}

const TEventHook* TReportHooks::FindEvent(std::string_view name) const {
  auto it = Event_.find(name);
  return it == Event_.end() ? nullptr : &it->second;
}

}  // namespace lumen::report
