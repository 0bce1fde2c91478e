/*
 * Orders names by trimming spaces from both, then reducing the sign of AnsiCompareText to -1, 0 or
 * 1.
 */
#include "engine/storage/comparers.h"

#include "engine/base/locales.h"
#include "engine/base/textutils.h"

namespace tolvan {

int CompareNameItems(std::string_view a, std::string_view b) {
  const int c = AnsiCompareText(TrimCharView(a, ' '), TrimCharView(b, ' '));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace tolvan
