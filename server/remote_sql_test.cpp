// SQL statements of a remote session against a real server on 127.0.0.1,
// through the query component: parameters of every type, a SELECT's rows
// through the remote result cursor, row counts, definitions, errors with
// their place in the text, a password asked for while a statement runs,
// statements run again and freed, transactions and replies lost on the way.
// Where a local run is the measure, the same text also runs on a local
// folder and the two must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/tolvanquery.h"
#include "engine/storage/remotechannel.h"
#include "engine/storage/requestcodes.h"
#include "server/testing/datakit.h"
#include "server/testing/droppingproxy.h"

namespace tolvan {
namespace {

// A session, database and query of the component layer.
struct TSqlClient {
  std::unique_ptr<TTOLVANSession> Session;
  std::unique_ptr<TTOLVANDatabase> Database;
  std::unique_ptr<TTOLVANQuery> Query;

  // The query finds its database and session by name, and the database its session, so they go in
  // the reverse of the order they were opened in.
  ~TSqlClient() {
    Query.reset();
    Database.reset();
    Session.reset();
  }
  // Dereferences Database and its directory without a check, so it may be called only on a client
  // whose database is open.
  TDataDirectory& Directory() { return *Database->DataDirectory(); }

  // Runs `sql` with the parameters `bind` sets; answers the rows, columns
  // separated by "|".
  std::vector<std::string> Run(const std::string& sql,
                               const std::function<void(TTOLVANQuery&)>& bind = nullptr) {
    // The last result is closed before the text changes, and `bind` runs after SetSQLText because
    // it looks parameters up by names that come from the new text. ExecSQL serves every kind of
    // statement here; a SELECT leaves the query active and Rows() then collects what it found.
    Query->Close();
    Query->SetSQLText(sql);
    if (bind) bind(*Query);
    Query->ExecSQL();
    return Rows();
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    // A statement without a result set leaves the query inactive and answers no rows, the same as
    // a SELECT that finds none. Tests that must tell the two apart check Active() or
    // RowsAffected() as well.
    if (!Query->Active()) return rows;
    for (Query->First(); !Query->Eof(); Query->Next()) {
      std::string row;
      for (int i = 0; i < Query->FieldCount(); ++i) {
        if (i > 0) row += '|';
        const TField& field = *Query->Fields()[i];
        // NULL is spelled out so that it differs from an empty string in the comparison; a text
        // value "NULL" would look the same.
        row += field.IsNull() ? std::string("NULL") : field.AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }
};

// The code, line and column of the error `action` raises (0s for none).
struct TRaised {
  uint16_t Code = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  bool operator==(const TRaised&) const = default;
};
// Lets a failed EXPECT_EQ print both errors as "code at line:column" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TRaised& r) {
  return out << r.Code << " at " << r.Line << ":" << r.Column;
}
// Catches engine errors only: an exception of another type leaves this function and fails the test
// that called it.
TRaised RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETOLVANEngineError& e) {
    return {e.ErrorCode(), e.Context().Line, e.Context().Column};
  }
  return {};
}

class RemoteSqlTest : public DataServerTest {
 protected:
  // The clients are let go before the base class tears down its part, as the remote one still
  // holds a session with the server.
  void TearDown() override {
    Remote.reset();
    Local.reset();
    DataServerTest::TearDown();
  }

  // A remote session logged in as bob through `port` (the server's own by
  // default), on the server's database "Data".
  void Connect(uint16_t port = 0) {
    // All settings of the session come before Open(), which logs in with them. The database and
    // the query are tied to it by the names alone, so "RemoteSql" and "RemoteData" must match
    // wherever they appear below.
    Remote = std::make_unique<TSqlClient>();
    Remote->Session = std::make_unique<TTOLVANSession>();
    Remote->Session->SetSessionName("RemoteSql");
    std::filesystem::create_directories(Dir.File("private"));
    Remote->Session->SetPrivateDir(Dir.File("private"));
    Remote->Session->SetSessionType(stRemote);
    // Port 0 stands for the server's own port; the tests that lose a reply pass a proxy's port
    // instead.
    Remote->Session->SetRemotePort(port != 0 ? port : Server->MainPort());
    Remote->Session->SetRemoteUser("bob");
    Remote->Session->SetRemotePassword(kPassword);
    Remote->Session->Open();
    Remote->Database = std::make_unique<TTOLVANDatabase>();
    Remote->Database->SetSessionName("RemoteSql");
    Remote->Database->SetDatabaseName("RemoteData");
    // "Data" is the name the server knows the database by, while "RemoteData" is only what the
    // client calls it.
    Remote->Database->SetRemoteDatabase("Data");
    Remote->Database->Open();
    Remote->Query = std::make_unique<TTOLVANQuery>();
    Remote->Query->SetSessionName("RemoteSql");
    Remote->Query->SetDatabaseName("RemoteData");
  }
  // A local session on a folder of its own, the measure of the remote runs.
  void ConnectLocal() {
    Local = std::make_unique<TSqlClient>();
    Local->Session = std::make_unique<TTOLVANSession>();
    // A session name other than the remote one's lets both clients live side by side in one test,
    // each query reaching its own session.
    Local->Session->SetSessionName("LocalSql");
    Local->Session->SetPrivateDir(Dir.File("private"));
    Local->Session->Open();
    std::filesystem::create_directories(Dir.File("local"));
    Local->Database = std::make_unique<TTOLVANDatabase>();
    Local->Database->SetSessionName("LocalSql");
    Local->Database->SetDatabaseName("LocalData");
    Local->Database->SetDirectory(Dir.File("local"));
    Local->Database->Open();
    Local->Query = std::make_unique<TTOLVANQuery>();
    Local->Query->SetSessionName("LocalSql");
    Local->Query->SetDatabaseName("LocalData");
  }
  TRemoteClient& Client() { return Remote->Session->EngineSession()->Client(); }

  // Both stay null until Connect() or ConnectLocal() is called, and the tests use them without a
  // check.
  std::unique_ptr<TSqlClient> Remote;
  std::unique_ptr<TSqlClient> Local;
};

// One column of every kind a parameter can carry, with the value sent.
struct TParamCase {
  // Doubles as the parameter's name: column "li" is filled by ":li".
  const char* Column;
  const char* Type;
  std::function<void(TTOLVANParam&)> Set;
};

// Builds one table, one INSERT and one SELECT out of the case list, runs them on both sides and
// compares the rows as text. A new parameter type needs only a new entry in the list, with a
// column name not yet used.
TEST_F(RemoteSqlTest, ParametersOfEveryTypeArriveAsALocalRunStoresThem) {
  const std::string longText(700, 'x');  // sent as a memo BLOB
  // The length is given because the value holds a zero byte, where a plain C string would end: the
  // four bytes are 'a', 0, 'b' and 0xFF.
  const std::string binary("a\0b\xff", 4);
  // The last two entries, "nb" and "ni", set a type but no value, so they arrive as NULL. The
  // lambdas for "lm" and "bl" hold references to the strings above, which must outlive the list.
  const std::vector<TParamCase> cases = {
      {"i", "INTEGER", [](TTOLVANParam& p) { p.SetAsInteger(-42); }},
      {"si", "SMALLINT", [](TTOLVANParam& p) { p.SetAsSmallInt(-7); }},
      {"w", "WORD", [](TTOLVANParam& p) { p.SetAsWord(65000); }},
      {"li", "LARGEINT", [](TTOLVANParam& p) { p.SetAsLargeInt(int64_t{1} << 40); }},
      {"f", "FLOAT", [](TTOLVANParam& p) { p.SetAsFloat(2.5); }},
      {"m", "MONEY", [](TTOLVANParam& p) { p.SetAsCurrency(Currency(int32_t{1234})); }},
      {"bc", "DECIMAL(12,2)", [](TTOLVANParam& p) { p.SetAsBCD(Currency(int32_t{99})); }},
      {"b", "BOOLEAN", [](TTOLVANParam& p) { p.SetAsBoolean(true); }},
      {"d", "DATE", [](TTOLVANParam& p) { p.SetAsDate(45000); }},
      {"t", "TIME", [](TTOLVANParam& p) { p.SetAsTime(0.5); }},
      {"ts", "TIMESTAMP", [](TTOLVANParam& p) { p.SetAsDateTime(45000.25); }},
      {"s", "VARCHAR(20)", [](TTOLVANParam& p) { p.SetAsString("Siti Aminah"); }},
      {"lm", "MEMO", [&](TTOLVANParam& p) { p.SetAsString(longText); }},
      {"me", "MEMO", [](TTOLVANParam& p) { p.SetAsMemo("line one\r\nline two"); }},
      {"bl", "BLOB", [&](TTOLVANParam& p) { p.SetAsBlob(binary); }},
      {"nb", "BLOB", [](TTOLVANParam& p) { p.SetDataType(ftBlob); }},
      {"ni", "INTEGER", [](TTOLVANParam& p) { p.SetDataType(ftInteger); }},
  };
  // The four texts grow in step. The first entry adds ", i INTEGER", ", i", ", :i" and ", i" to
  // them; the closing parentheses are added where the texts are run.
  std::string create = "CREATE TABLE vals (k INTEGER";
  std::string insert = "INSERT INTO vals (k";
  std::string values = "VALUES (1";
  std::string select = "SELECT k";
  for (const auto& c : cases) {
    create += std::string(", ") + c.Column + " " + c.Type;
    insert += std::string(", ") + c.Column;
    values += std::string(", :") + c.Column;
    select += std::string(", ") + c.Column;
  }
  const auto bind = [&](TTOLVANQuery& q) {
    for (const auto& c : cases) c.Set(*q.ParamByName(c.Column));
  };
  Connect();
  ConnectLocal();
  std::vector<std::string> rows[2];
  for (int side = 0; side < 2; ++side) {
    TSqlClient& client = side == 0 ? *Remote : *Local;
    client.Run(create + ")");
    client.Run(insert + ") " + values + ")", bind);
    EXPECT_EQ(client.Query->RowsAffected(), 1);
    rows[side] = client.Run(select + " FROM vals");
  }
  // Exactly one row is asked for first, since two empty results would agree as well.
  ASSERT_EQ(rows[0].size(), 1u);
  EXPECT_EQ(rows[0], rows[1]);
  // The bytes themselves, not only their text.
  Remote->Run("SELECT bl, lm FROM vals WHERE ni IS NULL AND nb IS NULL");
  // The WHERE finds the row only if both parameters without a value were stored as NULL. Run() has
  // walked to the end by now, and the fields are still read from that single row.
  ASSERT_TRUE(Remote->Query->Active());
  EXPECT_EQ(Remote->Query->Fields()[0]->AsString(), binary);
  EXPECT_EQ(Remote->Query->Fields()[1]->AsString(), longText);
}

struct TSelectCase {
  const char* Label;
  const char* Sql;
  // Used twice: as the RequestLive setting before the run, and as what ResultLive must say after
  // it.
  bool Live;
  std::vector<std::string> Rows;
};

TEST_F(RemoteSqlTest, ASelectsRowsComeThroughTheRemoteResultCursor) {
  AddRows(4);
  // AddRows(4) gives records "row 1" to "row 4" with nums 1 to 4, hence the sum of 10. The two
  // ORDER BY and computed selects, like the aggregate, are run without asking for a live result.
  const std::vector<TSelectCase> cases = {
      {"Canned",
       "SELECT name, num FROM emp WHERE num > 2 ORDER BY num DESC",
       false,
       {"row 4|4", "row 3|3"}},
      {"LiveColumns", "SELECT num FROM emp WHERE num < 3", true, {"1", "2"}},
      {"LiveStar", "SELECT * FROM emp WHERE num = 2", true, {"row 2|2"}},
      {"Expression",
       "SELECT num * 10 AS tens, UPPER(name) FROM emp WHERE num <= 2",
       false,
       {"10|ROW 1", "20|ROW 2"}},
      {"Aggregate", "SELECT COUNT(*), SUM(num) FROM emp", false, {"4|10"}},
      {"NoRows", "SELECT name FROM emp WHERE num > 100", true, {}},
  };
  Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Remote->Query->SetRequestLive(c.Live);
    std::vector<std::string> rows;
    // Wrapped in RaisedBy so that a failing statement shows its code and place under the case's
    // label, and the remaining cases still run.
    EXPECT_EQ(RaisedBy([&] { rows = Remote->Run(c.Sql); }), TRaised{});
    EXPECT_EQ(rows, c.Rows);
    // A SELECT reports the number of its rows here, so "NoRows" must give 0.
    EXPECT_EQ(Remote->Query->RowsAffected(), static_cast<int32_t>(c.Rows.size()));
    // Stops the test before the null handle would be dereferenced on the next line.
    ASSERT_NE(Remote->Query->StatementHandle(), nullptr);
    EXPECT_EQ(Remote->Query->StatementHandle()->ResultLive, c.Live);
  }
}

TEST_F(RemoteSqlTest, ChangesCountTheirRowsAndDefinitionsReachTheServer) {
  AddRows(4);
  struct TCountCase {
    const char* Sql;
    int32_t Rows;
  };
  // The order matters, as each statement works on what the one before left. Nums 1 to 4 gain a 5;
  // those above 3 become 14 and 15; deleting those below 3 takes 1 and 2 away, leaving 3, 14 and
  // 15. The last UPDATE matches nothing and must count 0, not repeat the count before it.
  const TCountCase cases[] = {
      {"INSERT INTO emp (name, num) VALUES ('row 5', 5)", 1},
      {"UPDATE emp SET num = num + 10 WHERE num > 3", 2},
      {"DELETE FROM emp WHERE num < 3", 2},
      {"UPDATE emp SET num = 0 WHERE num > 1000", 0},
  };
  Connect();
  for (const auto& c : cases) {
    Remote->Run(c.Sql);
    EXPECT_EQ(Remote->Query->RowsAffected(), c.Rows) << c.Sql;
  }
  EXPECT_EQ(Nums(), (std::vector<int32_t>{3, 14, 15}));

  // Each definition is proved by a later statement: the INSERT fills the note column that ALTER
  // TABLE added, and the amount of 10.50 is just above the limit of 10 in the SELECT.
  Remote->Run("CREATE TABLE pay (id INTEGER, amount MONEY, PRIMARY KEY (id))");
  Remote->Run("CREATE INDEX byamount ON pay (amount)");
  Remote->Run("ALTER TABLE pay ADD note VARCHAR(30)");
  Remote->Run("INSERT INTO pay (id, amount, note) VALUES (1, 10.50, 'bonus')");
  EXPECT_EQ(Remote->Run("SELECT id, note FROM pay WHERE amount > 10"),
            std::vector<std::string>{"1|bonus"});
  EXPECT_EQ(Remote->Query->StatementHandle()->Kind, 1);
  Remote->Run("RENAME TABLE pay TO wages");
  std::vector<std::string> names;
  Remote->Directory().GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"emp", "wages"}));
  Remote->Run("DROP TABLE wages");
  // The drop is checked both on disk and through the client's directory, which must not go on
  // answering a table that is gone.
  EXPECT_FALSE(std::filesystem::exists(DataFolder + "/wages.dat"));
  EXPECT_FALSE(Remote->Directory().TableExists("wages", false));
}

// A statement names tables of its database's folder only: a name that
// leads out of it is refused before any file is touched there (a lock file
// neither), and never reaches a table of the database by its last part.
TEST_F(RemoteSqlTest, TableNamesLeadingOutOfTheDatabaseFolderAreRefused) {
  // Lies beside the database's folder and stays empty throughout, so that any file a statement
  // leaves there shows.
  const std::string outside = Dir.File("outside");
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, DataFolder + "/link");
  // A table file that is a link leads out as well.
  std::ofstream(Dir.File("elsewhere.dat")) << "not a table";
  std::filesystem::create_symlink(Dir.File("elsewhere.dat"), DataFolder + "/ln.dat");
  Connect();
  // Table t is the bait: if a path such as "../t" were cut down to its last part, DROP, RENAME or
  // EMPTY would hit this table.
  Remote->Run("CREATE TABLE t (a INTEGER)");
  // Taken only after the connection and the links are made, so that a difference later on can come
  // only from the refused statements.
  const std::set<std::string> parentBefore = FolderEntries(Dir.Path().string());
  const std::string statements[] = {
      "CREATE TABLE \"@\" (a INTEGER)",
      "DROP TABLE \"@\"",
      "RENAME TABLE \"@\" TO moved",
      "VERIFY TABLE \"@\"",
      "EXPORT TABLE \"@\" TO \"out.txt\"",
      "IMPORT TABLE \"@\" FROM \"out.txt\"",
      "EMPTY TABLE \"@\"",
      "SELECT * INTO \"@\" FROM emp",
  };
  // Five ways out: an absolute path, a parent step, a folder that is a link, a parent step hidden
  // behind a folder that does not exist, and a table file that is itself a link.
  for (const std::string& name : {outside + "/t", std::string("../t"), std::string("link/t"),
                                  std::string("a/../../t"), std::string("ln")}) {
    // Copied by value, as the '@' is replaced in place and the template is needed again for the
    // next name. Each statement holds a single '@', so one replacement is enough.
    for (std::string sql : statements) {
      sql.replace(sql.find('@'), 1, name);
      SCOPED_TRACE(sql);
      EXPECT_EQ(RaisedBy([&] { Remote->Run(sql); }).Code, TOLVAN_OSEACCES);
      EXPECT_TRUE(FolderEntries(outside).empty());
      EXPECT_EQ(FolderEntries(Dir.Path().string()), parentBefore);
      EXPECT_TRUE(std::filesystem::exists(DataFolder + "/t.dat"));
    }
  }
  // The database's own folder, by its path, is the database.
  Remote->Run("CREATE TABLE \"" + DataFolder + "/made\" (a INTEGER)");
  EXPECT_TRUE(std::filesystem::exists(DataFolder + "/made.dat"));
  // A path that stays inside the folder is accepted too; an error raised here would leave Run()
  // and fail the test.
  Remote->Run("VERIFY TABLE \"./made\"");
  Remote->Run("DROP TABLE \"" + DataFolder + "/made\"");
  EXPECT_FALSE(std::filesystem::exists(DataFolder + "/made.dat"));
}

TEST_F(RemoteSqlTest, ErrorsCarryTheirCodeAndPlaceAsInALocalRun) {
  const char* const texts[] = {
      "SELECT num FROM emp WHERE",    "\r\n\r\n  SELECT nosuch FROM emp",
      "SELECT num FROM missing",      "INSERT INTO emp (name, num) VALUES ('a', 'not a number')",
      "CREATE TABLE emp (a INTEGER)", "SELECT num FROM emp WHERE num = ?",
  };
  Connect();
  ConnectLocal();
  // The local folder starts out empty, so it needs an emp of its own; otherwise the texts would
  // fail there for a missing table and not for the reason under test.
  Local->Run("CREATE TABLE emp (name CHAR(10), num INTEGER)");
  for (const char* text : texts) {
    const TRaised remote = RaisedBy([&] { Remote->Run(text); });
    const TRaised local = RaisedBy([&] { Local->Run(text); });
    // Checked apart from the comparison: if neither side raised an error, the two would be equal
    // as well.
    EXPECT_NE(remote.Code, 0) << text;
    EXPECT_EQ(remote, local) << text;
  }
  // The place in the text reaches the caller: line 3, column 10.
  const TRaised place = RaisedBy([&] { Remote->Run("\r\n\r\n  SELECT nosuch FROM emp"); });
  EXPECT_EQ(place.Line, 3);
  EXPECT_EQ(place.Column, 10);
  // The session goes on after every error.
  EXPECT_EQ(Remote->Run("SELECT COUNT(*) FROM emp"), std::vector<std::string>{"0"});
}

TEST_F(RemoteSqlTest, APasswordAskedForWhileAStatementRunsIsGiven) {
  {
    // The local client is pointed at the server's own folder to make the encrypted table there,
    // with the database closed while its directory changes. It is let go before the remote client
    // connects, so the remote session starts without the password.
    ConnectLocal();
    Local->Database->Close();
    Local->Database->SetDirectory(DataFolder);
    Local->Database->Open();
    Local->Run("CREATE TABLE secret (k INTEGER, name VARCHAR(10), ENCRYPTED WITH 'Kunci#1')");
    Local->Run("INSERT INTO secret (k, name) VALUES (1, 'Ahmad')");
    Local.reset();
  }
  Connect();
  int asked = 0;
  Remote->Session->OnPassword = [&](TTOLVANSession& session, bool& continueAsking) {
    ++asked;
    // The handler adds the password to the session and asks for another try; the statement that
    // was waiting then goes on and answers its row.
    session.AddPassword("Kunci#1");
    continueAsking = true;
  };
  EXPECT_EQ(Remote->Run("SELECT name FROM secret WHERE k = 1"), std::vector<std::string>{"Ahmad"});
  EXPECT_EQ(asked, 1);
  Remote->Run("UPDATE secret SET name = 'Ali'");
  EXPECT_EQ(Remote->Run("SELECT name FROM secret"), std::vector<std::string>{"Ali"});
  // Still 1 after an UPDATE and another SELECT: the password stays with the session, so later
  // statements do not ask again.
  EXPECT_EQ(asked, 1);
}

TEST_F(RemoteSqlTest, APreparedStatementRunsAgainWithNewValues) {
  AddRows(4);
  Connect();
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TTOLVANQuery& q = *Remote->Query;
    // On the second pass this makes sure no result is open while the live setting and the text
    // change.
    q.Close();
    q.SetRequestLive(live);
    q.SetSQLText("SELECT num FROM emp WHERE num >= :lo ORDER BY num");
    q.Prepare();
    const uint32_t handle = q.StatementHandle()->Handle;
    // The order is chosen to show that no run leans on the last: going from 3 to 1 brings rows
    // back, and 4 finds its row again after 9 found none.
    const std::pair<int32_t, std::vector<std::string>> runs[] = {
        {3, {"3", "4"}}, {1, {"1", "2", "3", "4"}}, {9, {}}, {4, {"4"}}};
    for (const auto& [lo, rows] : runs) {
      // Closing ends the result but keeps the statement prepared, so the next Open() runs it with
      // the new value. UnPrepare() below is what gives the statement up.
      q.Close();
      q.ParamByName("lo")->SetAsInteger(lo);
      q.Open();
      EXPECT_EQ(Remote->Rows(), rows) << lo;
    }
    // One server statement served every run.
    EXPECT_EQ(q.StatementHandle()->Handle, handle);
    q.Close();
    q.UnPrepare();
  }
  TTOLVANQuery& q = *Remote->Query;
  q.SetSQLText("INSERT INTO emp (name, num) VALUES (:n, :v)");
  q.Prepare();
  // Prepared once and run three times, for the values 10, 11 and 12; each run must take the values
  // set just before it.
  for (int v = 10; v < 13; ++v) {
    q.ParamByName("n")->SetAsString("new " + std::to_string(v));
    q.ParamByName("v")->SetAsInteger(v);
    q.ExecSQL();
  }
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2, 3, 4, 10, 11, 12}));
}

TEST_F(RemoteSqlTest, AStatementIsFreedOnTheServerWhenItsQueryLetsGo) {
  Connect();
  TTOLVANQuery& q = *Remote->Query;
  q.SetSQLText("SELECT num FROM emp");
  q.Prepare();
  // Copied out now, because the query has no statement handle left to ask once it is unprepared.
  const uint32_t handle = q.StatementHandle()->Handle;
  ASSERT_NE(handle, 0u);
  // Sends the execute request by hand, past the query component, as only this way can a handle be
  // used that the query has already let go of.
  auto executeOld = [&] {
    TRemoteRequest request(*Remote->Session->EngineSession(), REQUEST_EXECUTESTMT);
    request.Items().WriteU32(handle);
    request.Items().WriteU16(0);
    for (int i = 0; i < 4; ++i) request.Items().WriteByte(0);
    request.Run();
  };
  // The same request must succeed while the statement lives; this shows that the refusal below
  // comes from the freed handle and not from the way the request is built.
  EXPECT_EQ(RaisedBy(executeOld).Code, 0);
  q.UnPrepare();
  EXPECT_EQ(q.StatementHandle(), nullptr);
  EXPECT_EQ(RaisedBy(executeOld).Code, TOLVAN_REMOTEINVREQUEST);
}

TEST_F(RemoteSqlTest, TransactionStatementsAreMirroredByTheClientsDatabase) {
  AddRows(2);
  Connect();
  // This is the client's own object, so its flags show what the client believes; Nums() then shows
  // what became of the records.
  TDataDirectory& database = Remote->Directory();
  Remote->Run("START TRANSACTION");
  EXPECT_TRUE(database.InTransaction);
  Remote->Run("INSERT INTO emp (name, num) VALUES ('gone', 9)");
  Remote->Run("ROLLBACK");
  EXPECT_FALSE(database.InTransaction);
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2}));

  Remote->Run("START TRANSACTION WITH emp");
  EXPECT_TRUE(database.InTransaction);
  EXPECT_TRUE(database.RestrictedTransaction);
  Remote->Run("UPDATE emp SET num = num + 100");
  Remote->Run("COMMIT");
  EXPECT_FALSE(database.InTransaction);
  EXPECT_EQ(Nums(), (std::vector<int32_t>{101, 102}));

  // A second START TRANSACTION is refused by the server and leaves the
  // transaction as it was.
  Remote->Run("START TRANSACTION");
  // The refused statement asks for a restricted transaction while an unrestricted one is open.
  // RestrictedTransaction staying false shows that the client does not take over the flags of a
  // statement that failed.
  EXPECT_NE(RaisedBy([&] { Remote->Run("START TRANSACTION WITH emp"); }).Code, 0);
  EXPECT_TRUE(database.InTransaction);
  EXPECT_FALSE(database.RestrictedTransaction);
  // Ends the transaction that the refused statement left open, so that none is pending when the
  // test is torn down.
  Remote->Run("ROLLBACK");
}

TEST_F(RemoteSqlTest, AResultIsSavedIntoATableOnTheServer) {
  AddRows(3);
  Connect();
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    // Each pass saves into a table of its own, so the second does not meet the one the first pass
    // made.
    const std::string table = live ? "livecopy" : "cannedcopy";
    Remote->Query->SetRequestLive(live);
    Remote->Run("SELECT name, num FROM emp WHERE num >= 2");
    // The name is the server's, "Data", and not the client's "RemoteData". Only nums 2 and 3 of
    // the three records are in the result, and so in the copy.
    Remote->Query->SaveToTable("Data", table);
    EXPECT_EQ(Remote->Run("SELECT num FROM " + table + " ORDER BY num"),
              (std::vector<std::string>{"2", "3"}));
  }
  // A database the user may not create tables in is refused.
  Remote->Run("SELECT name FROM emp");
  EXPECT_EQ(RaisedBy([&] { Remote->Query->SaveToTable("Nowhere", "x"); }).Code, TOLVAN_REMOTENODB);
}

// The nums a result cursor reads from its beginning (num its second field).
std::vector<int32_t> ResultNums(TDataCursor& cursor) {
  std::vector<int32_t> nums;
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  cursor.SetToBegin();
  // Any answer other than 0 ends the walk, so an error part of the way shows as a list that is too
  // short.
  while (cursor.GetNextRecord(record) == 0) {
    int32_t num = 0;
    // Fields count from 1, so 2 is num; its four bytes are copied straight into the integer.
    cursor.GetFieldData(2, record, {reinterpret_cast<uint8_t*>(&num), sizeof num});
    nums.push_back(num);
  }
  return nums;
}

// A statement run again gives a fresh result on both sides: the filter the
// client put on the last one is gone from the client's cursor and the
// server's, and the rows are all there again.
TEST_F(RemoteSqlTest, ARunAgainGivesAResultWithoutTheLastOnesFilters) {
  AddRows(4);
  Connect();
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    // Works with the engine's statement directly, below the query component, so that the very same
    // statement is executed twice with nothing closing its result in between.
    TQueryStatement statement(Remote->Directory());
    statement.RequestLive = live;
    statement.Prepare("SELECT name, num FROM emp");
    TDataCursor* result = nullptr;
    statement.Execute(result);
    ASSERT_NE(result, nullptr);
    TFilter* filter =
        result->AddFilter(nullptr, "num > 2", nullptr, false, nullptr, false, false, false, false);
    result->ActivateFilter(filter);
    // Confirms that the filter took hold; without this the full list after the second run would
    // prove nothing.
    EXPECT_EQ(ResultNums(*result), (std::vector<int32_t>{3, 4}));
    // Sets `result` anew. Whatever was obtained from the last result, such as `filter`, is not
    // used after this.
    statement.Execute(result);
    ASSERT_NE(result, nullptr);
    // The count answers for the client's cursor, and the four rows on the next line for the
    // server's.
    EXPECT_EQ(result->GetFilterCount(), 0u);
    EXPECT_EQ(ResultNums(*result), (std::vector<int32_t>{1, 2, 3, 4}));
  }
}

// The BLOB values read from the last result are let go with it: a fresh
// result holds none open, and its values open again.
TEST_F(RemoteSqlTest, ARunAgainLetsGoOfTheLastResultsBlobs) {
  Connect();
  Remote->Run("CREATE TABLE notes (id INTEGER, note MEMO)");
  Remote->Run("INSERT INTO notes (id, note) VALUES (1, 'hello')");
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement statement(Remote->Directory());
    statement.RequestLive = live;
    statement.Prepare("SELECT id, note FROM notes");
    TDataCursor* result = nullptr;
    statement.Execute(result);
    ASSERT_NE(result, nullptr);
    std::vector<uint8_t> record(result->GetRecordBufferLength());
    // Read without SetToBegin(): a result just executed stands before its first record.
    ASSERT_EQ(result->GetNextRecord(record), 0);
    result->OpenBlob(2, record, false, BlobRead);
    // One BLOB is open before the second run, so the 0 after it shows that the run let go of it.
    EXPECT_EQ(result->OpenBlobCount(), 1u);
    statement.Execute(result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->OpenBlobCount(), 0u);
    ASSERT_EQ(result->GetNextRecord(record), 0);
    result->OpenBlob(2, record, false, BlobRead);
    // The value is 'hello', hence 5. Reading the size from the fresh result shows that the BLOB
    // opened again is usable.
    EXPECT_EQ(result->GetBlobSize(2, record, false), 5);
  }
}

TEST_F(RemoteSqlTest, ThePlanComesBackWhenAsked) {
  AddRows(2);
  Connect();
  Remote->Query->PlanWanted = true;
  Remote->Run("SELECT name FROM emp WHERE num = 2");
  const std::string plan = Remote->Query->Plan().Text();
  // Looks only for the table's name, so the wording of the plan can change without breaking the
  // test.
  EXPECT_NE(plan.find("emp"), std::string::npos) << plan;
  Remote->Query->PlanWanted = false;
  Remote->Run("SELECT name FROM emp WHERE num = 1");
  // A run that does not ask for a plan must leave it empty, not keep the one from the run before.
  EXPECT_EQ(Remote->Query->Plan().Count(), 0);
}

TEST_F(RemoteSqlTest, ASelectWhoseReplyIsLostIsSentAgain) {
  AddRows(3);
  // The proxy stands between client and server and is given the code of the execute request, the
  // one whose reply gets lost. It must exist before Connect(), which needs its port.
  TDroppingProxy proxy(Server->MainPort(), REQUEST_EXECUTESTMT);
  Connect(proxy.Port);
  const uint32_t id = Client().SessionID();
  EXPECT_EQ(Remote->Run("SELECT num FROM emp WHERE num > 1"), (std::vector<std::string>{"2", "3"}));
  // Two execute requests passed: the one whose reply was lost and the one sent again. A SELECT can
  // be repeated without changing any record.
  EXPECT_EQ(proxy.Seen, 2);
  // The same id shows that the client came back to its session and did not log in to a new one.
  EXPECT_EQ(Client().SessionID(), id);
}

TEST_F(RemoteSqlTest, AnInsertWhoseReplyIsLostIsNotSentAgain) {
  AddRows(1);
  TDroppingProxy proxy(Server->MainPort(), REQUEST_EXECUTESTMT);
  Connect(proxy.Port);
  // The caller gets an error because the client cannot know whether the server ran the statement
  // before the reply was lost.
  EXPECT_EQ(RaisedBy([&] { Remote->Run("INSERT INTO emp (name, num) VALUES ('once', 7)"); }).Code,
            TOLVAN_REMOTECOMMLOST);
  EXPECT_EQ(proxy.Seen, 1);
  // The server had in fact added the record. Had the request been sent again, 7 would be here
  // twice.
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 7}));
  // The session goes on, reconnected into the same server session.
  EXPECT_EQ(Remote->Run("SELECT COUNT(*) FROM emp"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace tolvan
