// Pages per second of the report engine on a payroll register of about 1,000
// pages (49 employees a page, a department header and total every 50 rows,
// page header with "Page n of N", grand total): generating the page model in
// two passes over a real table, and writing the generated pages as a PDF;
// then every monthly report of a company of 1,000 and 10,000 employees
// (below).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "bench/reportcompany.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/datasource.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "reportengine/generator.h"
#include "reportengine/qt/pdfdevice.h"

namespace {

using namespace lumen::report;

constexpr int kRows = 49'000;

TReportElement Text(const std::string& name, TElementKind kind, int32_t left, int32_t width,
                    const std::string& field = "", const std::string& mask = "") {
  TReportElement e;
  e.Name = name;
  e.Kind = kind;
  e.Left = left;
  e.Width = width;
  e.Height = 4500;
  e.Pipeline = field.empty() ? "" : "pPay";
  e.Field = field;
  e.Mask = mask;
  e.Text = kind == TElementKind::Label ? name : "";
  return e;
}

TReportBand OneRow(const std::string& name, int32_t height, std::vector<TReportElement> elements) {
  TReportBand band;
  band.Name = name;
  band.Stacks.push_back({{TReportRow{name, height, true, std::move(elements)}}});
  return band;
}

TReportLayout Register() {
  TReportLayout layout;
  layout.Name = "register";
  layout.Pipeline = "pPay";
  layout.PageHeader = OneRow("header", 10000,
                             {Text("Payroll register", TElementKind::Label, 0, 80000),
                              Text("date", TElementKind::PrintDate, 90000, 30000),
                              Text("nofn", TElementKind::PageNofN, 150000, 40000)});
  layout.Detail =
      OneRow("detail", 5000,
             {Text("eno", TElementKind::DBText, 0, 20000, "eno"),
              Text("name", TElementKind::DBText, 22000, 60000, "ename"),
              Text("basic", TElementKind::DBText, 90000, 30000, "basic", "#,0.00;-#,0.00"),
              Text("nett", TElementKind::DBText, 130000, 30000, "nett", "#,0.00;-#,0.00")});
  TReportGroup dept;
  dept.Name = "grpDept";
  dept.Field = "dept";
  dept.Header = OneRow("deptHeader", 5000, {Text("dept", TElementKind::DBText, 0, 30000, "dept")});
  TReportElement total = Text("deptTotal", TElementKind::DBCalc, 130000, 30000, "nett", "#,0.00");
  total.ResetGroup = "grpDept";
  dept.Footer = OneRow("deptFooter", 5000, {total});
  layout.Groups.push_back(dept);
  layout.Summary = OneRow("summary", 6000,
                          {Text("total", TElementKind::DBCalc, 130000, 30000, "nett", "#,0.00")});
  return layout;
}

struct TRegisterData {
  TRegisterData() {
    static int argc = 1;
    static char name[] = "report_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The application is never destroyed: this object is a static, and by
    // its turn at exit Qt's font cache has gone, which the application's
    // destructor would reach (a crash after the last figure).
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    Database.SetDatabaseName("Bench");
    Database.SetDirectory(Dir.Path().string());
    Table.SetDatabaseName("Bench");
    Table.SetTableName("payin");
    Table.FieldDefs().Add("eno", tolvan::ftString, 10, true);
    Table.FieldDefs().Add("ename", tolvan::ftString, 40, false);
    Table.FieldDefs().Add("dept", tolvan::ftString, 10, false);
    Table.FieldDefs().Add("basic", tolvan::ftBCD, 2, false);
    Table.FieldDefs().Add("nett", tolvan::ftBCD, 2, false);
    Table.IndexDefs().Add("", "eno", tolvan::ixPrimary | tolvan::ixUnique, "", tolvan::icNone);
    Table.CreateTable();
    Table.Open();
    for (int i = 0; i < kRows; ++i) {
      char eno[16], dept[16];
      std::snprintf(eno, sizeof eno, "E%06d", i);
      std::snprintf(dept, sizeof dept, "D%04d", i / 50);
      Table.Append();
      Table.FieldByName("eno")->SetAsString(eno);
      Table.FieldByName("ename")->SetAsString(std::string("Employee ") + eno);
      Table.FieldByName("dept")->SetAsString(dept);
      Table.FieldByName("basic")->SetAsFloat(2500 + i % 1000);
      Table.FieldByName("nett")->SetAsFloat(2100.55 + i % 700);
      Table.Post();
    }
    Source.SetDataSet(&Table);
    Pipelines.Add("pPay", &Source);
  }
  TReportDocument Generate() {
    TGenerateOptions options;
    options.Passes = 2;
    options.MaxPages = 100000;
    return lumen::report::Generate(Register(), Pipelines, Hooks, options);
  }
  tolvan::ScratchDir Dir{"report_bench"};
  tolvan::TTOLVANDatabase Database;
  tolvan::TTOLVANTable Table;
  tolvan::TDataSource Source;
  TReportPipelines Pipelines;
  TReportHooks Hooks;
};

TRegisterData& Data() {
  static TRegisterData data;
  return data;
}

void BM_PageModel(benchmark::State& state) {
  TRegisterData& data = Data();
  size_t pages = 0;
  for (auto _ : state) pages += data.Generate().Pages.size();
  state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageModel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Pdf(benchmark::State& state) {
  TRegisterData& data = Data();
  TReportDocument document = data.Generate();
  std::string path = (data.Dir.Path() / "register.pdf").string();
  TPdfDevice device;
  size_t pages = 0;
  for (auto _ : state) {
    device.Output(document, {path, nullptr});
    pages += document.Pages.size();
  }
  state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
  state.counters["pages"] = double(document.Pages.size());
}
BENCHMARK(BM_Pdf)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Every monthly report of a company of 1,000 and of 10,000 employees printed
// through the report run into a file: pages per second, the process's CPU
// seconds (cpu_s), the peak resident memory since the run began (peak_MB,
// the process's memory before it included), and at 10,000 the CPU time over
// the CPU time at 1,000 (x_1k: linear work stays near 10; CPU time, because
// the wall clock of a shared machine follows its other work).
namespace {

using lumen::TReportCriteria;
using lumen::TReportOutput;
using lumen::TRunOutcome;

struct TReportCase {
  const char* Name;
  int32_t Tag;
  bool Summary;
  const char* File;
};

constexpr TReportCase kReports[] = {
    {"payslips_pdf", 200035, false, "payvr.pdf"},
    {"payslips_xlsx", 200035, false, "payvr.xlsx"},
    {"salary_list_pdf", 800025, false, "paylist.pdf"},
    {"salary_summary_pdf", 800025, true, "paysum.pdf"},
    {"overtime_allowance_pdf", 800030, false, "otallow.pdf"},
    {"epf_socso_eis_pcb_pdf", 800035, false, "epflist.pdf"},
    {"ytd_list_pdf", 800080, false, "ytd.pdf"},
    {"hrdf_pdf", 800105, false, "hrdf.pdf"},
    {"salary_calculations_pdf", 800125, false, "scalc.pdf"},
};

TReportCriteria CriteriaOf(const TReportCase& r) {
  TReportCriteria c;
  c.Tag = r.Tag;
  c.Summary = r.Summary;
  c.ReportMonth = c.FirstMonth = c.LastMonth = "202405";
  c.Deductions = lumen::TDeductionChoice::All;
  c.Year = 2024;
  return c;
}

// The peak resident memory (VmHWM) starts again from what is resident now.
void ResetPeakMemory() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double PeakMemoryMb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_Report(benchmark::State& state, const TReportCase& report) {
  static std::map<std::string, double> secondsAt1k;
  const int employees = static_cast<int>(state.range(0));
  lumenbench::TCompany& company = lumenbench::Company(employees);
  const TReportCriteria c = CriteriaOf(report);
  // The pages, counted once through the screen device.
  if (company.RunReport(c, TReportOutput::Screen, "").Outcome != TRunOutcome::Printed) {
    state.SkipWithError("the screen run failed");
    return;
  }
  const int pages = company.Pages;
  ResetPeakMemory();
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    const lumen::TReportResult result = company.RunReport(c, TReportOutput::File, report.File);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += CpuSeconds() - cpuStart;
    if (result.Outcome != TRunOutcome::Printed)
      state.SkipWithError(("the run failed: " + result.Message).c_str());
  }
  seconds /= static_cast<double>(state.iterations());
  cpu /= static_cast<double>(state.iterations());
  state.counters["pages"] = pages;
  state.counters["pages/s"] = pages / seconds;
  state.counters["cpu_s"] = cpu;
  state.counters["peak_MB"] = PeakMemoryMb();
  if (employees == 1000) secondsAt1k[report.Name] = cpu;
  if (employees == 10000 && secondsAt1k.count(report.Name))
    state.counters["x_1k"] = cpu / secondsAt1k[report.Name];
}

// Each report at 1,000 then at 10,000 employees, the company made once for
// each size.
void RegisterReports() {
  for (int employees : {1000, 10000})
    for (const TReportCase& report : kReports)
      benchmark::RegisterBenchmark(report.Name, BM_Report, report)
          ->Arg(employees)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
}
const bool kRegistered = (RegisterReports(), true);

}  // namespace
