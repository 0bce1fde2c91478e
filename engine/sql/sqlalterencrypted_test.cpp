// ALTER TABLE of an encrypted table that names no password keeps the
// table's own password: the columns change and the table stays encrypted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

class SqlAlterEncryptedTest : public SqlExecTest {};

TEST_F(SqlAlterEncryptedTest, AnAlterWithoutPasswordKeepsTheTablesPassword) {
  Session->AddPassword("Kunci#1");
  Run("CREATE TABLE secret (k INTEGER, name VARCHAR(10), ENCRYPTED WITH 'Kunci#1')");
  Insert("secret", {{int64_t{1}, "one"}});
  for (const char* alter : {"ALTER TABLE secret ADD note VARCHAR(20) DEFAULT 'n'",
                            "ALTER TABLE secret REDEFINE name VARCHAR(30) DEFAULT 'x'"}) {
    SCOPED_TRACE(alter);
    EXPECT_NO_THROW(Run(alter));
  }
  EXPECT_EQ(Query("SELECT k, name, note FROM secret"), std::vector<std::string>{"1 | one | n"});
  TDataCursor cursor(*Db);
  cursor.SetTableName("secret");
  EXPECT_TRUE(cursor.GetTableEncrypted());
  EXPECT_EQ(cursor.GetTablePassword(), "Kunci#1");
  Session->RemovePassword("Kunci#1");
  uint16_t code = 0;
  ErrorOf([&] { Query("SELECT k FROM secret"); }, &code);
  EXPECT_NE(code, 0);
}

}  // namespace
}  // namespace tolvan
