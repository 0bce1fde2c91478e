// MD5 digests of many messages of one length at once (digest.h digests one).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/digest.h"

namespace tolvan {

// digests[i] = MD5OfBuffer(messages[i], count) for i < n: messages of one
// length digested side by side, several lanes of one vector at a time
// (thirty-two where the processor has AVX-512, eight where it has AVX2,
// else four), for a fraction of the instructions one at a time costs.
void MD5OfBuffers(const uint8_t* const* messages, size_t count, size_t n, TDigest* digests);

}  // namespace tolvan
