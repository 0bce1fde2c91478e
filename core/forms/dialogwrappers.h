// One call for each shared modal dialog: the wrapper makes the dialog, sets
// its Tag, shows it modally and frees it, also when an error passes. The
// wrapper is the dialog's one owner; the dialog only closes.
#pragma once

namespace lumen {

// The pick list of that Tag; the chosen key is left in gHelpFormResult
// (unchanged when the list is closed without a choice).
void ShowHelpForm(int tag);
// The payroll date dialog; the main window passes 800715.
void ShowPayrollDateDialog(int tag);
// The report designer's access code; afterwards gReportFormatAccess tells
// whether the code typed was right.
void ShowReportFormatAccess();

}  // namespace lumen
