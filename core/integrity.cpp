#include "core/integrity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "core/environment.h"
#include "core/feedback.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "core/statements.h"
#include "engine/base/dateutils.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "schema/createtables.h"
#include "schema/schedulestep.h"
#include "schema/tabledefs.h"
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

// Engine errors of a table another program has open or locked.
bool TableInUse(const tolvan::ETOLVANEngineError& error) {
  const uint16_t code = error.ErrorCode();
  return code == tolvan::TOLVAN_OSEACCES || code == tolvan::TOLVAN_LOCKED ||
         code == tolvan::TOLVAN_NEEDEXCLACCESS;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

void RunStatement(tolvan::TTOLVANQuery& query, const std::string& sql) {
  query.Close();
  query.SetSQLText(sql);
  query.ExecSQL();
}

// ---- The index and BLOB files of a table ----

// Whether the table's definition has fields kept in the BLOB file.
bool DefinitionHasBlobs(const std::string& name) {
  const TableDef* def = FindTableDef(tolvan::AnsiLowerCase(name.substr(0, name.size() - 4)));
  if (def == nullptr) return false;
  return std::any_of(def->fields.begin(), def->fields.end(), [](const FieldDef& field) {
    return field.type == tolvan::ftMemo || field.type == tolvan::ftBlob ||
           field.type == tolvan::ftGraphic || field.type == tolvan::ftFmtMemo;
  });
}

}  // namespace

std::string MissingTableFile(const std::string& folder, const std::string& name) {
  const std::string stem = tolvan::AnsiUpperCase(name.substr(0, name.size() - 4));
  if (!FileExistsAnyCase(folder, stem + ".IDX")) return stem + ".IDX";
  if (DefinitionHasBlobs(name) && !FileExistsAnyCase(folder, stem + ".BLB")) return stem + ".BLB";
  return {};
}

namespace {

// ---- Repair with the damaged files kept aside ----

// "repair-YYYYMMDD-HHMMSS" of the clock's present moment.
std::string RepairFolderName() {
  const double now = Environment().Now();
  const tolvan::TDateParts date = tolvan::DecodeDate(now);
  const tolvan::TTimeParts time = tolvan::DecodeTime(now);
  char text[40];
  std::snprintf(text, sizeof text, "repair-%04d%02d%02d-%02d%02d%02d", date.Year, date.Month,
                date.Day, time.Hour, time.Minute, time.Second);
  return text;
}

// The folder of one check into which every table is copied before its
// repair, made when the first table needs it.
class TRepairFolder {
 public:
  explicit TRepairFolder(std::string dataFolder) : data_(std::move(dataFolder)) {}

  const std::string& Name() {
    if (name_.empty()) name_ = RepairFolderName();
    return name_;
  }

  // Copies the files of table `name` ("PAYIN.DAT": its .dat, .idx and .blb
  // in any case) into the folder; raises when a file cannot be copied, so
  // that no repair runs on files not kept.
  void Keep(const std::string& name) {
    const std::string stem = name.substr(0, name.size() - 4);
    const std::filesystem::path folder = std::filesystem::path(data_) / Name();
    std::filesystem::create_directories(folder);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(data_, error)) {
      const std::string file = entry.path().filename().string();
      const std::string upper = tolvan::AnsiUpperCase(file);
      if (upper != stem + ".DAT" && upper != stem + ".IDX" && upper != stem + ".BLB") continue;
      std::filesystem::copy_file(entry.path(), folder / file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  // Removes the copies again: a repair that lost and changed nothing needs
  // no evidence kept.
  void Discard() {
    if (name_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(data_) / name_, error);
  }

 private:
  std::string data_;
  std::string name_;
};

// The table's record count as its header gives it, or -1 when the table
// does not open (its header is damaged: the repair's log then names it).
// Counted without reading a record: a table component would read its first
// one, and a damaged record must not hide the count.
int64_t HeaderRecordCount(const std::string& name) {
  try {
    auto query = DataQuery();
    query->SetSQLText(TableRecordCountSql(name));
    query->Open();
    const int64_t count = query->FieldByName("n")->AsInteger();
    query->Close();
    return count;
  } catch (const std::exception&) {
    return -1;
  }
}

// The count of "Invalid total record count of N" in a repair's log, else -1.
int64_t LoggedRecordCount(const std::vector<std::string>& log) {
  static constexpr std::string_view kLine = "Invalid total record count of ";
  for (const std::string& line : log) {
    const size_t at = line.find(kLine);
    if (at == std::string::npos) continue;
    return std::strtoll(line.c_str() + at + kLine.size(), nullptr, 10);
  }
  return -1;
}

// Re-creates every index of the table's definition that the table lacks (a
// repair without its index file keeps only the record identity); answers
// the names of the indexes made ("primary key" for the primary one).
std::vector<std::string> RestoreIndexes(tolvan::TTOLVANQuery& query, const std::string& name) {
  const std::string table = tolvan::AnsiLowerCase(name.substr(0, name.size() - 4));
  const TableDef* def = FindTableDef(table);
  if (def == nullptr) return {};
  auto component = DataTable();
  component->SetTableName(table);
  component->Open();
  component->IndexDefs().Update();
  std::vector<std::pair<std::string, std::string>> present;  // name, fields
  for (int i = 0; i < component->IndexDefs().Count(); ++i) {
    const tolvan::TTOLVANIndexDef* index = component->IndexDefs().Items(i);
    present.emplace_back(index->Name(), index->Fields());
  }
  // An older table may lack a field of an index: the structure statements
  // add the field and then its index.
  const auto hasFields = [&component](std::string_view fields) {
    for (std::string_view rest = fields; !rest.empty();) {
      const size_t end = std::min(rest.find(';'), rest.size());
      const std::string field(rest.substr(0, end));
      if (!tolvan::AnsiSameText(field, "RecordID") && component->FindField(field) == nullptr)
        return false;
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return true;
  };
  std::vector<const IndexDef*> missing;
  for (const IndexDef& index : def->indexes) {
    const auto same = std::find_if(present.begin(), present.end(), [&](const auto& p) {
      return tolvan::AnsiSameText(p.first, std::string(index.name));
    });
    // The primary key is put back only where the table kept none but the
    // record identity's (its index file was lost); one of other fields is
    // the table's own.
    if (same != present.end() &&
        (!index.primary || !tolvan::AnsiSameText(same->second, "RecordID") ||
         tolvan::AnsiSameText(index.fields, "RecordID")))
      continue;
    if (hasFields(index.fields)) missing.push_back(&index);
  }
  component->Close();

  std::vector<std::string> made;
  for (const IndexDef* index : missing) {
    const std::string label = index->primary ? "primary key" : std::string(index->name);
    try {
      RunStatement(query, RestoreIndexSql(table, *index));
      made.push_back(label);
    } catch (const tolvan::ETOLVANEngineError& error) {
      // Rows the lost index let in (a second row of one key) stand in its way.
      made.push_back(label + " not re-created: " + error.what());
    }
  }
  return made;
}

// Puts an empty BLOB file in place of the lost one of table `name`: the one
// a new table of the same definition gets, made in a work folder inside the
// repair folder. The repair that follows then finds no data for the memo
// fields and empties them.
void MakeEmptyBlobFile(const std::string& folder, const std::string& name,
                       const std::string& repairFolder) {
  const std::string table = tolvan::AnsiLowerCase(name.substr(0, name.size() - 4));
  const std::filesystem::path work = std::filesystem::path(folder) / repairFolder / "empty";
  std::filesystem::create_directories(work);
  {
    tolvan::TTOLVANTable component;
    component.SetSessionName(kSession);
    CreateTableIfMissing(component, work.string() + "/", *FindTableDef(table), nullptr);
  }
  std::filesystem::copy_file(work / (table + ".blb"),
                             std::filesystem::path(folder) / (table + ".blb"));
  std::error_code error;
  std::filesystem::remove_all(work, error);
}

// What the repair of one table did that the clerk must be told.
struct TTableRepair {
  int64_t before = -1;  // records before, -1 unknown
  int64_t after = -1;
  std::vector<std::string> indexes;  // re-created
  std::vector<std::string> damaged;  // record numbers whose hash does not match
};

// The record numbers of the lines "Checksum for physical record # N (logical
// record ID of M) is invalid ..." of a verification's log: the M.
std::vector<std::string> DamagedRecords(const std::vector<std::string>& log) {
  static constexpr std::string_view kStart = "Checksum for physical record # ";
  static constexpr std::string_view kId = "logical record ID of ";
  std::vector<std::string> records;
  for (const std::string& line : log) {
    if (line.rfind(kStart, 0) != 0) continue;
    const size_t at = line.find(kId);
    if (at == std::string::npos) continue;
    const size_t from = at + kId.size();
    records.push_back(line.substr(from, line.find(')', from) - from));
  }
  return records;
}

// Verifies every record's hash of the table; answers the damaged records.
std::vector<std::string> VerifyRecords(tolvan::TTOLVANQuery& query, const std::string& name) {
  std::vector<std::string> log;
  query.OnVerifyLog = [&log](tolvan::TComponent&, const std::string& line) { log.push_back(line); };
  try {
    RunStatement(query, VerifyTableSql(name));
  } catch (...) {
    query.OnVerifyLog = {};
    throw;
  }
  query.OnVerifyLog = {};
  return DamagedRecords(log);
}

// The forced check (`verify`) first looks for records whose data no longer
// matches its hash: the repair makes their hash match again, so they are
// reported from what the verification found.
TTableRepair RepairOneTable(tolvan::TTOLVANQuery& query, const std::string& name, bool verify) {
  TTableRepair result;
  result.before = HeaderRecordCount(name);
  if (verify && result.before >= 0) result.damaged = VerifyRecords(query, name);
  std::vector<std::string> log;
  query.OnRepairLog = [&log](tolvan::TComponent&, const std::string& line) { log.push_back(line); };
  try {
    RunStatement(query, RepairTableSql(name));
  } catch (...) {
    query.OnRepairLog = {};
    throw;
  }
  query.OnRepairLog = {};
  if (result.before < 0) result.before = LoggedRecordCount(log);
  result.after = HeaderRecordCount(name);
  result.indexes = RestoreIndexes(query, name);
  return result;
}

// The messages of one repair: records lost, indexes re-created.
std::vector<std::string> RepairMessages(const std::string& name, const TTableRepair& repair,
                                        const std::string& folder) {
  std::vector<std::string> messages;
  if (repair.before > repair.after && repair.after >= 0) {
    messages.push_back(name + " was repaired: " + std::to_string(repair.before - repair.after) +
                       " of " + std::to_string(repair.before) +
                       " records could not be recovered. The damaged files are kept in " + folder +
                       ".");
  }
  if (!repair.damaged.empty()) {
    messages.push_back(name + " has damaged records: " + Joined(repair.damaged) +
                       ". Their data no longer matches what was written; check them against your "
                       "papers. The files as they were are kept in " +
                       folder + ".");
  }
  if (!repair.indexes.empty()) {
    messages.push_back("The indexes of " + name + " were re-created (" + Joined(repair.indexes) +
                       "). The files as they were are kept in " + folder + ".");
  }
  return messages;
}

struct TRepairRun {
  std::vector<std::string> failed;    // tables whose repair failed
  std::vector<std::string> messages;  // what the repairs lost or re-made
};

// Repairs the listed tables that need it, each copied into the repair
// folder first.
TRepairRun RepairTables(const std::vector<std::string>& names, bool showProgress, bool force,
                        const TGaugeEvent& gauge) {
  auto query = DataQuery();
  if (gauge && force && showProgress) {
    query->OnRepairProgress = [&gauge](tolvan::TComponent&, const std::string&, uint16_t percent) {
      gauge(percent);
    };
  }
  const std::string folder = DataFolder();
  TRepairFolder kept(folder);
  TRepairRun run;
  const size_t n = names.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = names[i];
    if (showProgress) Feedback().ShowProgress("Checking Table Integrity for " + name + " ...");
    const std::string missing = MissingTableFile(folder, name);
    if (!force && missing.empty()) continue;
    if (showProgress) {
      Feedback().ShowProgress("Repairing Table " + name + " ... (" + std::to_string(i + 1) + "/" +
                              std::to_string(n) + ")");
    }
    try {
      kept.Keep(name);
      if (missing.size() > 4 && missing.compare(missing.size() - 4, 4, ".BLB") == 0) {
        MakeEmptyBlobFile(folder, name, kept.Name());
        run.messages.push_back(missing +
                               " was missing: an empty one was made, so the memo fields "
                               "of " +
                               name + " are empty. The files as they were are kept in " +
                               kept.Name() + ".");
      }
      const TTableRepair repair = RepairOneTable(*query, name, force);
      for (std::string& text : RepairMessages(name, repair, kept.Name()))
        run.messages.push_back(std::move(text));
    } catch (const tolvan::ETOLVANEngineError& error) {
      if (TableInUse(error)) {
        run.failed.push_back(name);
      } else {
        run.messages.push_back(name + " could not be repaired: " + error.what() +
                               ". The files as they were are kept in " + kept.Name() + ".");
      }
    } catch (const std::exception& error) {
      run.messages.push_back(name + " could not be repaired: " + error.what() + ".");
    }
  }
  if (run.messages.empty() && run.failed.empty()) kept.Discard();
  return run;
}

// ---- Values of columns an upgrade adds ----

// The fills of `table` whose column the table lacks (none when the table is
// missing).
std::vector<const AddedColumnFill*> FillsDue(tolvan::TTOLVANTable& table) {
  std::vector<const AddedColumnFill*> due;
  for (const AddedColumnFill& fill : AddedColumnFills()) {
    if (tolvan::AnsiSameText(fill.table, table.TableName())) due.push_back(&fill);
  }
  if (due.empty()) return due;
  table.Open();
  std::erase_if(due, [&table](const AddedColumnFill* fill) {
    return table.FindField(std::string(fill->column)) != nullptr;
  });
  table.Close();
  return due;
}

void RunFills(tolvan::TTOLVANQuery& query, const std::vector<const AddedColumnFill*>& fills) {
  for (const AddedColumnFill* fill : fills) RunStatement(query, std::string(fill->sql));
}

// ---- Structure statements only where they change something ----

// Whether the table has exactly the fields (name, type, size, default) and
// the indexes of its definition: it is then as a new table is created, and
// the structure statements, which bring older tables to that, would change
// nothing. Running them all the same needs the table to itself, which
// another workstation starting at the same time may hold.
bool TableMatchesDefinition(tolvan::TTOLVANTable& table) {
  const TableDef* def = FindTableDef(table.TableName());
  if (def == nullptr) return false;
  table.Open();
  table.FieldDefs().Update();
  table.IndexDefs().Update();
  bool same = table.FieldDefs().Count() == static_cast<int>(def->fields.size()) &&
              table.IndexDefs().Count() == static_cast<int>(def->indexes.size());
  for (size_t i = 0; same && i < def->fields.size(); ++i) {
    const tolvan::TTOLVANFieldDef& field = *table.FieldDefs().Items(static_cast<int>(i));
    const FieldDef& want = def->fields[i];
    same = tolvan::AnsiSameText(field.Name(), want.name) && field.DataType() == want.type &&
           (want.size == 0 || field.Size() == want.size) &&
           field.DefaultValue() == want.defaultValue;
  }
  for (const IndexDef& index : def->indexes) {
    if (!same) break;
    same = index.primary || table.IndexDefs().Find(index.name) != nullptr;
  }
  table.Close();
  return same;
}

// Runs a structure statement, trying again while another workstation has
// its table.
void RunWhileInUse(tolvan::TTOLVANQuery& query, const StructureStatement& statement,
                   int32_t waitMs) {
  RetryWhileInUse([&] { RunStatement(query, std::string(statement.sql)); },
                  tolvan::AnsiUpperCase(statement.table) + ".DAT", waitMs);
}

void RunStructureStatements(bool showProgress, const TGaugeEvent& gauge, int32_t inUseWaitMs) {
  auto query = DataQuery();
  auto table = DataTable();
  // Whether the statements of the table in hand are to run (0: the table is
  // missing or already as defined).
  int current = 0;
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
    if (!tolvan::AnsiSameText(table->TableName(), statement.table)) {
      table->SetTableName(std::string(statement.table));
      current = table->Exists() && !TableMatchesDefinition(*table) ? 1 : 0;
    }
    if (current == 0) continue;
    const std::vector<const AddedColumnFill*> fills = FillsDue(*table);
    RunWhileInUse(*query, statement, inUseWaitMs);
    RunFills(*query, fills);
    // The engine adds `record` to an old tax table with no value in its
    // rows, where every band lookup goes by it.
    if (statement.table == "pcbtbl") NumberPcbRecords(kDataDatabase);
  }
}

}  // namespace

void ApplyDataSteps() { ApplySchedule2024Step(kDataDatabase); }

namespace {

bool ServerSession() { return tolvan::DefaultSession().SessionType() == tolvan::stRemote; }

// The program's tables that the server's data database holds, upper-cased
// ("EMPDATA.DAT") in name order: the server's folder is out of the
// program's sight, so the defined tables are asked for by name.
std::vector<std::string> ServerDataTables() {
  std::vector<std::string> names;
  auto table = DataTable();
  std::vector<const TableDef*> defs(DataTableDefs().begin(), DataTableDefs().end());
  defs.insert(defs.end(), ReferenceTableDefs().begin(), ReferenceTableDefs().end());
  defs.push_back(FindTableDef("pcbtbl"));
  for (const TableDef* def : defs) {
    if (def == nullptr) continue;
    table->SetTableName(std::string(def->name));
    if (table->Exists()) names.push_back(tolvan::AnsiUpperCase(std::string(def->name)) + ".DAT");
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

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

bool TableFileMissing(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string upper = tolvan::AnsiUpperCase(entry.path().filename().string());
    if (NameTakesPart(upper) && !MissingTableFile(folder, upper).empty()) return true;
    if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".IDX") == 0) {
      const std::string stem = upper.substr(0, upper.size() - 4);
      if (FindTableDef(tolvan::AnsiLowerCase(stem)) != nullptr &&
          !FileExistsAnyCase(folder, stem + ".DAT"))
        return true;
    }
  }
  return false;
}

bool KeepOrphanedTableFiles(const TableDef& def) {
  const std::string folder = DataFolder();
  const std::string stem = tolvan::AnsiUpperCase(def.name);
  if (FileExistsAnyCase(folder, stem + ".DAT")) return false;
  const std::string kept = RepairFolderName();
  std::vector<std::string> moved;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    const std::string upper = tolvan::AnsiUpperCase(file);
    if (upper != stem + ".IDX" && upper != stem + ".BLB") continue;
    std::filesystem::create_directories(std::filesystem::path(folder) / kept);
    std::filesystem::rename(entry.path(), std::filesystem::path(folder) / kept / file);
    moved.push_back(upper);
  }
  if (moved.empty()) return false;
  Feedback().ShowMessage(stem + ".DAT was missing: a new empty table is made. " + Joined(moved) +
                             " of the lost table are kept in " + kept + ".",
                         TMessageIcon::Warning, TMessageButtons::Ok);
  return true;
}

// The data file the engine's error names ("PAYIN.DAT"), for a message.
static std::string InUseFileName(const tolvan::ETOLVANEngineError& error) {
  std::string name = std::filesystem::path(error.Context().Table).filename().string();
  if (name.empty()) return "A data file";
  if (name.find('.') == std::string::npos) name += ".dat";
  return tolvan::AnsiUpperCase(name);
}

void RetryWhileInUse(const std::function<void()>& work, const std::string& fileName,
                     int32_t waitMs) {
  constexpr int32_t kStepMs = 100;
  for (int32_t waited = 0;; waited += kStepMs) {
    try {
      work();
      return;
    } catch (const tolvan::ETOLVANEngineError& error) {
      if (!TableInUse(error)) throw;
      if (waited >= waitMs) throw ETableInUse(fileName.empty() ? InUseFileName(error) : fileName);
    }
    tolvan::Sleep(kStepMs);
  }
}

ETableInUse::ETableInUse(const std::string& fileName)
    : std::runtime_error(fileName +
                         " is in use by another workstation. Start the program again when the "
                         "others have finished starting.") {}

void CheckTableIntegrity(bool showProgress, bool force, const TGaugeEvent& gauge,
                         int32_t inUseWaitMs) {
  if (showProgress) Feedback().ShowProgress("Checking Table Integrity ....");
  TRepairRun repairs;
  std::exception_ptr pending;
  try {
    // The server's table files are the server's to check and repair (its
    // administration verifies and repairs them); the program cannot copy
    // them aside first.
    if (!ServerSession())
      repairs = RepairTables(IntegrityDataFiles(DataFolder()), showProgress, force, gauge);
  } catch (...) {
    pending = std::current_exception();
  }
  if (gauge) gauge(0);
  for (const std::string& text : repairs.messages)
    Feedback().ShowMessage(text, TMessageIcon::Warning, TMessageButtons::Ok);
  const std::vector<std::string>& failed = repairs.failed;
  if (!failed.empty()) {
    Feedback().ShowMessage(Joined(failed) +
                               " could not be repaired. This could be due to another user having "
                               "the file opened.",
                           TMessageIcon::Error, TMessageButtons::Ok);
  }
  if (pending) std::rethrow_exception(pending);

  try {
    RunStructureStatements(showProgress, gauge, inUseWaitMs);
    ApplyDataSteps();
  } catch (...) {
    if (gauge) gauge(0);
    throw;
  }
  if (gauge) gauge(0);
}

void UpgradeTables() {
  const std::vector<std::string> names =
      ServerSession() ? ServerDataTables() : IntegrityDataFiles(DataFolder());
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
