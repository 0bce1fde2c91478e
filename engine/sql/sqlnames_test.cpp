// Table names in SQL text: the dialect's "\" and '/' both separate the
// database part, which names a folder ('/' separators) or the in-memory
// database, from the bare table name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"
#include "engine/sql/sqlitems.h"

namespace tolvan {
namespace {

struct TNameCase {
  const char* Name;
  const char* Written;
  const char* Database;
  const char* Table;
};

class SqlTableNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(SqlTableNames, SplitIntoDatabaseAndTable) {
  std::string database, table;
  SplitSqlTableName(GetParam().Written, database, table);
  EXPECT_EQ(database, GetParam().Database);
  EXPECT_EQ(table, GetParam().Table);
}

const TNameCase kNameCases[] = {
    {"Bare", "emp", "", "emp"},
    {"WithExtension", "emp.dat", "", "emp"},
    {"MemoryBackslash", "Memory\\x", "Memory", "x"},
    {"MemorySlash", "Memory/x", "Memory", "x"},
    {"BackslashFolders", "\\data\\pay\\emp", "/data/pay", "emp"},
    {"MixedSeparators", "/data\\pay/emp.dat", "/data/pay", "emp"},
    {"RootFolder", "\\emp", "/", "emp"},
    {"RelativeFolder", "pay\\emp", "pay", "emp"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlTableNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A quoted path written with backslashes reads the table of that folder.
TEST_F(SqlExecTest, QuotedBackslashPathReadsTheTableOfThatFolder) {
  ScratchDir other{"lumen_sqlnames"};
  MakeTableInFolder(other.Path().string(), "far");
  std::string path = other.Path().string() + "/far";
  for (char& c : path)
    if (c == '/') c = '\\';
  Query("INSERT INTO \"" + path + "\" VALUES (7)");
  EXPECT_EQ(Query("SELECT x FROM \"" + path + "\""), std::vector<std::string>{"7"});
}

}  // namespace
}  // namespace tolvan
