#include "reportengine/qt/painterrenderer.h"

#include <QGlyphRun>
#include <QPen>
#include <algorithm>

#include "reportengine/fonts.h"

namespace lumen::report {

namespace {

constexpr double LineWidth = 200;  // micrometres
constexpr double DoubleGap = 500;  // between the two rules of a double line

// Texts the glyph-by-glyph drawing places as Qt does: printable ASCII, not
// ending in a space (where Qt's line advance and its alignment differ).
bool PlacedByGlyphs(const std::string& text) {
  for (char c : text)
    if (c < 32 || c > 126) return false;
  return !text.empty() && text.back() != ' ';
}

}  // namespace

const TPageRenderer::TFont& TPageRenderer::FontOf(const TReportFont& font) {
  for (auto& [key, known] : Fonts_)
    if (key == font) return *known;
  auto made = std::make_unique<TFont>();
  made->Font = ReportQFont(font);
  const double pixels = font.Size * 25400.0 / 72.0 * Scale_;
  made->Font.setPixelSize(std::max(1, static_cast<int>(pixels + 0.5)));
  // The drawn size is rounded to whole pixels; measures at the nominal size
  // grow with it, and by a margin for the rounding of advances.
  made->Grow = made->Font.pixelSize() / pixels * 1.01;
  made->LineHeight = LineHeight(font);
  QRawFont raw = QRawFont::fromFont(made->Font);
  QString ascii;
  for (char16_t c = 32; c < 127; ++c) ascii += QChar(c);
  const QList<quint32> glyphs = raw.isValid() ? raw.glyphIndexesForString(ascii) : QList<quint32>();
  const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
  // A character without a glyph of its own is drawn by Qt from another font.
  if (glyphs.size() == ascii.size() && advances.size() == glyphs.size() &&
      std::find(glyphs.begin(), glyphs.end(), 0u) == glyphs.end()) {
    made->Raw = raw;
    made->Ascent = raw.ascent();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      made->Glyph[static_cast<size_t>(32 + i)] = glyphs[i];
      made->Advance[static_cast<size_t>(32 + i)] = advances[i].x();
    }
  }
  Fonts_.emplace_back(font, std::move(made));
  return *Fonts_.back().second;
}

void TPageRenderer::DrawText(QPainter& painter, const TPageText& t, const TFont& font,
                             const QRectF& box) {
  const bool fits =
      font.LineHeight * font.Grow <= t.Height && TextWidth(t.Font, t.Text) * font.Grow <= t.Width;
  if (fits && font.Raw.isValid() && PlacedByGlyphs(t.Text)) {
    // Qt's single-line layout: the baseline an ascent below the top, the
    // line's advance aligned in the box.
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(static_cast<qsizetype>(t.Text.size()));
    positions.reserve(static_cast<qsizetype>(t.Text.size()));
    double advance = 0;
    for (char c : t.Text) {
      const auto i = static_cast<size_t>(c);
      glyphs.push_back(font.Glyph[i]);
      positions.push_back(QPointF(advance, font.Ascent));
      advance += font.Advance[i];
    }
    double left = box.x();
    if (t.Align == TAlign::Right)
      left += box.width() - advance;
    else if (t.Align == TAlign::Center)
      left += (box.width() - advance) / 2;
    QGlyphRun run;
    run.setRawFont(font.Raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(left, box.y()), run);
    return;
  }
  const int align = Qt::AlignTop | (t.Align == TAlign::Right    ? Qt::AlignRight
                                    : t.Align == TAlign::Center ? Qt::AlignHCenter
                                                                : Qt::AlignLeft);
  const QString text = QString::fromStdString(t.Text);
  painter.setFont(font.Font);
  if (fits) {
    painter.drawText(box, align | Qt::TextSingleLine, text);
    return;
  }
  // A text wider or taller than its box is cut at it.
  painter.save();
  painter.setClipRect(box);
  painter.drawText(box, align | Qt::TextSingleLine, text);
  painter.restore();
}

void TPageRenderer::Render(QPainter& painter, const TReportPage& page, const QRectF& visible) {
  const double scale = Scale_;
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
  const TReportFont* current = nullptr;
  const TFont* font = nullptr;
  for (const TPageText& t : page.Texts) {
    QRectF box = rect(t.Left, t.Top, t.Width, t.Height);
    if (t.Text.empty() || !seen(box)) continue;
    if (!current || !(t.Font == *current)) {
      current = &t.Font;
      font = &FontOf(t.Font);
    }
    DrawText(painter, t, *font, box);
  }
  painter.restore();
}

void RenderPage(QPainter& painter, const TReportPage& page, double pixelsPerMicron,
                const QRectF& visible) {
  TPageRenderer(pixelsPerMicron).Render(painter, page, visible);
}

}  // namespace lumen::report
