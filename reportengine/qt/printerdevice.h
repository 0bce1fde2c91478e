// The Printer device: the pages already generated, painted through the
// painter renderer onto a QPrinter the caller has set up (the print dialog
// belongs to the program's user interface). Only the printer's page range
// is printed; a cancel between pages aborts the job.
#pragma once

#include <QPrinter>
#include <functional>

#include "reportengine/device.h"

namespace lumen::report {

// Pages `from`..`to` (1-based, held to the document; 0, 0: all). Raises
// TReportError when the printer cannot start or TReportCancelled; a PDF
// printer's file is then removed.
void PrintPages(QPrinter& printer, const TReportDocument& document, int from, int to,
                const std::function<bool()>& cancelled);

class TPrinterDevice final : public TReportDevice {
 public:
  // `choose` sets the printer up (the print dialog); false: the user said no.
  using TChoosePrinter = std::function<bool(QPrinter& printer, const TReportDocument& document)>;
  explicit TPrinterDevice(TChoosePrinter choose) : Choose_(std::move(choose)) {}
  void Output(const TReportDocument& document, const TDeviceJob& job) override;

 private:
  TChoosePrinter Choose_;
};

}  // namespace lumen::report
