// The content of the database server's configuration as plain values: the
// settings, the address patterns, the users, databases, procedures and
// scheduled events. TConfiguration (configuration.h) guards one of these;
// the file codec (configfile.h) reads and writes it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvan {

// Names compare without regard to letter case, in the engine's text order.
struct TNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// A sorted name list owning one value per name; an addition whose name is
// present in any case is ignored (std::map::emplace keeps the first).
template <class T>
using TNameList = std::map<std::string, T, TNameLess>;

// The eleven database rights, bits 0 (read) to 10 (restore).
constexpr uint32_t kAllRights = 2047;
constexpr uint32_t kReadRight = 1;

struct TConfigUser {
  std::string FullName;
  std::string Password;
  std::string Description;
  bool IsAdmin = false;
  uint16_t MaxUserConnections = 100;
  uint16_t ConnectionCount = 0;  // not stored
};

struct TConfigDatabase {
  std::string Description;
  std::string Path;
  TNameList<uint32_t> Users;  // rights per user-name pattern
};

struct TConfigProcedure {
  std::string Description;
  TNameList<uint32_t> Users;  // bit 0: the execute right
};

struct TConfigEvent {
  std::string Description;
  uint8_t RunType = 0;  // 0 once, 1 hourly, 2 daily, 3 weekly, 4 monthly
  double StartDate = 0;
  double EndDate = 0;
  double StartTime = 0;
  double EndTime = 0;
  uint16_t Interval = 0;
  std::array<uint8_t, 7> Days{};  // Sunday first
  uint8_t DayOfMonth = 0;
  uint8_t DayOfWeek = 0;
  std::array<uint8_t, 12> Months{};  // January first
  double LastRun = 0;
  bool Running = false;   // not stored
  double PendingRun = 0;  // not stored
};

struct TConfigSettings {
  bool LoginsDenied = false;
  uint16_t MaxConnections = 100;
  uint16_t ConnectionTimeout = 300;
  uint16_t DeadSessionCheckInterval = 30;
  uint16_t DeadSessionLifetime = 43200;
  uint16_t MaxDeadSessions = 64;
  std::string TempFolder;
  std::vector<std::string> AllowedAddresses;
  std::vector<std::string> BlockedAddresses;
};

struct TConfigData {
  TConfigSettings Settings;
  TNameList<TConfigUser> Users;
  TNameList<TConfigDatabase> Databases;
  TNameList<TConfigProcedure> Procedures;
  TNameList<TConfigEvent> Events;
};

// The dead-session timer must not spin: a stored or requested interval of 0
// counts as 1 second.
inline uint16_t SaneCheckInterval(uint16_t seconds) { return seconds == 0 ? 1 : seconds; }

}  // namespace tolvan
