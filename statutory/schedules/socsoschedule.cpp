#include "statutory/schedules/socsoschedule.h"

#include <cstddef>

#include "statutory/schedules/sen.h"

namespace lumen {
namespace {

constexpr Sen kTopBandTo = 99999999;  // 999,999.99, the open top band's bound
static_assert(MoneyFromSen(kTopBandTo) == kSocsoTopBandTo);

// How a computed amount is brought onto its step (5 or 10 sen).
enum class Rounding {
  NearestHalfEven,  // an exact half goes to the even multiple of the step
  NearestHalfUp,
  Up,  // the next multiple unless it already is one
};

// Rounds the exact amount num/den sen to a multiple of `step` sen.
Sen RoundToStep(int64_t num, int64_t den, Sen step, Rounding mode) {
  const int64_t unit = den * step;
  int64_t steps = num / unit;
  const int64_t rest = num % unit;
  if (rest != 0) {
    switch (mode) {
      case Rounding::Up: ++steps; break;
      case Rounding::NearestHalfUp:
        if (2 * rest >= unit) ++steps;
        break;
      case Rounding::NearestHalfEven:
        if (2 * rest > unit || (2 * rest == unit && steps % 2 != 0)) ++steps;
        break;
    }
  }
  return steps * step;
}

// A value the tables hold in place of the rule's: the employer's SOCSO amount
// of one closed band (named by its upper bound) and category.
struct StoredEr {
  Sen bandTo;
  int32_t category;
  Sen er;
};

// A run of consecutive bands of one category numbered from `firstRecord` on,
// in the order the table inserts them.
struct RecordRun {
  int32_t category;
  size_t firstBand;  // index into the table's bands, 0 = 0.01 to 30.00
  size_t lastBand;
  int32_t firstRecord;
};

struct Band {
  Sen fromamt;
  Sen toamt;
  Sen ee1;  // category 1 employee SOCSO
  Sen er1;  // category 1 employer SOCSO
  Sen er2;  // category 2 employer SOCSO
  Sen eis;  // EIS, employee and employer alike, both categories
};

// Amounts of one closed band from the assumed wage, the midpoint of the band.
void ApplyRules(Band& band, Sen previousTo, const std::vector<StoredEr>& stored) {
  const Sen wage = (previousTo + band.toamt) / 2;  // bounds are whole ringgit: exact in sen
  band.ee1 = RoundToStep(wage * 5, 1000, 5, Rounding::NearestHalfEven);    // 0.5%
  band.er2 = RoundToStep(wage * 125, 10000, 10, Rounding::NearestHalfUp);  // 1.25%
  band.eis = RoundToStep(wage * 2, 1000, 5, Rounding::Up);                 // 0.2%
  bool er1Stored = false;
  for (const StoredEr& s : stored) {
    if (s.bandTo != band.toamt) continue;
    if (s.category == 2) band.er2 = s.er;
    if (s.category == 1) {
      band.er1 = s.er;
      er1Stored = true;
    }
  }
  if (!er1Stored) band.er1 = band.er2 + band.ee1;
}

// The bands of a table whose closed bands end at `ceiling`, followed by the
// open top band, which repeats the amounts of the band below it.
std::vector<Band> MakeBands(Sen ceiling, const std::vector<StoredEr>& stored) {
  std::vector<Sen> uppers = {3000, 5000, 7000, 10000, 14000, 20000, 30000};
  for (Sen to = 40000; to <= ceiling; to += 10000) uppers.push_back(to);

  std::vector<Band> bands;
  Sen previousTo = 0;
  for (Sen to : uppers) {
    Band band{previousTo + 1, to, 0, 0, 0, 0};
    ApplyRules(band, previousTo, stored);
    bands.push_back(band);
    previousTo = to;
  }
  Band top = bands.back();
  top.fromamt = ceiling + 1;
  top.toamt = kTopBandTo;
  bands.push_back(top);
  return bands;
}

std::vector<SocschRow> MakeRows(const std::vector<Band>& bands,
                                const std::vector<RecordRun>& runs) {
  std::vector<SocschRow> rows;
  for (const RecordRun& run : runs) {
    int32_t record = run.firstRecord;
    for (size_t i = run.firstBand; i <= run.lastBand && i < bands.size(); ++i) {
      const Band& b = bands[i];
      const bool cat1 = run.category == 1;
      rows.push_back({record++, MoneyFromSen(b.fromamt), MoneyFromSen(b.toamt),
                      MoneyFromSen(cat1 ? b.ee1 : 0), MoneyFromSen(cat1 ? b.er1 : b.er2),
                      run.category, MoneyFromSen(b.eis), MoneyFromSen(b.eis)});
    }
  }
  return rows;
}

}  // namespace

std::vector<SocschRow> GenerateSocSch() {
  // 45 bands: 0..33 end at or below 3,000.00, 44 is the open top band.
  const std::vector<StoredEr> stored = {{3000, 2, 30}, {400000, 1, 6905}};
  return MakeRows(MakeBands(400000, stored), {{1, 0, 33, 103}, {1, 34, 44, 205}, {2, 0, 44, 137}});
}

std::vector<Socsch22Row> GenerateSocSch22() {
  // 55 bands: 44 ends at 4,100.00, 54 is the open top band; record 235 is unused.
  const std::vector<StoredEr> stored = {{3000, 2, 30}};
  return MakeRows(MakeBands(500000, stored), {{1, 0, 33, 103},
                                              {1, 34, 44, 205},
                                              {2, 0, 44, 137},
                                              {1, 45, 54, 216},
                                              {2, 45, 53, 226},
                                              {2, 54, 54, 236}});
}

std::vector<Socsch24Row> GenerateSocSch24() {
  // 65 bands: the 100.00 bands go on from 5,000.01 to 6,000.00; 64 is the
  // open top band.
  const std::vector<StoredEr> stored = {{3000, 2, 30}};
  return MakeRows(MakeBands(600000, stored), {{1, 0, 64, 1}, {2, 0, 64, 66}});
}

}  // namespace lumen
