/*
 * Puts together the message texts of backup, restore and export. Only a count of 1 is singular, so
 * 0 gives "0 data files". The failure texts pass through WithCause, which adds the cause as a last
 * line, or nothing when it is empty.
 */
#include "admin/backuptexts.h"

namespace lumen {

namespace {

std::string Files(int count) {
  return std::to_string(count) + " data file" + (count == 1 ? "" : "s");
}

std::string WithCause(std::string text, const std::string& cause) {
  if (!cause.empty()) text += "\r\n" + cause;
  return text;
}

}  // namespace

std::string BackupDoneText(int count) { return "Backup of " + Files(count) + " completed"; }

std::string RestoreDoneText(int count) { return "Restore of " + Files(count) + " completed"; }

std::string BackupFailedText(bool exportMode, const std::string& cause) {
  return WithCause(std::string("The ") + (exportMode ? "export" : "backup") +
                       " process WAS NOT successful! Please correct the problem and try again.",
                   cause);
}

// Files() does not fit here because the verb changes too: 1 gives "file was" and "the file", 3
// gives "files were" and "the files".
std::string RestoreInUseText(int count, const std::string& cause) {
  const std::string text =
      "Restore process NOT COMPLETE! " + std::to_string(count) + " data file" +
      (count == 1 ? " was" : "s were") + " not restored.\r\n" +
      "It is probably because someone has the file" + (count == 1 ? "" : "s") + " opened.\r\n" +
      "Please fix the problem and perform the restore again.\r\n" + "No data file was restored.";
  return WithCause(text, cause);
}

std::string RestoreDamagedText(const std::string& cause) {
  return WithCause(kRestoreDamagedText, cause);
}

}  // namespace lumen
