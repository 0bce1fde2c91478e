#include "reports/defs/formea.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "core/feedback.h"
#include "core/globals.h"
#include "core/temptables.h"
#include "engine/base/dateutils.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "reportengine/reporterror.h"
#include "reports/layouts/formea.h"

namespace lumen {

namespace {

using tolvan::TTOLVANQuery;

std::string Table(const std::string& name) { return "\"" + name + "\""; }

// A statement of the data step on "MyData"; `bind` sets its parameters.
template <class Bind>
void Exec(const std::string& sql, Bind bind) {
  TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(sql);
  bind(query);
  query.ExecSQL();
}
void Exec(const std::string& sql) {
  Exec(sql, [](TTOLVANQuery&) {});
}

// The benefits in kind of item B3, and the other amounts of a benefits row
// that are summed over the year.
constexpr const char* kBenefits[] = {
    "carnfuel",  "driver",   "electric", "entertain",  "foodnclot", "fullfurn", "furnfitt",
    "housekeep", "kitcuten", "mobileph", "travelfare", "partfurn",  "partfurn2"};
constexpr const char* kOtherAmounts[] = {"itaxbyer", "residence", "vola",      "esos",
                                         "gratuity", "returns",   "lossofemp", "pension",
                                         "annuity",  "amt1",      "amt2"};
// The texts of a benefits row; the latest month that has one gives it.
constexpr std::array<const char*, 4> kTexts = {"residadd", "inctype1", "inctype2", "bikdesc"};

// The serial group of an employee: joined before the year and still
// employed at its end (i), joined in it and still employed (ii), left by
// its end (iii), whenever he joined or however late he was paid.
int GroupOf(const tolvan::TField& joined, const tolvan::TField& left, int32_t year) {
  auto yearOf = [](const tolvan::TField& date) {
    return tolvan::DecodeDate(date.AsDateTime()).Year;
  };
  if (!left.IsNull() && yearOf(left) <= year) return 3;
  if (joined.IsNull() || yearOf(joined) < year) return 1;
  return 2;
}

constexpr const char* kMarks[] = {"", " (i)", " (ii)", " (iii)"};

}  // namespace

void TFormEaData::Gather(TTOLVANQuery& main) const {
  GatherPay();
  GatherTp1();
  GatherBenefits();
  Number();
  Select(main);
}

// One row per employee paid in the year: his particulars and the year's
// pay, bonus and deductions.
void TFormEaData::GatherPay() const {
  Feedback().ShowProgress("Extracting payroll data...");
  Exec(
      "select b.record, cast(' ' as char(12)) as serialno, cast('' as char(2)) as eeaalpha, "
      "cast('' as char(4)) as eeadepcode, cast('' as char(1)) as eeamatstat, b.esex, cast('' as "
      "char(20)) as eitaxbranch, 0 as emstat, cast('' as char(20)) as eadd1, cast('' as char(20)) "
      "as eadd2, cast('' as char(20)) as eadd3, b.eitaxno, b.ename, b.eposition, b.enewicno, "
      "b.eoldicno, b.enumchildamt as childallowamt, b.enumchild as childallow, b.eno, b.eepfno, 0 "
      "as echildren, b.epassport, b.esocsono, b.ehbname, b.ehbadd1, b.ehbadd2, b.ehbadd3, "
      "b.ehbitaxno, b.ehbitaxbranch, b.ehboldicno, b.ehbnewicno, b.ejoin, b.eleft, "
      "sum(a.bonus+a.comm) as bonus, sum(a.ttlincome-a.unpaid-a.otdeduct) as gpay, sum(a.cp38) as "
      "cp38, sum(a.eeepf) as eeepf, sum(a.pcbdeduct) as pcbdeduct, sum(a.zakat) as zakat, 0 as "
      "itax, sum(a.eesocso) as eesocso, 0.00 as tip, 0.00 as tp1relief, 0.00 as tp1zakat, 0.00 as "
      "taxfreeallow into " +
          Table(Tables_.First) +
          " from payin a join empdata b on (a.erecno=b.record) where (a.monthyear between :m1 and "
          ":m2) group by b.record",
      [this](TTOLVANQuery& q) {
        const std::string year = std::to_string(Criteria_.Year);
        q.ParamByName("m1")->SetAsString(year + "01");
        q.ParamByName("m2")->SetAsString(year + "12");
      });
}

// The TP1 lines of the year: zakat (ZAKATREBATE), reliefs (every other
// code) and the tax-exempt amounts, summed per employee.
void TFormEaData::GatherTp1() const {
  struct TSum {
    const char* Status;
    const char* Column;
    const char* Condition;
  };
  const TSum sums[] = {
      {"Extracting TP1 zakat rebate data ...", "tp1zakat", "b.type='tp1' and c.code='ZAKATREBATE'"},
      {"Extracting TP1 relief data ...", "tp1relief", "b.type='tp1' and c.code<>'ZAKATREBATE'"},
      {"Extracting tax free allowances ...", "taxfreeallow", "b.type='taxex'"},
  };
  const std::string first = Table(Tables_.First), second = Table(Tables_.Second);
  for (const TSum& sum : sums) {
    Feedback().ShowProgress(sum.Status);
    Exec("select b.erecno, sum(a.amt) as " + std::string(sum.Column) + " into " + second +
             " from tp1d a join tp1 b on (a.tp1recno=b.record) left join taxallow c on "
             "(a.allowrecno=c.record) where " +
             sum.Condition + " and substring(b.monthyear from 1 for 4)=:y group by b.erecno",
         [this](TTOLVANQuery& q) {
           q.ParamByName("y")->SetAsString(std::to_string(Criteria_.Year));
         });
    Exec("update " + first + " a set a." + sum.Column + "=coalesce(b." + sum.Column +
         ",0.00) from " + first + " a left join " + second + " b on (a.record=b.erecno) ");
  }
}

// The year's benefits rows, one a month, summed per employee into the
// second work table.
void TFormEaData::GatherBenefits() const {
  Feedback().ShowProgress("Extracting BIK/VOLA data...");
  std::string columns;
  for (const char* amount : kBenefits)
    columns += std::string("sum(") + amount + ") as " + amount + ", ";
  for (const char* amount : kOtherAmounts)
    columns += std::string("sum(") + amount + ") as " + amount + ", ";
  for (const char* text : kTexts) columns += std::string("max(") + text + ") as " + text + ", ";
  const std::string second = Table(Tables_.Second);
  Exec("select erecno, " + columns +
           "min(gratuityfrom) as gratuityfrom, max(gratuityto) as gratuityto into " + second +
           " from eaben where year=:y and erecno in (select record from " + Table(Tables_.First) +
           ") group by erecno",
       [this](TTOLVANQuery& q) { q.ParamByName("y")->SetAsInteger(Criteria_.Year); });

  // Each text is the one of the latest month that has it.
  TTOLVANQuery rows;
  rows.SetSessionName("Default");
  rows.SetDatabaseName("MyData");
  rows.SetSQLText(
      "select a.erecno, a.monthyear, a.residadd, a.inctype1, a.inctype2, a.bikdesc from eaben a "
      "where a.year=:y order by a.erecno, a.monthyear");
  rows.ParamByName("y")->SetAsInteger(Criteria_.Year);
  rows.Open();
  std::map<int32_t, std::array<std::string, kTexts.size()>> texts;
  for (; !rows.Eof(); rows.Next()) {
    auto& latest = texts[rows.FieldByName("erecno")->AsInteger()];
    for (size_t i = 0; i < kTexts.size(); ++i)
      if (const std::string text = rows.FieldByName(kTexts[i])->AsString(); !text.empty())
        latest[i] = text;
  }
  rows.Close();
  for (const auto& [employee, latest] : texts)
    Exec("update " + second +
             " set residadd=:t0, inctype1=:t1, inctype2=:t2, bikdesc=:t3 "
             "where erecno=:r",
         [&](TTOLVANQuery& q) {
           for (size_t i = 0; i < kTexts.size(); ++i)
             q.ParamByName("t" + std::to_string(i))->SetAsString(latest[i]);
           q.ParamByName("r")->SetAsInteger(employee);
         });
}

// The serial numbers: a running number across the three groups in group
// order, by name within a group.
void TFormEaData::Number() const {
  tolvan::TTOLVANTable forms;
  forms.SetSessionName("Default");
  forms.SetDatabaseName("MyData");
  forms.SetTableName(Tables_.First);
  forms.Open();
  std::vector<std::vector<std::pair<std::string, int32_t>>> groups(4);
  for (forms.First(); !forms.Eof(); forms.Next())
    groups[GroupOf(*forms.FieldByName("ejoin"), *forms.FieldByName("eleft"), Criteria_.Year)]
        .emplace_back(forms.FieldByName("ename")->AsString(),
                      forms.FieldByName("record")->AsInteger());
  std::map<int32_t, std::string> serials;
  int n = 0;
  for (int group = 1; group <= 3; ++group) {
    Feedback().ShowProgress("Processing " + std::to_string(group) + "/3...");
    std::ranges::sort(groups[group]);
    for (const auto& [name, record] : groups[group])
      serials[record] = std::to_string(++n) + kMarks[group];
  }
  for (forms.First(); !forms.Eof(); forms.Next()) {
    forms.Edit();
    forms.FieldByName("serialno")->SetAsString(serials[forms.FieldByName("record")->AsInteger()]);
    forms.Post();
  }
  forms.Close();
}

// The forms of the chosen group, employee range and least gross pay, each
// with its benefits (none: empty), in name order.
void TFormEaData::Select(TTOLVANQuery& main) const {
  Feedback().ShowProgress("Extracting data...");
  const bool group = Criteria_.Category != TEaCategory::All;
  main.Close();
  main.SetRequestLive(false);
  main.SetSQLText("select a.*, b.* from " + Table(Tables_.First) + " a left join " +
                  Table(Tables_.Second) + " b on (a.record=b.erecno) where " +
                  (group ? "a.serialno like :cGroup and " : "") +
                  "(a.eno>=:cEno1 and a.eno<=:cEno2) and a.gpay>=:nCutoff order by a.ename");
  if (group)
    main.ParamByName("cGroup")->SetAsString(std::string("%") +
                                            (kMarks[static_cast<int>(Criteria_.Category)] + 1));
  main.ParamByName("cEno1")->SetAsString(RangeStart(Criteria_.StartNumber));
  main.ParamByName("cEno2")->SetAsString(RangeEnd(Criteria_.EndNumber));
  main.ParamByName("nCutoff")->SetAsInteger(Criteria_.Cutoff);
  main.Open();
}

namespace {

void Gather(TReportData& d) {
  const auto& work = Globals().gTempTables;
  if (work[0].empty() || work[1].empty())
    throw report::TReportError("The work tables of this workstation are not ready");
  d.State.Year = d.Criteria.Year;
  d.State.Title.clear();
  const TFormEaCriteria criteria{d.Criteria.Year, static_cast<TEaCategory>(d.Criteria.Category),
                                 d.Criteria.Cutoff, d.Criteria.StartNumber, d.Criteria.EndNumber};
  TFormEaData(criteria, {WorkTableDatabase(), work[0], work[1]}).Gather(d.Main());
  Feedback().ShowGauge(0);
}

}  // namespace

TReportDefinition FormEaReport() {
  return {
      .Entry = {.Tag = 800040,
                .Caption = "Print Form EA (CP8A)",
                .Template = "repEa2.rtm",
                .Report = "ppEa",
                .MainQuery = "qryEa",
                .DefaultFile = "FORMEA.PDF"},
      .Criteria = {.Year = true, .EaChoices = true},
      .Gather = Gather,
      .Layout = FormEaLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState& state) { RegisterFormEaHooks(hooks, state); },
      .Pipelines = {"pDbea"},
  };
}

}  // namespace lumen
