/*
 * Builds a tax form from a single wide record and registers the handlers that finish it.
 * FormPcb2Layout stacks the rows of the form in the detail band, making the month and
 * previous-year rows in loops over field names put together from a prefix or a number.
 * RegisterFormPcb2Hooks adds up the month fields for the totals and, before the band is generated,
 * hides previous-year lines that have nothing to show. Layout and hooks meet only through element
 * and hook names, so a name changed on one side must change on the other.
 */
#include "reports/layouts/pcb2.h"

#include <string>
#include <vector>

#include "engine/base/formatmask.h"
#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbpcb2";
constexpr const char* kAmount = "#,0.00;-#,0.00";
constexpr const char* kDate = "dd/mm/yyyy";
// Prefixes of the field names: jan with pcbamt reads janpcbamt. The month rows and the totals both
// go through this list, and kMonthNames must keep the same order because one index serves both.
constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
// Columns (mm): month, PCB amount, receipt, date, CP38 amount, receipt, date.
constexpr double kPcb = 30, kPcbRct = 58, kPcbDate = 88, kCp38 = 108, kCp38Rct = 136,
                 kCp38Date = 166;

TReportElement DateField(const std::string& name, const std::string& field, double left) {
  TReportElement e = Field(name, P, field, left, 22);
  e.Mask = kDate;
  return e;
}

// Starts from an empty caption and turns it into a variable whose text the hook supplies. At 24
// wide, the total placed at 30 ends at 54, where the PCB heading, 16 wide from 38, also ends.
TReportElement Computed(const std::string& name, const std::string& hook, double left) {
  TReportElement e = Caption(name, "", left, 24);
  e.Kind = TElementKind::Variable;
  e.Align = TAlign::Right;
  e.OnGetText = hook;
  return e;
}

// The row and its caption both take their names from the first argument, so it has to differ for
// each line. The caption is 40 wide and the values passed in start at 42.
TReportRow Labelled(const std::string& name, const std::string& label, TReportElement value) {
  return {name, Mm(5), true, {Bold(Caption("lbl" + name, label, 0, 40)), value}};
}

}  // namespace

report::TReportLayout FormPcb2Layout() {
  TReportLayout layout = SearchableLayout("ppReport", P);
  TReportStack form;
  TReportElement title = Bold(Caption("lblPcb2title", "FORM PCB 2", 0, 100));
  // The larger type gets a taller box, 6 mm inside a row of 7 mm.
  title.Font.Size = 12;
  title.Height = Mm(6);
  form.Rows.push_back({"pcbTitle", Mm(7), true, {title}});
  // The title takes its whole box; the year follows it.
  TReportElement year = Field("year", P, "year", 100, 20);
  form.Rows.push_back(
      {"pcbYear",
       Mm(6),
       true,
       {Bold(Caption("lblPcb2year", "Statement Of Monthly Tax Deductions For The Year", 0, 100)),
        Bold(year)}});
  form.Rows.push_back(
      Labelled("Employer", "Employer:", Field("coname", "pDbprefer", "coname", 42, 150)));
  form.Rows.push_back(Labelled(
      "Employertax", "Employer's Tax No.:", Field("coitaxno", "pDbprefer", "coitaxno", 42, 80)));
  form.Rows.push_back(Labelled("Employee", "Employee:", Field("ename", P, "ename", 42, 120)));
  form.Rows.push_back(Labelled("Employeeno", "Employee No.:", Field("eno", P, "eno", 42, 40)));
  form.Rows.push_back(Labelled("Taxno", "Income Tax No.:", Field("eitaxno", P, "eitaxno", 42, 60)));
  form.Rows.push_back(Labelled("Icno", "I/C / Passport No.:", Field("eicno", P, "eicno", 42, 60)));
  form.Rows.push_back({"pcbRuleTop", Mm(2), true, {Rule("pcbRule1", 0, 203)}});
  form.Rows.push_back({"pcbHeads",
                       Mm(5),
                       true,
                       {Bold(Caption("lblMonth", "Month", 0, 28)),
                        Bold(Caption("lblPcbamt", "PCB (RM)", kPcb + 8, 16)),
                        Bold(Caption("lblPcbrct", "Receipt No.", kPcbRct, 28)),
                        Bold(Caption("lblPcbdate", "Date", kPcbDate, 20)),
                        Bold(Caption("lblCp38amt", "CP38 (RM)", kCp38 + 8, 16)),
                        Bold(Caption("lblCp38rct", "Receipt No.", kCp38Rct, 28)),
                        Bold(Caption("lblCp38date", "Date", kCp38Date, 20))}});
  form.Rows.push_back({"pcbRuleHeads", Mm(1), true, {Rule("pcbRule2", 0, 203)}});
  // These rows are not touched by the hooks, so a month without deductions keeps its line and the
  // form has twelve lines in each case.
  for (int m = 0; m < 12; ++m) {
    const std::string mon = kMonths[m];
    form.Rows.push_back({"pcb" + mon,
                         Mm(4.5),
                         true,
                         {Caption("lbl" + mon, kMonthNames[m], 0, 28),
                          Amount(mon + "pcbamt", P, mon + "pcbamt", kPcb, kAmount),
                          Field(mon + "pcbrct", P, mon + "pcbrct", kPcbRct, 28),
                          DateField(mon + "pcbdate", mon + "pcbdate", kPcbDate),
                          Amount(mon + "cp38amt", P, mon + "cp38amt", kCp38, kAmount),
                          Field(mon + "cp38rct", P, mon + "cp38rct", kCp38Rct, 28),
                          DateField(mon + "cp38date", mon + "cp38date", kCp38Date)}});
  }
  form.Rows.push_back({"pcbRuleTotals", Mm(1), true, {Rule("pcbRule3", 0, 203)}});
  form.Rows.push_back({"pcbTotals",
                       Mm(5),
                       true,
                       {Bold(Caption("lblTotal", "Total", 0, 28)),
                        Bold(Computed("varPcbtotal", "varPcbtotalGetText", kPcb)),
                        Bold(Computed("varCp38total", "varCp38totalGetText", kCp38))}});
  // Deductions of earlier years paid in this one; a line only when set.
  form.Rows.push_back({"pcbPrevHeads",
                       Mm(7),
                       true,
                       {Bold(Caption("lblPrevtitle", "Deductions For Previous Years:", 0, 60)),
                        Bold(Caption("lblPrevmonth", "Month/Year", 62, 20)),
                        Bold(Caption("lblPrevamt", "PCB (RM)", 92, 16)),
                        Bold(Caption("lblPrevrct", "Receipt No.", 112, 28)),
                        Bold(Caption("lblPrevdate", "Date", 142, 20))}});
  for (int n = 1; n <= 3; ++n) {
    const std::string i = std::to_string(n);
    TReportElement month = Caption("varPrev" + i, "", 62, 24);
    month.Kind = TElementKind::Variable;
    // The three variables share this handler, which tells them apart by the digit at the end of
    // the element name.
    month.OnGetText = "varPrevGetText";
    form.Rows.push_back(
        {"pcbPrev" + i,
         Mm(4.5),
         true,
         {Field("inctype" + i, P, "inctype" + i, 0, 60), month,
          Amount("pcbamt" + i, P, "pcbamt" + i, 84, kAmount),
          Field("rct" + i, P, "rct" + i, 112, 28), DateField("date" + i, "date" + i, 142)}});
  }
  layout.Detail.Name = "ppPcb2det";
  layout.Detail.BeforeGenerate = "ppPcb2detBeforeGenerate";
  layout.Detail.Stacks.push_back(std::move(form));
  // The group is given no header or footer here; it serves to start each record on a new page.
  layout.Groups.push_back(GroupBy("ppPcb2grp", P, "record", TGroupStart::NewPage));
  return layout;
}

void RegisterFormPcb2Hooks(report::TReportHooks& hooks) {
  // Makes one handler for each kind of amount. The kind is copied into a std::string so that mon +
  // kind joins text, which two char pointers cannot do. Months with a missing or null field are
  // skipped: 120.50 in January and 80.00 in March alone give 200.50, and a year with no amounts
  // gives 0.00.
  auto total = [](const char* kind) {
    return [kind = std::string(kind)](TReportContext& c, std::string& text) {
      tolvan::Currency sum;
      for (const char* mon : kMonths)
        if (tolvan::TField* f = c.Field(P, mon + kind); f && !f->IsNull())
          sum = sum + f->AsCurrency();
      text = tolvan::FormatNumberMask(kAmount, sum);
    };
  };
  hooks.RegisterText("varPcbtotalGetText", total("pcbamt"));
  hooks.RegisterText("varCp38totalGetText", total("cp38amt"));
  // Each previous-year line shows when its income type or amount is set;
  // the heading when any line shows.
  hooks.RegisterEvent("ppPcb2detBeforeGenerate", [](TReportContext& c) {
    bool any = false;
    for (int n = 1; n <= 3; ++n) {
      const std::string i = std::to_string(n);
      tolvan::TField* amount = c.Field(P, "pcbamt" + i);
      // An amount of zero counts as not set, just like a null one, while a negative amount counts
      // as set. A month, receipt or date alone does not bring the line up.
      const bool set = !c.FieldText(P, "inctype" + i).empty() ||
                       (amount && !amount->IsNull() && amount->AsCurrency() != tolvan::Currency());
      any = any || set;
      // These are the names FormPcb2Layout gave to the five elements of the row. Visible is
      // written both ways because the same elements serve the next record, which may have other
      // lines filled.
      for (const std::string& name :
           {"inctype" + i, "varPrev" + i, "pcbamt" + i, "rct" + i, "date" + i})
        if (TReportElement* e = c.Element(name)) e->Visible = set;
    }
    // The headings are settled only after the loop, once it is known whether one of the three
    // lines is set.
    for (const char* name :
         {"lblPrevtitle", "lblPrevmonth", "lblPrevamt", "lblPrevrct", "lblPrevdate"})
      if (TReportElement* e = c.Element(name)) e->Visible = any;
  });
  hooks.RegisterText("varPrevGetText", [](TReportContext& c, std::string& text) {
    // The prefix varPrev is 7 characters long, so varPrev2 leaves 2 and the fields read are month2
    // and year2. The element names in the layout must keep that form.
    const std::string i = c.Self() ? c.Self()->Name.substr(7) : "";
    const std::string month = c.FieldText(P, "month" + i), year = c.FieldText(P, "year" + i);
    // Blank only when both parts are empty. Month 11 and year 2019 give 11/2019, and the slash is
    // kept when just one part is there.
    text = month.empty() && year.empty() ? "" : month + "/" + year;
  });
}

}  // namespace lumen
