// Widgets left alive: Qt keeps every widget reachable until the program
// ends, so the leak checker never sees a leaked form or control. These
// helpers name the top-level widgets still alive (after pending deferred
// deletes ran), so the driver and helper programs can report them.
#pragma once

#include <QSet>
#include <QStringList>

class QWidget;

namespace lumen::ui::testing {

QSet<QWidget*> TopLevelWidgets();
// The widgets of TopLevelWidgets() that are not in `before`, by class and
// caption.
QStringList WidgetsLeftSince(const QSet<QWidget*>& before);

}  // namespace lumen::ui::testing
