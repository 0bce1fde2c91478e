/*
 * Paints finished report pages onto a QPrinter. Output lets the chooser set the printer up, turns
 * the chosen range into page numbers and hands over to PrintPages, which paints page by page and
 * asks before each one whether to cancel. A declined dialog and a cancel both leave as
 * TReportCancelled. For a PDF file the painting runs inside WriteFileWhole, on a temporary name.
 */
#include "reportengine/qt/printerdevice.h"

#include <QPageLayout>
#include <QPageSize>
#include <algorithm>
#include <filesystem>

#include "reportengine/fonts.h"
#include "reportengine/qt/painterrenderer.h"
#include "reportengine/reporterror.h"
#include "reportengine/safefile.h"

namespace lumen::report {

void PrintPages(QPrinter& printer, const TReportDocument& document, int from, int to,
                const std::function<bool()>& cancelled) {
  LoadReportFonts();
  int last = static_cast<int>(document.Pages.size());
  if (from <= 0 && to <= 0) from = 1, to = last;
  // With 5 pages, 4 to 9 becomes 4 to 5, and 4 to 2 becomes just 4. For an empty document the
  // upper bound stays 1, as std::clamp needs ordered bounds, and the loop's `page <= last` then
  // paints nothing.
  from = std::clamp(from, 1, std::max(last, 1));
  to = std::clamp(to, from, std::max(last, 1));
  QPageSize size(QSizeF(document.PaperWidth / 1000.0, document.PaperHeight / 1000.0),
                 QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF()));
  QPainter painter;
  if (!painter.begin(&printer)) throw TReportError("The printer cannot print");
  // Device dots per thousandth of a millimetre, 25400 of which make an inch.
  TPageRenderer renderer(printer.resolution() / 25400.0);
  auto abort = [&] {
    printer.abort();
    painter.end();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
      // A failed removal must not throw in place of the error about to be raised.
      std::error_code ignored;
      std::filesystem::remove(printer.outputFileName().toStdString(), ignored);
    }
  };
  for (int page = from; page <= to && page <= last; ++page) {
    if (cancelled && cancelled()) {
      abort();
      throw TReportCancelled();
    }
    // The painter's begin has already opened the first page.
    if (page > from && !printer.newPage()) {
      abort();
      throw TReportError("The printer stopped at page " + std::to_string(page));
    }
    renderer.Render(painter, document.Pages[static_cast<size_t>(page - 1)]);
  }
  if (!painter.end()) throw TReportError("The printer did not finish the report");
}

void TPrinterDevice::Output(const TReportDocument& document, const TDeviceJob& job) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setFromTo(1, static_cast<int>(document.Pages.size()));
  if (!Choose_ || !Choose_(printer, document)) throw TReportCancelled();
  int from = printer.printRange() == QPrinter::PageRange ? printer.fromPage() : 0;
  int to = printer.printRange() == QPrinter::PageRange ? printer.toPage() : 0;
  QString file = printer.outputFileName();
  if (printer.outputFormat() != QPrinter::PdfFormat || file.isEmpty()) {
    PrintPages(printer, document, from, to, job.Cancelled);
    return;
  }
  // Printing to a PDF file: written whole, so a failed or cancelled job keeps
  // the file that was there.
  WriteFileWhole(file.toStdString(), [&](const std::string& temporary) {
    // Must precede PrintPages, whose painter opens the file under the name set by then.
    printer.setOutputFileName(QString::fromStdString(temporary));
    PrintPages(printer, document, from, to, job.Cancelled);
  });
}

}  // namespace lumen::report
