// Administration of the daemon as a process: changes made over the admin
// port survive a SIGTERM and a new start, and the backup file holds the
// configuration as it was before the last save.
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
#include "server/admin_fixture.h"
#include "server/adminlog.h"
#include "server/daemonoptions.h"

// POSIX leaves this declaration to the program. It hands the test's own environment to the daemon.
extern char** environ;

namespace tolvan {
namespace {

// lumen-dbserver on 127.0.0.1 with ports the system picks.
class TDaemon {
 public:
  // Returns once the daemon has announced its ports or the wait has ended. Failure is not thrown:
  // AdminPort stays 0, and the tests check it before they connect.
  explicit TDaemon(const std::string& config) {
    int out[2];
    // Both ends close on exec, so the daemon keeps only the copy made as its standard output,
    // which does not inherit the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {LUMEN_DBSERVER, "--port", "0", "--admin-port", "0",
                                     "--config",     config};
    // The pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The pid is not specified after a failed spawn; -1 keeps the destructor from signalling some
    // other process.
    if (posix_spawn(&Pid_, LUMEN_DBSERVER, &actions, nullptr, argv.data(), environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now, so the pipe ends if the daemon dies early.
    const std::string line = ReadLineWithin(out[0], std::chrono::milliseconds(10000));
    ::close(out[0]);
    std::smatch m;
    // The whole line must match. From "listening main=host:40001 admin=host:40002" the second
    // group gives 40002; anything else leaves the port at 0.
    if (std::regex_match(line, m, std::regex(R"(listening main=\S+:(\d+) admin=\S+:(\d+))")))
      AdminPort = static_cast<uint16_t>(std::stoi(m[2]));
  }
  // Covers a test that left early or a Stop that timed out. The wait collects the killed child,
  // which would otherwise remain as a zombie.
  ~TDaemon() {
    if (Pid_ > 0) {
      ::kill(Pid_, SIGKILL);
      ::waitpid(Pid_, nullptr, 0);
    }
  }
  // SIGTERM; answers the exit status, -1 when it did not end within 5 s.
  int Stop() {
    ::kill(Pid_, SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    // With WNOHANG the call answers 0 as long as the child runs, which leaves room for the time
    // limit.
    while (::waitpid(Pid_, &status, WNOHANG) == 0) {
      // Pid_ is kept here, so the destructor still kills the process.
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child has been collected and its pid may be given to another process, so the destructor
    // must not use it.
    Pid_ = -1;
    // An end by a signal counts as a failure, so a daemon that does not handle SIGTERM yields -1
    // and not 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  uint16_t AdminPort = 0;

 private:
  pid_t Pid_ = -1;
};

using TFill = std::function<void(TFrameWriter&)>;

// The texts are captured by value because the returned function outlives the call.
TFill Texts(std::vector<std::string> texts) {
  return [texts](TFrameWriter& w) {
    for (const auto& t : texts) w.WriteText(t);
  };
}

TFill TextsAndU32(std::vector<std::string> texts, uint32_t value) {
  return [texts, value](TFrameWriter& w) {
    for (const auto& t : texts) w.WriteText(t);
    w.WriteU32(value);
  };
}

TEST(AdminDaemon, ChangesSurviveARestart) {
  ScratchDir dir("admindaemon");
  TDataEngine engine;
  // The name without an extension, as the daemon gets it; the configuration is in .scf and its
  // backup in .scb.
  const std::string config = dir.File("srv");
  {
    // The first administrator is written straight to the file before any daemon runs, since the
    // admin port serves nobody without one.
    TConfiguration c(engine);
    c.SetFileName(config + ".scf");
    c.SetPassword(TConfiguration::kDefaultPassword);
    c.LoadFromFile();
    ASSERT_TRUE(c.AddUser("root", "R00t", "", true, 10));
  }
  auto login = [&](TDaemon& daemon) {
    auto c = std::make_unique<TAdminTestClient>(engine, daemon.AdminPort, "quarterlamp");
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(c->ConnectAdmin(), 0);
    EXPECT_EQ(c->LoginAs("root", "R00t"), 0);
    return c;
  };
  // Reads that name an entry, such as the user "ann", succeed only after the additions below, so
  // the list is first used after the last change.
  const std::vector<std::pair<uint16_t, TFill>> reads = {
      {REQUEST_GETUSERNAMES, Texts({})},
      {REQUEST_GETUSER, Texts({"ann"})},
      {REQUEST_GETDBNAMES, Texts({})},
      {REQUEST_GETDB, Texts({"Hr"})},
      {REQUEST_GETDBUSERNAMES, Texts({"Hr"})},
      {REQUEST_GETDBUSER, Texts({"Hr", "clerk*"})},
      {REQUEST_GETPROCNAMES, Texts({})},
      {REQUEST_GETPROC, Texts({"post"})},
      {REQUEST_GETPROCUSERNAMES, Texts({"post"})},
      {REQUEST_GETPROCUSER, Texts({"post", "b*"})},
      {REQUEST_GETEVENTNAMES, Texts({})},
      {REQUEST_GETEVENT, Texts({"weekly"})},
      {REQUEST_GETCONFIG, Texts({})},
  };
  auto answers = [&](TAdminTestClient& c) {
    std::vector<std::vector<uint8_t>> all;
    for (const auto& [code, fill] : reads) {
      EXPECT_EQ(c.Ask(code, fill), 0) << code;
      // The raw bytes of each reply are kept, so the comparison after the restart covers each item
      // without decoding it.
      all.push_back(c.LastReply ? c.LastReply->Payload : std::vector<uint8_t>{});
    }
    return all;
  };

  // Declared outside the blocks, as they must outlive the first daemon.
  std::vector<std::vector<uint8_t>> before;
  std::vector<uint8_t> beforeLastSave;
  {
    TDaemon daemon(config);
    ASSERT_NE(daemon.AdminPort, 0);
    auto c = login(daemon);
    ASSERT_EQ(c->Ask(REQUEST_ADDUSER,
                     [](TFrameWriter& w) {
                       for (const char* t : {"ann", "pw", "clerk"}) w.WriteText(t);
                       w.WriteByte(0);
                       w.WriteU16(3);
                     }),
              0);
    ASSERT_EQ(c->Ask(REQUEST_ADDDB, Texts({"Hr", "people", dir.File("hr")})), 0);
    ASSERT_EQ(c->Ask(REQUEST_ADDDBUSER, TextsAndU32({"Hr", "clerk*"}, 5)), 0);
    ASSERT_EQ(c->Ask(REQUEST_ADDPROC, Texts({"post", "posting"})), 0);
    ASSERT_EQ(c->Ask(REQUEST_ADDPROCUSER, TextsAndU32({"post", "b*"}, 1)), 0);
    ASSERT_EQ(c->Ask(REQUEST_ADDEVENT,
                     [](TFrameWriter& w) {
                       w.WriteText("weekly");
                       w.WriteText("backup");
                       w.WriteByte(3);
                       for (double d : {46000.0, 47000.0, 0.1, 0.2}) w.WriteDouble(d);
                       w.WriteU16(0);
                       const uint8_t days[7] = {1, 0, 0, 0, 0, 0, 1};
                       w.WriteItem(days, 7);
                       w.WriteByte(1);
                       w.WriteByte(1);
                       const uint8_t months[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
                       w.WriteItem(months, 12);
                     }),
              0);
    // Taken after the last addition and right before the final change, so it is the state that the
    // backup must hold once that change is saved.
    beforeLastSave = ReadFileBytes(config + ".scf");
    ASSERT_EQ(c->Ask(REQUEST_MODIFYCONFIG,
                     [&](TFrameWriter& w) {
                       w.WriteByte(0);
                       for (uint16_t v : {20, 120, 10, 900, 8}) w.WriteU16(v);
                       w.WriteText(dir.File("tmp"));
                       w.WriteU32(1);
                       w.WriteText("127.0.0.1");
                       w.WriteU32(0);
                     }),
              0);
    EXPECT_EQ(ReadFileBytes(config + ".scb"), beforeLastSave);
    before = answers(*c);
    // The daemon keeps its records for the log requests.
    ASSERT_EQ(c->Ask(REQUEST_GETLOGCOUNT), 0);
    EXPECT_GT(c->Items().ReadU32(), 2u);
    ASSERT_EQ(c->Ask(REQUEST_GETLOGRECORD, [](TFrameWriter& w) { w.WriteU32(1); }), 0);
    auto item = c->Items().Next();
    // Has to stop the test on a mismatch, as a longer item would be copied past the end of the
    // fixed-size record.
    ASSERT_EQ(item.size(), kLogRecordSize);
    TPackedLogRecord packed;
    std::copy(item.begin(), item.end(), packed.begin());
    // rfind with start 0 can match only at the front, so 0 means that the message begins with this
    // text.
    EXPECT_EQ(UnpackLogRecord(packed).Message.rfind("Starting admin server", 0), 0u);
    EXPECT_EQ(daemon.Stop(), 0);
  }
  // Stopping must not save again, or the backup would now hold the configuration with the final
  // change in it.
  EXPECT_EQ(ReadFileBytes(config + ".scb"), beforeLastSave);
  {
    TDaemon daemon(config);
    ASSERT_NE(daemon.AdminPort, 0);
    auto c = login(daemon);
    // The second daemon got nothing but the files, so equal replies mean that each change was
    // saved.
    EXPECT_EQ(answers(*c), before);
    EXPECT_EQ(daemon.Stop(), 0);
  }
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST(AdminDaemonOptions, AdminConnectionCap) {
  TDaemonOptions defaults;
  // The parser answers an error text, which is empty on success.
  ASSERT_EQ(ParseDaemonOptions({}, defaults), "");
  EXPECT_EQ(defaults.AdminConnections, 8u);
  TDaemonOptions three;
  ASSERT_EQ(ParseDaemonOptions({"--admin-connections", "3"}, three), "");
  EXPECT_EQ(three.AdminConnections, 3u);
  // 0 and 1001 are refused as numbers out of range and x as no number. Each gets fresh options, so
  // no value carries over from the one before.
  for (const char* bad : {"0", "1001", "x"}) {
    TDaemonOptions options;
    EXPECT_NE(ParseDaemonOptions({"--admin-connections", bad}, options), "") << bad;
  }
}

}  // namespace
}  // namespace tolvan
