// Pieces the payslip and the vouchers share: the letterhead, the employee
// lines, the signature boxes, and the texts and field readers their hooks
// use.
#pragma once

#include <string>
#include <vector>

#include "engine/base/currency.h"
#include "reportengine/hooks.h"
#include "reportengine/layout.h"

namespace lumen::voucherparts {

// Half-letter paper, 6.35 mm margins: one document a page.
report::TPaper HalfLetter();

// Company name (ppDBText86), registration number (ppVariable1), address
// (ppVariable2), telephone line (ppVariable3) and the title, a variable
// named `titleName` filled by `titleHook`; the three lines under the name in
// `lineFont` ("Arial" or "Courier New").
std::vector<report::TReportRow> Letterhead(const std::string& titleName,
                                           const std::string& titleHook,
                                           const std::string& lineFont);
// "Employee No.:" eno, `nameCaption` ename and "I/C Number:" enewicno.
std::vector<report::TReportRow> EmployeeLines(const std::string& pipeline,
                                              const std::string& nameCaption);
// A text a hook fills (a variable), empty until then.
report::TReportElement Note(const std::string& name, double left, double width);
// Three boxed cells side by side; `captions` their heads.
report::TReportRow SignatureBoxes(const std::vector<std::string>& captions);

// "RM" + the amount with thousands separators and two decimals.
std::string Ringgit(tolvan::Currency amount);
// The amount through `mask` ("#,0.00").
std::string Formatted(const char* mask, tolvan::Currency amount);

// A field of a pipeline at its current row: zero, false or "" when the
// pipeline, the field or the value is missing.
tolvan::Currency Amount(report::TReportContext& c, const char* pipeline, const char* field);
bool Flag(report::TReportContext& c, const char* pipeline, const char* field);
std::string Text(report::TReportContext& c, const char* pipeline, const char* field);

// Shows or hides an element when the layout has it (a template may not).
void Show(report::TReportContext& c, const char* element, bool visible);
// Sets an element's text when the layout has it.
void SetText(report::TReportContext& c, const char* element, const std::string& text);

}  // namespace lumen::voucherparts
