/*
 * Recomputes leave days on the employee table, marks the open payroll for reprocessing and runs
 * it, hands out claim numbers and totals an employee's claims. SetNeedToProcess writes the mark
 * that EnsurePayrollProcessed reads before it decides whether to show the reprocessing form. The
 * functions that move or reopen a shared dataset note its state first and put it back through a
 * local restore lambda, also when the main work fails. NextClaimNumber and LoadClaimLimits work on
 * components of their own; the latter leaves its result in Globals().gClaimLimits for the caller
 * to read.
 */
#include "core/leaveclaims.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "core/payrollbusy.h"
#include "core/statements.h"
#include "core/texthelpers.h"
#include "core/workqueries.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

using tolvan::Currency;

TdtaMod& Module() {
  if (dtaMod == nullptr) tolvan::DatabaseError("The table module is not created");
  return *dtaMod;
}

int32_t IntegerOf(const tolvan::TDataSet& data, const std::string& name) {
  const tolvan::TField* field = data.FieldByName(name);
  return field->IsNull() ? 0 : field->AsInteger();
}

Currency MoneyOf(const tolvan::TDataSet& data, const std::string& name) {
  const tolvan::TField* field = data.FieldByName(name);
  return field->IsNull() ? Currency() : field->AsCurrency();
}

bool FlagOf(const tolvan::TDataSet& data, const std::string& name) {
  const tolvan::TField* field = data.FieldByName(name);
  return !field->IsNull() && field->AsBoolean();
}

// The three bands of one kind of leave: months of service from .. to, and
// the days each gives.
struct TLeaveBands {
  int32_t from[3] = {};
  int32_t to[3] = {};
  Currency days[3];

  // Both ends of a band are inclusive and the first match wins, so where bands overlap the
  // lower-numbered one decides. Months outside all three give zero days, as does -1 for someone
  // not joined yet unless a band starts below 0.
  Currency DaysFor(int32_t months) const {
    if (from[0] <= months && months <= to[0]) return days[0];
    if (from[1] <= months && months <= to[1]) return days[1];
    if (months < from[2] || months > to[2]) return Currency();
    return days[2];
  }
};

// medlveent11 .. medlveent32 with mcleave1 .. 3, or the annual ones.
TLeaveBands ReadBands(const tolvan::TDataSet& prefer, const std::string& limits,
                      const std::string& days) {
  TLeaveBands bands;
  for (int band = 0; band < 3; ++band) {
    const std::string n = std::to_string(band + 1);
    bands.from[band] = IntegerOf(prefer, limits + n + "1");
    bands.to[band] = IntegerOf(prefer, limits + n + "2");
    bands.days[band] = MoneyOf(prefer, days + n);
  }
  return bands;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Separates the errors that NextClaimNumber may cure by trying again, a record held elsewhere or
// changed since it was read, from those it has to pass on.
bool Contended(const tolvan::ETOLVANEngineError& error) {
  const uint16_t code = error.ErrorCode();
  return code == tolvan::TOLVAN_RECLOCKFAILED || code == tolvan::TOLVAN_LOCKED ||
         code == tolvan::TOLVAN_KEYORRECDELETED;
}

// What EnsurePayrollProcessed puts back after the run.
struct TOpenState {
  tolvan::TTOLVANTable* table;
  const char* listName;
  bool wasOpen;
};

}  // namespace

int32_t MonthsOfService(TDateTime joinDate, TDateTime today) {
  if (std::floor(joinDate) > std::floor(today)) return -1;
  int32_t jy = 0, jm = 0, jd = 0, ty = 0, tm = 0, td = 0;
  DecodeDate(joinDate, jy, jm, jd);
  DecodeDate(today, ty, tm, td);
  // The calendar difference loses one month while the join day is still ahead: 15/1/2024 to
  // 14/12/2024 gives 0 * 12 + 11 - 1 = 10, one day later 11. After a join on 31 January the first
  // month is complete on 1 March.
  return (ty - jy) * 12 + (tm - jm) - (td < jd ? 1 : 0);
}

void RecalcLeaveEntitlement() {
  TdtaMod& m = Module();
  tolvan::TTOLVANTable& empdata = m.tblEmpdata;
  tolvan::TTOLVANTable& prefer = m.tblPrefer;
  const bool empdataWasOpen = empdata.Active();
  const bool preferWasOpen = prefer.Active();
  bool disabled = false;
  tolvan::TBookmark bookmark;
  // Runs on both ways out. `disabled` tells whether the cursor work had begun, so a failure while
  // opening the tables does not enable controls that were never disabled.
  auto restore = [&] {
    if (disabled) {
      if (!bookmark.empty() && empdata.BookmarkValid(bookmark)) empdata.GotoBookmark(bookmark);
      empdata.FreeBookmark(bookmark);
      empdata.EnableControls();
    }
    if (!empdataWasOpen) OpenTables("empdata", false, false);
    if (!preferWasOpen) OpenTables("prefer", false, false);
  };
  try {
    if (!empdataWasOpen) OpenTables("empdata", true, false);
    if (!preferWasOpen) OpenTables("prefer", true, false);
    empdata.DisableControls();
    disabled = true;
    bookmark = empdata.GetBookmark();
    prefer.First();
    if (!prefer.Eof()) {
      const TLeaveBands medical = ReadBands(prefer, "medlveent", "mcleave");
      const TLeaveBands annual = ReadBands(prefer, "annlveent", "anleave");
      const TDateTime today = Environment().Now();
      for (empdata.First(); !empdata.Eof(); empdata.Next()) {
        const bool keepMedical = FlagOf(empdata, "eusemedical");
        const bool keepAnnual = FlagOf(empdata, "euseannual");
        // A leave date excludes the employee even when it lies in the future. With only one of the
        // two flags set the row is still edited, for the other kind of leave.
        if (IntegerOf(empdata, "brrecno") >= 1 || !empdata.FieldByName("eleft")->IsNull() ||
            (keepMedical && keepAnnual) || empdata.FieldByName("ejoin")->IsNull()) {
          continue;
        }
        const int32_t months = MonthsOfService(empdata.FieldByName("ejoin")->AsDateTime(), today);
        empdata.Edit();
        if (!keepMedical) empdata.FieldByName("emedical")->SetAsCurrency(medical.DaysFor(months));
        if (!keepAnnual) empdata.FieldByName("eannual")->SetAsCurrency(annual.DaysFor(months));
        empdata.Post();
      }
    }
  } catch (...) {
    // The unfinished edit is dropped first, so that restore moves the cursor from browse state and
    // no half-changed row stays pending.
    if (empdata.State() != tolvan::dsBrowse && empdata.Active()) empdata.Cancel();
    // A second error from the clean-up is swallowed, so the caller gets the one that stopped the
    // work.
    try {
      restore();
    } catch (const std::exception&) {
    }
    throw;
  }
  restore();
}

void SetNeedToProcess(bool value) {
  if (QueryIntChecked(kSqlOpenPayrollCount, "nCount", "MyData") <= 0) {
    return;
  }
  // A mark set while a run computes the rows would be cleared by its end.
  if (value) RefuseDuringPayrollRun();
  OpenWorkQuery(SetNeedToProcessSql(value), "MyData");
  // The query wrote past tblPrefer, so an open one is refreshed to show the new flag.
  if (dtaMod != nullptr && dtaMod->tblPrefer.Active()) dtaMod->tblPrefer.Refresh();
}

bool EnsurePayrollProcessed() {
  TdtaMod& m = Module();
  TGlobals& g = Globals();
  const bool preferWasOpen = m.tblPrefer.Active();
  if (preferWasOpen) {
    // An open table may still show the row as it was before another workstation set the mark.
    m.tblPrefer.Refresh();
  } else {
    OpenTables("prefer", true, false);
  }
  m.tblPrefer.First();
  const bool needed = !m.tblPrefer.Eof() && FlagOf(m.tblPrefer, "needtoproc");
  // Closed again before the states below are recorded, so that tblPrefer counts there as the
  // caller left it.
  if (!preferWasOpen) OpenTables("prefer", false, false);
  if (!needed) return true;
  // A mark left over without open pay records has nothing to process and does not hold up the
  // caller.
  if (QueryIntChecked(kSqlOpenPayrollCount, "nCount", "MyData") <= 0) {
    return true;
  }
  if (!ModuleAccess().CheckModuleAccess(kReprocessModule)) {
    Feedback().ShowMessage("The payroll data needs to be (re)processed first",
                           TMessageIcon::Warning, TMessageButtons::Ok);
    return false;
  }

  // The schedule for this run may differ from the one tblEpfsch showed before, which is why
  // openSchedule is kept apart.
  const std::string schedule = g.gEpfSchedule21 ? "epfsch21" : "epfsch19";
  const std::string list = "empdata,payin,prefer," + schedule + ",socsch,socsch22,pcbtbl,epfctrl";
  // Every component the list closes comes back as it was.
  std::vector<TOpenState> states = {
      {&m.tblEmpdata, "empdata", false}, {&m.tblPayin, "payin", false},
      {&m.tblPrefer, "prefer", false},   {&m.tblEpfsch, nullptr, false},
      {&m.tblSocsch, "socsch", false},   {&m.tblSocsch22, "socsch22", false},
      {&m.tblPcbtbl, "pcbtbl", false},   {&m.tblEpfctrl, "epfctrl", false}};
  for (TOpenState& state : states) state.wasOpen = state.table->Active();
  const std::string payinIndex = m.tblPayin.IndexName();
  // The EPF schedule open before is reopened on the table it showed.
  const std::string openSchedule =
      m.tblEpfsch.Active() ? tolvan::AnsiLowerCase(m.tblEpfsch.TableName()) : std::string();
  const bool paybrowWasOpen = dtaQry != nullptr && dtaQry->qryPaybrow.Active();

  auto restore = [&] {
    OpenTables(list, false, false);
    for (const TOpenState& state : states) {
      if (!state.wasOpen) continue;
      if (state.listName != nullptr) {
        OpenTables(state.listName, true, false);
      } else {
        const size_t dot = openSchedule.find('.');
        OpenTables(openSchedule.substr(0, dot), true, false);
      }
    }
    // Index 1 is payin, so reordering `states` would break this line.
    if (states[1].wasOpen && !payinIndex.empty()) m.tblPayin.SetIndexName(payinIndex);
    if (paybrowWasOpen) {
      dtaQry->qryPaybrow.Close();
      dtaQry->qryPaybrow.Open();
    }
  };
  try {
    OpenTables(list, true, false);
    // Cleared before the form is shown, so a value left by an earlier run cannot pass for the
    // completion of this one.
    g.gReprocessMode = false;
    ModuleAccess().ShowModuleForm(kReprocessModule);
  } catch (...) {
    try {
      restore();
    } catch (const std::exception&) {
    }
    throw;
  }
  restore();
  return g.gReprocessMode;
}

bool HasBranchRecords(tolvan::TDataSet& dataSet) {
  dataSet.DisableControls();
  tolvan::TBookmark bookmark = dataSet.GetBookmark();
  bool found = false;
  auto restore = [&] {
    if (!bookmark.empty() && dataSet.BookmarkValid(bookmark)) dataSet.GotoBookmark(bookmark);
    dataSet.FreeBookmark(bookmark);
    dataSet.EnableControls();
  };
  try {
    const tolvan::TField* branch = dataSet.FieldByName("brrecno");
    // Next still runs once after a match, so the cursor ends past the row found; restore brings it
    // back by the bookmark.
    for (dataSet.First(); !dataSet.Eof() && !found; dataSet.Next()) {
      found = !branch->IsNull() && branch->AsInteger() > 0;
    }
  } catch (...) {
    try {
      restore();
    } catch (const std::exception&) {
    }
    throw;
  }
  restore();
  return found;
}

std::string NextClaimNumber(const std::string& /*fieldPrefix*/) {
  const bool queryWasOpen = dtaQry != nullptr && dtaQry->qryPrefer.Active();
  // A separate component keeps the edit and the retries away from the position and state of
  // dtaMod's tblPrefer.
  tolvan::TTOLVANTable prefer;
  prefer.SetSessionName("Default");
  prefer.SetDatabaseName("MyData");
  prefer.SetTableName("prefer");
  prefer.Open();
  std::string number;
  // The row's record lock makes reading and writing the counter one step;
  // a workstation that finds it held (or changed since its read) tries again.
  constexpr int kAttempts = 500;
  for (int attempt = 1;; ++attempt) {
    try {
      // Read anew on each attempt, because after a collision another workstation may have moved
      // the counter on.
      prefer.Refresh();
      prefer.First();
      if (prefer.Eof()) tolvan::DatabaseError("The preference row is missing");
      prefer.Edit();
      // A null, zero or negative counter gives number 1 and is stored as 2.
      const int32_t n = std::max<int32_t>(1, IntegerOf(prefer, "CLMnextno"));
      const int32_t width = IntegerOf(prefer, "CLMlpad");
      const std::string prefix = Trimmed(prefer.FieldByName("CLMprefix")->AsString());
      const std::string suffix = prefer.FieldByName("CLMsuffix")->AsString();
      prefer.FieldByName("CLMnextno")->SetAsInteger(n + 1);
      prefer.Post();
      // Put together only after Post has succeeded, so no number goes out while its counter is
      // unsaved. Prefix CL, width 5 and counter 7 give CL00007 and store 8. From here on the
      // number is used up, even if the caller saves no claim.
      number = prefix + Trimmed(ZeroPad(n, width)) + suffix;
      break;
    } catch (const tolvan::ETOLVANEngineError& error) {
      if (prefer.State() != tolvan::dsBrowse) prefer.Cancel();
      if (!Contended(error) || attempt == kAttempts) throw;
      // Waits 2 to 8 ms depending on the attempt, about 2.5 s in total before attempt 500 passes
      // the error on.
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + attempt % 7));
    }
  }
  prefer.Close();
  if (queryWasOpen) {
    dtaQry->qryPrefer.Close();
    dtaQry->qryPrefer.Open();
  }
  return number;
}

void LoadClaimLimits(int32_t claimRecord, int32_t claimTypeRecord, int32_t employeeRecord,
                     TDateTime date) {
  TClaimLimits& limits = Globals().gClaimLimits;
  // Cleared first, so the limits of an earlier claim do not remain when no row is found or a query
  // fails.
  limits = TClaimLimits();
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(ClaimLimitsSql(claimTypeRecord, employeeRecord));
  query.Open();
  if (!query.Eof() && IntegerOf(query, "record") > 0) {
    const char* names[] = {"maxperclaim", "maxperday", "maxperweek", "maxpermonth", "maxperyear"};
    for (size_t i = 0; i < limits.maxima.size(); ++i) limits.maxima[i] = IntegerOf(query, names[i]);
  }
  query.Close();

  const TDateTime day = std::floor(date);
  // Day 1 (31/12/1899) was a Sunday.
  const int64_t fromSunday = ((static_cast<int64_t>(day) - 1) % 7 + 7) % 7;
  // For Wednesday 6/3/2024, day 45357, fromSunday is 45356 % 7 = 3, so the week runs from 3/3 to
  // 9/3. The 7 added above keeps the remainder from going negative for days before day 1.
  const TDateTime sunday = day - static_cast<double>(fromSunday);
  const int32_t year = YearOfDate(day);
  // Same order as limits.claimed: day, week, month, year. The week may reach into a neighbouring
  // month or year.
  const std::pair<TDateTime, TDateTime> periods[] = {
      {day, day},
      {sunday, sunday + 6},
      {FirstDayOfMonth(day), std::floor(LastDayOfMonth(day))},
      {EncodeDate(year, 1, 1), EncodeDate(year, 12, 31)}};
  for (size_t i = 0; i < limits.claimed.size(); ++i) {
    query.SetSQLText(ClaimedSumSql(claimTypeRecord, employeeRecord, periods[i].first,
                                   periods[i].second, claimRecord));
    query.Open();
    if (!query.Eof()) limits.claimed[i] = MoneyOf(query, "nAmt");
    query.Close();
  }
}

}  // namespace lumen
