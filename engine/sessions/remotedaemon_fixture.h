// The database server for the remote runs of engine tests: lumen-dbserver
// started as a child process over a fresh folder, on 127.0.0.1 with ports the
// system picks, once per test program, and an admin session on it that points
// server database names at folders. The engine links no server code: the
// daemon is a program (its path comes from the build as LUMEN_DBSERVER), and
// the admin requests go through an engine session of this fixture's own.
// Included by tests only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/helperprocess.h"
#include "engine/base/testsupport.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/remotechannel.h"
#include "engine/storage/requestcodes.h"

namespace tolvan {

// Whether this run of a test program is its remote run: LUMEN_REMOTE_TESTS
// set to anything but "0" (ctest sets it for the tests labelled "remote").
inline bool RemoteTestsWanted() {
  const char* value = std::getenv("LUMEN_REMOTE_TESTS");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

class TRemoteDaemon {
 public:
  // The administrator a fresh configuration holds; it has every right on
  // every database, so the tests log in with it on the main port too.
  static constexpr const char* kUser = "Admin";
  static constexpr const char* kPassword = "KTMarsh";

  explicit TRemoteDaemon(const std::string& program) {
    Start(program);
    TDataSession::Install(AdminEngine_);
    Admin_ = &static_cast<TDataSession&>(AdminEngine_.CreateSession());
    Admin_->SetRemote(true);
    Admin_->SetRemoteEncryption(true);  // the admin port takes nothing else
    Admin_->RemotePort = AdminPort;
    Admin_->RemoteUser = kUser;
    Admin_->RemotePassword = kPassword;
    Admin_->RemoteTimeout = 30;
    try {
      Admin_->Client().Connect();
      Admin_->Client().Login();
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~TRemoteDaemon() {
    try {
      if (Admin_ != nullptr) Admin_->Client().Logout();
    } catch (...) {
    }
    Stop();
  }
  TRemoteDaemon(const TRemoteDaemon&) = delete;
  TRemoteDaemon& operator=(const TRemoteDaemon&) = delete;

  // The one daemon of this test program, started on first use and stopped
  // when the program exits.
  static TRemoteDaemon& Shared() {
#ifdef LUMEN_DBSERVER
    static TRemoteDaemon daemon(LUMEN_DBSERVER);
    return daemon;
#else
    throw std::logic_error("this test program was built without LUMEN_DBSERVER");
#endif
  }

  // Makes the server database `name` the folder `folder` (added the first
  // time, moved afterwards).
  void SetDatabase(const std::string& name, const std::string& folder) {
    const bool known = Databases_.count(name) > 0;
    TRemoteRequest request(*Admin_, known ? REQUEST_MODIFYDB : REQUEST_ADDDB);
    request.Items().WriteText(name);
    request.Items().WriteText("");
    request.Items().WriteText(folder);
    request.Run();
    Databases_.insert(name);
  }

  uint16_t MainPort = 0;
  uint16_t AdminPort = 0;

 private:
  void Start(const std::string& program) {
    const std::string config = Dir_.File("dbsrvr");
    std::vector<std::string> args = {program, "--address",       "127.0.0.1", "--port",
                                     "0",     "--admin-address", "127.0.0.1", "--admin-port",
                                     "0",     "--threads",       "2",         "--config",
                                     config};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The daemon's log lines go to LUMEN_REMOTE_DAEMON_LOG when it names a
    // file, else nowhere.
    const char* log = std::getenv("LUMEN_REMOTE_DAEMON_LOG");
    const std::string logFile = log != nullptr && *log != '\0' ? log : "/dev/null";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t parent = ::getpid();
    Pid_ = ::fork();
    if (Pid_ < 0) throw std::runtime_error("fork");
    if (Pid_ == 0) {
      // The daemon goes with the test program, even when that one crashes.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(out[1], 1);
      const int err = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err >= 0) ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    const std::string line = ReadLineWithin(out[0], std::chrono::seconds(30));
    ::close(out[0]);
    std::smatch m;
    if (!std::regex_match(line, m, std::regex(R"(listening main=\S+:(\d+) admin=\S+:(\d+))"))) {
      Stop();
      throw std::runtime_error("lumen-dbserver did not start: '" + line + "'");
    }
    MainPort = static_cast<uint16_t>(std::stoi(m[1]));
    AdminPort = static_cast<uint16_t>(std::stoi(m[2]));
  }
  // SIGTERM, then SIGKILL when the daemon has not ended within 10 s.
  void Stop() {
    if (Pid_ <= 0) return;
    ::kill(Pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(Pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(Pid_, SIGKILL);
        ::waitpid(Pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Pid_ = -1;
  }
  ScratchDir Dir_{"remotedaemon"};
  pid_t Pid_ = -1;
  TDataEngine AdminEngine_;
  TDataSession* Admin_ = nullptr;
  std::set<std::string> Databases_;
};

}  // namespace tolvan
