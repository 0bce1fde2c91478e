/*
 * Turns the argument list into daemon settings and prepares text for log records. The parser lays
 * down defaults, then walks the arguments once, sending password files and numbers through two
 * file-local helpers that report failure as false, which it turns into an error text. The log
 * functions are independent of it: one formats a day count as a timestamp, the other escapes a
 * message. No state is kept between calls.
 */
#include "server/daemonoptions.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/storage/requestframe.h"

namespace tolvan {

// The defaults quoted here are plain text; the values in force are set in ParseDaemonOptions and
// in TDaemonOptions, so a changed default has to be changed in both places.
const char* const kDaemonUsage =
    "usage: lumen-dbserver [options]\n"
    "  --config FILE                 configuration file (default dbsrvr.scf)\n"
    "  --config-password-file FILE   file holding the configuration password\n"
    "  --address ADDR --port N       main server (default 127.0.0.1:12005)\n"
    "  --admin-address ADDR --admin-port N   admin server (default 127.0.0.1:12006)\n"
    "  --threads N --admin-threads N idle connection threads kept (10 and 1)\n"
    "  --admin-connections N         administrators connected at once (default 8)\n"
    "  --connections-per-address N   connections at once from one address (default 16)\n"
    "  --dead-session-lock-time N    seconds a dead session holding locks or a\n"
    "                                transaction is kept before its rollback (default 60)\n"
    "  --encrypted-only              refuse clients that do not encrypt\n"
    "  --encryption-password-file FILE   file holding the traffic password\n"
    "  --name TEXT --description TEXT\n"
    "  --frame-cap BYTES             largest frame (default 64 MiB)\n"
    "  --events-folder DIR           programs run by scheduled events, by name\n"
    "Use it on a trusted network or through an SSH or TLS tunnel only.\n";

namespace {

// False means only that the file could not be opened: an empty file gives an empty password and
// true. getline drops the line feed and the check below drops a carriage return, so a file with
// CRLF line ends gives the same password. Other trailing blanks stay part of it.
bool ReadPasswordFile(const std::string& path, std::string& password) {
  std::ifstream in(path);
  if (!in) return false;
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

// The whole text has to be a number: "80x" fails because parsing stops at the x, and empty or
// overflowing text fails through `ec`. `value` may already be written when the range check fails,
// so use it only after true.
bool ToNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

// Because the defaults go in first, an option given twice keeps its last value. The first bad
// argument ends the parse, and `options` then holds whatever was set up to there.
std::string ParseDaemonOptions(const std::vector<std::string>& args, TDaemonOptions& options) {
  TServerSettings& s = options.Settings;
  s.ServerName = "DBSRVR";
  s.ServerMainAddress = "127.0.0.1";
  s.ServerMainPort = 12005;
  s.ServerMainThreadCacheSize = 10;
  s.ServerAdminAddress = "127.0.0.1";
  s.ServerAdminPort = 12006;
  s.ServerAdminThreadCacheSize = 1;
  s.ServerEncryptionPassword = "quarterlamp";
  options.FrameCap = kDefaultFrameCap;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a later bad argument still returns its error with Help set.
      options.Help = true;
      continue;
    }
    if (a == "--encrypted-only") {
      s.ServerEncryptedOnly = true;
      continue;
    }
    // Options without a value are handled above this check, so they may stand last.
    if (i + 1 >= args.size()) return "missing value after " + a;
    // The next argument is taken as the value whatever it looks like: "--name --port" names the
    // server "--port".
    const std::string& v = args[++i];
    int64_t n = 0;
    auto number = [&](int64_t low, int64_t high) { return ToNumber(v, low, high, n); };
    if (a == "--config") {
      s.ServerConfigFileName = v;
    } else if (a == "--config-password-file") {
      if (!ReadPasswordFile(v, s.ServerConfigPassword)) return "cannot read " + v;
    } else if (a == "--encryption-password-file") {
      if (!ReadPasswordFile(v, s.ServerEncryptionPassword)) return "cannot read " + v;
    } else if (a == "--address") {
      s.ServerMainAddress = v;
    } else if (a == "--admin-address") {
      s.ServerAdminAddress = v;
    } else if (a == "--port" || a == "--admin-port") {
      if (!number(0, 65535)) return "invalid port " + v;
      (a == "--port" ? s.ServerMainPort : s.ServerAdminPort) = static_cast<int32_t>(n);
    } else if (a == "--threads" || a == "--admin-threads") {
      if (!number(0, 1000)) return "invalid thread count " + v;
      (a == "--threads" ? s.ServerMainThreadCacheSize : s.ServerAdminThreadCacheSize) =
          static_cast<int32_t>(n);
    } else if (a == "--admin-connections") {
      if (!number(1, 1000)) return "invalid admin connection count " + v;
      options.AdminConnections = static_cast<uint32_t>(n);
    } else if (a == "--connections-per-address") {
      if (!number(1, 10000)) return "invalid connection count per address " + v;
      options.ConnectionsPerAddress = static_cast<uint32_t>(n);
    } else if (a == "--dead-session-lock-time") {
      if (!number(1, 86400)) return "invalid dead session lock time " + v;
      options.HoldingDeadSessionSeconds = static_cast<uint32_t>(n);
    } else if (a == "--name" || a == "--description") {
      if (v.size() > 255) return a + " longer than 255 characters";
      (a == "--name" ? s.ServerName : s.ServerDescription) = v;
    } else if (a == "--events-folder") {
      options.EventsFolder = v;
    } else if (a == "--frame-cap") {
      // The upper bound still fits 32 bits, so the cast below loses nothing.
      if (!number(kFrameMinLength, 0xFFFFFFF8)) return "invalid frame cap " + v;
      options.FrameCap = static_cast<uint32_t>(n);
    } else {
      return "unknown option " + a;
    }
  }
  return {};
}

std::string IsoLogTime(double dateTime) {
  using namespace std::chrono;
  // Rounding to whole milliseconds before splitting lets a carry reach seconds, minutes and the
  // date. For 1.5 the total is 129600000: one day and 43200000 ms, printed as
  // 1899-12-31T12:00:00.000.
  const auto total = static_cast<int64_t>(std::llround(dateTime * 86400000.0));
  int64_t days = total / 86400000;
  int64_t ms = total % 86400000;
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder. For
  // -0.25 that is day 0 and -21600000 ms, which becomes day -1 and 64800000 ms: 1899-12-29T18:00.
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  const year_month_day date{sys_days{December / 30 / 1899} + std::chrono::days(days)};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(ms / 3600000),
                int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000));
  return text;
}

std::string EscapeLogText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, pass
  // the test for control characters and be escaped. As it is, UTF-8 text goes through unchanged.
  for (unsigned char c : text) {
    // Doubling the backslash keeps a typed \x0A apart from an escaped line feed.
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // Four characters and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tolvan
