// The grammar of the table maintenance statements (EMPTY, OPTIMIZE, EXPORT,
// IMPORT, VERIFY, REPAIR, UPGRADE, DROP and RENAME TABLE, DROP INDEX) and of
// the transaction statements.
#include <string>

#include "engine/base/fieldtypes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"

namespace tolvan {

void TDataQuery::ParseMaintenance() {
  TExpressionParser& p = P();
  ParseIfExists(IfExists);
  TargetName = ParseTableName();
  switch (Kind) {
    case skOptimizeTable:
      if (SkipWord("ON")) {
        if (!p.IsNameToken()) p.RaiseExpected("index name");
        IndexName = TakeName(MaxSqlIndexNameLength, "Index name");
      }
      if (SkipWord("NOBACKUP")) NoBackup = true;
      break;
    case skExportTable:
    case skImportTable:
      if (SkipWord("EXCLUSIVE")) FileExclusive = true;
      ExpectWord(Kind == skExportTable ? "TO" : "FROM");
      // A path goes in double quotes or brackets; a string is refused, so
      // that a file name is always written as a name.
      if (!p.IsNameToken()) p.RaiseExpected("file name");
      FileName = TakeName(MaxShortTextLength, "File name");
      ParseFileOptions();
      break;
    case skRepairTable:
      if (SkipWord("FORCEINDEXREBUILD")) ForceIndexRebuild = true;
      break;
    case skRenameTable:
      ExpectWord("TO");
      NewName = ParseTableName();
      break;
    case skDropIndex:
      if (p.SkipToken('.')) {
        if (!p.IsNameToken()) p.RaiseExpected("index name");
        IndexName = TakeName(MaxSqlIndexNameLength, "Index name");
      }
      break;
    default: break;
  }
  ExpectEndOfStatement();
}

void TDataQuery::ParseFileOptions() {
  TExpressionParser& p = P();
  if (SkipWord("DELIMITER")) Delimiter = ParseCharConstant();
  if (SkipWord("WITH")) {
    ExpectWord("HEADERS");
    WithHeaders = true;
  }
  if (SkipWord("COLUMNS")) {
    p.ExpectToken('(');
    if (!ColumnNames) ColumnNames.emplace();
    do {
      if (!p.IsNameToken()) p.RaiseExpected("column name");
      ColumnNames->push_back(TakeName(MaxSqlColumnNameLength, "Column name"));
    } while (p.SkipToken(','));
    p.ExpectToken(')');
  }
  if (SkipWord("DATE")) {
    if (!p.IsStringToken()) p.RaiseExpected("date format string");
    DateFormat = TakeName(MaxShortTextLength, "Date format");
  }
  if (SkipWord("TIME")) {
    if (!p.IsStringToken()) p.RaiseExpected("time format string");
    TimeFormat = TakeName(MaxShortTextLength, "Time format");
  }
  if (SkipWord("DECIMAL")) DecimalSeparator = ParseCharConstant();
}

// DELIMITER and DECIMAL: a string constant whose first character counts.
char TDataQuery::ParseCharConstant() {
  TExpTree node = P().ParsePrimary(0);
  V().CheckStringType(*node, false);
  V().ExpectConstant(*node);
  const std::string text = node->IsNull ? std::string() : node->StringValue();
  return text.empty() ? '\0' : text[0];
}

void TDataQuery::ParseStartTransaction() {
  TExpressionParser& p = P();
  if (SkipWord("WITH")) {
    TransactionTables.emplace();
    do {
      TransactionTables->push_back(ParseTableName());
    } while (p.SkipToken(','));
  }
  ExpectEndOfStatement();
}

void TDataQuery::ParseRollback() {
  SkipWord("WORK");
  ExpectEndOfStatement();
}

void TDataQuery::ParseCommit() {
  SkipWord("WORK");
  if (SkipWord("FLUSH")) CommitFlush = true;
  ExpectEndOfStatement();
}

}  // namespace tolvan
