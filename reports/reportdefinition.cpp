/*
 * Prepares the data of one report run and puts the shared pipelines back afterwards. The
 * constructor makes the main query and points the definition's pipelines at it; the data step then
 * adds queries, sets Texts and calls CommonStep, which may write the control row and open the main
 * query. Queries and data sources belong to TReportData, while pipelines and run state are
 * borrowed and must outlive it. The object has to stay alive until printing ends, because the
 * pipelines read its rows.
 */
#include "reports/reportdefinition.h"

#include <cctype>
#include <cmath>

#include "core/feedback.h"
#include "core/globals.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"
#include "reportengine/reporterror.h"
#include "schema/queries.h"

namespace lumen {

namespace {

// A query of the run, on "MyData", freed with the run.
std::unique_ptr<tolvan::TTOLVANQuery> RunQuery(const std::string& sql) {
  // Returned closed, so the caller can set parameters before opening or executing it.
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName("Default");
  query->SetDatabaseName("MyData");
  query->SetSQLText(sql);
  return query;
}

// A query made as the query module makes its component of that name: its
// database, live flag, text and typed parameters.
std::unique_ptr<tolvan::TTOLVANQuery> StoredRunQuery(const std::string& name) {
  const StoredQuery* stored = FindStoredQuery(name);
  // A name missing from the stored queries stops the run with an error, so callers need no null
  // check.
  if (!stored) throw report::TReportError("No stored query " + name);
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetName(name);
  query->SetSessionName("Default");
  query->SetDatabaseName(std::string(stored->database));
  query->SetRequestLive(stored->live);
  query->SetSQLText(stored->sql);
  for (const QueryParamDef& param : stored->params)
    query->ParamByName(param.name)->SetDataType(param.type);
  return query;
}

}  // namespace

// The result points into the list that ReportDefinitions returns by reference, so the caller does
// not own it.
const TReportDefinition* FindReportDefinition(int32_t tag) {
  for (const TReportDefinition& definition : ReportDefinitions())
    if (definition.Entry.Tag == tag) return &definition;
  return nullptr;
}

TReportData::TReportData(const TReportDefinition& definition, const TReportCriteria& criteria,
                         report::TReportPipelines& pipelines, TReportRunState& state)
    : Definition(definition), Criteria(criteria), State(state), Pipelines_(pipelines) {
  Queries_.push_back(StoredRunQuery(definition.Entry.MainQuery));
  // The raw pointer stays valid as Queries_ grows, because the vector moves the unique_ptrs and
  // not the queries they hold.
  Main_ = Queries_.back().get();
  for (const std::string& pipeline : definition.Pipelines) Bind(pipeline, *Main_);
  // Long statements of the main query move the gauge.
  Main_->OnQueryProgress = [&feedback = Feedback()](tolvan::TTOLVANQuery&, uint16_t percent,
                                                    bool&) { feedback.ShowGauge(percent); };
}

TReportData::~TReportData() {
  // Undone newest first, because a pipeline may be bound more than once. If it went from A to B to
  // C, the records hold A and then B; restoring B and then A leaves it with its original source.
  for (auto bound = Bound_.rbegin(); bound != Bound_.rend(); ++bound)
    bound->first->SetDataSource(bound->second);
  for (auto& source : Sources_) source->SetDataSet(nullptr);
  // The state outlives this object, so the hooks must not be left with a pointer to rows of a
  // finished run.
  State.LeaveRows = nullptr;
  for (auto& query : Queries_) {
    // The handlers are dropped before closing, so that Close cannot call back into a run being
    // torn down.
    query->AfterScroll = nullptr;
    query->OnQueryProgress = nullptr;
    query->Close();
  }
}

tolvan::TTOLVANQuery& TReportData::Query(const std::string& name,
                                         std::initializer_list<const char*> pipelines) {
  // The query comes back closed; the caller sets its parameters and opens it. The reference holds
  // until the run is freed, even when more queries are added.
  Queries_.push_back(StoredRunQuery(name));
  for (const char* pipeline : pipelines) Bind(pipeline, *Queries_.back());
  return *Queries_.back();
}

void TReportData::Bind(const std::string& name, tolvan::TDataSet& rows) {
  report::TReportPipeline* pipeline = Pipelines_.Find(name);
  // Checked before anything is recorded, so a failed call leaves the pipeline and the lists
  // unchanged.
  if (!pipeline) throw report::TReportError("No pipeline " + name);
  Sources_.push_back(std::make_unique<tolvan::TDataSource>());
  Sources_.back()->SetDataSet(&rows);
  // The old source must be saved before the next line replaces it, or the destructor would have
  // nothing to give back.
  Bound_.emplace_back(pipeline, pipeline->DataSource());
  pipeline->SetDataSource(Sources_.back().get());
}

void TReportData::CommonStep() {
  const TCatalogueEntry& entry = Definition.Entry;
  // Set even when no control row is written, since the title hooks read it from the state.
  State.Title = Texts.Title;
  if (entry.ControlRow == TControlRowBy::Common && !Texts.ReportName.empty())
    WriteControlRow(Texts);
  if (entry.MainQueryByCommonStep) {
    // A data step may already have opened the main query; it is then left on its rows.
    if (!Main_->Active()) Main_->Open();
    Feedback().ShowGauge(100);
  }
}

// An existing row is updated in place (reportname kept, fields not
// written keep their values), a missing one is added. The layout prints
// the row as this run wrote it, read back at once.
void TReportData::WriteControlRow(const TRunTexts& texts, bool titles) {
  const TCatalogueEntry& entry = Definition.Entry;
  // With no preferences row, the company is written as an empty string and the food flag counts as
  // false.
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
  // Adding a bare row first lets the one update below serve new and existing rows alike.
  if (!found) {
    auto insert = RunQuery("insert into repctrl (reportname) values (:n)");
    insert->ParamByName("n")->SetAsString(texts.ReportName);
    insert->ExecSQL();
  }
  // A report writing its own row leaves str2 as it was; without titles
  // both stay.
  const bool subtitle = titles && entry.ControlRow == TControlRowBy::Common;
  // coname and prgdate are always written, which keeps the commas right: optional columns before
  // them end in a comma, those after them begin with one.
  std::string set = std::string(titles ? "str1=:s1, " : "") + (subtitle ? "str2=:s2, " : "") +
                    "coname=:co, prgdate=:d";
  // The flag and value lambdas must skip the same fields: a parameter can be filled in just when
  // its column was put into the statement.
  auto flag = [&](TFlagWrite write, const char* field) {
    if (write == TFlagWrite::NotWritten) return;
    set += std::string(", ") + field + "=:" + field;
  };
  flag(entry.Bool1, "bool1");
  flag(entry.Bool2, "bool2");
  if (Definition.YearInControlRow) set += ", int1=:i1";
  auto update = RunQuery("update repctrl set " + set + " where reportname=:n");
  if (titles) update->ParamByName("s1")->SetAsString(texts.Title);
  if (subtitle) update->ParamByName("s2")->SetAsString(texts.Subtitle);
  update->ParamByName("co")->SetAsString(company);
  // The whole part of a date value is the day and the fraction the time, so floor keeps the day
  // alone: 45382.75 becomes 45382.
  update->ParamByName("d")->SetAsDate(Definition.TodayInControlRow ? std::floor(Environment().Now())
                                                                   : Globals().gPayrollDate);
  auto value = [&](TFlagWrite write, const char* field) {
    if (write == TFlagWrite::NotWritten) return;
    // A flag that is written but meets none of these conditions is stored as false, so an earlier
    // run's true does not linger.
    const bool on = write == TFlagWrite::True ||
                    (write == TFlagWrite::SummaryBox && Criteria.Summary) ||
                    (write == TFlagWrite::Preference && foodBeforeSalary);
    update->ParamByName(field)->SetAsBoolean(on);
  };
  value(entry.Bool1, "bool1");
  value(entry.Bool2, "bool2");
  if (Definition.YearInControlRow) update->ParamByName("i1")->SetAsInteger(Criteria.Year);
  update->ParamByName("n")->SetAsString(texts.ReportName);
  update->ExecSQL();

  // Unlike the local queries above, this one joins Queries_, because the layout reads it after
  // this method returns. Calling the method again binds pDbrepctrl to the newer copy.
  Queries_.push_back(RunQuery("select * from repctrl where reportname=:n"));
  tolvan::TTOLVANQuery& copy = *Queries_.back();
  copy.ParamByName("n")->SetAsString(texts.ReportName);
  copy.Open();
  Bind("pDbrepctrl", copy);
}

}  // namespace lumen
