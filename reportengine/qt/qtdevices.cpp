#include "reportengine/qt/qtdevices.h"

#include "reportengine/qt/pdfdevice.h"

namespace lumen::report {

void RegisterQtReportDevices(TPrinterDevice::TChoosePrinter choosePrinter) {
  RegisterReportDevice("PDFFile", [] { return std::make_unique<TPdfDevice>(); });
  if (choosePrinter)
    RegisterReportDevice(
        "Printer", [choosePrinter] { return std::make_unique<TPrinterDevice>(choosePrinter); });
}

}  // namespace lumen::report
