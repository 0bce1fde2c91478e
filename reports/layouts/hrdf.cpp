#include "reports/layouts/hrdf.h"

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbhrdf";
constexpr const char* kAmount = "#,0.00;-#,0.00";
constexpr double kMonth = 110, kYear = 150;

}  // namespace

report::TReportLayout HrdfLayout() {
  TReportLayout layout;
  layout.Name = "ppReport";
  layout.Pipeline = P;
  layout.OutlineAndSearch = true;
  layout.PageHeader = ControlRowTitleHeader();
  AppendHeads(layout.PageHeader, {{"Number", 0},
                                  {"Name", 27},
                                  {"HRDF For The Month", kMonth - 2},
                                  {"HRDF Year To Date", kYear}});
  layout.Detail.Name = "ppHrdfdet";
  layout.Detail.Stacks.push_back(
      {{{"detLine",
         Mm(4),
         true,
         {Field("eno", P, "eno", 0, 25), Field("ename", P, "ename", 27, 80),
          Amount("hrdf", P, "hrdf", kMonth, kAmount),
          Amount("ytdamt", P, "ytdamt", kYear, kAmount)}}}});
  TReportElement count = CountOf("calHrdfcount", P, "eno", 0);
  count.OnGetText = "calHrdfcountGetText";
  layout.Summary.Name = "ppHrdfsum";
  layout.Summary.Stacks.push_back({{{"sumRuleTop", Mm(1), true, {Rule("sumRule1", 0, 203)}},
                                    {"sumLine",
                                     Mm(5),
                                     true,
                                     {count, Sum("sumHrdf", P, "hrdf", kMonth, kAmount),
                                      Sum("sumYtdamt", P, "ytdamt", kYear, kAmount)}},
                                    {"sumRuleBottom", Mm(1), true, {Rule("sumRule2", 0, 203)}}}});
  return layout;
}

void RegisterHrdfHooks(report::TReportHooks& hooks) {
  RegisterEmployeeCount(hooks, "calHrdfcount");
}

}  // namespace lumen
