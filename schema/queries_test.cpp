/*
 * Checks the stored query list against itself and against the engine's own parsing, without
 * opening a database. Each test walks StoredQueries() and compares what an entry declares with
 * what its text yields: Scan supplies the parameter marks and the reach of the first statement,
 * and TQueryStatement then parses the statement that Scan cut out. Failures carry the query's
 * name, so one run can report several entries.
 */
#include "schema/queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sql/querystatement.h"

namespace lumen {
namespace {

// The text of a query cut as the query component cuts it: the first
// statement with its ":name" marks as "?", the names of the marks in text
// order, and whether the statement took the whole text.
struct ScannedText {
  std::string statement;
  std::vector<std::string> marks;
  bool whole = false;
};

ScannedText Scan(std::string_view sql) {
  ScannedText scanned;
  tolvan::TTOLVANParams params;
  int position = 1, line = 1, column = 1, statementLine = 1, statementColumn = 1;
  params.ParseStatement(sql, position, line, column, statementLine, statementColumn, true,
                        scanned.statement);
  for (int i = 0; i < params.Count(); ++i) scanned.marks.push_back(params.Items(i)->Name());
  // Positions count from 1, so a scan that used up a 10-character text stands at 11, while 10 or
  // less means text is left behind the first statement. An empty text counts as whole, since the
  // starting position 1 is already past its size 0.
  scanned.whole = position > static_cast<int>(sql.size());
  return scanned;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char is needed because toupper is undefined for a negative char value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

TEST(StoredQueries, NamesAreUniqueInAnyCaseAndFoundByName) {
  std::set<std::string> seen;
  for (const StoredQuery& query : StoredQueries()) {
    EXPECT_TRUE(seen.insert(Upper(query.name)).second) << query.name;
    // Addresses are compared, not contents: the lookup has to return the very element of the list,
    // which also requires each call of StoredQueries() to give the same storage.
    EXPECT_EQ(FindStoredQuery(query.name), &query);
    EXPECT_EQ(FindStoredQuery(Upper(query.name)), &query);
  }
  // Adding or removing a stored query means changing this number too.
  EXPECT_EQ(seen.size(), 65u);
  EXPECT_EQ(FindStoredQuery("qryNoSuch"), nullptr);
  EXPECT_EQ(FindStoredQuery(""), nullptr);
}

TEST(StoredQueries, TheControlDatabaseServesModulesCountriesAndTheTaxTable) {
  std::set<std::string_view> control;
  for (const StoredQuery& query : StoredQueries()) {
    if (query.database == "MyControl")
      control.insert(query.name);
    else
      EXPECT_EQ(query.database, "MyData") << query.name;
  }
  // The set is compared whole, so a query moved to or from the control database fails here until
  // this list is changed. The order in the module does not matter.
  EXPECT_EQ(control, (std::set<std::string_view>{"qryCountry", "qryModule", "qryPcbtbl"}));
}

TEST(StoredQueries, ParametersAreTheMarksOfTheTextEachOnce) {
  for (const StoredQuery& query : StoredQueries()) {
    const ScannedText scanned = Scan(query.sql);
    EXPECT_TRUE(scanned.whole) << query.name << ": more than one statement";
    // A name marked twice in a text collapses to one entry here, whereas a name listed twice in
    // the definition fails the insert below. Comparing the two sets then catches both a mark
    // without a parameter and a parameter without a mark.
    std::set<std::string> marks(scanned.marks.begin(), scanned.marks.end());
    std::set<std::string> params;
    for (const QueryParamDef& param : query.params) {
      EXPECT_TRUE(params.insert(std::string(param.name)).second) << query.name << " " << param.name;
      EXPECT_NE(param.type, tolvan::ftUnknown) << query.name << " " << param.name;
    }
    EXPECT_EQ(params, marks) << query.name;
  }
}

// Parameters are typed by the letter their names start with; a few money
// and time ranges differ.
TEST(StoredQueries, ParameterTypesFollowTheirPrefix) {
  for (const StoredQuery& query : StoredQueries())
    for (const QueryParamDef& param : query.params) {
      // A name starting with any other letter keeps ftUnknown and so fails for a typed parameter;
      // the test above rejects parameters that are themselves ftUnknown.
      tolvan::TFieldType expected = tolvan::ftUnknown;
      switch (param.name[0]) {
        case 'c': expected = tolvan::ftString; break;
        case 'n': expected = tolvan::ftInteger; break;
        case 'l': expected = tolvan::ftBoolean; break;
        case 'd': expected = tolvan::ftDate; break;
      }
      // The exceptions come after the switch because they override it: a name beginning with
      // nTdedn is first given ftInteger by its "n" and then ftBCD here.
      if (param.name.starts_with("nTdedn")) expected = tolvan::ftBCD;
      if (param.name == "dStart" || param.name == "dEnd") expected = tolvan::ftDateTime;
      EXPECT_EQ(param.type, expected) << query.name << " " << param.name;
    }
}

TEST(StoredQueries, EveryTextParsesButTheGeneralQuerysEmptyOne) {
  for (const StoredQuery& query : StoredQueries()) {
    if (query.name == "qryTemp") {
      EXPECT_TRUE(query.sql.empty());
      EXPECT_TRUE(query.live);
      continue;
    }
    EXPECT_EQ(query.sql.find('\n'), std::string_view::npos) << query.name;
    tolvan::TQueryStatement statement("MyData");
    try {
      // The parser is given the text with "?" in place of the names, as Scan returns it.
      statement.Prepare(Scan(query.sql).statement);
    } catch (const tolvan::ETOLVANEngineError& error) {
      ADD_FAILURE() << query.name << ": " << error.what();
      continue;
    }
    // An assertion rather than an expectation, because the next line dereferences the pointer; a
    // null ends the whole test, not just this query.
    ASSERT_NE(statement.Query, nullptr) << query.name;
    EXPECT_EQ(statement.Query->Kind, tolvan::skSelect) << query.name;
  }
}

}  // namespace
}  // namespace lumen
