// A label of HTML text (bold, colours, font sizes, line breaks). Texts put
// into its HTML from data or the user go through HtmlEscape first.
#pragma once

#include <QLabel>

namespace lumen::ui {

QString HtmlEscape(const QString& text);

class THtmlLabel : public QLabel {
  Q_OBJECT

 public:
  explicit THtmlLabel(QWidget* parent = nullptr);
  void SetHtml(const QString& html) { setText(html); }
  // Replaces every `placeholder` of `html` by `text`, escaped, and shows it.
  void SetHtmlWith(const QString& html, const QString& placeholder, const QString& text);
};

}  // namespace lumen::ui
