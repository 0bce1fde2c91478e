#include "reports/layouts/otallow.h"

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbotallow";
constexpr const char* kAmount = "#,0.00;-#,0.00";
constexpr double kOvertime = 100, kFood = 130, kAllow = 160;

}  // namespace

report::TReportLayout OvertimeAllowanceLayout() {
  TReportLayout layout;
  layout.Name = "ppOtallow";
  layout.Pipeline = P;
  layout.OutlineAndSearch = true;
  layout.PageHeader = CompanyHeader("ppLabel291", "ppLabel291GetText", false);
  AppendHeads(layout.PageHeader, {{"Number", 0},
                                  {"Name", 27},
                                  {"Overtime", kOvertime + 8},
                                  {"Food Allowance", kFood},
                                  {"Allowance", kAllow + 4}});
  TReportBand& detail = layout.Detail;
  detail.Name = "ppOtallowdet";
  detail.Stacks.push_back({{{"detLine",
                             Mm(4),
                             true,
                             {Field("eno", P, "eno", 0, 25), Field("ename", P, "ename", 27, 70),
                              Amount("tot", P, "tot", kOvertime, kAmount),
                              Amount("foodallow", P, "foodallow", kFood, kAmount),
                              Amount("allow", P, "allow", kAllow, kAmount)}}}});
  TReportElement count = CountOf("calOtallowcnt", P, "eno", 0);
  count.OnGetText = "calOtallowcntGetText";
  TReportBand& summary = layout.Summary;
  summary.Name = "ppOtallowsum";
  summary.Stacks.push_back({{{"sumRuleTop", Mm(1), true, {Rule("sumRule1", 0, 203)}},
                             {"sumLine",
                              Mm(5),
                              true,
                              {count, Sum("sumTot", P, "tot", kOvertime, kAmount),
                               Sum("sumFood", P, "foodallow", kFood, kAmount),
                               Sum("sumAllow", P, "allow", kAllow, kAmount)}},
                             {"sumRuleBottom", Mm(1), true, {Rule("sumRule2", 0, 203)}}}});
  return layout;
}

}  // namespace lumen
