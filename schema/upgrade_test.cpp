/*
 * Checks the lists of structure statements and column fills without a database: each SQL text is
 * prepared but never executed, and the assertions read the parsed query. The table name kept
 * beside a statement is compared with the one the parser found, so a wrong label fails as well as
 * a syntax error. The tests share no state and each walks the list anew.
 */
#include "schema/upgrade.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/sql/querystatement.h"

namespace lumen {
namespace {

// Callers keep the returned pointer in a local while they read Query, which is reached through it.
// A text the parser refuses leaves here as an exception.
std::unique_ptr<tolvan::TQueryStatement> Parsed(std::string_view sql) {
  auto statement = std::make_unique<tolvan::TQueryStatement>("MyData");
  statement->Prepare(std::string(sql));
  return statement;
}

// A default as written, without the quotes of a text.
std::string Unquoted(const std::string& text) {
  // A pair of quotes needs two characters: a lone quote is both front and back, and size() - 2
  // would wrap around. 'AB' with its quotes is 4 long and yields the 2 characters from position 1.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
    return text.substr(1, text.size() - 2);
  return text;
}

TEST(StructureStatements, TheTablesComeInTheirOrderEachInOneRun) {
  std::vector<std::string_view> tables;
  // A name is taken only when it differs from the last one taken, so a table whose statements are
  // split by another's appears twice and the comparison fails: a, a, b, a gives a, b, a.
  for (const StructureStatement& statement : StructureStatements())
    if (tables.empty() || tables.back() != statement.table) tables.push_back(statement.table);
  EXPECT_EQ(tables, (std::vector<std::string_view>{
                        "clmtype",  "coname",   "eaben",    "epfsch",   "epfsch19", "epfsch21",
                        "empdata",  "leaveadv", "mdaccess", "mnmodcod", "mnpsmain", "payin",
                        "payin2",   "pcbtbl",   "prefer",   "race",     "religion", "socsch",
                        "taxallow", "todo",     "tp1",      "tp1d"}));
}

// Each statement parses, works on its own table and may run again: columns
// are added only when missing, redefined only when present, indexes made
// only when missing, and a missing table is passed over.
TEST(StructureStatements, EveryStatementParsesAndIsSafeToRepeat) {
  for (const StructureStatement& s : StructureStatements()) {
    std::unique_ptr<tolvan::TQueryStatement> statement;
    try {
      statement = Parsed(s.sql);
    } catch (const tolvan::ETOLVANEngineError& error) {
      // Reported without leaving the loop, so one run shows every statement that fails to parse.
      ADD_FAILURE() << s.sql << "\n" << error.what();
      continue;
    }
    const tolvan::TDataQuery& q = *statement->Query;
    EXPECT_EQ(q.TargetName, s.table) << s.sql;
    if (q.Kind == tolvan::skCreateIndex) {
      EXPECT_TRUE(q.IfNotExists) << s.sql;
      // Must stop the test here, since element 0 is read next.
      ASSERT_EQ(q.CreateIndexes.size(), 1u) << s.sql;
      const tolvan::TCreateIndex& index = *q.CreateIndexes[0];
      ASSERT_EQ(index.Columns.size(), 1u) << s.sql;
      // An index on one column carries that column's name.
      EXPECT_EQ(index.Columns[0]->ColumnName, index.IndexName) << s.sql;
      continue;
    }
    ASSERT_EQ(q.Kind, tolvan::skAlterTable) << s.sql;
    EXPECT_TRUE(q.IfExists) << s.sql;
    EXPECT_TRUE(q.CreateIndexes.empty()) << s.sql;
    for (const auto& field : q.CreateFields) {
      // Drops and renames are ruled out altogether, as neither leaves the column under its name
      // for a second run.
      EXPECT_FALSE(field->IsDrop) << s.sql;
      EXPECT_TRUE(field->NewName.empty()) << field->ColumnName;
      if (field->IsAdd) {
        EXPECT_TRUE(field->IfNotExists) << field->ColumnName;
      }
      // Every tax table has cat2k and cat3k; the others may lack a column.
      const bool present =
          s.table == "pcbtbl" && (field->ColumnName == "cat2k" || field->ColumnName == "cat3k");
      if (field->IsRedefine) {
        // The guard is required in both directions: cat2k of pcbtbl must be redefined without it,
        // any other redefined column must have it.
        EXPECT_EQ(field->IfExists, !present) << field->ColumnName;
      }
    }
  }
}

// Each fill parses and follows a statement that adds its column to its
// table.
TEST(StructureStatements, EveryFillFollowsTheAdditionOfItsColumn) {
  for (const AddedColumnFill& fill : AddedColumnFills()) {
    EXPECT_NO_THROW(Parsed(fill.sql)) << fill.sql;
    bool added = false;
    for (const StructureStatement& s : StructureStatements()) {
      if (s.table != fill.table) continue;
      const std::unique_ptr<tolvan::TQueryStatement> alter = Parsed(s.sql);
      // Once found, the flag stays true, so later statements on the same table cannot reset it.
      for (const auto& field : alter->Query->CreateFields)
        added = added || (field->IsAdd && field->ColumnName == fill.column);
    }
    EXPECT_TRUE(added) << fill.sql;
  }
}

TEST(StructureStatements, TextDefaultsFitTheirColumns) {
  // Counts the defaults examined, so the test cannot pass by finding none.
  int texts = 0;
  for (const StructureStatement& s : StructureStatements()) {
    auto statement = Parsed(s.sql);
    for (const auto& field : statement->Query->CreateFields) {
      if (field->DataType != tolvan::fldSTRING || !field->DefaultGiven) continue;
      ++texts;
      // The quotes are not part of the value: a default of 'N' is 3 characters as written but fits
      // a column of size 1.
      EXPECT_LE(Unquoted(field->DefaultValue).size(), field->Size)
          << s.table << "." << field->ColumnName << " " << field->DefaultValue;
    }
  }
  EXPECT_GT(texts, 0);
}

TEST(StructureStatements, EncryptedTablesTakeTheTablePassword) {
  // A set, because several statements may name the same table.
  std::set<std::string_view> encrypted;
  for (const StructureStatement& s : StructureStatements()) {
    auto statement = Parsed(s.sql);
    // A statement that says nothing about encryption is left out; one that explicitly turns it off
    // goes on and fails below.
    if (!statement->Query->EncryptedGiven) continue;
    encrypted.insert(s.table);
    EXPECT_TRUE(statement->Query->Encrypted) << s.sql;
    EXPECT_EQ(statement->Query->Password, "plumwinter7") << s.sql;
  }
  EXPECT_EQ(encrypted,
            (std::set<std::string_view>{"coname", "mdaccess", "mnmodcod", "mnpsmain", "prefer"}));
}

}  // namespace
}  // namespace lumen
