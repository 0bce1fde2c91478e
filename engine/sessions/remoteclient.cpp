// The request sequence of a remote session: sending frames, waiting for and
// opening replies, the callbacks answered here, progress and trace records.
#include "engine/sessions/remoteclient.h"

#include <algorithm>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/requestcodes.h"

namespace tolvan {

namespace {

constexpr int64_t kErrorPositionVersion = 40900;
constexpr uint16_t kCallbackPassword = 0;
constexpr uint16_t kCallbackProcedureProgress = 7;

int Percent(size_t done, size_t total) {
  return total == 0 ? 100 : static_cast<int>(uint64_t{done} * 100 / total);
}

}  // namespace

TRemoteClient::TRemoteClient(TDataSession& session) : Session_(session) {}

TRemoteClient::~TRemoteClient() {
  StopPing();
  Disconnect();
}

int TRemoteClient::TimeoutMs() const { return std::max<int>(1, Session_.RemoteTimeout) * 1000; }

bool TRemoteClient::Encrypting() const {
  return Session_.RemoteEncryption && !PlainFrames_ && Cipher_ != nullptr;
}

void TRemoteClient::Unlock() {
  // Between requests a session keeps at most 64 KB per buffer.
  Writer_.Shrink();
  Control_.Shrink();
  Answer_.Shrink();
  if (Reply_.Payload.capacity() > kFrameChunk) {
    Reader_ = TReplyReader(nullptr, 0);
    std::vector<uint8_t>().swap(Reply_.Payload);
  }
  Mutex_.unlock();
}

TFrameWriter& TRemoteClient::Begin(uint16_t code) {
  CheckConnection();
  Writer_.Begin(code);
  return Writer_;
}

void TRemoteClient::RaiseWithLocation(uint16_t code, const std::string& user) {
  TErrorContext context;
  context.Server = Session_.GetRemoteLocation();
  context.User = user;
  RaiseError(code, std::move(context));
}

void TRemoteClient::RaiseLost() { RaiseWithLocation(TOLVAN_REMOTECOMMLOST); }

// ---- Progress and trace ---------------------------------------------------------

void TRemoteClient::ReportProgress(bool sending, int64_t bytes, int percent) {
  // A ping's bytes are not the application's: its display shows only its
  // own requests.
  if (Pinging_) return;
  const auto& handler = sending ? Handlers.SendProgress : Handlers.ReceiveProgress;
  if (handler) handler(bytes, percent);
}

void TRemoteClient::Trace(uint8_t type, int32_t duration, uint16_t requestCode, int32_t requestSize,
                          uint16_t replyCode, int32_t replySize) {
  if (!Session_.RemoteTrace || !Handlers.Trace) return;
  TTraceRecord r;
  r.DateTime = LocalNow();
  r.EventType = type;
  r.Duration = duration;
  r.RemoteEncryption = Session_.RemoteEncryption ? 1 : 0;
  r.RemoteCompression = Session_.RemoteCompression;
  r.RemoteHost = Session_.RemoteHost.substr(0, 255);
  r.RemoteAddress = Session_.RemoteAddress.substr(0, 255);
  r.RemotePort = Session_.RemotePort;
  r.RemoteService = Session_.RemoteService.substr(0, 255);
  r.RemoteUser = Session_.RemoteUser.substr(0, 255);
  if (type == kTraceRequest) {
    r.RequestCode = requestCode;
    r.RequestName = TDataEngine::GetRequestName(requestCode);
    r.RequestSize = requestSize;
  } else if (type == kTraceReply) {
    r.ReplyCode = replyCode;
    r.ReplyName = TDataEngine::GetErrorName(replyCode);
    r.ReplySize = replySize;
  }
  try {
    Handlers.Trace(r);
  } catch (...) {
    // A trace handler never breaks a request.
  }
}

// ---- Sending ------------------------------------------------------------------

bool TRemoteClient::SendFrame(TFrameWriter& writer) {
  // Compression failures are the request's own error (15001), not a lost
  // connection.
  const std::vector<uint8_t>& frame =
      writer.Pack(Session_.Engine, Session_.RemoteCompression, ServerVersion_,
                  Encrypting() ? Cipher_.get() : nullptr);
  const uint32_t start = GetTickCountMs();
  try {
    ReportProgress(true, 0, 0);
    const int step = Session_.GetProgressPercentStep();
    int reported = 0;
    size_t sent = 0;
    while (sent < frame.size()) {
      if (!Connected_) return false;
      const size_t piece = std::min(frame.size() - sent, kFrameChunk);
      const long n = Socket_.Send(frame.data() + sent, piece, TimeoutMs());
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
      const int percent = Percent(sent, frame.size());
      if (percent >= reported + step && sent < frame.size()) {
        ReportProgress(true, static_cast<int64_t>(sent), percent);
        reported = percent;
      }
    }
    ReportProgress(true, static_cast<int64_t>(frame.size()), 100);
    Trace(kTraceRequest, static_cast<int32_t>(GetTickCountMs() - start), writer.Code(),
          static_cast<int32_t>(frame.size()), 0, 0);
    return true;
  } catch (...) {
    return false;
  }
}

void TRemoteClient::SendOrLose(TFrameWriter& writer) {
  if (SendFrame(writer)) return;
  Disconnect();
  RaiseLost();
}

// ---- Receiving ------------------------------------------------------------------

TRemoteClient::TReceive TRemoteClient::ReceiveFrame() {
  const int timeout = TimeoutMs();
  if (!Socket_.WaitReadable(timeout)) return TReceive::Timeout;
  std::vector<uint8_t> frame;
  try {
    ReportProgress(false, 0, 0);
    TFrameReceiver receiver(Session_.Engine);
    // Pieces as large as the server sends: a block of records read ahead
    // comes in a few reads instead of one wait and read per 4 KiB.
    std::vector<uint8_t> chunk(kFrameChunk);
    const int step = Session_.GetProgressPercentStep();
    int reported = 0;
    bool first = true;
    for (;;) {
      // Once a reply has begun, each piece must follow within the time-out:
      // a frame that stops halfway is a lost connection, not a wait for ever.
      if (!first && !Socket_.WaitReadable(timeout)) return TReceive::Failure;
      first = false;
      const long n = Socket_.Receive(chunk.data(), std::min(receiver.Wanted(), chunk.size()));
      if (n <= 0) return TReceive::Failure;
      size_t used = 0;
      const auto state = receiver.Feed(chunk.data(), static_cast<size_t>(n), used);
      if (state == TFrameReceiver::TState::Bad) return TReceive::Failure;
      if (state == TFrameReceiver::TState::Complete) break;
      const uint32_t total = receiver.Total();
      const int percent = Percent(receiver.Received(), total);
      if (total != 0 && percent >= reported + step) {
        ReportProgress(false, static_cast<int64_t>(receiver.Received()), percent);
        reported = percent;
      }
    }
    frame = receiver.TakeFrame();
    ReportProgress(false, static_cast<int64_t>(frame.size()), 100);
  } catch (...) {
    return TReceive::Failure;
  }
  ReplySize_ = static_cast<int32_t>(frame.size());
  Reader_ = TReplyReader(nullptr, 0);
  // A damaged payload (bad deflate, another key) is 15002; the stream
  // itself stays in step, since the whole frame was taken.
  Reply_ = UnpackFrame(Session_.Engine, frame, Encrypting() ? Cipher_.get() : nullptr);
  Reader_ = TReplyReader(Reply_.Payload.data(), Reply_.Payload.size());
  ReplyCode_ = Reply_.Header.Code;
  Trace(kTraceReply, 0, 0, 0, ReplyCode_, ReplySize_);
  return TReceive::Frame;
}

uint16_t TRemoteClient::ReceiveReply(uint16_t& callbackKind) {
  for (;;) {
    const TReceive received = ReceiveFrame();
    if (received == TReceive::Timeout) {
      if (!Handlers.Timeout) {
        Disconnect();
        RaiseLost();
      }
      bool stayConnected = false;
      Handlers.Timeout(stayConnected);
      if (stayConnected) continue;
      Disconnect();
      throw EAbort();
    }
    if (received == TReceive::Failure) {
      Disconnect();
      RaiseLost();
    }
    if (ReplyCode_ != kReplyServerCallback) return ReplyCode_;
    const uint16_t kind = Reader_.ReadU16();
    if (kind == kCallbackPassword) {
      const bool retry = Session_.DoPassword();
      Answer_.Begin(REQUEST_CALLBACKRESPONSE);
      Answer_.WriteByte(retry ? 1 : 0);
      SendOrLose(Answer_);
      continue;
    }
    if (kind == kCallbackProcedureProgress) {
      const std::string status = Reader_.ReadShortText();
      const uint16_t percent = Reader_.ReadU16();
      bool abort = Reader_.ReadByte() != 0;
      if (Handlers.ProcedureProgress) Handlers.ProcedureProgress(status, percent, abort);
      Answer_.Begin(REQUEST_CALLBACKRESPONSE);
      Answer_.WriteByte(abort ? 1 : 0);
      SendOrLose(Answer_);
      continue;
    }
    callbackKind = kind;
    return ReplyCode_;
  }
}

uint16_t TRemoteClient::ReceiveNext(uint16_t& callbackKind) { return ReceiveReply(callbackKind); }

uint16_t TRemoteClient::Execute(bool changesNothing, uint16_t& callbackKind) {
  if (!SendFrame(Writer_)) {
    // Nothing reached the server: the request goes again once reconnected.
    Disconnect();
    Reconnect();
    SendOrLose(Writer_);
    return ReceiveReply(callbackKind);
  }
  try {
    return ReceiveReply(callbackKind);
  } catch (const ETOLVANEngineError& e) {
    if (e.ErrorCode() != TOLVAN_REMOTECOMMLOST) throw;
    if (!changesNothing) {
      // The server may have made the change before its reply was lost:
      // sending it again could make it twice. Reconnect for the next
      // request and report the loss.
      try {
        Reconnect();
      } catch (...) {
      }
      throw;
    }
  }
  Reconnect();
  SendOrLose(Writer_);
  return ReceiveReply(callbackKind);
}

uint16_t TRemoteClient::ExchangeOnce(TFrameWriter& writer) {
  SendOrLose(writer);
  uint16_t kind = 0;
  return ReceiveReply(kind);
}

void TRemoteClient::RaiseReplyError() {
  TErrorContext context;
  context.Server = Session_.GetRemoteLocation();
  // A reply too short for its texts still raises its own code.
  try {
    for (std::string* text :
         {&context.User, &context.Database, &context.Table, &context.Field, &context.Index,
          &context.Message, &context.Procedure, &context.Event}) {
      if (Reader_.AtEnd()) break;
      *text = Reader_.ReadShortText();
    }
    if (ServerVersion_ >= kErrorPositionVersion && !Reader_.AtEnd()) {
      context.Line = static_cast<int32_t>(Reader_.ReadU32());
      context.Column = static_cast<int32_t>(Reader_.ReadU32());
    }
  } catch (const ETOLVANEngineError&) {
  }
  RaiseError(ReplyCode_, std::move(context));
}

}  // namespace tolvan
