// Payslips of 1,000 and 10,000 employees printed through the report run:
// every payslip with EPF, SOCSO, EIS and PCB, a share with advances, unpaid
// leave, a loan repayment and other-income lines (some with more than four).
// Pages per second (one payslip a page) for each stage and the whole:
//   BM_PayslipData   the data steps alone (pay rows, leave rows, other-income
//                    columns in the work tables);
//   BM_PayslipPages  the run into the page model (data and generation);
//   BM_PayslipPdf    the run into a PDF file (data, generation and writing);
//   BM_PayslipPdfDevice  the PDF device alone, on the pages of one run.
// The per-payslip lookups (other-income row, leave rows) are indexed, so a
// page of 10,000 payslips should take no longer than one of 1,000.
#include "bench/reportcompany.h"

namespace {

using namespace lumen;
using lumenbench::Company;
using lumenbench::Current;
using lumenbench::TCompany;

void Report(benchmark::State& state, int employees) {
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(employees) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_PayslipData(benchmark::State& state) {
  const int employees = static_cast<int>(state.range(0));
  TCompany& company = Company(employees);
  for (auto _ : state) company.Data();
  Report(state, employees);
}

void BM_PayslipPages(benchmark::State& state) {
  const int employees = static_cast<int>(state.range(0));
  TCompany& company = Company(employees);
  for (auto _ : state) {
    const TReportResult result = company.Run(TReportOutput::Screen);
    if (result.Outcome != TRunOutcome::Printed || company.Pages != employees)
      state.SkipWithError(("the run failed: " + result.Message).c_str());
  }
  Report(state, employees);
}

void BM_PayslipPdf(benchmark::State& state) {
  const int employees = static_cast<int>(state.range(0));
  TCompany& company = Company(employees);
  for (auto _ : state) {
    const TReportResult result = company.Run(TReportOutput::File);
    if (result.Outcome != TRunOutcome::Printed)
      state.SkipWithError(("the run failed: " + result.Message).c_str());
  }
  Report(state, employees);
}

void BM_PayslipPdfDevice(benchmark::State& state) {
  const int employees = static_cast<int>(state.range(0));
  TCompany& company = Company(employees);
  company.KeepDocument = true;
  const TReportResult result = company.Run(TReportOutput::Screen);
  company.KeepDocument = false;
  if (result.Outcome != TRunOutcome::Printed || company.Pages != employees)
    state.SkipWithError(("the run failed: " + result.Message).c_str());
  const std::unique_ptr<report::TReportDevice> pdf = report::MakeReportDevice("PDFFile");
  const report::TDeviceJob job{company.Folder + "/device.pdf", {}};
  for (auto _ : state) pdf->Output(company.Document, job);
  company.Document = {};
  Report(state, employees);
  if (employees == 10000) Current().reset();
}

BENCHMARK(BM_PayslipData)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_PayslipPages)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_PayslipPdf)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_PayslipPdfDevice)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
