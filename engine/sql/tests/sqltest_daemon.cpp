/*
 * Runs a database server as a child process for as long as the object lives. The constructor forks
 * and executes the program, then reads one line from its standard output to learn the two ports
 * the system chose. AddDatabase needs the admin port from that line, and callers reach the
 * databases through the main port. The destructor ends the child and waits for it.
 */
#include "engine/sql/tests/sqltest_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <vector>

#include "engine/datasets/tolvansession.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/remotechannel.h"
#include "engine/storage/requestcodes.h"

namespace tolvan {

namespace {

// How long the daemon may take to open its ports.
constexpr int kStartMilliseconds = 20000;

// One line from `fd`, or what came before the time ran out or the pipe
// closed.
std::string ReadLine(int fd, int milliseconds) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 50 ms lets the loop look at the deadline again while the pipe is
    // silent.
    if (::poll(&p, 1, 50) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

TSqlTestDaemon::TSqlTestDaemon(const std::string& program, const std::string& configFolder) {
  int out[2];
  // The flag closes both pipe ends in the executed program; the copy that dup2 makes on descriptor
  // 1 does not inherit it, so standard output stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  std::vector<std::string> args = {program,        "--port",   "0",
                                   "--admin-port", "0",        "--name",
                                   "SQLTEST",      "--config", configFolder + "/sqltest.scf"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until execv.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  Pid_ = ::fork();
  if (Pid_ == 0) {
    // The daemon ends with the runner, however the runner ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect sends no signal any more; the changed parent id
    // shows that case.
    if (::getppid() != parent) ::_exit(1);
    ::dup2(out[1], 1);
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (Pid_ < 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program);
  }
  const std::string line = ReadLine(out[0], kStartMilliseconds);
  ::close(out[0]);
  std::smatch m;
  if (!std::regex_match(line, m, std::regex(R"(listening main=\S+:(\d+) admin=\S+:(\d+))"))) {
    throw std::runtime_error(program + " did not start: \"" + line + "\"");
  }
  MainPort_ = static_cast<uint16_t>(std::stoi(m[1]));
  AdminPort_ = static_cast<uint16_t>(std::stoi(m[2]));
}

TSqlTestDaemon::~TSqlTestDaemon() {
  if (Pid_ <= 0) return;
  ::kill(Pid_, SIGTERM);
  int status = 0;
  ::waitpid(Pid_, &status, 0);
}

void TSqlTestDaemon::AddDatabase(const std::string& name, const std::string& folder) {
  TTOLVANSession admin;
  admin.SetSessionName("SqlTestAdmin");
  admin.SetSessionType(stRemote);
  admin.SetRemoteEncryption(true);
  admin.SetRemotePort(AdminPort_);
  admin.SetRemoteUser(kUser);
  admin.SetRemotePassword(kPassword);
  admin.Open();
  {
    // The items carry no names, so their order is what tells them apart. The block ends the
    // request before its session closes.
    TRemoteRequest request(*admin.EngineSession(), REQUEST_ADDDB);
    request.Items().WriteText(name);
    request.Items().WriteText("SQL test files");
    request.Items().WriteText(folder);
    request.Run();
  }
  admin.Close();
}

}  // namespace tolvan
