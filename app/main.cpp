// LUMEN Payroll+: checks for a display, installs the crash reporter, runs
// start-up in the current folder (the data folder), shows the main window,
// whose first show logs the user in, and runs the event loop.
//
// Exit codes: 0 the program ended normally or the login was refused,
// 1 start-up stopped with its message, 2 no display, 3 the crash reporter
// wrote a report (a fatal signal ends the program by that signal).
#include <unistd.h>

#include <QMessageBox>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/registerforms.h"
#include "app/support/crashreport.h"
#include "app/support/display.h"
#include "app/support/lumenapp.h"
#include "core/environment.h"
#include "core/forms/frmabout.h"
#include "core/forms/frmmain.h"
#include "core/forms/qtfeedback.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/startup.h"

namespace {

std::string CurrentFolder() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

std::string ProgramPath(const char* argv0) {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::absolute(argv0, error).string() : path.string();
}

int Run(lumen::TLumenApplication& app, int argc, char** argv) {
  using namespace lumen;
  InitializeGlobals(MakeSystemEnvironment());
  RegisterForms();
  InstallModuleAccess();
  auto feedback = std::make_unique<TQtFeedback>();
  TQtFeedback* qt = feedback.get();
  SetFeedback(std::move(feedback));
  int code = kExitNormal;
  {
    TStartup startup;
    TStartupInputs inputs;
    inputs.ProgramPath = ProgramPath(argv[0]);
    inputs.DataFolder = CurrentFolder();
    inputs.Arguments.assign(argv + 1, argv + argc);
    inputs.Gauge = [qt](uint16_t percent) {
      qt->Splash().TableProgress(percent);
      qt->PaintSplash();
    };
    if (!startup.Run(inputs)) {
      code = kExitStopped;
    } else {
      TfrmMain main;
      bool refused = false;
      main.OnLoginRefused = [&refused] { refused = true; };
      main.OnUserChanged = [] { SetCrashUser(Globals().gUserName); };
      main.show();
      if (!refused) code = app.exec();
    }
  }
  SetFeedback(nullptr);
  SetModuleAccess(nullptr);
  FinalizeGlobals();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (!lumen::DisplayAvailable()) {
    std::fprintf(stderr, "%s\n", lumen::kNoDisplayMessage);
    return lumen::kExitNoDisplay;
  }
  lumen::InstallCrashReporter(CurrentFolder() + "/ERROR.LST", lumen::TrimmedVersion());
  lumen::TLumenApplication app(argc, argv);
  app.setApplicationName("LUMEN Payroll+");
  app.CrashBox = [](const std::string& text) {
    QMessageBox::critical(nullptr, "LUMEN Payroll+",
                          QString::fromStdString("The program must close after an error:\n" + text +
                                                 "\n\nA report was written to ERROR.LST."));
  };
  try {
    return Run(app, argc, argv);
  } catch (...) {
    app.Crash(std::current_exception());
  }
}
