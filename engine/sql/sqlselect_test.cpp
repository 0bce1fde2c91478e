#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

class SqlSelectTest : public SqlExecTest {
 protected:
  SqlSelectTest() {
    // t (id INTEGER, x INTEGER, name VARCHAR(10), f FLOAT); primary on id
    MakeTable("t",
              {MakeField(1, "id", fldINTEGER), MakeField(2, "x", fldINTEGER),
               MakeField(3, "name", fldSTRING, fldstVARCHAR, 10), MakeField(4, "f", fldFLOAT)},
              {Index("", {1}, true)});
    Insert("t", {{int64_t{1}, int64_t{10}, std::string("ann"), 1.0},
                 {int64_t{2}, int64_t{20}, std::string("bob"), 2.0},
                 {int64_t{3}, TTestValue{}, std::string("cy"), 4.0}});
  }
};

TEST_F(SqlSelectTest, PlainRowsComeBackInPrimaryOrder) {
  EXPECT_EQ(Query("SELECT id, name FROM t"),
            (std::vector<std::string>{"1 | ann", "2 | bob", "3 | cy"}));
}

TEST_F(SqlSelectTest, WhereFalseGivesNoRowsAndCountZero) {
  EXPECT_TRUE(Query("SELECT id FROM t WHERE FALSE").empty());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t WHERE FALSE"), std::vector<std::string>{"0"});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), std::vector<std::string>{"3"});
  EXPECT_EQ(Query("SELECT id FROM t WHERE x > 10"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace tolvan
