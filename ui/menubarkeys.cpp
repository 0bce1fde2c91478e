#include "ui/menubarkeys.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleFactory>

namespace lumen::ui {

namespace {

// The application's style with Alt key navigation of menu bars on.
class TAltKeyStyle : public QProxyStyle {
 public:
  TAltKeyStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

}  // namespace

void EnableMenuBarKeys(QMainWindow& window) {
  QMenuBar* bar = window.menuBar();
  // Owned by the window and made after the bar, so it outlives the bar.
  auto* style = new TAltKeyStyle;
  style->setParent(&window);
  bar->setStyle(style);
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
  QObject::connect(f10, &QShortcut::activated, bar, [bar] {
    for (QAction* action : bar->actions()) {
      if (!action->isVisible() || !action->isEnabled()) continue;
      bar->setActiveAction(action);
      return;
    }
  });
}

}  // namespace lumen::ui
