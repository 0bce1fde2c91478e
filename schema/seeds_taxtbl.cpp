// Seed rows of `taxtbl`: the income tax bands of resident employees.
#include "schema/seeds.h"

namespace lumen {
namespace {

// clang-format off
// record, pfrom, pto, m, r, b1and3, b2
constexpr const char* kCells[] = {
    "1", "5001", "20000", "5000", "1.00", "-400", "-800",
    "2", "20001", "35000", "20000", "3.00", "-250", "-650",
    "3", "35001", "50000", "35000", "6.00", "600", "600",
    "4", "50001", "70000", "50000", "11.00", "1500", "1500",
    "5", "70001", "100000", "70000", "19.00", "3700", "3700",
    "6", "100001", "400000", "100000", "25.00", "9400", "9400",
    "8", "400001", "600000", "400000", "26.00", "84400", "84400",
    "9", "600001", "2000000", "600000", "28.00", "136400", "136400",
    "11", "2000001", "99999999", "2000000", "30.00", "528400", "528400",
};
// clang-format on

}  // namespace

SeedRows TaxtblSeedRows() { return {"taxtbl", 7, kCells}; }

}  // namespace lumen
