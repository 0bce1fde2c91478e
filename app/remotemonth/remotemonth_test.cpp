// The program over the database server: start-up with a company whose
// control string names lumen-dbserver (started by the test on 127.0.0.1,
// ports the system picks), and a whole month through the plain classes
// (create, process, the EPF, SOCSO/EIS and PCB files, month-end, the
// payslips) on the server's databases, whose figures, files and payslip
// pages must be those of the same month run on the local data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/ctrlstring/ctrlstringtool.h"
#include "core/coredata_fixture.h"
#include "core/datafolder_fixture.h"
#include "core/datatemp.h"
#include "core/foldertemplate_fixture.h"
#include "core/pcbbuild.h"
#include "core/startup.h"
#include "core/temptables.h"
#include "core/workqueries.h"
#include "engine/sessions/remotedaemon_fixture.h"
#include "payroll/payrollrun.h"
#include "payroll/payrowcalc.h"
#include "payroll/statfiles.h"
#include "reportengine/device.h"
#include "reportengine/report_fixture.h"
#include "reports/repcon.h"
#include "reports/reportrun.h"
#include "statutory/schedules/pcbschedule.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDataDatabase = "LumenData";
constexpr const char* kControlDatabase = "LumenCtrl";

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RemoteMonthTest : public TDataFolderTest<TFixedEnvironment> {
 protected:
  RemoteMonthTest() : TDataFolderTest("remotemonth") {}

  void SetUp() override {
    TDataFolderTest::SetUp();
    if (HasFatalFailure()) return;
    report::testing::EnsureGuiApplication();
    report::RegisterReportDevice("Screen", [this] { return std::make_unique<TPages>(this); });
    // A short tax table: the month's wages stay inside its bands.
    const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
    std::ofstream(ProgramDir.File("pcbtbl.sql"), std::ios::binary)
        << PcbTableScript(std::span<const PcbScheduleRow>(rows.data(), 40));
    Daemon = &tolvan::TRemoteDaemon::Shared();
    const fs::path data = ServerDir.Path() / "data", control = ServerDir.Path() / "control";
    fs::create_directories(data);
    fs::create_directories(control);
    Daemon->SetDatabase(kDataDatabase, data.string());
    Daemon->SetDatabase(kControlDatabase, control.string());
    ServerData = data.string();
  }
  void TearDown() override {
    Stop();
    report::RegisterReportDevice("Screen", nullptr);
    TDataFolderTest::TearDown();
  }

  bool Start(const std::vector<std::string>& arguments = {}) {
    Startup = std::make_unique<TStartup>();
    TStartupInputs inputs;
    inputs.Arguments = arguments;
    inputs.ProgramPath = ProgramDir.File("lumen-payroll");
    inputs.DataFolder = Folder;
    Started = Startup->Run(inputs);
    return Started;
  }
  // The company's local folder with the tables of a first start: built
  // once per test program, copied after that.
  void LocalCompany() {
    if (CopyFolderTemplate("company", Folder)) return;
    ASSERT_TRUE(Start()) << Messages();
    Stop();
    KeepFolderTemplate("company", Folder);
  }
  // The end of a run: the work tables given back, the modules freed and the
  // default session back to a local one, as a new program run finds it.
  void Stop() {
    if (Started) {
      try {
        TempTablePool("end");
      } catch (const std::exception&) {
      }
    }
    Started = false;
    Startup.reset();
    tolvan::TTOLVANSession& session = tolvan::DefaultSession();
    session.Close();
    session.SetSessionType(tolvan::stLocal);
    session.SetRemotePing(false);
    session.SetLockProtocol(0);
    session.SetRemoteEncryption(false);
    Globals().gPasswordsRegistered = false;
    Globals().gRemoteSession = false;
  }
  // The company's control string, written as the installation tool writes
  // it, naming the test's server.
  void NameServer(const std::string& user, const std::string& password,
                  const std::string& trafficPassword = "") {
    std::ostringstream out, err;
    const int status = RunCtrlStringTool(
        {"set", Folder, "sessiontype=R", std::string("remotedb=") + kDataDatabase,
         "remotedbctrl=" + ControlDatabase,
         "remoteip=127.0.0.1:" + std::to_string(Daemon->MainPort), "remoteuser=" + user,
         "remotepass=" + password, "trafficpass=" + trafficPassword},
        out, err);
    ASSERT_EQ(status, 0) << err.str();
    tolvan::DefaultSession().Close();
  }

  // Everything a month leaves that the clerk and the authorities see.
  struct TMonth {
    std::string PayRows;
    std::string EpfFile;
    std::string SocsoFile;
    std::string PcbFile;
    int32_t Archived = 0;
    report::TReportDocument Payslips;
  };
  // The screen: keeps the pages printed.
  struct TPages : report::TReportDevice {
    explicit TPages(RemoteMonthTest* test) : Test(test) {}
    void Output(const report::TReportDocument& document, const report::TDeviceJob&) override {
      Test->Printed.push_back(document);
    }
    RemoteMonthTest* Test;
  };
  TMonth RunMonth(const std::string& outFolder) {
    TMonth month;
    fs::create_directories(outFolder);
    Sql("update prefer set conumber='201901000005 (1312525-A)', cosocsono='E 1234 5678', "
        "coitaxno='SG 1234567-08', coitaxbranch='KL', coepfno='123456', cocontact='Tan Mei Ling'");
    const std::string staff[][4] = {{"E01", "Ahmad bin Ali", "2800.00", "850101145678"},
                                    {"E02", "Lim Ah Kow", "4350.00", "790512105531"},
                                    {"E03", "Devi a/p Raman", "6120.00", "900303086642"}};
    for (const auto& s : staff) {
      Sql(std::string("insert into empdata (eno, ename, enewicno, ums, ebasic, monthlyrate, ejoin, "
                      "ebdate, emstatus, esex, eepfno, esocsono, eitaxno, eepfyes, epfpart, "
                      "esocsoyes, esocsorate, eeisyes, epcbyes, hrdfyes) values ('") +
          s[0] + "', '" + s[1] + "', '" + s[3] + "', 'MONTHLY', " + s[2] + ", " + s[2] +
          ", '2020-01-01', '1990-06-15', 'Single', 'M', '1" + s[3].substr(0, 7) + "', '" + s[3] +
          "', 'SG " + s[3].substr(0, 10) + "', TRUE, 'A', TRUE, 1, TRUE, TRUE, TRUE)");
    }
    const TDateTime from = tolvan::EncodedDate(2024, 3, 1), to = LastDayOfMonth(from);
    Globals().gPayrollDate = to;
    const TRunResult created = TPayrollRun().Create({202403, from, to});
    EXPECT_TRUE(created.done) << created.message;
    const TRunResult processed = TPayrollRun().Process(
        from, to,
        [](tolvan::TTOLVANDatabase& data, const TPayTables& tables, TDateTime unpaidFrom,
           TDateTime unpaidTo) {
          return MakePayRowCalculation(data, tables, unpaidFrom, unpaidTo);
        },
        false);
    EXPECT_TRUE(processed.done) << processed.message;
    month.PayRows = Rows(
        "select e.eno, p.basic, p.eeepf, p.erepf, p.eesocso, p.ersocso, p.eeeis, p.ereis, "
        "p.pcbdeduct, p.ttlincome, p.ttldeduct, p.nettpay from payin p, empdata e "
        "where p.erecno=e.record order by e.eno");
    month.EpfFile = FilesOf(WriteEpfFile(outFolder));
    month.SocsoFile = FilesOf(WriteSocsoEisFiles(outFolder));
    month.PcbFile = FilesOf(WritePcbFile(outFolder));
    const TRunResult closed = TPayrollRun().MonthEnd();
    EXPECT_TRUE(closed.done) << closed.message;
    month.Archived = std::stoi(Value("select count(*) from payin where monthend=true"));
    // The month's payslips, printed to the screen from the archive.
    TfrmRepcon container(*Startup->dtaMod, *Startup->dtaQry,
                         [](const std::string&) { return true; });
    TReportCriteria criteria;
    criteria.Tag = 300025;  // the archived month's
    criteria.ReportMonth = "202403";
    Printed.clear();
    const TReportResult payslips = TReportRun(container).Run(criteria);
    EXPECT_EQ(payslips.Outcome, TRunOutcome::Printed) << payslips.Message;
    if (!Printed.empty()) month.Payslips = Printed.back();
    return month;
  }
  std::string FilesOf(const TStatFileResult& result) {
    std::string bytes;
    EXPECT_TRUE(result.Warning.empty()) << result.Warning;
    for (const std::string& path : result.Paths)
      bytes += fs::path(path).filename().string() + ":\n" + FileBytes(path);
    return bytes;
  }
  // Every row of a select, a line each, its cells joined by "|".
  std::string Rows(const std::string& select) {
    tolvan::TTOLVANQuery query;
    query.SetDatabaseName("MyData");
    query.SetSQLText(select);
    query.Open();
    std::string text;
    for (; !query.Eof(); query.Next()) {
      for (int i = 0; i < query.FieldCount(); ++i)
        text += (i == 0 ? "" : "|") + query.Fields()[i]->AsString();
      text += "\n";
    }
    return text;
  }

  // The messages shown, one a line.
  std::string Messages() const {
    std::string text;
    for (const std::string& message : Shown->Texts("message")) text += message + "\n";
    return text;
  }

  tolvan::ScratchDir ProgramDir{"remoteprogram"};
  tolvan::ScratchDir ServerDir{"remoteserver"};
  std::string ServerData;
  // The server's control database; "" lets the data database serve (fewer
  // tables to make where a test is not about the control database).
  std::string ControlDatabase = kControlDatabase;
  tolvan::TRemoteDaemon* Daemon = nullptr;
  std::unique_ptr<TStartup> Startup;
  bool Started = false;
  std::vector<report::TReportDocument> Printed;
};

TEST_F(RemoteMonthTest, StartUpRunsOnTheServersDatabasesAndRefusesAWrongPassword) {
  ASSERT_TRUE(Start());  // the local folder's first start builds its tables
  EXPECT_FALSE(Globals().gRemoteSession);
  Stop();

  NameServer(tolvan::TRemoteDaemon::kUser, "not-the-password");
  Shown->Events.clear();
  EXPECT_FALSE(Start());
  EXPECT_NE(Messages().find("The database server at 127.0.0.1:"), std::string::npos) << Messages();
  Stop();

  NameServer(tolvan::TRemoteDaemon::kUser, tolvan::TRemoteDaemon::kPassword);
  Shown->Events.clear();
  ASSERT_TRUE(Start()) << Messages();
  tolvan::TTOLVANSession& session = tolvan::DefaultSession();
  EXPECT_EQ(session.SessionType(), tolvan::stRemote);
  EXPECT_TRUE(session.RemotePing());
  EXPECT_EQ(session.LockProtocol(), 1);  // optimistic
  EXPECT_TRUE(Globals().gRemoteSession);
  // The server's data database got every table, the tax table among them,
  // and the workstation's work tables are reserved there.
  EXPECT_TRUE(fs::exists(fs::path(ServerData) / "pcbtbl.dat"));
  EXPECT_TRUE(fs::exists(fs::path(ServerData) / "empdata.dat"));
  EXPECT_NE(Value("select count(*) from pcbtbl"), "0");
  EXPECT_NE(Value("select count(*) from tfilelst"), "0");
  Sql("insert into race (name) values ('ON THE SERVER')");
  EXPECT_EQ(Value("select count(*) from race where name='ON THE SERVER'"), "1");
}

// With the traffic password the connection is enciphered under it: the
// server's password lets the program in, another one does not.
TEST_F(RemoteMonthTest, TheTrafficPasswordEnciphersTheConnection) {
  ControlDatabase = "";
  LocalCompany();
  NameServer(tolvan::TRemoteDaemon::kUser, tolvan::TRemoteDaemon::kPassword, "not-the-servers");
  EXPECT_FALSE(Start());
  EXPECT_NE(Messages().find("The database server at 127.0.0.1:"), std::string::npos) << Messages();
  Stop();

  // The server of the test keeps the engine's default traffic password.
  NameServer(tolvan::TRemoteDaemon::kUser, tolvan::TRemoteDaemon::kPassword, "quarterlamp");
  ASSERT_TRUE(Start()) << Messages();
  EXPECT_TRUE(tolvan::DefaultSession().RemoteEncryption());
  EXPECT_NE(Value("select count(*) from pcbtbl"), "0");
}

// A tax table script that makes no whole table leaves the server's
// database without pcbtbl (the next start builds it again), never with a
// part of one.
TEST_F(RemoteMonthTest, AScriptThatMakesNoWholeTaxTableLeavesNoneOnTheServer) {
  ControlDatabase = "";
  LocalCompany();
  NameServer(tolvan::TRemoteDaemon::kUser, tolvan::TRemoteDaemon::kPassword);
  const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
  std::string script = PcbTableScript(std::span<const PcbScheduleRow>(rows.data(), 40));
  // The rows go, the table stays: no rows is no tax table.
  script.erase(script.find("INSERT INTO pcbtbl"));
  std::ofstream(ProgramDir.File("pcbtbl.sql"), std::ios::binary | std::ios::trunc) << script;
  EXPECT_THROW(Start(), EPcbScriptError);
  EXPECT_FALSE(fs::exists(fs::path(ServerData) / "pcbtbl.dat"));
  EXPECT_FALSE(tolvan::DefaultSession().Active());
  EXPECT_EQ(tolvan::DefaultSession().SessionType(), tolvan::stLocal);
}

// An engine error on the server's tables while they are made or checked
// (here a tax table file that is no table) stops the start with its text.
TEST_F(RemoteMonthTest, AnErrorOnTheServersTablesStopsTheStartWithItsText) {
  ControlDatabase = "";
  LocalCompany();
  NameServer(tolvan::TRemoteDaemon::kUser, tolvan::TRemoteDaemon::kPassword);
  std::ofstream(fs::path(ServerData) / "pcbtbl.dat", std::ios::binary) << "not a table";
  EXPECT_FALSE(Start());
  EXPECT_NE(Messages().find("The tables on the database server at 127.0.0.1:"), std::string::npos)
      << Messages();
  EXPECT_EQ(tolvan::DefaultSession().SessionType(), tolvan::stLocal);
}

// A new program version (here /fr) checks the server's tables too: their
// formats are upgraded and the structure statements bring back a column an
// older table lacks.
TEST_F(RemoteMonthTest, ANewVersionChecksTheStructureOfTheServersTables) {
  ControlDatabase = "";
  LocalCompany();
  NameServer(tolvan::TRemoteDaemon::kUser, tolvan::TRemoteDaemon::kPassword);
  ASSERT_TRUE(Start()) << Messages();
  Sql("insert into tp1d (ismedins) values (true)");
  Sql("alter table tp1d drop ismedins");
  Stop();

  Shown->Events.clear();
  ASSERT_TRUE(Start({"/fr"})) << Messages();
  ASSERT_TRUE(Globals().gRemoteSession);
  // Once for the local folder, once for the server.
  const std::vector<std::string> waits = Shown->Texts("pleasewait");
  EXPECT_EQ(std::count(waits.begin(), waits.end(), "Upgrading tables...Please Wait"), 2);
  const std::vector<std::string> progress = Shown->Texts("progress");
  EXPECT_EQ(
      std::count(progress.begin(), progress.end(), "Checking Table Structure for TP1D.DAT ...."),
      2);
  EXPECT_EQ(Value("select count(*) from tp1d where ismedins=false"), "1");
}

TEST(ServerAddressTest, HostAndPort) {
  struct TCase {
    const char* text;
    bool valid;
    const char* host;
    int32_t port;
  } cases[] = {
      {"10.1.2.3", true, "10.1.2.3", 12005},
      {"db.example:13000", true, "db.example", 13000},
      {"::1", true, "::1", 12005},
      {"127.0.0.1:0", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {":12005", false, "", 0},
      {"", false, "", 0},
      {"host:12x", false, "", 0},
      {"two words", false, "", 0},
  };
  for (const TCase& c : cases) {
    TServerAddress address;
    EXPECT_EQ(ParseServerAddress(c.text, address), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(address.Host, c.host) << c.text;
    EXPECT_EQ(address.Port, c.port) << c.text;
  }
}

TEST_F(RemoteMonthTest, AMonthOnTheServerHasTheFiguresAndFilesOfTheLocalMonth) {
  LocalCompany();
  ASSERT_TRUE(Start());
  const TMonth local = RunMonth(Folder + "/out-local");
  Stop();

  NameServer(tolvan::TRemoteDaemon::kUser, tolvan::TRemoteDaemon::kPassword);
  ASSERT_TRUE(Start()) << Messages();
  ASSERT_TRUE(Globals().gRemoteSession);
  const TMonth remote = RunMonth(Folder + "/out-remote");

  EXPECT_EQ(std::count(local.PayRows.begin(), local.PayRows.end(), '\n'), 3) << local.PayRows;
  EXPECT_EQ(remote.PayRows, local.PayRows);
  EXPECT_FALSE(local.EpfFile.empty()) << local.PayRows;
  EXPECT_EQ(remote.EpfFile, local.EpfFile);
  EXPECT_EQ(remote.SocsoFile, local.SocsoFile);
  EXPECT_EQ(remote.PcbFile, local.PcbFile);
  EXPECT_EQ(local.Archived, 3);
  EXPECT_EQ(remote.Archived, 3);
  EXPECT_EQ(local.Payslips.Pages.size(), 3u);  // one payslip a page
  EXPECT_TRUE(remote.Payslips == local.Payslips);
}

}  // namespace
}  // namespace lumen
