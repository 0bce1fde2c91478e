// libFuzzer target: the remote client reading what a server sends. A small
// stand-in server on 127.0.0.1 accepts the connect and the login, then
// answers the client's one request with the input's bytes (after its first
// byte) and hangs up. The first byte chooses the session's cipher and
// compression and which reply items the client then reads. The client must
// end every input with a reply it read, or an engine error (11276, 15002 or
// the reply's own code), or the silent abort; a crash, a hang, a sanitizer
// report or any other exception is a finding. Built and run by scripts/fuzz,
// never by the tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/sessions/remoteclient_fixture.h"

namespace {

using namespace tolvan;

struct TWorld : TRemoteSessionFixture {
  std::vector<uint8_t> Reply;
  bool Encrypted = false;
  std::unique_ptr<TFakeServer> Server;
  TWorld() {
    Server = std::make_unique<TFakeServer>(Engine, [this](TFakePeer& peer, int) {
      peer.AcceptConnect();
      peer.AcceptLogin();
      TFakeRequest r;
      if (peer.ReadUntil(REQUEST_GETTABLENAMES, r)) peer.Send(Reply);
    });
    Session->RemotePort = Server->Port();
    // A lost connection is not taken up again: each input is one exchange.
    Session->Client().Handlers.Reconnect = [](bool& keepGoing, bool&) { keepGoing = false; };
    Session->SetPasswordHandler([] { return false; });
  }
};

void ReadItems(TReplyReader& reply, uint8_t mode) {
  switch (mode % 4) {
    case 0:
      for (uint32_t n = reply.ReadU32(); n > 0 && !reply.AtEnd(); --n) reply.ReadShortText();
      break;
    case 1: {
      uint8_t header[512];
      reply.ReadExact(header, sizeof header);
      reply.ReadByte();
      break;
    }
    case 2:
      reply.ReadI64();
      reply.ReadDouble();
      reply.ReadText();
      break;
    default:
      while (!reply.AtEnd()) reply.Next();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld world;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  world.Reply.assign(data + 1, data + size);
  TDataSession& session = *world.Session;
  session.Client().Disconnect();
  session.RemoteEncryption = (mode & 0x10) != 0;
  session.RemoteCompression = (mode & 0x20) != 0 ? 6 : 0;
  try {
    session.Client().Connect();
    session.Client().Login();
    TRemoteRequest request(session, REQUEST_GETTABLENAMES);
    request.Items().WriteU32(1);
    TReplyReader& reply = request.Run(true);
    ReadItems(reply, mode);
  } catch (const ETOLVANEngineError&) {
  } catch (const EAbort&) {
  }
  return 0;
}
