// The table statements (kinds 5 to 17): each hands its parsed settings to
// one table operation of the statement's target cursor, after the existence
// test of IF EXISTS or IF NOT EXISTS, with the statement handle's handlers
// attached to the cursor.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

#include "engine/base/locales.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/rawchain.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tabledefinition.h"

namespace tolvan {

namespace {

// Opens the cursor for the scope of an operation and closes it afterwards,
// also on an error (whose report is the one that counts).
class TOpenScope {
 public:
  // If Open throws, the object was never completed and its destructor does not run, so the error
  // reaches the caller with no attempt to close.
  explicit TOpenScope(TDataCursor& cursor) : Cursor_(cursor) { Cursor_.Open(); }
  // The IsOpen test tolerates an operation that has closed the cursor itself. The catch is needed
  // because destructors are noexcept by default: an exception leaving this one would end the
  // process.
  ~TOpenScope() {
    try {
      if (Cursor_.IsOpen()) Cursor_.Close();
    } catch (...) {
    }
  }
  TOpenScope(const TOpenScope&) = delete;
  TOpenScope& operator=(const TOpenScope&) = delete;

 private:
  TDataCursor& Cursor_;
};

}  // namespace

void TDataQuery::ExecuteTableStatement() {
  TDataCursor& cursor = *TargetCursor;
  // These are the settings for the operation's own open, so they are made before any handler runs.
  // Export, import and the existence check of CREATE INDEX replace Exclusive again before they
  // open the cursor.
  cursor.Exclusive = true;
  cursor.ReadOnly = false;
  cursor.NoLocks = false;
  switch (Kind) {
    case skCreateTable: ExecuteCreateTable(); break;
    case skAlterTable: ExecuteAlterTable(); break;
    case skEmptyTable: ExecuteEmptyTable(); break;
    case skOptimizeTable: ExecuteOptimizeTable(); break;
    case skExportTable: ExecuteExportTable(); break;
    case skImportTable: ExecuteImportTable(); break;
    case skVerifyTable: ExecuteVerifyTable(); break;
    case skRepairTable: ExecuteRepairTable(); break;
    case skUpgradeTable: ExecuteUpgradeTable(); break;
    case skDropTable: ExecuteDropTable(); break;
    case skRenameTable: ExecuteRenameTable(); break;
    case skCreateIndex: ExecuteCreateIndex(); break;
    case skDropIndex: ExecuteDropIndex(); break;
    default: RaiseExecutionError("Unknown statement kind " + std::to_string(Kind));
  }
  // Reached also when IF EXISTS or IF NOT EXISTS turned the statement into a no-op. An exception
  // from the operation passes this line by and leaves the flag as it was.
  Executed = true;
}

namespace {

// Asks the directory by name, so the cursor need not be open yet.
bool TargetExists(TDataQuery& query) {
  return query.TargetDirectory->TableExists(query.TargetCursor->GetTableName(), false);
}

// Without IF EXISTS the directory is not asked and the answer is false: the operation then runs
// and meets a missing table itself, which is where the user's error comes from.
bool SkippedWhenMissing(TDataQuery& query) { return query.IfExists && !TargetExists(query); }

// Shared by CREATE TABLE and ALTER TABLE; the latter replaces LocaleID afterwards.
TTableDefinition MakeDefinition(const TDataQuery& query) {
  TTableDefinition definition;
  definition.LocaleID = query.LocaleID;
  definition.UserMajorVersion = query.UserMajorVersion;
  definition.UserMinorVersion = query.UserMinorVersion;
  definition.Fields = query.FieldDescriptors;
  definition.Indexes = query.IndexDescriptors;
  definition.IndexCount = query.IndexCount;
  definition.LastAutoInc = query.LastAutoInc;
  definition.BlobBlockSize = static_cast<uint32_t>(query.BlobBlockSize);
  definition.IndexPageSize = static_cast<uint32_t>(query.IndexPageSize);
  definition.Description = query.Description;
  definition.Password = query.Password;
  definition.Encrypted = query.Encrypted;
  return definition;
}

// The text file of EXPORT and IMPORT. On a server the name comes from a
// client and names a file of the server's machine: there a relative name is
// taken from the database's folder and a name leading out of that folder
// (by "..", an absolute path elsewhere or a link) is refused with 11013.
std::string TextFilePath(const TDataDirectory& database, const std::string& name) {
  namespace fs = std::filesystem;
  if (!database.Engine().IsServer() || database.Folder.empty()) return name;
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(fs::path(database.Folder), error);
  fs::path file = fs::path(name);
  if (file.is_relative()) file = fs::path(database.Folder) / file;
  // weakly_canonical follows the links in the part of the path that exists and only normalises the
  // rest, so an export file not yet created can be checked too. It is skipped after a failure on
  // the folder, because a second call would overwrite that error.
  if (!error) file = fs::weakly_canonical(file, error);
  // Compares whole path elements, not text prefixes. With the folder /data/db, the file
  // /data/db/out.txt gives out.txt, /data/db2/x.txt gives ../db2/x.txt and is refused by its first
  // element, and the folder itself gives a single dot.
  const fs::path inside = file.lexically_relative(folder);
  if (error || name.empty() || inside.empty() || *inside.begin() == ".." || inside == ".") {
    TErrorContext context;
    context.Table = name;
    RaiseError(TOLVAN_OSEACCES, std::move(context));
  }
  // The resolved path is returned, not the name as given, so the operation opens the path that was
  // compared.
  return file.string();
}

}  // namespace

// The handler captures this query, which therefore has to live as long as the cursor may call it.
// The same holds for the other handlers attached below.
void TDataQuery::AttachProgress() {
  TargetCursor->SetProgressHandler([this](uint16_t percent) { Statement.DoProgress(percent); });
}

void TDataQuery::AttachDataLost() {
  TargetCursor->SetDataLostHandler(
      [this](uint8_t cause, const std::string& context, bool& stopAsking, bool& keepGoing) {
        // The cursor's handler takes stopAsking before keepGoing, while DoDataLost takes them the
        // other way round. Both are bool references, so a mix-up would compile without a word.
        Statement.DoDataLost(cause, context, keepGoing, stopAsking);
      });
  // A duplicate key while an index is built is a question of data loss too;
  // without a handler on the statement nobody answers it.
  TargetCursor->SetIndexErrorHandler(
      [this](uint8_t kind, const std::string& index, bool& stopAsking, bool& keepGoing) {
        if (!Statement.DataLostHandler) return false;
        Statement.DoDataLost(kind, index, keepGoing, stopAsking);
        return true;
      });
}

void TDataQuery::AttachStepAndLog() {
  TargetCursor->SetStepProgressHandler([this](const std::string& step, uint16_t percent) {
    Statement.DoStepProgress(step, percent);
  });
  TargetCursor->SetLogHandler([this](const std::string& line) { Statement.DoLog(line); });
}

void TDataQuery::ExecuteCreateTable() {
  if (IfNotExists && TargetExists(*this)) return;
  TTextIndexParams text;
  // One clause is enough to take all three settings from the statement; with none of them the
  // defaults of TTextIndexParams stay.
  if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven) {
    text.StopWords = StopWords;
    text.SpaceChars = SpaceChars;
    text.IncludeChars = IncludeChars;
  }
  TargetCursor->CreateTable(MakeDefinition(*this), text, false);
}

void TDataQuery::ExecuteAlterTable() {
  // Comes before anything touches the table, so an ALTER TABLE that changes nothing succeeds even
  // while another cursor has the table open.
  if (NothingToAlter || !RestructureNeeded) return;
  if (SkippedWhenMissing(*this)) return;
  AttachProgress();
  AttachDataLost();
  TTextIndexParams text;
  const bool textGiven = StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven;
  if (textGiven) {
    text.StopWords = StopWords;
    text.SpaceChars = SpaceChars;
    text.IncludeChars = IncludeChars;
  }
  TTableDefinition definition = MakeDefinition(*this);
  // MakeDefinition filled in the statement's LocaleID; the altered table takes TableLocaleID
  // instead.
  definition.LocaleID = TableLocaleID;
  TargetCursor->AlterTable(std::move(definition), textGiven ? &text : nullptr, NoBackup);
}

void TDataQuery::ExecuteEmptyTable() {
  if (SkippedWhenMissing(*this)) return;
  TDataCursor& cursor = *TargetCursor;
  TOpenScope open(cursor);
  // Read before the table is emptied, since afterwards the number of removed records could no
  // longer be had from the file.
  const uint32_t count = cursor.Table()->DataFile().GetRecordCount();
  cursor.EmptyTable();
  // RowsAffected is signed: a count of 3000000000 is reported as 2147483647 instead of turning
  // negative.
  RowsAffected = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
}

void TDataQuery::ExecuteOptimizeTable() {
  if (SkippedWhenMissing(*this)) return;
  AttachProgress();
  const uint32_t count = TargetCursor->OptimizeTable(IndexName, NoBackup, false);
  RowsAffected = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
}

// Both callers open the cursor first. A column list keeps its own order, repeated names included;
// otherwise the fields follow by number, counted from 1.
std::vector<TFieldDescriptor> TDataQuery::BuildTextFileColumns() {
  TDataCursor& cursor = *TargetCursor;
  std::vector<TFieldDescriptor> columns;
  if (ColumnNames) {
    for (const std::string& name : *ColumnNames) columns.push_back(cursor.GetFieldDescByName(name));
    return columns;
  }
  for (int32_t f = 1; f <= cursor.GetFieldCount(); ++f) columns.push_back(cursor.GetFieldDesc(f));
  return columns;
}

void TDataQuery::ExecuteExportTable() {
  if (SkippedWhenMissing(*this)) return;
  TDataCursor& cursor = *TargetCursor;
  // Replaces the exclusive default set by ExecuteTableStatement and has to precede TOpenScope,
  // which opens the cursor with it.
  cursor.Exclusive = FileExclusive;
  TOpenScope open(cursor);
  const std::vector<TFieldDescriptor> columns = BuildTextFileColumns();
  AttachProgress();
  const std::string file = TextFilePath(*TargetDirectory, FileName);
  const uint32_t count = cursor.ExportTable(file, Delimiter, columns, DateFormat, TimeFormat,
                                            DecimalSeparator, WithHeaders, false);
  RowsAffected = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
}

void TDataQuery::ExecuteImportTable() {
  if (SkippedWhenMissing(*this)) return;
  TDataCursor& cursor = *TargetCursor;
  cursor.Exclusive = FileExclusive;
  TOpenScope open(cursor);
  // With headers the file's first line names its columns; a list of every
  // column besides would count them twice.
  std::vector<TFieldDescriptor> columns;
  // For a file with headers and no column list the vector stays empty and the header flag goes to
  // ImportTable as true. Without headers and without a list it holds every field.
  if (!WithHeaders || ColumnNames) columns = BuildTextFileColumns();
  AttachProgress();
  const std::string file = TextFilePath(*TargetDirectory, FileName);
  const uint32_t count = cursor.ImportTable(file, Delimiter, columns, DateFormat, TimeFormat,
                                            DecimalSeparator, WithHeaders && !ColumnNames, false);
  RowsAffected = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
}

void TDataQuery::ExecuteVerifyTable() {
  if (SkippedWhenMissing(*this)) return;
  AttachStepAndLog();
  // Verify and repair share RepairTable; the first argument is what tells them apart.
  TargetCursor->RepairTable(true, false, false, false);
}

void TDataQuery::ExecuteRepairTable() {
  if (SkippedWhenMissing(*this)) return;
  AttachStepAndLog();
  TargetCursor->RepairTable(false, false, false, ForceIndexRebuild);
}

void TDataQuery::ExecuteUpgradeTable() {
  if (SkippedWhenMissing(*this)) return;
  AttachStepAndLog();
  TargetCursor->UpgradeTable();
}

void TDataQuery::ExecuteDropTable() {
  if (SkippedWhenMissing(*this)) return;
  TargetCursor->DeleteTable();
}

void TDataQuery::ExecuteRenameTable() {
  if (SkippedWhenMissing(*this)) return;
  TargetCursor->RenameTable(NewName);
}

void TDataQuery::ExecuteCreateIndex() {
  TDataCursor& cursor = *TargetCursor;
  if (IfNotExists) {
    // The existence check opens the table shared, so a statement that finds its index already
    // there needs no exclusive access.
    cursor.Exclusive = false;
    bool exists = false;
    {
      // The inner scope closes the cursor before Exclusive is set again; the second open below is
      // the one that takes the table exclusively.
      TOpenScope open(cursor);
      exists = cursor.IndexExists(IndexDescriptors[0].Name);
    }
    if (exists) return;
    cursor.Exclusive = true;
  }
  TOpenScope open(cursor);
  AttachProgress();
  AttachDataLost();
  cursor.AddSecondaryIndex(IndexDescriptors[0]);
}

void TDataQuery::ExecuteDropIndex() {
  TDataCursor& cursor = *TargetCursor;
  TOpenScope open(cursor);
  if (AnsiSameText(IndexName, "PRIMARY")) {
    // A default primary index means no defined one is left to drop, so IF EXISTS ends here
    // quietly.
    if (IfExists && cursor.IsDefaultPrimaryIndex()) return;
    cursor.DeleteIndex("");
    return;
  }
  if (IfExists && !cursor.IndexExists(IndexName)) return;
  cursor.DeleteIndex(IndexName);
}

}  // namespace tolvan
