#include "ui/testing/layoutcheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>
#include <map>
#include <memory>

namespace lumen::ui::testing {

namespace {

QString NameOf(const QWidget* w, const QString& text = {}) {
  if (!w->objectName().isEmpty()) return w->objectName();
  return QString(w->metaObject()->className()) + (text.isEmpty() ? "" : " \"" + text + "\"");
}

// The text as drawn: without the "&" that marks an access key.
QString Shown(QString text) {
  text.replace("&&", "\x01");
  text.remove('&');
  text.replace('\x01', '&');
  return text;
}

// The widest line of `text` in `w`'s font.
int TextWidth(const QWidget* w, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n'))
    widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
  return widest;
}

bool Shows(const QWidget* w, const QWidget* window) {
  return w->isVisible() && w->isVisibleTo(window) && w->width() > 0 && w->height() > 0;
}

bool IsControl(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QGroupBox*>(w) ||
         qobject_cast<const QAbstractItemView*>(w);
}

bool IsRichText(const QLabel* label) {
  return label->textFormat() == Qt::RichText ||
         (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// A rich text as it is laid out in `label`'s font, without the document's
// own margin (a label draws its text from the edge of its contents).
std::unique_ptr<QTextDocument> LaidOut(const QLabel* label) {
  auto document = std::make_unique<QTextDocument>();
  document->setDefaultFont(label->font());
  document->setDocumentMargin(0);
  document->setHtml(label->text());
  return document;
}

QString PlainOf(const QLabel* label) {
  return LaidOut(label)->toPlainText().replace(QChar::ParagraphSeparator, ' ').simplified();
}

// A word-wrapped rich text is clipped when its lines at the label's width
// need more height than the label has; one that does not wrap, when its
// widest line or its lines together do not fit.
bool RichTextClipped(const QLabel* label, const QRect& room) {
  if (label->wordWrap()) return label->heightForWidth(label->width()) > label->height() + 1;
  const std::unique_ptr<QTextDocument> document = LaidOut(label);
  return std::ceil(document->idealWidth()) > room.width() ||
         std::ceil(document->size().height()) > room.height() + 1;
}

// Whether a button shows its text whole: a check box or radio button with
// its indicator; a push button within the contents its style draws the
// label in (not the style's least button width); a tool button inside its
// frame.
bool ButtonClipped(const QAbstractButton* button, const QString& text) {
  if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
    return button->sizeHint().width() > button->width();
  if (auto* tool = qobject_cast<const QToolButton*>(button);
      tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly &&
      !tool->icon().isNull())
    return false;  // its text is not drawn
  const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
  int room = button->width() - 4;
  if (qobject_cast<const QPushButton*>(button)) {
    QStyleOptionButton option;
    option.initFrom(button);
    room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
  }
  return TextWidth(button, text) + icon > room;
}

// The inner parts of a view (viewport, headers, scroll bars, a frozen band
// laid over it) are the view's own arrangement.
bool InsideAView(const QWidget* parent) {
  return qobject_cast<const QAbstractScrollArea*>(parent) != nullptr;
}

// The access key a control answers to: a button's or group's own, a
// label's when it has a buddy to move to, each tab of a tab bar.
std::vector<std::pair<QKeySequence, QString>> AccessKeys(QWidget* w) {
  std::vector<std::pair<QKeySequence, QString>> keys;
  auto add = [&](const QString& text, const QString& name) {
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty()) keys.emplace_back(key, name);
  };
  if (auto* button = qobject_cast<QAbstractButton*>(w))
    add(button->text(), NameOf(w, Shown(button->text())));
  else if (auto* group = qobject_cast<QGroupBox*>(w))
    add(group->title(), NameOf(w, Shown(group->title())));
  else if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->buddy() != nullptr)
    add(label->text(), NameOf(w, Shown(label->text())));
  else if (auto* tabs = qobject_cast<QTabBar*>(w))
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->isTabVisible(i)) add(tabs->tabText(i), "tab \"" + Shown(tabs->tabText(i)) + "\"");
  return keys;
}

}  // namespace

std::vector<TLayoutFault> CheckLayout(QWidget* window) {
  std::vector<TLayoutFault> faults;
  auto fault = [&](const QWidget* w, const QString& name, const QString& what) {
    faults.push_back({name, what, QRect(w->mapTo(window, QPoint(0, 0)), w->size())});
  };
  const QList<QWidget*> widgets = window->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    if (!Shows(w, window)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
      const QRect room = label->contentsRect().adjusted(label->margin(), 0, -label->margin(), 0);
      if (IsRichText(label)) {
        if (RichTextClipped(label, room))
          fault(w, NameOf(w, PlainOf(label)), "clipped text \"" + PlainOf(label) + "\"");
        continue;
      }
      const QString text = Shown(label->text());
      if (text.contains(QChar(0x2026)))
        fault(w, NameOf(w, text), "elided text \"" + text + "\"");
      else if (label->wordWrap() ? label->heightForWidth(room.width()) > room.height() + 1
                                 : TextWidth(label, text) > room.width())
        fault(w, NameOf(w, text), "clipped text \"" + text + "\"");
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      const QString text = Shown(button->text());
      if (text.isEmpty()) continue;
      if (text.contains(QChar(0x2026)))
        fault(w, NameOf(w, text), "elided text \"" + text + "\"");
      else if (ButtonClipped(button, text))
        fault(w, NameOf(w, text), "clipped text \"" + text + "\"");
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      const QString title = Shown(group->title());
      // The title sits inside the frame, a little in from each side.
      if (!title.isEmpty() && TextWidth(group, title) + 8 > group->width())
        fault(w, NameOf(w, title), "clipped title \"" + title + "\"");
    } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
      if (header->orientation() != Qt::Horizontal || header->model() == nullptr) continue;
      const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
      for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i) || header->sectionSize(i) == 0) continue;
        const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
        QFont font = header->font();
        font.setBold(font.bold() || header->highlightSections());
        const int width = QFontMetrics(font).horizontalAdvance(text) + 2 * margin;
        if (!text.isEmpty() && width > header->sectionSize(i))
          fault(w, NameOf(w) + " section " + QString::number(i), "clipped header \"" + text + "\"");
      }
    }
  }
  // Controls of one parent that overlap.
  for (QWidget* parent : QList<QWidget*>{window} + widgets) {
    if (InsideAView(parent)) continue;
    QList<QWidget*> controls;
    for (QObject* child : parent->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (w != nullptr && !w->isWindow() && IsControl(w) && Shows(w, window)) controls << w;
    }
    for (int i = 0; i < controls.size(); ++i)
      for (int j = i + 1; j < controls.size(); ++j)
        if (controls[i]->geometry().intersects(controls[j]->geometry()))
          fault(controls[i], NameOf(controls[i], Shown(controls[i]->property("text").toString())),
                "overlaps " + NameOf(controls[j], Shown(controls[j]->property("text").toString())));
  }
  // Two visible controls answering to one access key: Alt and the letter
  // only moves the focus between them and never presses either.
  std::map<int, std::pair<QWidget*, QString>> keyOwners;
  for (QWidget* w : widgets) {
    if (!Shows(w, window) || w->window() != window->window()) continue;
    for (const auto& [key, name] : AccessKeys(w)) {
      const auto [owner, fresh] = keyOwners.try_emplace(key[0].toCombined(), w, name);
      if (!fresh)
        fault(w, name,
              "shares its access key " + key.toString(QKeySequence::NativeText) + " with " +
                  owner->second.second);
    }
  }
  return faults;
}

QString LayoutFaultText(const std::vector<TLayoutFault>& faults) {
  QStringList parts;
  for (const TLayoutFault& f : faults) {
    parts << QString("%1: %2 @%3,%4,%5,%6")
                 .arg(f.Control, f.What)
                 .arg(f.Where.x())
                 .arg(f.Where.y())
                 .arg(f.Where.width())
                 .arg(f.Where.height());
  }
  return parts.join("; ").replace('\t', ' ').replace('\n', ' ');
}

}  // namespace lumen::ui::testing
