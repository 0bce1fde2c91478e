#include "payroll/payrowcalc.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/asciitext.h"
#include "core/globals.h"
#include "core/proration.h"
#include "core/texthelpers.h"
#include "engine/base/numberutils.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/fieldvalues.h"
#include "payroll/paycalc.h"
#include "payroll/runrates.h"
#include "payroll/statements.h"

namespace lumen {

namespace {

using tolvan::Currency;
using tolvan::TDataSet;

std::string TextOf(const tolvan::TField& field) {
  return field.IsNull() ? std::string() : field.AsString();
}

std::string TextOf(const TDataSet& data, const char* name) {
  return TextOf(*data.FieldByName(name));
}

// A money field's value, NULL as 0. A packed decimal is read in its stored
// form and converted here: the reader AsCurrency calls, without the buffer
// it converts through.
Currency ReadMoney(const tolvan::TField& field) {
  tolvan::TBcd bcd{};
  if (field.DataType() != tolvan::ftBCD || static_cast<size_t>(field.DataSize()) != bcd.size())
    return MoneyOf(field);
  return field.GetData(bcd.data(), true) ? tolvan::BcdToCurrency(bcd) : Currency();
}

// A packed money field's bytes as read from the row; not present when the
// field is empty.
struct TStoredMoney {
  bool present = false;
  tolvan::TBcd bytes{};
};

// A money field of the row the run writes. It is set unless it holds the
// very bytes the value would be stored as: reading the packed decimal costs
// less than writing it, and a row processed again keeps most of its
// amounts. A changed value is written in the packed form just made, the
// bytes SetAsCurrency would convert it to. A field with handlers or
// read-only is always set through SetAsCurrency, so that they run or refuse
// as before. The packed form of the value written last is kept: most
// amounts (zero above all) repeat from row to row, and packing costs about
// as much as the comparison. A field the run read as an input of the same
// row is compared with the bytes read then (`known`, kept up to date by the
// reader) without reading it again, while those bytes can be trusted: a
// handler that ran may have changed other fields.
class TMoneyTarget {
 public:
  TMoneyTarget(tolvan::TField& field, const TStoredMoney* known)
      : Field_(field),
        Known_(known),
        Packed_(field.DataType() == tolvan::ftBCD &&
                static_cast<size_t>(field.DataSize()) == tolvan::TBcd{}.size()),
        Scale_(std::clamp(field.Size(), 0, 32)) {}

  // Clears `knownTrusted` when the value went through the field's handlers.
  void Write(Currency value, bool& knownTrusted) {
    tolvan::TField& field = Field_;
    if (!Packed_ || field.ReadOnly() || field.OnValidate || field.OnChange) {
      knownTrusted = false;
      field.SetAsCurrency(value);
      return;
    }
    if (!Last_ || Last_->first != value) Last_.emplace(value, tolvan::CurrencyToBcd(Scale_, value));
    const tolvan::TBcd& bcd = Last_->second;
    if (Known_ != nullptr && knownTrusted) {
      if (!Known_->present || Known_->bytes != bcd) field.SetData(bcd.data(), true);
      return;
    }
    tolvan::TBcd stored{};
    if (!field.GetData(stored.data(), true) || stored != bcd) field.SetData(bcd.data(), true);
  }

 private:
  tolvan::TField& Field_;
  const TStoredMoney* Known_;
  bool Packed_;
  int Scale_;
  std::optional<std::pair<Currency, tolvan::TBcd>> Last_;
};

// The fields of a dataset by name, each looked up once: a run reads and
// writes the same fields of every row.
class TFieldCache {
 public:
  explicit TFieldCache(TDataSet& data) : Data_(data) {}
  // A name the program spells out (a literal or a constant table's entry)
  // keeps its address for the whole run: found by the address.
  tolvan::TField& operator[](const char* name) {
    tolvan::TField*& field = ByAddress_[name];
    if (field == nullptr) field = Data_.FieldByName(name);
    return *field;
  }
  tolvan::TField& operator[](const std::string& name) {
    tolvan::TField*& field = Fields_[name];
    if (field == nullptr) field = Data_.FieldByName(name);
    return *field;
  }
  template <typename Name>
  int32_t Integer(const Name& name) {
    return IntegerOf((*this)[name]);
  }

 private:
  TDataSet& Data_;
  std::unordered_map<const char*, tolvan::TField*> ByAddress_;
  std::unordered_map<std::string, tolvan::TField*> Fields_;
};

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
    TFieldCache& payin = Payin_;
    const int32_t erecno = payin.Integer("erecno");
    const int32_t record = payin.Integer("record");
    // The inputs are kept from row to row: every row sets the same columns,
    // so the row map keeps its entries instead of building them again.
    TPayRowInputs& in = In_;
    in.month = month;
    in.today = Today_;
    if (!EmployeeFields_) EmployeeFields_.emplace(Employee_);
    in.employee = ReadEmployee(*EmployeeFields_);
    in.prefer = Prefer_;
    for (TRowInput& input : RowInputs_) {
      if (input.whole) {
        *input.value = Currency(IntegerOf(*input.field));
      } else if (input.packed) {
        TStoredMoney& stored = input.stored;
        stored.present = input.field->GetData(stored.bytes.data(), true);
        *input.value = stored.present ? tolvan::BcdToCurrency(stored.bytes) : Currency();
      } else {
        *input.value = ReadMoney(*input.field);
      }
    }
    in.advance = Find(Advance_, erecno);
    in.unpaidDays = Find(UnpaidDays_, erecno);
    in.lines.clear();
    if (const auto lines = Lines_.find(record); lines != Lines_.end()) in.lines = lines->second;
    in.incomeTypes = &Types_;
    in.testPcbMarker = TestPcb_;
    in.tax = &Tax_;
    const auto ytd = YearToDate_.find(erecno);
    in.yearToDate = ytd != YearToDate_.end() ? ytd->second : TYearToDate{};
    in.lp = Find(Lp_, erecno);
    in.lp1 = Find(Lp1_, erecno);
    in.bik = Find(Bik_, erecno);
    in.vola = Find(Vola_, erecno);

    const TPayRowResult out = CalcPayRow(in, Rates_);
    // In name order, money, integers then texts.
    bool inputsTrusted = true;
    for (auto it = out.money.begin(); it != out.money.end(); ++it)
      MoneyTarget(it.field()).Write(it->second, inputsTrusted);
    for (auto it = out.integers.begin(); it != out.integers.end(); ++it)
      ResultField(IntegerFields_, it.field()).SetAsInteger(it->second);
    for (auto it = out.texts.begin(); it != out.texts.end(); ++it) {
      // Unchanged notes are not written again: memos live in the BLOB file.
      tolvan::TField& field = ResultField(TextFields_, it.field());
      const std::string& value = it->second;
      if (field.IsNull() ? !value.empty() : field.AsString() != value) field.SetAsString(value);
    }
    payin["uplvedate1"].SetAsDateTime(UnpaidFrom_);
    payin["uplvedate2"].SetAsDateTime(UnpaidTo_);
  }

 private:
  // The payin field a result's money is written to, found at its first write.
  TMoneyTarget& MoneyTarget(TPayMoney slot) {
    std::optional<TMoneyTarget>& target = MoneyFields_[static_cast<size_t>(slot)];
    if (!target) {
      tolvan::TField& field =
          Payin_[std::string(kFieldNames<TPayMoney>[static_cast<size_t>(slot)])];
      // The row's inputs are read before any result is written.
      const TStoredMoney* known = nullptr;
      for (const TRowInput& input : RowInputs_) {
        if (input.field == &field && input.packed) known = &input.stored;
      }
      target.emplace(field, known);
    }
    return *target;
  }

  // The payin field a result's field is written to, looked up at its first write.
  template <typename Field>
  tolvan::TField& ResultField(std::array<tolvan::TField*, SlotCount<Field>()>& fields, Field slot) {
    tolvan::TField*& field = fields[static_cast<size_t>(slot)];
    if (field == nullptr)
      field = &Payin_[std::string(kFieldNames<Field>[static_cast<size_t>(slot)])];
    return *field;
  }

  static Currency Find(const std::unordered_map<int32_t, Currency>& sums, int32_t key) {
    const auto found = sums.find(key);
    return found == sums.end() ? Currency() : found->second;
  }

  // The employee fields the row reads, each found once per run.
  struct TEmployeeFields {
    explicit TEmployeeFields(TFieldCache& d)
        : ums(d["ums"]),
          ebasic(d["ebasic"]),
          ebasic4ot(d["ebasic4ot"]),
          eallow(d["eallow"]),
          unitrate(d["unitrate"]),
          dailyrate(d["dailyrate"]),
          hourlyrate(d["hourlyrate"]),
          monthlyrate(d["monthlyrate"]),
          ejoin(d["ejoin"]),
          eleft(d["eleft"]),
          ebdate(d["ebdate"]),
          fixedotrate(d["fixedotrate"]),
          mancalc(d["mancalc"]),
          eloanyearmonth(d["eloanyearmonth"]),
          eloanamt(d["eloanamt"]),
          eloanrepaid(d["eloanrepaid"]),
          eloanmonth(d["eloanmonth"]),
          eloanmonths(d["eloanmonths"]),
          eloanrepaidcnt(d["eloanrepaidcnt"]),
          cp38(d["cp38"]),
          cp38lastamt(d["cp38lastamt"]),
          cp38lastdate(d["cp38lastdate"]),
          erep(d["erep"]),
          eime(d["eime"]),
          ecsuite(d["ecsuite"]),
          epfpart(d["epfpart"]),
          eeepfrate(d["eeepfrate"]),
          erepfrate(d["erepfrate"]),
          eepfyes(d["eepfyes"]),
          esocsoyes(d["esocsoyes"]),
          eeisyes(d["eeisyes"]),
          epcbyes(d["epcbyes"]),
          hrdfyes(d["hrdfyes"]),
          esocsorate(d["esocsorate"]),
          esex(d["esex"]),
          emstatus(d["emstatus"]),
          ewifework(d["ewifework"]),
          enonresid(d["enonresid"]),
          enumchild(d["enumchild"]) {}
    const tolvan::TField &ums, &ebasic, &ebasic4ot, &eallow, &unitrate, &dailyrate, &hourlyrate,
        &monthlyrate, &ejoin, &eleft, &ebdate, &fixedotrate, &mancalc, &eloanyearmonth, &eloanamt,
        &eloanrepaid, &eloanmonth, &eloanmonths, &eloanrepaidcnt, &cp38, &cp38lastamt,
        &cp38lastdate, &erep, &eime, &ecsuite, &epfpart, &eeepfrate, &erepfrate, &eepfyes,
        &esocsoyes, &eeisyes, &epcbyes, &hrdfyes, &esocsorate, &esex, &emstatus, &ewifework,
        &enonresid, &enumchild;
  };

  static TPayEmployee ReadEmployee(const TEmployeeFields& d) {
    TPayEmployee e;
    const std::string ums = TextOf(d.ums);
    e.ums = ums.empty() ? "MONTHLY" : ums;
    e.ebasic = ReadMoney(d.ebasic);
    e.ebasic4ot = ReadMoney(d.ebasic4ot);
    e.eallow = ReadMoney(d.eallow);
    e.rate = GetEmployeeRate({e.ums, ReadMoney(d.unitrate), ReadMoney(d.dailyrate),
                              ReadMoney(d.hourlyrate), ReadMoney(d.monthlyrate)});
    e.ejoin = DateOf(d.ejoin);
    e.eleft = DateOf(d.eleft);
    e.ebdate = DateOf(d.ebdate);
    e.fixedotrate = FlagOf(d.fixedotrate);
    e.mancalc = FlagOf(d.mancalc);
    e.eloanyearmonth = IntegerOf(d.eloanyearmonth);
    e.eloanamt = ReadMoney(d.eloanamt);
    e.eloanrepaid = ReadMoney(d.eloanrepaid);
    e.eloanmonth = ReadMoney(d.eloanmonth);
    e.eloanmonths = IntegerOf(d.eloanmonths);
    e.eloanrepaidcnt = IntegerOf(d.eloanrepaidcnt);
    e.cp38 = ReadMoney(d.cp38);
    e.cp38lastamt = ReadMoney(d.cp38lastamt);
    e.cp38lastdate = DateOf(d.cp38lastdate);
    e.erep = FlagOf(d.erep);
    e.eime = FlagOf(d.eime);
    e.ecsuite = FlagOf(d.ecsuite);
    TEmployeeValues& s = e.statutory;
    const std::string part = TextOf(d.epfpart);
    s.epfpart = part.empty() ? "A" : part;
    s.eeepfrate = IntegerOf(d.eeepfrate);
    s.erepfrate = IntegerOf(d.erepfrate);
    s.eepfyes = FlagOf(d.eepfyes);
    s.esocsoyes = FlagOf(d.esocsoyes);
    s.eeisyes = FlagOf(d.eeisyes);
    s.epcbyes = FlagOf(d.epcbyes);
    s.hrdfyes = FlagOf(d.hrdfyes);
    // An empty category is the table's default, 1.
    if (!d.esocsorate.IsNull()) s.esocsorate = IntegerOf(d.esocsorate);
    s.esex = TextOf(d.esex);
    s.emstatus = TextOf(d.emstatus);
    s.ewifework = FlagOf(d.ewifework);
    s.enonresid = FlagOf(d.enonresid);
    s.enumchild = IntegerOf(d.enumchild);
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
    ForEachRow(Data_, kSqlIncomeTypesByCode, [&](TDataSet& row) {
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

    ForEachRow(Data_, kSqlOpenPayLineAmounts, [&](TDataSet& row) {
      Lines_[IntegerOf(row, "payinrecno")].push_back(
          {IntegerOf(row, "increcno"), MoneyOf(row, "amt")});
    });
    const auto leave = [&](const char* type, TDateTime from, TDateTime to, const char* column,
                           std::unordered_map<int32_t, Currency>& sums) {
      ForEachRow(Data_, LeaveColumnSumsSql(type, from, to, column),
                 [&](TDataSet& row) { sums[IntegerOf(row, "erecno")] += MoneyOf(row, "nSum"); });
    };
    leave("AV", month.monthStart, month.monthEnd, "amount", Advance_);
    leave("UP", UnpaidFrom_, UnpaidTo_, "daystaken", UnpaidDays_);

    if (month.monthyear >= "202209" || TestPcb_) LoadTaxData(month);
    FindRowInputs();
    Loaded_ = true;
  }

  // The row's columns the calculation reads, in the order they are read:
  // the fixed ones, those the income types name, then the EPF amounts
  // stored whole. A name listed twice is read twice and the later read
  // stands.
  void FindRowInputs() {
    const auto add = [&](const std::string& name, bool whole) {
      tolvan::TField& field = Payin_[name];
      const bool packed = !whole && field.DataType() == tolvan::ftBCD &&
                          static_cast<size_t>(field.DataSize()) == tolvan::TBcd{}.size();
      RowInputs_.push_back({&field, &In_.row[name], whole, packed, {}});
    };
    for (const char* name : kRowMoney) add(name, false);
    for (const std::string& name : MapFields_) add(name, false);
    add("eeepf", true);
    add("erepf", true);
  }

  void LoadTaxData(const TProcessMonth& month) {
    const auto bands = [&](const char* table, const char* b13, const char* b2, bool hasM) {
      std::vector<TTaxBand> result;
      ForEachRow(Data_, TaxBandsSql(table), [&](TDataSet& row) {
        result.push_back({IntegerOf(row, "pfrom"), IntegerOf(row, "pto"),
                          hasM ? MoneyOf(row, "m") : Currency(), MoneyOf(row, "r"),
                          MoneyOf(row, b13), MoneyOf(row, b2)});
      });
      return result;
    };
    // The rates of the month's year of assessment: pay of 2022 is taxed at
    // the rates of 2022, whatever the table holds now.
    Tax_.taxtbl = ResidentBandsOfYear(std::stoi(month.monthyear.substr(0, 4)),
                                      bands("taxtbl", "b1and3", "b2", true));
    Tax_.taxtbl2 = bands("taxtbl2", "t1and3", "t2", false);
    ForEachRow(Data_, kSqlCompanyDeductionLimits, [&](TDataSet& row) {
      const std::string code = TextOf(row, "code");
      const Currency amount = MoneyOf(row, "limitamt");
      if (code == "EPF") Tax_.reliefs.epfLimit = amount;
      if (code == "INDIVIDUAL") Tax_.reliefs.individual = amount;
      if (code == "SPOUSE") Tax_.reliefs.spouse = amount;
      if (code == "CHILD") Tax_.reliefs.child = amount;
    });

    const std::string yyyy = month.monthyear.substr(0, 4);
    const std::string mm = month.monthyear.substr(4, 2);
    ForEachRow(Data_, EarlierPayOfYearSql(yyyy), [&](TDataSet& row) {
      TYearToDate& t = YearToDate_[IntegerOf(row, "erecno")];
      t.y += MoneyOf(row, "nY");
      t.k += MoneyOf(row, "nK");
      t.z += MoneyOf(row, "nZ");
      t.x += MoneyOf(row, "nX");
    });
    // Only the columns summed: the table's other columns (addresses, notes)
    // would be copied into every result row for nothing.
    std::string bikColumns = "erecno, residence";
    for (const char* name : kBikFields) bikColumns += std::string(", ") + name;
    if (mm > "01") {
      // Earlier months count what this month counts: their taxable normal
      // and additional income (exempt income left out) and their benefits
      // in kind. A row without a breakdown (typed into the archive, or
      // entered by hand) has only its total income to go by.
      const std::string before = yyyy + ZeroPad(std::stoi(mm) - 1, 2);
      ForEachRow(Data_, ArchivedPayOfMonthsSql(yyyy + "01", before), [&](TDataSet& row) {
        TYearToDate& t = YearToDate_[IntegerOf(row, "erecno")];
        const Currency normal = MoneyOf(row, "xfornormincamt");
        const Currency additional = MoneyOf(row, "xforaddincamt");
        const bool broken = normal != Currency() || additional != Currency() ||
                            MoneyOf(row, "xforexincamt") != Currency();
        t.y += broken ? normal + additional : MoneyOf(row, "ttlincome");
        t.k += MoneyOf(row, "eeepf");
        t.z += MoneyOf(row, "zakat");
        t.x += MoneyOf(row, "pcbdeduct");
      });
      ForEachRow(Data_, BenefitsOfMonthsSql(bikColumns, yyyy + "01", before), [&](TDataSet& row) {
        TYearToDate& t = YearToDate_[IntegerOf(row, "erecno")];
        for (const char* name : kBikFields) t.y += MoneyOf(row, name);
        t.y += MoneyOf(row, "residence");
      });
    }
    // Deduction claims of the year: earlier months and this one.
    ForEachRow(Data_, DeductionClaimsOfYearSql(yyyy), [&](TDataSet& row) {
      const std::string claimMonth = TextOf(row, "monthyear");
      if (claimMonth.size() < 6 || claimMonth.compare(0, 4, yyyy) != 0) return;
      const std::string m = claimMonth.substr(4, 2);
      const int32_t erecno = IntegerOf(row, "erecno");
      if (m < mm) Lp_[erecno] += MoneyOf(row, "amt");
      if (m == mm) Lp1_[erecno] += MoneyOf(row, "amt");
    });
    ForEachRow(Data_, BenefitsOfMonthsSql(bikColumns, month.monthyear, month.monthyear),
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
  TPayRowInputs In_;
  // A column of the row read into the inputs: its field and its entry in
  // In_.row, found once. The entries stay where they are for the run: the
  // map keeps them from row to row.
  struct TRowInput {
    tolvan::TField* field;
    Currency* value;
    bool whole;   // stored as an integer
    bool packed;  // a packed decimal, read into `stored`
    TStoredMoney stored;
  };
  // Made once in Load and never grown after: the money targets point at
  // their inputs' stored bytes.
  std::vector<TRowInput> RowInputs_;
  TFieldCache Payin_{Tables_.payin};
  std::array<std::optional<TMoneyTarget>, SlotCount<TPayMoney>()> MoneyFields_{};
  std::array<tolvan::TField*, SlotCount<TPayInteger>()> IntegerFields_{};
  std::array<tolvan::TField*, SlotCount<TPayText>()> TextFields_{};
  TFieldCache Employee_{Tables_.empdataRef};
  std::optional<TEmployeeFields> EmployeeFields_;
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
