// The daemon's command line: addresses, ports, thread caches, names and the
// files that hold its passwords (never the passwords themselves).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/services.h"

namespace tolvan {

struct TDaemonOptions {
  TServerSettings Settings;
  uint32_t FrameCap = 0;
  // Most administrators connected at once.
  uint32_t AdminConnections = 8;
  // Most connections open at once from one address.
  uint32_t ConnectionsPerAddress = 16;
  // Seconds a dead session holding locks or a transaction is kept.
  uint32_t HoldingDeadSessionSeconds = 60;
  // Folder of the programs that scheduled events run; empty: none run.
  std::string EventsFolder;
  bool Help = false;
};

// Fills `options` from the arguments; answers an error text, empty on
// success. Password files are read here; their first line is the password.
std::string ParseDaemonOptions(const std::vector<std::string>& args, TDaemonOptions& options);

extern const char* const kDaemonUsage;

// One log line: control characters, backslashes and quotes escaped, so that
// every record is exactly one line.
std::string EscapeLogText(const std::string& text);

// A log record's local date-time (days since 30 December 1899) in ISO 8601:
// "2026-12-17T13:30:26.125".
std::string IsoLogTime(double dateTime);

}  // namespace tolvan
