/*
 * Builds the yearly movement report as one line per employee, with a count and two sums beneath.
 * The layout refers to its title hook and its count by string, and RegisterEmployeeMovementHooks
 * registers code under the same strings, so a rename has to be made in both functions. Headings
 * and cells are placed from the same column constants, which keeps them aligned.
 */
#include "reports/layouts/empmove.h"

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbempmove";
constexpr const char* kCount = "#,0";
constexpr double kBf = 100, kFirstMonth = 110, kMonth = 7, kCf = 195;

// The first entry serves as both field name and element name, the second is the heading.
constexpr const char* kMonths[12][2] = {
    {"jan", "Jan"}, {"feb", "Feb"}, {"mar", "Mar"}, {"apr", "Apr"}, {"may", "May"}, {"jun", "Jun"},
    {"jul", "Jul"}, {"aug", "Aug"}, {"sep", "Sep"}, {"oct", "Oct"}, {"nov", "Nov"}, {"dec", "Dec"}};

// A count right-aligned in a narrow column ending at left + 8 mm.
TReportElement Narrow(TReportElement e, double left) {
  // Replaces the left edge the element was built with, which is why callers pass 0 for it.
  e.Left = Mm(left);
  e.Width = Mm(8);
  e.Align = TAlign::Right;
  return e;
}

}  // namespace

report::TReportLayout EmployeeMovementLayout() {
  TReportLayout layout = SearchableLayout("ppReport", P);
  layout.PageHeader = CompanyHeader("varEmpmvtitle", "varEmpmvtitleGetText", false);
  std::vector<std::pair<std::string, double>> heads = {
      {"Number", 0}, {"Name", 19}, {"Joined", 64}, {"Left", 82}, {"B/F", kBf + 1}};
  // Month m starts at 110 + 7m mm: Jan at 110, Dec at 187. The 6 mm Dec cell ends at 193, exactly
  // where the C/F cell begins.
  for (int m = 0; m < 12; ++m) heads.push_back({kMonths[m][1], kFirstMonth + m * kMonth});
  heads.push_back({"C/F", kCf + 1});
  AppendHeads(layout.PageHeader, heads);

  std::vector<TReportElement> line = {
      Field("eno", P, "eno", 0, 18), Field("ename", P, "ename", 19, 44),
      Field("ejoin", P, "ejoin", 64, 17), Field("eleft", P, "eleft", 82, 17),
      Narrow(Amount("bf", P, "bf", 0, kCount), kBf - 2)};
  for (int m = 0; m < 12; ++m)
    line.push_back(Field(kMonths[m][0], P, kMonths[m][0], kFirstMonth + m * kMonth, 6));
  line.push_back(Narrow(Amount("cf", P, "cf", 0, kCount), kCf - 2));
  layout.Detail = LineBand("ppEmpmvdet", std::move(line));

  layout.Summary = RuledSummary("ppEmpmvsum", {ListedCount("calEmpmvcount", P),
                                               Narrow(Sum("sumBf", P, "bf", 0, kCount), kBf - 2),
                                               Narrow(Sum("sumCf", P, "cf", 0, kCount), kCf - 2)});
  return layout;
}

void RegisterEmployeeMovementHooks(report::TReportHooks& hooks) {
  RegisterEmployeeCount(hooks, "calEmpmvcount");
  hooks.RegisterText("varEmpmvtitleGetText", [](report::TReportContext& c, std::string& text) {
    text = "Employee Movement Report For The Year " + c.FieldText("pDbrepctrl", "str1");
  });
}

}  // namespace lumen
