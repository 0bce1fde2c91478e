// Remote cursor requests: the request of one cursor operation with the
// server's callbacks, the read-ahead block cache, and the remote branches of
// open, close, the cursor state and the moves that answer only the state.
#include "engine/tables/remotecursor.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/base/charset.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/expressions/expsave.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorfilter.h"
#include "engine/tables/datatable.h"
#include "engine/tables/streamimage.h"

namespace tolvan {

namespace {

constexpr uint16_t kNoCallback = 0xFFFF;

}  // namespace

bool LeavesCursorInPlace(uint16_t code) {
  switch (code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_GETDATAHEADER:
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB:
    case REQUEST_GETBLOBSIZE:
    case REQUEST_TEXTINDEXPARAMS:
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
    case REQUEST_CALLBACKRESPONSE: return true;
    default: return false;
  }
}

std::vector<uint8_t> ReadBoundedItem(TReplyReader& reply, size_t capacity) {
  auto item = reply.Next();
  if (item.size() > capacity) RaiseError(TOLVAN_UNCOMPRESS);
  return {item.begin(), item.end()};
}

// ---- Block cache ------------------------------------------------------------

// The bytes are copied as they came: each step's reads are checked against
// the copy's end, so a damaged entry fails the step that reaches it.
void TRemoteBlockCache::Fill(TReplyReader& reply) {
  const auto rest = reply.Rest();
  Bytes_.assign(rest.begin(), rest.end());
  Reader_ = TReplyReader(Bytes_.data(), Bytes_.size());
}

void TRemoteBlockCache::Clear() {
  Bytes_.clear();
  Reader_ = TReplyReader(nullptr, 0);
}

bool TRemoteBlockCache::HasFreshUnread() const {
  return HasUnread() && std::chrono::steady_clock::now() - FilledAt_ < kBlockFreshness;
}

uint32_t TRemoteBlockCache::NextSize(bool walkGoesOn, uint32_t readSize, uint32_t recordLength) {
  FilledAt_ = std::chrono::steady_clock::now();
  if (readSize > 1) return LastSize_ = readSize;
  const uint32_t cap = std::clamp<uint32_t>(kReadAheadBytes / (recordLength + kEntryStateBytes), 1,
                                            kMaxReadAheadRecords);
  LastSize_ = walkGoesOn && LastSize_ > 0 ? std::min(LastSize_ * 2, cap) : 1;
  return LastSize_;
}

// ---- One request --------------------------------------------------------------

TCursorRequest::TCursorRequest(TDataCursor& cursor, uint16_t code, bool withPosition)
    : Cursor_(cursor), Code_(code), Request_(cursor.GetSession(), code) {
  Items().WriteU32(cursor.RemoteHandle_);
  if (withPosition) {
    const std::vector<uint8_t> bookmark = cursor.GetBookmark();
    Items().WriteItem(bookmark.data(), bookmark.size());
    Items().WriteByte(cursor.Bof_ ? 1 : 0);
    Items().WriteByte(cursor.Eof_ ? 1 : 0);
  }
  if (!LeavesCursorInPlace(code)) cursor.LastMoveCode_ = code;
}

// A request that moves and fails, in sending, waiting or reading its reply,
// leaves the server's cursor where the client cannot tell.
TCursorRequest::~TCursorRequest() {
  if (std::uncaught_exceptions() > Exceptions_ && !LeavesCursorInPlace(Code_)) {
    Cursor_.ServerPlaceStale_ = true;
  }
}

TReplyReader& TCursorRequest::Run(bool changesNothing) {
  TReplyReader* reply = &Request_.Run(changesNothing);
  while (Request_.CallbackKind() != kNoCallback) reply = &Callback(*reply);
  return *reply;
}

TReplyReader& TCursorRequest::Callback(TReplyReader& reply) {
  TDataCursor& c = Cursor_;
  switch (Request_.CallbackKind()) {
    case kCallbackFilterTest: {
      std::vector<uint8_t> record = ReadBoundedItem(reply, c.RecordLength_);
      record.resize(c.RecordLength_, 0);
      const uint32_t number = reply.ReadU32();
      bool passes = false;
      for (const auto& filter : c.Filters_) {
        if (!filter->IsCallback) continue;
        if (filter->Callback) passes = filter->Callback(filter->UserData, record, number);
        break;
      }
      Request_.Answer().WriteByte(passes ? 1 : 0);
      return Request_.Continue();
    }
    case kCallbackProgress: c.DoProgress(reply.ReadU16()); return Request_.Next();
    case kCallbackStep: {
      const std::string step = reply.ReadShortText();
      c.DoStepProgress(step, reply.ReadU16());
      return Request_.Next();
    }
    case kCallbackLog: c.DoLog(reply.ReadText()); return Request_.Next();
    case kCallbackDataLost: {
      const uint8_t cause = reply.ReadByte();
      const std::string context = reply.ReadText();
      bool keepGoing = reply.ReadByte() != 0;
      bool stopAsking = reply.ReadByte() != 0;
      if (Code_ == REQUEST_ADDPRIMARYINDEX || Code_ == REQUEST_ADDSECONDARYINDEX) {
        // An index build asks about a record it cannot index: the cursor's
        // index-error handler answers, and without one the build stops.
        if (!c.DoIndexError(cause, context, stopAsking, keepGoing)) keepGoing = false;
      } else if (c.DataLostHandler_) {
        c.DataLostHandler_(cause, context, stopAsking, keepGoing);
      }
      TFrameWriter& answer = Request_.Answer();
      answer.WriteByte(keepGoing ? 1 : 0);
      answer.WriteByte(stopAsking ? 1 : 0);
      return Request_.Continue();
    }
    case kCallbackRecordError: return RecordError(reply);
    default: break;
  }
  // A kind no cursor knows: the reply stays a callback, and fails as one.
  RaiseError(kReplyServerCallback);
}

// A change of a stream the server could not apply: the cursor's stream
// error handler decides (no handler: the load fails). Items: the record as
// the stream carries it, the table's record, the record number, the kind of
// change, from server version 41900 on the retry flag, then the error: its
// code (u16), the eight texts of an error reply and, from 40900 on, line
// and column.
TReplyReader& TCursorRequest::RecordError(TReplyReader& reply) {
  TDataCursor& c = Cursor_;
  std::vector<uint8_t> changed = ReadBoundedItem(reply, c.RecordLength_);
  std::vector<uint8_t> current = ReadBoundedItem(reply, c.RecordLength_);
  changed.resize(c.RecordLength_, 0);
  current.resize(c.RecordLength_, 0);
  const uint32_t number = reply.ReadU32();
  const uint8_t kind = reply.ReadByte();
  const bool retry = c.GetServerVersion() >= kRecordErrorRetryVersion && reply.ReadByte() != 0;
  // The frame carries the error's texts but not its code, which the
  // reply code of a callback frame takes: the handler sees 11284.
  TErrorContext context;
  context.Server = c.GetSession().GetRemoteLocation();
  for (std::string* text : {&context.User, &context.Database, &context.Table, &context.Field,
                            &context.Index, &context.Message, &context.Procedure, &context.Event}) {
    *text = reply.ReadShortText();
  }
  if (c.GetServerVersion() >= kReplyErrorPositionVersion) {
    context.Line = static_cast<int32_t>(reply.ReadU32());
    context.Column = static_cast<int32_t>(reply.ReadU32());
  }
  uint8_t action = StreamActionFail;
  if (IStreamErrorHandler* handler = c.GetServerCallback()) {
    const ETOLVANEngineError error(TOLVAN_REMOTECALLBACK, std::move(context));
    action =
        handler->StreamRecordError(number, c.RecordLength_, kind, retry, error, changed, current);
  }
  Request_.Answer().WriteByte(action);
  return Request_.Continue();
}

// ---- Open and close -----------------------------------------------------------

void TDataCursor::RemoteOpen(int replyMode) {
  Table_ = &Database().OpenTable(TableName_, DisplayName_, Exclusive, Temporary, StatementCursor,
                                 PhysicalOrder, ReuseOpenTable, false);
  Opened_ = true;
  try {
    auto readReply = [&](TReplyReader& reply) {
      // The table's structure comes first when the server sends it: its
      // first item is a one-byte flag, where the state begins with a
      // four-byte position.
      TReplyReader probe = reply;
      if (probe.Next().size() == 1) Table_->ReadHeadersFromReply(reply, GetServerVersion());
      if (!Table_->IsMirrored()) Raise(TOLVAN_UNCOMPRESS);
      if (Table_->IsReadOnly()) ReadOnly = true;
      NoLocks = Table_->IsReadOnlyFiles();
      if (NoLocks) ReadOnly = true;
      TDataFile& data = Table_->DataFile();
      LocaleID_ = data.GetLocaleID();
      Collation_ = &CollationTableOf(CollationKindOf(LocaleID_));
      RecordLength_ = data.GetRecordLength();
      BuildFieldList();
      MakeRecordBuffers();
      RemoteKeyed_ = false;
      ReadCursorState(reply);
      RemoteSelectIndex(reply.ReadByte());
      UseRecordSet_ = false;
      RangeActive_ = false;
    };
    if (replyMode == 1) {
      readReply(GetSession().RemoteChannel()->Reply());
    } else {
      TCursorRequest request(*this, REQUEST_OPENCURSOR);
      request.Items().WriteText(TableName_);
      request.Items().WriteByte(Exclusive ? 1 : 0);
      request.Items().WriteByte(ReadOnly ? 1 : 0);
      // Older servers know no physical order: the cursor walks the
      // primary index there, as the open reply's index slot tells.
      if (PhysicalOrder && GetServerVersion() >= kPhysicalOrderOpenVersion) {
        request.Items().WriteByte(1);
      }
      readReply(request.Run());
      if (replyMode == 2) request.Request().Channel().Lock();
    }
  } catch (...) {
    Close(false);
    throw;
  }
}

void TDataCursor::LeaveRequestLock() {
  if (TRemoteChannel* channel = IsRemote() ? GetSession().RemoteChannel() : nullptr) {
    channel->Unlock();
  }
}

void TDataCursor::RemoteClose() {
  if (BlockCache_) BlockCache_->Clear();
  LastMoveCode_ = 0;
  RemoteRecordCount_ = 0;
  if (StatementCursor || HandleFromStatement_ || RemoteHandle_ == 0) return;
  try {
    TCursorRequest request(*this, REQUEST_CLOSECURSOR);
    request.Run();
  } catch (const ETOLVANEngineError&) {
    // A close that fails leaves nothing the client holds.
  }
}

void TDataCursor::RemoteSelectIndex(uint8_t slot) {
  Navigator_.reset();
  Tree_.reset();
  const TIndexFile* index = Table_->IndexFile();
  if (slot != PhysicalOrderSlot && (!index || slot > index->GetIndexCount())) {
    Raise(TOLVAN_UNCOMPRESS);
  }
  if (slot == PhysicalOrderSlot) {
    IndexDesc_ = TIndexDescriptor{};
    KeyLayout_ = std::make_shared<TKeyLayout>(TKeyLayout::NaturalOrder());
  } else {
    const TIndexDescriptor& desc = index->GetIndexDescriptor(slot);
    KeyLayout_ = std::make_shared<TKeyLayout>(desc, slot, Table_->DataFile().Fields(), LocaleID_);
    IndexDesc_ = desc;
  }
  KeySize_ = static_cast<uint16_t>(KeyLayout_->KeySize());
  IndexSlot_ = slot;
  RemoteKeyed_ = slot != PhysicalOrderSlot;
}

// ---- Cursor state -------------------------------------------------------------

void TDataCursor::ReadCursorState(TReplyReader& reply) {
  Position_ = reply.ReadU32();
  PhysicalRecord_ = reply.ReadU32();
  RemoteRecordCount_ = reply.ReadU32();
  Table_->DataFile().LoadCountsFromReply(reply);
  // The key as the server holds it; the open reply sends it before the
  // index it belongs to, so any key the buffer can hold is taken here.
  const auto bookmark = reply.Next();
  if (bookmark.size() > CurrentKey_.size()) RaiseError(TOLVAN_UNCOMPRESS);
  const auto end = std::copy(bookmark.begin(), bookmark.end(), CurrentKey_.begin());
  std::fill(end, CurrentKey_.end(), 0);
  Bof_ = reply.ReadByte() != 0;
  Eof_ = reply.ReadByte() != 0;
  RangeStart_ = 1;
  RangeEnd_ = RemoteRecordCount_;
  PastGoneKey_ = false;
  ServerPlaceStale_ = false;
}

void TDataCursor::RemoteMove(uint16_t code, bool withPosition, bool changesNothing) {
  TCursorRequest request(*this, code, withPosition);
  ReadCursorState(request.Run(changesNothing));
}

// ---- Life -------------------------------------------------------------------

uint32_t CreateRemoteCursor(TDataDirectoryBase& database) {
  TRemoteRequest request(database.Session, REQUEST_CREATECURSOR);
  request.Items().WriteU32(database.ServerHandle);
  return request.Run().ReadU32();
}

void FreeRemoteCursor(TDataDirectoryBase& database, uint32_t handle) noexcept {
  if (handle == 0) return;
  try {
    TRemoteRequest request(database.Session, REQUEST_FREECURSOR);
    request.Items().WriteU32(handle);
    request.Run();
  } catch (...) {
    // The server frees the session's cursors with the session.
  }
}

// ---- Simple requests ------------------------------------------------------------

void TDataCursor::RemoteLoadTextIndexParams() {
  TCursorRequest request(*this, REQUEST_TEXTINDEXPARAMS);
  TReplyReader& reply = request.Run(true);
  const uint32_t count = reply.ReadU32();
  TTextIndexParams params;
  for (uint32_t i = 0; i < count; ++i) {
    // Each word is an item of its own: a count the reply cannot back fails
    // at the first missing one, before anything grows past the reply.
    params.StopWords.push_back(reply.ReadShortText());
  }
  params.SpaceChars = CharsToCharSet(reply.ReadShortText());
  params.IncludeChars = CharsToCharSet(reply.ReadShortText());
  TextParams_ = std::move(params);
  TextParamsLoaded_ = true;
  TextParamsChanged_ = false;
}

void TDataCursor::RemoteSetIndexName(const std::string& name) {
  const TIndexFile* index = Table_ ? Table_->IndexFile() : nullptr;
  if (!index) Raise(TOLVAN_INDEXCORRUPT);
  int slot = -1;
  for (int s = 0; s <= index->GetIndexCount() && slot < 0; ++s) {
    if (name.empty()
            ? s == 0
            : AnsiSameText(index->GetIndexDescriptor(static_cast<uint8_t>(s)).Name, name)) {
      slot = s;
    }
  }
  if (slot < 0) RaiseForIndex(TOLVAN_INVALIDINDEXNAME, name);
  if (slot == IndexSlot_) return;
  TCursorRequest request(*this, REQUEST_SETINDEXNAME, true);
  request.Items().WriteText(name.substr(0, 255));
  TReplyReader& reply = request.Run(true);
  RemoteSelectIndex(static_cast<uint8_t>(slot));
  RangeActive_ = false;
  ReadCursorState(reply);
}

void TDataCursor::RemoteFlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader,
                                     bool dataHeader) {
  TCursorRequest request(*this, REQUEST_FLUSHBUFFERS);
  for (bool flag : {force, trim, dataHeader, indexHeader, blobHeader}) {
    request.Items().WriteByte(flag ? 1 : 0);
  }
  request.Run(false);
}

bool TDataCursor::RemoteLockRequest(uint16_t code, uint32_t number) {
  const bool withPosition = code == REQUEST_UNLOCKRECORD;
  // A table lock answers the place of the server's cursor, which stands
  // past the client's while a read-ahead block holds unread records.
  if (code == REQUEST_LOCKTABLE) SyncServerPlace();
  TCursorRequest request(*this, code, withPosition);
  // A flush sends and answers no items.
  const bool noItems =
      code == REQUEST_LOCKTABLE || code == REQUEST_UNLOCKTABLE || code == REQUEST_FLUSHOSBUFFERS;
  if (!noItems) request.Items().WriteU32(number);
  TReplyReader& reply = request.Run(false);
  switch (code) {
    case REQUEST_FLUSHOSBUFFERS: return true;
    case REQUEST_LOCKTABLE:
      ReadCursorState(reply);
      if (Table_) Table_->NoteRemoteTableLock(true);
      return true;
    case REQUEST_UNLOCKTABLE:
      if (Table_) Table_->NoteRemoteTableLock(false);
      return true;
    case REQUEST_UNLOCKRECORD:
      if (Table_) Table_->NoteRemoteRecordLock(number, false);
      return true;
    default: return reply.ReadByte() != 0;
  }
}

// ---- Statement result cursors -------------------------------------------------

void TDataCursor::ReadCursorInfo(TReplyReader& reply) {
  RemoteHandle_ = reply.ReadU32();
  SetTableName(reply.ReadShortText());
  Exclusive = reply.ReadByte() != 0;
  Temporary = reply.ReadByte() != 0;
  StatementCursor = reply.ReadByte() != 0;
  PhysicalOrder = reply.ReadByte() != 0;
}

void TDataCursor::ReadStatementState(TReplyReader& reply) {
  if (BlockCache_) BlockCache_->Clear();
  LastMoveCode_ = 0;
  RangeActive_ = false;
  // The server ran the statement again on a fresh result: the filters and
  // BLOB values of the last one went there, and go here too.
  Filters_.clear();
  FreeAllBlobs(true, true);
  ReadCursorState(reply);
}

void TDataCursor::ReadFieldDefs(TReplyReader& reply) {
  const uint16_t count = reply.ReadU16();
  if (count >= MaxCursorFields) RaiseError(TOLVAN_UNCOMPRESS);
  std::vector<TFieldDescriptor> fields;
  std::vector<TExpTree> expressions;
  fields.reserve(count);
  uint8_t image[FieldDescriptorSize];
  for (uint16_t i = 0; i < count; ++i) {
    reply.ReadExact(image, FieldDescriptorSize);
    fields.push_back(DecodeFieldDescriptor(image));
    TExpTree tree;
    if (fields.back().Computed) {
      const uint32_t length = reply.ReadU32();
      auto saved = reply.Next();
      if (saved.size() != length) RaiseError(TOLVAN_UNCOMPRESS);
      const bool oldKinds = GetServerVersion() <= 40500;
      LoadExpressionTree(saved.data(), saved.size(), tree, oldKinds);
      if (!tree) RaiseError(TOLVAN_UNCOMPRESS);
      if (oldKinds) DecodeExpressionKinds(tree.get());
    }
    expressions.push_back(std::move(tree));
  }
  SetFieldDescriptors(std::move(fields), std::move(expressions));
}

}  // namespace tolvan
