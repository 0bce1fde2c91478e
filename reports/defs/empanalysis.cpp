/*
 * Builds an employee analysis as finished text lines and stores them in a work table for the
 * report to print. Gather writes the control row, has Analyse compute the lines, creates the table
 * and appends one row per line. Analyse loads the existing employees once and groups them in
 * memory, then adds leavers, advances, claims and leave from queries of their own. TAnalysis turns
 * each set of groups into a section and remembers which column captions have been printed, so the
 * order of its calls shapes the output.
 */
#include "reports/defs/empanalysis.h"

#include <map>
#include <optional>

#include "core/amountwords.h"
#include "core/datehelpers.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "engine/base/formatmask.h"
#include "engine/datasets/field.h"
#include "reportengine/reporterror.h"
#include "reports/defs/empanalysisrows.h"
#include "reports/layouts/empanalysis.h"

namespace lumen {

namespace {

using tolvan::Currency;
using tolvan::TTOLVANQuery;

// The output table's rows, created empty in the work table.
constexpr const char* kAnalysisTable =
    "select cast('' as char(200)) as \"desc\", cast('' as char(10)) as qty, cast('' as char(15)) "
    "as value, cast('' as char(15)) as prct into %1 from advance where record=-999 ";

// The employees existing at the end date: joined on or before it and not
// left by it.
constexpr const char* kExistingEmployees =
    "select a.ebdate, a.esex, a.emstatus, a.eposition, a.ejoin, a.ebasic, a.enonresid, "
    "a.eloanyearmonth, a.eloanamt, b.name as racename, c.code as cntrycode, c.name as cntryname, "
    "d.name as religion from empdata a left join race b on (a.eracerecno=b.record) left join "
    "country c on (a.ecountryrecno=c.record) left join religion d on "
    "(a.ereligionrecno=d.record) where a.ejoin<=%2 and (a.eleft is null or a.eleft>%2)";
// Leavers need their own query because kExistingEmployees leaves out everyone gone by the end
// date.
constexpr const char* kLeavers = "select eleft from empdata where eleft between %1 and %2";
constexpr const char* kLeaveAndAdvances =
    "select datetaken, daystaken, amount, trantype from leaveadv where datetaken between %1 and "
    "%2";
constexpr const char* kClaims = "select date, amt from claim where date between %1 and %2";
// The sort order matters, as a value is counted in the first band that holds it.
constexpr const char* kBands = "select * from statrule where stattype=%1 order by sortorder ";

// Replaces every occurrence of the marks, since one statement may use a mark twice, as
// kExistingEmployees does with %2. Callers pass "" for a mark the statement does not have. A value
// must not contain its own mark, because each search starts again from the beginning of the text.
std::string Filled(std::string sql, const std::string& d1, const std::string& d2) {
  for (const auto& [mark, value] : {std::pair{"%1", d1}, std::pair{"%2", d2}})
    for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark))
      sql.replace(at, 2, value);
  return sql;
}

// The session and database are named before Open, and the caller owns the returned query.
std::unique_ptr<TTOLVANQuery> Opened(const std::string& sql) {
  auto query = std::make_unique<TTOLVANQuery>();
  query->SetSessionName("Default");
  query->SetDatabaseName("MyData");
  query->SetSQLText(sql);
  query->Open();
  return query;
}

std::string Text(TTOLVANQuery& q, const char* field) {
  const tolvan::TField* f = q.FieldByName(field);
  return f->IsNull() ? std::string() : f->AsString();
}
Currency Money(TTOLVANQuery& q, const char* field) {
  const tolvan::TField* f = q.FieldByName(field);
  return f->IsNull() ? Currency() : f->AsCurrency();
}
// Unlike Text and Money, a null stays distinguishable here, so callers can skip the row instead of
// counting it under a false month.
std::optional<double> Date(TTOLVANQuery& q, const char* field) {
  const tolvan::TField* f = q.FieldByName(field);
  if (f->IsNull()) return std::nullopt;
  return f->AsDateTime();
}
// March 2024 gives 202403. Such numbers sort by time, and so do their six-digit texts, which the
// month groups rely on when used as map keys.
int32_t YearMonth(double date) {
  int32_t y = 0, m = 0, d = 0;
  DecodeDate(date, y, m, d);
  return y * 100 + m;
}

std::string Count(int64_t n) { return tolvan::FormatNumberMask("#,0", static_cast<double>(n)); }
std::string Number(Currency amount) { return tolvan::FormatNumberMask("#,0.00", amount); }
std::string MonthLabel(int32_t yearMonth) {
  return MonthName(yearMonth % 100, "Eng") + " " + std::to_string(yearMonth / 100);
}

// One existing employee's values.
struct TExisting {
  std::string Sex, Marital, Position, Race, Religion, CountryCode, Country;
  bool NonResident = false;
  std::optional<double> Joined, Born;
  Currency Basic, LoanAmount;
  // Year and month as yyyymm, or 0 when the stored text is not a valid six-digit number.
  int32_t LoanMonth = 0;
};

// A dated transaction between the two dates.
struct TTransaction {
  std::string Type;   // "UP", "MC", "AN", "AV" or "CLM" for a claim
  int32_t Month = 0;  // yyyymm
  Currency Days, Amount;
};

// Collects the report's lines section by section. A section without groups or bands adds nothing
// and leaves the caption state alone, so the captions move on to the next section that does print.
class TAnalysis {
 public:
  std::vector<TAnalysisLine> Lines;

  // A count section of groups in the order of their keys.
  void Counts(const std::string& heading, const std::map<std::string, int64_t>& groups,
              const std::map<std::string, std::string>& labels, int64_t base,
              bool ofCount = false) {
    if (groups.empty()) return;
    std::vector<TAnalysisCount> counts;
    int64_t total = 0;
    for (const auto& [key, n] : groups) {
      // Every key in groups must also be in labels, because at() throws for a missing one.
      counts.push_back({labels.at(key), n});
      total += n;
    }
    // A section measured against its own count announces that in its caption and leaves a
    // reminder, so that the next band section states that its shares are of all employees again.
    // Otherwise only the very first section of the report carries the captions.
    if (ofCount) {
      Lines.push_back({heading, "", "% Of Count", ""});
      CaptionsDue_ = true;
    } else if (Lines.empty()) {
      Lines.push_back({heading, "Count", "% TTl Emp.", ""});
    } else {
      Lines.push_back({heading, "", "", ""});
    }
    // With ofCount the shares are taken of this section's total and base is not used.
    const std::vector<TAnalysisRow> rows = EmployeeAnalysisRows(counts, ofCount ? total : base);
    for (const TAnalysisRow& row : rows)
      Lines.push_back({"   " + row.Label, Count(row.Count), Number(row.Percent), ""});
    // A single row would only repeat itself as a total, so the total lines need at least two.
    if (ofCount && rows.size() > 1) {
      Lines.push_back({"", "-", "", ""});
      Lines.push_back({"Total:", Count(total), "", ""});
      Lines.push_back({"", "=", "", ""});
    }
  }

  // A band section: each value in the first band holding it.
  void Bands(const std::string& heading, const std::string& type,
             const std::vector<int64_t>& values, int64_t base) {
    auto rules = Opened(Filled(kBands, "'" + type + "'", ""));
    std::vector<std::string> names;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (rules->First(); !rules->Eof(); rules->Next()) {
      names.push_back(Text(*rules, "desc"));
      ranges.push_back(
          {rules->FieldByName("start")->AsInteger(), rules->FieldByName("end")->AsInteger()});
    }
    if (names.empty()) return;
    std::vector<int64_t> counts(names.size());
    // Both ends of a band belong to it. With bands 0 to 1000 and 1000 to 2000, a value of 1000
    // counts in the first only, because the search stops there. A value outside all the bands is
    // counted in none.
    for (const int64_t value : values)
      for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].first <= value && value <= ranges[i].second) {
          ++counts[i];
          break;
        }
    const std::vector<int64_t> shares = BandShares(counts, base);
    // The caption appears only if a section of the other kind came before, and is then used up. If
    // the salary bands are not defined, the age section receives it instead.
    Lines.push_back({heading, "", CaptionsDue_ ? "% TTl Emp." : "", ""});
    CaptionsDue_ = false;
    // Bands with a count of 0 are listed too. Shares are in hundredths of a percent and Currency
    // keeps four decimals, so 3334 times 100 is the raw value of 33.34.
    for (size_t i = 0; i < names.size(); ++i)
      Lines.push_back(
          {"   " + names[i], Count(counts[i]), Number(Currency::FromRaw(shares[i] * 100)), ""});
  }

  // A money or leave section: per group its count, amount and share of
  // the section's count.
  struct TGroup {
    std::string Label;
    int64_t Count = 0;
    Currency Amount;
  };
  // Leave sections show days and always carry captions, while money sections carry them only on
  // the first one printed. With no loans in the period, for example, the advances section gets the
  // "Value (RM)" caption.
  void Amounts(const std::string& heading, const std::vector<TGroup>& groups, bool leave) {
    if (groups.empty()) return;
    int64_t total = 0;
    Currency sum;
    std::vector<TAnalysisCount> counts;
    for (const TGroup& g : groups) {
      total += g.Count;
      sum += g.Amount;
      counts.push_back({g.Label, g.Count});
    }
    if (leave || !MoneyCaptioned_)
      Lines.push_back({heading, "", leave ? "Days Taken" : "Value (RM)", "% Ttl Count"});
    else
      Lines.push_back({heading, "", "", ""});
    if (!leave) MoneyCaptioned_ = true;
    const std::vector<TAnalysisRow> rows = EmployeeAnalysisRows(counts, total);
    // Pairs rows[i] with groups[i], so EmployeeAnalysisRows must return one row per count in the
    // order given.
    for (size_t i = 0; i < groups.size(); ++i)
      Lines.push_back({"   " + groups[i].Label, Count(groups[i].Count), Number(groups[i].Amount),
                       Number(rows[i].Percent)});
    if (groups.size() > 1) {
      Lines.push_back({"", "-", "-", ""});
      Lines.push_back({"Totals:", Count(total), Number(sum), ""});
      Lines.push_back({"", "=", "=", ""});
    }
  }

 private:
  bool CaptionsDue_ = false, MoneyCaptioned_ = false;
};

std::vector<TExisting> ExistingEmployees(const std::string& d2) {
  std::vector<TExisting> employees;
  auto q = Opened(Filled(kExistingEmployees, "", d2));
  for (q->First(); !q->Eof(); q->Next()) {
    TExisting e;
    e.Sex = Text(*q, "esex");
    e.Marital = Text(*q, "emstatus");
    e.Position = Text(*q, "eposition");
    e.Race = Text(*q, "racename");
    e.Religion = Text(*q, "religion");
    e.CountryCode = Text(*q, "cntrycode");
    e.Country = Text(*q, "cntryname");
    const tolvan::TField* nonResident = q->FieldByName("enonresid");
    e.NonResident = !nonResident->IsNull() && nonResident->AsBoolean();
    e.Joined = Date(*q, "ejoin");
    e.Born = Date(*q, "ebdate");
    e.Basic = Money(*q, "ebasic");
    e.LoanAmount = Money(*q, "eloanamt");
    const std::string loan = Text(*q, "eloanyearmonth");
    // Checking the length and digits first keeps stoi from throwing on a blank or malformed text.
    // The fallback 0 lies below the months of the period, so such an employee adds no loan.
    e.LoanMonth = loan.size() == 6 && loan.find_first_not_of("0123456789") == std::string::npos
                      ? std::stoi(loan)
                      : 0;
    employees.push_back(std::move(e));
  }
  return employees;
}

// Brings both sources into one list. Leave and advance rows keep their stored type and carry both
// days and amount, while claims get the type "CLM" and no days.
std::vector<TTransaction> Transactions(const std::string& d1, const std::string& d2) {
  std::vector<TTransaction> found;
  auto leave = Opened(Filled(kLeaveAndAdvances, d1, d2));
  for (leave->First(); !leave->Eof(); leave->Next())
    if (const auto date = Date(*leave, "datetaken"))
      found.push_back({Text(*leave, "trantype"), YearMonth(*date), Money(*leave, "daystaken"),
                       Money(*leave, "amount")});
  auto claims = Opened(Filled(kClaims, d1, d2));
  for (claims->First(); !claims->Eof(); claims->Next())
    if (const auto date = Date(*claims, "date"))
      found.push_back({"CLM", YearMonth(*date), Currency(), Money(*claims, "amt")});
  return found;
}

// Whole years from `born` to `today`; 0 without a birth date.
int64_t Age(std::optional<double> born, double today) {
  if (!born) return 0;
  int32_t y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
  DecodeDate(*born, y1, m1, d1);
  DecodeDate(today, y2, m2, d2);
  // Takes a year off until the birthday is reached: born 15/08/1990, a person is 33 on 14/08/2024
  // and 34 the day after.
  return y2 - y1 - ((m2 < m1 || (m2 == m1 && d2 < d1)) ? 1 : 0);
}

std::vector<TAnalysisLine> Analyse(const TReportCriteria& c) {
  // The dates carry their own quotes because Filled inserts them into the statements as plain
  // text.
  const std::string d1 = "'" + DateToSqlDate(c.DateFrom) + "'";
  const std::string d2 = "'" + DateToSqlDate(c.DateTo) + "'";
  const std::vector<TExisting> employees = ExistingEmployees(d2);
  const int64_t n = static_cast<int64_t>(employees.size());
  TAnalysis a;
  // Count sections over the existing employees, an empty value under "Not
  // Specified".
  auto section = [&](const std::string& heading, auto key, auto label) {
    std::map<std::string, int64_t> groups;
    std::map<std::string, std::string> labels;
    // The key decides the group and its place in the section, and the label only what is printed.
    // Employees with the same key share the label of the last one read.
    for (const TExisting& e : employees) {
      const std::string k = key(e);
      ++groups[k];
      labels[k] = label(e);
    }
    a.Counts(heading, groups, labels, n);
  };
  // This section comes first and so carries the "Count" and "% TTl Emp." captions for the sections
  // below it.
  section(
      "Gender:-", [](const TExisting& e) { return e.Sex; },
      [](const TExisting& e) { return GenderLabel(e.Sex); });
  section(
      "Marital Status:-", [](const TExisting& e) { return e.Marital; },
      [](const TExisting& e) { return AnalysisLabel(e.Marital); });
  section(
      "Position Held:-", [](const TExisting& e) { return e.Position; },
      [](const TExisting& e) { return AnalysisLabel(e.Position); });
  section(
      "Race:-", [](const TExisting& e) { return e.Race; },
      [](const TExisting& e) { return AnalysisLabel(e.Race); });
  section(
      "Religion:-", [](const TExisting& e) { return e.Religion; },
      [](const TExisting& e) { return AnalysisLabel(e.Religion); });
  section(
      "Country Of Origin:-", [](const TExisting& e) { return e.Country; },
      [](const TExisting& e) {
        return e.Country.empty() ? AnalysisLabel("") : e.Country + " (" + e.CountryCode + ")";
      });
  // The keys "0" and "1" put residents before non-residents.
  section(
      "Residency Status:-", [](const TExisting& e) { return e.NonResident ? "1" : "0"; },
      [](const TExisting& e) { return e.NonResident ? "Non-Resident" : "Resident"; });

  // Joiners and leavers by month, as shares of their own count.
  std::map<std::string, int64_t> joined, left;
  std::map<std::string, std::string> joinedLabels, leftLabels;
  // Only the start is tested, since the employee query already stops at the end date. Someone who
  // joined and left within the period is not an existing employee and appears among the leavers
  // alone.
  for (const TExisting& e : employees)
    if (e.Joined && *e.Joined >= c.DateFrom) {
      const int32_t month = YearMonth(*e.Joined);
      ++joined[std::to_string(month)];
      joinedLabels[std::to_string(month)] = MonthLabel(month);
    }
  auto leavers = Opened(Filled(kLeavers, d1, d2));
  for (leavers->First(); !leavers->Eof(); leavers->Next())
    if (const auto date = Date(*leavers, "eleft")) {
      const int32_t month = YearMonth(*date);
      ++left[std::to_string(month)];
      leftLabels[std::to_string(month)] = MonthLabel(month);
    }
  a.Counts("Employees Who Joined:-", joined, joinedLabels, n, true);
  a.Counts("Employees Who Left:-", left, leftLabels, n, true);

  std::vector<int64_t> basics, ages;
  // Ages are taken at the moment of the run, while the employees are those existing at DateTo.
  const double today = Environment().Now();
  for (const TExisting& e : employees) {
    // Rounds to whole ringgit before cutting to an integer, so 2000.60 is tested against the bands
    // as 2001 and not as 2000.
    basics.push_back(e.Basic.RoundTo(0).Trunc());
    ages.push_back(Age(e.Born, today));
  }
  a.Bands("Basic Salaries (RM):-", "basic", basics, n);
  a.Bands("Ages (Years):-", "age", ages, n);

  // Loans of the period's months, advances, claims and leave.
  const int32_t ys = YearMonth(c.DateFrom), ye = YearMonth(c.DateTo);
  std::map<int32_t, TAnalysis::TGroup> loans, advances, claims;
  // Loans come from the existing employees only, while the queries for advances, claims and leave
  // do not look at whether the employee is still there.
  for (const TExisting& e : employees)
    if (e.LoanMonth >= ys && e.LoanMonth <= ye) {
      TAnalysis::TGroup& g = loans[e.LoanMonth];
      g.Label = MonthLabel(e.LoanMonth);
      ++g.Count;
      g.Amount += e.LoanAmount;
    }
  std::map<std::string, TAnalysis::TGroup> leave;
  // Advances and claims add up amounts by month and leave adds up days by type. Other transaction
  // types are passed over.
  for (const TTransaction& t : Transactions(d1, d2)) {
    if (t.Type == "AV" || t.Type == "CLM") {
      TAnalysis::TGroup& g = (t.Type == "AV" ? advances : claims)[t.Month];
      g.Label = MonthLabel(t.Month);
      ++g.Count;
      g.Amount += t.Amount;
    } else if (t.Type == "UP" || t.Type == "AN" || t.Type == "MC") {
      TAnalysis::TGroup& g = leave[t.Type];
      g.Label = t.Type == "UP" ? "Unpaid Leave" : t.Type == "MC" ? "Medical Leave" : "Annual Leave";
      ++g.Count;
      g.Amount += t.Days;
    }
  }
  // Copies the groups in key order, so months print from earliest to latest and leave prints as
  // annual, medical, unpaid.
  auto values = [](const auto& groups) {
    std::vector<TAnalysis::TGroup> list;
    for (const auto& [key, g] : groups) list.push_back(g);
    return list;
  };
  // The three money sections share one set of captions, so whichever of them prints first shows
  // it.
  a.Amounts("Loans Disbursed:-", values(loans), false);
  a.Amounts("Advances Taken:-", values(advances), false);
  a.Amounts("Claims Made:-", values(claims), false);
  a.Amounts("Leave Applied:-", values(leave), true);

  a.Lines.push_back({});
  a.Lines.push_back({AnalysisTotalLine(n), "", "", ""});
  return a.Lines;
}

std::string DateText(double date) {
  int32_t y = 0, m = 0, d = 0;
  DecodeDate(date, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, y);
  return text;
}

void Gather(TReportData& d) {
  const TReportCriteria& c = d.Criteria;
  d.Texts.ReportName = "repempanly";
  d.Texts.Title = "Employee Analysis Report For Transaction Dates From " + DateText(c.DateFrom) +
                  " To " + DateText(c.DateTo) + " And Existing Employees As At " +
                  DateText(c.DateTo);
  d.WriteControlRow(d.Texts);
  const std::string& work = Globals().gTempTables[0];
  // Without a work table name there is nowhere to put the lines, so the run ends before the
  // queries start.
  if (work.empty()) throw report::TReportError("The work tables of this workstation are not ready");
  Feedback().ShowProgress("Processing...");
  const std::vector<TAnalysisLine> lines = Analyse(c);

  const std::string table = "\"" + work + "\"";
  TTOLVANQuery& main = d.Main();
  main.Close();
  // The select into statement creates the table and returns no rows, hence ExecSQL. The same query
  // object then opens the new table for appending.
  main.SetSQLText(Filled(kAnalysisTable, table, ""));
  main.ExecSQL();
  main.SetSQLText("select * from " + table + " ");
  main.Open();
  // The order of appending is the order of the report, as the select has no order by. Values are
  // already formatted texts and must fit the column widths set in kAnalysisTable.
  for (const TAnalysisLine& line : lines) {
    main.Append();
    main.FieldByName("desc")->SetAsString(line.Desc);
    main.FieldByName("qty")->SetAsString(line.Qty);
    main.FieldByName("value")->SetAsString(line.Value);
    main.FieldByName("prct")->SetAsString(line.Prct);
    main.Post();
  }
  main.First();
  Feedback().ShowGauge(100);
}

}  // namespace

// Gives each count its share of base in hundredths of a percent, rounded half up, and adjusts one
// share so that the total is 10000. A base of 0 gives only zeros.
std::vector<int64_t> BandShares(const std::vector<int64_t>& counts, int64_t base) {
  std::vector<int64_t> shares;
  int64_t sum = 0;
  for (const int64_t count : counts) {
    shares.push_back(base > 0 ? (count * 20000 + base) / (2 * base) : 0);
    sum += shares.back();
  }
  const int64_t missing = 10000 - sum;
  // The difference goes to the first band that has a count and stays above 0 with it. Three counts
  // of 1 on a base of 3 give 3333 each, 9999 in all, so the first becomes 3334. Six counts of 1 on
  // a base of 6 give 1667 each, 10002 in all, so the first drops to 1665.
  if (base > 0 && missing != 0)
    for (size_t i = 0; i < shares.size(); ++i)
      if (counts[i] > 0 && shares[i] + missing > 0) {
        shares[i] += missing;
        break;
      }
  return shares;
}

// The main query is kept out of the common step because its table does not exist until Gather has
// created it.
TReportDefinition EmployeeAnalysisReport() {
  return {
      .Entry = {.Tag = 800065,
                .Caption = "Print Employee Analysis Report",
                .Template = "repEmpan.rtm",
                .Report = "ppReport",
                .MainQuery = "qryEmpanly",
                .DefaultFile = "EMPANLY.PDF",
                .ControlRow = TControlRowBy::Own,
                .MainQueryByCommonStep = false},
      .Criteria = {.EmployeeRange = false, .Dates = true},
      .Gather = Gather,
      .Layout = EmployeeAnalysisLayout,
      .Pipelines = {"pDbempanly"},
  };
}

}  // namespace lumen
