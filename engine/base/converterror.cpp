/*
 * Throws EConvertError with the argument put in by a single replacement, so a "%s" inside it
 * stays.
 */
#include "engine/base/converterror.h"

namespace tolvan {

void RaiseConvertError(std::string_view format, std::string_view argument) {
  std::string message(format);
  const size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, argument);
  throw EConvertError(message);
}

}  // namespace tolvan
