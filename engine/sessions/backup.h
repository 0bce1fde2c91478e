// Backup and restore of a database's tables through one backup file
// (backupfile.h): the local operations behind TDataDirectory::Backup,
// GetBackupInfo and Restore, with their log lines and progress reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/sessions/backupfile.h"

namespace tolvan {

class TDataDirectory;
class TDataTable;

class TDatabaseBackup {
 public:
  explicit TDatabaseBackup(TDataDirectory& database) : Database_(database) {}

  bool Backup(const std::string& fileName, const std::string& description, uint8_t compression,
              const std::vector<std::string>& tables);
  bool GetBackupInfo(const std::string& fileName, std::string& description, double& dateTime,
                     std::vector<std::string>& tables);
  bool Restore(const std::string& fileName, const std::vector<std::string>& tables);

 private:
  // One file of a table section being restored: the temporary file the
  // contents went to and the name it takes once the table is complete.
  struct TRestoredFile {
    std::string Temporary;
    std::string Target;
  };

  // A table read from the backup into temporary files, waiting to replace
  // the table's files.
  struct TRestoredTable {
    std::string Table;
    std::vector<TRestoredFile> Files;
  };

  void BackupTable(TBackupFileIO& io, TEngineFile& backup, const std::string& name, int level);
  // Reads one section; when `wanted`, into temporary files added to
  // `restored` (taking the place of an earlier section of the same table),
  // else passes over it.
  void RestoreSection(TBackupFileIO& io, TEngineFile& backup,
                      const std::vector<std::string>& wanted,
                      std::vector<TRestoredTable>& restored);
  // Reads one file of a section (name, size, contents) into a temporary
  // file, or past it when `into` is null.
  void ReadSectionFile(TBackupFileIO& io, TEngineFile& backup, const std::string& table,
                       const std::string& extension, const char* logKind,
                       std::vector<TRestoredFile>* into);
  // Copies `size` bytes of contents at the backup's position into a new
  // temporary file listed in `into`, reporting progress under the name the
  // file will take.
  void CopySectionFile(TEngineFile& backup, const std::string& table, const std::string& extension,
                       const char* kind, int64_t size, std::vector<TRestoredFile>* into);
  // 11013 unless no session of this process and no other process has the
  // table open; a table this database only keeps listed is let go.
  void CheckTableFree(const std::string& table);
  // The table's files in the folder, in any case, for each extension.
  std::vector<std::string> ExistingFiles(const std::string& table);
  // Puts the temporary files of every restored table in place of the
  // tables' files in one step, deleting a BLOB file a restored table no
  // longer has; on failure every file is back where it was.
  void ReplaceTableFiles(const std::vector<TRestoredTable>& restored);
  void DeleteTemporary(std::vector<TRestoredFile>& files);
  // Closes the unfinished backup file and deletes it.
  void DiscardTemporary(TEngineFile& file, const std::string& temporary);

  void Log(const std::string& line);
  // Progress of the file that will bear the name `file`.
  void Report(const std::string& file, int percent);
  std::string DateTimeText() const;
  bool InMemory() const;

  TDataDirectory& Database_;
  std::string LastFile_;
  int LastPercent_ = -1;
};

// A date-time in the workstation's short date and long time forms.
std::string FormatLogDateTime(double dateTime);

// Moves each existing `target` aside, renames its `temporary` into its place
// (an empty temporary only removes the target), then deletes what was moved
// aside. Targets are matched in any case. When a step fails every file goes
// back and the failure is raised with the code of the registry; a file that
// cannot go back stays where it is and `log` (when given) hears one line
// naming it.
void ReplaceFiles(TOpenFileRegistry& files, bool inMemory,
                  const std::vector<std::pair<std::string, std::string>>& temporaryToTarget,
                  const std::string& database,
                  const std::function<void(const std::string&)>& log = nullptr);

}  // namespace tolvan
