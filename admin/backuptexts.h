// The messages of backup, restore and export, with the counts in place and a
// last line naming the cause of a failure.
#pragma once

#include <string>

namespace lumen {

inline constexpr const char* kRestoreDamagedText =
    "There was a problem extracting the backup file. Please check if there is a problem with the "
    "file.";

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
