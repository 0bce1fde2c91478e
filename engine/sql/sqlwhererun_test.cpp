// WHERE conditions as cursor filters across executions: a prepared
// statement run again sees the table's current rows through fresh filters,
// and the plan of a live point query.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/datasets/tolvanparams.h"
#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

// Binds the one parameter of `statement` to `value` as a statement would
// have it written: NULL, a quoted text or a number.
void BindOne(TQueryStatement& statement, const std::string& value) {
  TTOLVANParams params;
  TTOLVANParam* param = params.AddParam();
  param->SetName("p");
  if (value == "NULL") {
    param->SetDataType(ftInteger);
    param->Clear();
    param->SetBound(true);
  } else if (value.front() == '\'') {
    param->SetAsString(value.substr(1, value.size() - 2));
  } else {
    param->SetAsLargeInt(std::stoll(value));
  }
  TEngineParams form;
  params.BuildEngineValues(form);
  statement.BindParams(form, 1);
}

class SqlWhereRunTest : public SqlExecTest {
 protected:
  SqlWhereRunTest() { MakeEmpTable(); }
};

struct TRerunCase {
  const char* Name;
  const char* Sql;
  bool Live;
  std::vector<std::string> Before;  // rows of the first run
  std::vector<std::string> After;   // rows once the table changed
};

class SqlRerunCases : public SqlWhereRunTest, public ::testing::WithParamInterface<TRerunCase> {};

// Between the two runs a row is added, one deleted and one changed, each
// inside and outside the condition; indexed conditions (filters answered
// through the index), unindexed ones and the COUNT(*) shortcut alike.
TEST_P(SqlRerunCases, SecondRunSeesTheCurrentRows) {
  const TRerunCase& c = GetParam();
  auto statement = Prepared(c.Sql, c.Live);
  EXPECT_EQ(statement->ResultLive, c.Live);
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Rows(*cursor), c.Before);
  Query("INSERT INTO emp VALUES (4, 'dee', 1)");
  Query("INSERT INTO emp VALUES (5, 'eve', 2)");
  Query("DELETE FROM emp WHERE id = 3");
  Query("UPDATE emp SET dept = 1, name = 'bo' WHERE id = 2");
  statement->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Rows(*cursor), c.After);
  EXPECT_EQ(statement->RowsAffected, static_cast<int32_t>(c.After.size()));
}

const TRerunCase kRerunCases[] = {
    {"IndexedCanned",
     "SELECT id, dept FROM emp WHERE id >= 2",
     false,
     {"2 | 2", "3 | 1"},
     {"2 | 1", "4 | 1", "5 | 2"}},
    {"IndexedLive",
     "SELECT id, dept FROM emp WHERE id >= 2",
     true,
     {"2 | 2", "3 | 1"},
     {"2 | 1", "4 | 1", "5 | 2"}},
    {"PointLive", "SELECT name FROM emp WHERE id = 2", true, {"bob"}, {"bo"}},
    {"StarLive",
     "SELECT * FROM emp WHERE dept = 1",
     true,
     {"1 | ann | 1", "3 | cy | 1"},
     {"1 | ann | 1", "2 | bo | 1", "4 | dee | 1"}},
    {"OrderedByNameLive",
     "SELECT name, id FROM emp WHERE id > 1 ORDER BY name",
     true,
     {"bob | 2", "cy | 3"},
     {"bo | 2", "dee | 4", "eve | 5"}},
    {"TextIndexCanned", "SELECT id FROM emp WHERE name < 'c'", false, {"1", "2"}, {"1", "2"}},
    {"UnindexedCanned", "SELECT id FROM emp WHERE dept = 1", false, {"1", "3"}, {"1", "2", "4"}},
    {"UnindexedLive", "SELECT id FROM emp WHERE dept = 1", true, {"1", "3"}, {"1", "2", "4"}},
    {"CountShortcut", "SELECT COUNT(*) FROM emp WHERE dept = 1", false, {"2"}, {"3"}},
    {"CountShortcutIndexed", "SELECT COUNT(*) FROM emp WHERE id > 1", false, {"2"}, {"3"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlRerunCases, ::testing::ValuesIn(kRerunCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A statement with a parameter: each run's filter is built from that run's
// value.
TEST_F(SqlWhereRunTest, EachRunFiltersByItsOwnParameterValue) {
  const std::pair<int32_t, std::vector<std::string>> runs[] = {
      {2, {"bob"}}, {3, {"cy"}}, {9, {}}, {2, {"bob"}}};
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    auto statement = Prepared("SELECT name FROM emp WHERE id = ?", live);
    ASSERT_EQ(statement->Params.size(), 1u);
    EXPECT_EQ(statement->ResultLive, live);
    TDataCursor* cursor = nullptr;
    for (const auto& [id, expected] : runs) {
      TTOLVANParams params;
      TTOLVANParam* param = params.AddParam();
      param->SetName("id");
      param->SetAsInteger(id);
      TEngineParams form;
      params.BuildEngineValues(form);
      statement->BindParams(form, 1);
      statement->Execute(cursor);
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(Rows(*cursor), expected) << id;
    }
  }
}

// A condition with a parameter is planned at each run from that run's
// value: the plan and the rows equal those of the statement with the value
// written in, whatever value the run before had, on an index or not.
struct TParamPlanCase {
  const char* Name;
  const char* Sql;                  // one "?"
  std::vector<std::string> Values;  // as written in the statement
};

class SqlParamPlanCases : public SqlWhereRunTest,
                          public ::testing::WithParamInterface<TParamPlanCase> {};

TEST_P(SqlParamPlanCases, EachRunPlansAsItsValueWrittenIn) {
  const TParamPlanCase& c = GetParam();
  auto statement = Prepared(c.Sql);
  ASSERT_EQ(statement->Params.size(), 1u);
  for (const std::string& value : c.Values) {
    SCOPED_TRACE(value);
    std::string written = c.Sql;
    written.replace(written.find('?'), 1, value);
    auto literal = Prepared(written);
    TDataCursor* cursor = nullptr;
    literal->Execute(cursor, true);
    const std::string plan = literal->GetPlanText();
    const std::vector<std::string> rows = cursor ? Rows(*cursor) : std::vector<std::string>{};

    TTOLVANParams params;
    TTOLVANParam* param = params.AddParam();
    param->SetName("p");
    if (value.front() == '\'')
      param->SetAsString(value.substr(1, value.size() - 2));
    else
      param->SetAsInteger(std::stoi(value));
    TEngineParams form;
    params.BuildEngineValues(form);
    statement->BindParams(form, 1);
    // A run without a plan first, then one with it.
    statement->Execute(cursor);
    statement->Execute(cursor, true);
    std::string got = statement->GetPlanText();
    for (size_t at = got.find('?'); at != std::string::npos; at = got.find('?', at + 1))
      got.replace(at, 1, value);
    EXPECT_EQ(got, plan);
    if (cursor) {
      EXPECT_EQ(Rows(*cursor), rows);
    }
  }
}

const TParamPlanCase kParamPlanCases[] = {
    {"KeyEqual", "SELECT name FROM emp WHERE id = ?", {"2", "9", "-5", "1"}},
    {"KeyRange", "SELECT name FROM emp WHERE id > ?", {"1", "3", "0"}},
    {"NameEqual", "SELECT id FROM emp WHERE name = ?", {"'bob'", "'zz'", "'ann'"}},
    {"NotIndexed", "SELECT id FROM emp WHERE dept = ?", {"1", "2", "7"}},
    {"KeyOrNotIndexed", "SELECT name FROM emp WHERE id = ? OR dept = 2", {"1", "3"}},
    {"KeyOrKey", "SELECT name FROM emp WHERE id = ? OR name = 'cy'", {"1", "8", "2"}},
    {"UpdateByKey", "UPDATE emp SET dept = 4 WHERE id = ?", {"2", "7", "3"}},
    {"DeleteByName", "DELETE FROM emp WHERE name = ?", {"'nobody'", "'x'"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlParamPlanCases, ::testing::ValuesIn(kParamPlanCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SqlWhereRunTest, LivePointQueryPlanMatchesGolden) {
  auto statement = Prepared("SELECT name FROM emp WHERE id = 2", true);
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor, true);
  EXPECT_EQ(statement->GetPlanText(), Golden("live_where.plan"));
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Rows(*cursor), std::vector<std::string>{"bob"});
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// The result table is emptied and filled again by each run without ending
// the caller's transaction, also when it lies in the database's own folder.
TEST_F(SqlWhereRunTest, RunsInsideATransactionLeaveItOpen) {
  auto select = Prepared("SELECT id, dept FROM emp WHERE dept = 1 ORDER BY dept");
  TDataCursor* cursor = nullptr;
  select->Execute(cursor);
  Query("START TRANSACTION");
  Query("INSERT INTO emp VALUES (4, 'dee', 1)");
  for (int run = 0; run < 2; ++run) {
    select->Execute(cursor);
    EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1 | 1", "3 | 1", "4 | 1"})) << run;
    EXPECT_TRUE(Db->InTransaction) << run;
  }
  Query("ROLLBACK");
  select->Execute(cursor);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1 | 1", "3 | 1"}));
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// A "?" that was given no value refuses the run instead of reading NULL.
// The WHERE is verified again when a parameter's type changes: a text
// where a number is compared is refused at every run that binds one, with
// the error a fresh statement gives, and a number after it is accepted.
TEST_F(SqlWhereRunTest, EachRunVerifiesItsParameterAsBound) {
  // Runs of one type follow each other, so that a verification kept from
  // the run before is met by each change of type, size or NULL flag.
  const std::pair<std::string, std::vector<std::string>> runs[] = {
      {"2", {"bob"}}, {"3", {"cy"}}, {"'abcdefg'", {}}, {"2", {"bob"}}, {"2", {"bob"}},
      {"NULL", {}},   {"NULL", {}},  {"3", {"cy"}},     {"'x'", {}},    {"3", {"cy"}}};
  const char* sql = "SELECT name FROM emp WHERE id = ? AND NOT id < 0";
  auto statement = Prepared(sql);
  for (const auto& [value, expected] : runs) {
    SCOPED_TRACE(value);
    auto fresh = Prepared(sql);
    BindOne(*fresh, value);
    BindOne(*statement, value);
    TDataCursor* cursor = nullptr;
    const std::string error = ErrorOf([&] { fresh->Execute(cursor); });
    EXPECT_EQ(ErrorOf([&] { statement->Execute(cursor); }), error);
    if (error.empty()) {
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(Rows(*cursor), expected);
    }
  }
}

TEST_F(SqlWhereRunTest, AParameterWithoutAValueIsRefused) {
  for (bool live : {true, false}) {
    auto statement = Prepared("SELECT name FROM emp WHERE id = ?", live);
    TDataCursor* cursor = nullptr;
    uint16_t code = 0;
    ErrorOf([&] { statement->Execute(cursor); }, &code);
    EXPECT_EQ(code, TOLVAN_SQLEXEC) << live;
  }
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// A statement with a parameter over one table keeps its condition's filter
// from run to run and only puts each run's value into it. Each run must
// still answer exactly as the statement with that value written in, run on
// a twin of the table: whatever the value before was (another number, one
// no key can hold, NULL, a text with or without a partial "*"), however the
// table changed in between, and also when the statement itself changes or
// removes the rows its filter holds.
struct TKeptFilterCase {
  const char* Name;
  const char* Sql;                  // "{t}" for the table, one "?"
  std::vector<std::string> Values;  // as written in the statement
};

// The emp table and a twin of it that every change is made to alike, so
// that a statement on emp can be held against another on the twin.
class SqlTwinTableTest : public SqlWhereRunTest {
 protected:
  SqlTwinTableTest() { MakeEmpTable("twin"); }

  // `sql` with "{t}" replaced by `table`.
  static std::string On(std::string sql, const std::string& table) {
    sql.replace(sql.find("{t}"), 3, table);
    return sql;
  }
  // Changes both tables alike, inside and outside every condition: adds
  // row `added` and renames row `added` - 1 "bob".
  void ChangeBoth(int added) {
    for (const char* table : {"emp", "twin"}) {
      Run("INSERT INTO " + std::string(table) + " VALUES (" + std::to_string(added) + ", 'b" +
          std::to_string(added) + "', 2)");
      Run("UPDATE " + std::string(table) +
          " SET name = 'bob' WHERE id = " + std::to_string(added - 1));
    }
  }
  // Runs `onTwin`, then `statement`: both must answer the same rows and
  // rows affected, and leave emp as the twin.
  void ExpectSameRun(TQueryStatement& statement, TQueryStatement& onTwin) {
    TDataCursor* expected = nullptr;
    onTwin.Execute(expected);
    TDataCursor* got = nullptr;
    statement.Execute(got);
    ASSERT_EQ(got == nullptr, expected == nullptr);
    if (got) {
      EXPECT_EQ(Rows(*got), Rows(*expected));
    }
    EXPECT_EQ(statement.RowsAffected, onTwin.RowsAffected);
    EXPECT_EQ(Query("SELECT * FROM emp"), Query("SELECT * FROM twin"));
  }
};

class SqlKeptFilterCases : public SqlTwinTableTest,
                           public ::testing::WithParamInterface<TKeptFilterCase> {};

TEST_P(SqlKeptFilterCases, EachRunAnswersAsItsValueWrittenIn) {
  const TKeptFilterCase& c = GetParam();
  auto statement = Prepared(On(c.Sql, "emp"));
  ASSERT_EQ(statement->Params.size(), 1u);
  int added = 10;
  for (const std::string& value : c.Values) {
    SCOPED_TRACE(value);
    // The table changes between runs.
    ChangeBoth(added++);
    std::string written = On(c.Sql, "twin");
    written.replace(written.find('?'), 1, value);
    auto literal = Prepared(written);
    BindOne(*statement, value);
    ASSERT_NO_FATAL_FAILURE(ExpectSameRun(*statement, *literal));
  }
}

const TKeptFilterCase kKeptFilterCases[] = {
    {"SelectByKey",
     "SELECT name, dept FROM {t} WHERE id = ?",
     {"2", "3", "99", "NULL", "1", "5000000000", "10", "2"}},
    {"SelectKeyRange", "SELECT id FROM {t} WHERE id > ?", {"1", "NULL", "11", "-4", "3"}},
    {"SelectByName", "SELECT id FROM {t} WHERE name = ?", {"'bob'", "'b*'", "'zz'", "'ann'"}},
    {"SelectNotIndexed", "SELECT id FROM {t} WHERE dept = ?", {"1", "2", "NULL", "7", "2"}},
    {"SelectKeyFrom",
     "SELECT name FROM {t} WHERE id >= ?",
     {"2", "5000000000", "3", "-5000000000", "11", "NULL", "1"}},
    {"SelectNameFrom", "SELECT id FROM {t} WHERE name >= ?", {"'bob'", "'b*'", "'c'", "'*'"}},
    {"SelectNotName", "SELECT id FROM {t} WHERE name <> ?", {"'bob'", "'*'", "'b*'", "'cy'"}},
    {"UpdateByKey",
     "UPDATE {t} SET name = 'u', dept = dept + 1 WHERE id = ?",
     {"2", "2", "NULL", "3", "77", "10", "1"}},
    {"UpdateTheKey", "UPDATE {t} SET id = id + 100 WHERE id < ?", {"3", "2", "200", "NULL"}},
    {"UpdateSetsAParameter",
     "UPDATE {t} SET name = ?, dept = 4 WHERE id > 1",
     {"'x'", "'a longer name'", "'x'", "'y'"}},
    {"UpdateSetsAConvertedParameter",
     "UPDATE {t} SET dept = ? WHERE id < 3",
     {"7", "NULL", "-2", "3"}},
    {"DeleteByName", "DELETE FROM {t} WHERE name = ?", {"'bob'", "'nobody'", "'b*'", "'cy'"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlKeptFilterCases, ::testing::ValuesIn(kKeptFilterCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An UPDATE or DELETE whose condition is a column equal to a parameter, the
// column alone keying a unique index, looks its one row up by the key. Each
// run must change exactly what the same statement changes through its
// filter (a twin statement run with its plan wanted, which never looks a
// key up), whatever the value (a key held or not, NULL, one no key can
// hold, a text pattern) and however the table changed in between.
struct TKeyRowCase {
  const char* Name;
  const char* Sql;                  // "{t}" for the table, one "?"
  std::vector<std::string> Values;  // as written in the statement
};

class SqlKeyRowCases : public SqlTwinTableTest,
                       public ::testing::WithParamInterface<TKeyRowCase> {
 protected:
  SqlKeyRowCases() {
    for (const char* name : {"tag", "twintag"}) {
      MakeTable(name,
                {MakeField(1, "code", fldSTRING, fldstVARCHAR, 8), MakeField(2, "n", fldINTEGER)},
                {Index("", {1}, true)});
      Insert(name, {{std::string("a1"), int64_t{1}},
                    {std::string("a2"), int64_t{2}},
                    {std::string("b1"), int64_t{3}}});
    }
  }
};

TEST_P(SqlKeyRowCases, EachRunChangesWhatItsFilterWould) {
  const TKeyRowCase& c = GetParam();
  const bool tags = std::string(c.Sql).find("{t}tag") != std::string::npos;
  const std::string table = tags ? "tag" : "emp";
  const std::string twin = tags ? "twintag" : "twin";
  std::string sql = c.Sql;
  if (tags) sql.replace(sql.find("{t}tag"), 6, "{t}");
  auto statement = Prepared(On(sql, table));
  auto filtered = Prepared(On(sql, twin));
  int added = 10;
  for (const std::string& value : c.Values) {
    SCOPED_TRACE(value);
    ChangeBoth(added++);
    BindOne(*statement, value);
    BindOne(*filtered, value);
    TDataCursor* none = nullptr;
    filtered->Execute(none, true);
    statement->Execute(none);
    EXPECT_EQ(statement->RowsAffected, filtered->RowsAffected);
    EXPECT_EQ(Query("SELECT * FROM " + table), Query("SELECT * FROM " + twin));
  }
}

const TKeyRowCase kKeyRowCases[] = {
    {"UpdateByKey",
     "UPDATE {t} SET dept = dept + 1, name = 'k' WHERE id = ?",
     {"2", "3", "99", "NULL", "2", "5000000000", "11", "1"}},
    {"UpdateMovesTheKey", "UPDATE {t} SET id = id + 100 WHERE id = ?", {"2", "102", "3", "2"}},
    {"DeleteByKey", "DELETE FROM {t} WHERE id = ?", {"3", "3", "NULL", "10", "1", "12"}},
    {"UpdateByTextKey",
     "UPDATE {t}tag SET n = n + 10 WHERE code = ?",
     {"'a2'", "'a*'", "'b1'", "'zz'", "'a1'", "'a longer code'"}},
    {"DeleteByTextKey", "DELETE FROM {t}tag WHERE code = ?", {"'a1'", "'b*'", "'a2'", "'a1'"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlKeyRowCases, ::testing::ValuesIn(kKeyRowCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The key looked up in an index of several levels: every key held (the
// first and last of each page among them) and every gap between, below and
// above them, each changing the row its filter would change.
TEST_F(SqlTwinTableTest, KeyRowLookUpFindsEveryKeyOfADeepIndex) {
  constexpr int64_t kRows = 1000;
  std::vector<std::vector<TTestValue>> rows;
  for (int64_t i = 1; i <= kRows; ++i) rows.push_back({2 * i, std::string("r"), int64_t{0}});
  for (const char* name : {"deep", "twindeep"}) {
    MakeTable(name,
              {MakeField(1, "id", fldINTEGER), MakeField(2, "name", fldSTRING, fldstVARCHAR, 8),
               MakeField(3, "n", fldINTEGER)},
              {Index("", {1}, true)});
    Insert(name, rows);
  }
  const std::string sql = "UPDATE {t} SET n = n + 1 WHERE id = ?";
  auto statement = Prepared(On(sql, "deep"));
  auto filtered = Prepared(On(sql, "twindeep"));
  int64_t changed = 0;
  Db->StartTransaction();
  for (int64_t id = -1; id <= 2 * kRows + 2; ++id) {
    BindOne(*statement, std::to_string(id));
    BindOne(*filtered, std::to_string(id));
    TDataCursor* none = nullptr;
    filtered->Execute(none, true);
    statement->Execute(none);
    ASSERT_EQ(statement->RowsAffected, filtered->RowsAffected) << id;
    changed += statement->RowsAffected;
  }
  Db->Commit(false, true);
  EXPECT_EQ(changed, kRows);
  EXPECT_EQ(Query("SELECT * FROM deep"), Query("SELECT * FROM twindeep"));
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// A statement over one table with its value written in keeps its
// condition's filter from run to run and builds the filter's set again each
// time. Each run must answer exactly as a copy of the statement prepared
// afresh and run on a twin of the table, however the table changed in
// between, also when the statement changes or removes the rows its filter
// holds; and a value worked out by a function (the last number an
// autoincrement table gave, which grows between runs) is worked out again.
struct TLiteralRerunCase {
  const char* Name;
  const char* Sql;  // "{t}" for the table
};

class SqlLiteralRerunCases : public SqlTwinTableTest,
                             public ::testing::WithParamInterface<TLiteralRerunCase> {
 protected:
  SqlLiteralRerunCases() {
    MakeTable("ai", {MakeField(1, "n", fldINTEGER, fldstAUTOINC), MakeField(2, "x", fldINTEGER)});
  }
};

TEST_P(SqlLiteralRerunCases, EachRunAnswersAsAFreshStatement) {
  const TLiteralRerunCase& c = GetParam();
  auto statement = Prepared(On(c.Sql, "emp"));
  for (int added = 10; added < 15; ++added) {
    SCOPED_TRACE(added);
    // The tables change between runs.
    ChangeBoth(added);
    Run("INSERT INTO ai (x) VALUES (" + std::to_string(added) + ")");
    auto fresh = Prepared(On(c.Sql, "twin"));
    ASSERT_NO_FATAL_FAILURE(ExpectSameRun(*statement, *fresh));
  }
}

const TLiteralRerunCase kLiteralRerunCases[] = {
    {"SelectByKey", "SELECT name, dept FROM {t} WHERE id = 12"},
    {"SelectKeyRange", "SELECT id, name FROM {t} WHERE id > 10"},
    {"SelectByName", "SELECT id FROM {t} WHERE name = 'bob'"},
    {"SelectByPartialName", "SELECT id FROM {t} WHERE name = 'b*'"},
    {"SelectNotIndexed", "SELECT id FROM {t} WHERE dept = 2"},
    {"SelectByAutoIncrement", "SELECT id FROM {t} WHERE id = LASTAUTOINC('ai') + 9"},
    {"UpdateByKey", "UPDATE {t} SET name = 'u', dept = dept + 1 WHERE id = 2"},
    {"UpdateTheKey", "UPDATE {t} SET id = id + 100 WHERE id < 12"},
    {"UpdateSetsConstants", "UPDATE {t} SET name = 'const', dept = 3.0 WHERE id > 10"},
    {"DeleteByName", "DELETE FROM {t} WHERE name = 'bob'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlLiteralRerunCases, ::testing::ValuesIn(kLiteralRerunCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
