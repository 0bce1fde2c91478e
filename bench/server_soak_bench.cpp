// Soak of the database server: clients connect, log in, log out or drop the
// connection abruptly, for 60 seconds (BM_ServerSoak/60; the /2 run is a
// quick look). Afterwards the counters show what was left: sessions, open
// connections, descriptors and resident memory against the start; all but
// memory must be back where they began.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/scratchfolder.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/requestframe.h"
#include "server/server.h"

namespace {

using namespace tolvan;

// The directory iterator holds a descriptor of its own while it runs, so each count includes it;
// it cancels out when two counts are subtracted.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Takes the figure from the VmRSS line: substr(6) drops the label, stol skips the blanks and stops
// at the unit, so "VmRSS:   5120 kB" gives 5120. Without such a line the result is 0.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The caller owns the returned descriptor and must close it; after a failed connect it is already
// closed here and -1 comes back.
int Dial(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the request held in `w` and blocks until one whole reply frame is in; true only when the
// reply's code is 0. A short send, a closed connection or a bad frame gives false. The descriptor
// stays open either way.
bool Exchange(const TDataEngine& engine, int fd, TFrameWriter& w) {
  const auto& frame = w.Pack(engine, 0, 42600, nullptr);
  // MSG_NOSIGNAL turns a send on a connection the peer has closed into an error return; otherwise
  // SIGPIPE would end the whole benchmark process.
  if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
    return false;
  TFrameReceiver receiver(engine);
  uint8_t chunk[kFrameChunk];
  for (;;) {
    // One recv may bring only part of a frame, so the loop feeds each piece to the receiver until
    // it reports Complete.
    ssize_t n = ::recv(fd, chunk, receiver.Wanted(), 0);
    if (n <= 0) return false;
    size_t used = 0;
    auto state = receiver.Feed(chunk, static_cast<size_t>(n), used);
    if (state == TFrameReceiver::TState::Bad) return false;
    if (state == TFrameReceiver::TState::Complete)
      return ReadFrameHeader(receiver.TakeFrame().data()).Code == 0;
  }
}

void BM_ServerSoak(benchmark::State& state) {
  // Declared first and so destroyed last: the server's configuration and temp paths lie in this
  // folder.
  lumenbench::TScratchFolder scratch("lumen_soak");
  const std::string folder = scratch.Name();
  TDataEngine engine;
  TServerSettings settings;
  settings.ServerMainAddress = "127.0.0.1";
  settings.ServerMainThreadCacheSize = 10;
  settings.ServerEncryptionPassword = "quarterlamp";
  settings.ServerConfigFileName = folder + "/srv";
  // Both baselines are taken before the server exists, and their counterparts after its block has
  // ended, so the deltas compare two moments without a server.
  const size_t fdsBefore = OpenDescriptors();
  const long rssBefore = ResidentKiB();
  uint64_t rounds = 0;
  {
    TDataServer server(engine, settings);
    TConfigSettings s;
    server.Config().GetSettings(s);
    s.MaxDeadSessions = 0;
    s.TempFolder = folder + "/temp";
    server.Config().SetSettings(s);
    server.Config().AddUser("bob", "pw", "", false, 1000);
    server.StartServer();
    auto key = MD5OfString("quarterlamp");
    auto cipher = engine.InitCrypto(key.data(), key.size());
    // A length byte precedes each text: 3 for the name, 2 for the password, matching the user
    // added above. The block is encrypted once and the same bytes serve every round.
    std::vector<uint8_t> block = {3, 'b', 'o', 'b', 2, 'p', 'w', 0};
    engine.EncryptBuffer(*cipher, block.data(), block.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(state.range(0));
    for (auto _ : state) {
      // The whole soak runs inside a single benchmark iteration, one client after another, until
      // the deadline.
      while (std::chrono::steady_clock::now() < end) {
        int fd = Dial(server.MainPort());
        if (fd < 0) return state.SkipWithError("connect failed");
        TFrameWriter w;
        w.Begin(REQUEST_CONNECTPARAMS);
        w.WriteI64(42600);
        w.WriteByte(0);
        w.WriteText("soak" + std::to_string(rounds));
        w.WriteU32(1);
        bool ok = Exchange(engine, fd, w);
        w.Begin(REQUEST_LOGIN);
        w.WriteU32(static_cast<uint32_t>(block.size()));
        w.WriteItem(block.data(), block.size());
        ok = ok && Exchange(engine, fd, w);
        if (!ok) return state.SkipWithError("login failed");
        // Round 0 logs out, round 1 just closes, and so on; the logout's reply is not awaited.
        if (rounds % 2 == 0) {
          w.Begin(REQUEST_LOGOUT);
          const auto& frame = w.Pack(engine, 0, 42600, nullptr);
          ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        ::close(fd);  // the odd rounds drop without a word
        ++rounds;
      }
    }
    // The server notices the last drops within its own time; a connection
    // still open after ten seconds is a leak the counters show.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.OpenConnections() != 0 && std::chrono::steady_clock::now() < drained)
      ::usleep(1000);
    // Runs before the session count is read, so sessions_left shows what remains after this
    // removal.
    server.RemoveDeadSessions();
    state.counters["sessions_left"] = server.GetSessionCount();
    state.counters["connections_left"] = static_cast<double>(server.OpenConnections());
    state.counters["idle_threads"] = static_cast<double>(server.IdleThreads());
  }
  // Converted before subtracting, since the counts are unsigned: 10 after 12 must give -2, not a
  // huge number.
  state.counters["descriptors_delta"] =
      static_cast<double>(OpenDescriptors()) - static_cast<double>(fdsBefore);
  state.counters["rss_delta_kib"] = static_cast<double>(ResidentKiB() - rssBefore);
  state.counters["rounds"] = static_cast<double>(rounds);
}
// The argument is the soak's length in seconds; one iteration is fixed because the deadline is set
// only once.
BENCHMARK(BM_ServerSoak)->Arg(2)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
