/*
 * Keeps a position in a list of paths that is split once, at construction, and lets it move only
 * to lines that exist; the four paging methods all go through MoveTo, which decides whether a move
 * counts.
 */
#include "hr/srcdoclist.h"

#include <filesystem>
#include <system_error>

#include "core/payrecord.h"
#include "hr/claimrules.h"

namespace lumen {

TSourceDocList::TSourceDocList(const std::string& srcdoc) : Lines_(SourceLines(srcdoc)) {}

std::string TSourceDocList::Current() const {
  return Lines_.empty() ? std::string() : Lines_[Position_];
}

bool TSourceDocList::CurrentExists() const {
  // With an error_code, a path that cannot be examined gives false instead of an exception.
  std::error_code error;
  return !Lines_.empty() && std::filesystem::is_regular_file(Lines_[Position_], error);
}

bool TSourceDocList::MoveTo(size_t position) {
  if (Lines_.empty() || position >= Lines_.size() || position == Position_) return false;
  Position_ = position;
  return true;
}

bool TSourceDocList::First() { return MoveTo(0); }
// Position_ is unsigned, so subtracting at 0 would wrap round.
bool TSourceDocList::Prior() { return Position_ > 0 && MoveTo(Position_ - 1); }
bool TSourceDocList::Next() { return MoveTo(Position_ + 1); }
bool TSourceDocList::Last() { return !Lines_.empty() && MoveTo(Lines_.size() - 1); }

std::string SourceViewerCaption(TDateTime date, const std::string& tranno,
                                const std::string& employeeName) {
  return "Display Src. Docs. For Claims (Date: " + ShortDateText(date) + ", Tran. No.: " + tranno +
         ", Employee: " + employeeName + ")";
}

}  // namespace lumen
