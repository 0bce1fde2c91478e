// The report library's entry points for start-up: the report form
// registered by class name, and the one report container of the program.
#pragma once

namespace lumen {

class TdtaMod;
class TdtaQry;

// Registers TfrmReports with ui/forms.h.
void RegisterReportsForms();

// Makes the program's report container (frmRepcon) over the two data
// modules, once the tables are open; a second call changes nothing.
void CreateReportContainer(TdtaMod& tables, TdtaQry& queries);
// Frees it at exit.
void FreeReportContainer();

}  // namespace lumen
