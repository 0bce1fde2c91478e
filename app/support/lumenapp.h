// The program's application object: an exception that leaves an event
// handler goes to the crash reporter, then the program ends with
// kExitCrashed after the error box.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

namespace lumen {

inline constexpr int kExitNormal = 0;   // normal end, or the login refused
inline constexpr int kExitStopped = 1;  // start-up stopped with its message
inline constexpr int kExitNoDisplay = 2;
inline constexpr int kExitCrashed = 3;  // the crash reporter wrote its report

class TLumenApplication : public QApplication {
 public:
  TLumenApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the error box of a crash (null: none, the report is written all
  // the same).
  std::function<void(const std::string& text)> CrashBox;
  // Reports the exception being handled and ends the program.
  [[noreturn]] void Crash(std::exception_ptr error);
};

// "dd/mm/yyyy hh:nn:ss" local time now.
std::string LocalTimeText();

}  // namespace lumen
