// Callbacks of the data server: a frame with reply code 11284 sent to the
// client in the middle of a request, and the wait for its answer, during
// which the client's other requests are served nested inside the waiting
// operation.
#include <algorithm>

#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/remotecursor.h"
#include "engine/tables/streamimage.h"
#include "server/connection.h"
#include "server/server.h"
#include "server/sessionobjects.h"

namespace tolvan {

namespace {

constexpr uint16_t kCallbackReply = 11284;
// The kinds the connection itself makes; the cursor's kinds are named where
// the remote cursor answers them.
constexpr uint16_t kCallbackPassword = 0;
constexpr uint16_t kCallbackQueryProgress = 3;
constexpr uint16_t kCallbackProcedureProgress = 7;
// The retrying flag of a stream error travels to clients from this version.
constexpr int64_t kStreamRetryVersion = 41900;

}  // namespace

bool TConnection::Callback(uint16_t kind, const TCallbackFill& fill,
                           const TCallbackAnswer& answer) {
  if (Closed_) return false;
  if (answer && Waits_ >= kMaxWaits) return false;
  // The reply under construction (a read-ahead may have begun it) and the
  // request being served survive the callback.
  TFrameWriter saved = Reply_;
  const uint16_t savedCode = RequestCode_;
  const uint8_t savedLevel = ReplyLevel_;
  struct TRestore {
    TConnection& C;
    TFrameWriter& Saved;
    uint16_t Code;
    uint8_t Level;
    ~TRestore() {
      C.Reply_ = std::move(Saved);
      C.RequestCode_ = Code;
      C.ReplyLevel_ = Level;
    }
  } restore{*this, saved, savedCode, savedLevel};

  Reply_.Begin(kCallbackReply);
  Reply_.WriteU16(kind);
  if (fill) fill(Reply_);
  TCryptoContext* cipher = Encrypted_ ? Cipher_.get() : nullptr;
  Reply_.Pack(Server_.Engine(), ReplyLevel_, ClientVersion_, cipher, Server_.FrameCap());
  if (!SendReply()) {
    Close();
    return false;
  }
  if (!answer) return true;

  // The objects of the waiting requests stay busy until the wait ends.
  TSessionObjects* objects = Session_ && Session_->Objects ? Session_->Objects.get() : nullptr;
  std::vector<const void*> held;
  if (objects)
    for (auto* named : Named_)
      for (const void* object : *named) {
        objects->MarkBusy(object);
        held.push_back(object);
      }
  ++Waits_;
  struct TUnhold {
    TConnection& C;
    TSessionObjects* Objects;
    std::vector<const void*>& Held;
    ~TUnhold() {
      --C.Waits_;
      if (Objects)
        for (const void* object : Held) Objects->UnmarkBusy(object);
    }
  } unhold{*this, objects, held};

  while (!Closed_) {
    std::vector<uint8_t> frame;
    const TReceive received = ReceiveFrame(frame);
    // A client that hung up or sent a frame that cannot be read is gone:
    // the callbacks still to come answer for it at once.
    if (received == TReceive::Bad) Close();
    if (received != TReceive::Frame) return false;
    TUnpackedFrame request = Unpack(frame);
    if (request.Header.Code == REQUEST_CALLBACKRESPONSE) {
      TReplyReader items(request.Payload.data(), request.Payload.size());
      answer(items);
      return true;
    }
    ServeRequest(request);
  }
  return false;
}

bool TConnection::PasswordCallback() {
  bool retry = false;
  Callback(kCallbackPassword, nullptr, [&](TReplyReader& items) { retry = items.ReadByte() != 0; });
  return retry;
}

void TConnection::QueryProgressCallback(uint16_t percent, bool& abort) {
  if (Stopping()) {
    abort = true;
    return;
  }
  Callback(
      kCallbackQueryProgress,
      [&](TFrameWriter& w) {
        w.WriteU16(percent);
        w.WriteByte(abort ? 1 : 0);
      },
      [&](TReplyReader& items) { abort = items.ReadByte() != 0; });
}

void TConnection::DataLostCallback(uint8_t cause, const std::string& context, bool& keepGoing,
                                   bool& stopAsking) {
  bool answered = false;
  if (!Stopping())
    answered = Callback(
        kCallbackDataLost,
        [&](TFrameWriter& w) {
          w.WriteByte(cause);
          w.WriteText(context.substr(0, 255));
          w.WriteByte(keepGoing ? 1 : 0);
          w.WriteByte(stopAsking ? 1 : 0);
        },
        [&](TReplyReader& items) {
          const bool go = items.ReadByte() != 0;
          const bool stop = items.ReadByte() != 0;
          keepGoing = go;
          stopAsking = stop;
        });
  if (!answered) keepGoing = false;
}

void TConnection::ProcedureProgressCallback(const std::string& status, uint16_t percent,
                                            bool& abort) {
  if (Stopping()) {
    abort = true;
    return;
  }
  Callback(
      kCallbackProcedureProgress,
      [&](TFrameWriter& w) {
        w.WriteText(status.substr(0, 255));
        w.WriteU16(percent);
        w.WriteByte(abort ? 1 : 0);
      },
      [&](TReplyReader& items) { abort = items.ReadByte() != 0; });
}

uint8_t TConnection::StreamErrorCallback(uint32_t recordNumber, uint8_t changeKind, bool retry,
                                         const ETOLVANEngineError& error,
                                         std::span<const uint8_t> streamRecord,
                                         std::span<const uint8_t> tableRecord,
                                         uint16_t recordSize) {
  uint8_t action = StreamActionFail;
  if (Stopping()) return action;
  // Both records travel at the record size, whatever the buffers hold.
  auto writeRecord = [recordSize](TFrameWriter& w, std::span<const uint8_t> record) {
    std::vector<uint8_t> bytes(recordSize, 0);
    std::copy_n(record.begin(), std::min<size_t>(record.size(), recordSize), bytes.begin());
    w.WriteItem(bytes.data(), bytes.size());
  };
  Callback(
      kCallbackRecordError,
      [&](TFrameWriter& w) {
        writeRecord(w, streamRecord);
        writeRecord(w, tableRecord);
        w.WriteU32(recordNumber);
        w.WriteByte(changeKind);
        if (ClientVersion_ >= kStreamRetryVersion) w.WriteByte(retry ? 1 : 0);
        WriteErrorItems(w, error);
      },
      [&](TReplyReader& items) { action = items.ReadByte(); });
  // The three actions a client has; anything else fails rather than skip
  // a change unasked.
  return action <= StreamActionRetry ? action : StreamActionFail;
}

}  // namespace tolvan
