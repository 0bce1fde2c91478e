// The report catalogue: for each Tag the report form is opened with, its
// caption, template, report component, main query, default output file,
// how the run writes the report control row and opens the main query, and
// whether this program can print it yet. The printable reports' entries
// come from their definitions (reportdefinition.h); the others wait here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumen {

// Who writes the report control row: the common step, the report's own
// steps, or nobody (the layout takes its title from the run's state).
enum class TControlRowBy { Common, Own, None };

// What the run writes into bool1 and bool2 of the control row.
enum class TFlagWrite {
  NotWritten,
  False,
  True,
  SummaryBox,  // whether chkSummary is ticked
  Preference,  // foodb4salary of the preferences row
};

struct TCatalogueEntry {
  int32_t Tag = 0;
  const char* Caption = "";          // the caption before any Tag-dependent ending
  const char* Template = "";         // looked up in the data folder
  const char* SummaryTemplate = "";  // with chkSummary ticked; "" when none
  const char* Report = "";           // the container's component
  const char* SummaryReport = "";    // with chkSummary ticked; "" when none
  const char* MainQuery = "";        // of the query module
  const char* DefaultFile = "";
  TControlRowBy ControlRow = TControlRowBy::None;
  const char* ControlReport = "";  // the control row's report name
  TFlagWrite Bool1 = TFlagWrite::NotWritten;
  TFlagWrite Bool2 = TFlagWrite::NotWritten;
  bool MainQueryByCommonStep = true;
  bool Archived = false;   // prints from the archived pay months
  bool Available = false;  // the program prints this report
};

// The entry of `tag`, or null when the catalogue has none.
const TCatalogueEntry* FindCatalogueEntry(int32_t tag);
const std::vector<TCatalogueEntry>& Catalogue();

// The window caption of the form for `entry`: the archived entries end in
// " For Archived Payroll"; the overtime voucher names the food allowance
// when the preference prints it before the salary.
std::string CatalogueCaption(const TCatalogueEntry& entry, bool foodBeforeSalary);

// Shown when the form is opened for a report this program cannot print yet.
inline constexpr const char* kReportNotAvailable = "This report is not available yet.";

}  // namespace lumen
