// Output devices by type name ("Screen", "Printer", "PDFFile", "ExcelFile"):
// each takes a generated document and shows, prints or writes it. Devices
// that need painting register from reportengine/qt; the spreadsheet device
// is built in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "reportengine/pagemodel.h"

namespace lumen::report {

struct TDeviceJob {
  std::string FileName;             // file devices: the file to write
  std::function<bool()> Cancelled;  // polled per page
  // File devices: told after each page written, with the number of pages.
  std::function<void(int written, int pages)> Progress = {};
};

class TReportDevice {
 public:
  virtual ~TReportDevice() = default;
  // Raises TReportError or TReportCancelled; a file device leaves no file
  // behind (and the old one unchanged) when it does.
  virtual void Output(const TReportDocument& document, const TDeviceJob& job) = 0;
  // The most pages the device takes (0: no cap). A file or the printer
  // takes every page; a device that keeps the pages to show them may cap
  // what memory holds.
  virtual int MaxPages() const { return 0; }
  // Whether the device may be handed the document to take apart as it
  // writes (the report then keeps no pages): a file device that builds a
  // whole file of its own in memory need not hold the pages beside it.
  virtual bool TakesPages() const { return false; }
  virtual void TakeAndOutput(TReportDocument&& document, const TDeviceJob& job) {
    Output(document, job);
  }
};

using TDeviceFactory = std::function<std::unique_ptr<TReportDevice>()>;

// An empty factory removes the type.
void RegisterReportDevice(const std::string& type, TDeviceFactory factory);
// nullptr when no device of that type is registered.
std::unique_ptr<TReportDevice> MakeReportDevice(const std::string& type);

}  // namespace lumen::report
