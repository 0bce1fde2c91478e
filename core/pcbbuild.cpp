/*
 * Fills the tax table pcbtbl from a SQL script when the table is missing or has no rows. With a
 * local session the script runs in a private work folder, the result is checked there, and only
 * then are its files moved into the data folder and renamed over the empty table. With a remote
 * session the script runs in the target database itself, and a failure drops whatever it left.
 * Both ways share the same splitting, running and checking steps, and report a bad script as
 * EPcbScriptError.
 */
#include "core/pcbbuild.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "core/feedback.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "core/statements.h"
#include "engine/base/currency.h"
#include "engine/base/locales.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "statutory/schedules/pcbschedule.h"

namespace lumen {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSession = "Default";

struct TScriptStatement {
  int32_t line = 0;
  std::string sql;
};

// The size is checked before the text is allocated, so an oversized file is refused without being
// loaded.
std::string ReadScript(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) throw EPcbScriptError("Cannot read " + path + ": " + error.message(), 0);
  if (size > static_cast<uintmax_t>(kMaxPcbScriptBytes)) {
    throw EPcbScriptError(path + " is larger than " + std::to_string(kMaxPcbScriptBytes) + " bytes",
                          0);
  }
  // Binary mode keeps the bytes read equal to file_size; carriage returns therefore stay in the
  // text and SplitScript trims them.
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  // A short read sets the stream's fail state, as does a file that did not open, so both end here.
  // An empty file passes and gives an empty text.
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
    throw EPcbScriptError("Cannot read " + path, 0);
  return text;
}

// True for an empty text too, as nothing is found in it.
bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r") == std::string::npos; }

// The statements with the line each begins on; ";" closes a statement only
// at the end of a line.
std::vector<TScriptStatement> SplitScript(const std::string& text) {
  std::vector<TScriptStatement> statements;
  TScriptStatement current;
  int32_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (Blank(line)) continue;
    if (current.sql.empty()) current.line = lineNumber;
    const size_t last = line.find_last_not_of(" \t\r");
    line.erase(last + 1);
    // The line is not blank here, so after trimming it has a last character for back() to read. A
    // ";" in mid-line stays part of the statement.
    const bool closes = line.back() == ';';
    if (closes) line.pop_back();
    current.sql += (current.sql.empty() ? "" : "\n") + line;
    if (closes) {
      // A line holding only ";" leaves an empty statement, which is dropped.
      if (!Blank(current.sql)) statements.push_back(current);
      current = {};
    }
  }
  // The last statement counts even without its closing ";".
  if (!Blank(current.sql)) statements.push_back(current);
  return statements;
}

// The table is returned unopened. `database` may be a database name or, as CheckResult uses it for
// a local build, a folder path.
std::unique_ptr<tolvan::TTOLVANTable> TableOn(const std::string& database,
                                              const std::string& name) {
  auto table = std::make_unique<tolvan::TTOLVANTable>();
  table->SetSessionName(kSession);
  table->SetDatabaseName(database);
  table->SetTableName(name);
  return table;
}

void Execute(const std::string& database, const std::string& sql) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName(kSession);
  query.SetDatabaseName(database);
  query.SetSQLText(sql);
  query.ExecSQL();
}

// Eight hex digits, padded with zeros: 0x1a2b gives "00001a2b". The generator is seeded once per
// process.
std::string WorkSuffix() {
  static std::mt19937 random{std::random_device{}()};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return suffix;
}

// Missing, or present without rows.
bool NeedsBuild(const std::string& database) {
  auto table = TableOn(database, "pcbtbl");
  if (!table->Exists()) return true;
  table->Open();
  // At the end straight after opening means no rows; a single row is enough to count as built.
  return table->Eof();
}

// The values of a row statement "INSERT INTO pcbtbl VALUES (v1, ..., vn)"
// whose values are plain numbers, as their texts; empty for any other
// statement, which runs as written.
std::vector<std::string> RowValues(const std::string& sql) {
  static constexpr std::string_view kHead = "INSERT INTO pcbtbl VALUES (";
  // The head must match in case and spacing. The size test comes first so that the list cut out
  // below never has a negative length.
  if (sql.size() <= kHead.size() || sql.compare(0, kHead.size(), kHead) != 0 || sql.back() != ')')
    return {};
  std::vector<std::string> values;
  const std::string list = sql.substr(kHead.size(), sql.size() - kHead.size() - 1);
  size_t start = 0;
  // The bound is inclusive so that an empty last value is seen: "1," reads "1", then an empty text
  // at position 2, and the whole statement is left to run as written. "()" ends the same way.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    // Only leading spaces are skipped. A space after a value fails the character test below, as do
    // NULL and quoted text.
    const size_t first = list.find_first_not_of(' ', start);
    const std::string value = first >= end ? std::string() : list.substr(first, end - first);
    tolvan::Currency unused;
    if (value.empty() || value.find_first_not_of("0123456789.-") != std::string::npos ||
        !tolvan::Currency::TryParse(value, unused))
      return {};
    values.push_back(value);
    start = end + 1;
  }
  return values;
}

// The script's row statements of one shape go through one prepared
// statement with a parameter per value, each row in its own run of it; any
// other statement runs as written.
class TRowInserter {
 public:
  explicit TRowInserter(const std::string& database) {
    Query_.SetSessionName(kSession);
    Query_.SetDatabaseName(database);
  }
  void Insert(const std::vector<std::string>& values) {
    // Count_ starts at 0 and the caller passes no empty list, so the first row always prepares;
    // later rows prepare again only when their number of values changes.
    if (values.size() != Count_) Prepare(values.size());
    for (size_t i = 0; i < values.size(); ++i)
      Query_.Params().Items(static_cast<int>(i))->SetAsBCD(tolvan::Currency::Parse(values[i]));
    Query_.ExecSQL();
  }

 private:
  void Prepare(size_t count) {
    std::string sql = "INSERT INTO pcbtbl VALUES (";
    // Three values give "(:v0, :v1, :v2)"; Insert fills the parameters by position, so they must
    // stand in the order of the values.
    for (size_t i = 0; i < count; ++i) sql += (i == 0 ? ":v" : ", :v") + std::to_string(i);
    Query_.Close();
    Query_.SetSQLText(sql + ")");
    Query_.Prepare();
    Count_ = count;
  }

  tolvan::TTOLVANQuery Query_;
  size_t Count_ = 0;
};

// Runs the script in the open `database` in one transaction: a script of a
// few thousand rows is written once at the commit, not once per row.
void RunScriptIn(tolvan::TTOLVANDatabase& database, const std::string& text) {
  const std::vector<TScriptStatement> statements = SplitScript(text);
  TRowInserter rows(database.DatabaseName());
  bool inTransaction = false;
  try {
    for (const TScriptStatement& statement : statements) {
      try {
        const std::vector<std::string> values = RowValues(statement.sql);
        if (values.empty()) {
          Execute(database.DatabaseName(), statement.sql);
          continue;
        }
        // The table exists from here on: its rows go in one transaction.
        if (!inTransaction) {
          database.StartTransaction();
          // Set only once StartTransaction has returned, so that a failure to start is not
          // followed by a rollback.
          inTransaction = true;
        }
        rows.Insert(values);
      } catch (const std::exception& error) {
        // Whatever went wrong is reported with the line its statement begins on, which may be
        // above the line at fault.
        throw EPcbScriptError(
            "pcbtbl.sql line " + std::to_string(statement.line) + ": " + error.what(),
            statement.line);
      }
    }
    if (inTransaction) database.Commit(true);
  } catch (...) {
    if (inTransaction) database.Rollback();
    throw;
  }
}

// Runs the script in a work database on `workFolder`.
void RunScript(const std::string& workFolder, const std::string& text) {
  // The component lives only for this call; CheckResult afterwards reaches the tables through the
  // folder path.
  tolvan::TTOLVANDatabase database;
  database.SetSessionName(kSession);
  database.SetDatabaseName("PcbWork" + WorkSuffix());
  database.SetDirectory(workFolder);
  database.Open();
  RunScriptIn(database, text);
}

// Always throws, so the code after a failed check can rely on what was checked.
void Refuse(const std::string& why) { throw EPcbScriptError("pcbtbl.sql: " + why, 0); }

// Refuses a result that is not a whole tax table.
void CheckResult(const std::string& workFolder) {
  auto table = TableOn(workFolder, "pcbtbl");
  if (!table->Exists()) Refuse("the script creates no table pcbtbl");
  table->IndexDefs().Update();
  for (const char* index : {"salfrom", "record"}) {
    try {
      table->IndexDefs().Find(index);
    } catch (const std::exception&) {
      Refuse(std::string("table pcbtbl has no index ") + index);
    }
  }
  // In the order of this index equal record numbers are neighbours, so comparing each row with the
  // one before finds every duplicate: 1, 2, 2 is refused at the third row.
  table->SetIndexName("record");
  table->Open();
  std::vector<std::string> columns = {"record", "salfrom", "salto"};
  for (const std::string& cell : PcbCellColumns()) columns.push_back(cell);
  for (const std::string& column : columns) {
    if (table->FindField(column) == nullptr) Refuse("table pcbtbl has no column " + column);
  }
  if (table->Eof()) Refuse("table pcbtbl has no rows");
  const tolvan::TField* record = table->FieldByName("record");
  // Without this flag a first record numbered 0 would be taken for a repeat of the initial
  // `previous`.
  bool first = true;
  int32_t previous = 0;
  for (; !table->Eof(); table->Next()) {
    if (record->IsNull()) Refuse("a row of pcbtbl has no record number");
    const int32_t value = record->AsInteger();
    if (!first && value == previous) Refuse("record " + std::to_string(value) + " is not unique");
    first = false;
    previous = value;
  }
}

// Moves the work database's pcbtbl files into the data folder as
// `workName` with their extensions; answers the files made there.
std::vector<std::string> MoveInto(const std::string& workFolder, const std::string& dataFolder,
                                  const std::string& workName) {
  std::vector<std::string> moved;
  for (const auto& entry : fs::directory_iterator(workFolder)) {
    const fs::path name = entry.path().filename();
    if (!tolvan::AnsiSameText(name.stem().string(), "pcbtbl")) continue;
    const std::string extension = tolvan::AnsiLowerCase(name.extension().string());
    const fs::path target = fs::path(dataFolder) / (workName + extension);
    // A rename cannot cross file systems, which is why TWorkFolder makes its folder inside the
    // data folder. PCBTBL.ABC becomes the work name with ".abc".
    fs::rename(entry.path(), target);
    moved.push_back(target.string());
  }
  return moved;
}

// Errors are ignored because this also runs while another exception is on its way to the caller,
// and that one must be reported.
void RemoveQuietly(const std::vector<std::string>& files) noexcept {
  for (const std::string& file : files) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// Work folders and work-named tables of builds that were killed: a build
// takes seconds, so what is an hour old belongs to no running build.
void RemoveStaleWork(const std::string& dataFolder) {
  const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code error;
  std::vector<fs::path> stale;
  for (const auto& entry : fs::directory_iterator(dataFolder, error)) {
    const std::string name = entry.path().filename().string();
    // These prefixes must match the names made by TWorkFolder and BuildPcbTableFromSql, or
    // leftovers stay for good.
    if (!name.starts_with("pcbwork_") && !name.starts_with("pcbtbl_w")) continue;
    std::error_code timeError;
    const auto written = fs::last_write_time(entry.path(), timeError);
    // An entry whose time cannot be read is left alone.
    if (!timeError && written < limit) stale.push_back(entry.path());
  }
  // Deleting waits until the scan is over, so the folder does not change under its iterator.
  for (const fs::path& path : stale) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

// The work folder with what is left in it.
class TWorkFolder {
 public:
  explicit TWorkFolder(const std::string& dataFolder) {
    std::string pattern = JoinFolder(dataFolder, "pcbwork_XXXXXX");
    // mkdtemp replaces the six X in place, so the pattern must be writable and end with them.
    if (::mkdtemp(pattern.data()) == nullptr)
      throw EInOutError("Cannot create a work folder in " + dataFolder, errno);
    Path = pattern;
  }
  // Runs on success, early return and failure alike. Errors are swallowed, since one leaving a
  // destructor would end the process.
  ~TWorkFolder() {
    // The folder's database component, made for the script, goes first.
    try {
      tolvan::DefaultSession().DropConnections();
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  std::string Path;
};

}  // namespace

// True only when this call built the table; false without a script, or when the table already has
// rows. `dataFolder` must be the folder behind `databaseName`: the files are moved by path but
// renamed through the database. `step`, if given, is told of each stage passed, and what it throws
// stops the build.
bool BuildPcbTableFromSql(const std::string& scriptPath, const std::string& dataFolder,
                          const std::string& databaseName, const TPcbBuildStep& step) {
  std::error_code error;
  if (!fs::is_regular_file(scriptPath, error)) return false;
  if (!NeedsBuild(databaseName)) return false;
  const std::string text = ReadScript(scriptPath);
  RemoveStaleWork(dataFolder);

  TWorkFolder work(dataFolder);
  RunScript(work.Path, text);
  CheckResult(work.Path);
  if (step) step("script");

  const std::string workName = "pcbtbl_w" + WorkSuffix();
  std::vector<std::string> moved;
  try {
    moved = MoveInto(work.Path, dataFolder, workName);
    if (step) step("moved");
    // Another workstation may have built it meanwhile.
    if (!NeedsBuild(databaseName)) {
      RemoveQuietly(moved);
      return false;
    }
    auto target = TableOn(databaseName, "pcbtbl");
    // NeedsBuild has just answered true, so a table that exists here is empty and deleting it
    // loses no rows.
    if (target->Exists()) {
      target->DeleteTable();
      if (step) step("dropped");
    }
    Execute(databaseName, RenamePcbWorkTableSql(workName));
  } catch (...) {
    // If the old table is already gone, the next call finds none and builds again.
    RemoveQuietly(moved);
    throw;
  }
  return true;
}

// Works through the session alone and needs no access to the data folder. The script creates the
// table itself, so an empty one is deleted first.
bool BuildPcbTableInDatabase(const std::string& scriptPath, const std::string& databaseName) {
  std::error_code error;
  if (!fs::is_regular_file(scriptPath, error)) return false;
  if (!NeedsBuild(databaseName)) return false;
  const std::string text = ReadScript(scriptPath);
  auto target = TableOn(databaseName, "pcbtbl");
  if (target->Exists()) target->DeleteTable();
  tolvan::TTOLVANSession& session = tolvan::DefaultSession();
  tolvan::TTOLVANDatabase& database = session.OpenDatabase(databaseName);
  try {
    RunScriptIn(database, text);
    CheckResult(databaseName);
  } catch (...) {
    // What the script left is no tax table: without it the next start
    // builds again.
    try {
      // The rollback undoes rows only from the first row statement on; a table created before that
      // is still there and must be dropped.
      target->Close();
      if (target->Exists()) target->DeleteTable();
    } catch (const std::exception&) {
    }
    session.CloseDatabase(database);
    // The inner handler has ended by now, so this passes on the script's own error and not one
    // from the clean-up.
    throw;
  }
  session.CloseDatabase(database);
  return true;
}

std::string PcbScriptPath() {
  const TGlobals& g = Globals();
  // The script beside the program, its name in any case.
  std::string script = JoinFolder(g.gProgramFolder, "pcbtbl.sql");
  // If the folder cannot be listed, the lower-case path stands; callers test whether the file
  // exists.
  std::error_code listError;
  for (const auto& entry : fs::directory_iterator(
           g.gProgramFolder.empty() ? std::string(".") : g.gProgramFolder, listError)) {
    if (tolvan::AnsiSameText(entry.path().filename().string(), "pcbtbl.sql"))
      script = entry.path().string();
  }
  return script;
}

bool BuildPcbTableFromSql() {
  const TGlobals& g = Globals();
  const std::string script = PcbScriptPath();
  const std::string folder = g.gDataFolder.empty() ? std::string(".") : g.gDataFolder;
  std::error_code error;
  // The builders repeat these two tests; making them here first keeps the wait message from
  // showing when there is nothing to build.
  if (!fs::is_regular_file(script, error)) return false;
  if (!NeedsBuild("MyData")) return false;
  Feedback().ShowPleaseWait("Building PCB Table...Please Wait");
  try {
    // A local build moves files in the data folder by path; a remote session goes through the
    // database instead.
    const bool built = tolvan::DefaultSession().SessionType() == tolvan::stRemote
                           ? BuildPcbTableInDatabase(script, "MyData")
                           : BuildPcbTableFromSql(script, folder, "MyData");
    Feedback().ClosePleaseWait();
    return built;
  } catch (...) {
    // The message must be closed on failure too, or it would stay up behind the error.
    Feedback().ClosePleaseWait();
    throw;
  }
}

}  // namespace lumen
