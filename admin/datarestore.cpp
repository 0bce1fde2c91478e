#include "admin/datarestore.h"

#include "admin/archivecheck.h"
#include "admin/sessiondatabase.h"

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
    const std::string folder = TSessionDatabase(Database_).Folder();
    if (folder.empty()) {
      throw ERestoreError(TKind::Damaged, "The database " + Database_ + " has no folder");
    }
    tolvan::DefaultSession().DropConnections();
    TWorkFolder work(folder, "restore");
    const std::vector<std::string> names = ExtractChecked(archive, work.Path(), OnProgress);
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
