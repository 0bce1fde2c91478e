#include "reports/reportrun.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/dataqry.h"
#include "core/globals.h"
#include "reportengine/reporterror.h"
#include "reports/catalogue.h"
#include "reports/formedata.h"
#include "reports/layouts/generaltemplates.h"
#include "reports/payslips.h"
#include "reports/repcon.h"
#include "reports/reporttemplates.h"
#include "reports/salarylists.h"
#include "reports/statutorylists.h"

namespace lumen {

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool AskOverwrite(const std::string& name) {
  return Feedback().ShowMessage("File name " + name + " exists. Do you wish to overwrite?",
                                TMessageIcon::Question,
                                TMessageButtons::YesNo) == TMessageResult::Yes;
}

// A query of the run, on "MyData", freed with the run.
std::unique_ptr<tolvan::TTOLVANQuery> RunQuery(const std::string& sql) {
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName("Default");
  query->SetDatabaseName("MyData");
  query->SetSQLText(sql);
  return query;
}

// Writes the control row of `name`: an existing row is updated in place
// (reportname kept, fields not written keep their values), a missing one
// is added. Answers a query holding the row as this run wrote it, read back
// at once, for the layout to print from. Without `titles`, str1 and str2
// keep their values. Form E's row also keeps its year in int1.
std::unique_ptr<tolvan::TTOLVANQuery> WriteControlRow(const TCatalogueEntry& entry,
                                                      const TRunTexts& texts, bool summary,
                                                      int32_t year, bool titles = true) {
  auto coname = RunQuery("select coname, foodb4salary from prefer");
  coname->Open();
  std::string company = coname->Eof() ? "" : coname->FieldByName("coname")->AsString();
  const bool foodBeforeSalary = !coname->Eof() && coname->FieldByName("foodb4salary")->AsBoolean();
  for (char& c : company) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  auto exists = RunQuery("select record from repctrl where reportname=:n");
  exists->ParamByName("n")->SetAsString(texts.ReportName);
  exists->Open();
  const bool found = !exists->Eof();
  exists->Close();
  if (!found) {
    auto insert = RunQuery("insert into repctrl (reportname) values (:n)");
    insert->ParamByName("n")->SetAsString(texts.ReportName);
    insert->ExecSQL();
  }
  // A report writing its own row leaves str2 as it was; without titles
  // both stay.
  const bool subtitle = titles && entry.ControlRow == TControlRowBy::Common;
  std::string set = std::string(titles ? "str1=:s1, " : "") + (subtitle ? "str2=:s2, " : "") +
                    "coname=:co, prgdate=:d";
  auto flag = [&](TFlagWrite write, const char* field) {
    if (write == TFlagWrite::NotWritten) return;
    set += std::string(", ") + field + "=:" + field;
  };
  flag(entry.Bool1, "bool1");
  flag(entry.Bool2, "bool2");
  const bool formE = entry.Tag == 800110;
  if (formE) set += ", int1=:i1";
  auto update = RunQuery("update repctrl set " + set + " where reportname=:n");
  if (titles) update->ParamByName("s1")->SetAsString(texts.Title);
  if (subtitle) update->ParamByName("s2")->SetAsString(texts.Subtitle);
  update->ParamByName("co")->SetAsString(company);
  update->ParamByName("d")->SetAsDate(Globals().gPayrollDate);
  auto value = [&](TFlagWrite write, const char* field) {
    if (write == TFlagWrite::NotWritten) return;
    const bool on = write == TFlagWrite::True || (write == TFlagWrite::SummaryBox && summary) ||
                    (write == TFlagWrite::Preference && foodBeforeSalary);
    update->ParamByName(field)->SetAsBoolean(on);
  };
  value(entry.Bool1, "bool1");
  value(entry.Bool2, "bool2");
  if (formE) update->ParamByName("i1")->SetAsInteger(year);
  update->ParamByName("n")->SetAsString(texts.ReportName);
  update->ExecSQL();

  auto copy = RunQuery("select * from repctrl where reportname=:n");
  copy->ParamByName("n")->SetAsString(texts.ReportName);
  copy->Open();
  return copy;
}

// A query's SQL text with its parameters (names, types, values), put back
// whatever the run did to them.
class TKeptQuery {
 public:
  explicit TKeptQuery(tolvan::TTOLVANQuery& query) : Query_(query), Sql_(query.SQL().Text()) {
    for (int i = 0; i < query.Params().Count(); ++i)
      Params_.AddParam()->Assign(*query.Params().Items(i));
  }
  void Restore() {
    Query_.SQL().SetText(Sql_);
    for (int i = 0; i < Params_.Count(); ++i)
      if (tolvan::TTOLVANParam* param = Query_.Params().FindParam(Params_.Items(i)->Name()))
        param->Assign(*Params_.Items(i));
  }

 private:
  tolvan::TTOLVANQuery& Query_;
  std::string Sql_;
  tolvan::TTOLVANParams Params_;
};

// A failure whose reason the clerk has been shown already.
struct TAlreadyTold : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Step 5 of the report of the criteria's Tag: titles, text and parameters.
void Prepare(const TReportCriteria& c, tolvan::TTOLVANQuery& main, TRunTexts& texts) {
  switch (c.Tag) {
    case 800025: PrepareSalaryList(c, main, texts); break;
    case 800030: PrepareOvertimeAllowance(c, main, texts); break;
    case 800035: PrepareEpfList(c, main, texts); break;
    case 800080: PrepareYtdList(c, main, texts); break;
    case 800105: PrepareHrdf(c, main, texts); break;
    case 800120: PrepareFormPcb2(c, main, texts); break;
    case 800125: PrepareSalaryCalculations(c, main, texts); break;
    case 500030: PrepareAdvanceVoucher(c, main, texts); break;
    case 800110: PrepareFormE(c, main, texts); break;
    default: throw report::TReportError(kReportNotAvailable);
  }
}

}  // namespace

bool IsPayrollDocument(int32_t tag) {
  for (int32_t t : {200035, 300025, 200040, 300030, 200045, 300035})
    if (t == tag) return true;
  return false;
}

std::string RangeStart(const std::string& number) { return number.empty() ? "!!" : number; }
std::string RangeEnd(const std::string& number) { return number.empty() ? "zz" : number; }

TOutputFile OutputFileOf(const std::string& typed) {
  TOutputFile file{Trimmed(typed), "PDFFile"};
  const std::string extension = Lower(std::filesystem::path(file.Name).extension().string());
  if (extension == ".xlsx") {
    file.DeviceType = "ExcelFile";
  } else if (extension == ".xls") {
    file.Name += "x";
    file.DeviceType = "ExcelFile";
  } else if (extension != ".pdf") {
    file.Name += ".PDF";
  }
  return file;
}

TReportRun::TReportRun(TfrmRepcon& container, TdtaQry& queries)
    : ConfirmOverwrite(AskOverwrite),
      Available([](int32_t tag) {
        const TCatalogueEntry* entry = FindCatalogueEntry(tag);
        return entry && entry->Available;
      }),
      Container_(container),
      Queries_(queries) {}

TRunResult TReportRun::Run(const TReportCriteria& c) {
  IFeedback& feedback = Feedback();
  auto tell = [&](TRunOutcome outcome, const std::string& text, TMessageIcon icon) {
    feedback.ShowMessage(text, icon, TMessageButtons::Ok);
    return TRunResult{outcome, text};
  };
  const TCatalogueEntry* entry = FindCatalogueEntry(c.Tag);
  if (!entry || !Available(c.Tag))
    return tell(TRunOutcome::NotRun, kReportNotAvailable, TMessageIcon::Information);
  TOutputFile file;
  if (c.Output == TReportOutput::File) {
    file = OutputFileOf(c.FileName);
    if (std::filesystem::exists(file.Name) && !ConfirmOverwrite(file.Name)) return {};
  }
  if (RangeEnd(c.EndNumber) < RangeStart(c.StartNumber))
    return tell(TRunOutcome::NotRun, "Ending number cannot be earlier than starting number",
                TMessageIcon::Warning);

  tolvan::TTOLVANQuery& main = *Queries_.FindQuery(entry->MainQuery);
  tolvan::TTOLVANQuery& payvr2 = Queries_.qryPayvr2;
  TKeptQuery keptMain(main), keptPayvr2(payvr2);
  tolvan::TTOLVANQuery& otherIncome = Queries_.qryPaylstotinc;
  const std::string otherIncomeSql = otherIncome.SQL().Text();
  tolvan::TTOLVANQuery& slipIncome = Queries_.qryPayvrotinc;
  TKeptQuery keptSlipIncome(slipIncome);
  const bool slipIncomeLive = slipIncome.RequestLive();
  const bool payrollDocument = IsPayrollDocument(c.Tag);
  report::TReportPipeline* voucherPipeline = Container_.Pipelines().Find("pDbadvvr");
  tolvan::TDataSource* voucherSource = voucherPipeline->DataSource();
  tolvan::TTOLVANQuery& calcLines = Queries_.qryPayin2;
  const std::string calcLinesSql = calcLines.SQL().Text();
  const auto mainProgress = main.OnQueryProgress;
  const auto mainScroll = main.AfterScroll;
  report::TReportPipeline* controlPipeline = Container_.Pipelines().Find("pDbrepctrl");
  tolvan::TDataSource* controlSource = controlPipeline->DataSource();
  std::unique_ptr<tolvan::TTOLVANQuery> controlCopy;
  tolvan::TDataSource controlCopySource;
  TReportRunState& state = Container_.RunState();

  feedback.ShowProgress("Extracting Data ...");
  TRunResult result;
  try {
    TRunTexts texts;
    state = TReportRunState{c.Tag, "", 0, c.SeparatePage};
    main.Close();
    // Long statements of the main query move the gauge; the handler goes
    // with the run.
    main.OnQueryProgress = [&feedback](tolvan::TTOLVANQuery&, uint16_t percent, bool&) {
      feedback.ShowGauge(percent);
    };
    if (payrollDocument)
      PreparePayrollVoucher(c, entry->Archived, main, texts);
    else
      Prepare(c, main, texts);
    state.Title = texts.Title;
    const bool ownRow = c.Tag == 800125;
    if ((entry->ControlRow == TControlRowBy::Common || ownRow) && !texts.ReportName.empty()) {
      controlCopy = WriteControlRow(*entry, texts, c.Summary, c.Year);
      controlCopySource.SetDataSet(controlCopy.get());
      controlPipeline->SetDataSource(&controlCopySource);
    }
    if (entry->MainQueryByCommonStep) {
      if (!main.Active()) main.Open();
      feedback.ShowGauge(100);
    }
    if (c.Tag == 800105) {
      feedback.ShowProgress("Extracting data...");
      const auto& work = Globals().gTempTables;
      if (work[0].empty() || work[1].empty())
        throw report::TReportError("The work tables of this workstation are not ready");
      OpenHrdf(c, main, work[0], work[1]);
    }
    if (c.Tag == 800110 && !main.IsEmpty()) {
      feedback.ShowProgress("Verifying employee data...");
      const std::string problems = FormEProblems(main);
      if (!problems.empty()) throw report::TReportError(problems);
      const auto& work = Globals().gTempTables;
      if (work[0].empty() || work[1].empty())
        throw report::TReportError("The work tables of this workstation are not ready");
      GatherFormE(c, {Globals().gDataFolderVar, work[0], work[1]}, main);
    }
    if (c.Tag == 800125) {
      main.Open();
      FollowSalaryCalculationLines(main, calcLines);
    }
    if (c.Tag == 800025 || c.Tag == 800080) {
      OpenSalaryListOtherIncome(c, main, otherIncome);
      if (!main.IsEmpty()) main.First();
    }
    if (c.Tag == 200045 || c.Tag == 300035) Container_.BindAllowanceVoucher();
    if (c.Tag == 500030) Container_.BindAdvanceVoucher();
    if ((c.Tag == 200035 || c.Tag == 300025) && !main.IsEmpty()) {
      // The payslips' own control row, their other-income columns and
      // their advance and unpaid-leave rows.
      controlCopy = WriteControlRow(*entry, TRunTexts{"printpayvr", "", ""}, false, c.Year, false);
      controlCopySource.SetDataSet(controlCopy.get());
      controlPipeline->SetDataSource(&controlCopySource);
      main.OnQueryProgress = nullptr;
      const TGlobals& g = Globals();
      FinishPayslips(c, entry->Archived, {g.gDataFolderVar, g.gTempTables[1], g.gTempTables[2]},
                     main, payvr2, slipIncome);
      main.First();
    }
    // The YTD list in summary: one summed row per employee, without the
    // other-income lines of single pay rows.
    if (c.Tag == 800080 && c.Summary && !main.IsEmpty()) {
      feedback.ShowProgress("Processing ...");
      const std::string& work = Globals().gTempTables[0];
      if (work.empty())
        throw report::TReportError("The work tables of this workstation are not ready");
      main.AfterScroll = nullptr;
      otherIncome.Close();
      SumYtdList(main, Globals().gDataFolderVar, work);
    }
    if (main.IsEmpty()) {
      result = tell(TRunOutcome::NoData,
                    std::string("No data available within criteria selected") +
                        (c.Tag == 800125 ? " or the payroll needs to be re-processed" : ""),
                    TMessageIcon::Information);
    } else {
      feedback.ShowProgress("Printing ...");
      const bool summary = c.Summary && *entry->SummaryReport;
      report::TReportComponent& report =
          *Container_.FindReport(summary ? entry->SummaryReport : entry->Report);
      const std::string templ = summary ? entry->SummaryTemplate : entry->Template;
      // A template changed on disk since the last run is read again; the
      // general component without one prints the report's built-in layout.
      if (!FindFileAnyCase(ReportTemplatePath(Globals().gDataFolderVar, templ)).empty()) {
        if (!LoadReportTemplate(report, templ, true)) throw TAlreadyTold(templ + " cannot be used");
      } else if (report.Name() == "ppReport") {
        const report::TReportLayout* general = FindGeneralTemplate(templ);
        report.SetLayout(general ? *general : DefaultReportLayout(report.Name()));
      }
      switch (c.Output) {
        case TReportOutput::Screen: report.SetDeviceType("Screen"); break;
        case TReportOutput::Printer: report.SetDeviceType("Printer"); break;
        case TReportOutput::File:
          report.SetDeviceType(file.DeviceType);
          report.SetTextFileName(file.Name);
          break;
      }
      report.SetPasses(c.Tag == 800125 && c.Summary ? 2 : 1);
      report.Options().PrintDate = std::floor(Environment().Now());
      report.Reset();
      const report::TPrintResult printed = report.Print();
      if (printed.Outcome == report::TPrintOutcome::Written) {
        result.Outcome = TRunOutcome::Printed;
        if (c.Output == TReportOutput::File)
          result = tell(TRunOutcome::Printed, file.Name + " created successfully",
                        TMessageIcon::Information);
      } else if (printed.Outcome == report::TPrintOutcome::Cancelled) {
        result.Outcome = TRunOutcome::Cancelled;
      } else {
        const std::string what = c.Output == TReportOutput::File
                                     ? file.Name + " could not be created: " + printed.Reason
                                     : printed.Reason;
        result = tell(TRunOutcome::Failed, what, TMessageIcon::Error);
      }
    }
  } catch (const TAlreadyTold& error) {
    result = TRunResult{TRunOutcome::Failed, error.what()};
  } catch (const std::exception& error) {
    result = tell(TRunOutcome::Failed, error.what(), TMessageIcon::Error);
  }
  // Whatever happened, the queries and the pipeline are as they were.
  controlPipeline->SetDataSource(controlSource);
  controlCopySource.SetDataSet(nullptr);
  controlCopy.reset();
  otherIncome.Close();
  otherIncome.SetFiltered(false);
  otherIncome.SetFilterText("");
  otherIncome.SQL().SetText(otherIncomeSql);
  slipIncome.Close();
  slipIncome.SetFiltered(false);
  slipIncome.SetFilterText("");
  keptSlipIncome.Restore();
  slipIncome.SetRequestLive(slipIncomeLive);
  voucherPipeline->SetDataSource(voucherSource);
  calcLines.Close();
  calcLines.SQL().SetText(calcLinesSql);
  payvr2.Close();
  keptPayvr2.Restore();
  main.Close();
  keptMain.Restore();
  main.OnQueryProgress = mainProgress;
  main.AfterScroll = mainScroll;
  feedback.HideGauge();
  feedback.RestoreStatus(result.Outcome == TRunOutcome::Failed ? "Error" : "Ready");
  return result;
}

}  // namespace lumen
