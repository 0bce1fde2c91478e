// A request channel over a test client's socket, for the tests of the
// engine's remote branches against a real server: it sends each request
// frame as it stands, waits for the reply and hands server callbacks to the
// caller. It records what every request told it, so that tests can see
// which requests may be sent again after a lost reply.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sessions/datasession.h"
#include "engine/storage/remotechannel.h"
#include "server/server_fixture.h"

namespace tolvan {

class TTestChannel : public TRemoteChannel {
 public:
  TTestChannel(const TDataEngine& engine, TTestClient& client) : Engine_(engine), Client_(client) {}

  void Lock() override { Mutex_.lock(); }
  void Unlock() override {
    Writer_.Shrink();
    Mutex_.unlock();
  }
  TFrameWriter& Begin(uint16_t code) override;
  uint16_t Execute(bool changesNothing, uint16_t& callbackKind) override;
  uint16_t ReceiveNext(uint16_t& callbackKind) override;
  TReplyReader& Reply() override { return Reader_; }
  [[noreturn]] void RaiseReplyError() override;
  int64_t ServerVersion() const override { return kTestClientVersion; }

  // Per request sent: its code and whether it only reads.
  struct TSent {
    uint16_t Code;
    bool ChangesNothing;
  };
  std::vector<TSent> Sent;
  // Changes each reply's payload before it is read (the code is the
  // request's): for replies damaged on the way.
  std::function<void(uint16_t code, std::vector<uint8_t>& payload)> Tamper;
  // Whether another thread could take the request lock now.
  bool FreeForOtherThreads() {
    bool free = false;
    std::thread([&] {
      free = Mutex_.try_lock();
      if (free) Mutex_.unlock();
    }).join();
    return free;
  }

 private:
  uint16_t Take(uint16_t& callbackKind);

  const TDataEngine& Engine_;
  TTestClient& Client_;
  std::recursive_mutex Mutex_;
  TFrameWriter Writer_;
  TUnpackedFrame Frame_;
  TReplyReader Reader_{nullptr, 0};
};

// A remote session whose requests go through a test channel.
class TTestRemoteSession : public TDataSession {
 public:
  TTestRemoteSession(TDataEngine& engine, TRemoteChannel& channel)
      : TDataSession(engine), Channel_(channel) {
    SetRemote(true);
    ServerVersion = static_cast<int32_t>(channel.ServerVersion());
  }
  TRemoteChannel* RemoteChannel() override { return &Channel_; }

 private:
  TRemoteChannel& Channel_;
};

}  // namespace tolvan
