// Backup of a company's data folder into one ZIP archive (admin/dataarchive.h),
// read under the database's transaction lock so that no other workstation
// commits while the files are read, then read back whole before it counts.
#pragma once

#include <string>

#include "admin/dataarchive.h"

namespace lumen {

class TDataBackup {
 public:
  // `database` names the session "Default"'s database of the data folder.
  explicit TDataBackup(std::string database = "MyData") : Database_(std::move(database)) {}

  // Writes every member of the data folder into `archive` (an older archive
  // of that name stays whole until the new one is complete), then reads the
  // new one back. Answers the number of members. Raises EArchiveError with
  // the cause.
  int Run(const std::string& archive);

  TArchiveProgress OnProgress;

 private:
  std::string Database_;
};

}  // namespace lumen
