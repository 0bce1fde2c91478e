// A database server process for the SQL test runner's remote runs: the
// daemon started on 127.0.0.1 with ports chosen by the system, one folder
// registered with it as a database through its admin port, and stopped
// with SIGTERM when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tolvan {

class TSqlTestDaemon {
 public:
  // The daemon's user with every right: the administrator a new
  // configuration holds.
  static constexpr const char* kUser = "Admin";
  static constexpr const char* kPassword = "KTMarsh";

  // Starts `program` with its configuration in `configFolder` and waits for
  // the line that names its ports. Raises std::runtime_error when it does
  // not come.
  TSqlTestDaemon(const std::string& program, const std::string& configFolder);
  ~TSqlTestDaemon();
  TSqlTestDaemon(const TSqlTestDaemon&) = delete;
  TSqlTestDaemon& operator=(const TSqlTestDaemon&) = delete;

  uint16_t MainPort() const { return MainPort_; }
  // Registers `folder` under `name` (an admin session, enciphered).
  void AddDatabase(const std::string& name, const std::string& folder);

 private:
  pid_t Pid_ = -1;
  uint16_t MainPort_ = 0;
  uint16_t AdminPort_ = 0;
};

}  // namespace tolvan
