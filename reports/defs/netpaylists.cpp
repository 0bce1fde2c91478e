/*
 * Builds the title of a net pay list and opens its rows. The name and title go into the texts
 * before the control row is written from them.
 */
#include "reports/defs/netpaylists.h"

#include "core/amountwords.h"
#include "core/feedback.h"
#include "reports/salarylists.h"

namespace lumen {

std::string NetPayListTitle(const std::string& list, const TReportCriteria& c) {
  return list + " For Employees From " + TitleNumber(c.StartNumber, "Beginning") + " To " +
         TitleNumber(c.EndNumber, "End") + " And Payroll For " + YearMonthName(c.ReportMonth);
}

void OpenNetPayList(TReportData& d, const std::string& list, const char* controlRow) {
  d.Texts.ReportName = controlRow;
  d.Texts.Title = NetPayListTitle(list, d.Criteria);
  d.CommonStep();
  d.WriteControlRow(d.Texts);
  tolvan::TTOLVANQuery& main = d.Main();
  // Closed first so that the new range and month take effect when the query is opened again.
  main.Close();
  SetEmployeeRange(main, d.Criteria);
  main.ParamByName("cMonthyear")->SetAsString(d.Criteria.ReportMonth);
  main.Open();
  Feedback().ShowGauge(100);
}

}  // namespace lumen
