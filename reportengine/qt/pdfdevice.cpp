#include "reportengine/qt/pdfdevice.h"

#include <malloc.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include "reportengine/fonts.h"
#include "reportengine/qt/painterrenderer.h"
#include "reportengine/reporterror.h"
#include "reportengine/safefile.h"

namespace lumen::report {

namespace {

constexpr int Resolution = 1200;  // dots per inch of the PDF's drawing space

// Qt's PDF engine compresses every page through two fresh 10 MB buffers.
// Under glibc's adaptive thresholds those come from the top of the heap
// and go back to the system after each page (the heap grown and cut back,
// its page tables freed and faulted in again), a cost per page that grows
// with the heap: a 10,000-page file took four times as long a page as a
// 1,000-page one. Fixed thresholds serve such buffers from the heap and
// keep up to 64 MB of free top for the next page.
void KeepLargeBuffersInTheHeap() {
#ifdef __GLIBC__
  static const bool once = [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    return true;
  }();
  (void)once;
#endif
}

}  // namespace

void TPdfDevice::Output(const TReportDocument& document, const TDeviceJob& job) {
  if (job.FileName.empty()) throw TReportError("No file name for the PDF file");
  LoadReportFonts();
  KeepLargeBuffersInTheHeap();
  WriteFileWhole(job.FileName, [&](const std::string& temporary) {
    QPdfWriter writer(QString::fromStdString(temporary));
    writer.setResolution(Resolution);
    writer.setCreator("LUMEN Payroll+");
    QPageSize size(QSizeF(document.PaperWidth / 1000.0, document.PaperHeight / 1000.0),
                   QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&writer))
      throw TReportError("File " + job.FileName + " could not be written");
    TPageRenderer renderer(Resolution / 25400.0);
    try {
      for (size_t i = 0; i < document.Pages.size(); ++i) {
        if (job.Cancelled && job.Cancelled()) throw TReportCancelled();
        if (i > 0 && !writer.newPage())
          throw TReportError("File " + job.FileName + " could not be written");
        renderer.Render(painter, document.Pages[i]);
        if (job.Progress)
          job.Progress(static_cast<int>(i + 1), static_cast<int>(document.Pages.size()));
      }
    } catch (...) {
      painter.end();
      throw;
    }
    if (!painter.end()) throw TReportError("File " + job.FileName + " could not be written");
  });
}

}  // namespace lumen::report
