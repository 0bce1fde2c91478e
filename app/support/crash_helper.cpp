// A program that crashes on purpose, for the crash reporter's tests:
//   crash_helper <data folder> engine    an engine error thrown from a slot
//   crash_helper <data folder> overflow  a stack overflow
//   crash_helper <data folder> abort     abort()
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/support/crashreport.h"
#include "app/support/lumenapp.h"
#include "engine/base/engineerror.h"

// Outside any unnamed namespace, so that the backtraces can name them.
void OpenPayrollTableForCrashTest();
int RecurseForCrashTest(long depth);

[[gnu::noinline]] void OpenPayrollTableForCrashTest() {
  tolvan::TErrorContext context;
  context.Table = "payin";
  tolvan::RaiseError(11010, context);
}

// Recurses until the stack runs out; the global limit is never reached but
// keeps the compiler from seeing an endless recursion.
extern volatile long gDepthLimit;
volatile long gDepthLimit = 1L << 40;

[[gnu::noinline]] int RecurseForCrashTest(long depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth >= gDepthLimit) return frame[0];
  return RecurseForCrashTest(depth + 1) + frame[0];
}

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  lumen::TLumenApplication app(argc, argv);
  lumen::InstallCrashReporter(std::string(argv[1]) + "/ERROR.LST", "2024.2.05");
  lumen::SetCrashUser("a");
  const std::string mode = argv[2];
  QTimer::singleShot(0, &app, [mode] {
    if (mode == "engine") OpenPayrollTableForCrashTest();
    if (mode == "overflow") RecurseForCrashTest(0);
    if (mode == "abort") std::abort();
  });
  return app.exec();
}
