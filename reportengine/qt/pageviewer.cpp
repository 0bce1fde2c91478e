/*
 * Shows one page of a document in a scroll area, turning micrometres into pixels at the zoom in
 * force. Page, zoom setting and percentage are the only state kept; scroll ranges and the painted
 * rectangle are worked out from them anew. The document is held by reference and must outlive the
 * viewer.
 */
#include "reportengine/qt/pageviewer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "reportengine/fonts.h"
#include "reportengine/qt/painterrenderer.h"

namespace lumen::report {

TPageViewer::TPageViewer(const TReportDocument& document, QWidget* parent)
    : QAbstractScrollArea(parent), Document_(document) {
  LoadReportFonts();
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setAutoFillBackground(true);
  Relayout();
}

double TPageViewer::PixelsPerMicron(int percent) const {
  // An inch is 25,400 micrometres: at 96 dpi and 100 percent, a width of 215,900 comes to 816
  // pixels.
  return percent / 100.0 * logicalDpiX() / 25400.0;
}

int TPageViewer::ZoomPercent() const {
  if (Setting_ == TZoomSetting::Percentage || Document_.PaperWidth <= 0 ||
      Document_.PaperHeight <= 0)
    return Percent_;
  // Worked out on the whole area, so that a scroll bar coming or going does
  // not change the zoom again; page width leaves room for the vertical bar.
  const QSize area = size() - QSize(2 * frameWidth() + 2 * Margin, 2 * frameWidth() + 2 * Margin);
  // Sizes at 100 percent make the quotient below the zoom itself: 612 pixels of area over 816 of
  // page gives 0.75, so 75 percent.
  const double width = Document_.PaperWidth * PixelsPerMicron(100);
  const double height = Document_.PaperHeight * PixelsPerMicron(100);
  const double fit = Setting_ == TZoomSetting::WholePage
                         ? std::min(area.width() / width, area.height() / height)
                         : (area.width() - verticalScrollBar()->sizeHint().width()) / width;
  // The fraction is cut off, not rounded up, so the page stays within the area unless MinPercent
  // raises the zoom.
  return std::clamp(static_cast<int>(fit * 100), MinPercent, MaxPercent);
}

QSize TPageViewer::PageSize() const {
  const double scale = PixelsPerMicron(ZoomPercent());
  return {static_cast<int>(std::lround(Document_.PaperWidth * scale)),
          static_cast<int>(std::lround(Document_.PaperHeight * scale))};
}

void TPageViewer::Relayout() {
  const QSize page = PageSize() + QSize(2 * Margin, 2 * Margin);
  const QSize view = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, page.width() - view.width()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setRange(0, std::max(0, page.height() - view.height()));
  verticalScrollBar()->setPageStep(view.height());
  viewport()->update();
}

void TPageViewer::GotoPage(int page) {
  // An empty document still has the upper limit 1, which keeps the bounds of the clamp in order;
  // paintEvent then draws no page.
  Page_ = std::clamp(page, 1, std::max(1, PageCount()));
  verticalScrollBar()->setValue(0);
  viewport()->update();
  emit PageChanged();
}

void TPageViewer::SetZoomSetting(TZoomSetting setting) {
  Setting_ = setting;
  Relayout();
  emit PageChanged();
}

void TPageViewer::SetZoomPercent(int percent) {
  Setting_ = TZoomSetting::Percentage;
  Percent_ = std::clamp(percent, MinPercent, MaxPercent);
  Relayout();
  emit PageChanged();
}

void TPageViewer::ScrollPages(int vertical, int horizontal) {
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  v->setValue(v->value() + vertical * viewport()->height());
  h->setValue(h->value() + horizontal * viewport()->width());
}

void TPageViewer::Wheel(int delta) {
  // A usual wheel notch of 120 moves 24 pixels; a positive delta scrolls up.
  verticalScrollBar()->setValue(verticalScrollBar()->value() - delta / 5);
}

void TPageViewer::wheelEvent(QWheelEvent* event) {
  Wheel(event->angleDelta().y());
  event->accept();
}

void TPageViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout();
  // A fitted zoom changes with the area, so listeners must read the percentage again.
  if (Setting_ != TZoomSetting::Percentage) emit PageChanged();
}

void TPageViewer::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  if (PageCount() == 0) return;
  const QSize page = PageSize();
  // A page narrower than the area stands in its middle.
  const int left = std::max(Margin, (viewport()->width() - page.width()) / 2);
  const QPoint origin(left - horizontalScrollBar()->value(), Margin - verticalScrollBar()->value());
  const QRect sheet(origin, page);
  painter.fillRect(sheet.translated(3, 3), palette().color(QPalette::Dark));
  painter.fillRect(sheet, Qt::white);
  painter.setPen(Qt::black);
  painter.drawRect(sheet.adjusted(0, 0, -1, -1));
  // The clip is set in viewport coordinates, so it comes before the translation; the visible part
  // passed to RenderPage is shifted by -origin to match the page's own coordinates.
  painter.setClipRect(sheet.intersected(event->rect()));
  painter.translate(origin);
  RenderPage(painter, Document_.Pages[static_cast<size_t>(Page_ - 1)],
             PixelsPerMicron(ZoomPercent()), QRectF(event->rect().translated(-origin)));
}

}  // namespace lumen::report
