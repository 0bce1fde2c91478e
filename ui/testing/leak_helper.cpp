// A GUI program for the leak test: on "leak" a slot makes a widget it never
// frees; on "quit" it names the widgets left alive and fails when there are
// any (the leak checker cannot see them: Qt keeps every widget reachable).
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "ui/testing/leftwidgets.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QSet<QWidget*> before = lumen::ui::testing::TopLevelWidgets();
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (std::strncmp(line, "quit", 4) == 0) break;
    if (std::strncmp(line, "leak", 4) == 0) {
      QTimer::singleShot(0, &app, [] { new QWidget; });  // never freed
    } else if (std::strncmp(line, "show", 4) == 0) {
      QTimer::singleShot(0, &app, [] {
        auto* shown = new QWidget;
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->show();
        shown->close();
      });
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::printf("ok\n");
    std::fflush(stdout);
  }
  const QStringList left = lumen::ui::testing::WidgetsLeftSince(before);
  for (const QString& widget : left)
    std::fprintf(stderr, "leaked widget: %s\n", widget.toUtf8().constData());
  return left.isEmpty() ? 0 : 1;
}
