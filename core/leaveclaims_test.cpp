// Leave entitlements, the reprocessing flag and the claim helpers on a
// company folder with the data modules, with an injected clock, a fake
// access seam and a second process taking claim numbers.
#include "core/leaveclaims.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "core/coredata_fixture.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/filefaults.h"

namespace lumen {
namespace {

// A clock that stands still at Today, so months of service come out the same whenever the tests
// run. The other answers are fixed too; Random gives the top of its range, range - 1.
class TClock : public IEnvironment {
 public:
  TDateTime Now() const override { return Today; }
  int32_t Random(int32_t range) override { return range - 1; }
  std::string WorkstationAddress() const override { return "10.0.0.8"; }
  std::string ComputerName() const override { return "CLOCKPC"; }
  TDateTime Today = tolvan::EncodedDate(2024, 12, 15);
};

// Grants or refuses every module; its form sets gReprocessMode as a
// completed run does and notes which tables it found open.
class TFakeAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t moduleCode) override {
    Checked.push_back(moduleCode);
    return Granted;
  }
  // Notes the tables while the form is up, before EnsurePayrollProcessed closes them again. The
  // error comes last, when gReprocessMode is already set.
  void ShowModuleForm(int32_t moduleCode) override {
    Shown.push_back(moduleCode);
    PayinOpenInForm = dtaMod->tblPayin.Active();
    PcbOpenInForm = dtaMod->tblPcbtbl.Active();
    Globals().gReprocessMode = Completes;
    if (Fails) throw std::runtime_error("run failed");
  }
  bool Granted = true;
  bool Completes = true;
  bool Fails = false;
  bool PayinOpenInForm = false;
  bool PcbOpenInForm = false;
  std::vector<int32_t> Checked, Shown;
};

// Puts a fixed clock and a fake access seam under the company folder of CoreDataTest. Clock and
// Access are borrowed pointers: SetUp hands the objects themselves over, so they must not be
// deleted here.
class LeaveClaimsTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    // The same globals on a clock of the test's own.
    const TGlobals kept = Globals();
    auto clock = std::make_unique<TClock>();
    Clock = clock.get();
    InitializeGlobals(std::move(clock));
    Globals() = kept;
    auto access = std::make_unique<TFakeAccess>();
    Access = access.get();
    SetModuleAccess(std::move(access));
    OpenTables("prefer", true, false);  // the default preference row
    OpenTables("prefer", false, false);
    Shown->Events.clear();
  }
  void TearDown() override {
    SetModuleAccess(nullptr);
    CoreDataTest::TearDown();
  }
  void Sql(const std::string& text) { Temp->dbaData.Execute(text); }
  // Reads the first column of the first row with a fresh query, and so what is stored rather than
  // what a component of Mod shows. No row gives an empty string.
  std::string Value(const std::string& select) {
    tolvan::TTOLVANQuery query;
    query.SetDatabaseName("MyData");
    query.SetSQLText(select);
    query.Open();
    return query.Eof() ? std::string() : query.Fields()[0]->AsString();
  }

  TClock* Clock = nullptr;
  TFakeAccess* Access = nullptr;
};

struct TServiceCase {
  const char* name;
  TDateTime join;
  TDateTime today;
  int32_t months;
};

class MonthsOfServiceTest : public ::testing::TestWithParam<TServiceCase> {};

TEST_P(MonthsOfServiceTest, CountsAMonthOnceItsDayIsReached) {
  EXPECT_EQ(MonthsOfService(GetParam().join, GetParam().today), GetParam().months);
}

using tolvan::EncodedDate;
// The cases sit on the borders: 15/1 to 15/12 is 11 months, to 14/12 only 10. Joining today gives
// 0, which must stay distinct from the -1 of someone who joins tomorrow.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonthsOfServiceTest,
    ::testing::Values(
        TServiceCase{"DayReached", EncodedDate(2024, 1, 15), EncodedDate(2024, 12, 15), 11},
        TServiceCase{"DayBefore", EncodedDate(2024, 1, 15), EncodedDate(2024, 12, 14), 10},
        TServiceCase{"JoinedToday", EncodedDate(2024, 12, 15), EncodedDate(2024, 12, 15), 0},
        TServiceCase{"JoinsTomorrow", EncodedDate(2024, 12, 16), EncodedDate(2024, 12, 15), -1},
        TServiceCase{"AcrossYears", EncodedDate(2019, 12, 15), EncodedDate(2024, 12, 15), 60}),
    [](const auto& info) { return std::string(info.param.name); });

// Months are counted to the clock's 15/12/2024. A join on 16/12/2022 gives 24 - 1 = 23 months and
// 14 medical days, a join one day earlier gives 24 months and 18. The bands behind these days come
// from the default preference row that SetUp creates.
TEST_F(LeaveClaimsTest, EntitlementsFollowServiceAndKeepWhatIsHeldByHand) {
  struct TRow {
    const char* eno;
    const char* ejoin;
    const char* extra;  // further columns set
    const char* medical;
    const char* annual;
  };
  const TRow rows[] = {
      {"A11", "2024-01-15", "", "14", "8"},   // 11 months
      {"B00", "2024-11-16", "", "0", "0"},    // 0 months
      {"C23", "2022-12-16", "", "14", "8"},   // 23 months
      {"D24", "2022-12-15", "", "18", "12"},  // 24 months
      {"E60", "2019-12-15", "", "22", "16"},  // 60 months
      {"FUT", "2025-01-01", "", "0", "0"},    // not joined yet
      {"LFT", "2020-01-01", ", eleft='2024-06-30'", "99", "99"},
      {"BR3", "2020-01-01", ", brrecno=3", "99", "99"},
      {"MED", "2024-01-15", ", eusemedical=TRUE", "99", "8"},
  };
  for (const TRow& row : rows) {
    Sql(std::string("INSERT INTO empdata (eno, ename) VALUES ('") + row.eno + "', 'X')");
    // 99 is a value that none of the expected bands gives, so a row that still has it after the
    // run was left alone. MED keeps it for medical leave only.
    Sql(std::string("UPDATE empdata SET ejoin='") + row.ejoin + "', emedical=99, eannual=99" +
        row.extra + " WHERE eno='" + row.eno + "'");
  }
  OpenTables("empdata", true, false);
  // The cursor is set away from the first row, so the walk over the table has to bring it back.
  Mod->tblEmpdata.FindKey({tolvan::TVariant(std::string("D24"))});
  RecalcLeaveEntitlement();
  EXPECT_EQ(Mod->tblEmpdata.FieldByName("eno")->AsString(), "D24");
  EXPECT_TRUE(Mod->tblEmpdata.Active());
  EXPECT_FALSE(Mod->tblPrefer.Active());
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.eno);
    const std::string where = std::string(" FROM empdata WHERE eno='") + row.eno + "'";
    EXPECT_EQ(Value("SELECT emedical" + where), row.medical);
    EXPECT_EQ(Value("SELECT eannual" + where), row.annual);
  }
}

// Makes a file write fail during the recalculation and checks that the error comes through while
// the pending edit, the row, the controls and the open state are put right.
TEST_F(LeaveClaimsTest, AFailedRecalculationPutsThePositionControlsAndTablesBack) {
  for (const char* eno : {"A", "B", "C"}) {
    Sql(std::string("INSERT INTO empdata (eno, ename, ejoin) VALUES ('") + eno +
        "', 'X', '2020-01-01')");
  }
  OpenTables("empdata", true, false);
  Mod->tblEmpdata.FindKey({tolvan::TVariant(std::string("B"))});
  {
    // The fault ends with this block, so the second recalculation below can write.
    tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, 1, true);
    EXPECT_ANY_THROW(RecalcLeaveEntitlement());
  }
  EXPECT_EQ(Mod->tblEmpdata.State(), tolvan::dsBrowse);
  EXPECT_EQ(Mod->tblEmpdata.FieldByName("eno")->AsString(), "B");
  EXPECT_FALSE(Mod->tblEmpdata.ControlsDisabled());
  EXPECT_FALSE(Mod->tblPrefer.Active());
  RecalcLeaveEntitlement();
  // 1/1/2020 to 15/12/2024 is 4 * 12 + 11 = 59 months, one short of the 60 that give 22 days in
  // the test above.
  EXPECT_EQ(Value("SELECT emedical FROM empdata WHERE eno='C'"), "18");
}

TEST_F(LeaveClaimsTest, NeedToProcessIsStoredOnlyWhileOpenPayRecordsExist) {
  Sql("UPDATE prefer SET needtoproc=FALSE");
  // A pay record with monthend TRUE does not count as open, so the call leaves the flag as it is
  // and raises nothing.
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202402', 1, TRUE)");
  SetNeedToProcess(true);
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202403', 1, FALSE)");
  // Opened so that the next call also has to refresh the component, which is checked beside the
  // stored value.
  OpenTables("prefer", true, false);
  SetNeedToProcess(true);
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
  EXPECT_TRUE(Mod->tblPrefer.FieldByName("needtoproc")->AsBoolean());
  SetNeedToProcess(false);
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
}

// Each half has its own reason to answer yes: first no mark although a pay record is open, then a
// mark without an open pay record. Neither gets as far as the access check.
TEST_F(LeaveClaimsTest, NothingToProcessAnswersYesAndShowsNothing) {
  Sql("UPDATE prefer SET needtoproc=FALSE");
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202403', 1, FALSE)");
  EXPECT_TRUE(EnsurePayrollProcessed());
  Sql("UPDATE prefer SET needtoproc=TRUE");
  Sql("UPDATE payin SET monthend=TRUE");
  EXPECT_TRUE(EnsurePayrollProcessed());
  EXPECT_TRUE(Access->Checked.empty());
  EXPECT_TRUE(Shown->Texts("message").empty());
}

TEST_F(LeaveClaimsTest, ReprocessingRunsTheFormAndReopensWhatWasOpen) {
  Sql("UPDATE prefer SET needtoproc=TRUE");
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202403', 1, FALSE)");
  // payin and socsch must be open again afterwards; pcbtbl is closed now and may be open only
  // while the form runs.
  OpenTables("payin,socsch", true, false);
  Mod->tblPayin.SetIndexName("erecno");
  Qry->qryPaybrow.Open();

  EXPECT_TRUE(EnsurePayrollProcessed());
  EXPECT_EQ(Access->Shown, (std::vector<int32_t>{kReprocessModule}));
  EXPECT_TRUE(Access->PayinOpenInForm);
  EXPECT_TRUE(Access->PcbOpenInForm);
  EXPECT_TRUE(Mod->tblPayin.Active());
  EXPECT_EQ(Mod->tblPayin.IndexName(), "erecno");
  EXPECT_TRUE(Mod->tblSocsch.Active());
  EXPECT_TRUE(Qry->qryPaybrow.Active());
  EXPECT_FALSE(Mod->tblEmpdata.Active());
  EXPECT_FALSE(Mod->tblPcbtbl.Active());
  EXPECT_FALSE(Mod->tblPrefer.Active());

  // The fake leaves needtoproc set, so the next two calls reach the form again: one run that does
  // not complete, then one that throws with the tables open.
  Access->Completes = false;
  EXPECT_FALSE(EnsurePayrollProcessed());
  Access->Fails = true;
  EXPECT_ANY_THROW(EnsurePayrollProcessed());
  EXPECT_EQ(Mod->tblPayin.IndexName(), "erecno");
  EXPECT_FALSE(Mod->tblPcbtbl.Active());
}

TEST_F(LeaveClaimsTest, WithoutAccessWarnsAndAnswersNo) {
  Access->Granted = false;
  Sql("UPDATE prefer SET needtoproc=TRUE");
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202403', 1, FALSE)");
  EXPECT_FALSE(EnsurePayrollProcessed());
  EXPECT_EQ(Access->Checked, (std::vector<int32_t>{kReprocessModule}));
  EXPECT_TRUE(Access->Shown.empty());
  EXPECT_EQ(Shown->Texts("message"),
            (std::vector<std::string>{"2 0 The payroll data needs to be (re)processed first"}));
}

// The first scan runs to the end without a match and must return from there to B. After the update
// the list is opened again to read the new brrecno and stands on A; the match in the last row must
// not leave it there.
TEST_F(LeaveClaimsTest, BranchRowsAreFoundAndThePositionKept) {
  Sql("INSERT INTO empdata (eno, ename, brrecno) VALUES ('A', 'X', 0)");
  Sql("INSERT INTO empdata (eno, ename, brrecno) VALUES ('B', 'Y', 0)");
  tolvan::TTOLVANQuery list;
  list.SetDatabaseName("MyData");
  list.SetSQLText("select eno, brrecno from empdata order by eno");
  list.Open();
  list.Next();
  EXPECT_FALSE(HasBranchRecords(list));
  EXPECT_EQ(list.FieldByName("eno")->AsString(), "B");
  list.Close();
  Sql("UPDATE empdata SET brrecno=2 WHERE eno='B'");
  list.Open();
  EXPECT_TRUE(HasBranchRecords(list));
  EXPECT_EQ(list.FieldByName("eno")->AsString(), "A");
}

struct TClaimNumberCase {
  const char* name;
  const char* prefix;
  const char* suffix;
  int32_t width;
  int32_t next;
  const char* number;
  const char* stored;
};

class ClaimNumberTest : public LeaveClaimsTest,
                        public ::testing::WithParamInterface<TClaimNumberCase> {};

// XYZ is passed to show that the argument does not enter the number. The open qryPrefer must show
// the new counter too, so the call has to reopen it.
TEST_P(ClaimNumberTest, TakesTheCounterAndMovesItOn) {
  const TClaimNumberCase& c = GetParam();
  Sql(std::string("UPDATE prefer SET clmprefix='") + c.prefix + "', clmsuffix='" + c.suffix +
      "', clmlpad=" + std::to_string(c.width) + ", clmnextno=" + std::to_string(c.next));
  Qry->qryPrefer.Open();
  EXPECT_EQ(NextClaimNumber("XYZ"), c.number);
  EXPECT_EQ(Value("SELECT clmnextno FROM prefer"), c.stored);
  EXPECT_TRUE(Qry->qryPrefer.Active());
  EXPECT_EQ(Qry->qryPrefer.FieldByName("clmnextno")->AsString(), c.stored);
}

// 12 at width 3 becomes 012; blanks around the prefix go, while the suffix is taken as it is.
// Counters of 0 and -4 both give 1 and store 2. A width below the number's length cuts nothing, so
// 1234 stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimNumberTest,
    ::testing::Values(TClaimNumberCase{"Padded", "CL", "", 5, 7, "CL00007", "8"},
                      TClaimNumberCase{"PrefixTrimmedSuffixKept", " CL ", "/24", 3, 12, "CL012/24",
                                       "13"},
                      TClaimNumberCase{"ZeroGivesOne", "C", "", 2, 0, "C01", "2"},
                      TClaimNumberCase{"NegativeGivesOne", "C", "", 2, -4, "C01", "2"},
                      TClaimNumberCase{"LongerThanWidth", "C", "", 2, 1234, "C1234", "1235"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LeaveClaimsTest, TwoProcessesNeverGetOneNumber) {
  // Without prefix, suffix or padding an answer is a row of plain numbers that can be split at the
  // blanks.
  Sql("UPDATE prefer SET clmprefix='', clmsuffix='', clmlpad=1, clmnextno=1");
  tolvan::THelper first(LUMEN_HELPER_LEAVECLAIMS_HELPER);
  tolvan::THelper second(LUMEN_HELPER_LEAVECLAIMS_HELPER);
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(second.Started());
  // Both start before either answers.
  std::string answers[2];
  // Ask waits for its answer, so one call gets a thread of its own; one after the other, the
  // processes would not compete for the record lock.
  std::thread other([&] { answers[1] = second.Ask("take " + Folder + " 50"); });
  answers[0] = first.Ask("take " + Folder + " 50");
  other.join();
  std::set<std::string> numbers;
  for (const std::string& answer : answers) {
    std::istringstream in(answer);
    int taken = 0;
    // The set drops repeats, so 50 + 50 numbers leave 100 only if none was given twice. The
    // counter then stands at 1 + 100 = 101.
    for (std::string number; in >> number; ++taken) numbers.insert(number);
    EXPECT_EQ(taken, 50) << answer;
  }
  EXPECT_EQ(numbers.size(), 100u);
  EXPECT_EQ(Value("SELECT clmnextno FROM prefer"), "101");
}

TEST_F(LeaveClaimsTest, ClaimLimitsSumTheDayWeekMonthAndYearLeavingTheEditedClaimOut) {
  Sql("INSERT INTO clmtype2 (clmrecno, erecno, maxperclaim, maxperday, maxperweek, maxpermonth, "
      "maxperyear) VALUES (4, 9, 100, 200, 300, 400, 5000)");
  // Each amount is double the one before, so a total shows exactly which claims went into it.
  const std::pair<const char*, const char*> claims[] = {
      {"2024-03-06", "10.00"},   // the Wednesday itself
      {"2024-03-03", "20.00"},   // the Sunday before
      {"2024-03-09", "40.00"},   // the Saturday after
      {"2024-03-02", "80.00"},   // the Saturday before: another week
      {"2024-01-31", "160.00"},  // another month
      {"2023-12-31", "320.00"},  // another year
  };
  for (const auto& [date, amount] : claims) {
    Sql(std::string("INSERT INTO claim (clmrecno, erecno, date, amt) VALUES (4, 9, '") + date +
        "', " + amount + ")");
  }
  Sql("INSERT INTO claim (clmrecno, erecno, date, amt) VALUES (5, 9, '2024-03-06', 640.00)");
  Sql("INSERT INTO claim (clmrecno, erecno, date, amt) VALUES (4, 9, '2024-03-06', 1280.00)");
  // The claim being edited is found by its amount, since the insert above does not set its record
  // number.
  const std::string edited = Value("SELECT record FROM claim WHERE amt=1280");

  LoadClaimLimits(std::stoi(edited), 4, 9, tolvan::EncodedDate(2024, 3, 6));
  const TClaimLimits& limits = Globals().gClaimLimits;
  EXPECT_EQ(limits.maxima, (std::array<int32_t, 5>{100, 200, 300, 400, 5000}));
  using tolvan::Currency;
  // The day has 10, the week 10 + 20 + 40 = 70, the month 70 + 80 = 150 and the year 150 + 160 =
  // 310. The 640 of claim type 5 and the 1280 of the edited claim are in none of them.
  EXPECT_EQ(limits.claimed,
            (std::array<Currency, 4>{Currency::Parse("10"), Currency::Parse("70"),
                                     Currency::Parse("150"), Currency::Parse("310")}));

  // Type 7 has neither limits nor claims here, so zeros must replace what the first call left.
  LoadClaimLimits(0, 7, 9, tolvan::EncodedDate(2024, 3, 6));
  EXPECT_EQ(Globals().gClaimLimits.maxima, (std::array<int32_t, 5>{}));
  EXPECT_EQ(Globals().gClaimLimits.claimed, (std::array<Currency, 4>{}));
}

}  // namespace
}  // namespace lumen
