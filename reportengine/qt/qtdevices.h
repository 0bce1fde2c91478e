// Registers the painting devices with the report component: "Screen" (the
// preview), "PDFFile" and "Printer", with the step that sets a printer up
// (the program's print dialog unless the caller gives its own).
#pragma once

#include "reportengine/qt/printerdevice.h"

namespace lumen::report {

// The print dialog of ui/dialogs.h over the active window.
bool ChoosePrinterByDialog(QPrinter& printer, const TReportDocument& document);

void RegisterQtReportDevices(TPrinterDevice::TChoosePrinter choosePrinter = ChoosePrinterByDialog);

}  // namespace lumen::report
