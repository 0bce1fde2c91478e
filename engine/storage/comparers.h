// Three-way comparers (-1, 0, 1) for the engine's sorted lists, which are
// searched by binary search and kept sorted by inserting where the search
// ends.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan {

template <typename T>
int CompareValues(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Record-number lists of cursors.
inline int CompareIntegerItems(int32_t a, int32_t b) { return CompareValues(a, b); }

// Names of a database's tables: both trimmed of spaces, letters compared
// without regard to case (Windows-1252).
int CompareNameItems(std::string_view a, std::string_view b);

}  // namespace tolvan
