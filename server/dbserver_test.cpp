// The daemon as a process: it reports the ports it opened, serves a client,
// and on SIGTERM ends promptly with its configuration file intact.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "engine/base/helperprocess.h"
#include "server/daemonoptions.h"
#include "server/server_fixture.h"

// POSIX leaves this declaration to the program. It hands the test's own environment to the spawned
// daemon.
extern char** environ;

namespace tolvan {
namespace {

// Compares only whether the parser returned an empty error text, so the wording of messages can
// change freely.
TEST(DaemonOptions, Table) {
  struct Case {
    std::vector<std::string> Args;
    bool Ok;
  };
  // Pairs values around the limits: port 65535 passes and 65536 fails, and zero is fine for a port
  // but not for the connection limit or the lock time. It also covers trailing letters, a missing
  // value, an unknown option and an unreadable file.
  const Case cases[] = {
      {{}, true},
      {{"--port", "0", "--admin-port", "65535"}, true},
      {{"--port", "65536"}, false},
      {{"--port", "12x"}, false},
      {{"--port"}, false},
      {{"--password", "x"}, false},
      {{"--encryption-password-file", "/nonexistent/file"}, false},
      {{"--name", std::string(256, 'n')}, false},
      {{"--frame-cap", "31"}, false},
      {{"--connections-per-address", "64", "--dead-session-lock-time", "30"}, true},
      {{"--connections-per-address", "0"}, false},
      {{"--dead-session-lock-time", "0"}, false},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a value parsed earlier can't affect a later one.
    TDaemonOptions options;
    EXPECT_EQ(ParseDaemonOptions(c.Args, options).empty(), c.Ok)
        << ::testing::PrintToString(c.Args);
  }
  TDaemonOptions defaults;
  ParseDaemonOptions({}, defaults);
  // With no options the server listens on loopback only.
  EXPECT_EQ(defaults.Settings.ServerMainAddress, "127.0.0.1");
  EXPECT_EQ(defaults.Settings.ServerMainPort, 12005);
}

TEST(DaemonOptions, EscapesEveryRecordToOneLine) {
  // Control characters become \x and two uppercase hex digits, so the newline turns into \x0A;
  // quotes and backslashes get a backslash in front.
  EXPECT_EQ(EscapeLogText("a\nb\"c\\d\x01"), "a\\x0Ab\\\"c\\\\d\\x01");
}

TEST(DaemonOptions, LogTimesAreIso8601) {
  struct TCase {
    double DateTime;
    const char* Text;
  };
  // Values are days since 1899-12-30, with the time of day as the fraction: .75 is 18:00. An
  // eighth of a second must show as .125, and one millisecond before day 46023 must stay in the
  // old year.
  const TCase cases[] = {
      {0.0, "1899-12-30T00:00:00.000"},
      {46373.5 + 1.0 / 86400 / 8, "2026-12-17T12:00:00.125"},
      {45351.75, "2024-02-29T18:00:00.000"},
      {46023.0 - 1.0 / 86400000, "2025-12-31T23:59:59.999"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsoLogTime(c.DateTime), c.Text) << c.DateTime;
}

TEST(DaemonOptions, PasswordsComeFromFiles) {
  ScratchDir dir("dbserver");
  // The x after the newline must not reach the password: only the first line counts.
  WriteFileBytes(dir.File("pw"), {'s', '3', 'c', 'r', 't', '\n', 'x'});
  TDaemonOptions options;
  ASSERT_EQ(ParseDaemonOptions({"--encryption-password-file", dir.File("pw")}, options), "");
  EXPECT_EQ(options.Settings.ServerEncryptionPassword, "s3crt");
}

// Runs the real program from start to stop: prepare a configuration, spawn, read the ports, log
// in, send SIGTERM, then read the configuration again.
TEST(Daemon, ServesAndEndsOnSigterm) {
  ScratchDir dir("dbserver");
  TDataEngine engine;
  const std::string config = dir.File("srv.scf");
  {
    TConfiguration c(engine);
    c.SetFileName(config);
    c.SetPassword(TConfiguration::kDefaultPassword);
    c.LoadFromFile();
    // The daemon is another process and can learn of this user only through the file.
    ASSERT_TRUE(c.AddUser("bob", "pw", "", false, 5));
  }
  const auto before = ReadFileBytes(config);

  int out[2];
  // Close-on-exec keeps the original pipe ends out of the daemon; the duplicate made as its stdout
  // stays open.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Port 0 lets the system pick free ports, so parallel runs don't collide. The real numbers come
  // from the line the daemon prints.
  std::vector<std::string> args = {LUMEN_DBSERVER, "--port",        "0",      "--admin-port", "0",
                                   "--config",     dir.File("srv"), "--name", "daemon"};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn; the list
  // must end with a null.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, LUMEN_DBSERVER, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  // The daemon prints this line once both ports are open, so reading it also serves as the wait
  // for startup.
  const std::string line = ReadLineWithin(out[0], std::chrono::milliseconds(10000));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      line, m, std::regex(R"(listening main=127\.0\.0\.1:(\d+) admin=127\.0\.0\.1:(\d+))")))
      << line;
  const auto port = static_cast<uint16_t>(std::stoi(m[1]));
  {
    TTestClient client(engine, port);
    ASSERT_EQ(client.Connect(), 0);
    auto key = MD5OfString("quarterlamp");
    auto cipher = engine.InitCrypto(key.data(), key.size());
    EXPECT_EQ(client.Login(*cipher, "bob", "pw"), 0);
    EXPECT_EQ(client.Request(REQUEST_GETSERVERNAME), 0);
    TReplyReader r(client.LastReply->Payload.data(), client.LastReply->Payload.size());
    EXPECT_EQ(r.ReadText(), "daemon");

    // Ends within 5 s of SIGTERM, also with a client still connected.
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    // While the daemon runs, waitpid returns 0 and leaves this at -1, which WIFEXITED does not
    // take for a normal exit. A timeout therefore reaches the branch that kills and reaps the
    // process.
    int status = -1;
    while (::waitpid(pid, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!WIFEXITED(status)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the daemon did not end within 5 s";
    }
    // Zero means main went through its orderly stop; an error on the way would give 1.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ::close(out[0]);
  // A new object proves that the file the daemon saved can still be loaded and still knows the
  // user.
  TConfiguration reread(engine);
  reread.SetFileName(config);
  reread.SetPassword(TConfiguration::kDefaultPassword);
  reread.LoadFromFile();
  EXPECT_TRUE(reread.CheckLogin("bob", "pw"));
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// A configuration that can't be read must stop the start and must not be replaced by a fresh one.
TEST(Daemon, DamagedConfigurationRefusesToStart) {
  ScratchDir dir("dbserver");
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'n', 'f', 'i', 'g'};
  WriteFileBytes(dir.File("srv.scf"), junk);
  const std::string command = std::string(LUMEN_DBSERVER) + " --port 0 --admin-port 0 --config " +
                              dir.File("srv") + " > /dev/null 2> " + dir.File("err.txt");
  // system returns a wait status, so the exit code has to be taken out with the macros.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // 1 is main's code for a failed start; bad options would give 2.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFileBytes(dir.File("srv.scf")), junk);
  const auto err = ReadFileBytes(dir.File("err.txt"));
  // The message must name the file, so that an administrator knows which one to look at.
  EXPECT_NE(std::string(err.begin(), err.end()).find("srv.scf"), std::string::npos);
}

}  // namespace
}  // namespace tolvan
