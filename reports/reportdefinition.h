// One printable report as a unit: its catalogue data, the criteria the
// report form shows for it, its data step and its built-in layout and
// hooks. The data step opens the run's own queries (TReportData), so the
// data modules' queries stay as they are whatever a run does. Every
// definition is named once in the list of reports/defs/reportlist.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/datasets/datasource.h"
#include "engine/sql/tolvanquery.h"
#include "reportengine/hooks.h"
#include "reportengine/layout.h"
#include "reportengine/pipeline.h"
#include "reports/catalogue.h"
#include "reports/repconhooks.h"
#include "reports/reportrun.h"

namespace lumen {

class TReportData;

// How the report form's check box chkSummary reads for a report.
enum class TSummaryBox { Hidden, Summary, StatementFormat };

// Where the form takes its first employee and date from when it opens.
enum class TBrowserRow { None, PayRow, AdvanceRow };

// The criteria the report form shows; a group none of whose criteria is
// shown is hidden and the column closes up over it.
struct TCriteriaShown {
  bool EmployeeRange = true;     // grpEmp
  bool MonthRange = false;       // grpYearmonth: the first and last month
  bool DeductionChoice = false;  // with, without deductions or everyone
  bool Year = false;             // grpEa
  // The year is the form's only criterion, proposed from the latest pay
  // month, with a reminder to check it.
  bool YearChecked = false;
  bool EaChoices = false;    // grpEa's form category and cut-off salary
  bool ReportMonth = false;  // spnYearmonth
  bool DateTaken = false;    // datDatetaken
  // grpDates: from 1 January of the payroll date's year (fixed) to a date.
  bool Dates = false;
  // grpDates for the claims reports: from the first day of the payroll
  // date's month to the payroll date, both dates chosen by the clerk.
  bool ClaimDates = false;
  bool ListChoices = false;  // separate page, with EPF only, with SOCSO/EIS only
  TSummaryBox Summary = TSummaryBox::Hidden;
  bool WidePaper = false;          // the printer needs wide paper
  bool FromEarliestMonth = false;  // the first month starts at the earliest one
  TBrowserRow Browser = TBrowserRow::None;
  // Refused until the open payroll has been processed once.
  bool NeedsProcessedPayroll = false;
};

struct TReportDefinition {
  TCatalogueEntry Entry;
  TCriteriaShown Criteria;
  // Fills the run's queries and titles from the criteria; the main query
  // ends open on the rows printed.
  void (*Gather)(TReportData& data) = nullptr;
  // The built-in layout printed through the general component when the
  // report's template file is missing; null: the component keeps its own.
  report::TReportLayout (*Layout)() = nullptr;
  // Registers the hooks the report's layouts name; null: none of its own.
  void (*Hooks)(report::TReportHooks& hooks, const TReportRunState& state) = nullptr;
  // Writes the report's files from the gathered rows instead of printing
  // when Export was pressed, answering what the clerk is told; raises with
  // the reason when no file could be written. Null: the report only prints.
  std::string (*Export)(TReportData& data) = nullptr;
  // The pipelines that read the main query.
  std::vector<std::string> Pipelines;
  // Form E's control row also keeps the year in int1.
  bool YearInControlRow = false;
  // The control row is dated with the day of the run instead of the
  // payroll date.
  bool TodayInControlRow = false;
  // With chkSummary ticked the report is generated twice.
  bool SummaryTwoPasses = false;
  // Added to the "No data available within criteria selected" message.
  const char* NoDataHint = "";
};

// Every printable report, in the order of the list; and the one of `tag`,
// or null.
const std::vector<TReportDefinition>& ReportDefinitions();
const TReportDefinition* FindReportDefinition(int32_t tag);

// The texts a run's data step sets: the control row's name (empty: no
// row) and the two title lines.
struct TRunTexts {
  std::string ReportName, Title, Subtitle;
};

// What a report's data step works on: the criteria, the run's own
// queries (freed with it), the pipelines that read them while the report
// prints (given back their data sources when it is freed), and the report
// control row.
class TReportData {
 public:
  TReportData(const TReportDefinition& definition, const TReportCriteria& criteria,
              report::TReportPipelines& pipelines, TReportRunState& state);
  ~TReportData();
  TReportData(const TReportData&) = delete;
  TReportData& operator=(const TReportData&) = delete;

  const TReportDefinition& Definition;
  const TReportCriteria& Criteria;
  TReportRunState& State;
  TRunTexts Texts;

  // The main query: made like the stored query the catalogue names, read
  // by the definition's pipelines; its long statements move the gauge.
  tolvan::TTOLVANQuery& Main() { return *Main_; }
  // Another query of the run, made like the stored query `name`, read by
  // `pipelines`.
  tolvan::TTOLVANQuery& Query(const std::string& name,
                              std::initializer_list<const char*> pipelines = {});
  // Points `pipeline` at `rows` until the run ends.
  void Bind(const std::string& pipeline, tolvan::TDataSet& rows);

  // The step every report with a control row and a main query of the
  // catalogue's shares: the title for the hooks, the control row when the
  // catalogue says the common step writes it, and the main query opened
  // when the catalogue says so.
  void CommonStep();
  // Writes the control row of `texts` and points pDbrepctrl at this run's
  // copy of it. Without `titles`, str1 and str2 keep their values.
  void WriteControlRow(const TRunTexts& texts, bool titles = true);

 private:
  report::TReportPipelines& Pipelines_;
  std::vector<std::unique_ptr<tolvan::TTOLVANQuery>> Queries_;
  std::vector<std::unique_ptr<tolvan::TDataSource>> Sources_;
  // Each pipeline pointed elsewhere, with the data source it had.
  std::vector<std::pair<report::TReportPipeline*, tolvan::TDataSource*>> Bound_;
  tolvan::TTOLVANQuery* Main_ = nullptr;
};

}  // namespace lumen
