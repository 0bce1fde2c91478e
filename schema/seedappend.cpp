// Storing seed rows: each cell's text converted by its field's type.
#include <charconv>
#include <string>

#include "engine/base/currency.h"
#include "engine/base/dateutils.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/field.h"
#include "schema/createtables.h"

namespace lumen {
namespace {

using tolvan::TField;

// from_chars stops at the first character it can't use, so ptr must reach the end: "12x" fails, as
// do an empty text and a number too large for T.
template <typename T>
bool ParseWhole(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// "2022-12-31", optionally followed by " 18:30" or " 18:30:15".
bool ParseDate(std::string_view text, double& out) {
  int year = 0, month = 0, day = 0;
  // The length is tested first, so that positions 4 and 7 exist when they are read.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  if (!ParseWhole(text.substr(0, 4), year) || !ParseWhole(text.substr(5, 2), month) ||
      !ParseWhole(text.substr(8, 2), day) || !tolvan::TryEncodeDate(year, month, day, out)) {
    return false;
  }
  // A longer text is refused here; ParseDateTime therefore passes just the first ten characters.
  return text.size() == 10;
}

// "18:30" or "18:30:15".
bool ParseTime(std::string_view text, double& out) {
  int hour = 0, minute = 0, second = 0;
  if ((text.size() != 5 && text.size() != 8) || text[2] != ':') return false;
  if (!ParseWhole(text.substr(0, 2), hour) || !ParseWhole(text.substr(3, 2), minute)) return false;
  if (text.size() == 8 && (text[5] != ':' || !ParseWhole(text.substr(6, 2), second))) return false;
  return tolvan::TryEncodeTime(hour, minute, second, 0, out);
}

// Splits at position 10, where a space must stand. Ten characters or fewer are read as a date
// alone, so "2022-12-31" is a valid date and time.
bool ParseDateTime(std::string_view text, double& out) {
  if (text.size() <= 10) return ParseDate(text, out);
  double date = 0, time = 0;
  if (text[10] != ' ' || !ParseDate(text.substr(0, 10), date) ||
      !ParseTime(text.substr(11), time)) {
    return false;
  }
  out = date + time;
  return true;
}

// Sets `field` from `text`; false when the text is not of the field's form.
bool SetCell(TField& field, tolvan::TFieldType type, std::string_view text) {
  switch (type) {
    case tolvan::ftAutoInc:
    case tolvan::ftInteger:
    case tolvan::ftSmallint:
    case tolvan::ftWord: {
      // The four integer types share this 32-bit parse; "9999999999" is refused, not cut.
      int32_t value = 0;
      if (!ParseWhole(text, value)) return false;
      field.SetAsInteger(value);
      return true;
    }
    case tolvan::ftBoolean:
      if (text != "T" && text != "F") return false;
      field.SetAsBoolean(text == "T");
      return true;
    case tolvan::ftBCD:
    case tolvan::ftCurrency: {
      tolvan::Currency value;
      if (!tolvan::Currency::TryParse(text, value)) return false;
      field.SetAsCurrency(value);
      return true;
    }
    case tolvan::ftFloat: {
      double value = 0;
      if (!ParseWhole(text, value)) return false;
      field.SetAsFloat(value);
      return true;
    }
    case tolvan::ftDate:
    case tolvan::ftTime:
    case tolvan::ftDateTime: {
      double value = 0;
      // The type picks the form: a date field refuses a time of day, while ftDateTime takes a date
      // with or without one.
      const bool parsed = type == tolvan::ftDate   ? ParseDate(text, value)
                          : type == tolvan::ftTime ? ParseTime(text, value)
                                                   : ParseDateTime(text, value);
      if (!parsed) return false;
      field.SetAsDateTime(value);
      return true;
    }
    case tolvan::ftString:
    case tolvan::ftMemo: field.SetAsString(text); return true;
    // A field type without a case fails like a bad text, so a new type needs its own case.
    default: return false;
  }
}

}  // namespace

void CheckSeedColumns(const TableDef& def, const SeedRows& rows) {
  // Seven cells in three columns leave a remainder of 1 and raise the error, as a partial last row
  // would shift or lose cells.
  if (rows.columns == def.fields.size() && rows.cells.size() % rows.columns == 0) return;
  tolvan::DatabaseErrorFmt(
      "Seed rows of table '%s' have %s cells of %s columns, the table has %s fields",
      {def.name, std::to_string(rows.cells.size()), std::to_string(rows.columns),
       std::to_string(def.fields.size())});
}

// Checks the shape before the first Append. Rows are posted one at a time, so those ahead of a bad
// row have already been posted when the error is raised.
void AppendSeedRows(tolvan::TTOLVANTable& table, const TableDef& def, const SeedRows& rows) {
  CheckSeedColumns(def, rows);
  const size_t columns = def.fields.size();
  for (size_t row = 0; row < rows.RowCount(); ++row) {
    table.Append();
    for (size_t column = 0; column < columns; ++column) {
      const FieldDef& fieldDef = def.fields[column];
      TField& field = *table.FieldByName(std::string(fieldDef.name));
      // With 4 columns, row 2, column 1 is cell 9.
      const char* cell = rows.cells[row * columns + column];
      // NULL must be caught before SetCell, whose string_view can't be built from a null pointer.
      // An empty text is not NULL: a string field stores it, a number refuses it.
      if (cell == nullptr) {
        field.Clear();
      } else if (!SetCell(field, fieldDef.type, cell)) {
        // Drops the half-filled row before the error, which counts rows from 1.
        table.Cancel();
        tolvan::DatabaseErrorFmt(
            "Seed value '%s' of field '%s' in row %s of table '%s' is not valid",
            {cell, fieldDef.name, std::to_string(row + 1), def.name});
      }
    }
    table.Post();
  }
}

}  // namespace lumen
