// The seed rows of each reference table in their cell form: the generators'
// rows for epfctrl, the EPF schedules and the SOCSO schedules, the fixed
// rows for the other tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "schema/seedrows.h"

namespace lumen {

// One table's seed rows. Generated rows are held as texts by the object;
// fixed rows stay where FixedSeedRows keeps them.
class ReferenceRows {
 public:
  ReferenceRows() = default;
  ReferenceRows(ReferenceRows&&) = default;
  ReferenceRows& operator=(ReferenceRows&&) = default;
  ReferenceRows(const ReferenceRows&) = delete;
  ReferenceRows& operator=(const ReferenceRows&) = delete;

  // Valid while the object lives.
  SeedRows View() const { return view_; }

  // Rows whose cells are held here, `columns` a row.
  static ReferenceRows Owned(std::string_view table, size_t columns,
                             std::vector<std::string> texts);
  static ReferenceRows Fixed(const SeedRows& rows);

 private:
  // Moving the vectors keeps their elements in place, so the cell pointers
  // stay valid across moves of the object.
  std::vector<std::string> texts_;
  std::vector<const char*> cells_;
  SeedRows view_;
};

// The rows `table` is seeded with: none for a table without seed rows.
ReferenceRows ReferenceSeedRows(std::string_view table);

}  // namespace lumen
