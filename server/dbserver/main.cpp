// lumen-dbserver: runs the database server in the foreground. It prints
// "listening main=ADDR:PORT admin=ADDR:PORT" once both ports are open,
// writes every log record as one line on stderr (keeping the newest in a
// ring), and on SIGTERM or SIGINT stops both ports, saves its configuration
// and exits 0.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include "engine/storage/dataengine.h"
#include "server/daemonoptions.h"
#include "server/logring.h"
#include "server/serverfactory.h"

using namespace tolvan;

namespace {

// The newest records, for the administrators' log requests.
TLogRing gRing(10000);

void WriteRecord(const TLogRecord& r) {
  gRing.Add(r);
  static const char* const kTypes[] = {"info", "warning", "error"};
  std::fprintf(
      stderr, "%s %s cat=%u session=%u thread=%u request=%u user=\"%s\" address=\"%s\" \"%s\"\n",
      IsoLogTime(r.DateTime).c_str(), kTypes[r.EventType < 3 ? r.EventType : 2], r.Category,
      r.SessionID, r.ThreadID, r.RequestCode, EscapeLogText(r.UserName).c_str(),
      EscapeLogText(r.ClientAddress).c_str(), EscapeLogText(r.Message).c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  TDaemonOptions options;
  std::string error = ParseDaemonOptions({argv + 1, argv + argc}, options);
  if (!error.empty() || options.Help) {
    if (!error.empty()) std::fprintf(stderr, "lumen-dbserver: %s\n", error.c_str());
    std::fputs(kDaemonUsage, error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }
  // The signals are taken by sigwait below, never by a handler; blocking
  // them first makes every thread the server starts inherit the block.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  TDataEngine engine;
  try {
    engine.ChangeSettings([](TEngineSettings& s) { s.EngineType = etServer; });
    TServerOptions serverOptions;
    serverOptions.Log = WriteRecord;
    serverOptions.LogCount = [] { return gRing.Count(); };
    serverOptions.LogRecord = [](uint32_t n, TLogRecord& r) { return gRing.Get(n, r); };
    serverOptions.FrameCap = options.FrameCap;
    serverOptions.AdminConnectionCap = options.AdminConnections;
    serverOptions.ConnectionsPerAddress = options.ConnectionsPerAddress;
    serverOptions.DeadSessionHoldingLifetime =
        std::chrono::seconds(options.HoldingDeadSessionSeconds);
    if (!options.EventsFolder.empty())
      serverOptions.EventRunner = ProgramEventRunner(options.EventsFolder);
    InstallDataServer(engine, serverOptions);
    // The databases' lock file keeps the engine's name: an empty one would
    // name the folder itself, and no table could be opened or made.
    engine.Activate(engine.Settings().LockFileName, options.Settings);
    engine.StartAdminServer();
    engine.StartServer();
    auto& server = static_cast<TDataServer&>(*engine.Server());
    std::printf("listening main=%s:%u admin=%s:%u\n", server.MainAddressText().c_str(),
                server.MainPort(), server.AdminAddressText().c_str(), server.AdminPort());
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumen-dbserver: %s\n", EscapeLogText(e.what()).c_str());
    return 1;
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  try {
    // Stops both ports, joins every connection and saves the configuration.
    engine.Deactivate();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumen-dbserver: %s\n", EscapeLogText(e.what()).c_str());
    return 1;
  }
  return 0;
}
