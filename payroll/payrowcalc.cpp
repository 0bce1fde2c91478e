#include "payroll/payrowcalc.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/asciitext.h"
#include "core/globals.h"
#include "core/proration.h"
#include "core/tableratesource.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/fieldvalues.h"
#include "payroll/paycalc.h"

namespace lumen {

namespace {

using tolvan::Currency;
using tolvan::TDataSet;

std::string TextOf(const TDataSet& data, const char* name) {
  const tolvan::TField* field = data.FieldByName(name);
  return field->IsNull() ? std::string() : field->AsString();
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a SELECT on the run's database and hands over each row.
template <typename Row>
void ForEachRow(tolvan::TTOLVANDatabase& data, const std::string& sql, Row&& row) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName(data.SessionName());
  query.SetDatabaseName(data.DatabaseName());
  query.SetSQLText(sql);
  query.Open();
  for (; !query.Eof(); query.Next()) row(static_cast<TDataSet&>(query));
  query.Close();
}

// The rate tables for one run: the lookups that repeat from employee to
// employee (EPF parts, SOCSO categories, schedule bands of a wage) are
// answered from what the tables gave the first time.
class TRunRates : public IRateSource {
 public:
  std::optional<TEpfPartRow> FindEpfPart(const std::string& part) override {
    const auto found = Parts_.find(part);
    if (found != Parts_.end()) return found->second;
    return Parts_.emplace(part, Tables_.FindEpfPart(part)).first->second;
  }
  std::optional<TEpfScheduleBand> FindEpfScheduleBand(bool schedule21, Currency wage,
                                                      const std::string& part) override {
    const auto key = std::make_tuple(schedule21, wage.Raw(), part);
    const auto found = Bands_.find(key);
    if (found != Bands_.end()) return found->second;
    return Bands_.emplace(key, Tables_.FindEpfScheduleBand(schedule21, wage, part)).first->second;
  }
  std::vector<TSocsoBand> SocsoCategoryBands(bool useSocsch22, int32_t category) override {
    const auto key = std::make_pair(useSocsch22, category);
    const auto found = Socso_.find(key);
    if (found != Socso_.end()) return found->second;
    return Socso_.emplace(key, Tables_.SocsoCategoryBands(useSocsch22, category)).first->second;
  }
  std::optional<TPcbBand> FindPcbBand(int32_t wholeWage, const std::string& column) override {
    return Tables_.FindPcbBand(wholeWage, column);
  }

 private:
  TTableRateSource Tables_;
  std::map<std::string, std::optional<TEpfPartRow>> Parts_;
  std::map<std::tuple<bool, int64_t, std::string>, std::optional<TEpfScheduleBand>> Bands_;
  std::map<std::pair<bool, int32_t>, std::vector<TSocsoBand>> Socso_;
};

// The money columns of a row the calculation reads besides those an income
// type names.
constexpr const char* kRowMoney[] = {
    "qty",      "ot10t",    "ot15t",     "ot20t",   "foodallow", "zakat",   "bonus", "comm",
    "otincome", "otdeduct", "allow",     "eesocso", "ersocso",   "eeeis",   "ereis", "pcbdeduct",
    "hrdf",     "cp38",     "loanrepay", "ot1damt", "ot2damt",   "ot30tamt"};

// The BIK items of eaben.
constexpr const char* kBikFields[] = {
    "electric", "partfurn", "partfurn2",  "furnfitt", "entertain", "kitcuten", "housekeep",
    "itaxbyer", "carnfuel", "driver",     "mobileph", "foodnclot", "returns",  "lossofemp",
    "pension",  "annuity",  "travelfare", "esos",     "gratuity"};

class TPayRowRun {
 public:
  TPayRowRun(tolvan::TTOLVANDatabase& data, const TPayTables& tables, TDateTime unpaidFrom,
             TDateTime unpaidTo, bool datesFromPrefer)
      : Data_(data),
        Tables_(tables),
        UnpaidFrom_(unpaidFrom),
        UnpaidTo_(unpaidTo),
        DatesFromPrefer_(datesFromPrefer) {}

  void Calculate(const TProcessMonth& month) {
    if (!Loaded_) Load(month);
    tolvan::TTOLVANTable& payin = Tables_.payin;
    const int32_t erecno = IntegerOf(payin, "erecno");
    const int32_t record = IntegerOf(payin, "record");
    TPayRowInputs in;
    in.month = month;
    in.today = Today_;
    in.employee = ReadEmployee(Tables_.empdataRef);
    in.prefer = Prefer_;
    for (const char* name : kRowMoney) in.row[name] = MoneyOf(payin, name);
    for (const std::string& name : MapFields_) in.row[name] = MoneyOf(payin, name.c_str());
    in.row["eeepf"] = Currency(IntegerOf(payin, "eeepf"));
    in.row["erepf"] = Currency(IntegerOf(payin, "erepf"));
    in.advance = Find(Advance_, erecno);
    in.unpaidDays = Find(UnpaidDays_, erecno);
    if (const auto lines = Lines_.find(record); lines != Lines_.end()) in.lines = lines->second;
    in.incomeTypes = &Types_;
    in.testPcbMarker = TestPcb_;
    in.tax = &Tax_;
    if (const auto ytd = YearToDate_.find(erecno); ytd != YearToDate_.end())
      in.yearToDate = ytd->second;
    in.lp = Find(Lp_, erecno);
    in.lp1 = Find(Lp1_, erecno);
    in.bik = Find(Bik_, erecno);
    in.vola = Find(Vola_, erecno);

    const TPayRowResult out = CalcPayRow(in, Rates_);
    for (const auto& [name, value] : out.money) payin.FieldByName(name)->SetAsCurrency(value);
    for (const auto& [name, value] : out.integers) payin.FieldByName(name)->SetAsInteger(value);
    for (const auto& [name, value] : out.texts) payin.FieldByName(name)->SetAsString(value);
    payin.FieldByName("uplvedate1")->SetAsDateTime(UnpaidFrom_);
    payin.FieldByName("uplvedate2")->SetAsDateTime(UnpaidTo_);
  }

 private:
  static Currency Find(const std::unordered_map<int32_t, Currency>& sums, int32_t key) {
    const auto found = sums.find(key);
    return found == sums.end() ? Currency() : found->second;
  }

  static TPayEmployee ReadEmployee(const TDataSet& d) {
    TPayEmployee e;
    const std::string ums = TextOf(d, "ums");
    e.ums = ums.empty() ? "MONTHLY" : ums;
    e.ebasic = MoneyOf(d, "ebasic");
    e.ebasic4ot = MoneyOf(d, "ebasic4ot");
    e.eallow = MoneyOf(d, "eallow");
    e.rate = GetEmployeeRate({e.ums, MoneyOf(d, "unitrate"), MoneyOf(d, "dailyrate"),
                              MoneyOf(d, "hourlyrate"), MoneyOf(d, "monthlyrate")});
    e.ejoin = DateOf(d, "ejoin");
    e.eleft = DateOf(d, "eleft");
    e.ebdate = DateOf(d, "ebdate");
    e.fixedotrate = FlagOf(d, "fixedotrate");
    e.mancalc = FlagOf(d, "mancalc");
    e.eloanyearmonth = IntegerOf(d, "eloanyearmonth");
    e.eloanamt = MoneyOf(d, "eloanamt");
    e.eloanrepaid = MoneyOf(d, "eloanrepaid");
    e.eloanmonth = MoneyOf(d, "eloanmonth");
    e.eloanmonths = IntegerOf(d, "eloanmonths");
    e.eloanrepaidcnt = IntegerOf(d, "eloanrepaidcnt");
    e.cp38 = MoneyOf(d, "cp38");
    e.cp38lastamt = MoneyOf(d, "cp38lastamt");
    e.cp38lastdate = DateOf(d, "cp38lastdate");
    e.erep = FlagOf(d, "erep");
    e.eime = FlagOf(d, "eime");
    e.ecsuite = FlagOf(d, "ecsuite");
    TEmployeeValues& s = e.statutory;
    const std::string part = TextOf(d, "epfpart");
    s.epfpart = part.empty() ? "A" : part;
    s.eeepfrate = IntegerOf(d, "eeepfrate");
    s.erepfrate = IntegerOf(d, "erepfrate");
    s.eepfyes = FlagOf(d, "eepfyes");
    s.esocsoyes = FlagOf(d, "esocsoyes");
    s.eeisyes = FlagOf(d, "eeisyes");
    s.epcbyes = FlagOf(d, "epcbyes");
    s.hrdfyes = FlagOf(d, "hrdfyes");
    // An empty category is the table's default, 1.
    if (!d.FieldByName("esocsorate")->IsNull()) s.esocsorate = IntegerOf(d, "esocsorate");
    s.esex = TextOf(d, "esex");
    s.emstatus = TextOf(d, "emstatus");
    s.ewifework = FlagOf(d, "ewifework");
    s.enonresid = FlagOf(d, "enonresid");
    s.enumchild = IntegerOf(d, "enumchild");
    return e;
  }

  void Load(const TProcessMonth& month) {
    TDataSet& prefer = Tables_.prefer;
    prefer.Refresh();
    TPayPrefer& p = Prefer_;
    p.uplvebymonth = FlagOf(prefer, "uplvebymonth");
    p.nonresidtaxprct = MoneyOf(prefer, "nonresidtaxprct");
    p.otratenorm = MoneyOf(prefer, "otratenorm");
    p.otratesat = MoneyOf(prefer, "otratesat");
    p.otratesun = MoneyOf(prefer, "otratesun");
    p.otrateprctnorm = MoneyOf(prefer, "otrateprctnorm");
    p.otrateprctsat = MoneyOf(prefer, "otrateprctsat");
    p.otrateprctsun = MoneyOf(prefer, "otrateprctsun");
    p.foodb4salary = FlagOf(prefer, "foodb4salary");
    TPreferenceValues& s = p.statutory;
    s.maxepf4pcb = IntegerOf(prefer, "maxepf4pcb");
    s.compeis = FlagOf(prefer, "compeis");
    s.hrdfyes = FlagOf(prefer, "hrdfyes");
    s.hrdfprct = MoneyOf(prefer, "hrdfprct");
    s.conresidrate = MoneyOf(prefer, "conresidrate");
    s.comaxpcb = IntegerOf(prefer, "comaxpcb");
    s.comaxpcbrate = MoneyOf(prefer, "comaxpcbrate");
    s.epfSchedule21 = FlagOf(prefer, "useepf20");
    if (DatesFromPrefer_) {
      UnpaidFrom_ = DateOf(prefer, "uplvedate1");
      UnpaidTo_ = DateOf(prefer, "uplvedate2");
      if (UnpaidFrom_ == 0 || UnpaidTo_ == 0) {
        UnpaidFrom_ = month.monthStart;
        UnpaidTo_ = month.monthEnd;
      }
    }
    Today_ = static_cast<TDateTime>(static_cast<int64_t>(Environment().Now()));
    TestPcb_ = TestPcbMarkerExists(Data_.Directory());

    std::set<std::string> mapfields;
    ForEachRow(Data_, "select * from inctype order by code", [&](TDataSet& row) {
      TIncomeType t{IntegerOf(row, "record"), TextOf(row, "code"),     TextOf(row, "type"),
                    FlagOf(row, "epfyes"),    FlagOf(row, "socsoyes"), FlagOf(row, "pcbyes"),
                    FlagOf(row, "hrdfyes"),   TextOf(row, "mapfield")};
      mapfields.insert(AsciiLower(t.mapfield));
      Types_.push_back(std::move(t));
    });
    for (const char* name : kRowMoney) mapfields.erase(name);
    // Columns the run computes itself are read from the result, not the row.
    MapFields_.assign(mapfields.begin(), mapfields.end());
    MapFields_.erase(std::remove(MapFields_.begin(), MapFields_.end(), ""), MapFields_.end());

    ForEachRow(Data_,
               "select payinrecno, increcno, amt from payin2 where payinrecno in "
               "(select record from payin where not monthend)",
               [&](TDataSet& row) {
                 Lines_[IntegerOf(row, "payinrecno")].push_back(
                     {IntegerOf(row, "increcno"), MoneyOf(row, "amt")});
               });
    const auto leave = [&](const char* type, TDateTime from, TDateTime to, const char* column,
                           std::unordered_map<int32_t, Currency>& sums) {
      ForEachRow(Data_,
                 std::string("select erecno, sum(") + column + ") as nSum from leaveadv " +
                     "where (datetaken between " + Quoted(DateToSqlDate(from)) + " and " +
                     Quoted(DateToSqlDate(to)) + ") and (trantype=" + Quoted(type) +
                     ") group by erecno",
                 [&](TDataSet& row) { sums[IntegerOf(row, "erecno")] += MoneyOf(row, "nSum"); });
    };
    leave("AV", month.monthStart, month.monthEnd, "amount", Advance_);
    leave("UP", UnpaidFrom_, UnpaidTo_, "daystaken", UnpaidDays_);

    if (month.monthyear >= "202209" || TestPcb_) LoadTaxData(month);
    Loaded_ = true;
  }

  void LoadTaxData(const TProcessMonth& month) {
    const auto bands = [&](const char* table, const char* b13, const char* b2, bool hasM) {
      std::vector<TTaxBand> result;
      ForEachRow(Data_, std::string("select * from ") + table + " order by pfrom",
                 [&](TDataSet& row) {
                   result.push_back({IntegerOf(row, "pfrom"), IntegerOf(row, "pto"),
                                     hasM ? MoneyOf(row, "m") : Currency(), MoneyOf(row, "r"),
                                     MoneyOf(row, b13), MoneyOf(row, b2)});
                 });
      return result;
    };
    Tax_.taxtbl = bands("taxtbl", "b1and3", "b2", true);
    Tax_.taxtbl2 = bands("taxtbl2", "t1and3", "t2", false);
    ForEachRow(Data_, "select code, limitamt from taxallow where cat='COMPDEDN'",
               [&](TDataSet& row) {
                 const std::string code = TextOf(row, "code");
                 const Currency amount = MoneyOf(row, "limitamt");
                 if (code == "EPF") Tax_.reliefs.epfLimit = amount;
                 if (code == "INDIVIDUAL") Tax_.reliefs.individual = amount;
                 if (code == "SPOUSE") Tax_.reliefs.spouse = amount;
                 if (code == "CHILD") Tax_.reliefs.child = amount;
               });

    const std::string yyyy = month.monthyear.substr(0, 4);
    const std::string mm = month.monthyear.substr(4, 2);
    const auto addYear = [&](TDataSet& row) {
      TYearToDate& t = YearToDate_[IntegerOf(row, "erecno")];
      t.y += MoneyOf(row, "nY");
      t.k += MoneyOf(row, "nK");
      t.z += MoneyOf(row, "nZ");
      t.x += MoneyOf(row, "nX");
    };
    ForEachRow(Data_,
               "select erecno, sum(grosspay) as nY, sum(epf) as nK, sum(zakat) as nZ, "
               "sum(pcb) as nX from tp3 where year=" +
                   yyyy + " group by erecno",
               addYear);
    if (mm > "01") {
      const std::string before = yyyy + ZeroPad(std::stoi(mm) - 1, 2);
      ForEachRow(Data_,
                 "select erecno, sum(ttlincome) as nY, sum(eeepf) as nK, sum(zakat) as nZ, "
                 "sum(pcbdeduct) as nX from payin where monthend and (monthyear between " +
                     Quoted(yyyy + "01") + " and " + Quoted(before) + ") group by erecno",
                 addYear);
    }
    // Deduction claims of the year: earlier months and this one.
    ForEachRow(Data_,
               "select t.erecno, t.monthyear, d.amt from tp1 t join tp1d d on "
               "d.tp1recno=t.record where t.monthyear between " +
                   Quoted(yyyy + "00") + " and " + Quoted(yyyy + "99"),
               [&](TDataSet& row) {
                 const std::string claimMonth = TextOf(row, "monthyear");
                 if (claimMonth.size() < 6 || claimMonth.compare(0, 4, yyyy) != 0) return;
                 const std::string m = claimMonth.substr(4, 2);
                 const int32_t erecno = IntegerOf(row, "erecno");
                 if (m < mm) Lp_[erecno] += MoneyOf(row, "amt");
                 if (m == mm) Lp1_[erecno] += MoneyOf(row, "amt");
               });
    ForEachRow(Data_, "select * from eaben where monthyear=" + Quoted(month.monthyear),
               [&](TDataSet& row) {
                 const int32_t erecno = IntegerOf(row, "erecno");
                 for (const char* name : kBikFields) Bik_[erecno] += MoneyOf(row, name);
                 Vola_[erecno] += MoneyOf(row, "residence");
               });
  }

  tolvan::TTOLVANDatabase& Data_;
  TPayTables Tables_;
  TDateTime UnpaidFrom_;
  TDateTime UnpaidTo_;
  bool DatesFromPrefer_;
  bool Loaded_ = false;
  TPayPrefer Prefer_;
  TDateTime Today_ = 0;
  bool TestPcb_ = false;
  std::vector<TIncomeType> Types_;
  std::vector<std::string> MapFields_;
  TTaxTables Tax_;
  TRunRates Rates_;
  std::unordered_map<int32_t, std::vector<TIncomeLine>> Lines_;
  std::unordered_map<int32_t, Currency> Advance_, UnpaidDays_, Lp_, Lp1_, Bik_, Vola_;
  std::unordered_map<int32_t, TYearToDate> YearToDate_;
};

TRowCalculation MakeCalculation(std::shared_ptr<TPayRowRun> run) {
  return [run](const TProcessMonth& month, const TPayTables&) { run->Calculate(month); };
}

}  // namespace

TRowCalculation MakePayRowCalculation(tolvan::TTOLVANDatabase& data, const TPayTables& tables,
                                      TDateTime unpaidFrom, TDateTime unpaidTo) {
  return MakeCalculation(std::make_shared<TPayRowRun>(data, tables, unpaidFrom, unpaidTo, false));
}

TRowCalculation MakePayRowCalculation(tolvan::TTOLVANDatabase& data, const TPayTables& tables) {
  return MakeCalculation(std::make_shared<TPayRowRun>(data, tables, 0, 0, true));
}

}  // namespace lumen
