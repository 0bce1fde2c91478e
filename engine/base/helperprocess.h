// For tests that need a second process: THelper starts a helper program
// (a *_helper.cpp executable of the folder, see cmake/lumen.cmake) and drives
// it one command line at a time; MakeFolderReadOnly is what helper programs
// use to see a folder as a read-only medium. Included by tests and helper
// programs only.
#pragma once

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace tolvan {

// Makes `folder` read-only for the calling process alone: a private mount
// namespace in which the folder is bind-mounted over itself read-only. The
// rest of the system never sees the mount, and it vanishes with the process.
// Answers "ok", or "unsupported <reason>" where that is not allowed.
inline std::string MakeFolderReadOnly(const std::string& folder) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return std::string("unsupported ") + std::strerror(errno);
  }
  return "ok";
}

// One line read from `fd` (without its newline) within `limit`; what came
// so far when the time ran out or the other end closed.
inline std::string ReadLineWithin(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// A helper process, driven one command line at a time: each command gets
// one line of answer.
class THelper {
 public:
  explicit THelper(const char* program) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&Pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ToChild_ = ::fdopen(in[1], "w");
    FromChild_ = ::fdopen(out[0], "r");
  }
  ~THelper() {
    if (Pid_ > 0) Kill();
    if (ToChild_) ::fclose(ToChild_);
    if (FromChild_) ::fclose(FromChild_);
  }
  THelper(const THelper&) = delete;
  THelper& operator=(const THelper&) = delete;

  bool Started() const { return Pid_ > 0 && ToChild_ && FromChild_; }

  std::string Ask(const std::string& command) {
    if (!Send(command)) return "eof";
    return ReadLine();
  }
  // Ask, but "timeout" when no answer comes within `limit` (the helper is
  // then killed, so that a deadlock in it fails the test instead of hanging).
  std::string AskWithin(const std::string& command, std::chrono::milliseconds limit) {
    if (!Send(command)) return "eof";
    pollfd ready{::fileno(FromChild_), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) {
      Kill();
      return "timeout";
    }
    return ReadLine();
  }
  // Asks the helper to quit and answers its exit status (a sanitizer that
  // found something makes it non-zero).
  int Quit() {
    // A helper already killed (after a timeout) is not waited for: waitpid
    // with no pid would wait for any other helper instead.
    if (Pid_ <= 0) return -1;
    Send("quit");
    int status = 0;
    ::waitpid(Pid_, &status, 0);
    Pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() {
    if (Pid_ <= 0) return;
    ::kill(Pid_, SIGKILL);
    ::waitpid(Pid_, nullptr, 0);
    Pid_ = -1;
  }

 private:
  bool Send(const std::string& command) {
    if (!Started()) return false;
    std::fprintf(ToChild_, "%s\n", command.c_str());
    return std::fflush(ToChild_) == 0;
  }
  std::string ReadLine() {
    char line[512] = {};
    if (!std::fgets(line, sizeof line, FromChild_)) return "eof";
    std::string reply = line;
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    return reply;
  }

  pid_t Pid_ = -1;
  FILE* ToChild_ = nullptr;
  FILE* FromChild_ = nullptr;
};

}  // namespace tolvan
