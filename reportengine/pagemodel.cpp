/*
 * Searches the generated pages text by text, so a needle split across two texts is not found.
 */
#include "reportengine/pagemodel.h"

#include <algorithm>
#include <cctype>

namespace lumen::report {

namespace {

bool Holds(std::string_view text, std::string_view needle) {
  auto same = [](char a, char b) {
    // The casts matter because tolower is undefined for negative char values, which UTF-8 bytes
    // can be.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(), same) != text.end();
}

}  // namespace

int SearchPages(const TReportDocument& document, std::string_view needle, int fromPage) {
  int count = static_cast<int>(document.Pages.size());
  // Leaving here on zero pages also keeps the clamp range and the modulo below valid.
  if (needle.empty() || count == 0) return 0;
  int start = std::clamp(fromPage, 1, count) - 1;
  for (int step = 0; step < count; ++step) {
    // With 5 pages and fromPage 4, the pages tried are 4, 5, 1, 2, 3.
    int page = (start + step) % count;
    for (const TPageText& text : document.Pages[static_cast<size_t>(page)].Texts)
      if (Holds(text.Text, needle)) return page + 1;
  }
  return 0;
}

}  // namespace lumen::report
