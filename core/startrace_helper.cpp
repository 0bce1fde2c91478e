// A workstation starting the program, for the tests of several starting at
// once on one data folder: runs the real start-up sequence when told and
// answers one line. Commands on stdin, one line each:
//
//   start <data folder> <program folder>   "ok", "stopped <first message>"
//                                          or "crash <what>" (what the
//                                          program's crash report would
//                                          hold)
//   quit
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "core/environment.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/startup.h"

using namespace lumen;

namespace {

std::string Start(const std::string& data, const std::string& program) {
  if (::chdir(data.c_str()) != 0) return "crash chdir failed";
  auto feedback = std::make_unique<TRecordingFeedback>();
  TRecordingFeedback* shown = feedback.get();
  SetFeedback(std::move(feedback));
  std::string answer;
  try {
    TStartup startup;
    TStartupInputs inputs;
    inputs.ProgramPath = program + "/lumen-payroll";
    inputs.DataFolder = data;
    if (startup.Run(inputs)) {
      answer = "ok";
    } else {
      const std::vector<std::string> messages = shown->Texts("message");
      answer = "stopped " + (messages.empty() ? std::string("(no message)") : messages.front());
    }
  } catch (const std::exception& error) {
    answer = std::string("crash ") + error.what();
  } catch (...) {
    answer = "crash (unknown)";
  }
  SetFeedback(nullptr);
  // One line per answer: a message's own line breaks become blanks.
  for (char& c : answer)
    if (c == '\n') c = ' ';
  return answer;
}

}  // namespace

int main() {
  InitializeGlobals(MakeSystemEnvironment());
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, data, program;
    words >> command >> data >> program;
    if (command == "quit") break;
    if (command == "start") {
      std::cout << Start(data, program) << std::endl;
    } else {
      std::cout << "err unknown command" << std::endl;
    }
  }
  FinalizeGlobals();
  return 0;
}
