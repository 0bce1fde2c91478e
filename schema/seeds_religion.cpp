// Seed rows of `religion`: the religions of a new company.
#include "schema/seeds.h"

namespace lumen {
namespace {

// clang-format off
// record, name, brrecno
constexpr const char* kCells[] = {
    "8", "Buddhist", "0",
    "9", "Islam", "0",
    "10", "Hindu", "0",
    "11", "Christian", "0",
    "12", "Unknown", "0",
};
// clang-format on

}  // namespace

SeedRows ReligionSeedRows() { return {"religion", 3, kCells}; }

}  // namespace lumen
