/*
 * Collects what a crash report needs ahead of time and writes it out along two separate paths. A
 * replaced __cxa_throw stores the stack of each throw in a per-thread buffer, and ReportException
 * later turns that buffer into text next to the exception's type, code and message. Fatal signals
 * go to OnFatalSignal, which takes its own backtrace and writes piece by piece with Put and
 * PutNumber. Both paths read the same global buffers for file, version and user, so
 * InstallCrashReporter has to run before either can write a complete report.
 */
#include "app/support/crashreport.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <typeinfo>

#include "engine/base/engineerror.h"

namespace lumen {

namespace {

constexpr int kMaxFrames = 64;
constexpr size_t kTextSize = 4096;

// Filled before any crash, read by the signal handler: fixed buffers only.
char gReportFile[kTextSize];
char gVersion[64];
char gUser[256];

// Raw return addresses only: turning them into names is left to LastThrowBacktrace, so a throw
// that is caught and handled costs no symbol lookup.
struct TThrowTrace {
  void* frames[kMaxFrames];
  int count = 0;
};
// One per thread, so a throw on another thread can't replace the trace before it is reported.
thread_local TThrowTrace gThrowTrace;

// Cuts text that is too long to size - 1 bytes and always ends it with a zero, since the signal
// handler passes these buffers to strlen.
void Copy(char* target, size_t size, const std::string& text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// ---- async-signal-safe writing ----

void Put(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    // write may take only part of the text, so the loop goes on with the rest; an error gives up,
    // as a crashing program has nowhere to report it.
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// Collects the digits from the last to the first, pads with zeros up to width, then reverses them:
// 7 with width 2 is stored as '7', '0' and written as "07". No printf, which isn't
// async-signal-safe.
void PutNumber(int fd, long value, int width = 0) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  // Negating as unsigned also works for the smallest long, whose positive value doesn't fit in a
  // long.
  unsigned long v =
      negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 23);
  while (n < width && n < 23) digits[n++] = '0';
  char text[26];
  int i = 0;
  if (negative) text[i++] = '-';
  while (n > 0) text[i++] = digits[--n];
  text[i] = '\0';
  Put(fd, text);
}

// The UTC time from the clock, without the C library's time zone code.
void PutUtcTime(int fd) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long days = static_cast<long>(now.tv_sec / 86400);
  const long seconds = static_cast<long>(now.tv_sec % 86400);
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  days += 719468;
  // Years are counted from 1 March here, so the leap day comes last, and an era is 400 years or
  // 146097 days. For 1970-01-01 days is 719468, giving era 4, doe 135080, yoe 369, doy 306 and mp
  // 10: day 1, month 1, and year 369 + 1600 + 1 = 1970.
  const long era = days / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  PutNumber(fd, day, 2);
  Put(fd, "/");
  PutNumber(fd, month, 2);
  Put(fd, "/");
  PutNumber(fd, year, 4);
  Put(fd, " ");
  PutNumber(fd, seconds / 3600, 2);
  Put(fd, ":");
  PutNumber(fd, seconds / 60 % 60, 2);
  Put(fd, ":");
  PutNumber(fd, seconds % 60, 2);
  Put(fd, " UTC");
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
  }
}

void OnFatalSignal(int signal) {
  const int saved = errno;
  const int fd = ::open(gReportFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    Put(fd, "==== ");
    PutUtcTime(fd);
    Put(fd, " LUMEN Payroll+ ");
    Put(fd, gVersion);
    Put(fd, "\nUser: ");
    Put(fd, gUser);
    Put(fd, "\nSignal: ");
    PutNumber(fd, signal);
    Put(fd, " ");
    Put(fd, SignalName(signal));
    Put(fd, "\nBacktrace:\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    Put(fd, "\n");
    ::close(fd);
  }
  Put(STDERR_FILENO, "lumen-payroll: ");
  Put(STDERR_FILENO, SignalName(signal));
  Put(STDERR_FILENO, "; report written to ");
  Put(STDERR_FILENO, gReportFile);
  Put(STDERR_FILENO, "\n");
  errno = saved;
  // The handler was installed with SA_RESETHAND: the default action ends
  // the program as the signal would have.
  ::raise(signal);
}

std::string TypeName(const std::type_info* type) {
  if (type == nullptr) return "unknown";
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If it fails,
  // the mangled name is returned instead.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : type->name();
}

}  // namespace

void InstallCrashReporter(const std::string& reportFile, const std::string& version) {
  // The buffers are filled before the handlers are installed, so that a signal arriving right
  // after finds them ready.
  Copy(gReportFile, sizeof gReportFile, reportFile);
  Copy(gVersion, sizeof gVersion, version);
  // The first backtrace loads the unwinder: not inside the handler.
  void* warm[4];
  ::backtrace(warm, 4);
  // Static because the system keeps using this memory after the function returns. sigaltstack sets
  // it for the calling thread only.
  static char altStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  // SA_ONSTACK is what lets the handler run after a stack overflow, when the normal stack has no
  // room left for its frame.
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    ::sigaction(signal, &action, nullptr);
}

void SetCrashUser(const std::string& user) { Copy(gUser, sizeof gUser, user); }

std::string LastThrowBacktrace() {
  const TThrowTrace& trace = gThrowTrace;
  std::string text;
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(trace.frames, trace.count),
                                                  std::free);
  // backtrace_symbols returns null when it can't allocate; the text then stays empty.
  for (int i = 0; i < trace.count && symbols; ++i) text += std::string(symbols.get()[i]) + "\n";
  return text;
}

std::string ReportException(std::exception_ptr error, const std::string& now) {
  // Covers exceptions that end in the catch-all below, where no object is at hand to ask for its
  // type. It finds one only while an exception is being handled; otherwise the type reads
  // "unknown".
  std::string type = TypeName(abi::__cxa_current_exception_type());
  std::string text = "unknown error";
  long code = 0;
  try {
    // Rethrowing is the way to get at the object inside an exception_ptr. It doesn't pass through
    // __cxa_throw, so the stored backtrace is still that of the original throw.
    std::rethrow_exception(error);
  } catch (const tolvan::ETOLVANEngineError& e) {
    type = TypeName(&typeid(e));
    code = e.ErrorCode();
    text = e.what();
  } catch (const std::exception& e) {
    type = TypeName(&typeid(e));
    text = e.what();
  } catch (...) {
  }
  std::string report = "==== " + now + " LUMEN Payroll+ " + gVersion + "\nUser: " + gUser +
                       "\nException: " + type + " code " + std::to_string(code) +
                       "\nText: " + text + "\nBacktrace:\n" + LastThrowBacktrace() + "\n";
  const int fd = ::open(gReportFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    Put(fd, report.c_str());
    ::close(fd);
  }
  const std::string line =
      "lumen-payroll: " + type + ": " + text + "; report written to " + gReportFile + "\n";
  Put(STDERR_FILENO, line.c_str());
  return text;
}

}  // namespace lumen

// Every throw passes here first: the backtrace is taken where the
// exception is thrown, then the real throw runs.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  using TThrow = void (*)(void*, void*, void (*)(void*));
  // RTLD_NEXT skips this definition and finds the runtime's own; a plain call by name would
  // recurse. Looked up once, at the first throw.
  static TThrow real = reinterpret_cast<TThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  lumen::gThrowTrace.count = ::backtrace(lumen::gThrowTrace.frames, lumen::kMaxFrames);
  real(object, type, destructor);
  __builtin_unreachable();
}
