// The blocking TCP client socket of a remote session: opening by host name or
// address and port (or service name), sending and receiving in pieces, and a
// readiness wait with a deadline, so that no read or write waits for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvan {

// Whether `host` is "localhost" or a name under it ("db.localhost"), in any
// letter case and with or without the final dot: such names are the
// loopback addresses and never go to the resolver, which a minimal machine
// (no hosts line, no name server) may not have.
bool IsLoopbackName(const std::string& host);

class TRemoteSocket {
 public:
  TRemoteSocket() = default;
  ~TRemoteSocket() { Close(); }
  TRemoteSocket(const TRemoteSocket&) = delete;
  TRemoteSocket& operator=(const TRemoteSocket&) = delete;

  // Connects to `host` (a name or an IPv4/IPv6 literal; a loopback name is
  // 127.0.0.1, then ::1) at `service` when it is not empty, else at `port`; the attempt lasts at most `timeoutMs`.
  // False on failure, with errno kept for the caller.
  bool Open(const std::string& host, const std::string& service, int32_t port, int timeoutMs);
  void Close();
  bool IsOpen() const { return Fd_ >= 0; }

  // Sends at most `length` bytes once the socket takes them within
  // `timeoutMs`: the count sent, 0 when the time passed, -1 on failure.
  long Send(const uint8_t* data, size_t length, int timeoutMs);
  // Whether bytes (or the peer's end) can be read within `timeoutMs`.
  bool WaitReadable(int timeoutMs);
  // Reads at most `length` bytes that are waiting: the count, 0 when the
  // peer closed, -1 on failure.
  long Receive(uint8_t* data, size_t length);
  // Whether the connection is unfit for a new request: the peer closed its
  // end, the socket failed, or bytes arrived that nobody asked for (the
  // server never speaks unasked, so the stream is out of step).
  bool Unfit();

 private:
  int Fd_ = -1;
};

// This machine's name as peers are told it: at most 15 characters.
std::string LocalComputerName();

}  // namespace tolvan
