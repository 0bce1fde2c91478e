#include "reportengine/qt/painterrenderer.h"

#include <QPen>
#include <algorithm>

#include "reportengine/fonts.h"

namespace lumen::report {

namespace {

constexpr double LineWidth = 200;  // micrometres
constexpr double DoubleGap = 500;  // between the two rules of a double line

}  // namespace

void RenderPage(QPainter& painter, const TReportPage& page, double scale, const QRectF& visible) {
  auto rect = [scale](double l, double t, double w, double h) {
    return QRectF(l * scale, t * scale, w * scale, h * scale);
  };
  auto seen = [&](const QRectF& r) {
    return visible.isEmpty() || visible.intersects(r.adjusted(-2, -2, 2, 2));
  };
  painter.save();
  QPen pen(Qt::black);
  pen.setWidthF(LineWidth * scale);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const TPageRect& r : page.Rects) {
    QRectF box = rect(r.Left, r.Top, r.Width, r.Height);
    if (seen(box)) painter.drawRect(box);
  }
  for (const TPageLine& l : page.Lines) {
    QLineF line(l.X1 * scale, l.Y1 * scale, l.X2 * scale, l.Y2 * scale);
    if (!seen(QRectF(line.p1(), line.p2()).normalized())) continue;
    painter.drawLine(line);
    if (l.Style == TLineStyle::Double) {
      bool vertical = l.X1 == l.X2;
      QPointF shift = vertical ? QPointF(DoubleGap * scale, 0) : QPointF(0, DoubleGap * scale);
      painter.drawLine(line.translated(shift));
    }
  }
  // The font changes seldom along a page: it is made and set only when it
  // does. A text that fits its box is drawn without the clip, which would
  // cut nothing; clipping every text costs a graphics state per text.
  const TReportFont* current = nullptr;
  double grow = 1;
  int32_t lineHeight = 0;
  for (const TPageText& t : page.Texts) {
    QRectF box = rect(t.Left, t.Top, t.Width, t.Height);
    if (t.Text.empty() || !seen(box)) continue;
    if (!current || !(t.Font == *current)) {
      current = &t.Font;
      QFont font = ReportQFont(t.Font);
      const double pixels = t.Font.Size * 25400.0 / 72.0 * scale;
      font.setPixelSize(std::max(1, static_cast<int>(pixels + 0.5)));
      painter.setFont(font);
      // The drawn size is rounded to whole pixels; measures at the nominal
      // size grow with it, and by a margin for the rounding of advances.
      grow = std::max(1, font.pixelSize()) / pixels * 1.01;
      lineHeight = LineHeight(t.Font);
    }
    int align = Qt::AlignTop | (t.Align == TAlign::Right    ? Qt::AlignRight
                                : t.Align == TAlign::Center ? Qt::AlignHCenter
                                                            : Qt::AlignLeft);
    const QString text = QString::fromStdString(t.Text);
    if (lineHeight * grow <= t.Height && TextWidth(t.Font, t.Text) * grow <= t.Width) {
      painter.drawText(box, align | Qt::TextSingleLine, text);
      continue;
    }
    painter.save();
    painter.setClipRect(box);
    painter.drawText(box, align | Qt::TextSingleLine, text);
    painter.restore();
  }
  painter.restore();
}

}  // namespace lumen::report
