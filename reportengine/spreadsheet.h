// The ExcelFile device: an .xlsx workbook of one sheet, a sheet row per
// printed row of text and a column per text X position. The page header
// prints once, page footers not at all; numbers stay numbers with their mask
// as number format, dates stay dates, other texts are strings.
#pragma once

#include "reportengine/device.h"

namespace lumen::report {

class TSpreadsheetDevice final : public TReportDevice {
 public:
  void Output(const TReportDocument& document, const TDeviceJob& job) override;
  // Each page's texts are let go once its cells are in the workbook.
  bool TakesPages() const override { return true; }
  void TakeAndOutput(TReportDocument&& document, const TDeviceJob& job) override;
};

}  // namespace lumen::report
