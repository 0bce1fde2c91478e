// Fixed seed rows of the reference tables that no generator computes (countries,
// races, religions, module codes, the index catalogue, statutory rules, tax
// tables and reliefs, the preference of the import program).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace lumen {

// One table's rows, row-major, `columns` cells a row in the table's field
// order. A cell is text in a fixed form by the field's type: integers "-12",
// money and other decimals "4000.00", dates "2022-12-31", logicals "T" or "F",
// texts as stored (Windows-1252); nullptr is NULL (it clears a field default).
struct SeedRows {
  std::string_view table;
  std::size_t columns = 0;
  std::span<const char* const> cells;

  std::size_t RowCount() const { return columns == 0 ? 0 : cells.size() / columns; }
};

// Every table with fixed rows, each once.
std::span<const SeedRows> FixedSeedRows();

}  // namespace lumen
