/*
 * Shows word-wrapped rich text in a label, and fits plain text into an HTML template by escaping
 * it before the replacement.
 */
#include "ui/htmllabel.h"

namespace lumen::ui {

QString HtmlEscape(const QString& text) { return text.toHtmlEscaped(); }

THtmlLabel::THtmlLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setWordWrap(true);
}

void THtmlLabel::SetHtmlWith(const QString& html, const QString& placeholder, const QString& text) {
  QString out = html;
  setText(out.replace(placeholder, HtmlEscape(text)));
}

}  // namespace lumen::ui
