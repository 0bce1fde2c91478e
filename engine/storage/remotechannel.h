// The request channel of a remote session: how every layer above the storage
// layer (databases, cursors, table maintenance, SQL statements) sends one
// request to the database server and reads its reply. The session layer
// implements it over its TCP connection; the frame layout is requestframe.h's.
//
// One request, always through TRemoteRequest (below):
//   TRemoteRequest r(session, code);   // request lock, reconnect when down
//   r.Items().WriteU32(handle); ...    // the request's items
//   TReplyReader& reply = r.Run();      // send, wait, raise a failed reply
//   reply.ReadU32(); ...                // the reply's items
// A server callback that the session does not answer itself (the cursor's
// kinds) ends Run with the kind in CallbackKind(); the caller reads its
// items, writes the answer into Answer() and calls Continue(), or, for a
// callback that takes no answer, calls Next().
#pragma once

#include <cstdint>

#include "engine/storage/replyreader.h"
#include "engine/storage/requestframe.h"

namespace tolvan {

class TDataSessionBase;

// The reply code of a server callback frame.
constexpr uint16_t kReplyServerCallback = 11284;

class TRemoteChannel {
 public:
  virtual ~TRemoteChannel() = default;

  // The request lock: one request at a time per session (the ping thread
  // takes it too).
  virtual void Lock() = 0;
  // Leaves the lock and shrinks the frame buffers back to 64 KB.
  virtual void Unlock() = 0;
  // Reconnects when the connection is down, then starts a frame of `code`.
  virtual TFrameWriter& Begin(uint16_t code) = 0;
  // Sends the frame and waits for the reply, answering the callbacks the
  // session answers itself (password, procedure progress). `changesNothing`:
  // the request only reads, so after a lost reply it may be sent again;
  // otherwise a lost reply reconnects and raises 11276. Returns the reply
  // code: 0, an engine error code, or kReplyServerCallback with the kind in
  // `callbackKind` and the reader after the kind.
  virtual uint16_t Execute(bool changesNothing, uint16_t& callbackKind) = 0;
  // Waits for the next frame of the same request without sending anything:
  // after a callback that takes no answer (backup progress, log lines).
  // Returns as Execute does.
  virtual uint16_t ReceiveNext(uint16_t& callbackKind) = 0;
  // The items of the last reply.
  virtual TReplyReader& Reply() = 0;
  // Raises the engine error of the last reply (its code, the server's eight
  // context texts, line and column, the session's remote location).
  [[noreturn]] virtual void RaiseReplyError() = 0;
  // The connected server's engine version (for example 42600).
  virtual int64_t ServerVersion() const = 0;
};

// One request on a remote session's channel, holding its request lock for
// its lifetime. Raises 11280 when the session has no channel.
class TRemoteRequest {
 public:
  TRemoteRequest(TDataSessionBase& session, uint16_t code);
  ~TRemoteRequest();
  TRemoteRequest(const TRemoteRequest&) = delete;
  TRemoteRequest& operator=(const TRemoteRequest&) = delete;

  TFrameWriter& Items() { return *Writer_; }
  // Sends and waits; raises the error of a failed reply. Returns the reply's
  // items. When a server callback the caller handles arrives, returns with
  // CallbackKind() set (0xFFFF otherwise).
  TReplyReader& Run(bool changesNothing = false);
  uint16_t CallbackKind() const { return CallbackKind_; }
  // The answer to a callback: starts request 780 (REQUEST_CALLBACKRESPONSE);
  // Continue sends it and waits for the next frame as Run does.
  TFrameWriter& Answer();
  TReplyReader& Continue();
  // After a callback that takes no answer: waits for the next frame as Run
  // does.
  TReplyReader& Next();
  TRemoteChannel& Channel() { return *Channel_; }

 private:
  TReplyReader& Finish(bool changesNothing);
  TReplyReader& Settle(uint16_t code, uint16_t kind);

  TRemoteChannel* Channel_;
  TFrameWriter* Writer_ = nullptr;
  uint16_t CallbackKind_ = 0xFFFF;
};

}  // namespace tolvan
