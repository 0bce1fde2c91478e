/*
 * Prints an employee's whole record as one tall detail band and supplies the hooks that fill what
 * no single field can give. TRows collects the band's rows in printing order, DetailRows writes
 * them out, and EmployeeListLayout puts them between the page header and the count. Hooked texts
 * are produced when their element asks for text, while the leave figures are set together by the
 * band's event before the band is generated. Both ways reach an element by its name, so the names
 * used in DetailRows and in RegisterEmployeeListHooks must agree.
 */
#include "reports/layouts/emplist.h"

#include <memory>

#include "core/datehelpers.h"
#include "core/globals.h"
#include "core/payrecord.h"
#include "reports/layouts/formelist.h"
#include "reports/layouts/layoutparts.h"
#include "reports/layouts/voucherparts.h"

namespace lumen {

namespace {

using namespace report;
using namespace layoutparts;
using namespace voucherparts;

constexpr const char* P = "pDbemplist";
// Both sections are alike, so a negative amount prints without a minus sign; kBalance keeps the
// sign for figures that may fall below zero.
constexpr const char* kMoney = "#,0.00;#,0.00";
constexpr const char* kBalance = "#,0.00;-#,0.00";
// One hook serves all the Boolean fields of this layout, since it looks up the field of the
// element being printed.
constexpr const char* kYesNo = "pDbwifeworkGetText";
// The three columns of label and value.
constexpr double kCol1 = 0, kCol2 = 72, kCol3 = 136, kLabel = 26;

// The rows of the detail band, built one after another.
class TRows {
 public:
  // Starts a new line.
  TRows& Line(double height = 4) {
    // Rows are named by their position, detLine1, detLine2 and so on, so inserting a line renames
    // those after it. Elements go to the newest row, so a line must be started before anything is
    // added.
    Rows_.push_back({"detLine" + std::to_string(Rows_.size() + 1), Mm(height), true, {}});
    return *this;
  }
  TRows& Label(const std::string& text, double left, double width = kLabel, bool bold = false) {
    // A running number keeps the caption names distinct even where the text repeats, as "Name:"
    // and "Address:" do.
    TReportElement e = Caption("lblEmpl" + std::to_string(++Labels_), text, left, width);
    Add(bold ? Bold(e) : e);
    return *this;
  }
  TRows& Head(const std::string& text, double left, double width = 100) {
    return Label(text, left, width, true);
  }
  TRows& Value(const std::string& field, double left, double width = 40) {
    // The element is named after its field, so printing a field twice in the band would give two
    // elements the same name.
    Add(Field("dbt" + field, P, field, left, width));
    return *this;
  }
  // A Boolean field printed "Yes" or "No".
  TRows& YesNo(const std::string& field, double left) {
    TReportElement e = Field("dbt" + field, P, field, left, 10);
    e.OnGetText = kYesNo;
    Add(e);
    return *this;
  }
  TRows& Money(const std::string& field, double left, const char* mask = kMoney) {
    Add(Amount("dbt" + field, P, field, left, mask));
    return *this;
  }
  // A text a hook fills.
  TRows& Hooked(const std::string& name, double left, double width = 40) {
    // No data field stands behind this element. Its text comes from the hook called name plus
    // "GetText", so varPayrate needs varPayrateGetText to be registered.
    TReportElement e = Note(name, left, width);
    e.OnGetText = name + "GetText";
    Add(e);
    return *this;
  }
  // Like Hooked, but with no text hook of its own: the band's event writes the text into it by
  // name.
  TRows& Computed(const std::string& name, double left) {
    TReportElement e = Note(name, left, 24);
    e.Align = TAlign::Right;
    Add(e);
    return *this;
  }
  TRows& Labelled(const std::string& text, const std::string& field, double left,
                  double width = 40) {
    // The value starts 26 mm after its label, so a pair placed at kCol2 has its label at 72 and
    // its value at 98.
    return Label(text, left).Value(field, left + kLabel, width);
  }
  TRows& LabelledYesNo(const std::string& text, const std::string& field, double left) {
    return Label(text, left).YesNo(field, left + kLabel);
  }
  // The last element prints nothing for a zero.
  TRows& BlankWhenZero() {
    // Acts on whatever was added last, so it must directly follow the element it is meant for.
    Rows_.back().Elements.back().BlankWhenZero = true;
    return *this;
  }
  TRows& Element(TReportElement e) {
    Add(std::move(e));
    return *this;
  }
  // Moves the rows out, so the builder is finished after this call.
  std::vector<TReportRow> Take() { return std::move(Rows_); }

 private:
  // Needs at least one row, because back() on an empty vector is undefined.
  void Add(TReportElement e) { Rows_.back().Elements.push_back(std::move(e)); }
  std::vector<TReportRow> Rows_;
  int Labels_ = 0;
};

// Writes the band from top to bottom. A statement that begins with Line opens a new printed row;
// one that begins with another call goes on filling the current row, so the order of statements is
// the order on paper.
std::vector<TReportRow> DetailRows() {
  TRows r;
  r.Line(5).Value("eno", 0, 30).Value("ename", 32, 120);
  r.Line().Labelled("Address:", "cAdd", kCol1, 170);
  r.Line().Labelled("I/C (Old):", "eoldicno", kCol1).Labelled("Pay Meth.:", "ums", kCol2, 20);
  r.Label("Pay OT?", kCol3, 13).Hooked("varOtpayable", kCol3 + 14, 10);
  r.Label("HRDF?", kCol3 + 30, 12).YesNo("hrdfyes", kCol3 + 42);
  r.Line().Labelled("I/C (New):", "enewicno", kCol1).Label("Pay Rate:", kCol2);
  // The rate is hooked because the field it comes from depends on the employee's pay method.
  r.Hooked("varPayrate", kCol2 + kLabel, 30).Label("Basic:", kCol3);
  // A zero basic pay leaves the space blank, while the allowance two statements below prints its
  // zero.
  r.Money("ebasic", kCol3 + kLabel).BlankWhenZero();
  r.Line().Labelled("Passport No.:", "epassport", kCol1).Label("Allowance:", kCol3);
  r.Money("eallow", kCol3 + kLabel);
  r.Line()
      .Labelled("Position:", "eposition", kCol1)
      .LabelledYesNo("Compute EPF?:", "eepfyes", kCol2);
  r.Label("Socso?:", kCol3, 12).YesNo("esocsoyes", kCol3 + 13);
  r.Label("SocR:", kCol3 + 26, 10).Value("esocsorate", kCol3 + 36, 20);
  r.Line().Labelled("Gender:", "esex", kCol1, 10).Labelled("B/Date:", "ebdate", kCol2, 25);
  r.Labelled("Religion:", "religion", kCol3);
  r.Line().Labelled("Race:", "racename", kCol1).Labelled("EPF No.:", "eepfno", kCol2, 36);
  r.LabelledYesNo("F.OT?:", "fixedotrate", kCol3);
  r.Line().Labelled("Joined:", "ejoin", kCol1, 25).Labelled("Left:", "eleft", kCol2, 25);
  r.Label("EPF NK/Part:", kCol3).Hooked("varEpfnk", kCol3 + kLabel, 40);
  r.Line().Labelled("EPF Initials:", "eepfinit", kCol3);
  r.Line()
      .Labelled("Marital Status:", "emstatus", kCol1)
      .Labelled("Socso No.:", "esocsono", kCol2, 36);
  r.LabelledYesNo("EIS?:", "eeisyes", kCol3);
  r.Line().Labelled("Hse. Tel.:", "ehsetel", kCol1).Labelled("Handphone:", "ehphone", kCol2, 36);
  r.Label("Status:", kCol3).Hooked("varEmplstatus", kCol3 + kLabel, 40);
  r.Line().Labelled("Con. End:", "econenddate", kCol3, 25);
  r.Line()
      .Labelled("Bank Name/Br.:", "ebankname", kCol1)
      .LabelledYesNo("Omitted?:", "eomit", kCol2);
  r.LabelledYesNo("Man. Entry:", "mancalc", kCol3);
  r.Line().Labelled("Bank A/c No.:", "ebankacno", kCol1).Label("EPF Ee':", kCol2);
  r.Hooked("varEeepfrate", kCol2 + kLabel, 20).Label("EPF Er':", kCol3);
  r.Hooked("varErepfrate", kCol3 + kLabel, 20);
  r.Line(5).Head("Leave Details:-", kCol1, 40).Head("Entitled", 40, 24).Head("Locked?", 70, 20);
  r.Head("Taken", 100, 24).Head("Balance", 130, 24);
  r.Line().Label("Medical:", kCol1).Money("emedical", 22, kBalance).YesNo("eusemedical", 70);
  // Right-aligned in 24 mm, so the figures end at 110 and 140, below the heads that start at 100
  // and 130.
  r.Computed("varMctaken", 86).Computed("varEmcbal", 116);
  r.Line().Label("Annual:", kCol1).Money("eannual", 22, kBalance).YesNo("euseannual", 70);
  r.Computed("varAntaken", 86).Computed("varEanbal", 116);
  r.Line(5).Head("Previous Employer (Last):-", kCol1, 90);
  r.Head("Current Employer (after leaving company):-", 100, 100);
  r.Line().Labelled("Name:", "epempname", kCol1, 70).Labelled("Name:", "enempname", 100, 70);
  r.Line().Labelled("Address:", "epempadd1", kCol1, 70).Labelled("Address:", "enempadd1", 100, 70);
  // The further address lines carry no label and are indented by the label width, which lines them
  // up under the first.
  r.Line().Value("epempadd2", kLabel, 70).Value("enempadd2", 100 + kLabel, 70);
  r.Line().Value("epempadd3", kLabel, 70).Value("enempadd3", 100 + kLabel, 70);
  r.Line(5).Head("PCB:", kCol1, 30);
  r.Line().Labelled("I/Tax No.:", "eitaxno", kCol1).LabelledYesNo("Compute?:", "epcbyes", kCol2);
  r.Line().Label("Status:", kCol1).Label("Resident?", 14, 16).YesNo("eresid", 30);
  r.Label("Non-Resident?", 42, 22).YesNo("enonresid", 64).Label("REP?:", 78, 10);
  r.YesNo("erep", 88).Label("Iskandar Malaysia?:", 100, 32).YesNo("eime", 132);
  r.Label("C-Suite?:", 146, 16).YesNo("ecsuite", 162);
  r.Line().LabelledYesNo("Disabled:", "edisabled", kCol1);
  r.Line().Label("Country code/name:", kCol1, 32).Hooked("varCountry", 33, 100);
  r.Line()
      .Label("CP38 Amt.:", kCol1)
      .Money("cp38", 22)
      .Labelled("Last Date:", "cp38lastdate", kCol2, 25);
  r.Label("Last CP38:", kCol3).Money("cp38lastamt", kCol3 + 22);
  r.Line().Labelled("Wife Code:", "ewifecode", kCol1, 20);
  r.Line(5).Head("Spouse:", kCol1, 30);
  r.Line().Labelled("Name:", "ehbname", kCol1, 80).Labelled("I/Tax No.:", "ehbitaxno", 110, 50);
  r.Line()
      .Labelled("Address:", "ehbadd1", kCol1, 80)
      .Labelled("I/Tax Branch:", "ehbitaxbranch", 110, 50);
  r.Line().Value("ehbadd2", kLabel, 80).LabelledYesNo("Working?:", "ewifework", 110);
  r.Line().Value("ehbadd3", kLabel, 80).LabelledYesNo("Disabled?:", "ewifedisabled", 110);
  r.Line()
      .Labelled("I/C No. (Old):", "ehboldicno", kCol1, 30)
      .Labelled("(New):", "ehbnewicno", 60, 30);
  r.LabelledYesNo("Joint Assesment?:", "ewifejointassess", 120);
  r.Line().Label("Local Income:", kCol1).Money("ewifelocalincome", 22, "#,0.00");
  r.Label("Overseas. Income:", kCol2, 30).Money("ewifeovsincome", kCol2 + 26, "#,0.00");
  r.Line(5).Head("Children:", kCol1, 30);
  const std::pair<const char*, const char*> children[] = {
      {"<=18 years old and unmarried", "echildeqlt18"},
      {">18 years old and receiving full-time instruction at any university, college, higher "
       "education institution or articleship/indenture",
       "echildmt18study"},
      {">18 years old and receiving full-time instruction at diploma level onwards at an "
       "institution of higher education in Malaysia",
       "echildmt18dip"},
      {">18 years old and receiving full-time instruction at degree level onwards at an "
       "institution of higher education outside Malaysia",
       "echildmt18deg"},
      {"Disabled children certified by the Department of Social Welfare", "echilddis"},
      {"Disabled receiving full-time instruction at diploma level onwards in Malaysia or "
       "degree level onwards outside Malaysia",
       "echilddisdipdeg"}};
  // Each category gets a row of its own, with the description on the left and the count at 175 mm.
  for (const auto& [text, field] : children) {
    TReportElement caption = Caption("lbl" + std::string(field), text, kCol1, 170);
    // Some of these descriptions are too long for one line of 170 mm, and a memo can run over
    // several.
    caption.Kind = TElementKind::Memo;
    r.Line(4).Element(caption).Money(field, 175, "#,0;#,0");
  }
  r.Line(5).Head("No. of Equivalent Eligible Children:", kCol1, 70);
  // Built directly instead of through Money, which has no way to make its element bold.
  r.Element(Bold(Amount("dbtenumchild", P, "enumchild", 175, "#,0;#,0")));
  r.Line(5).Head("Child Relief Total:", kCol1, 70);
  r.Element(Bold(Amount("dbtenumchildamt", P, "enumchildamt", 175, kBalance)));
  r.Line(5).Head("Loan Details:-", kCol1, 40);
  r.Line().Label("Loan Amount:", kCol1).Money("eloanamt", 22).Label("Amt / Month:", kCol2);
  r.Money("eloanmonth", kCol2 + 22);
  r.Line().Labelled("Start Yr/Mnth:", "eloanyearmonth", kCol1, 20).Label("Last Amt.:", kCol2);
  r.Money("eloanlast", kCol2 + 22).Head("Count", kCol3 + 14, 20);
  r.Line().Labelled("No. of Months:", "eloanmonths", kCol1, 20).Label("Repaid:", kCol2);
  r.Money("eloanrepaid", kCol2 + 22).Money("eloanrepaidcnt", kCol3, "#,0");
  // Closes the band with a rule, which separates one employee from the next.
  r.Line(3).Element(Rule("ruleEmplistdet", 0, 203));
  return r.Take();
}

// The text of a Boolean field: "Yes" when true, "No" otherwise (also when
// empty).
std::string YesNoText(TReportContext& c, const std::string& field) {
  // Reads the field from the current row.
  return FieldTrue(c, P, field) ? "Yes" : "No";
}

}  // namespace

report::TReportLayout EmployeeListLayout() {
  TReportLayout layout = PreviewedLayout("ppEmplist", P);
  // The title's hook and the one for the count are not registered below; the layout relies on the
  // shared ones being present.
  layout.PageHeader = CompanyHeader("ppLabel43", "ppLabel43GetText", false);
  AppendHeads(layout.PageHeader, {{"Number", 0}, {"Name", 32}});
  layout.Detail.Name = "ppEmplistdet";
  // Runs before the band is generated, in time for the leave figures to be in place for the row
  // about to be printed.
  layout.Detail.BeforeGenerate = "ppEmplistdetBeforeGenerate";
  layout.Detail.Stacks.push_back({DetailRows()});
  layout.Summary = LineBand("ppEmplistsum", {ListedCount("calEmpcount", P)});
  return layout;
}

void RegisterEmployeeListHooks(report::TReportHooks& hooks) {
  // The title and the count are the container's shared hooks.
  hooks.RegisterText(kYesNo, [](TReportContext& c, std::string& text) {
    // Without a current element there is no field to look up, and the answer falls back to "No".
    text = c.Self() ? YesNoText(c, c.Self()->Field) : "No";
  });
  hooks.RegisterText("varOtpayableGetText", [](TReportContext& c, std::string& text) {
    // Unlike the other Boolean fields, an empty value here stays blank, so an unknown setting is
    // not shown as "No".
    text = c.FieldText(P, "otpayable").empty() ? "" : YesNoText(c, "otpayable");
  });
  hooks.RegisterText("varPayrateGetText", [](TReportContext& c, std::string& text) {
    // First picks the rate field from the pay method, then formats its amount without a thousands
    // separator: 1234.5 prints as 1234.50.
    text = Formatted("#0.00;-#0.00", Amount(c, P, PayRateField(c.FieldText(P, "ums"))));
  });
  hooks.RegisterText("varEmplstatusGetText", [](TReportContext& c, std::string& text) {
    text = EmployeeStatusText(c.FieldText(P, "estatus"));
  });
  hooks.RegisterText("varEpfnkGetText", [](TReportContext& c, std::string& text) {
    // The separator is printed even when one or both parts are empty.
    text = c.FieldText(P, "eepfnk") + " / " + c.FieldText(P, "epfpart");
  });
  hooks.RegisterText("varEeepfrateGetText", [](TReportContext& c, std::string& text) {
    text = c.FieldText(P, "eeepfrate") + "%";
  });
  hooks.RegisterText("varErepfrateGetText", [](TReportContext& c, std::string& text) {
    text = c.FieldText(P, "erepfrate") + "%";
  });
  hooks.RegisterText("varCountryGetText", [](TReportContext& c, std::string& text) {
    text = c.FieldText(P, "cntrycode") + " / " + c.FieldText(P, "cntryname");
  });
  // The leave taken in the payroll date's year, and what is left of the
  // entitlements.
  hooks.RegisterEvent("ppEmplistdetBeforeGenerate", [](TReportContext& c) {
    tolvan::TField* record = c.Field(P, "record");
    // The record number is the key for the leave lookup, so without one there is nothing to
    // compute.
    if (!record || record->IsNull()) return;
    int32_t year = 0, month = 0, day = 0;
    // Only the year is used; the month and day are there because DecodeDate returns all three.
    DecodeDate(Globals().gPayrollDate, year, month, day);
    // Leave is counted for the year of the payroll date and not of today, so a list printed in
    // January for a December payroll still shows December's year.
    const TLeaveTaken taken = GetLeaveTaken(record->AsInteger(), year);
    const tolvan::Currency mc = tolvan::Currency(taken.mcDays);
    const tolvan::Currency an = tolvan::Currency(taken.anDays);
    SetText(c, "varMctaken", Formatted(kBalance, mc));
    SetText(c, "varAntaken", Formatted(kBalance, an));
    // Balance is entitlement less days taken. With 14 days entitled and 15.5 taken it is -1.5 and
    // prints as -1.50, which is why this mask keeps the minus sign.
    SetText(c, "varEmcbal", Formatted(kBalance, Amount(c, P, "emedical") - mc));
    SetText(c, "varEanbal", Formatted(kBalance, Amount(c, P, "eannual") - an));
  });
}

// Maps the pay method to the field that holds its rate. The comparison is exact and in capitals,
// so "Monthly", an empty text or any other method ends up at unitrate.
const char* PayRateField(const std::string& ums) {
  if (ums == "MONTHLY") return "monthlyrate";
  if (ums == "DAILY") return "dailyrate";
  if (ums == "HOURLY") return "hourlyrate";
  return "unitrate";
}

}  // namespace lumen
