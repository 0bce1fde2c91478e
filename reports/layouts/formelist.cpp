/*
 * Builds a landscape list as a layout of named elements and registers the code that fills the ones
 * no data field supplies. The builders only place elements and store hook names as strings, so a
 * name used in a layout and the name it is registered under have to match exactly. One column
 * table drives the detail amounts, the RM heads and the totals, which keeps them aligned. While
 * the report runs, the start event clears a set of shared counters, the detail event raises them
 * for the current employee, and the row number and summary texts read them.
 */
#include "reports/layouts/formelist.h"

#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/base/dateutils.h"
#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbecp8d";
// R supplies the values that belong to the run as a whole, such as the company name, the print
// date and the year, while P supplies the employee records.
constexpr const char* R = "pDbrepctrl";
constexpr const char* kMoney = "#,0.00;-#,0.00";
constexpr const char* kWhole = "#,0;-#,0";

TReportElement Text7(const std::string& name, const std::string& field, double left, double width) {
  return Small(Field(name, P, field, left, width));
}

// Starts from an empty caption and turns it into a variable, whose text comes from the named hook
// when the report prints.
TReportElement Hooked(const std::string& name, const std::string& hook, double left, double width) {
  TReportElement e = Small(Caption(name, "", left, width));
  e.Kind = TElementKind::Variable;
  e.OnGetText = hook;
  return e;
}

// An amount column: field, left edge and width (mm), mask.
struct TColumn {
  const char* Field;
  double Left, Width;
  const char* Mask;
};

// Each left edge after the first is the previous one plus its width, up to 258 + 8.7 = 266.7 mm,
// where the rules end too. Changing a width means moving the later columns as well, and also the
// heads in Header, whose positions are typed by hand.
const TColumn kAmounts[] = {
    {"enumchild", 102, 8, kWhole},     {"enumchildamt", 110, 12, kWhole},
    {"grossamt", 122, 17, kMoney},     {"bik", 139, 12, kMoney},
    {"vola", 151, 12, kMoney},         {"esos", 163, 12, kMoney},
    {"taxfreeallow", 175, 13, kMoney}, {"tp1relief", 188, 12, kMoney},
    {"tp1zakat", 200, 11, kMoney},     {"eeepf", 211, 10, kWhole},
    {"eesocso", 221, 9, kWhole},       {"medins", 230, 9, kWhole},
    {"zakat", 239, 9, kMoney},         {"pcb", 248, 10, kMoney},
    {"cp38", 258, 8.7, kMoney},
};

// The detail element is named after its field and the total gets "sum" in front, so grossamt and
// sumgrossamt stay distinct within one layout.
TReportElement AmountAt(const TColumn& column, bool sum) {
  TReportElement e =
      sum ? Sum(std::string("sum") + column.Field, P, column.Field, column.Left, column.Mask)
          : Amount(column.Field, P, column.Field, column.Left, column.Mask);
  // Neither Sum nor Amount is passed a width, so the column's own is set afterwards.
  e.Width = Mm(column.Width);
  return Small(e);
}

// Numbers the elements from 1 behind the row name, so the row hdrHeads1 holds hdrHeads11 up to
// hdrHeads118.
TReportRow HeadRow(const std::string& name,
                   const std::vector<std::tuple<const char*, double, double>>& heads) {
  TReportRow row{name, Mm(3.5), true, {}};
  int n = 0;
  for (const auto& [text, left, width] : heads) {
    TReportElement e = Bold(Small(Caption(name + std::to_string(++n), text, left, width)));
    row.Elements.push_back(e);
  }
  return row;
}

TReportBand Header() {
  TReportBand band;
  band.Name = "ppEcp8dhead";
  TReportStack stack;
  TReportElement company = Bold(Field("dbConame", R, "coname", 0, 200));
  company.Font.Size = 10;
  TReportElement date = Field("dbPrgdate", R, "prgdate", 240, 26.7);
  date.Mask = "dd/mm/yyyy";
  TReportElement title = Bold(Caption("varEcp8dtitle", "", 0, 230));
  // The title contains the report year, so a hook supplies it instead of a fixed caption.
  title.Kind = TElementKind::Variable;
  title.OnGetText = "varEcp8dtitleGetText";
  TReportElement page = Caption("ppSystemVariable2", "", 240, 26.7);
  page.Kind = TElementKind::PageNumber;
  stack.Rows.push_back(
      {"hdrCompany", Mm(5), true, {company, Caption("lblDate", "Date:", 228, 12), date}});
  stack.Rows.push_back(
      {"hdrTitle", Mm(5), true, {title, Caption("lblPage", "Page:", 228, 12), page}});
  stack.Rows.push_back({"hdrRuleTop", Mm(1), true, {Rule("hdrRule1", 0, 266.7)}});
  stack.Rows.push_back(HeadRow("hdrHeads1", {{"No.", 0, 7},
                                             {"Employee Name /", 7, 40},
                                             {"Status", 49, 17},
                                             {"I/C / Passport /", 66, 22},
                                             {"Emp.", 88, 7},
                                             {"Tax", 95, 7},
                                             {"Qualifying", 104, 18},
                                             {"Total Gross", 124, 17},
                                             {"BIK", 145, 6},
                                             {"VOLA", 156, 7},
                                             {"ESOS", 168, 7},
                                             {"Tax", 182, 6},
                                             {"TP1", 200, 8},
                                             {"EPF", 215, 6},
                                             {"Socso", 222, 8},
                                             {"Medical", 229, 10},
                                             {"Zakat", 240, 8},
                                             {"Total Tax Dedn.", 248, 18.7}}));
  stack.Rows.push_back(HeadRow("hdrHeads2", {{"I/Tax No.", 7, 40},
                                             {"Con. End Date", 66, 22},
                                             {"Cat.", 88, 7},
                                             {"By", 96, 6},
                                             {"Child Relief", 103, 19},
                                             {"Remuneration", 123, 17},
                                             {"Exempt", 178, 10},
                                             {"Relief", 189, 11},
                                             {"Zakat", 201, 10},
                                             {"Insurance", 229, 10},
                                             {"Via", 241, 7},
                                             {"PCB", 252, 6},
                                             {"CP38", 260, 6.7}}));
  stack.Rows.push_back(HeadRow("hdrHeads3", {{"'Er", 96, 6},
                                             {"Child #", 102, 9},
                                             {"Ttl. Relief", 111, 12},
                                             {"Allowance", 176, 12},
                                             {"Salary", 240, 8}}));
  std::vector<std::tuple<const char*, double, double>> rm;
  // The RM mark takes the last 5 mm of its column: grossamt, at 122 and 17 wide, gets it at 134.
  // The enumchild column is skipped because it holds a number of children, not money. Wrapping the
  // name in a string_view makes the test compare characters, not pointers.
  for (const TColumn& column : kAmounts)
    if (std::string_view(column.Field) != "enumchild")
      rm.emplace_back("RM", column.Left + column.Width - 5, 5);
  stack.Rows.push_back(HeadRow("hdrHeadsRm", rm));
  stack.Rows.push_back({"hdrRuleBottom", Mm(1), true, {Rule("hdrRule2", 0, 266.7)}});
  band.Stacks.push_back(std::move(stack));
  return band;
}

TReportBand Detail() {
  TReportBand band;
  band.Name = "ppEcp8ddet";
  // This event counts the employee, and varEcp8dno prints that count as the row number, so the
  // event has to run before the band's texts are fetched.
  band.BeforeGenerate = "ppEcp8ddetBeforeGenerate";
  TReportRow first{"detFirst",
                   Mm(3.5),
                   true,
                   {Hooked("varEcp8dno", "varEcp8dnoGetText", 0, 7), Text7("ename", "ename", 7, 42),
                    Text7("enewicno", "enewicno", 66, 22), Text7("empcat", "empcat", 89, 6),
                    Hooked("varEtaxbyer", "varEtaxbyerGetText", 96, 6)}};
  for (const TColumn& column : kAmounts) first.Elements.push_back(AmountAt(column, false));
  // The second line reuses the left edges 7 and 66, which puts the tax number under the name and
  // the contract end under the identity number.
  TReportRow second{
      "detSecond",
      Mm(3.5),
      true,
      {Text7("eitaxno", "eitaxno", 7, 42), Hooked("varEstatus", "varEstatusGetText", 49, 17),
       Hooked("varConend", "varConendGetText", 66, 22)}};
  band.Stacks.push_back({{first, second}});
  return band;
}

TReportBand Totals() {
  TReportBand band;
  band.Name = "ppEcp8dsum";
  TReportRow totals{
      "sumTotals", Mm(4), true, {Bold(Small(Caption("lblTotals", "Totals:", 88, 20)))}};
  // Sums begin at 122, the left edge of grossamt. The two child columns at 102 and 110 get none,
  // and the Totals label, running from 88 to 108, uses part of that space.
  for (const TColumn& column : kAmounts)
    if (column.Left >= 122) totals.Elements.push_back(AmountAt(column, true));
  // Makes a label and value row from one stem: Newcount gives the row sumNewcount, the label
  // lblNewcount and the variable varNewcount.
  auto count = [](const char* name, const char* caption, const char* hook) {
    return TReportRow{std::string("sum") + name,
                      Mm(4),
                      true,
                      {Small(Caption(std::string("lbl") + name, caption, 0, 60)),
                       Hooked(std::string("var") + name, hook, 62, 20)}};
  };
  TReportRow heading{
      "sumHeading", Mm(6), true, {Bold(Caption("lblFormeref", "FORM E REFERENCE", 0, 60))}};
  // This label names the year and so needs a hook, which is why its row is not made with the count
  // helper, whose captions are fixed.
  TReportElement asAt = Hooked("lblEmpcount", "lblEmpcountGetText", 0, 60);
  TReportRow employees{
      "sumEmployees", Mm(4), true, {asAt, Hooked("varEmpcount", "varEmpcountGetText", 62, 20)}};
  band.Stacks.push_back(
      {{{"sumRuleTop", Mm(1), true, {Rule("sumRule1", 0, 266.7)}},
        totals,
        {"sumRuleBottom", Mm(1), true, {Rule("sumRule2", 0, 266.7)}},
        heading,
        employees,
        count("Newcount", "No. Of New Employees:", "varNewcountGetText"),
        count("Pcbcount", "No. Of Employees Subject To PCB:", "varPcbcountGetText"),
        count("Leftcount", "No. Of Employees Who Left:", "varLeftcountGetText")}});
  return band;
}

bool DateSet(double date) { return date > 0; }

// Day and month are padded to two digits and the year to four, so 5 March 2024 becomes 05-03-2024.
std::string DashedDate(double date) {
  const tolvan::TDateParts d = tolvan::DecodeDate(date);
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", d.Day, d.Month, d.Year);
  return text;
}

// A missing field and a null one both give 0, which DateSet takes as unset, so callers need no
// null check of their own.
double DateOf(TReportContext& c, const char* field) {
  tolvan::TField* f = c.Field(P, field);
  return f && !f->IsNull() ? f->AsDateTime() : 0;
}

// The year of a date as the list prints it ("" when unset).
std::string YearText(double date) {
  // Testing first keeps an unset date from being decoded and printed as the year 1899.
  return DateSet(date) ? std::to_string(tolvan::DecodeDate(date).Year) : std::string();
}

}  // namespace

// Only a single character from 1 to 5 picks a name, so code 3 reads index 2 and gives 3-Contract.
// An empty code becomes 0-Others, and 12 becomes 12-Others because the length is tested as well as
// the digit.
std::string EmployeeStatusText(const std::string& code) {
  static const char* const kNames[] = {"Management", "Permanent", "Contract", "Part-time",
                                       "Intern"};
  const std::string trimmed = code.empty() ? "0" : code;
  const bool known = trimmed.size() == 1 && trimmed[0] >= '1' && trimmed[0] <= '5';
  return trimmed + "-" + (known ? kNames[trimmed[0] - '1'] : "Others");
}

// The order of the tests sets the precedence: a contract end date wins even when the employee left
// earlier. With neither date set and year 2024 the result is 31-12-2025.
std::string ContractEndText(double contractEnd, double left, int year) {
  if (DateSet(contractEnd)) return DashedDate(contractEnd);
  if (DateSet(left)) return DashedDate(left);
  char text[40];
  std::snprintf(text, sizeof text, "31-12-%04d", year + 1);
  return text;
}

report::TReportLayout FormEListLayout() {
  TReportLayout layout = SearchableLayout("ppReport", P, "ppEcp8dBeforeGenerate");
  // The columns reach 266.7 mm, more than the 210 mm width of an upright A4 page.
  layout.Paper.Orientation = TOrientation::Landscape;
  layout.PageHeader = Header();
  layout.Detail = Detail();
  layout.Summary = Totals();
  return layout;
}

void RegisterFormEListHooks(report::TReportHooks& hooks) {
  struct TCounts {
    int Listed = 0, Joined = 0, Taxed = 0, Left = 0;
  };
  // The hooks outlive this function, so each one that counts or prints a count holds a copy of the
  // shared pointer, and all of these work on the same counters.
  auto counts = std::make_shared<TCounts>();
  auto year = [](TReportContext& c) { return c.FieldText(R, "str1"); };
  // Clearing at the start lets the same hooks serve several runs; otherwise a second run would go
  // on from the first one's numbers.
  hooks.RegisterEvent("ppEcp8dBeforeGenerate", [counts](TReportContext&) { *counts = {}; });
  // Years are compared as text, so str1 has to hold plain digits such as 2024. The tests are
  // independent: someone who joined and left within the year raises Listed, Joined and Left.
  hooks.RegisterEvent("ppEcp8ddetBeforeGenerate", [counts, year](TReportContext& c) {
    const std::string y = year(c);
    ++counts->Listed;
    if (YearText(DateOf(c, "ejoin")) == y) ++counts->Joined;
    if (YearText(DateOf(c, "eleft")) == y) ++counts->Left;
    tolvan::TField* pcb = c.Field(P, "pcb");
    // A null, zero or negative deduction leaves the employee out of the PCB count.
    if (pcb && !pcb->IsNull() && pcb->AsCurrency() > tolvan::Currency()) ++counts->Taxed;
  });
  hooks.RegisterText("varEcp8dtitleGetText", [year](TReportContext& c, std::string& text) {
    text =
        "Employee Reference List For Form E / C.P.8d (Return On Remuneration From Employment) "
        "For The Year Ended 31/12/" +
        year(c);
  });
  hooks.RegisterText("varEcp8dnoGetText", [counts](TReportContext&, std::string& text) {
    text = std::to_string(counts->Listed);
  });
  // A missing or null flag prints No, the same as false.
  hooks.RegisterText("varEtaxbyerGetText", [](TReportContext& c, std::string& text) {
    tolvan::TField* f = c.Field(P, "etaxbyer");
    text = f && !f->IsNull() && f->AsBoolean() ? "Yes" : "No";
  });
  hooks.RegisterText("varEstatusGetText", [](TReportContext& c, std::string& text) {
    text = EmployeeStatusText(c.FieldText(P, "estatus"));
  });
  hooks.RegisterText("varConendGetText", [](TReportContext& c, std::string& text) {
    // The year is needed here as a number to add one to it, so it comes from int1, while the title
    // and the counts use the text in str1. The two have to agree.
    tolvan::TField* year = c.Field(R, "int1");
    const int y = year && !year->IsNull() ? year->AsInteger() : 0;
    text = ContractEndText(DateOf(c, "econenddate"), DateOf(c, "eleft"), y);
  });
  hooks.RegisterText("lblEmpcountGetText", [year](TReportContext& c, std::string& text) {
    text = "No. Of Employees As At 31/12/" + year(c);
  });
  // Member pointers let one loop register all four texts. A further count needs a field in
  // TCounts, a row in Totals and a pair here.
  const std::pair<const char*, int TCounts::*> shown[] = {{"varEmpcountGetText", &TCounts::Listed},
                                                          {"varNewcountGetText", &TCounts::Joined},
                                                          {"varPcbcountGetText", &TCounts::Taxed},
                                                          {"varLeftcountGetText", &TCounts::Left}};
  for (const auto& [name, member] : shown)
    hooks.RegisterText(name, [counts, member](TReportContext&, std::string& text) {
      // The counter is read when the text is asked for, not at registration, so the summary shows
      // the values reached by then.
      text = std::to_string((*counts).*member);
    });
}

}  // namespace lumen
