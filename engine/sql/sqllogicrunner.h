// TSqlLogicRunner: runs SQL test files in the sqllogictest record format
// through a query component and reports each failing record.
//
// Records (separated by blank lines; "#" starts a comment line):
//
// | Record                                   | Meaning                                   |
// |------------------------------------------|-------------------------------------------|
// | statement ok / statement error           | the SQL lines that follow run / fail      |
// | query <types> [sort] [label]             | SQL lines, "----", expected values        |
// | hash-threshold N                         | results of more than N values are hashed  |
// | halt                                     | the rest of the file is not run           |
// | skipif <db> / onlyif <db>                | the next record runs unless / only for db |
//
// <types> has one letter per column, as many as the result has columns: I
// integer (a fraction cut off), R float (three decimals), T text; a text in
// an I or R column prints the number it starts with (0 or 0.000 for none).
// [sort] is nosort (default), rowsort or valuesort. Expected values come one
// per line; a query without "----" expects no rows. NULL prints as "NULL",
// an empty text as "(empty)", control characters of a text as "@". An
// expected "N values hashing to <md5>" compares the count and the MD5 of
// the values, each followed by "\n", in the order the sort gives. Queries
// with the same label must give the same values.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class TTOLVANQuery;

// This engine's name for skipif and onlyif.
inline constexpr std::string_view SqlLogicDatabaseName = "tolvan";

struct TSqlLogicTotals {
  int Records = 0;
  int Failed = 0;
  int Skipped = 0;  // by skipif / onlyif
  int Refused = 0;  // refused at preparation and counted as skipped
};

class TSqlLogicRunner {
 public:
  // `refusalsSkipped`: a record the dialect refuses at preparation (11949)
  // is counted as skipped instead of failed.
  TSqlLogicRunner(TTOLVANQuery& query, std::ostream& out, bool refusalsSkipped = false)
      : Query_(query), Out_(out), RefusalsSkipped_(refusalsSkipped) {}

  // Runs the records of `text`; failures are reported as "<file>:<line>: ".
  TSqlLogicTotals Run(const std::string& fileName, std::string_view text);
  // Reads the file and runs it; an unreadable file counts as one failure.
  TSqlLogicTotals RunFile(const std::string& path);

  // The value texts of the open query's rows, row after row, by the type
  // letters (a column past them goes by its field type).
  std::vector<std::string> ResultValues(std::string_view types);
  static std::string HashOf(const std::vector<std::string>& values);

 private:
  struct TRecord;
  void RunRecord(const std::string& fileName, TRecord& record, TSqlLogicTotals& totals);
  void RunStatement(const std::string& fileName, TRecord& record, TSqlLogicTotals& totals);
  void RunQuery(const std::string& fileName, TRecord& record, TSqlLogicTotals& totals);
  void Fail(const std::string& fileName, const TRecord& record, const std::string& expected,
            const std::string& got, TSqlLogicTotals& totals);

  TTOLVANQuery& Query_;
  std::ostream& Out_;
  bool RefusalsSkipped_;
  int HashThreshold_ = 0;
  std::map<std::string, std::string> Labels_;
};

}  // namespace tolvan
