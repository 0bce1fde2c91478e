// Registers the painting devices with the report component: "PDFFile", and
// "Printer" when the program gives the step that sets a printer up (its
// print dialog).
#pragma once

#include "reportengine/qt/printerdevice.h"

namespace lumen::report {

void RegisterQtReportDevices(TPrinterDevice::TChoosePrinter choosePrinter = nullptr);

}  // namespace lumen::report
