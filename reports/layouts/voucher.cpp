/*
 * Builds two half-letter voucher layouts and registers the hooks that fill their computed texts.
 * The overtime voucher sits entirely in the header of a group on eno, while the advance voucher
 * has its letterhead in such a header and the amount, words and signatures in the detail band. The
 * layouts hold only hook names; the texts are made when the report runs, from the pipeline's
 * current row and, for the advance voucher, from the run state. A hook name in a layout must
 * therefore match its registration exactly.
 */
#include "reports/layouts/voucher.h"

#include <algorithm>
#include <cctype>

#include "core/amountwords.h"
#include "engine/base/formatmask.h"
#include "engine/datasets/field.h"
#include "reports/layouts/layoutparts.h"
#include "reports/layouts/voucherparts.h"
#include "reports/repconhooks.h"

namespace lumen {

namespace {

using namespace report;
using namespace layoutparts;
using namespace voucherparts;
using tolvan::Currency;

constexpr const char* OT = "pDbotvr";
constexpr const char* AV = "pDbadvvr";
// Both sections are alike, so a negative amount prints without a sign: -50 gives 50.00.
constexpr const char* kAmount = "#,0.00;#,0.00";

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

TReportElement Money(const std::string& name, const char* pipeline, const char* field, double left,
                     double width) {
  TReportElement e = Field(name, pipeline, field, left, width);
  e.Mask = kAmount;
  e.Align = TAlign::Right;
  return e;
}

// Stores only the hook's name; the text comes from the function registered under it in
// RegisterVoucherHooks.
TReportElement Hooked(TReportElement e, const std::string& hook) {
  e.OnGetText = hook;
  return e;
}

// Heads of the voucher's box with a rule under them.
TReportRow Heads(const std::vector<std::pair<std::string, double>>& heads) {
  TReportRow row{"rowHeads", Mm(6), true, {}};
  for (const auto& [text, left] : heads) {
    // Numbered from the elements already in the row, giving lblHead1, lblHead2 and so on. The rule
    // is added after the loop so that it does not take a number.
    const std::string name = "lblHead" + std::to_string(row.Elements.size() + 1);
    // A head is 40 mm wide unless it would pass the right edge at 203: "AMOUNT (RM)" at 172 gets
    // 31.
    row.Elements.push_back(Bold(Caption(name, text, left, std::min(40.0, 203 - left))));
  }
  TReportElement rule = Rule("ruleHeads", 0, 203);
  rule.Top = Mm(5);
  row.Elements.push_back(rule);
  return row;
}

TReportElement BoxOver(const std::string& name, double top, double height) {
  TReportElement box;
  box.Name = name;
  box.Kind = TElementKind::Box;
  box.Top = Mm(top);
  box.Width = Mm(203);
  box.Height = Mm(height);
  return box;
}

// These two tags select the allowance wording; with other tags the voucher reads as an advance.
bool AllowanceVoucher(const TReportRunState& state) {
  return state.Tag == 200045 || state.Tag == 300035;
}

// The pipeline is a parameter because both vouchers use this, each with its own monthyear.
std::string MonthTitle(TReportContext& c, const char* pipeline) {
  return Upper(YearMonthName(Text(c, pipeline, "monthyear")));
}

}  // namespace

report::TReportLayout OvertimeVoucherLayout() {
  TReportLayout layout = PreviewedLayout("ppOtvr", OT, "ppOtvrBeforeGenerate");
  layout.Paper = HalfLetter();
  TReportGroup voucher = GroupBy("ppOtvrgrp", OT, "eno", TGroupStart::NewPage);
  // A reference into `voucher`, so the band must be filled before the group is moved into the
  // layout at the end.
  TReportBand& band = voucher.Header;
  band.Name = "ppOtvrhdr";
  TReportStack stack;
  stack.Rows = Letterhead("lblTitle", "lblTitleGetText", "Courier New");
  for (TReportRow& row : EmployeeLines(OT, "Name of Employee:")) stack.Rows.push_back(row);
  stack.Rows.push_back(Heads({{"DESCRIPTION", 2}, {"WORKED (HOURS)", 95}, {"AMOUNT (RM)", 172}}));
  const char* lines[][4] = {
      {"Weekdays", "10"}, {"Saturdays", "15"}, {"Sundays / Public Holidays", "20"}};
  for (const auto& line : lines) {
    // The code forms both field names: "15" reads the hours from ot15t and the amount from
    // ot15tamt.
    const std::string k = line[1];
    stack.Rows.push_back({"rowOt" + k,
                          Mm(4.5),
                          true,
                          {Caption("lblOt" + k, line[0], 2, 60),
                           Money("dbtOt" + k + "t", OT, ("ot" + k + "t").c_str(), 90, 30),
                           Money("dbtOt" + k + "tamt", OT, ("ot" + k + "tamt").c_str(), 170, 30)}});
  }
  TReportElement longRule = Rule("ruleTotalot", 140, 63);
  longRule.Top = Mm(0.5);
  stack.Rows.push_back(
      {"rowTotalot",
       Mm(5),
       true,
       {longRule, Hooked(Money("dbtTotalot", OT, "totalot", 170, 30), "dbtTotalotGetText")}});
  // Lowers the amount to 1 mm so that it clears the rule at 0.5. back() is the amount because it
  // was listed after the rule.
  stack.Rows.back().Elements.back().Top = Mm(1);
  stack.Rows.push_back(
      {"rowFood",
       Mm(4.5),
       true,
       {Caption("lblFood", "Food Allowance", 2, 60), Money("dbtFood", OT, "foodallow", 170, 30)}});
  TReportElement shortRule = Rule("ruleTotal", 170, 33);
  shortRule.Top = Mm(0.5);
  stack.Rows.push_back({"rowTotalrule", Mm(1.5), true, {shortRule}});
  // No single field holds this total; its hook adds overtime and food allowance.
  TReportElement total = Note("varOtvrttl", 170, 30);
  total.Align = TAlign::Right;
  total.Font.Bold = true;
  total.OnGetText = "varOtvrttlGetText";
  stack.Rows.push_back(
      {"rowTotal", Mm(6), true, {Bold(Caption("lblTotal", "TOTAL", 140, 20)), total}});
  stack.Rows.push_back(SignatureBoxes({"AUTHORISED BY", "PREPARED BY", "RECEIVED BY"}));
  band.Stacks.push_back(std::move(stack));
  layout.Groups.push_back(std::move(voucher));
  return layout;
}

report::TReportLayout AdvanceVoucherLayout() {
  TReportLayout layout = PreviewedLayout("ppAdvvr", AV);
  layout.Paper = HalfLetter();
  // A new eno starts a new page with its own letterhead. The detail band below holds the rest, so
  // it follows the rows within the group.
  TReportGroup voucher = GroupBy("ppAdvvrgrp", AV, "eno", TGroupStart::NewPage);
  voucher.Header.Name = "ppAdvvrhdr";
  TReportStack header;
  header.Rows = Letterhead("lblAdvvrtitle", "lblAdvvrtitleGetText", "Courier New");
  for (TReportRow& row : EmployeeLines(AV, "Employee's Name:")) header.Rows.push_back(row);
  voucher.Header.Stacks.push_back(std::move(header));
  layout.Groups.push_back(std::move(voucher));

  TReportBand& detail = layout.Detail;
  detail.Name = "ppAdvvrdet";
  TReportStack stack;
  stack.Rows.push_back(Heads({{"DESCRIPTION", 2}, {"AMOUNT (RM)", 172}}));
  TReportElement description = Note("ppLabel113", 2, 120);
  description.OnGetText = "ppLabel113GetText";
  TReportElement amount = Hooked(Money("ppDBText101", AV, "amount", 170, 30), "ppDBText101GetText");
  stack.Rows.push_back({"rowAmount", Mm(6), true, {description, amount}});
  // Description and amount are lowered together to stay on one line, clear of the box's inner rule
  // above them.
  stack.Rows.back().Elements[0].Top = stack.Rows.back().Elements[1].Top = Mm(1);
  TReportElement rule = Rule("ruleWords", 0, 203);
  rule.Top = Mm(1.5);
  stack.Rows.push_back({"rowRule", Mm(3), true, {rule}});
  TReportElement words = Note("varAmtinwords", 2, 199);
  // An amount in words can run long, hence a memo over nearly the full width instead of a plain
  // text element.
  words.Kind = TElementKind::Memo;
  words.OnGetText = "varAmtinwordsGetText";
  stack.Rows.push_back({"rowWords", Mm(5), true, {words}});
  stack.Rows.push_back(SignatureBoxes({"AUTHORISED BY", "PREPARED BY", "RECEIVED BY"}));
  detail.Stacks.push_back(std::move(stack));
  // The 12 mm are the heads row (6) plus the amount row (6), so a change to either height must be
  // made here as well.
  detail.Overlays.push_back(BoxOver("boxAdvvr", 0, 12));  // the heads and the amount
  return layout;
}

// `state` is captured by reference and read each time a text is made, so it must outlive the
// registered hooks.
void RegisterVoucherHooks(report::TReportHooks& hooks, const TReportRunState& state) {
  // Without food allowance before the salary the voucher pays overtime
  // alone: "TOTAL" moves up into the food allowance line's place.
  hooks.RegisterEvent("ppOtvrBeforeGenerate", [](TReportContext& c) {
    const bool food = Flag(c, "pDbprefer", "foodb4salary");
    // ruleTotalot is not in this list, so the line above the total remains when these four are
    // hidden.
    for (const char* element : {"dbtTotalot", "lblFood", "dbtFood", "ruleTotal"})
      Show(c, element, food);
  });
  hooks.RegisterText("lblTitleGetText", [](TReportContext& c, std::string& text) {
    // The leading std::string is required: the conditional yields a plain character pointer, and
    // two of those cannot be added.
    text = std::string("OVERTIME") +
           (Flag(c, "pDbprefer", "foodb4salary") ? " / FOOD ALLOWANCE" : "") +
           " VOUCHER FOR THE MONTH OF " + MonthTitle(c, OT);
  });
  hooks.RegisterText("dbtTotalotGetText", [](TReportContext& c, std::string& text) {
    text = Ringgit(Amount(c, OT, "totalot"));
  });
  hooks.RegisterText("varOtvrttlGetText", [](TReportContext& c, std::string& text) {
    text = Ringgit(Amount(c, OT, "totalot") + Amount(c, OT, "foodallow"));
  });
  hooks.RegisterText("lblAdvvrtitleGetText", [&state](TReportContext& c, std::string& text) {
    // Only the allowance title names a month; an advance shows the date it was taken in its
    // description instead.
    text = AllowanceVoucher(state) ? "ALLOWANCE VOUCHER FOR THE MONTH OF " + MonthTitle(c, AV)
                                   : std::string("ADVANCE VOUCHER");
  });
  hooks.RegisterText("ppLabel113GetText", [&state](TReportContext& c, std::string& text) {
    if (AllowanceVoucher(state)) {
      text = "Allowance Taken";
      return;
    }
    tolvan::TField* date = c.Field(AV, "datetaken");
    // With a missing or null date the sentence ends after "On ", and no date is formatted.
    text = "Advance Taken On " + (date && !date->IsNull()
                                      ? tolvan::FormatDateMask("dd/mm/yyyy", date->AsDateTime())
                                      : std::string());
  });
  hooks.RegisterText("ppDBText101GetText", [](TReportContext& c, std::string& text) {
    text = Ringgit(Amount(c, AV, "amount"));
  });
  hooks.RegisterText("varAmtinwordsGetText", [](TReportContext& c, std::string& text) {
    const Currency amount = Amount(c, AV, "amount");
    // Raw() is converted to double before dividing by Scale, so that the fraction survives and
    // reaches the words. Upper covers only the words, as the text around them is already in
    // capitals.
    text = "(RINGGIT MALAYSIA " +
           Upper(AmountInWords("eng", static_cast<double>(amount.Raw()) / Currency::Scale)) + ")";
  });
}

}  // namespace lumen
