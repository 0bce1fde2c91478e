/*
 * Sends one request at a time over the test client's socket and returns the code of the frame that
 * answers it. Begin and Execute share one writer, while Execute and ReceiveNext both end in Take,
 * which replaces the stored frame. Read a reply through Reply before receiving the next.
 */
#include "server/testing/testchannel.h"

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {

TFrameWriter& TTestChannel::Begin(uint16_t code) {
  Writer_.Begin(code);
  return Writer_;
}

uint16_t TTestChannel::Execute(bool changesNothing, uint16_t& callbackKind) {
  Sent.push_back({Writer_.Code(), changesNothing});
  if (!Client_.SendRaw(Writer_.Pack(Engine_, 0, kTestClientVersion, nullptr))) {
    RaiseError(TOLVAN_REMOTECOMMLOST);
  }
  return Take(callbackKind);
}

uint16_t TTestChannel::ReceiveNext(uint16_t& callbackKind) { return Take(callbackKind); }

uint16_t TTestChannel::Take(uint16_t& callbackKind) {
  auto frame = Client_.Receive();
  if (!frame) RaiseError(TOLVAN_REMOTECOMMLOST);
  Frame_ = std::move(*frame);
  // Runs before the reader gets pointer and size, because it may resize the payload.
  if (Tamper) Tamper(Writer_.Code(), Frame_.Payload);
  Reader_ = TReplyReader(Frame_.Payload.data(), Frame_.Payload.size());
  if (Frame_.Header.Code == kReplyServerCallback) callbackKind = Reader_.ReadU16();
  return Frame_.Header.Code;
}

void TTestChannel::RaiseReplyError() { RaiseError(Frame_.Header.Code); }

}  // namespace tolvan
