/*
 * Runs a text script of SQL records against one query object and counts how the records came out.
 * Run cuts the text into lines, gathers each record's header, SQL and expected values, and hands
 * it to RunRecord, which picks the statement or the query path. Both paths execute on the shared
 * Query_ and report mismatches through Fail, which writes to Out_ and raises the failure count. A
 * query's rows become a flat list of texts, sorted as the header asks, then compared directly or
 * through an MD5 hash. The threshold and the labels last for one Run.
 */
#include "engine/sql/sqllogicrunner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "engine/storage/digest.h"

namespace tolvan {

struct TSqlLogicRunner::TRecord {
  int Line = 0;  // of the record's first line
  std::vector<std::string> Header;
  std::string Sql;
  std::vector<std::string> Expected;
  bool HasResult = false;
};

namespace {

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Only the end is cut, leading blanks stay. Dropping the '\r' lets a script with CRLF line ends
// match "----" and the blank lines that end a record.
std::string Trimmed(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  return std::string(line.substr(0, end));
}

bool IsIntegerType(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return true;
    default: return false;
  }
}

bool IsFloatType(TFieldType type) { return type == ftFloat || type == ftCurrency || type == ftBCD; }

std::string FloatText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.3f", value);
  return buffer;
}

// The number a text starts with (leading blanks, sign, digits, fraction,
// exponent), 0 when it starts with none: how the format reads a text in a
// numeric column.
double LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Moves i past a run of digits and answers whether there was at least one.
  const auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  bool any = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    // digits() stands first so that it runs even when digits came before the point; the other way
    // round "12.5" would be read as 12.
    any = digits() || any;
  }
  if (!any) return 0;
  // The end moves past an exponent only when that has digits, so "3e+" reads as 3 and "3e2" as
  // 300.
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits()) end = i;
  }
  return std::strtod(text.substr(start, end - start).c_str(), nullptr);
}

// A whole number as the format prints it: the fraction cut off.
std::string TruncatedText(double value) {
  if (std::isnan(value)) return "0";
  // The bound is 2^63, as INT64_MAX has no exact double. Casting a value outside the int64_t range
  // is undefined, so both ends are clamped before the cast.
  if (value >= 9.2233720368547758e18) return std::to_string(INT64_MAX);
  if (value <= -9.2233720368547758e18) return std::to_string(INT64_MIN);
  return std::to_string(static_cast<int64_t>(value));
}

// Control characters of a text print as "@".
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '@';
  return text;
}

// The type letter decides the form, not the column's own type: under 'I' a float 2.9 gives "2" and
// a text "12abc" gives "12", under 'R' an integer 2 gives "2.000". '\0' stands for a column
// without a letter and follows the field's type; other letters print the text. NULL is tested
// first, so it looks the same under every letter.
std::string ValueText(const TField& field, char type) {
  if (field.IsNull()) return "NULL";
  const TFieldType dataType = field.DataType();
  if (type == 'I' || (type == '\0' && IsIntegerType(dataType))) {
    if (IsIntegerType(dataType)) return std::to_string(field.AsLargeInt());
    if (IsFloatType(dataType)) return TruncatedText(field.AsFloat());
    if (dataType == ftBoolean) return field.AsBoolean() ? "1" : "0";
    return TruncatedText(LeadingNumber(field.AsString()));
  }
  if (type == 'R' || (type == '\0' && IsFloatType(dataType))) {
    if (IsFloatType(dataType) || IsIntegerType(dataType)) return FloatText(field.AsFloat());
    if (dataType == ftBoolean) return FloatText(field.AsBoolean() ? 1 : 0);
    return FloatText(LeadingNumber(field.AsString()));
  }
  std::string text = field.AsString();
  // A blank line ends the expected values in a script, so an empty text needs a visible form.
  return text.empty() ? "(empty)" : Printable(std::move(text));
}

std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text += ' ';
    text += value;
  }
  return text;
}

}  // namespace

std::string TSqlLogicRunner::HashOf(const std::vector<std::string>& values) {
  std::string all;
  for (const std::string& value : values) {
    // The line feed after each value keeps the boundaries in the hash: "ab", "c" and "a", "bc"
    // give different digests.
    all += value;
    all += '\n';
  }
  const TDigest digest = MD5OfString(all);
  static const char* const kHex = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::vector<std::string> TSqlLogicRunner::ResultValues(std::string_view types) {
  std::vector<std::string> values;
  if (!Query_.Active()) return values;
  for (Query_.First(); !Query_.Eof(); Query_.Next()) {
    for (int i = 0; i < Query_.FieldCount(); ++i) {
      const char type =
          static_cast<size_t>(i) < types.size() ? types[static_cast<size_t>(i)] : '\0';
      values.push_back(ValueText(*Query_.Fields()[i], type));
    }
  }
  return values;
}

TSqlLogicTotals TSqlLogicRunner::RunFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An unreadable file counts as one failure, so that it can't pass for an empty script.
    Out_ << path << ":0: cannot read the file\n";
    TSqlLogicTotals totals;
    totals.Failed = 1;
    return totals;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Run(path, text.str());
}

TSqlLogicTotals TSqlLogicRunner::Run(const std::string& fileName, std::string_view text) {
  TSqlLogicTotals totals;
  HashThreshold_ = 0;
  Labels_.clear();
  std::vector<std::string> lines;
  {
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(Trimmed(line));
  }
  // Stays set across further condition lines and hash-threshold lines until a record or a halt
  // uses it up.
  bool skipNext = false;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].empty() || lines[i][0] == '#') {
      ++i;
      continue;
    }
    TRecord record;
    record.Line = static_cast<int>(i) + 1;
    record.Header = Words(lines[i++]);
    const std::string& kind = record.Header[0];
    if (kind == "halt") {
      // A halt under a condition that rules it out is passed over and uses up the skip; any other
      // halt ends the run.
      if (skipNext) {
        skipNext = false;
        continue;
      }
      break;
    }
    if (kind == "hash-threshold") {
      HashThreshold_ = record.Header.size() > 1 ? std::atoi(record.Header[1].c_str()) : 0;
      continue;
    }
    if (kind == "skipif" || kind == "onlyif") {
      const bool ours = record.Header.size() > 1 && record.Header[1] == SqlLogicDatabaseName;
      // True in two cases: skipif naming this database, and onlyif naming another one or none. The
      // flag is only ever set here, so with several condition lines one that applies is enough to
      // skip.
      if ((kind == "skipif") == ours) skipNext = true;
      continue;
    }
    // The SQL lines, up to "----" or a blank line; then the expected values.
    // Comment lines inside a record belong to neither.
    const auto comment = [&] { return !lines[i].empty() && lines[i][0] == '#'; };
    while (i < lines.size() && !lines[i].empty() && lines[i] != "----") {
      if (comment()) {
        ++i;
        continue;
      }
      if (!record.Sql.empty()) record.Sql += '\n';
      record.Sql += lines[i++];
    }
    if (i < lines.size() && lines[i] == "----") {
      record.HasResult = true;
      ++i;
      while (i < lines.size() && !lines[i].empty()) {
        if (!comment()) record.Expected.push_back(lines[i]);
        ++i;
      }
    }
    // Tested only after the whole record was read, so that i already stands behind its SQL and
    // expected values.
    if (skipNext) {
      skipNext = false;
      ++totals.Skipped;
      continue;
    }
    ++totals.Records;
    RunRecord(fileName, record, totals);
  }
  return totals;
}

void TSqlLogicRunner::Fail(const std::string& fileName, const TRecord& record,
                           const std::string& expected, const std::string& got,
                           TSqlLogicTotals& totals) {
  ++totals.Failed;
  Out_ << fileName << ':' << record.Line << ": " << Joined(record.Header) << " failed\n"
       << "  SQL:      " << record.Sql << "\n"
       << "  expected: " << expected << "\n"
       << "  got:      " << got << "\n";
}

void TSqlLogicRunner::RunRecord(const std::string& fileName, TRecord& record,
                                TSqlLogicTotals& totals) {
  const std::string& kind = record.Header[0];
  if (kind == "statement") {
    RunStatement(fileName, record, totals);
  } else if (kind == "query") {
    RunQuery(fileName, record, totals);
  } else {
    Fail(fileName, record, "a statement or query record", "'" + kind + "'", totals);
  }
}

void TSqlLogicRunner::RunStatement(const std::string& fileName, TRecord& record,
                                   TSqlLogicTotals& totals) {
  const bool wantError = record.Header.size() > 1 && record.Header[1] == "error";
  std::string error;
  bool refused = false;
  try {
    // An exception in an earlier record jumps over the closing call at its end, so the query is
    // closed again before new SQL is set.
    Query_.Close();
    Query_.SetSQLText(record.Sql);
    Query_.ExecSQL();
    Query_.Close();
  } catch (const ETOLVANEngineError& e) {
    error = e.what();
    refused = e.ErrorCode() == TOLVAN_SQLPARSE;
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Tested before refusals: a parse error satisfies a record that wants an error and isn't counted
  // as refused.
  if (wantError) {
    if (error.empty()) Fail(fileName, record, "an error", "success", totals);
    return;
  }
  if (error.empty()) return;
  if (refused && RefusalsSkipped_) {
    ++totals.Refused;
    return;
  }
  Fail(fileName, record, "success", error, totals);
}

void TSqlLogicRunner::RunQuery(const std::string& fileName, TRecord& record,
                               TSqlLogicTotals& totals) {
  const std::string types = record.Header.size() > 1 ? record.Header[1] : std::string();
  const std::string sort = record.Header.size() > 2 ? record.Header[2] : "nosort";
  const std::string label = record.Header.size() > 3 ? record.Header[3] : std::string();
  std::vector<std::string> values;
  // -1 means no result set was opened, which differs even from a header without type letters (0
  // columns).
  int columnsGot = -1;
  try {
    Query_.Close();
    Query_.SetSQLText(record.Sql);
    Query_.ExecSQL();
    if (Query_.Active()) columnsGot = Query_.FieldCount();
    values = ResultValues(types);
    Query_.Close();
  } catch (const ETOLVANEngineError& e) {
    if (e.ErrorCode() == TOLVAN_SQLPARSE && RefusalsSkipped_) {
      ++totals.Refused;
      return;
    }
    Fail(fileName, record, Joined(record.Expected), e.what(), totals);
    return;
  } catch (const std::exception& e) {
    Fail(fileName, record, Joined(record.Expected), e.what(), totals);
    return;
  }

  // Has to come before the sorting, which cuts the flat list into rows by the number of type
  // letters.
  if (columnsGot != static_cast<int>(types.size())) {
    Fail(fileName, record, std::to_string(types.size()) + " columns",
         columnsGot < 0 ? std::string("no result") : std::to_string(columnsGot) + " columns",
         totals);
    return;
  }
  // At least 1, as a step of 0 would keep the row loop from ending.
  const size_t columns = std::max<size_t>(1, types.size());
  // With two columns, the values 2 9 1 5 become 1 5 2 9 under rowsort, where rows stay whole, and
  // 1 2 5 9 under valuesort. Both compare texts, so "10" comes before "9". Any other word leaves
  // the order of the result.
  if (sort == "rowsort") {
    std::vector<std::vector<std::string>> rows;
    for (size_t at = 0; at < values.size(); at += columns)
      rows.emplace_back(
          values.begin() + static_cast<std::ptrdiff_t>(at),
          values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), at + columns)));
    std::sort(rows.begin(), rows.end());
    values.clear();
    for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
  } else if (sort == "valuesort") {
    std::sort(values.begin(), values.end());
  }

  const std::string hash = HashOf(values);
  const std::string hashLine = std::to_string(values.size()) + " values hashing to " + hash;
  if (!label.empty()) {
    // The first record with a label stores its count and hash, and later ones must give the same
    // line. emplace leaves the stored line alone, so each is compared with the first.
    auto [it, added] = Labels_.emplace(label, hashLine);
    if (!added && it->second != hashLine) {
      Fail(fileName, record, "label " + label + ": " + it->second, hashLine, totals);
      return;
    }
  }
  // A record without "----" expects no rows.
  const bool hashed = record.Expected.size() == 1 &&
                      record.Expected[0].find(" values hashing to ") != std::string::npos;
  // The expected line alone selects the hash comparison, whatever the threshold says.
  if (hashed) {
    if (record.Expected[0] != hashLine)
      Fail(fileName, record, record.Expected[0], hashLine, totals);
    return;
  }
  if (values != record.Expected) {
    // The threshold affects only the message: with 8, a wrong result of 9 values is reported by
    // its hash line instead of being listed.
    const bool overThreshold =
        HashThreshold_ > 0 && values.size() > static_cast<size_t>(HashThreshold_);
    Fail(fileName, record, Joined(record.Expected), overThreshold ? hashLine : Joined(values),
         totals);
  }
}

}  // namespace tolvan
