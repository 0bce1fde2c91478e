/*
 * Lays out a payslip as a grouped report and supplies the hooks that fill in what plain fields
 * cannot. PayslipLayout puts the Header and Footer bands on a group and the two stacks of Detail
 * between them; RegisterPayslipHooks binds handlers to the event and text names those bands carry,
 * so the strings must agree on both sides. At run time the leave rows are first indexed by
 * employee number, FillNotes then writes the notes for the current pay row, and ApplyPayslipScript
 * settles the advances and switches the other-income lines. The index is shared between the first
 * two steps.
 */
#include "reports/layouts/payslip.h"

#include <map>
#include <memory>
#include <vector>

#include "core/amountwords.h"
#include "core/datehelpers.h"
#include "engine/base/formatmask.h"
#include "engine/datasets/field.h"
#include "reports/layouts/layoutparts.h"
#include "reports/layouts/voucherparts.h"

namespace lumen {

namespace {

using namespace report;
using namespace layoutparts;
using namespace voucherparts;
using tolvan::Currency;

constexpr const char* P = "pDbpayvr";
constexpr const char* O = "pDbpayvrotinc";
constexpr const char* kAmount = "#,0.00;#,0.00";          // payslip amounts print without a sign
constexpr const char* kSigned = "#,0.00;-#,0.00";         // PCB and CP38
constexpr const char* kOtherIncome = "#,0.00;-#,0.00; ";  // a zero line prints blank

// Columns (mm): income label and amount; deduction label, note, the second
// caption and amount inside the note (CP38, HRDF), and the amount.
constexpr double kIncLabel = 2, kIncAmount = 38;
// The boxes meet end to end: a 27 wide label from 70 ends at 97, a 36 wide note from there ends at
// 133, and the 16 wide HRDF caption ends at 149. A full 70 wide note ends at 167, just short of
// the amount at 170, so widening one box means moving the next.
constexpr double kDedLabel = 70, kNote = 97, kSubLabel = 133, kSubAmount = 149, kDedAmount = 170;

// Right alignment keeps the decimals of a column under each other. The mask is a parameter because
// the payslip mixes unsigned, signed and blank-when-zero amounts.
TReportElement Money(const std::string& name, const char* pipeline, const char* field, double left,
                     double width, const char* mask) {
  TReportElement e = Field(name, pipeline, field, left, width);
  e.Mask = mask;
  e.Align = TAlign::Right;
  return e;
}

TReportRow Line(const char* name, std::vector<TReportElement> elements) {
  return TReportRow{name, Mm(4), true, std::move(elements)};
}

// Both helpers return lists of rows, which are moved into a single stack so that the employee
// lines follow straight after the letterhead.
TReportBand Header() {
  TReportBand band;
  band.Name = "ppPayvrhdr";
  TReportStack stack;
  for (TReportRow& row : Letterhead("ppLabel115", "ppLabel115GetText", "Arial"))
    stack.Rows.push_back(std::move(row));
  for (TReportRow& row : EmployeeLines(P, "Name of Employee:"))
    stack.Rows.push_back(std::move(row));
  band.Stacks.push_back(std::move(stack));
  return band;
}

// Income and deductions are built as two separate stacks, so a line on one side needs no partner
// on the other. The order in which rows are pushed is their order in the stack.
TReportBand Detail() {
  TReportBand band;
  band.Name = "ppPayvrdet";
  band.BeforeGenerate = "ppPayvrdetBeforeGenerate";
  band.BeforePrint = "ppPayvrdetBeforePrint";
  TReportStack income, deductions;
  TReportElement headRule = Rule("ruleHeads", 0, 203);
  headRule.Top = Mm(5);
  // All four headings sit in the income stack, although two of them belong to the right side. The
  // rule runs under them at 5 mm, inside the 6 mm row.
  income.Rows.push_back(
      {"detHeads",
       Mm(6),
       true,
       {Bold(Caption("lblIncome", "INCOME", kIncLabel, 30)),
        Bold(Caption("lblIncamount", "AMOUNT (RM)", kIncAmount + 8, 20)),
        Bold(Caption("lblDeductions", "DEDUCTIONS", kDedLabel, 30)),
        Bold(Caption("lblDedamount", "AMOUNT (RM)", kDedAmount + 10, 20)), headRule}});
  // An empty caption in a row of the same 6 mm height, so that the first deduction starts level
  // with Basic. The two heights have to change together.
  deductions.Rows.push_back({"dedHeads", Mm(6), true, {Caption("lblDedpad", "", kDedLabel, 2)}});

  // The second text of each pair is both the field and the end of the names: allow gives detallow,
  // lblallow and dbtallow.
  const std::pair<const char*, const char*> incomeLines[] = {{"Allowance", "allow"},
                                                             {"Overtime", "totalot"},
                                                             {"Food Allowance", "foodallow"},
                                                             {"Bonus", "bonus"},
                                                             {"Commission", "comm"}};
  income.Rows.push_back(Line("detBasic", {Caption("lblBasic", "Basic", kIncLabel, 36),
                                          Money("dbtBasic", P, "basic", kIncAmount, 28, kAmount)}));
  for (const auto& [label, field] : incomeLines) {
    const std::string name = std::string(field);
    income.Rows.push_back(
        Line(("det" + name).c_str(), {Caption("lbl" + name, label, kIncLabel, 36),
                                      Money("dbt" + name, P, field, kIncAmount, 28, kAmount)}));
  }
  income.Rows.push_back(
      Line("detOtinchead", {Bold(Caption("lblOtinchead", "Other Income:-", kIncLabel, 36))}));
  // Each line reads a numbered pair of fields from the second pipeline, otincname1 with otincamt1
  // and so on up to 4.
  for (int n = 1; n <= 4; ++n) {
    const std::string k = std::to_string(n);
    std::vector<TReportElement> line = {
        Field("lblOtinc" + k, O, ("otincname" + k).c_str(), kIncLabel, 36),
        Money("dbtOtinc" + k, O, ("otincamt" + k).c_str(), kIncAmount, 28, kOtherIncome)};
    // Without lines of its own, the first line shows the pay row's other
    // income and its remark.
    if (n == 1) {
      // These two elements have the same position as lblOtinc1 and dbtOtinc1 and would print over
      // them. ApplyPayslipScript shows at most one of the two pairs.
      line.push_back(Field("dbtOtincomerem", P, "otincomerem", kIncLabel, 36));
      line.push_back(Money("dbtOtincome", P, "otincome", kIncAmount, 28, kOtherIncome));
    }
    income.Rows.push_back(TReportRow{"detOtinc" + k, Mm(4), true, std::move(line)});
  }

  deductions.Rows.push_back(
      Line("dedOtclaimed", {Caption("lblOtclaimed", "Overtime Claimed", kDedLabel, 27),
                            Money("dbtOtclaimed", P, "totalot", kDedAmount, 30, kAmount)}));
  // Row name, caption, note variable and employee field. The field also ends the element names, as
  // in lbleeepf and dbteeepf, while the note variable receives the employer's share from
  // FillNotes.
  const char* shares[][4] = {{"dedEpf", "EPF:", "varErepf", "eeepf"},
                             {"dedSocso", "Socso:", "varErsocso", "eesocso"},
                             {"dedEis", "EIS:", "varEreis", "eeeis"}};
  for (const auto& s : shares)
    deductions.Rows.push_back(
        Line(s[0], {Caption(std::string("lbl") + s[3], s[1], kDedLabel, 27), Note(s[2], kNote, 36),
                    Money(std::string("dbt") + s[3], P, s[3], kDedAmount, 30, kAmount)}));
  // PCB and CP38 each print inside the note columns; this element holds their sum, so the
  // deductions column carries one figure for both.
  TReportElement pcbcp38 = Note("varPcbcp38", kDedAmount, 30);
  pcbcp38.Align = TAlign::Right;
  pcbcp38.OnGetText = "varPcbcp38GetText";
  deductions.Rows.push_back(
      Line("dedPcb", {Caption("lblPcb", "PCB Deduction", kDedLabel, 27),
                      Money("dbtPcb", P, "pcbdeduct", kNote, 24, kSigned),
                      Caption("lblCp38", "CP38:", kSubLabel, 15),
                      Money("dbtCp38", P, "cp38", kSubAmount, 18, kSigned), pcbcp38}));
  // A variable and not a field, because the figure may include HRDF. ApplyPayslipScript writes it,
  // while FillNotes shows or hides the HRDF caption and amount in the same row.
  TReportElement advance = Note("varAdvamt", kDedAmount, 30);
  advance.Align = TAlign::Right;
  deductions.Rows.push_back(
      Line("dedAdvances",
           {Caption("lblAdvances", "Advances:", kDedLabel, 27), Note("varAdvances", kNote, 36),
            Caption("lblPvhrdf", "HRDF ('er):", kSubLabel, 16),
            Money("dbtPvhrdf", P, "hrdf", kSubAmount, 18, kAmount), advance}));
  deductions.Rows.push_back(
      Line("dedUnpaid",
           {Caption("lblUnpaid", "Unpaid Leave:", kDedLabel, 27), Note("varUnpaidday", kNote, 70),
            Money("dbtUnpaid", P, "unpaid", kDedAmount, 30, kAmount)}));
  deductions.Rows.push_back(
      Line("dedLoan",
           {Caption("lblLoan", "Loan Repay.:", kDedLabel, 27), Note("varLoanrepay", kNote, 36),
            Money("dbtLoanrepay", P, "loanrepay", kDedAmount, 30, kAmount)}));
  deductions.Rows.push_back(
      Line("dedFoodpaid", {Caption("lblFoodpaid", "Food Allowance Paid:", kDedLabel, 27),
                           Money("dbtFoodpaid", P, "fooddeduct", kDedAmount, 30, kAmount)}));
  deductions.Rows.push_back(
      Line("dedOther", {Caption("lblOtded", "Other Deductions:", kDedLabel, 27),
                        Field("dbtOtdedrem", P, "otdeductrem", kNote, 70),
                        Money("dbtOtded", P, "otdeduct", kDedAmount, 30, kAmount)}));
  band.Stacks = {income, deductions};
  // The dividing rule stands at 68, which is 2 mm left of the deduction labels and clear of the
  // income amounts ending at 38 + 28 = 66.
  TReportElement box;
  box.Name = "boxPayvr";
  box.Kind = TElementKind::Box;
  box.Width = Mm(203);
  TReportElement split = Rule("ruleColumns", kDedLabel - 2, 0);
  split.Vertical = true;
  band.Overlays = {box, split};
  return band;
}

// The three totals are bound to their fields, yet each also names a text hook that replaces the
// output with the Ringgit form of the same field. The hook names here must match those in the
// totals table of RegisterPayslipHooks.
TReportBand Footer() {
  TReportBand band;
  band.Name = "ppPayvrftr";
  TReportElement income = Money("ppDBText99", P, "ttlincome", kIncAmount, 28, kAmount);
  income.OnGetText = "ppDBText99GetText";
  TReportElement deductions = Money("ppDBText110", P, "ttldeduct", kDedAmount, 30, kAmount);
  deductions.OnGetText = "ppDBText110GetText";
  TReportElement net = Bold(Money("ppDBText111", P, "nettpay", kDedAmount, 30, kAmount));
  net.OnGetText = "ppDBText111GetText";
  TReportElement rule1 = Rule("ruleTotals", 0, 203);
  rule1.Top = Mm(1);
  TReportElement rule2 = Rule("ruleNet", 0, 203);
  rule2.Top = Mm(1);
  TReportStack stack;
  stack.Rows = {
      {"ftrRule1", Mm(2), true, {rule1}},
      {"ftrTotals",
       Mm(5),
       true,
       {Bold(Caption("lblTtlincome", "TOTAL INCOME", kIncLabel, 30)), income,
        Bold(Caption("lblTtldeduct", "TOTAL DEDUCTIONS", kDedLabel, 40)), deductions}},
      {"ftrRule2", Mm(2), true, {rule2}},
      {"ftrNet", Mm(5), true, {Bold(Caption("lblNettpay", "NET PAY", kDedLabel, 30)), net}},
      SignatureBoxes({"AUTHORISED BY", "PREPARED BY", "RECEIVED BY"})};
  band.Stacks.push_back(std::move(stack));
  return band;
}

// The advance and unpaid-leave rows of the payslips by employee number,
// in the rows' order (date within an employee).
struct TLeaveRow {
  // A day number that FillNotes compares with the limits of the month. Of the types, only AV and
  // UP have an effect there.
  double Date = 0;
  std::string Type;
};
using TLeaveIndex = std::map<std::string, std::vector<TLeaveRow>, std::less<>>;

// Clearing first keeps a second run from doubling the rows. A null or closed dataset, or one
// lacking a needed field, leaves the index empty, so the payslips print without dates. Rows with
// no date are skipped and the others keep the dataset's order within each employee. The scan
// leaves the dataset's cursor at the end.
void ReadLeaveRows(tolvan::TDataSet* rows, TLeaveIndex& index) {
  index.clear();
  if (!rows || !rows->Active()) return;
  tolvan::TField* eno = rows->FindField("eno");
  tolvan::TField* date = rows->FindField("datetaken");
  tolvan::TField* type = rows->FindField("trantype");
  if (!eno || !date || !type) return;
  for (rows->First(); !rows->Eof(); rows->Next())
    if (!date->IsNull()) index[eno->AsString()].push_back({date->AsDateTime(), type->AsString()});
}

std::string DayMonth(double date) { return tolvan::FormatDateMask("dd/mm", date); }

// Blanks at both ends removed, then one trailing comma.
std::string TrimComma(std::string text) {
  // A text of blanks only gives npos, and substr would throw on that, so it becomes an empty
  // string instead.
  const auto first = text.find_first_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

// Guards the std::stoi calls in FillNotes, which throw on text that does not start with a number.
bool SixDigits(const std::string& text) {
  if (text.size() != 6) return false;
  for (char ch : text)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// The payslip's notes, worked out before each payslip prints.
void FillNotes(TReportContext& c, const TLeaveIndex& index) {
  const std::string month = Text(c, P, "monthyear");
  // These defaults describe an empty month: no date is both at least 0 and below 0, so an unusable
  // monthyear such as 202413 matches no row. For 202402 the limits become 1 and 29 February 2024.
  double first = 0, last = -1;
  if (SixDigits(month)) {
    const int32_t year = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(4, 2));
    if (m >= 1 && m <= 12) {
      first = EncodeDate(year, m, 1);
      last = LastDayOfMonth(first);
    }
  }
  SetText(c, "varErepf", EmployerShareText(Amount(c, P, "erepf"), 0));
  SetText(c, "varErsocso", EmployerShareText(Amount(c, P, "ersocso"), 2));
  SetText(c, "varEreis", EmployerShareText(Amount(c, P, "ereis"), 2));
  tolvan::TField* repaid = c.Field(P, "eloanrepaidcnt");
  tolvan::TField* months = c.Field(P, "eloanmonths");
  // A null count or term is taken as 0. With nothing repaid the note starts at number 1, and a
  // term of 0 leaves out the part after the slash.
  SetText(c, "varLoanrepay",
          LoanInstalmentText(Amount(c, P, "loanrepay"),
                             repaid && !repaid->IsNull() ? repaid->AsInteger() : 0,
                             months && !months->IsNull() ? months->AsInteger() : 0));

  const Currency advance = Amount(c, P, "advance"), hrdf = Amount(c, P, "hrdf");
  // With HRDF present the note opens with the advance on its own, since the amount column may hold
  // the two added together.
  std::string advances = hrdf > Currency() ? Formatted("#,0.00", advance) + " " : "";
  std::string unpaid;
  bool dated = false;
  // With monthend set, unpaid leave is limited to the month of the payslip. Otherwise each UP row
  // indexed for the employee is listed, whatever its month.
  const bool archived = Flag(c, P, "monthend");
  if (auto found = index.find(Text(c, P, "eno")); found != index.end())
    for (const TLeaveRow& row : found->second) {
      // Comparing with last + 1 keeps a row on the last day even if its date carries a time of
      // day.
      const bool inMonth = row.Date >= first && row.Date < last + 1;
      if (row.Type == "AV") {
        if (!inMonth) continue;
        // The first date brings the opening bracket and dated remembers that it needs closing: 5
        // and 20 March give "(05/03, 20/03, ".
        advances += (dated ? "" : "(") + DayMonth(row.Date) + ", ";
        dated = true;
      } else if (row.Type == "UP" && (!archived || inMonth)) {
        // Only unpaid leave is listed as such: other rows (an advance of
        // another month) are not unpaid days.
        unpaid += DayMonth(row.Date) + ", ";
      }
    }
  const bool showAdvances = advance > Currency() || hrdf > Currency();
  if (showAdvances) {
    // The comma has to go before the bracket is closed, because TrimComma looks only at the end of
    // the text. An advance of 500 with HRDF and the dates 5 and 20 March ends as "500.00 (05/03,
    // 20/03)".
    advances = TrimComma(advances);
    if (dated) advances += ")";
  }
  SetText(c, "varAdvances", showAdvances ? advances : std::string());
  // Visibility is written both ways on each payslip, so that what was hidden for one employee does
  // not stay hidden for the next.
  Show(c, "varAdvances", showAdvances);
  Show(c, "lblPvhrdf", hrdf > Currency());
  Show(c, "dbtPvhrdf", hrdf > Currency());
  SetText(c, "varUnpaidday", TrimComma(unpaid));
}

// What the layout's own script does for each payslip: the advance amount,
// the other-income lines and the pay-method caption.
void ApplyPayslipScript(TReportContext& c) {
  // Kept as text, since yyyymm strings sort in date order and the comparison below needs no
  // parsing. With an advance of 300 and HRDF of 25, month 202104 prints 325.00 and 202105 prints
  // 300.00.
  const std::string month = Text(c, P, "monthyear");
  const Currency advance = Amount(c, P, "advance"), hrdf = Amount(c, P, "hrdf");
  // From May 2021 the HRDF levy is the employer's; before, it was deducted
  // from the employee together with the advances.
  SetText(c, "varAdvamt", Formatted(kAmount, month >= "202105" ? advance : advance + hrdf));
  // Replaces the note written by FillNotes, so it has to run after it. With no advance, the note
  // is visible only when there is HRDF.
  if (advance == Currency()) SetText(c, "varAdvances", "0.00");

  tolvan::TField* line = c.Field(O, "payinrecno");
  // A null or zero payinrecno counts as having no lines. The two flags exclude each other, which
  // keeps the overlaid pairs of the first line apart; when both are false the heading goes too.
  const bool ownLines = line && !line->IsNull() && line->AsInteger() > 0;
  const bool payRowIncome = !ownLines && Amount(c, P, "otincome") > Currency();
  Show(c, "lblOtinchead", ownLines || payRowIncome);
  // The four lines are switched together, used or not. One with a zero amount relies on
  // kOtherIncome to print blank.
  for (int n = 1; n <= 4; ++n) {
    const std::string k = std::to_string(n);
    Show(c, ("lblOtinc" + k).c_str(), ownLines);
    Show(c, ("dbtOtinc" + k).c_str(), ownLines);
  }
  Show(c, "dbtOtincomerem", payRowIncome);
  Show(c, "dbtOtincome", payRowIncome);

  // The caption is set anew for each payslip, so plain Basic returns after an employee paid by
  // quantity. A method of DAILY with a quantity of 22 at 80 gives "DAILY: 22.00 x RM80.00".
  const std::string method = Text(c, P, "ums");
  std::string basic = "Basic";
  if (!method.empty() && method != "MONTHLY")
    basic = method + ": " + Formatted("#,0.00", Amount(c, P, "qty")) + " x RM" +
            Formatted("#,0.00", Amount(c, P, "unitamt"));
  SetText(c, "lblBasic", basic);
}

}  // namespace

// Any value of decimals other than 0 gives two places.
std::string EmployerShareText(Currency amount, int decimals) {
  if (amount <= Currency()) return {};
  return "(Employer: " + Formatted(decimals == 0 ? "#,0" : "#,0.00", amount) + ")";
}

// The number is that of the instalment now being paid: 3 repaid out of 12 gives "(Number: 4/12)".
// With 12 already repaid the number passes the term, and the text is just "(Number: 13)".
std::string LoanInstalmentText(Currency repayment, int repaid, int months) {
  if (repayment <= Currency()) return {};
  std::string text = "(Number: " + std::to_string(repaid + 1);
  if (months >= repaid + 1) text += "/" + std::to_string(months);
  return text + ")";
}

// The singular is used only at exactly 1, so half a day reads "0.50 days". Whether anything prints
// depends on the money, so days without a deduction give an empty text.
std::string UnpaidDaysText(Currency unpaid, Currency days) {
  if (unpaid <= Currency()) return {};
  return Formatted("0.00", days) + " day" + (days == Currency(int32_t{1}) ? "" : "s");
}

report::TReportLayout PayslipLayout() {
  TReportLayout layout = PreviewedLayout("ppPayvr", P, "ppPayvrBeforeGenerate");
  layout.Paper = HalfLetter();
  // A change of record starts a new page. Header and Footer belong to this group and not to the
  // page, so they go with the payslip they enclose.
  TReportGroup payslip = GroupBy("ppPayvrgrp", P, "record", TGroupStart::NewPage);
  payslip.Header = Header();
  payslip.Footer = Footer();
  layout.Groups.push_back(std::move(payslip));
  layout.Detail = Detail();
  return layout;
}

void RegisterPayslipHooks(report::TReportHooks& hooks, const TReportRunState& state) {
  // Two events hold this pointer, so the index lives as long as they do. The run state is captured
  // by reference and read when generation starts, so it must outlive the hooks.
  auto index = std::make_shared<TLeaveIndex>();
  // Before the first payslip: the leave rows are indexed by employee, and
  // a company that pays overtime and food allowance with the salary has no
  // lines to deduct them again; the lines below close up.
  hooks.RegisterEvent("ppPayvrBeforeGenerate", [index, &state](TReportContext& c) {
    ReadLeaveRows(state.LeaveRows, *index);
    const bool before = Flag(c, "pDbprefer", "foodb4salary");
    for (const char* element : {"lblOtclaimed", "dbtOtclaimed", "lblFoodpaid", "dbtFoodpaid"})
      Show(c, element, before);
  });
  hooks.RegisterEvent("ppPayvrdetBeforeGenerate",
                      [index](TReportContext& c) { FillNotes(c, *index); });
  hooks.RegisterEvent("ppPayvrdetBeforePrint", ApplyPayslipScript);
  hooks.RegisterText("ppLabel115GetText", [](TReportContext& c, std::string& text) {
    std::string month = YearMonthName(Text(c, P, "monthyear"));
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : month) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    text = "PAYROLL VOUCHER FOR THE MONTH OF " + month;
  });
  const std::pair<const char*, const char*> totals[] = {{"ppDBText99GetText", "ttlincome"},
                                                        {"ppDBText110GetText", "ttldeduct"},
                                                        {"ppDBText111GetText", "nettpay"}};
  // The init-capture copies field because a structured binding cannot be captured by name before
  // C++20. It points to a string literal, so it stays valid after the table is gone.
  for (const auto& [name, field] : totals)
    hooks.RegisterText(name, [field = field](TReportContext& c, std::string& text) {
      text = Ringgit(Amount(c, P, field));
    });
  // Masked with kSigned like its two parts, so a negative sum keeps its minus sign, which kAmount
  // would drop.
  hooks.RegisterText("varPcbcp38GetText", [](TReportContext& c, std::string& text) {
    text = Formatted(kSigned, Amount(c, P, "pcbdeduct") + Amount(c, P, "cp38"));
  });
  hooks.RegisterText("ppDBText107GetText", [](TReportContext& c, std::string& text) {
    text = UnpaidDaysText(Amount(c, P, "unpaid"), Amount(c, P, "unpaidday"));
  });
}

}  // namespace lumen
