// Seed rows of `race`: the races of a new company.
#include "schema/seeds.h"

namespace lumen {
namespace {

// clang-format off
// record, name, brrecno
constexpr const char* kCells[] = {
    "1", "Malay", "0",
    "2", "Chinese", "0",
    "3", "Indian", "0",
    "4", "Eurasian", "0",
    "7", "Unknown", "0",
    "9", "Iban", "0",
};
// clang-format on

}  // namespace

SeedRows RaceSeedRows() { return {"race", 3, kCells}; }

}  // namespace lumen
