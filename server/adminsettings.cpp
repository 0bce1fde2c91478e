// The admin requests on the server's settings and address lists, its log,
// starting and stopping the main port, and the server's figures.
#include <algorithm>

#include "server/adminlog.h"
#include "server/adminthread.h"
#include "server/server.h"

namespace tolvan {

namespace {

// Shorter connection time-outs would cut off clients between requests.
constexpr uint16_t kMinConnectionTimeout = 60;

}  // namespace

void TAdminThread::ModifyConfig(TReplyReader& items) {
  TConfigSettings s;
  s.LoginsDenied = items.ReadByte() != 0;
  s.MaxConnections = items.ReadU16();
  s.ConnectionTimeout = std::max(items.ReadU16(), kMinConnectionTimeout);
  s.DeadSessionCheckInterval = items.ReadU16();
  s.DeadSessionLifetime = items.ReadU16();
  s.MaxDeadSessions = items.ReadU16();
  s.TempFolder = items.ReadShortText();
  s.AllowedAddresses = ReadNames(items);
  s.BlockedAddresses = ReadNames(items);
  Config().SetSettings(s);
  Server_.DeadSessionIntervalChanged();
  Ok();
}

void TAdminThread::GetConfig(TReplyReader&) {
  TConfigSettings s;
  Config().GetSettings(s);
  auto& reply = Ok();
  reply.WriteByte(s.LoginsDenied ? 1 : 0);
  for (uint16_t value : {s.MaxConnections, s.ConnectionTimeout, s.DeadSessionCheckInterval,
                         s.DeadSessionLifetime, s.MaxDeadSessions})
    reply.WriteU16(value);
  reply.WriteText(s.TempFolder);
  WriteNames(s.AllowedAddresses);
  WriteNames(s.BlockedAddresses);
}

void TAdminThread::GetLogCount(TReplyReader&) { Ok().WriteU32(Server_.GetLogCount()); }

void TAdminThread::GetLogRecord(TReplyReader& items) {
  const uint32_t n = items.ReadU32();
  TLogRecord record;
  // A record the host does not have goes as zeros.
  TPackedLogRecord bytes{};
  if (Server_.GetLogRecord(n, record)) bytes = PackLogRecord(record);
  Ok().WriteItem(bytes.data(), bytes.size());
}

void TAdminThread::StartServer(TReplyReader&) {
  Server_.StartServer();
  Ok();
}

void TAdminThread::StopServer(TReplyReader&) {
  Server_.StopServer();
  Ok();
}

void TAdminThread::GetUptime(TReplyReader&) { Ok().WriteI64(Server_.GetUptime()); }

void TAdminThread::GetMemoryUsage(TReplyReader&) { Ok().WriteDouble(0); }

// A port set to 0 is the one the system picked when the port opened.
void TAdminThread::GetMainPort(TReplyReader&) {
  const int32_t port = Server_.Settings().ServerMainPort;
  Ok().WriteU32(static_cast<uint32_t>(port != 0 ? port : Server_.MainPort()));
}

void TAdminThread::GetAdminPort(TReplyReader&) {
  const int32_t port = Server_.Settings().ServerAdminPort;
  Ok().WriteU32(static_cast<uint32_t>(port != 0 ? port : Server_.AdminPort()));
}

void TAdminThread::GetMainAddress(TReplyReader&) {
  Ok().WriteText(Server_.Settings().ServerMainAddress);
}

void TAdminThread::GetAdminAddress(TReplyReader&) {
  Ok().WriteText(Server_.Settings().ServerAdminAddress);
}

}  // namespace tolvan
