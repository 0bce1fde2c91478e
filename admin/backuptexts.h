// The messages of backup, restore and export, with the counts in place and a
// last line naming the cause of a failure.
#pragma once

#include <string>

namespace lumen {

inline constexpr const char* kRestoreDamagedText =
    "There was a problem extracting the backup file. Please check if there is a problem with the "
    "file.";

// Backup, restore, export, reset and branch import read and write the files
// of a data folder: a workstation whose company data is on the database
// server has none of it here, so they are refused rather than work on the
// local folder and report success.
inline constexpr const char* kServerDataText =
    "The company's data is on the database server. Backup, restore, reset and branch exchange "
    "work on a data folder: back up the server's databases on the server.";

// "Backup of 3 data files completed" / "Restore of 1 data file completed".
std::string BackupDoneText(int count);
std::string RestoreDoneText(int count);
// "The backup (export) process WAS NOT successful! ..." and the cause.
std::string BackupFailedText(bool exportMode, const std::string& cause);
// The three lines for `count` tables open elsewhere, "No data file was
// restored." and the cause.
std::string RestoreInUseText(int count, const std::string& cause);
std::string RestoreDamagedText(const std::string& cause);

}  // namespace lumen
