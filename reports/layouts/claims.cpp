/*
 * Builds four layouts through one routine, Claims, steered by a TClaimGroup value: None gives the
 * plain list with the verifier and approver columns, and the other values add a group with a
 * subtotal and leave those columns out. Heads, detail fields and totals take their positions from
 * the same column constants, so moving a column there moves it throughout. Detail lines print amt
 * while subtotals and totals add up countedamt. The registered hooks find their elements by name,
 * so both sides must change together.
 */
#include "reports/layouts/claims.h"

#include <string>
#include <utility>
#include <vector>

#include "reports/layouts/layoutparts.h"
#include "reports/repconhooks.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbclaim";
constexpr const char* kAmount = "#,0.00;-#,0.00";
// The printable width of Letter landscape.
constexpr double kWidth = 266.7;
constexpr double kAmountLeft = 172;

// What the analyses group the claims by.
enum class TClaimGroup { None, Date, Employee, Type };

// A column: its head, where it stands and how wide it is.
struct TColumn {
  // Also becomes part of the head element's name, so two columns must not share a head.
  const char* Head;
  double Left, Width;
  // True for the amount column alone, whose head is right-aligned to sit over its figures.
  bool Right = false;
};

// Each column starts 1 mm after the one before it ends: the date fills 0 to 17 and the number
// starts at 18. Widening one means shifting those that follow.
const TColumn kDate{"Date", 0, 17};
const TColumn kTranno{"Tran. No.", 18, 34};
const TColumn kEno{"Emp. No.", 53, 20};
const TColumn kEname{"Emp. Name", 74, 34};
const TColumn kType{"Type", 109, 27};
const TColumn kDesc{"Description", 137, 34};
const TColumn kAmt{"Amount", kAmountLeft, 24, true};
const TColumn kVerified{"V", 197, 4};
const TColumn kApproved{"A", 202, 4};
const TColumn kCancelled{"C", 207, 4};
const TColumn kVerifier{"Verified By", 212, 27};
// Takes what is left of the page, 266.7 - 240 = 26.7 mm.
const TColumn kApprover{"Approved By", 240, kWidth - 240};

// Builds a column's bold caption from its constant.
TReportElement Head(const TColumn& column) {
  TReportElement e =
      Bold(Caption(std::string("lblHead") + column.Head, column.Head, column.Left, column.Width));
  if (column.Right) e.Align = TAlign::Right;
  return e;
}

// A claim's mark: "Y" when set, blank otherwise (hook dbtClaimMarkGetText).
TReportElement Mark(const std::string& name, const std::string& field, const TColumn& column) {
  TReportElement e = Field(name, P, field, column.Left, column.Width);
  e.OnGetText = "dbtClaimMarkGetText";
  return e;
}

// Rules across the whole landscape width.
void Widen(TReportBand& band) {
  // Vertical lines keep their own width, since for them it is not the length across the page.
  ForEachElement(band, [](TReportElement& e) {
    if (e.Kind == TElementKind::Line && !e.Vertical) e.Width = Mm(kWidth);
  });
}

// Adds the column heads and their two rules below the title rows of the shared landscape header.
// The flag must have the same value here and in Detail, or heads would stand over missing columns.
TReportBand Header(bool users) {
  TReportBand band = LandscapeControlRowTitleHeader(kWidth);
  auto& rows = band.Stacks.front().Rows;
  std::vector<TReportElement> heads;
  for (const TColumn* column : {&kDate, &kTranno, &kEno, &kEname, &kType, &kDesc, &kAmt, &kVerified,
                                &kApproved, &kCancelled})
    heads.push_back(Head(*column));
  if (users) {
    heads.push_back(Head(kVerifier));
    heads.push_back(Head(kApprover));
  }
  heads.push_back(Rule("ruleHeadsTop", 0, kWidth));
  rows.push_back({"hdrHeads", Mm(6), true, std::move(heads)});
  rows.push_back({"hdrRule", Mm(1), true, {Rule("ruleHeadsBottom", 0, kWidth)}});
  return band;
}

TReportBand Detail(bool users) {
  TReportElement date = Field("dbtDate", P, "date", kDate.Left, kDate.Width);
  date.Mask = "dd/mm/yyyy";
  // The claim's own amount, printed for cancelled claims too, which is why the lines of a group
  // can add up to more than its subtotal.
  TReportElement amount = Amount("dbtAmt", P, "amt", kAmt.Left, kAmount);
  std::vector<TReportElement> elements = {
      date,
      Text("dbtTranno", P, "tranno", kTranno.Left, kTranno.Width),
      Field("dbtEno", P, "eno", kEno.Left, kEno.Width),
      Text("dbtEname", P, "ename", kEname.Left, kEname.Width),
      Text("dbtCode", P, "code", kType.Left, kType.Width),
      Text("dbtDesc", P, "desc", kDesc.Left, kDesc.Width),
      amount,
      Mark("dbtVerified", "lVerified", kVerified),
      Mark("dbtApproved", "lApproved", kApproved),
      Mark("dbtCancelled", "cancelled", kCancelled)};
  if (users) {
    elements.push_back(Text("dbtVerifyname", P, "verifyname", kVerifier.Left, kVerifier.Width));
    elements.push_back(Text("dbtApprovename", P, "approvename", kApprover.Left, kApprover.Width));
  }
  return LineBand("ppClmdet", std::move(elements));
}

// The group of an analysis: a heading naming the date, the employee or the
// claim type, and a subtotal of its claims not cancelled.
TReportGroup Group(TClaimGroup by) {
  // Type is the remaining case here. None would also end up at "code", but Claims does not call
  // this function for None.
  const char* field = by == TClaimGroup::Date       ? "date"
                      : by == TClaimGroup::Employee ? "eno"
                                                    : "code";
  TReportGroup group = GroupBy("ppClmgrp", P, field, TGroupStart::AsTheyCome);
  std::vector<TReportElement> heading;
  if (by == TClaimGroup::Date) {
    TReportElement date = Bold(Field("grpDate", P, "date", 22, 30));
    date.Mask = "dd/mm/yyyy";
    heading = {Bold(Caption("lblGrpDate", "Date:", 0, 22)), date};
  } else if (by == TClaimGroup::Employee) {
    heading = {Bold(Caption("lblGrpEmp", "Employee:", 0, 22)),
               Bold(Field("grpEno", P, "eno", 22, 22)),
               Bold(Text("grpEname", P, "ename", 45, 120))};
  } else {
    heading = {Bold(Caption("lblGrpType", "Claim Type:", 0, 22)),
               Bold(Field("grpCode", P, "code", 22, 22)),
               Bold(Text("grpName", P, "name", 45, 120))};
  }
  group.Header.Name = "ppClmgrphdr";
  group.Header.Stacks.push_back({{{"grpHeading", Mm(6), true, std::move(heading)}}});
  TReportElement subtotal = Sum("subAmt", P, "countedamt", kAmt.Left, kAmount);
  // Must equal the group's name above, so that the sum starts again with each group.
  subtotal.ResetGroup = "ppClmgrp";
  group.Footer = RuledSummary(
      "ppClmgrpfoot", {Bold(Caption("lblSubtotal", "Subtotal:", kDesc.Left, 30)), Bold(subtotal)});
  // The group's rules underline the amounts only; names stay apart from
  // the summary's.
  for (TReportRow& row : group.Footer.Stacks.front().Rows) row.Name = "grp" + row.Name;
  ForEachElement(group.Footer, [](TReportElement& e) {
    if (e.Kind != TElementKind::Line) return;
    e.Name = "grp" + e.Name;
    // Moves the rule under the amount column, 172 to 196 mm.
    e.Left = Mm(kAmt.Left);
    e.Width = Mm(kAmt.Width);
  });
  return group;
}

TReportLayout Claims(TClaimGroup by) {
  // Only the ungrouped list shows who verified and approved.
  const bool users = by == TClaimGroup::None;
  TReportLayout layout = SearchableLayout("ppReport", P);
  layout.Paper.Orientation = TOrientation::Landscape;
  layout.PageHeader = Header(users);
  if (by != TClaimGroup::None) layout.Groups.push_back(Group(by));
  layout.Detail = Detail(users);
  layout.Summary =
      RuledSummary("ppClmsum", {ListedCount("calClmcount", P),
                                Bold(Caption("lblTotal", "Total:", kDesc.Left, 30)),
                                Bold(Sum("sumAmt", P, "countedamt", kAmt.Left, kAmount))});
  // Only the summary is widened; the group's footer keeps the short rules set in Group.
  Widen(layout.Summary);
  return layout;
}

}  // namespace

report::TReportLayout ClaimsListLayout() { return Claims(TClaimGroup::None); }
report::TReportLayout ClaimsByDateLayout() { return Claims(TClaimGroup::Date); }
report::TReportLayout ClaimsByEmployeeLayout() { return Claims(TClaimGroup::Employee); }
report::TReportLayout ClaimsByTypeLayout() { return Claims(TClaimGroup::Type); }

void RegisterClaimsHooks(report::TReportHooks& hooks) {
  hooks.RegisterText("calClmcountGetText", [](TReportContext& c, std::string& text) {
    // The calculated count is a Currency-like value with decimals, so it is cut to a whole number
    // before the wording is made.
    text = CountListedText(c.CalcValue("calClmcount").Trunc(), "claim");
  });
  hooks.RegisterText("dbtClaimMarkGetText", [](TReportContext&, std::string& text) {
    // The text comes in as the field's own value and is replaced. Anything but the three spellings
    // of true, such as "False", "0" or an empty field, leaves the mark blank.
    text = text == "True" || text == "true" || text == "1" ? "Y" : "";
  });
}

}  // namespace lumen
