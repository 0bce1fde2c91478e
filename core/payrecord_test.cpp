// Pay records on a scratch data folder: the row CreatePayinRecord fills,
// the totals, leave taken, the unpaid-leave period, open payroll and the
// preference loader with its fixes.
#include "core/payrecord.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/payfolder_fixture.h"
#include "core/payrecordrow.h"
#include "engine/storage/filefaults.h"

namespace lumen {
namespace {

using tolvan::Currency;

// Everything here works on a scratch data folder. SetUp creates the four tables and one preference
// row and points the three cursors at them but leaves them closed. A test puts in its employees by
// SQL, calls OpenAll and then passes Tables() to the routine it checks.
class PayRecordTest : public PayFolderTest {
 protected:
  void SetUp() override {
    PayFolderTest::SetUp();
    MakeTables({"empdata", "payin", "prefer", "leaveadv"});
    // Several tests depend on these values: cut-off day 25 gives the period of
    // GetUnpaidLeavePeriod, the two dates become the claim period, and foodb4salary FALSE keeps
    // the food deductions out of the totals unless a test updates it.
    Sql("INSERT INTO prefer (coname, foodb4salary, lastday4unpaid, hrdfyes, useepf20, "
        "allowdate1, allowdate2) VALUES ('SAMPLE', FALSE, 25, TRUE, TRUE, '2024-01-01', "
        "'2024-12-31')");
    for (tolvan::TTOLVANTable* table : {&Payin, &Empdata, &Prefer}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
    }
    Payin.SetTableName("payin");
    Empdata.SetTableName("empdata");
    Prefer.SetTableName("prefer");
    // Proration works to this date and year 9999 of GetLeaveTaken resolves to 2024 through it, so
    // moving it changes the expected amounts below.
    Globals().gPayrollDate = tolvan::EncodedDate(2024, 4, 30);
  }
  // The cursors are closed before the base class takes down the folder they are open on.
  void TearDown() override {
    Payin.Close();
    Empdata.Close();
    Prefer.Close();
    PayFolderTest::TearDown();
  }
  // Kept out of SetUp so that a test can insert and update rows by SQL before the cursors open.
  void OpenAll() {
    Payin.Open();
    Empdata.Open();
    Prefer.Open();
  }
  // An employee; answers its record number.
  int32_t Employee(const std::string& eno, const std::string& ums, const std::string& ebasic,
                   const std::string& extra = "", const std::string& values = "") {
    // `extra` and `values` are pasted into the statement as they are, so each must begin with a
    // comma and both must name the same number of columns. The allowance of 200.00 and the joining
    // date in 2020 are the same for everyone; a test that needs a mid-month joiner updates ejoin
    // afterwards.
    Sql("INSERT INTO empdata (eno, ename, ums, ebasic, eallow, ejoin, eeepfrate, erepfrate" +
        extra + ") VALUES ('" + eno + "', 'NURUL AINI BINTI HASSAN', '" + ums + "', " + ebasic +
        ", 200.00, '2020-01-01', 11, 13" + values + ")");
    // The record number is looked up by eno, so a test must give each employee a different one.
    return std::stoi(Value("SELECT record FROM empdata WHERE eno='" + eno + "'"));
  }
  std::string PayinText(const char* field) { return Payin.FieldByName(field)->AsString(); }
  // The struct holds references to the fixture's own cursors, so moving a cursor in a test moves
  // the one the routine sees.
  TPayTables Tables() { return {Payin, Empdata, Prefer}; }

  tolvan::TTOLVANTable Payin, Empdata, Prefer;
};

// One way of creating a row and what it should hold. The amounts are compared as AsString writes
// them, without trailing zeros: "1500", not "1500.00".
struct TCreateCase {
  const char* name;
  const char* ums;
  const char* joined;  // ejoin
  bool archived;
  bool prorate;
  const char* basic;
  const char* unitamt;
  const char* allow;
  // Whether gProrateBasicText is filled in afterwards.
  bool prorationText;
};

class CreatePayinRecordTest : public PayRecordTest,
                              public ::testing::WithParamInterface<TCreateCase> {};

TEST_P(CreatePayinRecordTest, FillsTheRow) {
  const TCreateCase& c = GetParam();
  // Both rates are present, so the pay method alone decides which is taken: a DAILY employee must
  // get 120 although ebasic and the monthly rate are 3000.
  const int32_t erecno =
      Employee("E1", c.ums, "3000.00", ", dailyrate, monthlyrate", ", 120, 3000");
  Sql(std::string("UPDATE empdata SET ejoin='") + c.joined + "'");
  OpenAll();
  // The text is a global that an earlier case may have filled; without clearing it the check for
  // an empty text would depend on the order of the cases.
  Globals().gProrateBasicText.clear();
  ASSERT_TRUE(CreatePayinRecord(Tables(), "202404", erecno, c.archived, c.prorate));
  // The row is still unposted here, so the checks up to Post read the cursor's edit buffer and not
  // the table.
  EXPECT_EQ(Payin.State(), tolvan::dsInsert);
  EXPECT_EQ(PayinText("basic"), c.basic);
  EXPECT_EQ(PayinText("unitamt"), c.unitamt);
  EXPECT_EQ(PayinText("allow"), c.allow);
  EXPECT_EQ(PayinText("qty"), "1");
  EXPECT_EQ(PayinText("ums"), c.ums);
  // The short name expected is the part of ename before BINTI.
  EXPECT_EQ(PayinText("sname"), "NURUL AINI");
  EXPECT_EQ(PayinText("monthyear"), "202404");
  EXPECT_EQ(Payin.FieldByName("monthend")->AsBoolean(), c.archived);
  EXPECT_EQ(PayinText("eeepfrate"), "11");
  // Basic and allowance are the only incomes not 0, so they make up the whole total: 1500 + 100 =
  // 1600 for the mid-month joiner. With no deductions the nett pay is the same amount.
  EXPECT_EQ(Payin.FieldByName("ttlincome")->AsCurrency(),
            Payin.FieldByName("basic")->AsCurrency() + Payin.FieldByName("allow")->AsCurrency());
  EXPECT_EQ(PayinText("nettpay"), PayinText("ttlincome"));
  EXPECT_EQ(!Globals().gProrateBasicText.empty(), c.prorationText);
  Payin.Post();
  EXPECT_EQ(Value("SELECT basic FROM payin"), c.basic);
}

// Joining on 16 April leaves 15 of 30 days, so 3000 becomes 1500 and the allowance 200 becomes
// 100. The archived case ends with 0 in all three amounts but still leaves the proration text
// behind. An employee who joined in 2020 has the whole month, so asking for proration changes
// nothing and writes no text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreatePayinRecordTest,
    ::testing::Values(TCreateCase{"MonthlyJoinedMidMonthProrated", "MONTHLY", "2024-04-16", false,
                                  true, "1500", "1500", "100", true},
                      TCreateCase{"MonthlyJoinedMidMonthArchived", "MONTHLY", "2024-04-16", true,
                                  true, "0", "0", "0", true},
                      TCreateCase{"MonthlyWholeMonth", "MONTHLY", "2020-01-01", false, true, "3000",
                                  "3000", "200", false},
                      TCreateCase{"MonthlyNotProrated", "MONTHLY", "2024-04-16", false, false,
                                  "3000", "3000", "200", false},
                      TCreateCase{"DailyProrated", "DAILY", "2020-01-01", false, true, "120", "120",
                                  "200", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A run walking the employees with its own cursor gets the row the lookup
// by record number gives, and empdataRef stays where it was.
TEST_F(PayRecordTest, FromAWalkedEmployeeRowGivesTheSameRow) {
  const int32_t monthly = Employee("E1", "MONTHLY", "3000.00", ", monthlyrate", ", 3000");
  const int32_t daily = Employee("E2", "DAILY", "0", ", dailyrate", ", 95.50");
  Sql("UPDATE empdata SET ejoin='2024-04-16' WHERE record=" + std::to_string(monthly));
  OpenAll();
  tolvan::TTOLVANTable walk;
  walk.SetSessionName("Default");
  walk.SetDatabaseName("MyData");
  walk.SetTableName("empdata");
  walk.Open();
  // empdataRef is parked on the other employee while `walk` stands on the wanted one. A value read
  // from empdataRef by mistake would then be the other person's and show up in the comparison.
  for (const auto& [erecno, other] : {std::pair{monthly, daily}, std::pair{daily, monthly}}) {
    SCOPED_TRACE(erecno);
    CreatePayinRecord(Tables(), "202404", erecno, false, true);
    std::vector<std::string> looked;
    // The values are copied before Cancel, which discards the unposted row.
    for (int i = 0; i < Payin.FieldCount(); ++i) looked.push_back(Payin.Fields()[i]->AsString());
    Payin.Cancel();
    // This has to follow CreatePayinRecord, which does its own lookup on empdataRef; the position
    // set here is the one checked at the end of the loop.
    ASSERT_TRUE(Empdata.Locate("record", tolvan::TVariant(other), {}));
    ASSERT_TRUE(walk.Locate("record", tolvan::TVariant(erecno), {}));
    CreatePayinRecordFrom(Tables(), walk, "202404", false, true);
    for (int i = 0; i < Payin.FieldCount(); ++i)
      EXPECT_EQ(Payin.Fields()[i]->AsString(), looked[i]) << Payin.Fields()[i]->FieldName();
    Payin.Cancel();
    EXPECT_EQ(Empdata.FieldByName("record")->AsInteger(), other);
  }
}

// A row filled without its totals, changed, then given them, equals the row
// filled with them and given them again after the same change: basic is
// qty x unitamt either way, and only the totals wait for the caller.
TEST_F(PayRecordTest, ARowFilledWithoutTotalsGetsTheSameRowOnceTheyAreTaken) {
  const int32_t monthly = Employee("E1", "MONTHLY", "3000.00", ", monthlyrate", ", 3000");
  // A rate with four decimals gives basic something to round: both ways of filling must arrive at
  // the same 2-decimal amount.
  const int32_t hourly = Employee("E2", "HOURLY", "0", ", hourlyrate", ", 12.3456");
  Sql("UPDATE empdata SET ejoin='2024-04-16' WHERE record=" + std::to_string(monthly));
  OpenAll();
  for (const int32_t erecno : {monthly, hourly}) {
    SCOPED_TRACE(erecno);
    ASSERT_TRUE(Empdata.Locate("record", tolvan::TVariant(erecno), {}));
    // Index 0 holds the row filled with totals, index 1 the one filled without.
    std::vector<std::string> rows[2];
    for (const bool totals : {true, false}) {
      CreatePayinRecordFrom(Tables(), Empdata, "202404", false, true, totals);
      Payin.FieldByName("advance")->SetAsCurrency(Currency(int32_t{100}));
      // Called for both rows after the change, and it also writes basic again from qty and
      // unitamt. Only ttlincome and nettpay are stored from the result, which is why the other two
      // totals are skipped in the comparison.
      const TPayinTotals sums = CalcPayinTotals(Tables());
      Payin.FieldByName("ttlincome")->SetAsCurrency(sums.income);
      Payin.FieldByName("nettpay")->SetAsCurrency(sums.income - sums.deductions);
      for (int i = 0; i < Payin.FieldCount(); ++i)
        rows[totals ? 0 : 1].push_back(Payin.Fields()[i]->AsString());
      Payin.Cancel();
    }
    for (int i = 0; i < Payin.FieldCount(); ++i) {
      const std::string name = Payin.Fields()[i]->FieldName();
      if (name == "ttldeduct" || name == "ttlemployer") continue;  // not taken again
      EXPECT_EQ(rows[1][i], rows[0][i]) << name;
    }
  }
}

// One maker over rows one after another, appended and edited, the caller
// writing a total itself in the first: each row holds what a maker of its
// own puts in it, whatever the rows before held or were given.
TEST_F(PayRecordTest, AMakerOverManyRowsFillsEachAsAMakerOfItsOwn) {
  const int32_t monthly = Employee("E1", "MONTHLY", "3000.00", ", monthlyrate", ", 3000");
  const int32_t daily = Employee("E2", "DAILY", "0", ", dailyrate", ", 95.50");
  OpenAll();
  // The current row as "field=value" texts, so a mismatch names its field. The record number is
  // left out because it belongs to the row and not to what the maker fills in.
  const auto amounts = [&] {
    std::vector<std::string> values;
    for (int i = 0; i < Payin.FieldCount(); ++i)
      if (Payin.Fields()[i]->FieldName() != "record")
        values.push_back(Payin.Fields()[i]->FieldName() + "=" + Payin.Fields()[i]->AsString());
    return values;
  };
  // A failed ASSERT_TRUE leaves only this lambda, not the test: the row is then not filled, but
  // the calling loop goes on.
  const auto fill = [&](TPayinRowMaker& maker, int32_t erecno) {
    ASSERT_TRUE(Empdata.Locate("record", tolvan::TVariant(erecno), {}));
    maker.Fill("202404", erecno, TEmployeePayReader(Empdata).Read(), false, true, false);
  };
  // The expected rows, each made by a fresh maker and cancelled, so payin is still empty when the
  // shared maker starts.
  std::map<int32_t, std::vector<std::string>> own;
  for (const int32_t erecno : {monthly, daily}) {
    TPayinRowMaker maker(Tables());
    fill(maker, erecno);
    maker.WriteTotals(maker.Totals());
    own[erecno] = amounts();
    Payin.Cancel();
  }
  struct TStep {
    int32_t erecno;
    bool edit;          // the last row written, else a new one
    bool callerWrites;  // ttlincome set by the caller before the totals
  };
  TPayinRowMaker maker(Tables());
  // The steps cover a new row, an edit that turns a monthly row into a daily one, two more new
  // rows and an edit from daily back to monthly. Three rows are left at the end. The second step
  // matters most: the income of 3200 the caller wrote in the first must give way to 95.50 + 200 =
  // 295.50.
  for (const TStep step :
       {TStep{monthly, false, true}, TStep{daily, true, false}, TStep{monthly, false, false},
        TStep{daily, false, false}, TStep{monthly, true, false}}) {
    SCOPED_TRACE(std::to_string(step.erecno) + (step.edit ? " edited" : " appended"));
    if (step.edit) {
      Payin.Last();
      Payin.Edit();
    }
    fill(maker, step.erecno);
    // The caller stores the very amount that WriteTotals writes next, so the maker must cope with
    // a total it did not set itself.
    if (step.callerWrites) Payin.FieldByName("ttlincome")->SetAsCurrency(maker.Totals().income);
    maker.WriteTotals(maker.Totals());
    EXPECT_EQ(amounts(), own[step.erecno]);
    Payin.Post();
  }
}

TEST_F(PayRecordTest, EditStateOverwritesTheCurrentRow) {
  const int32_t first = Employee("E1", "MONTHLY", "3000.00", ", monthlyrate", ", 3000");
  const int32_t second = Employee("E2", "DAILY", "0", ", dailyrate", ", 95.50");
  OpenAll();
  CreatePayinRecord(Tables(), "202404", first, false, true);
  // An amount CreatePayinRecord does not take from the employee; refilling the row must bring it
  // back to 0.
  Payin.FieldByName("bonus")->SetAsCurrency(Currency(int32_t{500}));
  Payin.Post();
  // The cursor is still on the row just posted. Being in edit state is what makes the next call
  // overwrite it instead of appending a second one.
  Payin.Edit();
  CreatePayinRecord(Tables(), "202404", second, false, true);
  Payin.Post();
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "1");
  EXPECT_EQ(Value("SELECT erecno FROM payin"), std::to_string(second));
  EXPECT_EQ(Value("SELECT basic FROM payin"), "95.5");
  EXPECT_EQ(Value("SELECT bonus FROM payin"), "0");
}

// A handler of one amount that sets another: the totals count what the row
// holds once every amount has been written.
TEST_F(PayRecordTest, AnAmountAHandlerSetsCountsInTheTotals) {
  const int32_t erecno = Employee("E1", "MONTHLY", "3000.00", ", monthlyrate", ", 3000");
  OpenAll();
  tolvan::TField* comm = Payin.FieldByName("comm");
  // Runs when CreatePayinRecord writes comm. The 40 survives only if bonus is not set to 0 after
  // comm, so the order in which the amounts are written matters here.
  comm->OnChange = [this](tolvan::TField&) {
    Payin.FieldByName("bonus")->SetAsCurrency(Currency(int32_t{40}));
  };
  CreatePayinRecord(Tables(), "202404", erecno, false, true);
  // Taken off before the row is cancelled, so that no later change of comm sets bonus again.
  comm->OnChange = nullptr;
  EXPECT_EQ(PayinText("bonus"), "40");
  // 3000 basic + 200 allowance + 40 bonus.
  EXPECT_EQ(PayinText("ttlincome"), "3240");
  EXPECT_EQ(PayinText("nettpay"), "3240");
  Payin.Cancel();
}

TEST_F(PayRecordTest, MissingEmployeeIsRefusedAndTheIndexPutBack) {
  OpenAll();
  // An index set by the caller, so that restoring it can be told apart from leaving the table
  // without one.
  Empdata.SetIndexName("eno");
  EXPECT_ANY_THROW(CreatePayinRecord(Tables(), "202404", 99, false, true));
  EXPECT_EQ(Empdata.IndexName(), "eno");
  // Browse state shows that the refusal comes without a half-made row left in payin.
  EXPECT_EQ(Payin.State(), tolvan::dsBrowse);
}

struct TTotalsCase {
  const char* name;
  bool hrdfWithEmployer;
  bool foodBeforeSalary;
  const char* deductions;
  const char* employer;
};

class PayinTotalsTest : public PayRecordTest, public ::testing::WithParamInterface<TTotalsCase> {};

// Basic is 2.5 x 33.333 = 83.3325, written as 83.33, and income 83.33 + 100 + 50 = 233.33. The
// deductions start at 7.25 + 1.5 = 8.75 and the employer's part at 25.35 + 13 = 38.35. The HRDF of
// 10 goes to exactly one of them, and the preference adds 30 + 20 to the deductions, giving 58.75.
TEST_P(PayinTotalsTest, CountHrdfOnceAndFoodDeductionsByPreference) {
  const TTotalsCase& c = GetParam();
  // The global is set directly, so the side HRDF falls on does not come from a month in this test.
  Globals().gHrdfInEmployerTotal = c.hrdfWithEmployer;
  Sql(std::string("UPDATE prefer SET foodb4salary=") + (c.foodBeforeSalary ? "TRUE" : "FALSE"));
  OpenAll();
  // CalcPayinTotals writes basic, so the row must be in insert or edit state. Amounts not listed
  // below stay unset and add nothing.
  Payin.Append();
  const std::pair<const char*, const char*> cells[] = {
      {"qty", "2.5"},       {"unitamt", "33.333"}, {"allow", "100"},     {"bonus", "50"},
      {"hrdf", "10"},       {"eesocso", "7.25"},   {"ersocso", "25.35"}, {"erepf", "13"},
      {"fooddeduct", "30"}, {"ovtdeduct", "20"},   {"pcbdeduct", "1.5"}};
  for (const auto& [field, value] : cells) Payin.FieldByName(field)->SetAsString(value);
  const TPayinTotals totals = CalcPayinTotals(Tables());
  EXPECT_EQ(PayinText("basic"), "83.33");
  EXPECT_EQ(totals.income, Currency::Parse("233.33"));
  EXPECT_EQ(totals.deductions, Currency::Parse(c.deductions));
  EXPECT_EQ(totals.employer, Currency::Parse(c.employer));
  Payin.Cancel();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayinTotalsTest,
    ::testing::Values(TTotalsCase{"HrdfWithEmployer", true, false, "8.75", "48.35"},
                      TTotalsCase{"HrdfWithDeductions", false, false, "18.75", "38.35"},
                      TTotalsCase{"FoodBeforeSalary", true, true, "58.75", "48.35"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TPeriodCase {
  const char* name;
  int32_t cutoff;
  const char* month;
  const char* from;
  const char* to;
};

class UnpaidLeavePeriodTest : public ::testing::TestWithParam<TPeriodCase> {};

TEST_P(UnpaidLeavePeriodTest, RunsFromTheDayAfterThePreviousCutoff) {
  const TPeriodCase& c = GetParam();
  const TUnpaidLeavePeriod period = UnpaidLeavePeriod(c.month, c.cutoff);
  EXPECT_EQ(period.fromDate, c.from);
  EXPECT_EQ(period.toDate, c.to);
}

// 28 is the last day that every month has, and a larger or negative cut-off falls back to the
// calendar month. The day after 28 February is 1 March in 2023 but 29 February in 2024, and a
// cut-off in January reaches back into December of the year before.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnpaidLeavePeriodTest,
    ::testing::Values(TPeriodCase{"NoCutoff", 0, "202403", "01/03/2024", "31/03/2024"},
                      TPeriodCase{"CutoffAbove28", 31, "202403", "01/03/2024", "31/03/2024"},
                      TPeriodCase{"NegativeCutoff", -5, "202402", "01/02/2024", "29/02/2024"},
                      TPeriodCase{"Cutoff25", 25, "202403", "26/02/2024", "25/03/2024"},
                      TPeriodCase{"Cutoff28CommonYear", 28, "202303", "01/03/2023", "28/03/2023"},
                      TPeriodCase{"Cutoff28LeapYear", 28, "202403", "29/02/2024", "28/03/2024"},
                      TPeriodCase{"Cutoff10January", 10, "202401", "11/12/2023", "10/01/2024"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnpaidLeavePeriod, AMonthThatIsNoMonthIsRefused) {
  // In turn: empty, too short, month 13, month 00, letters for the month, year 0 and one digit too
  // many.
  for (const char* month : {"", "2024", "202413", "202400", "2024AB", "000003", "2024031"}) {
    EXPECT_ANY_THROW(UnpaidLeavePeriod(month, 25)) << month;
  }
}

TEST_F(PayRecordTest, UnpaidLeavePeriodTakesTheCutoffOfThePreferences) {
  // No cursor is opened first: the routine gets at the preference row by itself.
  const TUnpaidLeavePeriod period = GetUnpaidLeavePeriod("202403");
  EXPECT_EQ(period.fromDate, "26/02/2024");
  EXPECT_EQ(period.toDate, "25/03/2024");
}

TEST_F(PayRecordTest, LeaveTakenSumsTheYearOfThePayrollDateAndPutsTheQueryBack) {
  // The MC rows sit on both sides of each year boundary. For 2024 the first and last day count, 2
  // x 1.5 = 3, while 31 December 2023 and 1 January 2025 do not. AV is none of the three types and
  // must not end up in any of them.
  const std::pair<const char*, const char*> leave[] = {{"MC", "2023-12-31"}, {"MC", "2024-01-01"},
                                                       {"MC", "2024-12-31"}, {"AN", "2024-06-10"},
                                                       {"AV", "2024-06-10"}, {"MC", "2025-01-01"}};
  for (const auto& [type, date] : leave) {
    Sql(std::string("INSERT INTO leaveadv (erecno, trantype, datetaken, daystaken) VALUES (7, '") +
        type + "', '" + date + "', 1.5)");
  }
  tolvan::TTOLVANQuery qryTemp;
  qryTemp.SetSessionName("Default");
  qryTemp.SetDatabaseName("MyData");
  // A text of the caller's own, to be found again afterwards. SQL().Text() ends the line with a
  // newline, hence the "\n" in the checks.
  qryTemp.SetSQLText("select * from payin");
  const TLeaveTaken taken = GetLeaveTaken(qryTemp, 7, 9999);
  EXPECT_DOUBLE_EQ(taken.mcDays, 3.0);
  EXPECT_DOUBLE_EQ(taken.anDays, 1.5);
  EXPECT_DOUBLE_EQ(taken.upDays, 0.0);
  EXPECT_EQ(qryTemp.SQL().Text(), "select * from payin\n");
  EXPECT_FALSE(qryTemp.Active());
  EXPECT_EQ(GetLeaveTaken(qryTemp, 7, 2023).mcDays, 1.5);
  // A row being changed is left out of what was taken.
  const std::string annualRow =
      Value("select record from leaveadv where trantype='AN' and datetaken='2024-06-10'");
  EXPECT_DOUBLE_EQ(GetLeaveTaken(qryTemp, 7, 2024, std::stoi(annualRow)).anDays, 0.0);
  EXPECT_DOUBLE_EQ(GetLeaveTaken(qryTemp, 7, 2024, std::stoi(annualRow)).mcDays, 3.0);
  // Every hourglass shown has been taken off again; the same is checked after the failing call.
  EXPECT_EQ(Shown->HourglassDepth, 0);

  Data.Close();
  {
    // The fault lasts only for this block, so the checks after it run with normal reads.
    tolvan::TFileFaultScope fault(tolvan::TFileOp::Read, 1, true);
    EXPECT_ANY_THROW(GetLeaveTaken(qryTemp, 7, 9999));
  }
  EXPECT_EQ(qryTemp.SQL().Text(), "select * from payin\n");
  EXPECT_FALSE(qryTemp.Active());
  EXPECT_EQ(Shown->HourglassDepth, 0);
}

TEST_F(PayRecordTest, OpenPayrollExistsOnlyWithARowNotArchived) {
  Payin.Open();
  // The search needs the index monthend, so a different one is set here to show that it is put
  // back.
  Payin.SetIndexName("erecno");
  // An empty table, a table with only an archived row and one with an open row are tried in turn;
  // only the last is an open payroll.
  EXPECT_FALSE(OpenPayrollExists(Payin));
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202403', 1, TRUE)");
  EXPECT_FALSE(OpenPayrollExists(Payin));
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202404', 1, FALSE)");
  EXPECT_TRUE(OpenPayrollExists(Payin));
  EXPECT_EQ(Payin.IndexName(), "erecno");
}

TEST_F(PayRecordTest, PreferenceSettingsAndStartupFixesChangeNoTotal) {
  // A monthly rate of 0 beside a basic of 2500 is what the fix looks for.
  const int32_t monthly = Employee("E1", "MONTHLY", "2500.00", ", monthlyrate", ", 0");
  const int32_t daily = Employee("E2", "DAILY", "0", ", dailyrate", ", 120");
  // Three pay rows: an empty pay method, a complete daily row (3 x 120 = 360) that the fixes must
  // leave alone, and a row of another month with qty and unitamt 0.
  Sql("INSERT INTO payin (monthyear, erecno, ums, qty, unitamt, basic, ttlincome) VALUES "
      "('202403', " +
      std::to_string(monthly) + ", '', 1, 0, 2500, 2500)");
  Sql("INSERT INTO payin (monthyear, erecno, ums, qty, unitamt, basic, ttlincome) VALUES "
      "('202403', " +
      std::to_string(daily) + ", 'DAILY', 3, 120, 360, 360)");
  Sql("INSERT INTO payin (monthyear, erecno, qty, unitamt, basic, ttlincome) VALUES ('202402', " +
      std::to_string(daily) + ", 0, 0, 480, 480)");
  // Makes the method NULL whatever the insert left there, so that both NULL and the empty text
  // count as no pay method.
  Sql("UPDATE payin SET ums=NULL WHERE monthyear='202402'");
  // Set to the opposite of the expected value, so that False afterwards shows the loader wrote it.
  Globals().gOtRateByFactor = true;

  // Without the fixes only the globals change, which the monthly rate still at 0 confirms.
  LoadPreferSettings(false);
  EXPECT_EQ(ShortDateText(Globals().gClaimPeriodFrom), "01/01/2024");
  EXPECT_EQ(ShortDateText(Globals().gClaimPeriodTo), "31/12/2024");
  EXPECT_FALSE(Globals().gOtRateByFactor);
  EXPECT_TRUE(Globals().gHrdfEnabled);
  EXPECT_TRUE(Globals().gEpfSchedule21);
  EXPECT_EQ(Value("SELECT monthlyrate FROM empdata WHERE eno='E1'"), "0");

  LoadPreferSettings(true);
  EXPECT_EQ(Value("SELECT monthlyrate FROM empdata WHERE eno='E1'"), "2500");
  EXPECT_EQ(Value("SELECT ums FROM payin WHERE erecno=" + std::to_string(monthly)), "MONTHLY");
  EXPECT_EQ(Value("SELECT unitamt FROM payin WHERE erecno=" + std::to_string(monthly)), "2500");
  // The method comes from the employee and not from a fixed default; with qty 1 and unitamt 480
  // the row's basic of 480 is again qty x unitamt.
  EXPECT_EQ(Value("SELECT ums FROM payin WHERE monthyear='202402'"), "DAILY");
  EXPECT_EQ(Value("SELECT qty FROM payin WHERE monthyear='202402'"), "1");
  EXPECT_EQ(Value("SELECT unitamt FROM payin WHERE monthyear='202402'"), "480");
  EXPECT_EQ(Value("SELECT qty FROM payin WHERE ums='DAILY' AND monthyear='202403'"), "3");
  EXPECT_EQ(Value("SELECT unitamt FROM payin WHERE ums='DAILY' AND monthyear='202403'"), "120");
  // Each row was inserted with basic equal to ttlincome, so a fix that changed just one of the two
  // would be counted here.
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE basic<>ttlincome"), "0");
  EXPECT_FALSE(gWorkQuery2().Active());
}

}  // namespace
}  // namespace lumen
