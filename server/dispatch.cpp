// The request table of the main server: every code it accepts, the gate in
// front of it and its handler. Codes are looked up by exact value; anything
// not in the table, and any accepted code whose handler is not installed,
// is answered as an invalid request without closing the connection.
#include <algorithm>
#include <array>

#include "engine/storage/requestcodes.h"
#include "server/adminthread.h"
#include "server/connection.h"

namespace tolvan {

namespace {

// Data request codes of the main server; each goes to its family's handler
// (datarequest.h), and a code whose handler is not installed is answered as
// invalid after its gates.
constexpr uint16_t kDataCodes[] = {
    41,  50,  60,  70,  80,  90,   100,  110,  120,  130,  131,  132,  133,  140,  150,  160,
    170, 180, 190, 200, 210, 220,  230,  240,  250,  260,  270,  280,  290,  300,  310,  320,
    330, 340, 350, 360, 370, 380,  390,  400,  410,  420,  430,  440,  450,  451,  470,  480,
    490, 500, 510, 520, 530, 540,  550,  560,  570,  580,  590,  600,  610,  620,  630,  640,
    650, 660, 670, 680, 690, 700,  710,  720,  730,  740,  750,  760,  790,  800,  810,  820,
    830, 840, 900, 901, 990, 1251, 1270, 1280, 1290, 1300, 1310, 1320, 1330, 1340, 1350, 1360};

}  // namespace

const TConnection::TRoute* TConnection::FindRoute(uint16_t code) {
  static const std::vector<TRoute> routes = [] {
    std::vector<TRoute> table = {
        {REQUEST_CONNECTPARAMS, TGate::None, &TConnection::ConnectRequest},
        {REQUEST_PING, TGate::None, nullptr},
        {REQUEST_RECONNECT, TGate::None, &TConnection::ReconnectRequest},
        {REQUEST_LOGIN, TGate::Session, &TConnection::Login},
        {REQUEST_LOGOUT, TGate::LoggedIn, &TConnection::Logout},
        {REQUEST_SESSIONPARAMS, TGate::LoggedIn, &TConnection::SetSessionParams},
        {REQUEST_GETSERVERNAME, TGate::LoggedIn, &TConnection::GetServerName},
        {REQUEST_GETSERVERDESC, TGate::LoggedIn, &TConnection::GetServerDesc},
        {REQUEST_GETDATETIME, TGate::LoggedIn, &TConnection::GetDateTime},
        {REQUEST_GETUTCDATETIME, TGate::LoggedIn, &TConnection::GetUtcDateTime},
    };
    for (uint16_t code : kDataCodes)
      table.push_back({code, TGate::LoggedIn, &TConnection::DataRequest});
    std::sort(table.begin(), table.end(),
              [](const TRoute& a, const TRoute& b) { return a.Code < b.Code; });
    return table;
  }();
  auto it = std::lower_bound(routes.begin(), routes.end(), code,
                             [](const TRoute& r, uint16_t c) { return r.Code < c; });
  return it != routes.end() && it->Code == code ? &*it : nullptr;
}

void TConnection::Dispatch(uint16_t code, TReplyReader& items) {
  if (code == REQUEST_PING) return;  // only restarts the wait; never answered
  // The admin port has a table of its own.
  if (Admin_) return TAdminThread(*this).Dispatch(code, items);
  const TRoute* route = FindRoute(code);
  const TGate gate = route ? route->Gate : TGate::LoggedIn;
  if (gate != TGate::None && !Session_) return ReplyInvalidRequest();
  if (gate == TGate::LoggedIn && Session_->UserName.empty()) return ReplyInvalidRequest();
  if (!route || !route->Handler) return ReplyInvalidRequest();
  (this->*route->Handler)(items);
}

}  // namespace tolvan
