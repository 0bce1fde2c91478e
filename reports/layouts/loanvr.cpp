/*
 * Prints a loan form per employee on half-letter paper, all of it in the header band of a group
 * that starts a new page when eno changes. LoanApplicationLayout stacks the company lines,
 * employee lines, loan figures and signature boxes in print order and lays a frame over the
 * figures. Before the band generates, a hook fills the company name, number and address from
 * pDbprefer by element name, while the loan figures come from the layout's own pipeline.
 */
#include "reports/layouts/loanvr.h"

#include <cctype>

#include "core/amountwords.h"
#include "reports/layouts/layoutparts.h"
#include "reports/layouts/voucherparts.h"

namespace lumen {

namespace {

using namespace report;
using namespace layoutparts;
using namespace voucherparts;

constexpr const char* P = "pDbloanvr";

// Replaces the width with the full 203 mm, so the element must start at 0 to be centred on the
// page.
TReportElement Centred(TReportElement e) {
  e.Align = TAlign::Center;
  e.Width = Mm(203);
  return e;
}

TReportElement Number(const std::string& name, const char* field, double left, const char* mask) {
  TReportElement e = Field(name, P, field, left, 30);
  e.Mask = mask;
  e.Align = TAlign::Right;
  return e;
}

}  // namespace

report::TReportLayout LoanApplicationLayout() {
  TReportLayout layout = PreviewedLayout("ppLoanvr", P);
  layout.Paper = HalfLetter();
  TReportGroup loan = GroupBy("ppLoanvrgrp", P, "eno", TGroupStart::NewPage);
  TReportBand& band = loan.Header;
  band.Name = "ppLoanvrhdr";
  band.BeforeGenerate = "ppLoanvrhdrBeforeGenerate";
  TReportElement name = Centred(Bold(Note("varLoanvrconame", 0, 203)));
  name.Font.Size = 12;
  name.Height = Mm(6);
  TReportElement tel = Centred(Note("varLoanvrtel", 0, 203));
  tel.OnGetText = "ppVariable3GetText";
  TReportElement title = Centred(Bold(Caption("lblLoanvrtitle", "LOAN APPLICATION", 0, 203)));
  title.Font.Size = 10;
  title.Top = Mm(1);
  title.Height = Mm(5);
  TReportStack stack;
  stack.Rows = {{"hdrConame", Mm(6), true, {name}},
                {"hdrConumber", Mm(4), true, {Centred(Note("varLoanvrconumber", 0, 203))}},
                {"hdrCoadd", Mm(4), true, {Centred(Note("varLoanvrcoadd", 0, 203))}},
                {"hdrTel", Mm(4), true, {tel}},
                {"hdrTitle", Mm(7), true, {title}}};
  for (TReportRow& row : EmployeeLines(P, "Employee's Name:")) stack.Rows.push_back(row);
  // Both sections are alike and the one for negatives has no minus sign, so -250 prints as 250.00.
  constexpr const char* kAmount = "#,0.00;#,0.00";
  TReportElement rule = Rule("ruleHeads", 0, 203);
  rule.Top = Mm(5);
  TReportElement start = Field("ppDBText140", P, "eloanyearmonth", 140, 40);
  start.OnGetText = "ppDBText140GetText";
  stack.Rows.push_back(
      {"rowHeads", Mm(6), true, {Bold(Caption("lblDescription", "DESCRIPTION", 2, 40)), rule}});
  stack.Rows.push_back(
      {"rowAmounts",
       Mm(5),
       true,
       {Caption("lblLoanamt", "Loan Amount:", 2, 30), Number("dbtLoanamt", "eloanamt", 35, kAmount),
        Caption("lblLoanmonth", "Monthly Amount:", 105, 30),
        Number("dbtLoanmonth", "eloanmonth", 140, kAmount)}});
  stack.Rows.push_back({"rowRepay",
                        Mm(5),
                        true,
                        {Caption("lblLoanstart", "Start Repayment:", 2, 30), start,
                         Caption("lblLoanlast", "Last Amount:", 105, 30),
                         Number("dbtLoanlast", "eloanlast", 140, kAmount)}});
  // start was made at 140 mm, where dbtLoanlast stands; this moves the copy in rowRepay to 35. It
  // relies on that row still being the last one and on start being its second element.
  stack.Rows.back().Elements[1].Left = Mm(35);
  stack.Rows.push_back({"rowMonths",
                        Mm(6),
                        true,
                        {Caption("lblLoanmonths", "No. of Months:", 2, 30),
                         Number("dbtLoanmonths", "eloanmonths", 35, "#,0;#,0")}});
  stack.Rows.push_back(SignatureBoxes({"AUTHORISED BY", "PREPARED BY", "ACCEPTED BY"}));
  band.Stacks.push_back(std::move(stack));
  TReportElement box;
  box.Name = "boxLoanvr";
  box.Kind = TElementKind::Box;
  // The frame has a fixed place and does not follow the rows. Its 22 mm equal rowHeads to
  // rowMonths, 6 + 5 + 5 + 6, and the company and title rows take 25 of the 35 mm above it, so a
  // change to any of these heights must be made here as well.
  box.Top = Mm(35);
  box.Width = Mm(203);
  box.Height = Mm(22);
  band.Overlays.push_back(box);
  // band refers into loan, so this move comes after the last use of band.
  layout.Groups.push_back(std::move(loan));
  return layout;
}

void RegisterLoanApplicationHooks(report::TReportHooks& hooks) {
  hooks.RegisterEvent("ppLoanvrhdrBeforeGenerate", [](TReportContext& c) {
    std::string name = Text(c, "pDbprefer", "coname");
    // toupper is defined only for unsigned char values and EOF, so a char that may be negative is
    // cast first.
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string number = Text(c, "pDbprefer", "conumber");
    SetText(c, "varLoanvrconame", name);
    // Without a number the line stays empty instead of showing a bare pair of brackets.
    SetText(c, "varLoanvrconumber", number.empty() ? std::string() : "(" + number + ")");
    SetText(c, "varLoanvrcoadd",
            Text(c, "pDbprefer", "coadd1") + " " + Text(c, "pDbprefer", "coadd2") + " " +
                Text(c, "pDbprefer", "coadd3"));
  });
  hooks.RegisterText("ppDBText140GetText", [](TReportContext& c, std::string& text) {
    text = YearMonthName(Text(c, P, "eloanyearmonth"));
  });
}

}  // namespace lumen
