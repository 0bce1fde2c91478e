// The admin requests on the main port's sessions: counts, one session's
// figures by its place in the list, and disconnecting or removing one by its
// identifier.
#include <chrono>

#include "engine/base/os.h"
#include "server/adminthread.h"
#include "server/server.h"

namespace tolvan {

void TAdminThread::GetSessionCount(TReplyReader&) { Ok().WriteU32(Server_.GetSessionCount()); }

void TAdminThread::GetConnectedSessionCount(TReplyReader&) {
  Ok().WriteU32(Server_.GetConnectedSessionCount());
}

void TAdminThread::GetSessionInfo(TReplyReader& items) {
  const uint32_t n = items.ReadU32();
  TSessionInfo info;
  auto& reply = Ok();
  if (!Server_.Sessions().Info(n, info)) {
    reply.WriteByte(0);
    return;
  }
  // The session's moments are kept on the server's monotonic clock; they
  // go out as local date-times, counted back from now.
  const double localNow = LocalNow();
  const auto now = Server_.Now();
  auto local = [&](std::chrono::steady_clock::time_point t) {
    return localNow - std::chrono::duration<double>(now - t).count() / 86400.0;
  };
  reply.WriteByte(1);
  reply.WriteU32(info.SessionID);
  reply.WriteDouble(local(info.Created));
  reply.WriteDouble(local(info.LastConnectChange));
  reply.WriteText(info.UserName);
  reply.WriteText(info.ConnectAddress);
  reply.WriteByte(info.Encrypted ? 1 : 0);
  reply.WriteText(info.LastConnectAddress);
}

void TAdminThread::DisconnectSession(TReplyReader& items) {
  const uint32_t id = items.ReadU32();
  Ok().WriteByte(Server_.Sessions().Disconnect(id) ? 1 : 0);
}

void TAdminThread::RemoveSession(TReplyReader& items) {
  const uint32_t id = items.ReadU32();
  Ok().WriteByte(Server_.Sessions().Remove(id) ? 1 : 0);
}

}  // namespace tolvan
