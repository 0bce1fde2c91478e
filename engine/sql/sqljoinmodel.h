// The nested-loop meaning of joins, for tests that compare the engine's
// joined rows with it: tables are lists of (key x, value) rows, and a row of
// the result is "value | value" with NULL for a missing partner.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::joinmodel {

using TOpt = std::optional<int64_t>;
using TRow = std::pair<TOpt, TOpt>;  // the key x, and the value column

inline std::string Text(TOpt v) { return v ? std::to_string(*v) : "NULL"; }

inline std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// "a <kind> b ON a.x = b.x" with an optional row test `keep`, as a nested
// loop (the engine's = takes two NULLs as equal); inner (0), left outer (1),
// right outer (2). The rows come sorted.
inline std::vector<std::string> NestedLoop(const std::vector<TRow>& a, const std::vector<TRow>& b,
                                           int kind, const std::function<bool(TRow, TRow)>& keep) {
  std::vector<std::string> rows;
  std::vector<bool> bUsed(b.size(), false);
  for (const auto& ra : a) {
    bool matched = false;
    for (size_t j = 0; j < b.size(); ++j) {
      if (ra.first != b[j].first || !keep(ra, b[j])) continue;
      matched = true;
      bUsed[j] = true;
      rows.push_back(Text(ra.second) + " | " + Text(b[j].second));
    }
    if (!matched && kind == 1) rows.push_back(Text(ra.second) + " | NULL");
  }
  if (kind == 2)
    for (size_t j = 0; j < b.size(); ++j)
      if (!bUsed[j]) rows.push_back("NULL | " + Text(b[j].second));
  return Sorted(rows);
}

// "a INNER JOIN b ON a.x = b.x <kind> JOIN c ON b.x = c.x" for kind inner (0)
// or left outer (1), as a nested loop; the rows come sorted.
inline std::vector<std::string> NestedLoop3(const std::vector<TRow>& a, const std::vector<TRow>& b,
                                            const std::vector<TRow>& c, int kind) {
  std::vector<std::string> rows;
  for (const auto& ra : a)
    for (const auto& rb : b) {
      if (ra.first != rb.first) continue;
      bool matched = false;
      for (const auto& rc : c) {
        if (rb.first != rc.first) continue;
        matched = true;
        rows.push_back(Text(ra.second) + " | " + Text(rb.second) + " | " + Text(rc.second));
      }
      if (!matched && kind == 1)
        rows.push_back(Text(ra.second) + " | " + Text(rb.second) + " | NULL");
    }
  return Sorted(rows);
}

}  // namespace tolvan::joinmodel
