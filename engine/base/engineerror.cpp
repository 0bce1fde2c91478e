#include "engine/base/engineerror.h"

#include <utility>

namespace tolvan {

ETOLVANEngineError::ETOLVANEngineError(uint16_t code, TErrorContext context, int32_t osErrorCode,
                                       int32_t socketErrorCode)
    : std::runtime_error("TOLVAN Engine Error # " + std::to_string(code)),
      Code_(code),
      OSErrorCode_(osErrorCode),
      SocketErrorCode_(socketErrorCode),
      Context_(std::move(context)) {}

void RaiseError(uint16_t code, TErrorContext context) {
  throw ETOLVANEngineError(code, std::move(context));
}

}  // namespace tolvan
