/*
 * Takes a snapshot of the live top-level widgets and names those that an earlier snapshot lacks,
 * comparing by pointer.
 */
#include "ui/testing/leftwidgets.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace lumen::ui::testing {

QSet<QWidget*> TopLevelWidgets() {
  // A widget given to deleteLater() stays listed until this event runs, and would be reported as
  // left.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QWidgetList list = QApplication::topLevelWidgets();
  return QSet<QWidget*>(list.begin(), list.end());
}

QStringList WidgetsLeftSince(const QSet<QWidget*>& before) {
  QStringList left;
  for (QWidget* w : TopLevelWidgets()) {
    if (before.contains(w)) continue;
    QString name = w->metaObject()->className();
    if (!w->windowTitle().isEmpty()) name += " \"" + w->windowTitle() + "\"";
    left << name;
  }
  // A QSet has no fixed order, so sorting keeps the report repeatable.
  left.sort();
  return left;
}

}  // namespace lumen::ui::testing
