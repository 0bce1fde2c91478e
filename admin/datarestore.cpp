#include "admin/datarestore.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "engine/base/engineerror.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanengine.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/backup.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/enginefile.h"

namespace lumen {

namespace fs = std::filesystem;

namespace {

using TKind = ERestoreError::TKind;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The folder of a database of the default session.
std::string DatabaseFolder(const std::string& name) {
  tolvan::TTOLVANSession& session = tolvan::DefaultSession();
  tolvan::TTOLVANDatabase& database = session.OpenDatabase(name);
  tolvan::TDataDirectory* directory = database.DataDirectory();
  const std::string folder = directory ? directory->Folder : std::string();
  session.CloseDatabase(database);
  if (folder.empty())
    throw ERestoreError(TKind::Damaged, "The database " + name + " has no folder");
  return folder;
}

// A new, empty folder inside `parent`, removed with all it holds when the
// scope ends.
class TWorkFolder {
 public:
  explicit TWorkFolder(const std::string& parent) {
    std::string pattern = (fs::path(parent) / "restore.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      throw ERestoreError(TKind::Damaged, "The work folder in " + parent + " cannot be made");
    }
    Path_ = pattern;
  }
  ~TWorkFolder() {
    std::error_code ignored;
    fs::remove_all(Path_, ignored);
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  const std::string& Path() const { return Path_; }

 private:
  std::string Path_;
};

// Each table's stem with the extensions the archive holds for it; the
// report templates stand alone.
void CheckTablesComplete(const std::vector<std::string>& names) {
  std::map<std::string, std::vector<std::string>> tables;
  for (const std::string& name : names) {
    const fs::path path(name);
    const std::string extension = path.extension().string();
    if (extension == ".rtm") continue;
    tables[path.stem().string()].push_back(extension);
  }
  for (const auto& [table, extensions] : tables) {
    auto has = [&](const char* e) {
      return std::find(extensions.begin(), extensions.end(), e) != extensions.end();
    };
    if (!has(".dat")) {
      throw ERestoreError(TKind::Damaged,
                          "The table " + table + " has no data file in the archive");
    }
    if (!has(".idx")) {
      throw ERestoreError(TKind::Damaged,
                          "The table " + table + " has no index file in the archive");
    }
  }
}

// Verifies every table of the work folder; the first finding is the cause.
void VerifyTables(const std::string& folder, const std::vector<std::string>& names) {
  tolvan::TTOLVANDatabase check;
  check.SetSessionName("Default");
  check.SetDatabaseName("RestoreCheck" + fs::path(folder).filename().string());
  check.SetDirectory(folder);
  check.SetKeepTablesOpen(false);
  check.Open();
  for (const std::string& name : names) {
    const fs::path path(name);
    if (path.extension() != ".dat") continue;
    const std::string table = path.stem().string();
    std::vector<std::string> findings;
    try {
      tolvan::TQueryStatement statement(*check.DataDirectory());
      statement.LogHandler = [&](const std::string& line) {
        if (line.rfind("Verification of table", 0) != 0) findings.push_back(line);
      };
      statement.Prepare("VERIFY TABLE \"" + table + "\"");
      tolvan::TDataCursor* cursor = nullptr;
      statement.Execute(cursor);
    } catch (const tolvan::ETOLVANEngineError& error) {
      throw ERestoreError(TKind::Damaged,
                          "The table " + table + " cannot be read: " + std::string(error.what()));
    }
    if (!findings.empty()) {
      throw ERestoreError(TKind::Damaged,
                          "The table " + table + " fails its verification: " + findings.front());
    }
  }
  check.Close();
}

// The live file's name when the folder holds one of that name in any case.
std::string LiveName(const std::string& folder, const std::string& name) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string existing = entry.path().filename().string();
    if (Lower(existing) == name) return existing;
  }
  return name;
}

}  // namespace

std::vector<std::string> TDataRestore::Run(const std::string& archive) {
  try {
    const std::string folder = DatabaseFolder(Database_);
    tolvan::DefaultSession().DropConnections();
    TWorkFolder work(folder);
    std::vector<std::string> names;
    try {
      TDataArchive reader;
      reader.OnProgress = OnProgress;
      names = reader.Extract(archive, work.Path());
    } catch (const ERestoreError&) {
      throw;
    } catch (const EArchiveError& error) {
      throw ERestoreError(TKind::Damaged, error.what());
    }
    CheckTablesComplete(names);
    VerifyTables(work.Path(), names);
    tolvan::DefaultSession().DropConnections();

    // No live file that is to be replaced may be open in this process or
    // another: an exclusive open of each is refused while anyone has it.
    tolvan::TOpenFileRegistry& files = tolvan::DefaultEngine().DataEngine().Files();
    std::vector<std::pair<std::string, std::string>> swap;
    std::map<std::string, bool> busyTables;
    for (const std::string& name : names) {
      const std::string live = folder + LiveName(folder, name);
      swap.emplace_back((fs::path(work.Path()) / name).string(), live);
      if (!fs::exists(live)) continue;
      tolvan::TEngineFile probe(files);
      probe.SetFileName(live);
      probe.Exclusive = true;
      try {
        probe.Open();
        probe.Close();
      } catch (const tolvan::ETOLVANEngineError&) {
        busyTables[Lower(fs::path(name).stem().string())] = true;
      }
    }
    if (!busyTables.empty()) {
      std::string list;
      for (const auto& [table, busy] : busyTables) list += (list.empty() ? "" : ", ") + table;
      throw ERestoreError(TKind::InUse, "In use elsewhere: " + list,
                          static_cast<int>(busyTables.size()));
    }
    tolvan::ReplaceFiles(files, false, swap, Database_);
    return names;
  } catch (const tolvan::ETOLVANEngineError& error) {
    throw ERestoreError(TKind::Damaged, error.what());
  }
}

}  // namespace lumen
