// The crash reporter in a second process: an engine error thrown from a
// slot, a stack overflow and abort() each append a report with the time,
// the version, the text or signal and a backtrace naming the thrower; two
// crashes leave two reports.
#include "app/support/crashreport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/support/lumenapp.h"
#include "engine/base/testsupport.h"

extern char** environ;

namespace lumen {
namespace {

// Runs the helper; its wait status.
int RunHelper(const std::string& folder, const char* mode) {
  std::string program = LUMEN_HELPER_CRASH_HELPER;
  std::string dir = folder;
  std::string how = mode;
  char* argv[] = {program.data(), dir.data(), how.data(), nullptr};
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The sanitizers would report the crash themselves first.
  std::string asan =
      "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:"
      "handle_sigfpe=0:detect_leaks=0:use_sigaltstack=0";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
  }
  env.push_back(asan.data());
  env.push_back(nullptr);
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::string Report(const std::string& folder) {
  std::ifstream in(folder + "/ERROR.LST");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct TCrashCase {
  const char* name;
  const char* mode;
  int signal;         // 0: ends with kExitCrashed
  const char* lines;  // what the report holds
  const char* frame;  // a function named in the backtrace
};

class Crash : public ::testing::TestWithParam<TCrashCase> {};

TEST_P(Crash, AppendsAReportEachTime) {
  const TCrashCase& c = GetParam();
  tolvan::ScratchDir dir("crash");
  const std::string folder = dir.Path().string();
  for (int run = 1; run <= 2; ++run) {
    const int status = RunHelper(folder, c.mode);
    if (c.signal == 0) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), kExitCrashed);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    const std::string report = Report(folder);
    EXPECT_EQ(Count(report, "==== "), static_cast<size_t>(run)) << report;
    EXPECT_TRUE(
        std::regex_search(report, std::regex("==== \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"
                                             ".* LUMEN Payroll\\+ 2024\\.2\\.05\nUser: a\n")))
        << report;
    EXPECT_NE(report.find(c.lines), std::string::npos) << report;
    EXPECT_NE(report.find(c.frame), std::string::npos) << report;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Crash,
    ::testing::Values(
        TCrashCase{"EngineErrorFromASlot", "engine", 0,
                   "Exception: tolvan::ETOLVANEngineError code 11010\nText: TOLVAN Engine Error # "
                   "11010",
                   "OpenPayrollTableForCrashTest"},
        TCrashCase{"StackOverflow", "overflow", SIGSEGV, "Signal: 11 SIGSEGV",
                   "RecurseForCrashTest"},
        TCrashCase{"Abort", "abort", SIGABRT, "Signal: 6 SIGABRT", "abort"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumen
