// The checks the main window makes before it opens the export form for a
// statutory file: the company numbers in the preferences, the open payroll
// processed, contributions of the kind in it, one open month, and the
// user's access to the module.
#pragma once

#include "payroll/statfiles.h"

namespace lumen {

// Whether the export form may open for `kind`; a refusal has shown its
// warning (or the re-processing and access checks their own).
bool ExportFormMayOpen(TStatExport kind);

}  // namespace lumen
