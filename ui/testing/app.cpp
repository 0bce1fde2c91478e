/*
 * Holds the process's one QApplication in a static local: the first TestApp call builds it, and
 * later calls return the same object.
 */
#include "ui/testing/app.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace lumen::ui::testing {

QApplication& TestApp() {
  // QApplication keeps references to argc and argv, so they are static too.
  static int argc = 1;
  static char name[] = "lumen_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Qt picks its platform plugin during construction, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setFont(QFont("Liberation Sans", 9));
    QApplication::setApplicationName("LUMEN Payroll+");
    return created;
  }();
  return *app;
}

}  // namespace lumen::ui::testing
