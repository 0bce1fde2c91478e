/*
 * Maps the device names to factories that build a new device at each call; the preview and the
 * printer share one set-up step.
 */
#include "reportengine/qt/qtdevices.h"

#include <QApplication>

#include "reportengine/qt/pdfdevice.h"
#include "reportengine/qt/preview.h"
#include "ui/dialogs.h"

namespace lumen::report {

bool ChoosePrinterByDialog(QPrinter& printer, const TReportDocument&) {
  return ui::ChoosePrinter(QApplication::activeWindow(), printer);
}

void RegisterQtReportDevices(TPrinterDevice::TChoosePrinter choosePrinter) {
  RegisterReportDevice("PDFFile", [] { return std::make_unique<TPdfDevice>(); });
  RegisterReportDevice("Screen",
                       [choosePrinter] { return std::make_unique<TScreenDevice>(choosePrinter); });
  // An empty step leaves "Printer" as it was registered before, while "Screen" is still
  // registered.
  if (choosePrinter)
    RegisterReportDevice(
        "Printer", [choosePrinter] { return std::make_unique<TPrinterDevice>(choosePrinter); });
}

}  // namespace lumen::report
