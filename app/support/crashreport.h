// The crash reporter: an exception that leaves start-up or an event
// handler, or a fatal signal, appends one report to ERROR.LST in the data
// folder and a line to stderr; then the program ends.
//
// A report in ERROR.LST (plain text, appended, never rewritten):
//
//   ==== <dd/mm/yyyy hh:nn:ss> LUMEN Payroll+ <version>
//   User: <ID or empty>
//   Exception: <class> code <engine code or 0>      (an exception)
//   Text: <what()>
//   Signal: <number> <name>                         (a signal, in place of both)
//   Backtrace:
//   <one frame a line, the innermost first>
//   (an empty line)
//
// The backtrace of an exception is the one taken when it was thrown. The
// signal path uses only async-signal-safe calls on an alternate stack, with
// the time in UTC, and re-raises the signal with its default action.
#pragma once

#include <exception>
#include <string>

namespace lumen {

// Sets the report file and the version, and installs the signal handlers on
// an alternate stack.
void InstallCrashReporter(const std::string& reportFile, const std::string& version);
// The user named in reports from now on (after each login).
void SetCrashUser(const std::string& user);
// Appends the report of `error` and answers the text for the error box.
// `now` is the local time as "dd/mm/yyyy hh:nn:ss".
std::string ReportException(std::exception_ptr error, const std::string& now);

// The backtrace taken at the last throw on this thread, one frame a line.
std::string LastThrowBacktrace();

}  // namespace lumen
