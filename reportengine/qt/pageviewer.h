// The preview's page area: one page of a generated document at a time, in a
// scroll area, zoomed to the whole page, the page width or a percentage.
// Only what is visible is painted.
#pragma once

#include <QAbstractScrollArea>

#include "reportengine/pagemodel.h"

namespace lumen::report {

enum class TZoomSetting { WholePage, PageWidth, Percentage };

class TPageViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int MinPercent = 10, MaxPercent = 999;

  explicit TPageViewer(const TReportDocument& document, QWidget* parent = nullptr);

  int PageCount() const { return static_cast<int>(Document_.Pages.size()); }
  int Page() const { return Page_; }
  // Held to 1..the last page.
  void GotoPage(int page);
  TZoomSetting ZoomSetting() const { return Setting_; }
  void SetZoomSetting(TZoomSetting setting);
  // The zoom in force, in percent; a set percentage is held to 10..999.
  int ZoomPercent() const;
  void SetZoomPercent(int percent);
  // Scrolls by whole steps of the visible area (negative: up or left).
  void ScrollPages(int vertical, int horizontal);
  // The wheel: the scroll position moves by the delta over 5, fraction dropped.
  void Wheel(int delta);

 signals:
  // The page or the zoom changed.
  void PageChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  static constexpr int Margin = 10;  // pixels round the page
  double PixelsPerMicron(int percent) const;
  QSize PageSize() const;  // pixels at the zoom in force
  void Relayout();

  const TReportDocument& Document_;
  int Page_ = 1;
  TZoomSetting Setting_ = TZoomSetting::PageWidth;
  int Percent_ = 100;
};

}  // namespace lumen::report
