#include "schema/createtables.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/tolvanquery.h"
#include "schema/referencerows.h"
#include "schema/schedulestep.h"

namespace lumen {
namespace {

using tolvan::TTOLVANTable;

// A name no other run picks: workstations racing for one table build it
// under different names, and the first rename wins.
std::string WorkName(std::string_view table) {
  thread_local std::mt19937 random{std::random_device{}()};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_w%08x", static_cast<unsigned>(random()));
  return std::string(table) + suffix;
}

void DefineTable(TTOLVANTable& table, const TableDef& def) {
  table.FieldDefs().Clear();
  for (const FieldDef& field : def.fields)
    table.FieldDefs().Add(field.name, field.type, field.size, false, field.defaultValue);
  table.IndexDefs().Clear();
  for (const IndexDef& index : def.indexes) {
    const tolvan::TIndexOptions options = index.primary ? tolvan::ixPrimary | tolvan::ixUnique : 0;
    table.IndexDefs().Add(index.name, index.fields, options, {}, index.compression);
  }
}

void RenameTable(const std::string& database, const std::string& from, std::string_view to) {
  tolvan::TTOLVANQuery query;
  query.SetDatabaseName(database);
  query.SetSQLText("RENAME TABLE \"" + from + "\" TO \"" + std::string(to) + "\"");
  query.ExecSQL();
}

bool TableExists(TTOLVANTable& table, std::string_view name) {
  table.SetTableName(std::string(name));
  return table.Exists();
}

// Closes and deletes the work table after a failure; the failure being
// reported is the one that matters, so a failing cleanup stays quiet.
void DropWorkTable(TTOLVANTable& table, const std::string& work) noexcept {
  try {
    table.Close();
    if (TableExists(table, work)) table.DeleteTable();
  } catch (const std::exception&) {
  }
}

// The folder of `database`: its component's directory, else the name is
// the folder.
std::string FolderOf(const std::string& database) {
  const tolvan::TTOLVANDatabase* component = tolvan::DefaultSession().FindDatabase(database);
  if (component != nullptr && !component->Directory().empty()) return component->Directory();
  return database;
}

// Whether `stem` (a file name without ".dat", lower case) is a work name of
// a table of `defs`: "<table>_w" and eight hexadecimal digits.
template <typename Defs>
bool IsWorkName(const std::string& stem, const Defs& defs) {
  constexpr size_t kSuffix = 10;  // "_w" + 8 digits
  if (stem.size() <= kSuffix || stem.compare(stem.size() - kSuffix, 2, "_w") != 0) return false;
  for (size_t i = stem.size() - 8; i < stem.size(); ++i)
    if (std::isxdigit(static_cast<unsigned char>(stem[i])) == 0) return false;
  const std::string table = stem.substr(0, stem.size() - kSuffix);
  for (const TableDef* def : defs)
    if (def->name == table) return true;
  return false;
}

// A work table younger than this may be one another workstation is
// building now; an older one was left by a creation that died.
constexpr auto kLeftoverAge = std::chrono::minutes(10);

// Deletes the work tables of `defs` that creations which died left in the
// folder of `database`; one the engine refuses (still open) stays.
template <typename Defs>
void RemoveLeftoverWorkTables(TTOLVANTable& table, const std::string& database, const Defs& defs) {
  namespace fs = std::filesystem;
  const fs::file_time_type oldest = fs::file_time_type::clock::now() - kLeftoverAge;
  std::vector<std::string> leftovers;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(FolderOf(database), error)) {
    const std::string file = tolvan::AnsiLowerCase(entry.path().filename().string());
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".dat") != 0) continue;
    const std::string stem = file.substr(0, file.size() - 4);
    std::error_code timeError;
    if (IsWorkName(stem, defs) && entry.last_write_time(timeError) < oldest && !timeError)
      leftovers.push_back(stem);
  }
  table.SetDatabaseName(database);
  for (const std::string& work : leftovers) {
    try {
      table.SetTableName(work);
      table.DeleteTable();
    } catch (const std::exception&) {
    }
  }
}

template <typename Defs, typename RowsOf>
void CreateTables(const std::string& database, const Defs& defs, const RowsOf& rowsOf,
                  const OrphanedFilesHook& orphans) {
  const auto table = std::make_unique<TTOLVANTable>();
  RemoveLeftoverWorkTables(*table, database, defs);
  for (const TableDef* def : defs) {
    const ReferenceRows rows = rowsOf(*def);
    const SeedRows view = rows.View();
    CreateTableIfMissing(*table, database, *def, view.columns == 0 ? nullptr : &view, {}, orphans);
  }
}

}  // namespace

bool CreateTableIfMissing(TTOLVANTable& table, const std::string& database, const TableDef& def,
                          const SeedRows* rows, const TableCheckedHook& afterCheck,
                          const OrphanedFilesHook& orphans) {
  table.SetDatabaseName(database);
  table.SetExclusive(true);
  if (TableExists(table, def.name)) return false;
  if (afterCheck) afterCheck(def);
  if (rows != nullptr) CheckSeedColumns(def, *rows);
  DefineTable(table, def);

  std::string work;
  try {
    // A work name that is taken (left by a run that died) is never touched:
    // another one is drawn.
    for (bool created = false; !created;) {
      work = WorkName(def.name);
      table.SetTableName(work);
      try {
        table.CreateTable(def.locale, kTableUserMajorVersion, kTableUserMinorVersion, def.encrypted,
                          def.encrypted ? std::string(kTablePassword) : std::string(),
                          std::string(def.description), kTableIndexPageSize, kTableBlobBlockSize,
                          def.lastAutoInc);
        created = true;
      } catch (const tolvan::ETOLVANEngineError& error) {
        if (error.ErrorCode() != tolvan::TOLVAN_TABLEEXISTS) throw;
      }
    }
    if (rows != nullptr) {
      table.Open();
      AppendSeedRows(table, def, *rows);
      // Written here, where a failure is reported: closing drops one.
      table.FlushBuffers();
      table.Close();
    }
    try {
      RenameTable(database, work, def.name);
    } catch (const std::exception&) {
      if (!orphans || !orphans(def)) throw;
      RenameTable(database, work, def.name);
    }
  } catch (const std::exception&) {
    DropWorkTable(table, work);
    // The rename is refused when the table came meanwhile: it exists.
    bool existsNow = false;
    try {
      existsNow = TableExists(table, def.name);
    } catch (const std::exception&) {
    }
    if (existsNow) return false;
    throw;
  }
  table.SetTableName(std::string(def.name));
  return true;
}

void CreateDataTables(const std::string& database, const OrphanedFilesHook& orphans) {
  CreateTables(
      database, DataTableDefs(), [](const TableDef&) { return ReferenceRows(); }, orphans);
}

void CreateReferenceTables(const std::string& database, const OrphanedFilesHook& orphans) {
  // Before the others, while an older database is as it was: there the
  // step creates socsch24, and the loop below leaves it.
  ApplySchedule2024Step(database);
  CreateTables(
      database, ReferenceTableDefs(),
      [](const TableDef& def) { return ReferenceSeedRows(def.name); }, orphans);
}

}  // namespace lumen
