// A company folder for the report benchmarks: employees with a processed
// May 2024 open (EPF, SOCSO, EIS and PCB, a share with advances, unpaid
// leave, a loan repayment and other-income lines, some with more than
// four), the report container over its data modules, and a screen device
// that counts the pages it is given. Included by the benchmarks only.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/scratchfolder.h"
#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/environment.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/workqueries.h"
#include "engine/base/os.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/tolvanquery.h"
#include "reportengine/device.h"
#include "reportengine/qt/qtdevices.h"
#include "reports/payslips.h"
#include "reports/repcon.h"
#include "reports/reportrun.h"
#include "schema/createtables.h"

namespace lumenbench {

using namespace lumen;

// Each call builds its own query on the "MyData" alias, so the tables it names must already exist.
// ExecSQL is used because the statements passed here return no rows.
inline void Sql(const std::string& text) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(text);
  query.ExecSQL();
}

// Pages the screen device received; it draws nothing, and keeps the
// document when asked to.
struct TCountingDevice : report::TReportDevice {
  TCountingDevice(int& pages, report::TReportDocument* keep) : Pages(pages), Keep(keep) {}
  void Output(const report::TReportDocument& document, const report::TDeviceJob&) override {
    // The count is overwritten, not added up, so it always belongs to the last document received.
    // The document is copied because the caller's one is only borrowed for the call.
    Pages = static_cast<int>(document.Pages.size());
    if (Keep) *Keep = document;
  }
  // Refers to the company's own counter, so a device must not outlive the company that made it.
  int& Pages;
  report::TReportDocument* Keep;
};

// A company folder of `employees` employees with May 2024 open; removed
// when the object goes.
class TCompany {
 public:
  explicit TCompany(int employees) : Employees(employees) {
    static int argc = 1;
    static char name[] = "payslip_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // An application that already exists is left alone; otherwise this company owns the new one
    // and it goes with the company.
    if (!QGuiApplication::instance()) App = std::make_unique<QGuiApplication>(argc, argv);
    report::RegisterQtReportDevices();
    // KeepDocument is read when the device is made, so it has to be set before the run starts. The
    // factory holds `this`, which is why the destructor unregisters it.
    report::RegisterReportDevice("Screen", [this] {
      return std::make_unique<TCountingDevice>(Pages, KeepDocument ? &Document : nullptr);
    });
    (void)::chdir(Folder.c_str());
    InitializeGlobals(MakeSystemEnvironment());
    SetFeedback(std::make_unique<TRecordingFeedback>());
    TGlobals& g = Globals();
    g.gDataFolder = g.gDataFolderVar = Folder;
    g.gPayrollDate = EncodeDate(2024, 5, 31);
    for (size_t i = 0; i < 4; ++i) g.gTempTables[i] = "nc" + std::to_string(i + 1) + ".dat";
    Temp = std::make_unique<TdtaTemp>(Folder);
    // The tables come first: the statements below and Fill() write into them.
    CreateDataTables("MyData");
    CreateReferenceTables("MyData");
    // Emptied first so that the inserted row is the only one in the table.
    Sql("delete from prefer");
    Sql("insert into prefer (coname, conumber, foodb4salary, uplvedate1, uplvedate2) values "
        "('BENCH SDN BHD', '1-A', false, '2024-04-26', '2024-05-25')");
    Fill();
    Mod = std::make_unique<TdtaMod>();
    Qry = std::make_unique<TdtaQry>();
    Mod->tblPrefer.Open();
    // The container is built on references to both data modules, so it is made last and destroyed
    // first. The callback answers yes to everything, as nobody is there to reply.
    Container = std::make_unique<TfrmRepcon>(*Mod, *Qry, [](const std::string&) { return true; });
  }
  // Takes things down in dependency order: the container before its modules, and the session
  // closed once the modules are gone. The scratch folder is a member, so it goes only after this
  // body, when the tables are closed.
  ~TCompany() {
    Container.reset();
    Mod->tblPrefer.Close();
    FreeWorkQueries();
    Qry.reset();
    Mod.reset();
    Temp.reset();
    tolvan::DefaultSession().Close();
    report::RegisterReportDevice("Screen", nullptr);
    SetFeedback(nullptr);
  }

  TReportResult Run(TReportOutput output) {
    TReportCriteria c;
    c.Tag = 200035;
    c.ReportMonth = "202405";
    c.Output = output;
    c.FileName = Folder + "/payvr.pdf";
    TReportRun run(*Container);
    // Repeated iterations write to the same file name, so overwriting is agreed to without asking.
    run.ConfirmOverwrite = [](const std::string&) { return true; };
    return run.Run(c);
  }
  // Report `c` printed to `output` (a file of the folder named `file`).
  TReportResult RunReport(TReportCriteria c, TReportOutput output, const std::string& file) {
    // The criteria are a copy, so the caller can reuse its own for a screen run and then a file
    // run.
    c.Output = output;
    c.FileName = Folder + "/" + file;
    TReportRun run(*Container);
    run.ConfirmOverwrite = [](const std::string&) { return true; };
    return run.Run(c);
  }
  // The data steps of a run, without printing.
  void Data() {
    TReportCriteria c;
    c.Tag = 200035;
    c.ReportMonth = "202405";
    tolvan::TTOLVANQuery& main = Qry->qryPayvr;
    TRunTexts texts;
    // The main query is prepared, then opened, and only then handed to FinishPayslips with the
    // folder and the second and third work table names.
    PreparePayrollVoucher(c, false, main, texts);
    main.Open();
    const TGlobals& g = Globals();
    FinishPayslips(c, false, {Folder, g.gTempTables[1], g.gTempTables[2]}, main, Qry->qryPayvr2,
                   Qry->qryPayvrotinc);
    // Each payslip's other-income row, as the printing finds it.
    for (main.First(); !main.Eof(); main.Next()) benchmark::DoNotOptimize(Qry->qryPayvrotinc.Eof());
    // These queries belong to the shared module and serve the next iteration too, so the scroll
    // handler, the open cursors and the filter are all undone here.
    main.AfterScroll = nullptr;
    main.Close();
    Qry->qryPayvr2.Close();
    Qry->qryPayvrotinc.Close();
    Qry->qryPayvrotinc.SetFiltered(false);
  }

  int Employees;
  int Pages = 0;
  bool KeepDocument = false;
  report::TReportDocument Document;
  // Declared before Folder, whose initializer reads its name.
  lumenbench::TScratchFolder Scratch{"payslip_bench"};
  std::string Folder = Scratch.Name();
  std::unique_ptr<QGuiApplication> App;
  std::unique_ptr<TdtaTemp> Temp;
  std::unique_ptr<TdtaMod> Mod;
  std::unique_ptr<TdtaQry> Qry;
  std::unique_ptr<TfrmRepcon> Container;

 private:
  // Rows are tied together by position: employee i is referred to as record i + 1 in the other
  // tables. That counts on empdata and payin being empty at the start and filled in the same
  // order.
  void Fill() {
    tolvan::TTOLVANTable table;
    table.SetSessionName("Default");
    table.SetDatabaseName("MyData");
    table.SetTableName("empdata");
    table.Open();
    for (int i = 0; i < Employees; ++i) {
      table.Append();
      table.FieldByName("eno")->SetAsString("E" + std::to_string(100000 + i));
      table.FieldByName("ename")->SetAsString("EMPLOYEE NUMBER " + std::to_string(i));
      table.FieldByName("enewicno")->SetAsString("800101" + std::to_string(100000 + i));
      table.FieldByName("eloanmonths")->SetAsInteger(12);
      table.FieldByName("eloanrepaidcnt")->SetAsInteger(i % 12);
      table.Post();
    }
    table.Close();
    table.SetTableName("payin");
    table.Open();
    for (int i = 0; i < Employees; ++i) {
      // Basic pay runs from 2,500 to 6,499 and starts again at i = 4000.
      const double basic = 2500 + i % 4000;
      table.Append();
      table.FieldByName("erecno")->SetAsInteger(i + 1);
      table.FieldByName("monthyear")->SetAsString("202405");
      table.FieldByName("monthend")->SetAsBoolean(false);
      table.FieldByName("basic")->SetAsFloat(basic);
      table.FieldByName("allow")->SetAsFloat(150);
      table.FieldByName("ot10tamt")->SetAsFloat(i % 3 == 0 ? 120.5 : 0);
      table.FieldByName("eeepf")->SetAsFloat(basic * 0.11);
      table.FieldByName("erepf")->SetAsFloat(basic * 0.13);
      table.FieldByName("eesocso")->SetAsFloat(14.75);
      table.FieldByName("ersocso")->SetAsFloat(51.65);
      table.FieldByName("eeeis")->SetAsFloat(5.9);
      table.FieldByName("ereis")->SetAsFloat(5.9);
      table.FieldByName("pcbdeduct")->SetAsFloat(i % 2 == 0 ? 85 : 0);
      table.FieldByName("advance")->SetAsFloat(i % 10 == 0 ? 200 : 0);
      table.FieldByName("hrdf")->SetAsFloat(i % 5 == 0 ? 25 : 0);
      table.FieldByName("loanrepay")->SetAsFloat(i % 8 == 0 ? 100 : 0);
      // The three totals agree with each other: 20.65 is 14.75 + 5.90, and net is income less
      // deductions. For a basic of 2,500 they are 2,650.00, 295.65 and 2,354.35.
      table.FieldByName("ttlincome")->SetAsFloat(basic + 150);
      table.FieldByName("ttldeduct")->SetAsFloat(basic * 0.11 + 20.65);
      table.FieldByName("nettpay")->SetAsFloat(basic * 0.89 + 129.35);
      table.FieldByName("xfornorminc")->SetAsString("Basic 2,500.00");
      table.Post();
    }
    table.Close();
    table.SetTableName("payin2");
    table.Open();
    // Every fourth employee gets lines: six when i is a multiple of 20, otherwise two. With 1,000
    // employees that is 50 × 6 + 200 × 2 = 700 lines.
    for (int i = 0; i < Employees; i += 4)
      for (int line = 0; line < (i % 20 == 0 ? 6 : 2); ++line) {
        table.Append();
        table.FieldByName("payinrecno")->SetAsInteger(i + 1);
        table.FieldByName("increcno")->SetAsInteger(1);
        table.FieldByName("desc")->SetAsString("Income " + std::to_string(line + 1));
        table.FieldByName("amt")->SetAsFloat(10.5 * (line + 1));
        table.Post();
      }
    table.Close();
    table.SetTableName("leaveadv");
    table.Open();
    // Every tenth employee gets four rows. The two May "AV" rows of 100 add up to the 200 put in
    // payin's advance for the same employees; day 20 is dated in April, outside the month.
    for (int i = 0; i < Employees; i += 10)
      for (const auto& [type, day] : {std::pair{"AV", 3}, {"AV", 18}, {"UP", 2}, {"AV", 20}}) {
        table.Append();
        table.FieldByName("erecno")->SetAsInteger(i + 1);
        table.FieldByName("trantype")->SetAsString(type);
        table.FieldByName("datetaken")->SetAsDateTime(EncodeDate(2024, day == 20 ? 4 : 5, day));
        // The type is a plain character pointer, so it is made a string to compare text and not
        // addresses.
        table.FieldByName("amount")->SetAsFloat(std::string(type) == "AV" ? 100 : 0);
        table.FieldByName("daystaken")->SetAsFloat(std::string(type) == "UP" ? 1 : 0);
        table.Post();
      }
    table.Close();
  }
};

// The company of the running benchmark, made again when the size changes;
// the last benchmark removes it (before the engine's own statics go).
inline std::unique_ptr<TCompany>& Current() {
  // The holder is allocated and never deleted, so no static destructor tears the company down at
  // exit; removal takes an explicit reset().
  static std::unique_ptr<TCompany>* company = new std::unique_ptr<TCompany>;
  return *company;
}

// A call with another size destroys the previous company, so references from earlier calls must
// not be kept across it.
inline TCompany& Company(int employees) {
  std::unique_ptr<TCompany>& company = Current();
  if (!company || company->Employees != employees) {
    // The old company must be gone before the new one is built. Otherwise its destructor would run
    // afterwards and remove the screen device and feedback, and close the session, that the new
    // one had just set up.
    company.reset();
    company = std::make_unique<TCompany>(employees);
  }
  return *company;
}

}  // namespace lumenbench
