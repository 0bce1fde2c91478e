#include "statutory/schedules/epfschedule.h"

#include "statutory/schedules/sen.h"

namespace lumen {
namespace {

// How one amount column of a schedule is filled in bands 2 to 401. A rate is
// in hundredths of a percent (550 is 5.5%); it may change at the cut-off.
struct ColumnRule {
  bool fixed = false;
  int32_t upToCutoff = 0;  // rate, or the fixed amount in ringgit
  int32_t aboveCutoff = 0;
};

constexpr ColumnRule Rate(int32_t upTo, int32_t above) { return {false, upTo, above}; }
constexpr ColumnRule Rate(int32_t both) { return {false, both, both}; }
constexpr ColumnRule Fixed(int32_t amount) { return {true, amount, amount}; }

// The rates of one schedule, column by column in field order.
struct ScheduleRules {
  ColumnRule ee, er, ee7, ee9, ee11, er13, ee8;
  ColumnRule eepa, erpa, eepb, erpb, eepc, erpc, eepd, erpd, eepe, erpe;
};

// The schedules differ only in the employee rate of parts A and B.
constexpr ScheduleRules RulesWithPartABEmployeeRate(int32_t rate) {
  return ScheduleRules{
      .ee = Rate(1100),
      .er = Rate(1200),
      .ee7 = Rate(700),
      .ee9 = Rate(900),
      .ee11 = Rate(1100),
      .er13 = Rate(1300, 1200),
      .ee8 = Rate(800),
      .eepa = Rate(rate),
      .erpa = Rate(1300, 1200),
      .eepb = Rate(rate),
      .erpb = Fixed(5),
      .eepc = Rate(550),
      .erpc = Rate(650, 600),
      .eepd = Rate(550),
      .erpd = Fixed(5),
      .eepe = Fixed(0),
      .erpe = Rate(400),
  };
}

constexpr Sen kCutoff = 500000;  // bands whose toamt is above 5,000.00 use the second rate

// Upper bound of band n (1..401), in sen.
Sen BandTo(int32_t n) {
  if (n == 1) return 1000;
  if (n <= 251) return Sen{2000} * (n - 1);
  return kCutoff + Sen{10000} * (n - 251);
}

// Lower bound of band n: one sen above the band before it.
Sen BandFrom(int32_t n) { return n == 1 ? 1 : BandTo(n - 1) + 1; }

// The column's rate applied exactly to toamt, raised to the next whole
// ringgit when it has a fraction.
int32_t Amount(const ColumnRule& rule, Sen toamt) {
  const int32_t rate = toamt > kCutoff ? rule.aboveCutoff : rule.upToCutoff;
  if (rule.fixed) return rate;
  // toamt (sen) * rate (hundredths of a percent) is the amount in 1/1,000,000 ringgit.
  const int64_t scaled = toamt * rate;
  return static_cast<int32_t>((scaled + 999999) / 1000000);
}

std::vector<EpfschRow> GenerateSchedule(const ScheduleRules& r) {
  std::vector<EpfschRow> rows;
  rows.reserve(kEpfBandCount);
  for (int32_t n = 1; n <= kEpfBandCount; ++n) {
    EpfschRow row;
    row.record = n;
    row.fromamt = MoneyFromSen(BandFrom(n));
    row.toamt = MoneyFromSen(BandTo(n));
    if (n > 1) {  // band 1 holds 0 everywhere, the fixed columns included
      const Sen to = BandTo(n);
      row.ee = Amount(r.ee, to);
      row.er = Amount(r.er, to);
      row.ee7 = Amount(r.ee7, to);
      row.ee9 = Amount(r.ee9, to);
      row.ee11 = Amount(r.ee11, to);
      row.er13 = Amount(r.er13, to);
      row.ee8 = Amount(r.ee8, to);
      row.eepa = Amount(r.eepa, to);
      row.erpa = Amount(r.erpa, to);
      row.eepb = Amount(r.eepb, to);
      row.erpb = Amount(r.erpb, to);
      row.eepc = Amount(r.eepc, to);
      row.erpc = Amount(r.erpc, to);
      row.eepd = Amount(r.eepd, to);
      row.erpd = Amount(r.erpd, to);
      row.eepe = Amount(r.eepe, to);
      row.erpe = Amount(r.erpe, to);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

std::vector<EpfctrlRow> GenerateEpfctrl() {
  const tolvan::Currency maxamt(20000);
  return {
      {1, "A", maxamt, "11.00%", "12.00%", kSeededWageCutoff, "13.00%"},
      {2, "B", maxamt, "11.00%", "5.00", kSeededWageCutoff, "0.00%"},
      {3, "C", maxamt, "5.50%", "6.00%", kSeededWageCutoff, "6.50%"},
      {4, "D", maxamt, "5.50%", "5.00", kSeededWageCutoff, "0.00%"},
      {5, "E", maxamt, "0.00%", "4.00%", kSeededWageCutoff, "0.00%"},
  };
}

std::vector<EpfschRow> GenerateEpfSch() {
  return GenerateSchedule(RulesWithPartABEmployeeRate(900));
}

std::vector<Epfsch19Row> GenerateEpfSch19() {
  return GenerateSchedule(RulesWithPartABEmployeeRate(1100));
}

std::vector<Epfsch20Row> GenerateEpfSch20() {
  std::vector<Epfsch20Row> rows;
  rows.reserve(kEpfBandCount);
  for (const EpfschRow& f : GenerateSchedule(RulesWithPartABEmployeeRate(700))) {
    rows.push_back({f.record, f.fromamt, f.toamt, f.ee, f.er, f.ee9, f.er13, f.ee8, f.eepa, f.erpa,
                    f.eepb, f.erpb, f.eepc, f.erpc, f.eepd, f.erpd, f.eepe, f.erpe});
  }
  return rows;
}

std::vector<Epfsch21Row> GenerateEpfSch21() { return GenerateEpfSch(); }

}  // namespace lumen
