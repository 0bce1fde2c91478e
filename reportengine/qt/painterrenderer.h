// Draws pages of the page model with a QPainter: the one renderer of the PDF
// file, the printer and the preview, so each shows the same page.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRawFont>
#include <QRectF>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "reportengine/pagemodel.h"

namespace lumen::report {

// Draws pages one after the other at one resolution (`pixelsPerMicron`: the
// device's resolution over 25,400), keeping each font's glyphs and measures
// from page to page. A text of printable ASCII that fits its box is placed
// glyph by glyph from the font's advances, where Qt's text drawing would
// shape and lay out every text anew; the places are the ones Qt's layout
// gives them. Other texts go through Qt's text drawing, clipped at their box.
class TPageRenderer {
 public:
  explicit TPageRenderer(double pixelsPerMicron) : Scale_(pixelsPerMicron) {}
  // Only what meets `visible` (device pixels; an empty rectangle: all) is drawn.
  void Render(QPainter& painter, const TReportPage& page, const QRectF& visible = {});

 private:
  struct TFont {
    QFont Font;              // at the drawing size
    double Grow = 1;         // drawn over measured size, with a margin
    int32_t LineHeight = 0;  // micrometres at the measured size
    QRawFont Raw;            // invalid: no glyphs of its own
    double Ascent = 0;       // pixels
    std::array<quint32, 128> Glyph{};
    std::array<double, 128> Advance{};
  };
  const TFont& FontOf(const TReportFont& font);
  void DrawText(QPainter& painter, const TPageText& t, const TFont& font, const QRectF& box);

  double Scale_;
  std::vector<std::pair<TReportFont, std::unique_ptr<TFont>>> Fonts_;
};

// One page through a renderer of its own.
void RenderPage(QPainter& painter, const TReportPage& page, double pixelsPerMicron,
                const QRectF& visible = {});

}  // namespace lumen::report
