// Seed rows of `statrule`: the salary and age bands of the employee analysis.
#include "schema/seeds.h"

namespace lumen {
namespace {

// clang-format off
// record, stattype, sortorder, desc, start, end
constexpr const char* kCells[] = {
    "1", "age", "5", "Less than or equal to 20", "1", "20",
    "2", "age", "10", "Between 21 and 30", "21", "30",
    "3", "age", "15", "Between 31 and 40", "31", "40",
    "4", "age", "20", "Between 41 and 50", "41", "50",
    "5", "age", "25", "Between 51 and 60", "51", "60",
    "6", "age", "30", "Between 61 and 70", "61", "70",
    "7", "age", "35", "Above 70", "71", "999",
    "8", "basic", "5", "Less than or equal to 1,000", "0", "1000",
    "9", "basic", "10", "Between 1,001 and 2,000", "1001", "2000",
    "10", "basic", "15", "Between 2,001 and 3,000", "2001", "3000",
    "11", "basic", "20", "Between 3,000 and 4,000", "3001", "4000",
    "12", "basic", "25", "Between 4,001 and 5,000", "4001", "5000",
    "13", "basic", "30", "Between 5,001 and 6,000", "5001", "6000",
    "14", "basic", "35", "Between 6,001 and 7,000", "6001", "7000",
    "15", "basic", "40", "Between 7,001 and 8,000", "7001", "8000",
    "16", "basic", "45", "Between 8,001 and 9,000", "8001", "9000",
    "17", "basic", "50", "Between 9,001 and 10,000", "9001", "10000",
    "18", "basic", "55", "Above 10,000", "10001", "999999",
    "19", "age", "40", "Not specified", "0", "0",
};
// clang-format on

}  // namespace

// Hands out the rows as one flat list cut every 6 cells, so a cell stands at row * 6 + column: row
// 1, column 4 is cell 10, the "21" that starts the second age band. Ages start at 1, which leaves
// 0 to the "Not specified" row, while the basic bands start at 0. That row stands last because
// records must rise in insert order; its sortorder 40 puts it after "Above 70" at 35.
SeedRows StatruleSeedRows() { return {"statrule", 6, kCells}; }

}  // namespace lumen
