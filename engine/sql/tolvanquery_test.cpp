/*
 * Runs TTOLVANQuery against a real table and checks results, events and the state left behind.
 * Before each test the fixture stores three employees, E1, E2 and E3 with rates 10, 20 and 30, and
 * closes the table; most expected values below follow from those rates. A test gives the query its
 * text, binds or supplies parameters, runs it with Open or ExecSQL, and reads the result back
 * through the query or through a separate table component. Scripts get extra attention: which
 * statement is current afterwards, what each answer of the error handler does, and who owns the
 * transaction.
 */
#include "engine/sql/tolvanquery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/base/engineerror.h"
#include "engine/datasets/component.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/querystatement.h"

namespace tolvan {
namespace {

class QueryTest : public TableComponentTest {
 protected:
  // The table is closed again before the query exists, so that each test starts with stored rows
  // and no cursor of the fixture's own on them.
  void SetUp() override {
    TableComponentTest::SetUp();
    TTOLVANTable& emp = Employees();
    emp.Open();
    AddEmployee(emp, "E1", "Aminah", 10);
    AddEmployee(emp, "E2", "Ben", 20);
    AddEmployee(emp, "E3", "Chong", 30);
    emp.Close();
    Query = std::make_unique<TTOLVANQuery>();
    Query->SetDatabaseName("PayData");
  }
  // The query goes first, while the things the base fixture set up for it are still there; the
  // reverse order would leave it to be destroyed after them.
  void TearDown() override {
    Query.reset();
    TableComponentTest::TearDown();
  }

  // The statement text without the line break and blanks the scanner
  // copies after it.
  std::string Statement() const {
    // Works on a copy, cutting characters up to and including the blank from the end, so CR and LF
    // go too. The cast keeps bytes above 127 from counting as negative and being cut as blanks. A
    // text of blanks alone ends up empty.
    std::string text = Query->StatementText();
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    return text;
  }

  // The message of any exception `action` raises; empty when none.
  static std::string AnyErrorOf(const std::function<void()>& action) {
    // Catches anything derived from std::exception, so a test need not know which class is raised.
    // An exception whose message is empty cannot be told from success here.
    try {
      action();
    } catch (const std::exception& error) {
      return error.what();
    }
    return {};
  }

  std::unique_ptr<TTOLVANQuery> Query;
};

TEST_F(QueryTest, ExecSQLOfASelectOpensTheQueryOnItsResult) {
  Query->SetSQLText("SELECT name FROM emp WHERE rate > 15 ORDER BY name");
  Query->ExecSQL();
  ASSERT_TRUE(Query->Active());
  EXPECT_EQ(Values(*Query, "name"), (std::vector<std::string>{"Ben", "Chong"}));
  Query->Close();
  // ExecSQL prepared the query by itself, so closing gives back both the preparation and the
  // database. The test of explicit preparation below shows the other case, where Close keeps the
  // handle.
  EXPECT_FALSE(Query->Prepared());
  EXPECT_EQ(Query->Database(), nullptr);
}

TEST_F(QueryTest, OpeningRunsTheTextAndEmptyTextIsRefused) {
  EXPECT_EQ(ErrorOf([&] { Query->ExecSQL(); }), qrymsg::NoSQLStatement);
  EXPECT_EQ(ErrorOf([&] { Query->Open(); }), qrymsg::NoSQLStatement);
  // Both refusals must leave no database attached, or a failed run would go on holding it.
  EXPECT_EQ(Query->Database(), nullptr);
  Query->SetSQLText("SELECT eno FROM emp");
  Query->Open();
  EXPECT_EQ(Values(*Query, "eno"), (std::vector<std::string>{"E1", "E2", "E3"}));
  // An open query refuses to run or prepare again; the caller has to close it first.
  EXPECT_EQ(ErrorOf([&] { Query->ExecSQL(); }), dbmsg::DataSetOpen);
  EXPECT_EQ(ErrorOf([&] { Query->Prepare(); }), dbmsg::DataSetOpen);
}

TEST_F(QueryTest, AScriptEndsWithTheFirstStatementsTextAndParams) {
  Query->SetSQLText(
      "SELECT eno FROM emp WHERE eno = :a;\r\n"
      "SELECT name FROM emp WHERE name = :b OR name = :c");
  // Params holds the marks of the current statement only: a from the first statement, not b and c
  // from the second.
  ASSERT_EQ(Query->Params().Count(), 1);
  EXPECT_EQ(Query->Params().Items(0)->Name(), "a");
  Query->ParamByName("a")->SetAsString("E2");
  // The first statement runs with its value, then the second becomes current and its b has neither
  // type nor value. Even though the run fails there, the query returns to the first statement, and
  // the value E2 given to a beforehand is still in place.
  EXPECT_EQ(ErrorOf([&] { Query->ExecSQL(); }), "No parameter type for parameter 'b'");
  EXPECT_EQ(Statement(), "SELECT eno FROM emp WHERE eno = ?");
  ASSERT_EQ(Query->Params().Count(), 1);
  EXPECT_EQ(Query->ParamByName("a")->AsString(), "E2");
}

TEST_F(QueryTest, ParamsAreBoundByPositionAndTheRunOfSeveralStatementsOpensOnTheLast) {
  Query->SetSQLText("SELECT eno FROM emp WHERE eno = :a; SELECT name FROM emp WHERE rate < :r");
  std::vector<std::string> seen;
  Query->BeforeExecute = [&](TTOLVANQuery& q) {
    // The parameter list changes from statement to statement, so the handler looks for names in
    // whatever list is current: a during the first statement, r during the second. Asking for both
    // by name at once would look for one that is not there.
    for (int i = 0; i < q.Params().Count(); ++i) {
      TTOLVANParam& p = *q.Params().Items(i);
      if (p.Name() == "a") p.SetAsString("E1");
      if (p.Name() == "r") p.SetAsFloat(25);
    }
    seen.push_back(q.StatementText().substr(0, q.StatementText().find_last_not_of(" \r\n") + 1));
  };
  Query->OnGetParams = [&](TTOLVANQuery& q) {
    for (int i = 0; i < q.Params().Count(); ++i) {
      TTOLVANParam& p = *q.Params().Items(i);
      if (p.Name() == "a") p.SetAsString("E1");
      if (p.Name() == "r") p.SetAsFloat(25);
    }
  };
  Query->ExecSQL();
  ASSERT_TRUE(Query->Active());
  // The open result is the last statement's: rates 10 and 20 are below 25, so E1 and E2 match and
  // E3 does not.
  EXPECT_EQ(Values(*Query, "name"), (std::vector<std::string>{"Aminah", "Ben"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"SELECT eno FROM emp WHERE eno = ?",
                                            "SELECT name FROM emp WHERE rate < ?"}));
  // The text is back at the first statement although the open result came from the second, so
  // StatementText does not describe the result after a script.
  EXPECT_EQ(Statement(), "SELECT eno FROM emp WHERE eno = ?");
}

TEST_F(QueryTest, MarksInQuotesBracketsAndCommentsAreNoParameters) {
  Query->SetSQLText(
      "SELECT eno FROM emp /* :a */ WHERE name <> ':b' AND \"name\" <> 'x:c' -- :d\r\n"
      "AND [name] <> '' AND eno = :e");
  // The marks a, b, c and d sit in a block comment, in quoted texts and in a line comment. The
  // line comment ends at the line break, so e on the next line is still found and is the only
  // parameter.
  ASSERT_EQ(Query->Params().Count(), 1);
  EXPECT_EQ(Query->Params().Items(0)->Name(), "e");
  Query->ParamByName("e")->SetAsString("E2");
  Query->Open();
  EXPECT_EQ(Values(*Query, "eno"), (std::vector<std::string>{"E2"}));
}

TEST_F(QueryTest, WithoutParamCheckTheParamsAreKeptAndMarksStillReplaced) {
  Query->SetSQLText("SELECT eno FROM emp WHERE eno = :a");
  Query->ParamByName("a")->SetAsString("E3");
  // With the check off, a new text leaves Params alone, so a keeps its value E3. The mark zz still
  // becomes a question mark and is bound by position, which is why it receives the value of a
  // parameter with another name.
  Query->SetParamCheck(false);
  Query->SetSQLText("SELECT eno FROM emp WHERE eno = :zz");
  ASSERT_EQ(Query->Params().Count(), 1);
  EXPECT_EQ(Query->Params().Items(0)->Name(), "a");
  EXPECT_EQ(Statement(), "SELECT eno FROM emp WHERE eno = ?");
  Query->Open();
  EXPECT_EQ(Values(*Query, "eno"), (std::vector<std::string>{"E3"}));
}

TEST_F(QueryTest, TheSameTextDoesNothingAndAChangedLineCloses) {
  Query->SetSQLText("SELECT eno FROM emp");
  Query->Open();
  Query->SetSQLText("SELECT eno FROM emp");
  EXPECT_TRUE(Query->Active());
  // Editing a single line through SQL() has the same effect as setting a new text: the query
  // closes and the new statement is scanned at once, without waiting for the next run.
  Query->SQL().SetStrings(0, "SELECT name FROM emp");
  EXPECT_FALSE(Query->Active());
  EXPECT_EQ(Statement(), "SELECT name FROM emp");
}

TEST_F(QueryTest, ExplicitPreparationKeepsTheHandleAcrossRuns) {
  Query->SetSQLText("SELECT eno FROM emp WHERE rate >= :r");
  Query->ParamByName("r")->SetAsFloat(20);
  Query->Prepare();
  TQueryStatement* handle = Query->StatementHandle();
  ASSERT_NE(handle, nullptr);
  Query->Open();
  EXPECT_EQ(Values(*Query, "eno"), (std::vector<std::string>{"E2", "E3"}));
  Query->Close();
  // The same pointer after Close shows that the handle survives between runs. Only the bound value
  // changes from 20 to 30, which narrows the result from E2 and E3 to E3 alone.
  EXPECT_EQ(Query->StatementHandle(), handle);
  Query->ParamByName("r")->SetAsFloat(30);
  Query->Open();
  EXPECT_EQ(Values(*Query, "eno"), (std::vector<std::string>{"E3"}));
  Query->Close();
  Query->UnPrepare();
  EXPECT_FALSE(Query->Prepared());
  EXPECT_EQ(Query->Database(), nullptr);
}

// Each run of one prepared INSERT stores that run's values, whatever type
// each parameter was given this time, NULL included, beside a constant.
TEST_F(QueryTest, APreparedInsertStoresTheValuesOfEachRun) {
  Query->SetSQLText("INSERT INTO emp (eno, name, rate) VALUES (:e, 'New', :r)");
  Query->Prepare();
  // The pointers are fetched once and used for all four runs, so the test also depends on a run of
  // a single statement not rebuilding its parameters.
  TTOLVANParam* e = Query->ParamByName("e");
  TTOLVANParam* r = Query->ParamByName("r");
  e->SetAsString("N1");
  r->SetAsFloat(12.25);
  Query->ExecSQL();
  e->SetAsString("N2");
  // The type of r goes from float to integer, back to float, and then to NULL by Clear, all on one
  // prepared handle. A binding that kept the type of the first run would show up in the rows read
  // back.
  r->SetAsInteger(7);
  Query->ExecSQL();
  e->SetAsString("N3");
  r->SetAsFloat(8.5);
  Query->ExecSQL();
  e->SetAsString("N4");
  r->Clear();
  Query->ExecSQL();
  Query->UnPrepare();
  Query->SetSQLText("SELECT eno, name, rate FROM emp WHERE name = 'New' ORDER BY eno");
  Query->Open();
  std::vector<std::string> rows;
  for (; !Query->Eof(); Query->Next())
    rows.push_back(Query->FieldByName("eno")->AsString() + " " +
                   Query->FieldByName("name")->AsString() + " " +
                   (Query->FieldByName("rate")->IsNull() ? std::string("NULL")
                                                         : Query->FieldByName("rate")->AsString()));
  EXPECT_EQ(rows,
            (std::vector<std::string>{"N1 New 12.25", "N2 New 7", "N3 New 8.5", "N4 New NULL"}));
}

// Texts of a prepared INSERT's runs reach the table without their trailing
// blanks, a text of blanks as NULL, whatever the text of the run before.
TEST_F(QueryTest, APreparedInsertStoresTextsWithoutTrailingBlanksAndBlanksAsNull) {
  Query->SetSQLText("INSERT INTO emp (eno, name, rate) VALUES (:e, :n, 1)");
  Query->Prepare();
  TTOLVANParam* e = Query->ParamByName("e");
  TTOLVANParam* n = Query->ParamByName("n");
  // The order matters: a long text comes before a blank one and a three-letter one, so characters
  // left over from an earlier run would appear in a later row. The keys get trailing blanks as
  // well and must lose them too.
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"N1", "Dina Abdullah Tan    "}, {"N2", "    "}, {"N3", "Eng  "}, {"N4", ""}, {"N5", "Fa"}};
  for (const auto& [eno, name] : runs) {
    e->SetAsString(eno + "   ");
    n->SetAsString(name);
    Query->ExecSQL();
  }
  Query->UnPrepare();
  // Rate 1 picks out the inserted rows, since the fixture's own rates are 10, 20 and 30.
  Query->SetSQLText("SELECT eno, name FROM emp WHERE rate = 1 ORDER BY eno");
  Query->Open();
  std::vector<std::string> rows;
  for (; !Query->Eof(); Query->Next())
    rows.push_back("[" + Query->FieldByName("eno")->AsString() + "] " +
                   (Query->FieldByName("name")->IsNull()
                        ? std::string("NULL")
                        : "[" + Query->FieldByName("name")->AsString() + "]"));
  EXPECT_EQ(rows, (std::vector<std::string>{"[N1] [Dina Abdullah Tan]", "[N2] NULL", "[N3] [Eng]",
                                            "[N4] NULL", "[N5] [Fa]"}));
}

// Runs of one prepared INSERT, keys in no order and enough of them to split
// the index's leaves, leave every key in the index, the table's own three
// as well, and the next run still refuses a key already there.
TEST_F(QueryTest, APreparedInsertsRunsKeepEveryKeyAndRefuseADuplicate) {
  Query->SetSQLText("INSERT INTO emp (eno, name, rate) VALUES (:e, 'New', 1)");
  Query->Prepare();
  TTOLVANParam* e = Query->ParamByName("e");
  std::vector<std::string> expected = {"E1", "E2", "E3"};
  for (int i = 0; i < 600; ++i) {
    // 277 and 600 have no common factor, so the 600 steps give each number from 100 to 699 once,
    // in scattered order: N100, N377, N654, N331 and so on. All have three digits, so sorting them
    // as text equals sorting them by number.
    const std::string eno = "N" + std::to_string(100 + (i * 277) % 600);
    e->SetAsString(eno);
    Query->ExecSQL();
    expected.push_back(eno);
  }
  // E2 is one of the fixture's own rows and is not added to the expected list again. The
  // comparison at the end therefore also shows that the refused insert left no second E2 behind.
  e->SetAsString("E2");
  EXPECT_FALSE(AnyErrorOf([&] { Query->ExecSQL(); }).empty());
  Query->UnPrepare();
  std::sort(expected.begin(), expected.end());
  Query->SetSQLText("SELECT eno FROM emp ORDER BY eno");
  Query->Open();
  EXPECT_EQ(Values(*Query, "eno"), expected);
  Query->Close();
}

TEST_F(QueryTest, APreparationErrorNamesTheLineInTheWholeScript) {
  Query->SetSQLText("SELECT eno FROM emp;\r\n\r\nSELECT eno, FROM emp");
  std::string message;
  Query->OnQueryError = [&](TTOLVANQuery&, const std::exception& e, TAbortAction& action) {
    message = e.what();
    action = aaContinue;
  };
  Query->ExecSQL();
  // The third line's statement ends with the text, at the start of line 4.
  EXPECT_NE(message.find("line 4, column 1"), std::string::npos) << message;
  // The first statement did produce a result, yet the query is not left open on it: the script
  // continued past its failing last statement, which has none to offer.
  EXPECT_FALSE(Query->Active());
}

// A script of three statements whose second fails; what the handler answers.
TEST_F(QueryTest, QueryErrorContinueRunsTheFirstAndTheThird) {
  Query->SetSQLText("SELECT eno FROM emp; SELECT x FROM missing; SELECT name FROM emp");
  int before = 0, errors = 0;
  Query->BeforeExecute = [&](TTOLVANQuery&) { ++before; };
  Query->OnQueryError = [&](TTOLVANQuery&, const std::exception&, TAbortAction& action) {
    ++errors;
    action = aaContinue;
  };
  Query->ExecSQL();
  // The second statement fails while being prepared, before BeforeExecute is raised, so only the
  // first and third are counted.
  EXPECT_EQ(before, 2);
  EXPECT_EQ(errors, 1);
  ASSERT_TRUE(Query->Active());
  EXPECT_EQ(Values(*Query, "name"), (std::vector<std::string>{"Aminah", "Ben", "Chong"}));
}

TEST_F(QueryTest, QueryErrorRetryRepeatsTheFailingStatement) {
  Query->SetSQLText("SELECT eno FROM emp; SELECT x FROM missing; SELECT name FROM emp");
  int errors = 0;
  std::vector<std::string> seen;
  Query->AfterExecute = [&](TTOLVANQuery& q) {
    seen.push_back(q.StatementText().substr(0, q.StatementText().find_last_not_of(" \r\n") + 1));
  };
  Query->OnQueryError = [&](TTOLVANQuery&, const std::exception&, TAbortAction& action) {
    // The first two errors answer retry and the third answers continue, so the failing statement
    // is tried three times before the script moves on.
    action = ++errors < 3 ? aaRetry : aaContinue;
  };
  Query->ExecSQL();
  EXPECT_EQ(errors, 3);
  // AfterExecute is raised after a failed attempt too when the answer is retry or continue: once
  // for the first statement, three times for the second and once for the third, five in all.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_TRUE(Query->Active());
}

TEST_F(QueryTest, QueryErrorAbortAfterTheScriptsTransactionRollsBackSilently) {
  Query->SetSQLText("START TRANSACTION; SELECT x FROM missing; SELECT name FROM emp");
  int after = 0;
  Query->AfterExecute = [&](TTOLVANQuery&) { ++after; };
  Query->OnQueryError = [&](TTOLVANQuery& q, const std::exception&, TAbortAction& action) {
    // The handler is asked before the rollback, so it still sees the script's transaction open and
    // can decide with that in view.
    EXPECT_TRUE(q.Database()->GetInTransaction());
    action = aaAbort;
  };
  EXPECT_THROW(Query->ExecSQL(), EAbort);
  // Only START TRANSACTION is counted. After an abort the failing statement raises no
  // AfterExecute, unlike after retry or continue, and the third statement is not reached.
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(Query->Active());
  Database->Open();
  EXPECT_FALSE(Database->GetInTransaction());
}

TEST_F(QueryTest, AFailureAfterTheScriptsTransactionRollsItBackBeforeTheError) {
  Query->SetSQLText("START TRANSACTION; SELECT x FROM missing");
  // Starts as true so that the check at the end fails unless the handler below really read the
  // state.
  bool inTransaction = true;
  Database->Open();
  try {
    Query->ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const ETOLVANEngineError&) {
    // Read inside the handler, because the rollback has to be finished by the time the error
    // reaches the caller.
    inTransaction = Database->GetInTransaction();
  }
  EXPECT_FALSE(inTransaction);
}

TEST_F(QueryTest, AFailureInsideTheCallersTransactionLeavesItOpen) {
  Database->Open();
  Database->StartTransaction();
  Query->SetSQLText("SELECT eno FROM emp; SELECT x FROM missing");
  EXPECT_THROW(Query->ExecSQL(), ETOLVANEngineError);
  // The script did not start this transaction, so its failure must not undo the caller's work; the
  // caller rolls back for itself.
  EXPECT_TRUE(Database->GetInTransaction());
  Database->Rollback();
}

TEST_F(QueryTest, AScriptsRefusedStartTransactionNeverRollsBackTheCallers) {
  Database->Open();
  Database->StartTransaction();
  Query->SetSQLText("START TRANSACTION; SELECT x FROM missing");
  std::vector<std::string> errors;
  Query->OnQueryError = [&](TTOLVANQuery&, const std::exception& e, TAbortAction& action) {
    errors.push_back(e.what());
    action = aaAbort;
  };
  EXPECT_THROW(Query->ExecSQL(), EAbort);
  ASSERT_EQ(errors.size(), 1u);
  // A START TRANSACTION in the text is not enough to make the transaction the script's own.
  // Rolling back on the strength of the text alone would throw away the caller's changes.
  EXPECT_TRUE(Database->GetInTransaction()) << errors[0];
  Database->Rollback();
}

TEST_F(QueryTest, DeleteThenSelectGivesTheEmptyResultAndTheSumOfRows) {
  Query->SetSQLText("DELETE FROM emp WHERE rate < 25; SELECT eno FROM emp WHERE rate < 25");
  const std::string error = AnyErrorOf([&] { Query->ExecSQL(); });
  ASSERT_EQ(error, "");
  ASSERT_TRUE(Query->Active());
  EXPECT_TRUE(Query->IsEmpty());
  // The rows of all statements are added up: two deleted, with rates 10 and 20, plus none
  // selected.
  EXPECT_EQ(Query->RowsAffected(), 2);
}

TEST_F(QueryTest, DatabaseExecuteRunsThroughAQuery) {
  Database->Open();
  // For a SELECT the returned number is the count of rows found: E2 and E3 lie above 15, and below
  // only E3 lies above 25.
  EXPECT_EQ(Database->Execute("SELECT eno FROM emp WHERE rate > 15"), 2);
  TTOLVANParams params;
  TTOLVANParam& r = *params.AddParam();
  r.SetName("r");
  r.SetAsFloat(25);
  TTOLVANQuery given;
  EXPECT_EQ(Database->Execute("SELECT eno FROM emp WHERE rate > :r", &params, &given), 1);
  // The query passed in takes over the database's name and stays open after Execute returns, so
  // the caller can read the rows from it.
  EXPECT_EQ(given.DatabaseName(), "PayData");
  EXPECT_TRUE(given.Active());
}

TEST_F(QueryTest, AQueryOnAMasterIsReopenedWhenTheMasterScrolls) {
  TTOLVANTable& pay = PayIn();
  pay.Open();
  AddPay(pay, "E1", 1, 100);
  AddPay(pay, "E1", 2, 50);
  AddPay(pay, "E2", 1, 70);
  pay.Close();
  TTOLVANTable& emp = Table("emp");
  emp.Open();
  TDataSource source;
  source.SetDataSet(&emp);
  Query->SetSQLText("SELECT line FROM payin WHERE eno = :eno ORDER BY line");
  Query->SetDataSource(&source);
  Query->Open();
  EXPECT_EQ(Values(*Query, "line"), (std::vector<std::string>{"1", "2"}));
  emp.Next();
  EXPECT_EQ(Values(*Query, "line"), (std::vector<std::string>{"1"}));
  emp.Next();
  EXPECT_TRUE(Query->IsEmpty());
  Query->Close();
  // The source is local to this test while the query lives until TearDown, so the link is cut
  // before the source goes away.
  Query->SetDataSource(nullptr);
}

TEST_F(QueryTest, SaveToTableCopiesTheOpenResultAndDoesNothingWhileClosed) {
  Query->SetSQLText("SELECT eno, name FROM emp WHERE rate > 15");
  // Not open yet, so this call must neither raise an error nor create the table, which the last
  // check confirms.
  Query->SaveToTable("", "nothing");
  Query->ExecSQL();
  Query->SaveToTable("", "richer");
  Query->Close();
  TTOLVANTable& saved = Table("richer");
  saved.Open();
  EXPECT_EQ(Values(saved, "name"), (std::vector<std::string>{"Ben", "Chong"}));
  saved.Close();
  EXPECT_FALSE(Table("nothing").Exists());
}

TEST_F(QueryTest, MaxRowCountLimitsTheResultAndReachesAPreparedHandle) {
  Query->SetSQLText("SELECT eno FROM emp ORDER BY eno");
  Query->SetMaxRowCount(2);
  Query->Open();
  EXPECT_EQ(Values(*Query, "eno"), (std::vector<std::string>{"E1", "E2"}));
  Query->Close();
  Query->Prepare();
  Query->SetMaxRowCount(1);
  // Setting the limit on a prepared query has to reach the existing handle as well; otherwise the
  // next Open would still run with the old limit of 2.
  EXPECT_EQ(Query->StatementHandle()->MaxRowCount, 1);
  Query->Open();
  EXPECT_EQ(Values(*Query, "eno"), (std::vector<std::string>{"E1"}));
  Query->Close();
  Query->UnPrepare();
}

TEST_F(QueryTest, AnEditOfALiveResultChangesTheTable) {
  Query->SetSQLText("SELECT eno, name FROM emp");
  Query->SetRequestLive(true);
  Query->Open();
  ASSERT_TRUE(Query->CanModify());
  Query->Edit();
  Query->FieldByName("name")->SetAsString("Aminah binti Ali");
  Query->Post();
  Query->Close();
  // Read back through a separate table component, so the check sees what was stored and not what
  // the query still holds.
  TTOLVANTable& emp = Table("emp");
  emp.Open();
  EXPECT_EQ(Values(emp, "name").front(), "Aminah binti Ali");
}

// A column named twice stays live: both fields show it, and an edit through
// the second one changes the table and the first field with it.
TEST_F(QueryTest, ALiveResultShowsARepeatedColumnTwice) {
  Query->SetSQLText("SELECT name AS shown, eno, name FROM emp WHERE eno = 'E2'");
  Query->SetRequestLive(true);
  Query->Open();
  ASSERT_TRUE(Query->CanModify());
  std::vector<std::string> names;
  for (int i = 0; i < Query->FieldCount(); ++i) names.push_back(Query->Fields()[i]->FieldName());
  EXPECT_EQ(names, (std::vector<std::string>{"shown", "eno", "name"}));
  EXPECT_EQ(Values(*Query, "shown"), std::vector<std::string>{"Ben"});
  EXPECT_EQ(Values(*Query, "name"), std::vector<std::string>{"Ben"});
  Query->First();
  Query->Edit();
  Query->FieldByName("name")->SetAsString("Benjamin");
  Query->Post();
  // Both fields stand for one column of the table, so the value posted through name must also
  // appear in shown without reopening.
  EXPECT_EQ(Query->FieldByName("shown")->AsString(), "Benjamin");
  Query->Close();
  TTOLVANTable& emp = Table("emp");
  emp.Open();
  EXPECT_EQ(Values(emp, "name"), (std::vector<std::string>{"Aminah", "Benjamin", "Chong"}));
}

TEST_F(QueryTest, QueryProgressReachesTheEventWithTheQueryAsSender) {
  Query->SetSQLText("SELECT eno FROM emp WHERE rate > 15");
  std::vector<uint16_t> seen;
  Query->OnQueryProgress = [&](TTOLVANQuery& sender, uint16_t percent, bool&) {
    EXPECT_EQ(&sender, Query.get());
    seen.push_back(percent);
  };
  Query->Open();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
}

TEST_F(QueryTest, ExportNeedsTheOpenQueryAndWritesItsResult) {
  const std::string file = (Dir.Path() / "rich.txt").string();
  Query->SetSQLText("SELECT eno FROM emp WHERE rate > 25");
  // The closed query is refused before anything is exported; the same call succeeds once it is
  // open.
  EXPECT_EQ(ErrorOf([&] { Query->ExportTable(file, ',', false, nullptr, "", "", '.'); }),
            dbmsg::DataSetClosed);
  Query->Open();
  Query->ExportTable(file, ',', false, nullptr, "", "", '.');
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  // No line of names was asked for, so the first line is already the one matching row. The check
  // searches for the key instead of comparing the line, leaving details of the format open.
  EXPECT_NE(line.find("E3"), std::string::npos) << line;
}

TEST_F(QueryTest, AQueryOnAnUnreachableServerIsRefused) {
  TTOLVANSession remote;
  remote.SetSessionName("Remote");
  remote.SetPrivateDir(Dir.Path().string());
  remote.SetSessionType(stRemote);
  // Nothing listens on port 1 of this machine: the connect is refused.
  remote.SetRemotePort(1);
  TTOLVANQuery query;
  // The query finds the session by name, so the session must be named before the query runs. It is
  // also declared first and therefore destroyed after the query.
  query.SetSessionName("Remote");
  query.SetDatabaseName("MyData");
  query.SetSQLText("SELECT eno FROM emp");
  try {
    query.ExecSQL();
    ADD_FAILURE() << "a remote query ran";
  } catch (const ETOLVANEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11280);
  }
  // A failed connection must leave the query as it was before the run, closed and without a
  // database.
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.Database(), nullptr);
}

TEST_F(QueryTest, ACircularMasterIsRefused) {
  TDataSource source;
  // The shortest possible circle: the source shows the very query that would take its parameters
  // from it.
  source.SetDataSet(Query.get());
  EXPECT_EQ(ErrorOf([&] { Query->SetDataSource(&source); }), qrymsg::CircularLink);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Each run of a script runs its statements in order, also when the query
// was prepared explicitly; empty statements are passed over.
TEST_F(QueryTest, EveryRunOfAScriptRunsEachStatementOnceInOrder) {
  Query->SetSQLText(
      "UPDATE emp SET rate = rate + 1 WHERE eno = 'E1';;\r\n"
      " ; UPDATE emp SET rate = rate + 100 WHERE eno = 'E2'");
  std::vector<std::string> seen;
  Query->BeforeExecute = [&](TTOLVANQuery& q) {
    const std::string& text = q.StatementText();
    // Cuts the text before WHERE, leaving the amount added to tell the two statements apart.
    seen.push_back(text.substr(0, text.find(" WHERE")));
  };
  Query->Prepare();
  Query->ExecSQL();
  Query->ExecSQL();
  const std::string one = "UPDATE emp SET rate = rate + 1";
  const std::string two = "UPDATE emp SET rate = rate + 100";
  EXPECT_EQ(seen, (std::vector<std::string>{one, two, one, two}));
  Query->SetSQLText("SELECT eno, rate FROM emp ORDER BY eno");
  Query->Open();
  // Two runs give 10 + 1 + 1 = 12 and 20 + 100 + 100 = 220. The events alone would not prove this:
  // if the second run took the last statement's handle for the first, E1 would stop at 11 and E2
  // would reach 320.
  EXPECT_EQ(Values(*Query, "rate"), (std::vector<std::string>{"12", "220", "30"}));
}

}  // namespace
}  // namespace tolvan
