// Callbacks of the data server: a frame with reply code 11284 sent to the
// client in the middle of a request, and the wait for its answer, during
// which the client's other requests are served nested inside the waiting
// operation.
#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "server/connection.h"
#include "server/server.h"
#include "server/sessionobjects.h"

namespace tolvan {

namespace {

constexpr uint16_t kCallbackReply = 11284;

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
    if (ReceiveFrame(frame) != TReceive::Frame) return false;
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
  Callback(0, nullptr, [&](TReplyReader& items) { retry = items.ReadByte() != 0; });
  return retry;
}

}  // namespace tolvan
