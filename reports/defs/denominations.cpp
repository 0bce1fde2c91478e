/*
 * Lists net pay with the notes and coins needed for each amount. Gather opens the rows through
 * OpenNetPayList, then edits each row in place, storing what Denominations returns in the count
 * columns. The denominations and the column names are parallel arrays, so their order must match.
 */
#include "reports/defs/denominations.h"

#include "core/feedback.h"
#include "engine/datasets/field.h"
#include "reports/defs/netpaylists.h"
#include "reports/layouts/denom.h"

namespace lumen {

namespace {

// The month's cash rows, then each row's counts written into its columns.
void Gather(TReportData& d) {
  OpenNetPayList(d, "Denominations List", "repdenom");
  tolvan::TTOLVANQuery& rows = d.Main();
  if (rows.IsEmpty()) return;
  IFeedback& feedback = Feedback();
  feedback.ShowProgress("Processing ...");
  const int total = rows.RecordCount();
  int done = 0;
  // Each row is edited and posted before the next is read, and the cursor returns to the first row
  // afterwards.
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const std::array<int64_t, 11> counts = Denominations(rows.FieldByName("nettpay")->AsCurrency());
    rows.Edit();
    for (size_t i = 0; i < counts.size(); ++i)
      rows.FieldByName(kDenominationColumns[i])->SetAsLargeInt(counts[i]);
    rows.Post();
    feedback.ShowGauge(++done * 100 / total);
  }
  rows.First();
  feedback.ShowGauge(100);
}

}  // namespace

std::array<int64_t, 11> Denominations(tolvan::Currency amount) {
  std::array<int64_t, 11> counts{};
  // Currency keeps four decimals as an integer, so the sen are exact.
  int64_t sen = amount.RoundTo(2).Raw() / (tolvan::Currency::Scale / 100);
  if (sen <= 0) return counts;
  // Each step takes as many as fit and passes on the remainder. RM1,234.56 is 123456 sen and gives
  // 12 x RM100, 1 x RM20, 1 x RM10, 4 x RM1, then one each of 50, 5 and 1 sen. The last
  // denomination of 1 sen leaves no remainder.
  for (size_t i = 0; i < kDenominationSen.size(); ++i) {
    counts[i] = sen / kDenominationSen[i];
    sen %= kDenominationSen[i];
  }
  return counts;
}

TReportDefinition DenominationsReport() {
  return {
      .Entry = {.Tag = 800070,
                .Caption = "Print Denominations List",
                .Template = "repDenom.rtm",
                .Report = "ppReport",
                .MainQuery = "qryDenom",
                .DefaultFile = "DENOMLST.PDF",
                .ControlRow = TControlRowBy::Own,
                .MainQueryByCommonStep = false},
      .Criteria = {.ReportMonth = true},
      .Gather = Gather,
      .Layout = DenominationsLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterDenominationsHooks(hooks); },
      .Pipelines = {"pDbdenom"},
  };
}

}  // namespace lumen
