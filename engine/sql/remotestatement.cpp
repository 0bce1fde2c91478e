// The remote branch of the SQL statement handle: the statement lives on the
// database server, which the handle asks to create, prepare, execute, save
// and free it. A prepared SELECT's result is a remote cursor opened from the
// prepare reply and brought up to date by each execute reply. While the
// server works it may call back (progress, log, data lost); the handle
// answers through the statement's handlers.
//
// Replies, after the reply code:
//
// | Request | Items                                                           |
// |---------|-----------------------------------------------------------------|
// | create  | statement handle (u32)                                          |
// | prepare | kind, live, source cursor, select all (bytes); parameter count   |
// |         | (u32); a SELECT: the result (below); others: the table name     |
// | execute | seconds (double); rows (u32); plan length (u32) and plan when    |
// |         | asked; a SELECT: the result cursor's state; START TRANSACTION:  |
// |         | table count (u32) and one name per table                        |
//
// The result of a SELECT: for a live result the database name and its
// server handle; then the cursor's handle (0: no cursor, nothing follows),
// its table name and flags, the table structure when the server sends it,
// the cursor state, the index slot and, for a live result that does not
// select every column, the field definitions.
#include "engine/sql/remotestatement.h"

#include <algorithm>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sessions/remoteclient.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/remotechannel.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/remotecursor.h"

namespace tolvan {

namespace {

constexpr int64_t kTableNameVersion = 40100;
constexpr int64_t kParamCountVersion = 40300;
constexpr int64_t kTransactionTablesVersion = 40600;
constexpr int64_t kStartPositionVersion = 40900;
constexpr int64_t kPlanVersion = 41100;
constexpr int64_t kResultHandleVersion = 42400;
constexpr uint16_t kCallbackQueryProgress = 3;
constexpr uint16_t kNoCallback = 0xFFFF;
// The database a result that is not live is registered under.
constexpr const char* kRemoteQueryDatabase = "Remote_Query";

[[noreturn]] void RefuseParams(const std::string& location, const std::string& what) {
  TErrorContext context;
  context.Database = location;
  context.Message = "Invalid parameter values: " + what;
  RaiseError(TOLVAN_SQLEXEC, std::move(context));
}

std::vector<std::string> PlanLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

void WriteStatementParams(TFrameWriter& items, const TEngineParams& params, size_t count,
                          const std::string& location) {
  count = std::min(count, params.Descriptors.size());
  if (count > MaxEngineParams) RefuseParams(location, "more than 1024 parameters");
  // Every slot is checked first, so a refused form writes nothing.
  std::vector<TFieldDescriptor> descs;
  descs.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const TFieldDescriptor desc = DecodeFieldDescriptor(params.Descriptors[i].data());
    const bool blob = desc.FieldType == fldBLOB;
    const size_t size = blob ? ParamBlobSlotSize : desc.PhysicalSize;
    if (size_t{desc.Offset} + 1 + size > params.Buffer.size())
      RefuseParams(location, "slot of parameter " + std::to_string(i + 1) + " outside the buffer");
    const uint8_t* slot = params.Buffer.data() + desc.Offset;
    if (blob && slot[0] != 0) {
      const uint32_t copy = GetLE32(slot + 5);
      if (copy >= params.BlobCopies.size() || params.BlobCopies[copy].size() != GetLE32(slot + 1))
        RefuseParams(location, "BLOB of parameter " + std::to_string(i + 1) + " missing");
    }
    descs.push_back(desc);
  }
  items.WriteU16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i)
    items.WriteItem(params.Descriptors[i].data(), params.Descriptors[i].size());
  for (const TFieldDescriptor& desc : descs) {
    const uint8_t* slot = params.Buffer.data() + desc.Offset;
    if (desc.FieldType != fldBLOB) {
      items.WriteItem(slot, size_t{desc.PhysicalSize} + 1);
      continue;
    }
    // A NULL BLOB goes with length 0 and no bytes, whatever its slot holds.
    uint8_t copy[1 + ParamBlobSlotSize] = {};
    std::copy(slot, slot + sizeof copy, copy);
    if (slot[0] == 0) PutLE32(copy + 1, 0);
    items.WriteItem(copy, sizeof copy);
    if (slot[0] == 0) {
      items.WriteItem(nullptr, 0);
    } else {
      const auto& bytes = params.BlobCopies[GetLE32(slot + 5)];
      items.WriteItem(bytes.data(), bytes.size());
    }
  }
}

// ---- The handle -----------------------------------------------------------------

void TQueryStatement::RemoteCreate() {
  Remote_ = true;
  TRemoteRequest request(Directory->Session, REQUEST_CREATESTMT);
  request.Items().WriteU32(Directory->ServerHandle);
  Handle = RunRemote(request, false).ReadU32();
}

void TQueryStatement::RemoteFree() noexcept {
  CloseRemoteResult();
  FreeServerStatement();
}

void TQueryStatement::FreeServerStatement() noexcept {
  RemoteParams_.reset();
  if (Handle == 0 || !Directory) return;
  const uint32_t handle = Handle;
  Handle = 0;
  // After a logout the server has freed the session's statements.
  if (!Directory->OwnerSession().Client().LoggedIn()) return;
  try {
    TRemoteRequest request(Directory->Session, REQUEST_FREESTMT);
    request.Items().WriteU32(handle);
    request.Run();
  } catch (...) {
    // The server frees the statement with the session.
  }
}

TReplyReader& TQueryStatement::RunRemote(TRemoteRequest& request, bool changesNothing) {
  TReplyReader* reply = &request.Run(changesNothing);
  for (uint16_t kind; (kind = request.CallbackKind()) != kNoCallback;) {
    switch (kind) {
      case kCallbackProgress: DoProgress(reply->ReadU16()); break;
      case kCallbackQueryProgress: {
        const uint16_t percent = reply->ReadU16();
        // A handler that leaves Abort alone answers what the server sent.
        bool abort = reply->ReadByte() != 0;
        if (QueryProgressHandler) QueryProgressHandler(percent, abort);
        request.Answer().WriteByte(abort ? 1 : 0);
        reply = &request.Continue();
        continue;
      }
      case kCallbackStep: {
        const std::string step = reply->ReadShortText();
        DoStepProgress(step, reply->ReadU16());
        break;
      }
      case kCallbackLog: DoLog(reply->ReadText()); break;
      case kCallbackDataLost: {
        const uint8_t cause = reply->ReadByte();
        const std::string context = reply->ReadText();
        bool keepGoing = reply->ReadByte() != 0;
        bool stopAsking = reply->ReadByte() != 0;
        DoDataLost(cause, context, keepGoing, stopAsking);
        TFrameWriter& answer = request.Answer();
        answer.WriteByte(keepGoing ? 1 : 0);
        answer.WriteByte(stopAsking ? 1 : 0);
        reply = &request.Continue();
        continue;
      }
      default: {
        // A callback a statement does not know: the request cannot go on.
        TErrorContext context;
        context.Server = Directory->Session.GetRemoteLocation();
        RaiseError(TOLVAN_REMOTECALLBACKERR, std::move(context));
      }
    }
    reply = &request.Next();
  }
  return *reply;
}

void TQueryStatement::RemotePrepare(const std::string& text, int32_t startLine,
                                    int32_t startColumn) {
  CloseRemoteResult();
  RemoteParams_.reset();
  ParamsBound = false;
  ParamCount = 0;
  Kind = 0;
  SelectAll = ResultLive = ResultIsSourceCursor = false;
  TableName.clear();
  if (!Directory) {
    TErrorContext context;
    context.Database = Location_;
    context.Message = "The statement's database is closed";
    RaiseError(TOLVAN_SQLEXEC, std::move(context));
  }
  const int64_t version = Directory->Session.ServerVersion;
  TRemoteRequest request(Directory->Session, REQUEST_PREPARESTMT);
  TFrameWriter& items = request.Items();
  items.WriteU32(Handle);
  items.WriteU32(static_cast<uint32_t>(text.size()));
  items.WriteText(text);
  items.WriteByte(RequestLive ? 1 : 0);
  items.WriteU32(static_cast<uint32_t>(MaxRowCount));
  PreparedText_ = text;
  PreparedLine_ = startLine;
  PreparedColumn_ = startColumn;
  PreparedRowLimit_ = MaxRowCount;
  if (version >= kStartPositionVersion) {
    items.WriteU32(static_cast<uint32_t>(startLine));
    items.WriteU32(static_cast<uint32_t>(startColumn));
  }
  // Preparing again replaces what the first one made on the server.
  TReplyReader& reply = RunRemote(request, true);
  const uint8_t kind = reply.ReadByte();
  ResultLive = reply.ReadByte() != 0;
  ResultIsSourceCursor = reply.ReadByte() != 0;
  SelectAll = reply.ReadByte() != 0;
  if (version > kParamCountVersion) ParamCount = static_cast<int32_t>(reply.ReadU32());
  if (kind == skSelect)
    OpenRemoteResult(reply);
  else if (version >= kTableNameVersion)
    TableName = reply.ReadShortText();
  Kind = kind;
}

void TQueryStatement::OpenRemoteResult(TReplyReader& reply) {
  TDataSession& session = Directory->OwnerSession();
  uint32_t serverHandle = 0;
  if (ResultLive) {
    ResultDatabaseName = reply.ReadShortText();
    if (session.ServerVersion >= kResultHandleVersion) serverHandle = reply.ReadU32();
  } else {
    ResultDatabaseName = kRemoteQueryDatabase;
  }
  // Registered by name only: the server opened the database for the
  // statement, and it goes with the statement.
  ResultDirectory_ = &session.OpenDataDirectory(ResultDatabaseName, "", false, true);
  if (ResultDirectory_ != Directory) ResultDirectory_->AddUser(*this);
  if (ResultDirectory_->ServerHandle == 0) ResultDirectory_->ServerHandle = serverHandle;
  // No cursor (a SELECT ... INTO): the handle is 0 and nothing follows.
  TReplyReader probe = reply;
  if (probe.ReadU32() == 0) {
    reply.ReadU32();
    return;
  }
  ResultCursor_ = std::make_unique<TDataCursor>(*ResultDirectory_, true);
  ResultCursor_->ReadCursorInfo(reply);
  ResultCursor_->Open(1);
  if (ResultLive && !SelectAll) ResultCursor_->ReadFieldDefs(reply);
}

void TQueryStatement::CloseRemoteResult() noexcept {
  ResultCursor_.reset();
  if (!ResultDirectory_) return;
  TDataDirectory* directory = ResultDirectory_;
  ResultDirectory_ = nullptr;
  if (directory != Directory) directory->RemoveUser(*this);
  directory->OwnerSession().CloseDataDirectory(*directory, true);
}

void TQueryStatement::RemoteExecute(TDataCursor*& cursor, bool planWanted) {
  cursor = nullptr;
  if (!Directory || Kind == 0) {
    TErrorContext context;
    context.Database = Location_;
    context.Message = "No statement prepared";
    RaiseError(TOLVAN_SQLEXEC, std::move(context));
  }
  if (Kind == skSelect && MaxRowCount != PreparedRowLimit_) ApplyRemoteRowLimit();
  const int64_t version = Directory->Session.ServerVersion;
  PlanWanted = planWanted && version >= kPlanVersion;
  Plan.clear();
  TRemoteRequest request(Directory->Session, REQUEST_EXECUTESTMT);
  TFrameWriter& items = request.Items();
  items.WriteU32(Handle);
  if (RemoteParams_)
    WriteStatementParams(items, *RemoteParams_, RemoteParamCount_, Location_);
  else
    items.WriteU16(0);
  if (version >= kPlanVersion) {
    items.WriteByte(PlanWanted ? 1 : 0);
    items.WriteByte(ProgressWanted() ? 1 : 0);
    items.WriteByte(DataLostHandler ? 1 : 0);
    items.WriteByte(LogHandler ? 1 : 0);
  }
  // A SELECT only reads: after a lost reply it is sent again.
  TReplyReader& reply = RunRemote(request, Kind == skSelect);
  ExecutionTime = reply.ReadDouble();
  RowsAffected = static_cast<int32_t>(reply.ReadU32());
  if (PlanWanted) {
    const uint32_t length = reply.ReadU32();
    const std::string text = reply.ReadText();
    if (text.size() != length) RaiseError(TOLVAN_UNCOMPRESS);
    Plan = PlanLines(text);
  }
  switch (Kind) {
    case skSelect:
      if (ResultCursor_ && !reply.AtEnd()) ResultCursor_->ReadStatementState(reply);
      cursor = ResultCursor_.get();
      break;
    case skStartTransaction: {
      // The server runs the transaction; the database here records it.
      bool restricted = false;
      if (version >= kTransactionTablesVersion) {
        const uint32_t count = reply.ReadU32();
        for (uint32_t i = 0; i < count; ++i) reply.ReadShortText();
        restricted = count > 0;
      }
      if (!Directory->InTransaction) {
        Directory->InTransaction = true;
        Directory->RestrictedTransaction = restricted;
      }
      break;
    }
    case skRollback:
    case skCommit: Directory->InTransaction = false; break;
    default: break;
  }
}

void TQueryStatement::ApplyRemoteRowLimit() {
  std::unique_ptr<TEngineParams> params = std::move(RemoteParams_);
  const size_t count = RemoteParamCount_;
  const bool bound = ParamsBound;
  RemotePrepare(std::string(PreparedText_), PreparedLine_, PreparedColumn_);
  RemoteParams_ = std::move(params);
  RemoteParamCount_ = count;
  ParamsBound = bound;
}

bool TQueryStatement::ProgressWanted() const {
  switch (Kind) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete: return static_cast<bool>(QueryProgressHandler);
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable: return static_cast<bool>(StepProgressHandler);
    default: return static_cast<bool>(ProgressHandler);
  }
}

void TQueryStatement::RemoteSaveResult(const std::string& databaseName,
                                       const std::string& tableName) {
  TRemoteRequest request(Directory->Session, REQUEST_SAVERESULT);
  request.Items().WriteU32(Handle);
  // No name is the statement's own database, named as the server knows it.
  const std::string& database = databaseName.empty() ? Directory->Name : databaseName;
  request.Items().WriteText(database.substr(0, 255));
  request.Items().WriteText(tableName.substr(0, 255));
  request.Items().WriteByte(ProgressHandler ? 1 : 0);
  RunRemote(request, false);
}

}  // namespace tolvan
