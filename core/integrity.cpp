#include "core/integrity.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

#include "core/feedback.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "core/statements.h"
#include "engine/base/locales.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "schema/schedulestep.h"
#include "schema/upgrade.h"

namespace lumen {

namespace {

constexpr const char* kDataDatabase = "MyData";
constexpr const char* kSession = "Default";

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether the upper-cased file name takes part by its name alone.
bool NameTakesPart(const std::string& upper) {
  if (upper.size() < 4 || upper.compare(upper.size() - 4, 4, ".DAT") != 0) return false;
  if (upper == ".DAT" || upper == "VERSION.DAT" || upper == "LANGSTR.DAT") return false;
  if (upper.size() > 12) return false;
  return !StartsWith(upper, "UNIN") && !StartsWith(upper, "GEMT") && !StartsWith(upper, "NC");
}

std::string DataFolder() {
  const std::string& folder = Globals().gDataFolder;
  return folder.empty() ? std::string(".") : folder;
}

// A table component on the data database of the default session.
std::unique_ptr<tolvan::TTOLVANTable> DataTable() {
  auto table = std::make_unique<tolvan::TTOLVANTable>();
  table->SetSessionName(kSession);
  table->SetDatabaseName(kDataDatabase);
  return table;
}

std::unique_ptr<tolvan::TTOLVANQuery> DataQuery() {
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName(kSession);
  query->SetDatabaseName(kDataDatabase);
  return query;
}

// Whether `folder` holds a file named `name` in any case.
bool FileExistsAnyCase(const std::string& folder, const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (tolvan::AnsiSameText(entry.path().filename().string(), name)) return true;
  }
  return false;
}

void RunStatement(tolvan::TTOLVANQuery& query, const std::string& sql) {
  query.Close();
  query.SetSQLText(sql);
  query.ExecSQL();
}

// Repairs the listed tables that need it; answers the names whose repair
// failed.
std::vector<std::string> RepairTables(const std::vector<std::string>& names, bool showProgress,
                                      bool force, const TGaugeEvent& gauge) {
  auto query = DataQuery();
  if (gauge && force && showProgress) {
    query->OnRepairProgress = [&gauge](tolvan::TComponent&, const std::string&, uint16_t percent) {
      gauge(percent);
    };
  }
  const std::string folder = DataFolder();
  std::vector<std::string> failed;
  const size_t n = names.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = names[i];
    if (showProgress) Feedback().ShowProgress("Checking Table Integrity for " + name + " ...");
    const std::string indexFile = name.substr(0, name.size() - 4) + ".IDX";
    if (!force && FileExistsAnyCase(folder, indexFile)) continue;
    if (showProgress) {
      Feedback().ShowProgress("Repairing Table " + name + " ... (" + std::to_string(i + 1) + "/" +
                              std::to_string(n) + ")");
    }
    try {
      RunStatement(*query, RepairTableSql(name));
    } catch (const std::exception&) {
      failed.push_back(name);
    }
  }
  return failed;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

void RunStructureStatements(bool showProgress, const TGaugeEvent& gauge) {
  auto query = DataQuery();
  auto table = DataTable();
  if (gauge) {
    query->OnAlterProgress = [&gauge](tolvan::TComponent&, uint16_t percent) { gauge(percent); };
    query->OnQueryProgress = [&gauge](tolvan::TTOLVANQuery&, uint16_t percent, bool&) {
      gauge(percent);
    };
  }
  for (const StructureStatement& statement : StructureStatements()) {
    if (showProgress) {
      Feedback().ShowProgress("Checking Table Structure for " +
                              tolvan::AnsiUpperCase(statement.table) + ".DAT ....");
    }
    // Start-up creates every table first; a table missing all the same
    // (a data folder of some other use) has no structure to bring up.
    table->SetTableName(std::string(statement.table));
    if (!table->Exists()) continue;
    RunStatement(*query, std::string(statement.sql));
    // The engine adds `record` to an old tax table with no value in its
    // rows, where every band lookup goes by it.
    if (statement.table == "pcbtbl") NumberPcbRecords(kDataDatabase);
  }
}

}  // namespace

void ApplyDataSteps() { ApplySchedule2024Step(kDataDatabase); }

std::vector<std::string> IntegrityDataFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    const std::string upper = tolvan::AnsiUpperCase(entry.path().filename().string());
    if (NameTakesPart(upper)) names.push_back(upper);
  }
  std::sort(names.begin(), names.end());
  // Only files the engine reads as tables.
  auto table = DataTable();
  table->SetDatabaseName(folder);
  std::erase_if(names, [&table](const std::string& name) {
    try {
      table->SetTableName(name);
      return table->GetVersion().empty();
    } catch (const std::exception&) {
      return true;
    }
  });
  return names;
}

void CheckTableIntegrity(bool showProgress, bool force, const TGaugeEvent& gauge) {
  if (showProgress) Feedback().ShowProgress("Checking Table Integrity ....");
  std::vector<std::string> failed;
  std::exception_ptr pending;
  try {
    failed = RepairTables(IntegrityDataFiles(DataFolder()), showProgress, force, gauge);
  } catch (...) {
    pending = std::current_exception();
  }
  if (gauge) gauge(0);
  if (!failed.empty()) {
    Feedback().ShowMessage(Joined(failed) +
                               " could not be repaired. This could be due to another user having "
                               "the file opened.",
                           TMessageIcon::Error, TMessageButtons::Ok);
  }
  if (pending) std::rethrow_exception(pending);

  try {
    RunStructureStatements(showProgress, gauge);
    ApplyDataSteps();
  } catch (...) {
    if (gauge) gauge(0);
    throw;
  }
  if (gauge) gauge(0);
}

void UpgradeTables() {
  const std::vector<std::string> names = IntegrityDataFiles(DataFolder());
  if (names.empty()) return;
  Globals().gMessageDone = false;
  Feedback().ShowPleaseWait("Upgrading tables...Please Wait");
  try {
    auto table = DataTable();
    for (const std::string& name : names) {
      table->SetTableName(name);
      table->UpgradeTable();
    }
  } catch (...) {
    Globals().gMessageDone = true;
    Feedback().ClosePleaseWait();
    throw;
  }
  Globals().gMessageDone = true;
  Feedback().ClosePleaseWait();
}

int32_t NumberPcbRecords(const std::string& databaseName) {
  auto table = std::make_unique<tolvan::TTOLVANTable>();
  table->SetSessionName(kSession);
  table->SetDatabaseName(databaseName);
  table->SetTableName("pcbtbl");
  if (!table->Exists()) return 0;
  table->Open();
  tolvan::TField* record = table->FindField("record");
  tolvan::TField* salfrom = table->FindField("salfrom");
  if (record == nullptr || salfrom == nullptr) return 0;
  // The rows to number with their place, in salfrom order (by no index: an
  // old table may lack one).
  int32_t next = 0;
  std::vector<std::pair<int32_t, tolvan::TBookmark>> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    if (record->IsNull()) {
      rows.emplace_back(salfrom->AsInteger(), table->GetBookmark());
    } else {
      next = std::max(next, record->AsInteger());
    }
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& row : rows) {
    table->GotoBookmark(row.second);
    table->Edit();
    record->SetAsInteger(++next);
    table->Post();
    table->FreeBookmark(row.second);
  }
  table->Close();
  return static_cast<int32_t>(rows.size());
}

}  // namespace lumen
