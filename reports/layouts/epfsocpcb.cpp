/*
 * Builds a list in which an employee takes a block of five rows, and the summary repeats the same
 * share columns as sums. Detail and Totals both get their amounts from Shares, so the columns of
 * the two bands cannot drift apart; they differ in the name prefix and in the sum flag.
 * EpfSocsoPcbLayout joins the bands to a company header whose title it overwrites, and sets the
 * typeface last, over the finished bands.
 */
#include "reports/layouts/epfsocpcb.h"

#include <string>
#include <vector>

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbepfsocpcb";
// EPF shares are whole ringgit; the zero cells of EPF and the wages print
// blank, SOCSO and EIS always print, PCB signed.
constexpr const char* kEpf = "#,0;#,0;";
constexpr const char* kWages = "#,0.00;#,0.00;";
// The second section, for negative amounts, carries no minus sign, unlike the PCB mask below.
constexpr const char* kSocso = "#,0.00;#,0.00";
constexpr const char* kPcb = "#,0.00;-#,0.00";
// The sum masks have no third section, so a zero EPF total is printed although a zero EPF cell is
// blank.
constexpr const char* kEpfSum = "#,0;#0";
constexpr const char* kSocsoSum = "#,0.00;#0.00";

// Columns (mm): the amounts stand right-aligned in 24 mm from these edges.
constexpr double kName = 20, kIc = 72, kShareLabel = 96, kEpfCol = 100, kSocsoCol = 124,
                 kEisCol = 148, kPcbCol = 176;

TReportElement Blanking(TReportElement element) {
  element.BlankWhenZero = true;
  return element;
}

// The four amount columns of a line; `sum` makes sums with the list's
// total formats.
std::vector<TReportElement> Shares(const std::string& prefix, const char* epf, const char* socso,
                                   const char* eis, const char* pcb, bool sum) {
  // The prefix keeps element names apart between the bands: field "eeepf" becomes "deteeepf" in
  // the detail and "sumeeepf" in the summary.
  std::vector<TReportElement> out;
  auto add = [&](const char* field, double left, const char* mask, const char* sumMask,
                 bool blank) {
    // An empty field name leaves its column out; the employer rows pass one for PCB, which has no
    // employer share.
    if (!*field) return;
    const std::string name = prefix + field;
    TReportElement e =
        sum ? Sum(name, P, field, left, sumMask) : Amount(name, P, field, left, mask);
    // Blanking applies to cells and not to sums, so an empty total is still visible as zero.
    out.push_back(blank && !sum ? Blanking(e) : e);
  };
  add(epf, kEpfCol, kEpf, kEpfSum, true);
  add(socso, kSocsoCol, kSocso, kSocsoSum, false);
  add(eis, kEisCol, kSocso, kSocsoSum, false);
  // PCB uses one mask for cells and sums, so the sign survives in both.
  add(pcb, kPcbCol, kPcb, kPcb, false);
  return out;
}

std::vector<TReportElement> With(std::vector<TReportElement> first,
                                 const std::vector<TReportElement>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The rows add up to 4 + 4 + 4 + 1 + 5 = 18 mm per employee; the last is 1 mm taller than its text
// rows to part one block from the next.
TReportBand Detail() {
  TReportBand band;
  band.Name = "ppEpfsocpcbdet";
  TReportStack lines;
  lines.Rows.push_back(
      {"detNumbers",
       Mm(4),
       true,
       {Field("eno", P, "eno", 0, kName - 1), Field("ename", P, "ename", kName, 51),
        Field("enewicno", P, "enewicno", kIc, 27), Field("eepfno", P, "eepfno", kEpfCol + 4, 22),
        Field("esocsono", P, "esocsono", kSocsoCol + 4, 22),
        Field("eitaxno", P, "eitaxno", kPcbCol, 27)}});
  TReportElement epfWages = Blanking(Amount("epfcomp", P, "epfcomp", 44, kWages));
  lines.Rows.push_back(
      {"detEmployee", Mm(4), true,
       With({Caption("lblEpfcomp", "Amt. For EPF Comp.:", 0, 44), epfWages,
             Field("eoldicno", P, "eoldicno", kIc, 24), Caption("lblEe", "Ee':", kShareLabel, 8)},
            Shares("det", "eeepf", "eesocso", "eeeis", "pcbdeduct", false))});
  TReportElement socsoWages = Blanking(Amount("soccomp", P, "soccomp", 44, kWages));
  lines.Rows.push_back({"detEmployer", Mm(4), true,
                        With({Caption("lblSoccomp", "Amt. For Socso/EIS Comp.:", 0, 44), socsoWages,
                              Caption("lblEr", "Er':", kShareLabel, 8)},
                             Shares("det", "erepf", "ersocso", "ereis", "", false))});
  // Runs from 96 to 203 mm, under the share columns and their labels but not under the names.
  lines.Rows.push_back({"detRule", Mm(1), true, {Rule("detShortRule", kShareLabel, 107)}});
  lines.Rows.push_back({"detTotals", Mm(5), true,
                        With({Caption("lblTotals", "Totals:", kShareLabel - 12, 20)},
                             Shares("det", "tepf", "tsocso", "teis", "titax", false))});
  band.Stacks.push_back(std::move(lines));
  return band;
}

// Mirrors the detail's employee, employer and totals rows with the same fields, so a field changed
// there has to be changed here too.
TReportBand Totals() {
  TReportBand band;
  band.Name = "ppEpfsocpcbsum";
  TReportElement count = ListedCount("calEpfsocpcbcount", P);
  TReportStack lines;
  lines.Rows.push_back({"sumRuleTop", Mm(1), true, {Rule("sumRule1", 0, 203)}});
  lines.Rows.push_back({"sumEmployee", Mm(4), true,
                        With({count, Caption("lblSumEe", "Ee':", kShareLabel, 8)},
                             Shares("sum", "eeepf", "eesocso", "eeeis", "pcbdeduct", true))});
  lines.Rows.push_back({"sumEmployer", Mm(4), true,
                        With({Caption("lblSumEr", "Er':", kShareLabel, 8)},
                             Shares("sum", "erepf", "ersocso", "ereis", "", true))});
  lines.Rows.push_back({"sumRuleMid", Mm(1), true, {Rule("sumRule2", kShareLabel, 107)}});
  lines.Rows.push_back({"sumTotals", Mm(4), true,
                        With({Caption("lblSumTotals", "Totals:", kShareLabel - 12, 20)},
                             Shares("sum", "tepf", "tsocso", "teis", "titax", true))});
  lines.Rows.push_back({"sumRuleBottom", Mm(1), true, {Rule("sumRule3", 0, 203)}});
  band.Stacks.push_back(std::move(lines));
  return band;
}

void FixedPitch(TReportBand& band) {
  ForEachElement(band, [](TReportElement& e) { e.Font.Name = "Courier New"; });
}

}  // namespace

report::TReportLayout EpfSocsoPcbLayout() {
  TReportLayout layout = PreviewedLayout("ppEpfsocpcb", P);
  layout.PageHeader = CompanyHeader("ppLabel79", "ppLabel79GetText", false);
  // Takes the first element of the header's second row to be the title, so it depends on the row
  // order CompanyHeader produces. The reference must not be used after the push_back below, which
  // may move the rows.
  TReportElement& title = layout.PageHeader.Stacks.front().Rows[1].Elements.front();
  title.Kind = TElementKind::Label;
  title.Text = "EPF, Socso, EIS And PCB Deduction List";
  layout.PageHeader.Stacks.front().Rows.push_back(
      {"hdrCriteria", Mm(5), true, {Field("dbStr1", "pDbrepctrl", "str1", 0, 203)}});
  // EPF, Socso and tax headings stand over the numbers of the first detail row. EIS has no number
  // there, so its heading is shifted 16 mm to sit near the right edge of its amounts.
  AppendHeads(layout.PageHeader, {{"Number", 0},
                                  {"Name", kName},
                                  {"New/Old I/C #", kIc},
                                  {"EPF #", kEpfCol + 4},
                                  {"Socso #", kSocsoCol + 4},
                                  {"EIS", kEisCol + 16},
                                  {"I/Tax #", kPcbCol}});
  layout.Detail = Detail();
  layout.Summary = Totals();
  // Has to come after the criteria row and the headings are added, since it changes just the
  // elements already in the bands.
  for (TReportBand* band : {&layout.PageHeader, &layout.Detail, &layout.Summary}) FixedPitch(*band);
  return layout;
}

}  // namespace lumen
