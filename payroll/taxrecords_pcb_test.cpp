// The tax deduction of a processing run after tax records are entered
// through their plain units: earlier employers (TP3), deduction claims
// (TP1, also those made with an earlier employer) and benefits in kind each
// move the run's year-to-date figures, reliefs and this month's income, and
// each save or delete marks the payroll for processing.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/globals.h"
#include "core/payrecord.h"
#include "core/rounding.h"
#include "payroll/benefits.h"
#include "payroll/monthprocess.h"
#include "payroll/payrowcalc.h"
#include "payroll/taxrecords.h"
#include "payroll/taxrecords_fixture.h"
#include "payroll/tp1claims.h"
#include "payroll/tp3data.h"

namespace lumen {
namespace {

using tolvan::Currency;

// Enters tax records for one employee, runs the March 2024 payroll and compares the tax figures
// stored in the open pay row with worked ones. A test changes records through the save and delete
// functions, calls Process to recalculate, and reads the row back with Cell. Records stay in the
// folder from one step to the next, so the figures of a step rest on the steps before it.
class TaxRecordsPcbTest : public TaxRecordsTest {
 protected:
  // The base setup comes first because Employee and PayRow insert into the tables it makes.
  // January and February are archived; March is the open row.
  void SetUp() override {
    TaxRecordsTest::SetUp();
    Erecno = Employee("E001");
    PayRow(Erecno, "202401", true);
    PayRow(Erecno, "202402", true);
    PayRow(Erecno, "202403", false);
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Prefer}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
    }
    Payin.SetTableName("payin");
    EmpdataRef.SetTableName("empdata");
    Prefer.SetTableName("prefer");
  }
  void TearDown() override {
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Prefer}) table->Close();
    TaxRecordsTest::TearDown();
  }

  // A failed assertion here only leaves this function, so a caller that must stop checks
  // HasFatalFailure afterwards.
  void Process() {
    for (tolvan::TTOLVANTable* table : {&Payin, &EmpdataRef, &Prefer})
      if (!table->Active()) table->Open();
    const TPayTables tables{Payin, EmpdataRef, Prefer};
    TMonthProcess process(Data, tables);
    const TProcessMonth month = ProcessMonthOf("202403");
    const TMonthProcessResult result =
        process.Run(month.monthStart, month.monthEnd,
                    MakePayRowCalculation(Data, tables, month.monthStart, month.monthEnd));
    ASSERT_TRUE(result.done) << result.message;
  }
  // Reads through SQL instead of the Payin table, so the figure is the stored one. The month and
  // the unset monthend pick out the single open row.
  Currency Cell(const std::string& column) {
    return Currency::Parse(
        Value("SELECT " + column + " FROM payin WHERE NOT monthend AND monthyear='202403'"));
  }
  // The stored chargeable income and deduction agree with the stored terms.
  void ExpectStoredTermsAgree(const std::string& stage) {
    const int64_t n = std::stoi(Value("SELECT n FROM payin WHERE NOT monthend"));
    Currency p = (Cell("y") - Cell("k")) + (Cell("y1") - Cell("k1")) +
                 (Cell("y2") - Cell("k2")) * n + (Cell("yt") - Cell("kt")) -
                 (Cell("d") + Cell("s") + Cell("cunit") * Cell("c") + (Cell("lp") + Cell("lp1")));
    // Reliefs can exceed the income; the stored figure is then expected to be zero, not negative.
    if (p < Currency()) p = Currency();
    EXPECT_EQ(Cell("p"), p) << stage;
    // The rate r is held as a percentage, hence the 0.01. The tax still due is spread over this
    // month and the n after it, hence n + 1.
    const double mtd = ((Cell("p") - Cell("m")).ToDouble() * Cell("r").ToDouble() * 0.01 +
                        Cell("b").ToDouble() - (Cell("z") + Cell("x")).ToDouble()) /
                       static_cast<double>(n + 1);
    EXPECT_NEAR(Cell("mtd").ToDouble(), mtd, 0.006) << stage;
    // Below 10 nothing is deducted. Otherwise the tax goes up to the next 5 sen, and the tolerance
    // allows one such step, because a hair's difference between this double and the run's own
    // figure can land on either side of it.
    EXPECT_NEAR(Cell("pcbdeduct").ToDouble(), mtd < 10 ? 0.0 : RoundUpTo5Sen(mtd), 0.051) << stage;
    EXPECT_EQ(Cell("pcbdeduct"), Cell("mtdnet")) << stage;
  }
  // CheckTp1Code fills the line from the tax code, so it runs before the amount is set. EXPECT is
  // used because gtest's fatal assertions do not compile in a function that returns a value.
  TTp1Lines Lines(const std::map<std::string, int>& amounts) {
    TTp1Lines lines;
    for (const auto& [code, amount] : amounts) {
      TTp1Line line;
      EXPECT_EQ(CheckTp1Code(FindTaxCode(Data, code), code, lines, line), "") << code;
      line.Amt = Currency(amount);
      EXPECT_EQ(lines.Put(line), "");
    }
    return lines;
  }
  void SaveClaims(const std::string& monthyear, const std::map<std::string, int>& amounts) {
    TTp1Header header;
    header.Erecno = Erecno;
    header.Monthyear = monthyear;
    const TTaxWriteResult saved = SaveTp1(Data, header, Lines(amounts), true);
    ASSERT_EQ(saved.Outcome, TTaxWriteOutcome::Done) << saved.Message;
  }

  int32_t Erecno = 0;
  int32_t Tp3Record = 0;
  tolvan::TTOLVANTable Payin, EmpdataRef, Prefer;
};

TEST_F(TaxRecordsPcbTest, EachEntryMovesTheRunsTaxDeduction) {
  struct Stage {
    const char* entered;
    std::function<void()> enter;
    const char *y, *k, *z, *x, *lp, *lp1;
  };
  // The archived months give y 2 x 5000 = 10000, k 2 x 550 = 1100 and x 2 x 300 = 600. The TP3 row
  // adds its own amounts: 10000 + 20000 = 30000, 1100 + 2200 = 3300, 600 + 900 = 1500, and 100 to
  // z.
  const Stage stages[] = {
      {"nothing", {}, "10000", "1100", "0", "600", "0", "0"},
      {"TP3 2024",
       [&] {
         TTp3Row row;
         row.Erecno = Erecno;
         row.Year = 2024;
         row.Employers = {"EARLIER SDN BHD", "E1234567", "", "", "", ""};
         row.Amounts[0] = Currency(20000);  // grosspay
         row.Amounts[6] = Currency(2200);   // epf
         row.Amounts[7] = Currency(100);    // zakat
         row.Amounts[9] = Currency(900);    // pcb
         const TTaxWriteResult saved = SaveTp3(Data, row, true);
         ASSERT_EQ(saved.Outcome, TTaxWriteOutcome::Done) << saved.Message;
         Tp3Record = saved.Record;
       },
       "30000", "3300", "100", "1500", "0", "0"},
      {"TP1 202402 MEDICAL, 202403 LIFESPORTS",
       [&] {
         // A claim of a month before the run's goes into lp, one of the run's own month into lp1.
         SaveClaims("202402", {{"MEDICAL", 1500}});
         SaveClaims("202403", {{"LIFESPORTS", 500}});
       },
       "30000", "3300", "100", "1500", "1500", "500"},
      {"EDUMEDINS by the TP3's deduction claims",
       [&] {
         // No such header is stored yet, so opening answers a placeholder under the session's
         // negative number. The save below gives it a positive number and leaves no negative row
         // behind.
         Globals().gSessionRecordKey = -777;
         const TPrevEmployerHeader opened =
             OpenPrevEmployerHeader(Data, Erecno, 2024, false, false, -777);
         ASSERT_EQ(opened.Message, "");
         ASSERT_EQ(opened.Record, -777);
         TTp1Header header;
         header.Record = opened.Record;
         header.Erecno = Erecno;
         header.Monthyear = "202401";
         header.Prevemp = true;
         const TTaxWriteResult saved = SaveTp1(Data, header, Lines({{"EDUMEDINS", 800}}), false);
         ASSERT_EQ(saved.Outcome, TTaxWriteOutcome::Done) << saved.Message;
         EXPECT_GT(saved.Record, 0);
         EXPECT_EQ(Count("tp1", "record<0"), "0");
       },
       "30000", "3300", "100", "1500", "2300", "500"},
      {"TP3 row deleted",
       [&] {
         // The previous-employer claim of 800 goes with the row, so lp falls from 2300 to 1500
         // while the ordinary claims stay.
         const TTaxWriteResult deleted =
             DeleteTaxRecord(Data, TTaxRecordKind::Tp3, Tp3Record, Erecno, 2024);
         ASSERT_EQ(deleted.Outcome, TTaxWriteOutcome::Done) << deleted.Message;
       },
       "10000", "1100", "0", "600", "1500", "500"},
  };
  for (const Stage& stage : stages) {
    ClearNeedToProcess();
    if (stage.enter) {
      stage.enter();
      if (HasFatalFailure()) return;
      EXPECT_TRUE(NeedToProcess()) << stage.entered;
    }
    Process();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Cell("y"), Currency::Parse(stage.y)) << stage.entered;
    EXPECT_EQ(Cell("k"), Currency::Parse(stage.k)) << stage.entered;
    EXPECT_EQ(Cell("z"), Currency::Parse(stage.z)) << stage.entered;
    EXPECT_EQ(Cell("x"), Currency::Parse(stage.x)) << stage.entered;
    EXPECT_EQ(Cell("lp"), Currency::Parse(stage.lp)) << stage.entered;
    EXPECT_EQ(Cell("lp1"), Currency::Parse(stage.lp1)) << stage.entered;
    ExpectStoredTermsAgree(stage.entered);
  }
}

TEST_F(TaxRecordsPcbTest, BenefitsOfTheMonthAddToItsIncomeAndLeaveWithTheirMonth) {
  Process();
  const Currency y1 = Cell("y1");
  tolvan::TTOLVANTable eaben;
  eaben.SetSessionName("Default");
  eaben.SetDatabaseName("MyData");
  eaben.SetTableName("eaben");
  eaben.Open();
  eaben.Append();
  eaben.FieldByName("erecno")->SetAsInteger(Erecno);
  eaben.FieldByName("year")->SetAsInteger(2024);
  eaben.FieldByName("monthyear")->SetAsString("202403");
  eaben.FieldByName("carnfuel")->SetAsCurrency(Currency(500));
  eaben.FieldByName("residence")->SetAsCurrency(Currency(300));
  ClearNeedToProcess();
  TBenefitsSaveResult saved = SaveBenefits(Data, eaben);
  ASSERT_EQ(saved.Save.Outcome, TSaveOutcome::Saved) << saved.Save.Error;
  EXPECT_TRUE(NeedToProcess());
  Process();
  // The two benefits land in separate columns, and both raise y1: 500 + 300 = 800.
  EXPECT_EQ(Cell("xbik"), Currency(500));
  EXPECT_EQ(Cell("xvola"), Currency(300));
  EXPECT_EQ(Cell("y1"), y1 + Currency(800));
  ExpectStoredTermsAgree("BIK 202403");

  eaben.Edit();
  // Moves the same row to February, out of the run's month, so March must fall back to its first
  // figures.
  eaben.FieldByName("monthyear")->SetAsString("202402");
  ClearNeedToProcess();
  saved = SaveBenefits(Data, eaben);
  ASSERT_EQ(saved.Save.Outcome, TSaveOutcome::Saved) << saved.Save.Error;
  EXPECT_TRUE(NeedToProcess());
  Process();
  EXPECT_EQ(Cell("xbik"), Currency());
  EXPECT_EQ(Cell("xvola"), Currency());
  EXPECT_EQ(Cell("y1"), y1);
  eaben.Close();
}

}  // namespace
}  // namespace lumen
