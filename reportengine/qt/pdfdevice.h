// The PDFFile device: every page through the painter renderer into a PDF
// with the Liberation fonts embedded; written whole or not at all.
#pragma once

#include "reportengine/device.h"

namespace lumen::report {

class TPdfDevice final : public TReportDevice {
 public:
  void Output(const TReportDocument& document, const TDeviceJob& job) override;
};

}  // namespace lumen::report
