// Seed rows of `ifprefer`: the program named by the index catalogue.
#include "schema/seeds.h"

namespace lumen {
namespace {

// clang-format off
// record, prgname, prgdesc, prgdir
constexpr const char* kCells[] = {
    "4", "WAGORA", "LUMEN Payroll Plus", "J:\\LUMEN\\WAGORA",
};
// clang-format on

}  // namespace

SeedRows IfpreferSeedRows() { return {"ifprefer", 4, kCells}; }

}  // namespace lumen
