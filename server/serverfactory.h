// Links the database server into a server engine: once installed, activating
// the engine with the server engine type makes a TDataServer.
#pragma once

#include "server/server.h"

namespace tolvan {

void InstallDataServer(TDataEngine& engine, TServerOptions options = {});

}  // namespace tolvan
