// SQL statement requests: statements made on a database of the session,
// prepared and executed with the client's parameter values, their result
// saved into a table (with the create right there), and freed. A SELECT's
// result cursor is named to the client like any cursor of the session.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/pathutils.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sql/dataquery.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/datatable.h"
#include "server/configuration.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

constexpr int64_t kParamCountVersion = 40300;
constexpr int64_t kStartPositionVersion = 40900;
constexpr int64_t kPlanVersion = 41100;
constexpr int64_t kTransactionTablesVersion = 40600;
constexpr int64_t kResultHandleVersion = 42400;
constexpr uint16_t kMaxParams = 1024;
constexpr size_t kBlobValueItem = 9;

// The parameter list: count, descriptors, then the value items, laid out
// as the engine binds them (a BLOB's bytes in a copy of their own, named by
// index in its slot). Everything is checked against the payload before it
// is sized; the engine checks types, sizes and offsets.
TEngineParams ReadParams(TDataRequest& r, uint16_t& count) {
  count = r.Items.ReadU16();
  if (count > kMaxParams) RaiseError(TOLVAN_UNCOMPRESS);
  TEngineParams params;
  params.Descriptors.resize(count);
  for (auto& desc : params.Descriptors) r.Items.ReadExact(desc.data(), desc.size());
  for (const auto& stored : params.Descriptors) {
    const TFieldDescriptor desc = DecodeFieldDescriptor(stored.data());
    auto item = r.Items.Next();
    const bool blob = desc.FieldType == fldBLOB;
    if (blob ? item.size() != kBlobValueItem : item.size() != size_t{desc.PhysicalSize} + 1)
      RaiseError(TOLVAN_UNCOMPRESS);
    const size_t end = size_t{desc.Offset} + item.size();
    if (params.Buffer.size() < end) params.Buffer.resize(end);
    std::copy(item.begin(), item.end(), params.Buffer.begin() + desc.Offset);
    if (!blob) continue;
    auto bytes = r.Items.Next();
    if (bytes.size() != GetLE32(item.data() + 1)) RaiseError(TOLVAN_UNCOMPRESS);
    PutLE32(params.Buffer.data() + desc.Offset + 5,
            static_cast<uint32_t>(params.BlobCopies.size()));
    params.BlobCopies.emplace_back(bytes.begin(), bytes.end());
  }
  return params;
}

void CreateStatement(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  TQueryStatement& statement = r.Objects.CreateStatement(database);
  try {
    r.Begin();
    r.Reply.WriteU32(r.Objects.HandleOf(statement));
  } catch (...) {
    r.Objects.FreeStatement(statement);
    throw;
  }
}

// The result description of a prepared SELECT.
void WriteResult(TDataRequest& r, TQueryStatement& statement) {
  TDataCursor* cursor = statement.GetResultCursor();
  if (statement.ResultLive) {
    const std::string name = cursor ? cursor->GetDatabaseName() : std::string();
    r.Reply.WriteText(name.substr(0, 255));
    if (r.ClientVersion >= kResultHandleVersion) r.Reply.WriteU32(statement.Directory->Handle());
  }
  if (!cursor || !cursor->IsOpen()) {
    r.Reply.WriteU32(0);
    return;
  }
  r.Reply.WriteU32(cursor->Handle());
  r.Reply.WriteText(cursor->GetTableName());
  r.Reply.WriteByte(cursor->Exclusive ? 1 : 0);
  r.Reply.WriteByte(cursor->Temporary ? 1 : 0);
  r.Reply.WriteByte(statement.ResultLive ? 1 : 0);
  r.Reply.WriteByte(statement.ResultIsSourceCursor ? 1 : 0);
  if (!statement.ResultLive || cursor->Table()->OpenCount() == 1) {
    const uint32_t rights = statement.ResultLive && statement.Directory
                                ? r.Objects.RightsByName(*statement.Directory)
                                : TConfiguration::AllRights();
    const bool writable =
        (rights >> drInsert & 1u) || (rights >> drUpdate & 1u) || (rights >> drDelete & 1u);
    r.WriteTableStructure(*cursor, !writable || cursor->Table()->IsReadOnly());
  }
  r.WriteCursorState(*cursor);
  r.Reply.WriteByte(cursor->GetIndexSlot());
  if (statement.ResultLive && !statement.SelectAll) {
    r.Reply.WriteU16(cursor->GetFieldCount());
    std::vector<uint8_t> desc(FieldDescriptorSize);
    for (int32_t i = 1; i <= cursor->GetFieldCount(); ++i) {
      const TFieldDescriptor& field = cursor->GetFieldDescByIndex(i);
      std::fill(desc.begin(), desc.end(), 0);
      EncodeFieldDescriptor(field, desc.data());
      r.Reply.WriteItem(desc.data(), desc.size());
      if (field.Computed) {
        r.Reply.WriteU32(0);
        r.Reply.WriteItem(nullptr, 0);
      }
    }
  }
}

// Prepares or runs the statement: its result cursor starts as a fresh one,
// and whatever cursor the statement holds afterwards (another one, or none
// after a failure) is the one its handle names.
template <typename Run>
void RunTracked(TDataRequest& r, TQueryStatement& statement, Run run) {
  r.Objects.ResetResult(statement);
  try {
    run();
  } catch (...) {
    r.Objects.TrackResult(statement);
    throw;
  }
  r.Objects.TrackResult(statement);
}

void PrepareStatement(TDataRequest& r) {
  TQueryStatement& statement = r.Named(r.Objects.Statement(r.ReadHandle()));
  const uint32_t length = r.Items.ReadU32();
  auto bytes = r.Items.Next();
  if (bytes.size() != length) RaiseError(TOLVAN_UNCOMPRESS);
  // The text ends at its first zero byte.
  std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
  const bool live = r.ReadFlag();
  const auto maxRows = static_cast<int32_t>(r.Items.ReadU32());
  int32_t line = 1;
  int32_t column = 1;
  if (r.ClientVersion >= kStartPositionVersion) {
    line = static_cast<int32_t>(r.Items.ReadU32());
    column = static_cast<int32_t>(r.Items.ReadU32());
  }
  r.Objects.CheckNotBusy(&statement);
  statement.RequestLive = live;
  statement.SetMaxRowCount(maxRows);
  RunTracked(r, statement, [&] { statement.Prepare(text, line, column); });
  r.Begin();
  r.Reply.WriteByte(statement.Kind);
  r.Reply.WriteByte(statement.ResultLive ? 1 : 0);
  r.Reply.WriteByte(statement.ResultIsSourceCursor ? 1 : 0);
  r.Reply.WriteByte(statement.SelectAll ? 1 : 0);
  if (r.ClientVersion > kParamCountVersion)
    r.Reply.WriteU32(static_cast<uint32_t>(statement.ParamCount));
  if (statement.Kind == skSelect)
    WriteResult(r, statement);
  else
    r.Reply.WriteText(statement.TableName.substr(0, 255));
}

// The callbacks the client asked for, as far as the statement's kind makes
// them; a wish not made (or not meant for the kind) leaves none behind.
void InstallCallbacks(TDataRequest& r, TQueryStatement& statement, bool progress, bool dataLost,
                      bool log) {
  statement.QueryProgressHandler = nullptr;
  statement.ProgressHandler = nullptr;
  statement.StepProgressHandler = nullptr;
  statement.DataLostHandler = nullptr;
  statement.LogHandler = nullptr;
  switch (statement.Kind) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      if (progress) statement.QueryProgressHandler = r.QueryProgressCallback();
      break;
    case skAlterTable:
    case skCreateIndex:
      if (progress) statement.ProgressHandler = r.ProgressCallback();
      if (dataLost) statement.DataLostHandler = r.DataLostCallback();
      break;
    case skOptimizeTable:
    case skExportTable:
    case skImportTable:
      if (progress) statement.ProgressHandler = r.ProgressCallback();
      break;
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
      if (progress) statement.StepProgressHandler = r.StepCallback();
      if (log) statement.LogHandler = r.LogCallback();
      break;
    default: break;
  }
}

void ExecuteStatement(TDataRequest& r) {
  TQueryStatement& statement = r.Named(r.Objects.Statement(r.ReadHandle()));
  uint16_t count = 0;
  const TEngineParams params = ReadParams(r, count);
  const bool plan = r.ClientVersion >= kPlanVersion && r.ReadFlag();
  const bool progress = r.ReadFlag();
  const bool dataLost = r.ReadFlag();
  const bool log = r.ReadFlag();
  InstallCallbacks(r, statement, progress, dataLost, log);
  if (count > 0 || statement.ParamCount > 0) statement.BindParams(params, count);
  TDataCursor* result = nullptr;
  RunTracked(r, statement, [&] { statement.Execute(result, plan); });
  r.Begin();
  r.Reply.WriteDouble(statement.ExecutionTime);
  r.Reply.WriteU32(static_cast<uint32_t>(statement.RowsAffected));
  if (plan) {
    const std::string text = statement.GetPlanText();
    r.Reply.WriteU32(static_cast<uint32_t>(text.size()));
    r.Reply.WriteText(text);
  }
  if (statement.Kind == skSelect) {
    if (TDataCursor* cursor = statement.GetResultCursor()) r.WriteCursorState(*cursor);
  } else if (statement.Kind == skStartTransaction && r.ClientVersion >= kTransactionTablesVersion) {
    const auto& tables = statement.Query ? statement.Query->TransactionTables : std::nullopt;
    r.Reply.WriteU32(tables ? static_cast<uint32_t>(tables->size()) : 0);
    if (tables)
      for (const auto& table : *tables) r.Reply.WriteText(table.substr(0, 255));
  }
}

void FreeStatement(TDataRequest& r) {
  r.Objects.FreeStatement(r.Objects.Statement(r.ReadHandle()));
  r.Begin();
}

void SaveResult(TDataRequest& r) {
  TQueryStatement& statement = r.Named(r.Objects.Statement(r.ReadHandle()));
  std::string database = r.Items.ReadShortText();
  const std::string table = r.Items.ReadShortText();
  // No name: the statement's own database, as a local save takes it.
  if (database.empty() && statement.Directory) database = statement.Directory->Name;
  const bool progress = r.ReadFlag();
  statement.ProgressHandler = progress ? r.ProgressCallback() : nullptr;
  // The destination must be a database of this server that the user may
  // create tables in; the statement's own database is not enough.
  const uint32_t rights = IsMemoryDatabase(database) ? TConfiguration::AllRights()
                                                     : r.Config.GetDatabaseRights(r.User, database);
  std::string folder;
  if (!IsMemoryDatabase(database) && !r.Config.GetDatabasePath(r.User, database, folder)) {
    TErrorContext context;
    context.Database = database;
    RaiseError(TOLVAN_REMOTENODB, context);
  }
  if (!(rights >> drCreate & 1u)) {
    TErrorContext context;
    context.User = r.User;
    context.Database = database;
    RaiseError(TOLVAN_REMOTENOTAUTH, context);
  }
  // The copy goes to the database's folder: its name means nothing to the
  // engine, which took it for a folder under the server's own.
  statement.SaveResult(IsMemoryDatabase(database) ? std::string("Memory") : folder, table);
  r.Begin();
}

constexpr TDataRoute kRoutes[] = {
    {REQUEST_CREATESTMT, CreateStatement},   {REQUEST_PREPARESTMT, PrepareStatement},
    {REQUEST_EXECUTESTMT, ExecuteStatement}, {REQUEST_FREESTMT, FreeStatement},
    {REQUEST_SAVERESULT, SaveResult},
};

}  // namespace

std::span<const TDataRoute> StatementRoutes() { return kRoutes; }

}  // namespace tolvan
