#include "schema/seedrows.h"

namespace lumen {

std::span<const SeedRows> FixedSeedRows() { return {}; }

}  // namespace lumen
