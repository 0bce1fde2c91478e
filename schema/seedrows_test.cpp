/*
 * Checks the fixed seed rows against the table definitions and against figures and texts written
 * out here. FixedSeedRows supplies the cells; Rows joins one table's cells to its definition, so
 * that a test can ask for a cell by row and column name and read it as text or as a number. The
 * first tests run over every seeded table and settle the count, order and form of its cells;
 * several later ones take a single table and check rules between its columns or rows. A lookup of
 * an unknown definition or column records a failure and still returns something usable, so the
 * test runs on.
 */
#include "schema/seedrows.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/tabledefs.h"

namespace lumen {
namespace {

// The row count of each table with fixed seed rows, in creation order.
struct RowCount {
  std::string_view table;
  std::size_t rows;
};

// Compared with FixedSeedRows position by position, so a table added there needs its entry at the
// same place here.
constexpr RowCount kRowCounts[] = {
    {"country", 233}, {"ifprefer", 1},  {"iftblist", 222}, {"mdaccess", 177}, {"race", 6},
    {"religion", 5},  {"statrule", 19}, {"taxallow", 42},  {"taxtbl", 9},     {"taxtbl2", 2},
};

// The definition of a seeded table; a table without one fails the test.
const TableDef& DefOf(std::string_view table) {
  if (const TableDef* def = FindTableDef(table)) return *def;
  ADD_FAILURE() << "no definition of " << table;
  // ADD_FAILURE does not leave the function, so a reference must still be returned; the static
  // empty definition outlives the call and has no fields.
  static const TableDef kNone{};
  return kNone;
}

// The pointer stays valid after the call because it points into the static array behind
// FixedSeedRows. A table without seed rows gives nullptr.
const SeedRows* Find(std::string_view table) {
  for (const SeedRows& rows : FixedSeedRows()) {
    if (rows.table == table) return &rows;
  }
  return nullptr;
}

// Takes the whole text or nothing: "12x" and "" both give nullopt, which callers turn into a
// failed comparison.
std::optional<int64_t> ParseInt(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "-12": written as the integer prints, within 32 bits.
bool IsInt32(std::string_view text) {
  std::optional<int64_t> value = ParseInt(text);
  // Printing the value back refuses other spellings of the same number: "007" parses as 7, prints
  // as "7" and so differs. Parsing in 64 bits lets a value just outside 32 bits be read and then
  // refused by the range test.
  return value && std::to_string(*value) == text && *value >= INT32_MIN && *value <= INT32_MAX;
}

// "-12.34": an integer part and exactly two decimals.
bool IsDecimal(std::string_view text) {
  std::size_t dot = text.find('.');
  // In "4000.00" the dot is at 4 and the size is 7, so 3 characters remain: the dot and two
  // decimals. The integer part goes through IsInt32, which refuses ".50" because nothing stands
  // before the dot.
  if (dot == std::string_view::npos || text.size() - dot != 3) return false;
  std::string_view decimals = text.substr(dot + 1);
  return IsInt32(text.substr(0, dot)) &&
         decimals.find_first_not_of("0123456789") == std::string_view::npos;
}

// A decimal with two places as a whole number of hundredths.
int64_t Hundredths(std::string_view decimal) {
  // Dropping the dot scales by 100: "4000.00" becomes 400000. The text must have a dot, as erase
  // throws at npos, and exactly two decimals, or the scale is wrong.
  std::string digits(decimal);
  digits.erase(digits.find('.'), 1);
  return ParseInt(digits).value_or(INT64_MIN);
}

// "2022-12-31", a day of the calendar.
bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  std::optional<int64_t> y = ParseInt(text.substr(0, 4));
  std::optional<int64_t> m = ParseInt(text.substr(5, 2));
  std::optional<int64_t> d = ParseInt(text.substr(8, 2));
  if (!y || !m || !d) return false;
  // The digits alone would let "2022-02-30" pass; ok() refuses a day that its month does not have.
  return std::chrono::year_month_day{std::chrono::year(static_cast<int>(*y)),
                                     std::chrono::month(static_cast<unsigned>(*m)),
                                     std::chrono::day(static_cast<unsigned>(*d))}
      .ok();
}

// Why a cell does not fit its field, or empty when it does.
std::string CellFault(const FieldDef& field, const char* cell) {
  if (cell == nullptr) {
    // Only a date is ever left without a value; a text is left empty instead.
    return field.type == tolvan::ftDate ? "" : "NULL";
  }
  std::string_view text = cell;
  switch (field.type) {
    case tolvan::ftAutoInc:
    case tolvan::ftInteger: return IsInt32(text) ? "" : "not an integer";
    case tolvan::ftBCD:
      // A size of 2 on the field is required as well as two decimals in the text, so a field
      // defined with another size fails here even if its cells look right.
      return field.size == 2 && IsDecimal(text) ? "" : "not a decimal with two places";
    case tolvan::ftDate: return IsDate(text) ? "" : "not a date";
    case tolvan::ftBoolean: return text == "T" || text == "F" ? "" : "not T or F";
    case tolvan::ftString:
      // The size is compared in bytes, which equals characters because the texts are Windows-1252,
      // one byte each.
      return static_cast<int>(text.size()) <= field.size ? "" : "longer than its field";
    case tolvan::ftMemo: return "";
    // Narrower than SetCell, which can also store floats, times and other types; a seed row that
    // fills such a field needs a case here first.
    default: return "a field of a type no seed row fills";
  }
}

// One table's rows with its columns named.
class Rows {
 public:
  // A table without seed rows leaves rows_ null. Count is then 0, so loops over the rows do
  // nothing, but Cell must not be called.
  explicit Rows(std::string_view table) : def_(DefOf(table)), rows_(Find(table)) {}

  std::size_t Count() const { return rows_ == nullptr ? 0 : rows_->RowCount(); }
  const char* Cell(std::size_t row, std::string_view column) const {
    // Row-major lookup by the column's place in the definition. It holds just when the seed rows
    // have as many columns as the table has fields, which EveryCellInItsFieldsForm checks. The row
    // is not tested against Count.
    return rows_->cells[row * rows_->columns + Index(column)];
  }
  std::string_view Text(std::size_t row, std::string_view column) const {
    const char* cell = Cell(row, column);
    // NULL and an empty text look the same from here on; a test that must tell them apart calls
    // Cell.
    return cell == nullptr ? std::string_view{} : cell;
  }
  int64_t Int(std::size_t row, std::string_view column) const {
    // INT64_MIN marks a cell that is no integer, so that comparing it with a real record number or
    // amount fails.
    return ParseInt(Text(row, column)).value_or(INT64_MIN);
  }
  // The row of a record, if any.
  std::optional<std::size_t> RowOf(int64_t record) const {
    for (std::size_t row = 0; row < Count(); ++row) {
      if (Int(row, "record") == record) return row;
    }
    return std::nullopt;
  }

 private:
  std::size_t Index(std::string_view column) const {
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
      if (def_.fields[i].name == column) return i;
    }
    ADD_FAILURE() << "no column " << column << " in " << def_.name;
    // Column 0 keeps the index within the row after the failure is recorded; the value read
    // through it means nothing.
    return 0;
  }

  const TableDef& def_;
  const SeedRows* rows_;
};

TEST(SeedRows, EveryTableOnceInCreationOrderWithItsRowCount) {
  std::span<const SeedRows> all = FixedSeedRows();
  // ASSERT, not EXPECT: with more tables than entries the loop would read past the end of
  // kRowCounts.
  ASSERT_EQ(all.size(), std::size(kRowCounts));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].table, kRowCounts[i].table);
    EXPECT_EQ(all[i].RowCount(), kRowCounts[i].rows) << all[i].table;
  }
}

// A row has a cell for every field of its table, each in the form of its
// field's type and within its size.
TEST(SeedRows, EveryCellInItsFieldsForm) {
  for (const SeedRows& rows : FixedSeedRows()) {
    SCOPED_TRACE(rows.table);
    const TableDef& def = DefOf(rows.table);
    // Must stop the test on a mismatch, because the lines below divide by rows.columns and use the
    // remainder as an index into def.fields.
    ASSERT_EQ(rows.columns, def.fields.size());
    EXPECT_EQ(rows.cells.size() % rows.columns, 0u) << "a row short of cells";
    for (std::size_t i = 0; i < rows.cells.size(); ++i) {
      // Cells lie row after row, so the remainder is the column: with 5 columns, cell 12 is row 2,
      // column 2, both counted from 0.
      const FieldDef& field = def.fields[i % rows.columns];
      std::string fault = CellFault(field, rows.cells[i]);
      EXPECT_EQ(fault, "") << "row " << i / rows.columns << " " << field.name << ": "
                           << (rows.cells[i] ? rows.cells[i] : "NULL");
    }
  }
}

TEST(SeedRows, RecordsUniqueAndRisingInInsertOrder) {
  for (const SeedRows& rows : FixedSeedRows()) {
    SCOPED_TRACE(rows.table);
    Rows named(rows.table);
    int64_t last = 0;
    for (std::size_t row = 0; row < named.Count(); ++row) {
      int64_t record = named.Int(row, "record");
      // Strictly greater than the last record proves both order and uniqueness. Starting from 0
      // makes the first record at least 1, and a cell that is no integer reads as INT64_MIN and
      // fails.
      EXPECT_GT(record, last) << "row " << row;
      last = record;
    }
  }
}

// A cell of one record, nullptr where the record leaves the field without value.
struct TellingCell {
  std::string_view table;
  int64_t record;
  std::string_view column;
  const char* cell;
};

// Records are looked up by number, not by position: country has 233 rows yet a record 341. Texts
// must match byte for byte, leading spaces and spelling included, so an edit to one of these seed
// texts must be repeated here. An empty text means a stored empty text, not NULL.
const TellingCell kTellingCells[] = {
    {"country", 1, "code", "AD"},
    {"country", 62, "name", "Ethopia"},
    {"country", 188, "code", "ST"},
    {"country", 189, "code", "RU"},
    {"country", 190, "code", "SV"},
    {"country", 232, "name", "Zimbabwe"},
    {"country", 341, "code", "Z!"},
    {"country", 341, "name", "Unknown or not applicable"},
    {"race", 7, "name", "Unknown"},
    {"religion", 12, "name", "Unknown"},
    {"mdaccess", 57, "module", "999999"},
    {"mdaccess", 57, "moddesc", "Access program"},
    {"mdaccess", 111, "module", "200055"},
    {"mdaccess", 245, "moddesc", "      Add other income"},
    {"mdaccess", 257, "module", ""},
    {"mdaccess", 257, "modcode", "8007"},
    {"mdaccess", 257, "modcodesub", "45"},
    {"mdaccess", 257, "moddesc", "Display tax table for REP and IME employees"},
    {"ifprefer", 4, "prgname", "WAGORA"},
    {"ifprefer", 4, "prgdesc", "LUMEN Payroll Plus"},
    {"ifprefer", 4, "prgdir", "J:\\LUMEN\\WAGORA"},
    {"iftblist", 561, "program", "*CHANGE ME2"},
    {"iftblist", 561, "tablename", "advance"},
    {"iftblist", 561, "indexname", ""},
    {"iftblist", 561, "indexfields", "record"},
    {"iftblist", 561, "isprimary", "T"},
    {"iftblist", 596, "compression", "icTrailingByte"},
    {"iftblist", 1015, "program", "WAGORA"},
    {"iftblist", 1015, "tablename", "advance"},
    {"iftblist", 1124, "tablename", "uleave"},
    {"statrule", 11, "desc", "Between 3,000 and 4,000"},
    {"statrule", 11, "start", "3001"},
    {"statrule", 19, "desc", "Not specified"},
    {"statrule", 19, "start", "0"},
    {"statrule", 19, "end", "0"},
    {"taxallow", 40, "fulldesc", "Relief for eligible children"},
    {"taxallow", 40, "expdate", nullptr},
    {"taxallow", 41, "fulldesc",
     "A futher deduction iof RM6,000 s allowed if the individual is a disabled person"},
    {"taxallow", 66, "expdate", "2022-12-31"},
    {"taxallow", 84, "code", "LIFEINSURANCE"},
    {"taxallow", 84, "limitamt", "4000.00"},
    {"taxallow", 84, "maxamt", "3000.00"},
    {"taxallow", 86, "code", "ZAKATREBATE"},
    {"taxallow", 86, "grp", "0"},
    {"taxtbl", 1, "b1and3", "-400"},
    {"taxtbl", 11, "pto", "99999999"},
    {"taxtbl", 11, "b1and3", "528400"},
    {"taxtbl2", 1, "t2", "800"},
};

TEST(SeedRows, TellingCells) {
  for (const TellingCell& telling : kTellingCells) {
    SCOPED_TRACE(std::string(telling.table) + " " + std::to_string(telling.record) + " " +
                 std::string(telling.column));
    Rows rows(telling.table);
    std::optional<std::size_t> row = rows.RowOf(telling.record);
    // A missing record ends the whole test, so the entries after it go unchecked until it is
    // mended.
    ASSERT_TRUE(row.has_value());
    const char* cell = rows.Cell(*row, telling.column);
    // NULL is compared apart from the text, so that an empty cell can't pass for a missing value
    // or the other way round.
    if (telling.cell == nullptr) {
      EXPECT_EQ(cell, nullptr);
    } else {
      ASSERT_NE(cell, nullptr);
      EXPECT_STREQ(cell, telling.cell);
    }
  }
}

TEST(SeedRows, RecordsLeftOut) {
  struct Gap {
    std::string_view table;
    int64_t record;
  };
  // Record numbers have gaps that must stay. In taxtbl, records 1 and 11 exist while 7 and 10 do
  // not, which fits its nine rows. Country has 233 rows but no record 233.
  for (Gap gap : {Gap{"taxtbl", 7}, Gap{"taxtbl", 10}, Gap{"taxallow", 79}, Gap{"country", 233},
                  Gap{"mdaccess", 6}}) {
    EXPECT_FALSE(Rows(gap.table).RowOf(gap.record).has_value()) << gap.table << " " << gap.record;
  }
}

TEST(SeedRows, CountryCodesUniqueTwoLetters) {
  Rows rows("country");
  std::set<std::string_view> codes;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    std::string_view code = rows.Text(row, "code");
    // insert reports false in second when the code is already in the set, which makes a duplicate
    // fail.
    EXPECT_TRUE(codes.insert(code).second) << code;
    bool letters = code.size() == 2 &&
                   code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
    EXPECT_TRUE(letters || code == "Z!") << code;
  }
}

// Every code splits into `modcode` and `modcodesub`, at level 9, type
// "A-COMMON", proc true; the one row without a code is record 257.
TEST(SeedRows, ModuleCodesSplitIntoFamilyAndFunction) {
  Rows rows("mdaccess");
  std::set<std::string_view> modules;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    SCOPED_TRACE(rows.Int(row, "record"));
    std::string_view module = rows.Text(row, "module");
    // The empty code goes into the set too, so a second row without a code would fail here as a
    // duplicate.
    EXPECT_TRUE(modules.insert(module).second) << module;
    if (module.empty()) {
      EXPECT_EQ(rows.Int(row, "record"), 257);
    } else {
      EXPECT_EQ(module.size(), 6u);
      // "200055" splits into "2000" and "55". Record 257 skips this check: its module is empty
      // although both parts are filled.
      EXPECT_EQ(module.substr(0, 4), rows.Text(row, "modcode"));
      EXPECT_EQ(module.substr(4), rows.Text(row, "modcodesub"));
    }
    EXPECT_EQ(rows.Text(row, "modaccess"), "9");
    EXPECT_EQ(rows.Text(row, "modtype"), "A-COMMON");
    EXPECT_EQ(rows.Text(row, "proc"), "T");
  }
}

// Block two ("WAGORA") repeats block one ("*CHANGE ME2") without `prefer`,
// each block numbered without a gap; only primary rows are unique.
TEST(SeedRows, IndexCatalogueBlocks) {
  Rows rows("iftblist");
  using Entry = std::vector<std::string_view>;
  std::map<std::string_view, std::vector<Entry>> blocks;
  // The next record number expected in each block, starting at the block's first record.
  std::map<std::string_view, int64_t> next = {{"*CHANGE ME2", 561}, {"WAGORA", 1015}};
  std::set<std::string_view> tables;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    std::string_view program = rows.Text(row, "program");
    // Stops on an unknown program, since next[program] would otherwise quietly add an entry
    // starting at 0.
    ASSERT_TRUE(next.contains(program)) << program;
    // Compares first and then counts up, so a gap, a repeat or a row out of order fails. The
    // blocks may interleave, as each has its own counter.
    EXPECT_EQ(rows.Int(row, "record"), next[program]++);
    blocks[program].push_back({rows.Text(row, "tablename"), rows.Text(row, "indexname"),
                               rows.Text(row, "indexfields"), rows.Text(row, "descfields"),
                               rows.Text(row, "isprimary"), rows.Text(row, "iscase"),
                               rows.Text(row, "isunique"), rows.Text(row, "compression")});
    tables.insert(rows.Text(row, "tablename"));
    // An empty index name marks the primary index; isprimary and isunique must both agree with it.
    bool primary = rows.Text(row, "indexname").empty();
    EXPECT_EQ(rows.Text(row, "isprimary"), primary ? "T" : "F");
    EXPECT_EQ(rows.Text(row, "isunique"), primary ? "T" : "F");
  }
  // These are one past the last record: 561 to 672 is 112 rows and 1015 to 1124 is 110, together
  // the 222 in kRowCounts. The difference is the two rows of `prefer`.
  EXPECT_EQ(next["*CHANGE ME2"], 673);
  EXPECT_EQ(next["WAGORA"], 1125);
  EXPECT_EQ(tables.size(), 33u);
  std::vector<Entry> withoutPrefer;
  for (const Entry& entry : blocks["*CHANGE ME2"]) {
    if (entry[0] != "prefer") withoutPrefer.push_back(entry);
  }
  // Vectors compare element by element, so the second block must also keep the order of the first.
  EXPECT_EQ(blocks["WAGORA"], withoutPrefer);
}

// Each band starts where the previous ends; M is the foot of the band, and
// B the tax on M (less the rebate of 400 or 800 up to 35,000).
TEST(SeedRows, TaxBandsFollowTheirRule) {
  Rows rows("taxtbl");
  int64_t taxOnM = 0;  // ringgit times rate hundredths: 10,000 to the ringgit
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    SCOPED_TRACE(rows.Int(row, "record"));
    int64_t m = rows.Int(row, "m");
    // The first band has no row before it, and its tax on M stays 0; that gives -400 in b1and3 and
    // -800 in b2.
    if (row > 0) {
      EXPECT_EQ(rows.Int(row, "pfrom"), rows.Int(row - 1, "pto") + 1);
      // The slice between two feet lies in the previous band and is taxed at that band's rate. A
      // slice of 15,000 at a rate of 1.00 adds 15,000 * 100 = 1,500,000, which is 150 ringgit
      // after dividing by 10,000.
      taxOnM += (m - rows.Int(row - 1, "m")) * Hundredths(rows.Text(row - 1, "r"));
    }
    EXPECT_EQ(m, rows.Int(row, "pfrom") - 1);
    // Without a remainder the divisions below are exact, so the comparison can't hide a lost
    // fraction.
    EXPECT_EQ(taxOnM % 10000, 0);
    // Decided by the band's upper end, so a band reaching beyond 35,000 gets no rebate at all.
    bool rebate = rows.Int(row, "pto") <= 35000;
    EXPECT_EQ(rows.Int(row, "b1and3"), taxOnM / 10000 - (rebate ? 400 : 0));
    EXPECT_EQ(rows.Int(row, "b2"), taxOnM / 10000 - (rebate ? 800 : 0));
  }
  EXPECT_EQ(rows.Int(0, "pfrom"), 5001);
  EXPECT_EQ(rows.Int(rows.Count() - 1, "pto"), 99999999);
}

// The full description is the short one but for the five codes with a text
// of their own; `maxamt` equals `limitamt` but for LIFEINSURANCE.
TEST(SeedRows, ReliefTextsAndAmounts) {
  const std::set<std::string_view> ownText = {"DISINDIVIDUAL", "DISSPOUSE", "INDIVIDUAL", "SOCSO",
                                              "ZAKATREBATE"};
  Rows rows("taxallow");
  std::set<std::string_view> codes;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    std::string_view code = rows.Text(row, "code");
    SCOPED_TRACE(code);
    EXPECT_TRUE(codes.insert(code).second);
    // Works both ways: a listed code whose two texts are equal fails, just like an unlisted one
    // whose texts differ.
    EXPECT_EQ(rows.Text(row, "fulldesc") == rows.Text(row, "shortdesc"), !ownText.contains(code));
    EXPECT_EQ(rows.Text(row, "maxamt") == rows.Text(row, "limitamt"), code != "LIFEINSURANCE");
  }
  // The loop above judges the rows it finds and would not notice a missing code, so these four are
  // asked for by name.
  for (std::string_view code : {"INDIVIDUAL", "SPOUSE", "CHILD", "EPF"}) {
    EXPECT_TRUE(codes.contains(code)) << code;
  }
}

std::string_view CompressionName(tolvan::TIndexCompression compression) {
  switch (compression) {
    case tolvan::icNone: return "icNone";
    case tolvan::icDuplicateByte: return "icDuplicateByte";
    case tolvan::icTrailingByte: return "icTrailingByte";
    case tolvan::icFull: return "icFull";
  }
  // Reached by a value without a case; it matches no compression name above, so the comparison
  // with the catalogue would show it.
  return "?";
}

// The index catalogue describes the indexes that the table definitions
// create, but for the tables and indexes it has never listed: it covers
// `pcbtbl`, which no procedure creates, and leaves out eighteen created
// tables (its own two among them) and three indexes.
TEST(SeedRows, IndexCatalogueMatchesTheTableDefinitions) {
  const std::set<std::string_view> uncatalogued = {
      "adddedn",  "inctype",  "payin2",   "pcb2",     "todo",     "tp1",
      "tp1d",     "tp3",      "epfsch19", "epfsch20", "epfsch21", "socsch22",
      "socsch24", "taxallow", "taxtbl",   "taxtbl2",  "ifprefer", "iftblist"};
  const std::set<std::pair<std::string_view, std::string_view>> uncataloguedIndexes = {
      {"eaben", "monthyear"}, {"leaveadv", "forincome"}, {"mnpsmain", "erecno"}};

  using Entry = std::vector<std::string>;  // name, fields, primary, compression
  std::map<std::string, std::vector<Entry>> catalogue;
  Rows rows("iftblist");
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    // One block is enough, because IndexCatalogueBlocks ties the second block to this one.
    if (rows.Text(row, "program") != "*CHANGE ME2") continue;
    catalogue[std::string(rows.Text(row, "tablename"))].push_back(
        {std::string(rows.Text(row, "indexname")), std::string(rows.Text(row, "indexfields")),
         std::string(rows.Text(row, "isprimary")), std::string(rows.Text(row, "compression"))});
  }

  std::map<std::string, std::vector<Entry>> defined;
  // Put in by hand because it is expected in neither list below. Were it in one of them, its
  // indexes would be entered twice and the comparison would fail.
  std::vector<const TableDef*> tables = {FindTableDef("pcbtbl")};
  for (std::span<const TableDef* const> list : {DataTableDefs(), ReferenceTableDefs()}) {
    tables.insert(tables.end(), list.begin(), list.end());
  }
  for (const TableDef* def : tables) {
    // FindTableDef gives null for an unknown table, so this must come before the first use of def.
    ASSERT_NE(def, nullptr);
    if (uncatalogued.contains(def->name)) continue;
    // Creates the entry even for a table without indexes; such a table must then be listed in
    // uncatalogued, or it counts as a difference.
    std::vector<Entry>& entries = defined[std::string(def->name)];
    for (const IndexDef& index : def->indexes) {
      if (uncataloguedIndexes.contains({def->name, index.name})) continue;
      entries.push_back({std::string(index.name), std::string(index.fields),
                         index.primary ? "T" : "F",
                         std::string(CompressionName(index.compression))});
    }
  }
  EXPECT_EQ(defined.size(), 33u);
  // The maps sort by table name, so the order of tables does not matter, but the indexes of one
  // table must stand in the same order on both sides.
  EXPECT_EQ(catalogue, defined);
}

}  // namespace
}  // namespace lumen
