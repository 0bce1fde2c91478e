/*
 * Carries one data request from its numeric code to a handler and supplies what handlers share.
 * TConnection::DataRequest finds the handler, binds the session's objects to the serving
 * connection, runs the handler and undoes the binding when the outermost request ends. In between,
 * a TDataRequest reads length-checked items, tests rights and writes the common reply groups. The
 * callbacks it hands out look up the session's current connection at each call, so they keep
 * working when another connection takes the session over.
 */
#include "server/datarequest.h"

#include <algorithm>
#include <array>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/tables/datatable.h"
#include "server/configuration.h"
#include "server/connection.h"
#include "server/server.h"

namespace tolvan {

namespace {

constexpr int64_t kTableDescriptionVersion = 41600;
// Header offsets of the counts that size the table structure block.
constexpr size_t kFieldCountOffset = 47;
// Indexes the header filled by GetIndexHeader, whereas the field count is read from the data
// file's header.
constexpr size_t kSecondaryCountOffset = 33;
// WriteTableStructure sends this slot by itself after the others, so its loop over secondary slots
// must stop at 30.
constexpr uint8_t kTextIndexSlot = 31;

}  // namespace

namespace {

// Both tests are needed before a handler goes through Table(). The same reference comes back, so a
// read and its check fit in one expression.
TDataCursor& RequireOpen(TDataCursor& cursor) {
  if (!cursor.IsOpen() || cursor.Table() == nullptr) RaiseError(TOLVAN_REMOTEINVREQUEST);
  return cursor;
}

}  // namespace

TDataCursor& TDataRequest::ReadOpenCursor() { return RequireOpen(ReadCursor()); }

TDataCursor& TDataRequest::ReadOpenCursor(TDatabaseRight right) {
  TDataCursor& cursor = ReadCursor();
  CheckCursorRight(cursor, right);
  return RequireOpen(cursor);
}

uint32_t TDataRequest::ReadCount(size_t itemWidth, uint32_t limit) {
  const uint32_t count = Items.ReadU32();
  // Checked first because it also bounds the loop below. With itemWidth 4 and a count of 3, items
  // of 4, 4 and 2 bytes fail at the third.
  if (count > limit) RaiseError(TOLVAN_UNCOMPRESS);
  // Walk a copy of the reader over the items the count announces: a count
  // the payload does not back fails before anything is sized from it.
  TReplyReader probe = Items;
  for (uint32_t i = 0; i < count; ++i)
    if (probe.Next().size() < itemWidth) RaiseError(TOLVAN_UNCOMPRESS);
  // Only the probe has moved, so Items still stands at the first announced item for the caller to
  // read.
  return count;
}

// Memory is reserved for count before any text is read, so count should already have passed
// ReadCount.
std::vector<std::string> TDataRequest::ReadTexts(uint32_t count) {
  std::vector<std::string> texts;
  texts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) texts.push_back(Items.ReadShortText());
  return texts;
}

// A shorter or a longer item is refused alike, because the engine takes the bytes as a whole
// record buffer. The result is a copy the handler owns.
std::vector<uint8_t> TDataRequest::ReadRecord(const TDataCursor& cursor) {
  auto bytes = Items.Next();
  if (bytes.size() != cursor.GetRecordBufferLength()) RaiseError(TOLVAN_UNCOMPRESS);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> TDataRequest::ReadBookmark(const TDataCursor& cursor) {
  auto bytes = Items.Next();
  if (bytes.size() != cursor.GetBookmarkSize()) RaiseError(TOLVAN_UNCOMPRESS);
  return {bytes.begin(), bytes.end()};
}

// Takes three items from the request: bookmark, BOF flag, EOF flag. They are consumed even when
// the cursor is closed, so that the reader stands at the handler's own items either way.
void TDataRequest::SyncPosition(TDataCursor& cursor) {
  const std::vector<uint8_t> bookmark = ReadBookmark(cursor);
  const bool bof = ReadFlag();
  const bool eof = ReadFlag();
  if (cursor.IsOpen()) cursor.SyncToBookmark(bookmark, bof, eof);
}

void TDataRequest::CheckRight(const TDataDirectory& database, TDatabaseRight right) const {
  // The right is a bit number, not a mask. With rights 5 (bits 0 and 2), drUpdate gives 5 >> 2 = 1
  // and passes, while drInsert gives 5 >> 1 = 2, whose low bit is 0, and raises the error.
  if ((Objects.Rights(database) >> right) & 1u) return;
  TErrorContext context;
  context.User = User;
  context.Database = database.Name;
  RaiseError(TOLVAN_REMOTENOTAUTH, context);
}

// Rights held on the cursor itself are enough. Otherwise the database's rights decide, and the
// error then names that database.
void TDataRequest::CheckCursorRight(const TDataCursor& cursor, TDatabaseRight right) const {
  if ((Objects.RightsOf(cursor) >> right) & 1u) return;
  CheckRight(Objects.DatabaseOf(cursor), right);
}

// The order of the writes is the layout the client reads, so items can't be moved or left out.
// Without a table the counts go out as zeros instead of being skipped.
void TDataRequest::WriteCursorState(TDataCursor& cursor) {
  TDataTable* table = cursor.Table();
  uint32_t count = 0;
  uint32_t total = 0;
  if (table) {
    total = table->DataFile().GetRecordCount();
    // The visible count comes from the narrowest source in use: the bitmap if one is needed, else
    // the active navigator, else the whole table. With 500 records and a navigator over 40, count
    // is 40 and total stays 500.
    if (cursor.IsBitmapNeeded())
      count = cursor.GetVisibleRecordCount();
    else if (const TBTreeNavigator* nav = cursor.Navigator())
      count = nav->GetRecordCount();
    else
      count = total;
  }
  Reply.WriteU32(cursor.GetPosition());
  Reply.WriteU32(cursor.GetPhysicalRecordNumber());
  Reply.WriteU32(count);
  Reply.WriteU32(table ? cursor.GetPhysicalRecordCount() : 0);
  Reply.WriteU32(table ? cursor.GetLastAutoIncValue() : 0);
  Reply.WriteDouble(table ? cursor.GetTableLastUpdated() : 0.0);
  Reply.WriteU32(total);
  // Written in place: a read-ahead writes one state per record.
  std::array<uint8_t, MaxKeyBufferSize> bookmark;
  const size_t size = cursor.GetBookmarkSize();
  cursor.WriteBookmark(std::span(bookmark).first(size));
  // Bookmark, BOF and EOF leave in the same order in which SyncPosition reads them back.
  Reply.WriteItem(bookmark.data(), size);
  Reply.WriteByte(cursor.IsBOF() ? 1 : 0);
  Reply.WriteByte(cursor.IsEOF() ? 1 : 0);
}

// The cursor must have a table, which is dereferenced unchecked. The client sizes its reading from
// counts inside the headers sent here, so the number of descriptors written must agree with them.
void TDataRequest::WriteTableStructure(TDataCursor& cursor, bool readOnly) {
  TDataTable& table = *cursor.Table();
  Reply.WriteByte(readOnly ? 1 : 0);
  Reply.WriteByte(table.IsReadOnlyFiles() ? 1 : 0);
  const auto& dataHeader = table.DataFile().GetHeader();
  Reply.WriteItem(dataHeader.data(), dataHeader.size());
  // An extra item, sent only to clients new enough to expect it. An older client would take it for
  // the first field descriptor.
  if (ClientVersion >= kTableDescriptionVersion)
    Reply.WriteText(cursor.GetTableDescription().substr(0, 255));
  std::array<uint8_t, FieldDescriptorSize> desc{};
  // Low byte first: bytes 0x2C and 0x01 give 0x012C, or 300 fields.
  const uint16_t fields = static_cast<uint16_t>(dataHeader[kFieldCountOffset] |
                                                (dataHeader[kFieldCountOffset + 1] << 8));
  // Fields count from 1. The counter is wider than fields, so the loop also ends at 65535.
  for (int32_t i = 1; i <= fields; ++i) {
    desc.fill(0);
    // A missing descriptor still goes out, as zeros, which keeps the number of items equal to the
    // header's count.
    if (const TFieldDescriptor* field = cursor.GetTableFieldDescByIndex(i))
      EncodeFieldDescriptor(*field, desc.data());
    Reply.WriteItem(desc.data(), desc.size());
  }
  std::array<uint8_t, TableHeaderSize> header{};
  cursor.GetIndexHeader(header);
  Reply.WriteItem(header.data(), header.size());
  auto writeIndex = [&](uint8_t slot) {
    std::array<uint8_t, IndexDescriptorSize> index{};
    if (const TIndexDescriptor* d = cursor.GetIndexDesc(slot))
      EncodeIndexDescriptor(*d, index.data());
    Reply.WriteItem(index.data(), index.size());
  };
  // Slot 0 is always sent, so a count of 2 writes slots 0, 1 and 2 and then the text slot, four
  // descriptors in all. The cap at 30 keeps the text slot from being sent twice.
  const uint8_t secondary = std::min<uint8_t>(header[kSecondaryCountOffset], kTextIndexSlot - 1);
  for (uint8_t slot = 0; slot <= secondary; ++slot) writeIndex(slot);
  writeIndex(kTextIndexSlot);
  // The buffer is reused, so it is cleared to keep index header bytes out of the BLOB header.
  header.fill(0);
  cursor.GetBlobHeader(header);
  Reply.WriteItem(header.data(), header.size());
}

std::function<void(uint16_t)> TDataRequest::ProgressCallback() {
  // Captures the session's objects instead of this, because the request ends with DataRequest
  // while an engine object may hold the callback longer. The objects must outlive the callback.
  TSessionObjects* objects = &Objects;
  return [objects](uint16_t percent) {
    if (TConnection* c = objects->Connection)
      c->Callback(
          2, [&](TFrameWriter& w) { w.WriteU16(percent); }, nullptr);
  };
}

std::function<void(const std::string&, uint16_t)> TDataRequest::StepCallback() {
  TSessionObjects* objects = &Objects;
  return [objects](const std::string& step, uint16_t percent) {
    if (TConnection* c = objects->Connection)
      c->Callback(
          4,
          [&](TFrameWriter& w) {
            // Cuts the step to 255 characters before it is framed; the percent follows as a
            // separate value.
            w.WriteText(step.substr(0, 255));
            w.WriteU16(percent);
          },
          nullptr);
  };
}

std::function<void(const std::string&)> TDataRequest::LogCallback() {
  TSessionObjects* objects = &Objects;
  return [objects](const std::string& line) {
    if (TConnection* c = objects->Connection)
      c->Callback(
          5, [&](TFrameWriter& w) { w.WriteText(line.substr(0, 255)); }, nullptr);
  };
}

std::function<void(uint16_t, bool&)> TDataRequest::QueryProgressCallback() {
  TSessionObjects* objects = &Objects;
  return [objects](uint16_t percent, bool& abort) {
    // With no connection nobody can answer, so the query is aborted rather than left to run.
    if (TConnection* c = objects->Connection)
      c->QueryProgressCallback(percent, abort);
    else
      abort = true;
  };
}

TDataRequest::TDataLostAnswer TDataRequest::DataLostCallback() {
  TSessionObjects* objects = &Objects;
  return [objects](uint8_t cause, const std::string& context, bool& keepGoing, bool& stopAsking) {
    // Without a client to ask, the answer is not to go on, so no data is dropped without consent.
    if (TConnection* c = objects->Connection)
      c->DataLostCallback(cause, context, keepGoing, stopAsking);
    else
      keepGoing = false;
  };
}

TCursorDataLostHandler TDataRequest::CursorDataLostCallback() {
  // Only swaps the last two arguments. Both are bool&, so the compiler would not notice a mix-up.
  return
      [ask = DataLostCallback()](uint8_t cause, const std::string& context, bool& stopAsking,
                                 bool& keepGoing) { ask(cause, context, keepGoing, stopAsking); };
}

namespace {

// Asks the client that serves the session now what to do with a change of
// a stream image that could not be applied.
class TStreamErrorCallback final : public IStreamErrorHandler {
 public:
  explicit TStreamErrorCallback(TSessionObjects& objects) : Objects_(objects) {}
  uint8_t StreamRecordError(uint32_t recordNumber, uint16_t recordSize, uint8_t changeKind,
                            bool retry, const ETOLVANEngineError& error,
                            std::span<uint8_t> newRecord,
                            std::span<const uint8_t> currentRecord) override {
    TConnection* c = Objects_.Connection;
    if (!c) return StreamActionFail;
    return c->StreamErrorCallback(recordNumber, changeKind, retry, error, newRecord, currentRecord,
                                  recordSize);
  }

 private:
  TSessionObjects& Objects_;
};

}  // namespace

IStreamErrorHandler* TDataRequest::StreamErrorCallback() {
  // Made on first use and owned by the session's objects, so the pointer cursors keep outlives
  // this request.
  if (!Objects.StreamErrors) Objects.StreamErrors = std::make_unique<TStreamErrorCallback>(Objects);
  return Objects.StreamErrors.get();
}

// Searches the families in the listed order and takes the first match, so a code registered twice
// reaches only the earlier handler.
TDataHandler FindDataHandler(uint16_t code) {
  for (auto routes :
       {DatabaseRoutes(), CursorRoutes(), RecordRoutes(), TableRoutes(), BlockRoutes(),
        FilterRoutes(), BlobRoutes(), StatementRoutes(), ServerInfoRoutes()})
    for (const TDataRoute& route : routes)
      if (route.Code == code) return route.Handler;
  return nullptr;
}

// ---- The connection's side ----

TSessionObjects& TConnection::SessionObjects() {
  // Created at the session's first data request and kept in the session, so open cursors survive a
  // change of connection.
  if (!Session_->Objects) {
    Session_->Objects = std::make_unique<TSessionObjects>(
        Server_.Engine(), Session_->PrivateFolder + "/memory/", Session_->PrivateFolder);
    Session_->Objects->InstallDatabaseHandlers(Server_.Config(), Session_->UserName);
  }
  return *Session_->Objects;
}

// Between requests nothing of the session reaches this connection.
static void EndDataRequests(TSessionObjects& objects) {
  // The handlers capture the connection, which may be gone before the session is used again.
  objects.Session().SetPasswordHandler(nullptr);
  objects.Session().SetProcedureProgressHandler(nullptr);
  objects.Connection = nullptr;
}

void TConnection::DataRequest(TReplyReader& items) {
  TDataHandler handler = FindDataHandler(RequestCode_);
  // An unknown code is answered before any session objects are created.
  if (!handler) return ReplyInvalidRequest();
  TSessionObjects& objects = SessionObjects();
  TDataRequest request(items, Reply_, objects, Server_.Config(), Session_->UserName, ClientVersion_,
                       Server_.FrameCap());
  // The engine asks this connection for passwords while its requests run;
  // a session taken over by another connection asks that one.
  if (Named_.empty()) {
    objects.Session().SetPasswordHandler([this] { return PasswordCallback(); });
    objects.Session().SetProcedureProgressHandler(
        [this](const std::string& status, uint16_t percent, bool& abort) {
          ProcedureProgressCallback(status, percent, abort);
        });
    objects.Connection = this;
  }
  // The outermost request owns the session's objects until it ends;
  // requests nested in a callback wait run inside it.
  const bool outermost = Named_.empty();
  if (outermost && !Server_.Sessions().BeginRequest(*Session_, *this)) {
    Close();
    return ReplyInvalidRequest();
  }
  // Stores a pointer to the list, not a copy, so objects the handler names later are seen too.
  Named_.push_back(&request.NamedObjects);
  // A destructor does the cleanup so that it also runs when the handler throws. It is declared
  // after request and so runs before the list it points to is destroyed.
  struct TEnd {
    TConnection& C;
    TSessionObjects& Objects;
    bool Outermost;
    ~TEnd() {
      C.Named_.pop_back();
      // A nested request stops here and leaves the handlers to the outer one. The outermost clears
      // them first and only then gives up the session, so a successor's handlers can't be wiped.
      if (!C.Named_.empty()) return;
      EndDataRequests(Objects);
      if (Outermost) C.Server_.Sessions().EndRequest(*C.Session_);
    }
  } end{*this, objects, outermost};
  handler(request);
}

}  // namespace tolvan
