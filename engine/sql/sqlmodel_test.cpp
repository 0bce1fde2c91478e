// The parsed model of statements, checked field by field.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/charset.h"
#include "engine/base/fieldtypes.h"
#include "engine/sql/querystatement.h"

namespace tolvan {
namespace {

// A statement prepared from `text`; the test fails when it is refused.
std::unique_ptr<TQueryStatement> Prepared(const std::string& text) {
  // The statement is returned even after a refusal, so a caller that reads its model goes on with
  // whatever preparation left.
  auto statement = std::make_unique<TQueryStatement>("MyData");
  try {
    statement->Prepare(text);
  } catch (const std::exception& e) {
    // ADD_FAILURE records the failure and continues. A fatal ASSERT would not compile here,
    // because the function returns a value.
    ADD_FAILURE() << text << ": " << e.what();
  }
  return statement;
}

struct TKindCase {
  const char* Text;
  uint8_t Kind;
};

std::ostream& operator<<(std::ostream& out, const TKindCase& c) { return out << c.Text; }

class SqlStatementKind : public ::testing::TestWithParam<TKindCase> {};

// The kind is held both by the statement and by its query, and the two must agree. CREATE, DROP
// and START need more than the first word to be told apart, and the lower-case select shows that
// letter case does not matter.
TEST_P(SqlStatementKind, FollowsTheFirstWords) {
  auto s = Prepared(GetParam().Text);
  ASSERT_NE(s->Query, nullptr);
  EXPECT_EQ(s->Kind, GetParam().Kind);
  EXPECT_EQ(s->Query->Kind, GetParam().Kind);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SqlStatementKind,
                         ::testing::Values(TKindCase{"select * from Employee", skSelect},
                                           TKindCase{"INSERT INTO t VALUES (1)", skInsert},
                                           TKindCase{"UPDATE t SET a = 1", skUpdate},
                                           TKindCase{"DELETE FROM t", skDelete},
                                           TKindCase{"CREATE TABLE t (a INTEGER)", skCreateTable},
                                           TKindCase{"ALTER TABLE t DROP a", skAlterTable},
                                           TKindCase{"EMPTY TABLE t", skEmptyTable},
                                           TKindCase{"OPTIMIZE TABLE t", skOptimizeTable},
                                           TKindCase{"EXPORT TABLE t TO x", skExportTable},
                                           TKindCase{"IMPORT TABLE t FROM x", skImportTable},
                                           TKindCase{"VERIFY TABLE t", skVerifyTable},
                                           TKindCase{"REPAIR TABLE t", skRepairTable},
                                           TKindCase{"UPGRADE TABLE t", skUpgradeTable},
                                           TKindCase{"DROP TABLE t", skDropTable},
                                           TKindCase{"RENAME TABLE t TO u", skRenameTable},
                                           TKindCase{"CREATE INDEX i ON t (a)", skCreateIndex},
                                           TKindCase{"DROP INDEX t.i", skDropIndex},
                                           TKindCase{"START TRANSACTION", skStartTransaction},
                                           TKindCase{"ROLLBACK", skRollback},
                                           TKindCase{"COMMIT", skCommit}),
                         [](const ::testing::TestParamInfo<TKindCase>& info) {
                           // The name is built from the kind alone, so each kind can be listed
                           // only once; googletest refuses duplicate test names.
                           return "Kind" + std::to_string(info.param.Kind);
                         });

// A single comma decides whose description it is. Without it DESCRIPTION belongs to column b, with
// it to the table, and the field count of 2 shows that the table form is not read as a third
// column.
TEST(SqlModel, ColumnDescriptionAndTableDescription) {
  auto column = Prepared("CREATE TABLE t (a INTEGER, b CHAR(20) DESCRIPTION 'x')");
  const TDataQuery& q1 = *column->Query;
  ASSERT_EQ(q1.CreateFields.size(), 2u);
  EXPECT_EQ(q1.CreateFields[1]->ColumnName, "b");
  EXPECT_EQ(q1.CreateFields[1]->DataType, fldSTRING);
  EXPECT_EQ(q1.CreateFields[1]->Size, 20);
  EXPECT_TRUE(q1.CreateFields[1]->DescriptionGiven);
  EXPECT_EQ(q1.CreateFields[1]->Description, "x");
  EXPECT_FALSE(q1.DescriptionGiven);
  EXPECT_EQ(column->TableName, "t");

  auto table = Prepared("CREATE TABLE t (a INTEGER, b CHAR(20), DESCRIPTION 'x')");
  const TDataQuery& q2 = *table->Query;
  ASSERT_EQ(q2.CreateFields.size(), 2u);
  EXPECT_FALSE(q2.CreateFields[1]->DescriptionGiven);
  EXPECT_TRUE(q2.DescriptionGiven);
  EXPECT_EQ(q2.Description, "x");
}

// The options follow the last column without a comma, and the minor version comes before the major
// one here, so each value must land in its own field.
TEST(SqlModel, TableOptionsAfterTheLastColumn) {
  auto s = Prepared(
      "CREATE TABLE IF NOT EXISTS db\\t (a INTEGER INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 "
      "LOCALE CODE 1033 ENCRYPTED WITH 'pw' USER MINOR VERSION 7 USER MAJOR VERSION 3 "
      "LAST AUTOINC 99)");
  const TDataQuery& q = *s->Query;
  EXPECT_TRUE(q.IfNotExists);
  // The query keeps the target as written, with its database part, while the statement's TableName
  // checked at the end holds only the table.
  EXPECT_EQ(q.TargetName, "db\\t");
  EXPECT_EQ(q.IndexPageSize, 8192);
  EXPECT_TRUE(q.IndexPageSizeGiven);
  EXPECT_EQ(q.BlobBlockSize, 1024);
  EXPECT_TRUE(q.LocaleGiven);
  EXPECT_EQ(q.LocaleID, 1033u);
  EXPECT_TRUE(q.Encrypted);
  EXPECT_EQ(q.Password, "pw");
  EXPECT_EQ(q.UserMajorVersion, 3);
  EXPECT_EQ(q.UserMinorVersion, 7);
  EXPECT_TRUE(q.UserMajorVersionGiven && q.UserMinorVersionGiven);
  EXPECT_EQ(q.LastAutoInc, 99);
  EXPECT_TRUE(q.RestructureNeeded);
  EXPECT_EQ(s->TableName, "t");
}

// Both spellings must give the same model: one key without a name over column a, with NOT NULL
// recorded on the column.
TEST(SqlModel, PrimaryKeyOnTheColumnOrAfterTheColumns) {
  for (const char* text : {"CREATE TABLE t (a INTEGER NOT NULL PRIMARY KEY, b CHAR(10))",
                           "CREATE TABLE t (a INTEGER NOT NULL, b CHAR(10), PRIMARY KEY (a))"}) {
    auto s = Prepared(text);
    const TDataQuery& q = *s->Query;
    ASSERT_EQ(q.CreateIndexes.size(), 1u) << text;
    const TCreateIndex& key = *q.CreateIndexes[0];
    EXPECT_EQ(key.IndexName, "") << text;
    // Unique stays false for a plain primary key. It is set when UNIQUE is written before PRIMARY
    // KEY, as the test of the key actions shows.
    EXPECT_FALSE(key.Unique) << text;
    ASSERT_EQ(key.Columns.size(), 1u) << text;
    EXPECT_EQ(key.Columns[0]->ColumnName, "a") << text;
    EXPECT_TRUE(q.CreateFields[0]->Required && q.CreateFields[0]->RequiredGiven) << text;
  }
}

TEST(SqlModel, ColumnAttributesInTheirOrder) {
  auto s = Prepared(
      "CREATE TABLE t (a INTEGER DEFAULT -5 MIN 0, b VARCHAR(8) NULLABLE UNIQUE DEFAULT 'x y' "
      "MAXIMUM 'zz' CHARCASE UPPER, c BLOB COMPRESS 6, d DECIMAL(12,2) DEFAULT CURRENT_DATE, "
      "CONSTRAINT pk NOCASE PRIMARY KEY (b DESC, a) COMPRESS FULL)");
  const TDataQuery& q = *s->Query;
  ASSERT_EQ(q.CreateFields.size(), 4u);
  const TCreateField& a = *q.CreateFields[0];
  // Defaults and limits are kept as texts: the sign stays in "-5", quotes are removed from 'x y',
  // and CURRENT_DATE further down is stored by its name, not as a date.
  EXPECT_EQ(a.DefaultValue, "-5");
  EXPECT_EQ(a.MinValue, "0");
  EXPECT_TRUE(a.DefaultGiven && a.MinGiven);
  EXPECT_FALSE(a.MaxGiven);
  const TCreateField& b = *q.CreateFields[1];
  // NULLABLE sets RequiredGiven and leaves Required false, which tells a column declared nullable
  // from one where nothing was said.
  EXPECT_TRUE(b.RequiredGiven);
  EXPECT_FALSE(b.Required);
  EXPECT_EQ(b.DefaultValue, "x y");
  EXPECT_EQ(b.MaxValue, "zz");
  EXPECT_EQ(b.CharCase, 2);
  EXPECT_EQ(q.CreateFields[2]->Compression, 6);
  EXPECT_TRUE(q.CreateFields[2]->CompressionGiven);
  EXPECT_EQ(q.CreateFields[3]->DataType, fldBCD);
  EXPECT_EQ(q.CreateFields[3]->Scale, 2);
  EXPECT_EQ(q.CreateFields[3]->DefaultValue, "CURRENT_DATE");
  // Column-level keys come first, in column order, then the table-level key.
  ASSERT_EQ(q.CreateIndexes.size(), 2u);
  // UNIQUE on column b makes an index of its own, named after the column.
  EXPECT_TRUE(q.CreateIndexes[0]->Unique);
  EXPECT_EQ(q.CreateIndexes[0]->IndexName, "b");
  const TCreateIndex& key = *q.CreateIndexes[1];
  EXPECT_TRUE(key.NoCase);
  EXPECT_FALSE(key.Unique);
  EXPECT_EQ(key.Compression, icFull);
  // The key columns keep the order of the key's list, b then a, not the order in the table, and
  // DESC applies only to the column it follows.
  ASSERT_EQ(key.Columns.size(), 2u);
  EXPECT_TRUE(key.Columns[0]->Descending);
  EXPECT_FALSE(key.Columns[1]->Descending);
  EXPECT_EQ(key.Line, 1);
  // Columns count from 1 over the joined literal, which is one line. The 173 characters before it
  // put the word CONSTRAINT at 174, so the position is that of the whole clause and not of PRIMARY
  // KEY.
  EXPECT_EQ(key.Column, 174);
}

// The two constants are first joined to "and the of" and then split at the blanks. Without the
// blank after "the" the list would hold "theof".
TEST(SqlModel, TextIndexWithWordsAndCharacters) {
  auto s = Prepared(
      "CREATE TABLE t (a MEMO, TEXT INDEX (a) STOP WORDS 'and the ' + 'of' SPACE CHARS '-/' "
      "INCLUDE CHARS '@')");
  const TDataQuery& q = *s->Query;
  ASSERT_NE(q.TextIndex, nullptr);
  ASSERT_EQ(q.TextIndex->Columns.size(), 1u);
  EXPECT_EQ(q.StopWords, (std::vector<std::string>{"and", "the", "of"}));
  EXPECT_TRUE(q.StopWordsGiven && q.SpaceCharsGiven && q.IncludeCharsGiven);
  EXPECT_TRUE(CharInSet(q.SpaceChars, '/'));
  // '@' is given only as an include character, so finding it here would mean that the two sets
  // were mixed up.
  EXPECT_FALSE(CharInSet(q.SpaceChars, '@'));
  EXPECT_TRUE(CharInSet(q.IncludeChars, '@'));
  EXPECT_EQ(q.CreateFields[0]->SubType, fldstMEMO);

  // An empty column list still creates the text index object, so a present but empty index differs
  // from none at all, where the pointer would be null.
  auto empty = Prepared("CREATE TABLE t (a INTEGER TEXT INDEX ())");
  ASSERT_NE(empty->Query->TextIndex, nullptr);
  EXPECT_TRUE(empty->Query->TextIndex->Columns.empty());
  EXPECT_FALSE(empty->Query->StopWordsGiven);
}

// Added, dropped and redefined columns share one list in the order written, and a flag on each
// entry tells the action. Code that walks CreateFields therefore has to look at the flags before
// it treats an entry as a new column.
TEST(SqlModel, ThreeAlterActionsInOneStatement) {
  auto s = Prepared(
      "ALTER TABLE IF EXISTS t ADD c INTEGER AT 2, DROP b, REDEFINE a aa SMALLINT DESCRIPTION "
      "'new' NOBACKUP");
  const TDataQuery& q = *s->Query;
  EXPECT_TRUE(q.IfExists);
  // NOBACKUP comes right after the last action's description without a comma, yet it belongs to
  // the statement.
  EXPECT_TRUE(q.NoBackup);
  ASSERT_EQ(q.CreateFields.size(), 3u);
  const TCreateField& add = *q.CreateFields[0];
  EXPECT_TRUE(add.IsAdd);
  EXPECT_EQ(add.ColumnName, "c");
  EXPECT_EQ(add.DataType, fldINTEGER);
  EXPECT_EQ(add.Position, 2);
  const TCreateField& drop = *q.CreateFields[1];
  EXPECT_TRUE(drop.IsDrop);
  EXPECT_EQ(drop.ColumnName, "b");
  const TCreateField& redefine = *q.CreateFields[2];
  EXPECT_TRUE(redefine.IsRedefine);
  // In REDEFINE the first name is the existing column and the second its new name; the type
  // follows both.
  EXPECT_EQ(redefine.ColumnName, "a");
  EXPECT_EQ(redefine.NewName, "aa");
  EXPECT_EQ(redefine.DataType, fldSMALLINT);
  EXPECT_EQ(redefine.Description, "new");
}

// NOT must not be taken for a new name or a type. NewName stays empty and DataType stays 0, which
// is how the model shows that neither was given.
TEST(SqlModel, RedefineOnlyTheRequiredFlag) {
  auto s = Prepared("ALTER TABLE t REDEFINE a NOT NULL");
  const TCreateField& field = *s->Query->CreateFields.at(0);
  EXPECT_EQ(field.ColumnName, "a");
  EXPECT_EQ(field.NewName, "");
  EXPECT_EQ(field.DataType, 0);
  EXPECT_TRUE(field.Required && field.RequiredGiven);
}

// Key actions go to CreateIndexes, with the same action flags as columns, and leave CreateFields
// empty.
TEST(SqlModel, AlterKeyActions) {
  auto s = Prepared(
      "ALTER TABLE t ADD UNIQUE PRIMARY KEY (a), DROP CONSTRAINT k PRIMARY KEY, REDEFINE "
      "PRIMARY KEY (b)");
  const TDataQuery& q = *s->Query;
  ASSERT_EQ(q.CreateIndexes.size(), 3u);
  EXPECT_TRUE(q.CreateIndexes[0]->IsAdd && q.CreateIndexes[0]->Unique);
  EXPECT_TRUE(q.CreateIndexes[1]->IsDrop);
  // The position is that of the action word: 42 characters come before DROP.
  EXPECT_EQ(q.CreateIndexes[1]->Column, 43);
  EXPECT_TRUE(q.CreateIndexes[2]->IsRedefine);
  EXPECT_TRUE(q.CreateFields.empty());
}

TEST(SqlModel, UniqueNoCaseInBothOrders) {
  for (const char* text : {"CREATE UNIQUE NOCASE INDEX i ON t (a DESC)",
                           "CREATE NOCASE UNIQUE INDEX i ON t (a DESC)"}) {
    auto s = Prepared(text);
    const TDataQuery& q = *s->Query;
    EXPECT_EQ(q.Kind, skCreateIndex) << text;
    // The two words are recorded on the query as well as on the index entry, so both places have
    // to agree whichever word comes first.
    EXPECT_TRUE(q.IndexUnique && q.IndexNoCase) << text;
    ASSERT_EQ(q.CreateIndexes.size(), 1u) << text;
    const TCreateIndex& index = *q.CreateIndexes[0];
    EXPECT_TRUE(index.Unique && index.NoCase) << text;
    EXPECT_EQ(index.IndexName, "i") << text;
    EXPECT_EQ(q.TargetName, "t") << text;
    ASSERT_EQ(index.Columns.size(), 1u) << text;
    EXPECT_TRUE(index.Columns[0]->Descending) << text;
  }
}

TEST(SqlModel, MaintenanceStatements) {
  auto drop = Prepared("DROP INDEX t.byname");
  EXPECT_EQ(drop->Query->TargetName, "t");
  EXPECT_EQ(drop->Query->IndexName, "byname");
  // Without a dot the single name is the table's, and the index name stays empty instead of the
  // statement being refused.
  EXPECT_EQ(Prepared("DROP INDEX t")->Query->IndexName, "");
  // ParseMaintenance reads IF EXISTS before the table name and ON before NOBACKUP, so the words
  // have to come in this order.
  auto optimize = Prepared("OPTIMIZE TABLE IF EXISTS t ON byname NOBACKUP");
  EXPECT_TRUE(optimize->Query->IfExists && optimize->Query->NoBackup);
  EXPECT_EQ(optimize->Query->IndexName, "byname");
  EXPECT_TRUE(Prepared("REPAIR TABLE t FORCEINDEXREBUILD")->Query->ForceIndexRebuild);
  auto rename = Prepared("RENAME TABLE t TO \"new name\"");
  EXPECT_EQ(rename->Query->NewName, "new name");
}

// ParseFileOptions tests each option once and in a fixed sequence, so the order used here is the
// one the grammar takes. An option written too early would leave the later ones unread for
// ExpectEndOfStatement.
TEST(SqlModel, ExportWithFileOptions) {
  auto s = Prepared(
      "EXPORT TABLE t EXCLUSIVE TO [c:\\x.txt] DELIMITER '|' WITH HEADERS COLUMNS (a, \"b c\") "
      "DATE 'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','");
  const TDataQuery& q = *s->Query;
  EXPECT_TRUE(q.FileExclusive);
  // The brackets make the path one name, colon and backslash included, and are not part of the
  // result.
  EXPECT_EQ(q.FileName, "c:\\x.txt");
  EXPECT_EQ(q.Delimiter, '|');
  EXPECT_TRUE(q.WithHeaders);
  ASSERT_TRUE(q.ColumnNames.has_value());
  EXPECT_EQ(*q.ColumnNames, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(q.DateFormat, "dd/mm/yyyy");
  EXPECT_EQ(q.TimeFormat, "hh:mm");
  EXPECT_EQ(q.DecimalSeparator, ',');

  // ParseFileOptions writes a field only when its word is present, so the values below are the
  // ones a query holds when no option is given.
  auto defaults = Prepared("IMPORT TABLE t FROM \"/data/x.txt\"");
  EXPECT_EQ(defaults->Query->FileName, "/data/x.txt");
  EXPECT_EQ(defaults->Query->Delimiter, ',');
  EXPECT_EQ(defaults->Query->DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(defaults->Query->TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(defaults->Query->DecimalSeparator, '.');
  // An unset list means that no COLUMNS clause was written, which is not the same as an empty
  // list.
  EXPECT_FALSE(defaults->Query->ColumnNames.has_value());
}

TEST(SqlModel, TransactionStatements) {
  auto start = Prepared("START TRANSACTION WITH a, db\\b");
  ASSERT_TRUE(start->Query->TransactionTables.has_value());
  EXPECT_EQ(*start->Query->TransactionTables, (std::vector<std::string>{"a", "db\\b"}));
  // The list is created only after WITH, so a start without it has no value here instead of an
  // empty list.
  EXPECT_FALSE(Prepared("START TRANSACTION")->Query->TransactionTables.has_value());
  // WORK is skipped without a trace in the model, and FLUSH has to come after it.
  EXPECT_TRUE(Prepared("COMMIT WORK FLUSH")->Query->CommitFlush);
  EXPECT_FALSE(Prepared("COMMIT")->Query->CommitFlush);
  EXPECT_EQ(Prepared("ROLLBACK WORK")->Kind, skRollback);
}

// A name after the table becomes its correlation name, with or without AS, even if it is
// JOINOPTIMIZECOSTS or FULL in that place. EXCLUSIVE is not taken that way. With no such name the
// table's own is used, and for a file path that is the part without folder and extension.
TEST(SqlModel, CorrelationNames) {
  struct {
    const char* Text;
    const char* Correlation;
  } cases[] = {{"SELECT a FROM t x WHERE b = 1", "x"},
               {"SELECT a FROM t WHERE b = 1", "t"},
               {"SELECT a FROM t AS [my t]", "my t"},
               {"SELECT a FROM t JOINOPTIMIZECOSTS", "JOINOPTIMIZECOSTS"},
               {"SELECT a FROM t FULL", "FULL"},
               {"SELECT a FROM \"c:\\data\\t.dat\"", "t"},
               {"SELECT a FROM [Order] EXCLUSIVE", "Order"}};
  for (const auto& c : cases) {
    auto s = Prepared(c.Text);
    ASSERT_EQ(s->Query->SourceTables.size(), 1u) << c.Text;
    EXPECT_EQ(s->Query->SourceTables[0]->CorrelationName, c.Correlation) << c.Text;
  }
  // A path is split in two: the folder takes the place of the database name, and the file name
  // without its extension becomes the table.
  auto path = Prepared("SELECT a FROM \"/data/db/t.dat\" EXCLUSIVE");
  const TSourceTable& table = *path->Query->SourceTables[0];
  EXPECT_EQ(table.TableName, "t");
  EXPECT_EQ(table.DatabaseName, "/data/db");
  EXPECT_TRUE(table.Exclusive);
  EXPECT_EQ(table.Line, 1);
  // "SELECT a FROM " has 14 characters, so the position is that of the opening quote.
  EXPECT_EQ(table.Column, 15);
}

// Eight items cover the ways a result column arises: plain, with and without a new name,
// aggregate, aggregate over an expression, expression over an aggregate, and plain expression.
TEST(SqlModel, SelectListItems) {
  auto s = Prepared(
      "SELECT DISTINCT t.a, b AS bee, c cee, SUM(d), COUNT(*), AVG(e * 2), SUM(f) + 1 AS total, "
      "UPPER(g) FROM t");
  const TDataQuery& q = *s->Query;
  EXPECT_TRUE(q.Distinct);
  ASSERT_EQ(q.ResultFields.size(), 8u);
  const auto& f = q.ResultFields;
  EXPECT_EQ(f[0]->ColumnName, "a");
  EXPECT_EQ(f[0]->TableQualifier, "t");
  EXPECT_EQ(f[0]->ResultName, "a");
  // Tells a result name taken over from the column from one written in the statement, as with
  // "bee" below.
  EXPECT_TRUE(f[0]->NameIsDefault);
  EXPECT_EQ(f[1]->ResultName, "bee");
  EXPECT_FALSE(f[1]->NameIsDefault);
  EXPECT_EQ(f[1]->ColumnName, "b");
  EXPECT_EQ(f[2]->ResultName, "cee");
  EXPECT_EQ(f[3]->AggregateKind, akSum);
  EXPECT_EQ(f[3]->ColumnName, "d");
  // An aggregate without AS has no result name yet at this stage; only its source text is kept.
  EXPECT_EQ(f[3]->ResultName, "");
  EXPECT_FALSE(f[3]->IsExpression);
  EXPECT_EQ(f[3]->ExpressionText, "SUM(d)");
  EXPECT_EQ(f[4]->AggregateKind, akCount);
  EXPECT_EQ(f[4]->ColumnName, "*");
  EXPECT_EQ(f[5]->AggregateKind, akAvg);
  // SUM(d) above names a column directly and is no expression, but e * 2 has to be computed for
  // each row, so this item is both an aggregate and an expression.
  EXPECT_TRUE(f[5]->IsExpression);
  EXPECT_TRUE(q.HasAvg);
  EXPECT_TRUE(f[6]->IsExpression && f[6]->HasAggregates);
  EXPECT_EQ(f[6]->ResultName, "total");
  EXPECT_TRUE(q.HasAggregateExpressions);
  // Only the SUM inside SUM(f) + 1 gets a hidden field. Items that are aggregates as a whole
  // already carry their kind in ResultFields and are not repeated here.
  ASSERT_EQ(q.AggregateFields.size(), 1u);
  const TResultField& hidden = *q.AggregateFields[0];
  EXPECT_TRUE(hidden.IsHiddenAggregate);
  EXPECT_EQ(hidden.AggregateKind, akSum);
  EXPECT_EQ(hidden.ColumnName, "f");
  // The hidden field refers to the very node in the item's tree, the left side of the plus, and
  // not to a copy. Replacing that node would leave the link pointing at the old one.
  EXPECT_EQ(hidden.AggregateNode, f[6]->Expression->Left.get());
  EXPECT_TRUE(f[7]->IsExpression);
  EXPECT_FALSE(f[7]->HasAggregates);
  EXPECT_EQ(f[7]->ExpressionText, "UPPER(g)");
  EXPECT_TRUE(q.HasExpressionColumns);
  // The star in COUNT(*) must not count as a select of all columns.
  EXPECT_FALSE(q.SelectAll);
  EXPECT_TRUE(Prepared("SELECT * FROM t")->SelectAll);
}

TEST(SqlModel, FromListAndJoins) {
  auto s = Prepared(
      "SELECT * FROM (a LEFT OUTER JOIN b ON a.id = b.id) RIGHT JOIN c ON c.id = b.id, d "
      "INNER JOIN e x ON x.id = ? WHERE a.v > ? GROUP BY a.v, 2 HAVING COUNT(*) > 1 "
      "ORDER BY a.v DESC, 1 NOCASE TOP 5 LOCALE \"ANSI Standard\" NOJOINOPTIMIZE "
      "JOINOPTIMIZECOSTS");
  const TDataQuery& q = *s->Query;
  ASSERT_EQ(q.SourceTables.size(), 5u);
  // Tables are numbered from 1 in text order, across the parentheses and the comma: a, b, c, d, e
  // give 1 to 5.
  for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(q.SourceTables[i]->Number, i + 1);
  EXPECT_EQ(q.SourceTables[4]->CorrelationName, "x");
  // Five tables give three joins, because d is joined to nothing by its comma and a opens the
  // list.
  ASSERT_EQ(q.JoinExpressions.size(), 3u);
  EXPECT_EQ(q.JoinExpressions[0]->Type, jtLeftOuter);
  // A join is tied to the table on its right, here b.
  EXPECT_EQ(q.JoinExpressions[0]->Table, q.SourceTables[1].get());
  EXPECT_EQ(q.JoinExpressions[1]->Type, jtRightOuter);
  EXPECT_EQ(q.JoinExpressions[2]->Type, jtInner);
  EXPECT_TRUE(q.HasJoins && q.HasWhere && q.HasGroupBy && q.HasHaving && q.HavingGiven);
  ASSERT_EQ(q.GroupBy.size(), 2u);
  EXPECT_EQ(q.GroupBy[0]->TableQualifier, "a");
  // A number in GROUP BY or ORDER BY is kept as a column number to be matched with the select
  // list.
  EXPECT_EQ(q.GroupBy[1]->ColumnNumber, 2);
  ASSERT_EQ(q.OrderBy.size(), 2u);
  EXPECT_TRUE(q.OrderBy[0]->Descending);
  EXPECT_EQ(q.OrderBy[0]->ItemText, "a.v");
  EXPECT_EQ(q.OrderBy[1]->ColumnNumber, 1);
  // NOCASE follows the last item but is recorded for the whole ORDER BY.
  EXPECT_TRUE(q.OrderByNoCase);
  EXPECT_EQ(q.Top, 5);
  EXPECT_TRUE(q.LocaleGiven);
  EXPECT_TRUE(q.NoJoinOptimize && q.JoinOptimizeCosts);
  // One marker stands in a join condition and one in WHERE; both are counted on the statement.
  EXPECT_EQ(s->ParamCount, 2);
}

// All markers end up in the statement's one list, the one inside the sub-query too, which takes
// its place between those around it. Values given by index depend on this order.
TEST(SqlModel, ParametersInTextOrder) {
  auto s = Prepared(
      "UPDATE t SET a = ?, b = ? + 1 FROM t JOIN u ON u.k = ? WHERE c IN (SELECT d FROM v WHERE "
      "e = ?) AND f = ?");
  ASSERT_EQ(s->ParamCount, 5);
  ASSERT_EQ(s->Params.size(), 5u);
  // Positions counted from 1 in the whole statement text: "UPDATE t SET a = " has 17 characters,
  // so the first marker is at 18. The marker at 94 is not counted from the start of its sub-query.
  const int32_t columns[] = {18, 25, 54, 94, 105};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s->Params[i]->Text, "?");
    EXPECT_EQ(s->Params[i]->Column, columns[i]) << i;
  }
  EXPECT_EQ(s->TableName, "t");
  auto insert = Prepared("INSERT INTO t (a, b) VALUES (?, ?)");
  EXPECT_EQ(insert->ParamCount, 2);
}

TEST(SqlModel, InSubQueryGetsItsOwnQuery) {
  auto s =
      Prepared("SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c NOT IN (SELECT d FROM v))");
  const TDataQuery& q = *s->Query;
  // Only the direct sub-query is listed here. The one inside NOT IN belongs to the sub-query's own
  // list, so code that needs all levels must descend.
  ASSERT_EQ(q.SubQueries.size(), 1u);
  const TDataQuery& sub = *q.SubQueries[0];
  EXPECT_EQ(sub.QueryRole, qrInSubQuery);
  EXPECT_EQ(sub.ParentQuery, &q);
  EXPECT_TRUE(sub.RequestLive);
  EXPECT_EQ(sub.StatementText, "SELECT b FROM u WHERE c NOT IN (SELECT d FROM v)");
  // No ORDER BY is written in the sub-query. One on its first column is added, and OrderByImplicit
  // tells it from an order the statement asked for.
  EXPECT_TRUE(sub.HasOrderBy && sub.OrderByImplicit);
  ASSERT_EQ(sub.OrderBy.size(), 1u);
  EXPECT_EQ(sub.OrderBy[0]->ColumnNumber, 1);
  ASSERT_EQ(sub.SubQueries.size(), 1u);
  EXPECT_EQ(sub.SubQueries[0]->StatementText, "SELECT d FROM v");
  // The IN node carries the sub-query and its text.
  const TExpToken& in = *q.Where;
  ASSERT_EQ(in.Code, eoInSelect);
  EXPECT_EQ(in.GetArgument(1)->QueryLink, &sub);
  EXPECT_EQ(in.GetArgument(1)->Text, sub.StatementText);
  EXPECT_EQ(q.StatementText,
            "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c NOT IN (SELECT d FROM v))");
}

TEST(SqlModel, SetChainOrdersAndLimitsTheWhole) {
  auto s = Prepared(
      "SELECT a FROM t TOP 3 UNION ALL (SELECT a FROM u) INTERSECT SELECT a FROM v EXCEPT "
      "DISTINCT SELECT a FROM w ORDER BY 1 TOP 10");
  const TDataQuery& q = *s->Query;
  // The first SELECT is the query itself, so four SELECTs give three entries, each with the
  // operation that stands before it.
  ASSERT_EQ(q.SetQueries.size(), 3u);
  EXPECT_EQ(q.SetQueries[0]->SetOperation, soUnionAll);
  EXPECT_TRUE(q.SetQueries[0]->InParentheses);
  EXPECT_EQ(q.SetQueries[1]->SetOperation, soIntersect);
  EXPECT_EQ(q.SetQueries[2]->SetOperation, soExcept);
  EXPECT_EQ(q.SetQueries[2]->ParentQuery, &q);
  // ORDER BY 1 TOP 10 follows the last SELECT but is stored on the head query, whose Top ends as
  // 10 and not as the 3 written after its own table.
  EXPECT_FALSE(q.SetQueries[2]->HasOrderBy);
  EXPECT_TRUE(q.HasOrderBy);
  ASSERT_EQ(q.OrderBy.size(), 1u);
  EXPECT_EQ(q.Top, 10);
}

TEST(SqlModel, InsertForms) {
  auto values = Prepared("INSERT INTO t VALUES (1, 'x') COMMIT INTERVAL 100 FLUSH");
  const TDataQuery& v = *values->Query;
  EXPECT_TRUE(v.RequestLive);
  ASSERT_EQ(v.UpdateFields.size(), 1u);
  // Without a column list a single "*" entry stands for all columns, so the number of fields need
  // not match the number of values: one against two here.
  EXPECT_EQ(v.UpdateFields[0]->ColumnName, "*");
  // There is no column text to point at, so the position is that of the word after the table name,
  // VALUES at column 15.
  EXPECT_EQ(v.UpdateFields[0]->ColumnToken->Column, 15);
  ASSERT_EQ(v.UpdateValues.size(), 2u);
  // ValueText is the source text with its quotes, unlike the column defaults above, which are
  // stored without them.
  EXPECT_EQ(v.UpdateValues[1]->ValueText, "'x'");
  EXPECT_EQ(v.CommitInterval, 100u);
  EXPECT_TRUE(v.CommitIntervalGiven && v.CommitFlush);

  for (const char* text :
       {"INSERT INTO t (SELECT * FROM u)", "INSERT INTO t SELECT * FROM u COMMIT INTERVAL 100"}) {
    auto select = Prepared(text);
    const TDataQuery& q = *select->Query;
    ASSERT_EQ(q.SubQueries.size(), 1u) << text;
    EXPECT_EQ(q.SubQueries[0]->QueryRole, qrInsertSelect) << text;
    EXPECT_TRUE(q.SubQueries[0]->SelectAll) << text;
    // In the second form COMMIT follows the table directly and must not be taken for its
    // correlation name.
    EXPECT_EQ(q.SubQueries[0]->SourceTables.at(0)->CorrelationName, "u") << text;
    EXPECT_EQ(q.UpdateFields.at(0)->ColumnName, "*") << text;
  }
  auto columns = Prepared("INSERT INTO t x (a, x.b) VALUES (1, 2)");
  ASSERT_EQ(columns->Query->UpdateFields.size(), 2u);
  EXPECT_EQ(columns->Query->UpdateFields[1]->TableQualifier, "x");
  // ColumnText keeps the column as written, with the qualifier that is also stored on its own.
  EXPECT_EQ(columns->Query->UpdateFields[1]->ColumnText, "x.b");
}

TEST(SqlModel, UpdateAndDeleteWithFromLists) {
  auto update = Prepared(
      "UPDATE t x SET a = u.b FROM t AS x JOIN u ON u.k = x.k WHERE x.c = 1 COMMIT FLUSH "
      "NOJOINOPTIMIZE");
  const TDataQuery& q = *update->Query;
  // The target is named again in the FROM list under the same correlation name and must not be
  // entered twice: t and u make two tables, not three.
  ASSERT_EQ(q.SourceTables.size(), 2u);
  EXPECT_EQ(q.SourceTables[0]->CorrelationName, "x");
  EXPECT_EQ(q.SourceTables[1]->Number, 2);
  EXPECT_TRUE(q.HasJoins && q.HasWhere && q.CommitFlush && q.NoJoinOptimize);
  EXPECT_EQ(q.UpdateValues.at(0)->ValueText, "u.b");

  auto del = Prepared("DELETE FROM t, u WHERE t.a = u.a COMMIT INTERVAL 5 JOINOPTIMIZECOSTS");
  EXPECT_EQ(del->Query->SourceTables.size(), 2u);
  EXPECT_EQ(del->Query->CommitInterval, 5u);
  EXPECT_TRUE(del->Query->JoinOptimizeCosts);
  // With several tables in the list, the first is the statement's table.
  EXPECT_EQ(del->TableName, "t");
}

TEST(SqlModel, SelectIdentityAndTextAfterSemicolon) {
  EXPECT_TRUE(Prepared("SELECT @@IDENTITY")->Query->SelectIdentity);
  // Text after the semicolon is neither parsed nor refused, and the stored statement ends before
  // the semicolon.
  auto s = Prepared("SELECT a FROM t; anything at all");
  EXPECT_EQ(s->Query->StatementText, "SELECT a FROM t");
}

TEST(SqlModel, SelectIntoClearsTheLiveWish) {
  // Built without the helper, because the live wish and the row limit have to be set before
  // Prepare hands them to the query. The same statement is then prepared three times, and each
  // time its model must match the new text.
  TQueryStatement s("MyData");
  s.RequestLive = true;
  s.SetMaxRowCount(50);
  s.Prepare("SELECT a FROM t");
  EXPECT_TRUE(s.Query->RequestLive);
  s.Prepare("SELECT a INTO r FROM t");
  EXPECT_EQ(s.Query->TargetName, "r");
  // INTO names a result table, so the wish set on the statement is dropped for this query, while
  // the row limit still applies.
  EXPECT_FALSE(s.Query->RequestLive);
  EXPECT_EQ(s.Query->MaxRowCount, 50);
  s.Prepare("DELETE FROM t");
  // Other kinds wish a live result and have no row limit.
  EXPECT_TRUE(s.Query->RequestLive);
  EXPECT_EQ(s.Query->MaxRowCount, -1);
}

TEST(SqlModel, LastAutoIncTablesAreRecordedForBinding) {
  TQueryStatement s("MyData");
  s.Prepare("SELECT LASTAUTOINC('db\\orders') FROM t");
  TExpToken& call = *s.Query->ResultFields.at(0)->Expression;
  // The call is verified directly, and the check that follows expects a single entry, so the table
  // must not be recorded twice.
  s.Verifier.Verify(call, false, true);
  ASSERT_EQ(s.Query->AutoIncTables.size(), 1u);
  const TSourceTable& table = *s.Query->AutoIncTables[0];
  EXPECT_EQ(table.TableName, "orders");
  EXPECT_EQ(table.DatabaseName, "db");
  // The call node points at the recorded entry itself, so binding that entry also serves the call.
  EXPECT_EQ(call.SourceLink, &table);
}

}  // namespace
}  // namespace tolvan
