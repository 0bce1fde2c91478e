/*
 * Passes an exception that leaves an event handler from notify to Crash, which has the report
 * written before it calls the box, so a box that throws cannot lose it.
 */
#include "app/support/lumenapp.h"

#include <QDateTime>
#include <cstdlib>

#include "app/support/crashreport.h"

namespace lumen {

TLumenApplication::TLumenApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TLumenApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    Crash(std::current_exception());
  }
}

void TLumenApplication::Crash(std::exception_ptr error) {
  const std::string text = ReportException(error, LocalTimeText());
  if (CrashBox) {
    try {
      CrashBox(text);
    } catch (...) {
      // The report is written; nothing more can be shown.
    }
  }
  // _Exit runs no destructors or atexit handlers, which would work on whatever state the exception
  // left.
  std::_Exit(kExitCrashed);
}

std::string LocalTimeText() {
  // In Qt's format MM is the month and mm the minutes.
  return QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss").toStdString();
}

}  // namespace lumen
