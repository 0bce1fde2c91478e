/*
 * Carries one request over a session's channel: the constructor takes the lock and starts the
 * frame, Run sends it, and the destructor leaves the lock. Run, Continue and Next all end in
 * Settle, which raises a failed reply's error or records a callback's kind. The caller then uses
 * Answer and Continue, or Next, under the same lock.
 */
#include "engine/storage/remotechannel.h"

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/services.h"

namespace tolvan {

namespace {

TRemoteChannel& ChannelOf(TDataSessionBase& session) {
  TRemoteChannel* channel = session.RemoteChannel();
  if (channel == nullptr) {
    TErrorContext context;
    context.Server = session.GetRemoteLocation();
    RaiseError(TOLVAN_REMOTECONNECT, std::move(context));
  }
  return *channel;
}

}  // namespace

TRemoteRequest::TRemoteRequest(TDataSessionBase& session, uint16_t code)
    : Channel_(&ChannelOf(session)) {
  Channel_->Lock();
  try {
    Writer_ = &Channel_->Begin(code);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the lock has to be
    // left here.
    Channel_->Unlock();
    throw;
  }
}

TRemoteRequest::~TRemoteRequest() { Channel_->Unlock(); }

TReplyReader& TRemoteRequest::Run(bool changesNothing) { return Finish(changesNothing); }

TFrameWriter& TRemoteRequest::Answer() {
  Writer_ = &Channel_->Begin(REQUEST_CALLBACKRESPONSE);
  return *Writer_;
}

// An answer to a callback is never sent twice: the server is inside the
// request and waits for exactly one answer.
TReplyReader& TRemoteRequest::Continue() { return Finish(false); }

TReplyReader& TRemoteRequest::Next() {
  uint16_t kind = 0xFFFF;
  const uint16_t code = Channel_->ReceiveNext(kind);
  return Settle(code, kind);
}

TReplyReader& TRemoteRequest::Finish(bool changesNothing) {
  uint16_t kind = 0xFFFF;
  const uint16_t code = Channel_->Execute(changesNothing, kind);
  return Settle(code, kind);
}

TReplyReader& TRemoteRequest::Settle(uint16_t code, uint16_t kind) {
  // Set on each reply, so the kind of an earlier callback does not outlast it.
  CallbackKind_ = code == kReplyServerCallback ? kind : 0xFFFF;
  if (code != 0 && code != kReplyServerCallback) Channel_->RaiseReplyError();
  return Channel_->Reply();
}

}  // namespace tolvan
