/*
 * Registers a factory on the engine that makes each TDataServer from a stored copy of the options.
 */
#include "server/serverfactory.h"

#include "engine/storage/dataengine.h"

namespace tolvan {

void InstallDataServer(TDataEngine& engine, TServerOptions options) {
  engine.SetServerFactory([options](TDataEngine& e, const TServerSettings& settings) {
    return std::unique_ptr<TDataServerBase>(std::make_unique<TDataServer>(e, settings, options));
  });
}

}  // namespace tolvan
