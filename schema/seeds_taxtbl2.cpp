// Seed rows of `taxtbl2`: the tax bands of returning experts, IME and C-suite employees.
#include "schema/seeds.h"

namespace lumen {
namespace {

// clang-format off
// record, pfrom, pto, r, t1and3, t2
constexpr const char* kCells[] = {
    "1", "1", "35000", "15.00", "400", "800",
    "2", "35001", "99999999", "15.00", "0", "0",
};
// clang-format on

}  // namespace

SeedRows Taxtbl2SeedRows() { return {"taxtbl2", 6, kCells}; }

}  // namespace lumen
