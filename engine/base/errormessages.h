// Message texts and symbolic names of the engine error codes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/engineerror.h"

namespace tolvan {

// The message of `code` with its placeholders filled from the context (and,
// for 11047, `osErrorCode`), cut to 254 characters. Codes without a message
// of their own give "An unknown error occurred".
std::string GetErrorMessage(uint16_t code, const TErrorContext& context, int32_t osErrorCode = 0);

// The symbolic name of `code` ("TOLVAN_KEYVIOL"), or the empty text for a code
// without a public name.
std::string GetErrorName(uint16_t code);

}  // namespace tolvan
