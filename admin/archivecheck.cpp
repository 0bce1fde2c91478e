/*
 * Unpacks an archive into a folder and answers its names only after two passes over the tables.
 * The first pass works on the names alone and looks for a data and an index file per table; the
 * second opens the folder as a database and has the engine verify each data file. An unreadable
 * archive, an incomplete table and a failed verification all end as ERestoreError of kind Damaged.
 * TWorkFolder provides a folder for this and removes it unless Keep was called.
 */
#include "admin/archivecheck.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "admin/datarestore.h"
#include "admin/statements.h"
#include "engine/base/engineerror.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sql/querystatement.h"

namespace lumen {

namespace fs = std::filesystem;

namespace {

using TKind = ERestoreError::TKind;

// Each table's stem with the extensions the archive holds for it; the
// report templates stand alone.
void CheckTablesComplete(const std::vector<std::string>& names) {
  // "payin.dat" and "payin.idx" become one entry, payin with ".dat" and ".idx". The map is sorted,
  // so of several incomplete tables the first by name is reported.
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
  // The work folder's unique ending becomes part of the database name, which keeps checks of
  // different folders apart within the session.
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
        // The handler gets heading lines as well as findings. A line that starts with
        // "Verification of table" is a heading; every other line counts as a finding and fails the
        // table.
        if (line.rfind("Verification of table", 0) != 0) findings.push_back(line);
      };
      statement.Prepare(adminsql::VerifyTable(table));
      tolvan::TDataCursor* cursor = nullptr;
      statement.Execute(cursor);
    } catch (const tolvan::ETOLVANEngineError& error) {
      // An engine error ends the check like a finding does, with the table's name put in front of
      // the engine's text.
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

}  // namespace

TWorkFolder::TWorkFolder(const std::string& parent, const std::string& prefix) {
  // mkdtemp replaces the six X in place, so the pattern must be a writable string; afterwards it
  // holds the real name.
  std::string pattern = (fs::path(parent) / (prefix + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    throw ERestoreError(TKind::Damaged, "The work folder in " + parent + " cannot be made");
  }
  Path_ = pattern;
}

TWorkFolder::~TWorkFolder() {
  // An empty path means that Keep gave the folder away. The removal uses the error_code form
  // because a failed delete must not throw out of a destructor.
  if (Path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(Path_, ignored);
}

std::vector<std::string> ExtractChecked(const std::string& archive, const std::string& into,
                                        const TArchiveProgress& progress) {
  std::vector<std::string> names;
  try {
    TDataArchive reader;
    reader.OnProgress = progress;
    names = reader.Extract(archive, into);
  } catch (const ERestoreError&) {
    // Passed on unchanged, so the kind it was raised with is kept; other archive errors become
    // Damaged.
    throw;
  } catch (const EArchiveError& error) {
    throw ERestoreError(TKind::Damaged, error.what());
  }
  // The names come first, so a missing index file is reported as such and not as an engine error.
  // After a failure the extracted files stay in `into` for its owner to remove.
  CheckTablesComplete(names);
  VerifyTables(into, names);
  return names;
}

}  // namespace lumen
