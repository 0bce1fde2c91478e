/*
 * Marks, for each employee the main query returns, his presence at the start and end of the chosen
 * year and the months he joined or left. The gather step runs the query for the year, works out
 * the marks from the two dates and writes them back into the same rows.
 */
#include "reports/defs/empmove.h"

#include "core/datehelpers.h"
#include "core/feedback.h"
#include "engine/datasets/field.h"
#include "reports/layouts/empmove.h"

namespace lumen {

namespace {

// Field names in the order of TMovementMarks::Months, so that one index serves both.
constexpr const char* kMonthColumns[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};

// Keeps an empty date apart from a stored one, so that EmployeeMovement skips it instead of
// decoding a year from it.
std::optional<double> DateOf(const tolvan::TField* field) {
  if (field->IsNull()) return std::nullopt;
  return field->AsDateTime();
}

void Gather(TReportData& d) {
  tolvan::TTOLVANQuery& main = d.Main();
  d.Texts.ReportName = "repempmv";
  d.Texts.Title = std::to_string(d.Criteria.Year);
  // The stored statement: every employee who joined in or before the year
  // and did not leave before it, two characters a month.
  main.Close();
  main.ParamByName("nYear")->SetAsInteger(d.Criteria.Year);
  d.CommonStep();
  if (main.IsEmpty()) return;
  Feedback().ShowProgress("Processing...");
  for (main.First(); !main.Eof(); main.Next()) {
    const TMovementMarks marks = EmployeeMovement(
        d.Criteria.Year, DateOf(main.FieldByName("ejoin")), DateOf(main.FieldByName("eleft")));
    main.Edit();
    main.FieldByName("bf")->SetAsInteger(marks.Bf);
    main.FieldByName("cf")->SetAsInteger(marks.Cf);
    for (int month = 0; month < 12; ++month)
      main.FieldByName(kMonthColumns[month])->SetAsString(marks.Months[month]);
    main.Post();
  }
  // The loop ends past the last row, so the cursor goes back to the first.
  main.First();
  Feedback().ShowGauge(100);
}

}  // namespace

// Only dates within the year change the defaults of 1, so the caller must leave out employees who
// left before it or joined after it. For 2024, joined 10 March and left 5 August give Bf 0, Cf 0,
// "J" in Months[2] and "L" in Months[7].
TMovementMarks EmployeeMovement(int year, std::optional<double> joined,
                                std::optional<double> left) {
  TMovementMarks marks;
  int32_t y = 0, m = 0, day = 0;
  if (joined) {
    DecodeDate(*joined, y, m, day);
    if (y == year) {
      marks.Bf = 0;
      marks.Months[m - 1] = "J";
    }
  }
  if (left) {
    DecodeDate(*left, y, m, day);
    if (y == year) {
      marks.Cf = 0;
      // Appended after the join mark is set, so that neither is lost when both fall in one month.
      marks.Months[m - 1] += "L";
    }
  }
  return marks;
}

TReportDefinition EmployeeMovementReport() {
  return {
      .Entry = {.Tag = 800115,
                .Caption = "Print Employee Movement Report",
                .Template = "repEmpmv.rtm",
                .Report = "ppReport",
                .MainQuery = "qryEmpmove",
                .DefaultFile = "EMPMOVE.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "repempmv",
                .Bool1 = TFlagWrite::SummaryBox},
      .Criteria = {.EmployeeRange = false, .Year = true, .YearChecked = true},
      .Gather = Gather,
      .Layout = EmployeeMovementLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterEmployeeMovementHooks(hooks); },
      .Pipelines = {"pDbempmove"},
      .TodayInControlRow = true,
  };
}

}  // namespace lumen
