#include "engine/storage/comparers.h"

#include "engine/base/locales.h"

namespace tolvan {

namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

int CompareNameItems(std::string_view a, std::string_view b) {
  const int c = AnsiCompareText(Trimmed(a), Trimmed(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace tolvan
