// The tax record units on a small company folder: saves that refuse a row
// for nobody or a second row within their own transaction, deletes that take
// what depends on the record, the previous-employer claims header found by
// employee, TP1 lines and their checks, PCB 2 amounts from the pay rows, and
// failed writes that leave every table as it was.
#include "payroll/taxrecords.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/storage/filefaults.h"
#include "payroll/benefits.h"
#include "payroll/pcb2data.h"
#include "payroll/taxrecords_fixture.h"
#include "payroll/tp1claims.h"
#include "payroll/tp3data.h"

namespace lumen {
namespace {

using tolvan::Currency;

// Drives the saves, deletes, field checks and the PCB 2 refresh directly, without a form, and
// counts or reads rows by SQL to see what was really written. The helpers cut a save down to an
// employee and a period and add a new row, so a test can repeat a call to provoke a refusal.
// Employee A starts with one open pay row of March 2024 and B with none, and several tests rest on
// that difference. Record numbers answered by a save are what later changes and deletes in the
// same test work on.
class TaxRecordUnitsTest : public TaxRecordsTest {
 protected:
  void SetUp() override {
    TaxRecordsTest::SetUp();
    A = Employee("E001");
    // The quote in this number makes lookups by employee number prove that they treat it as text
    // and not as part of the SQL.
    B = Employee("O'NEIL");
    // Benefits are refused for an employee without pay in the year, so A needs this row before any
    // can be saved for him.
    PayRow(A, "202403", false);
  }
  TTaxWriteResult Tp3(int32_t erecno, int32_t year) {
    TTp3Row row;
    row.Erecno = erecno;
    row.Year = year;
    // The first amount is the one that the field check wants above zero.
    row.Amounts[0] = Currency(1);
    return SaveTp3(Data, row, true);
  }
  // The answers of the check and of Put are not looked at, so the caller must pass a code that the
  // folder holds and that may be claimed. "MEDICAL", "PETROL" and "EDUMEDINS" are used here.
  TTp1Lines OneLine(const std::string& code, int amount) {
    TTp1Lines lines;
    TTp1Line line;
    CheckTp1Code(FindTaxCode(Data, code), code, lines, line);
    line.Amt = Currency(amount);
    lines.Put(line);
    return lines;
  }
  // Adds a header with one line of 100. The type and the prevemp flag set headers of the same
  // employee and month apart, so a test can store several side by side.
  TTaxWriteResult Tp1(int32_t erecno, const std::string& monthyear, const std::string& type = "tp1",
                      bool prevemp = false, const std::string& code = "MEDICAL") {
    TTp1Header header;
    header.Erecno = erecno;
    header.Monthyear = monthyear;
    header.Type = type;
    header.Prevemp = prevemp;
    return SaveTp1(Data, header, OneLine(code, 100), true);
  }
  TTaxWriteResult Pcb2(int32_t erecno, int32_t year) {
    TPcb2Row row;
    row.Erecno = erecno;
    row.Year = year;
    return SavePcb2(Data, row, true);
  }
  // The year is typed as 2024 whatever the month says. BenefitsTakeTheYearOfTheirMonth relies on
  // this to show that the save puts the month's own year in its place.
  TBenefitsSaveResult Benefits(int32_t erecno, const std::string& monthyear) {
    tolvan::TTOLVANTable eaben;
    eaben.SetSessionName("Default");
    eaben.SetDatabaseName("MyData");
    eaben.SetTableName("eaben");
    eaben.Open();
    eaben.Append();
    eaben.FieldByName("erecno")->SetAsInteger(erecno);
    eaben.FieldByName("year")->SetAsInteger(2024);
    eaben.FieldByName("monthyear")->SetAsString(monthyear);
    TBenefitsSaveResult result = SaveBenefits(Data, eaben);
    // A save that did not go through can leave the table in insert state; the pending row is
    // dropped here so that closing does not meet it.
    if (eaben.State() == tolvan::dsInsert) eaben.Cancel();
    eaben.Close();
    return result;
  }

  int32_t A = 0, B = 0;
};

// Each kind of record: a second row of the employee and period is refused
// by the save itself (two workstations that both passed the field check),
// and so is a row for nobody; the refusals write nothing.
TEST_F(TaxRecordUnitsTest, SavesRefuseASecondRowAndARowForNobody) {
  struct Kind {
    const char* table;
    std::function<std::string(int32_t erecno)> save;  // the refusal, "" when saved
    const char* duplicate;
  };
  // Turns a result into the refusal text, with an empty text for a row that was written, so the
  // different save functions can be compared in one loop.
  auto message = [](const TTaxWriteResult& r) {
    return r.Outcome == TTaxWriteOutcome::Done ? std::string() : r.Message;
  };
  const Kind kinds[] = {
      {"tp3", [&](int32_t e) { return message(Tp3(e, 2024)); }, kTp3DuplicateText},
      {"tp1", [&](int32_t e) { return message(Tp1(e, "202403")); }, kTp1DuplicateText},
      {"pcb2", [&](int32_t e) { return message(Pcb2(e, 2024)); }, kPcb2DuplicateText},
      {"eaben",
       [&](int32_t e) {
         const TBenefitsSaveResult r = Benefits(e, "202403");
         // Benefits answer with a result type of their own, where the text of a refusal stands
         // apart from the error of the save.
         return r.Save.Outcome == TSaveOutcome::Saved ? std::string() : r.Refusal;
       },
       kBenefitsDuplicateText},
  };
  for (const Kind& kind : kinds) {
    // The first save has to succeed, since it makes the second one a duplicate. Record 0 stands
    // for nobody. One row at the end shows that neither refused save wrote anything.
    EXPECT_EQ(kind.save(A), "") << kind.table;
    EXPECT_EQ(kind.save(A), kind.duplicate) << kind.table;
    EXPECT_NE(kind.save(0), "") << kind.table;
    EXPECT_EQ(Count(kind.table), "1") << kind.table;
  }
  // Only the accepted TP1 save may have stored its line; a refused header must not leave lines
  // behind.
  EXPECT_EQ(Count("tp1d"), "1");
}

TEST_F(TaxRecordUnitsTest, SavesAndDeletesThatChangeTheTaxMarkThePayrollForProcessing) {
  struct Case {
    const char* what;
    std::function<bool()> write;  // true when written
    bool marks;
  };
  // Filled by the saving cases and read by the deleting ones through the reference captures, so
  // the cases must run in the order of the table.
  int32_t tp3 = 0, tp1 = 0, pcb2 = 0;
  // The tax exempt header shares employee and month with the TP1 header and is still accepted,
  // because its type differs. The two PCB 2 cases are the ones that must leave the mark unset.
  const Case cases[] = {
      {"TP3 saved", [&] { return (tp3 = Tp3(A, 2024).Record) > 0; }, true},
      {"TP1 saved", [&] { return (tp1 = Tp1(A, "202403").Record) > 0; }, true},
      {"tax exempt saved", [&] { return Tp1(A, "202403", "taxex", false, "PETROL").Record > 0; },
       true},
      {"BIK saved", [&] { return Benefits(A, "202403").Save.Outcome == TSaveOutcome::Saved; },
       true},
      {"PCB 2 saved", [&] { return (pcb2 = Pcb2(A, 2024).Record) > 0; }, false},
      {"TP1 deleted",
       [&] {
         return DeleteTaxRecord(Data, TTaxRecordKind::Tp1, tp1, A, 2024).Outcome ==
                TTaxWriteOutcome::Done;
       },
       true},
      {"TP3 deleted",
       [&] {
         return DeleteTaxRecord(Data, TTaxRecordKind::Tp3, tp3, A, 2024).Outcome ==
                TTaxWriteOutcome::Done;
       },
       true},
      {"BIK deleted",
       [&] {
         // One benefits row is stored at this point, so the select without a condition finds its
         // number.
         return DeleteBenefits(Data, std::stoi(Value("SELECT record FROM eaben"))).Outcome ==
                TTaxWriteOutcome::Done;
       },
       true},
      {"PCB 2 deleted",
       [&] {
         return DeleteTaxRecord(Data, TTaxRecordKind::Pcb2, pcb2, A, 2024).Outcome ==
                TTaxWriteOutcome::Done;
       },
       false},
  };
  for (const Case& c : cases) {
    // Without this, the mark left by the case before would hide a write that sets none.
    ClearNeedToProcess();
    EXPECT_TRUE(c.write()) << c.what;
    EXPECT_EQ(NeedToProcess(), c.marks) << c.what;
  }
  // A TP1 delete took its lines; a record deleted already is reported gone.
  EXPECT_EQ(Count("tp1d", "tp1recno=" + std::to_string(tp1)), "0");
  EXPECT_EQ(DeleteTaxRecord(Data, TTaxRecordKind::Tp3, tp3, A, 2024).Outcome,
            TTaxWriteOutcome::Gone);
}

TEST_F(TaxRecordUnitsTest, DeletingATp3RowTakesOnlyItsPreviousEmployerClaims) {
  // Each of the three headers that stay differs from the one that goes in a single respect: the
  // flag, the year or the employee. A delete that drops one of these conditions would take too
  // many rows.
  const int32_t tp3 = Tp3(A, 2024).Record;
  ASSERT_GT(Tp1(A, "202401", "tp1", true).Record, 0);   // goes
  ASSERT_GT(Tp1(A, "202401", "tp1", false).Record, 0);  // regular January: stays
  ASSERT_GT(Tp1(A, "202301", "tp1", true).Record, 0);   // another year: stays
  ASSERT_GT(Tp1(B, "202401", "tp1", true).Record, 0);   // another employee: stays
  ASSERT_EQ(DeleteTaxRecord(Data, TTaxRecordKind::Tp3, tp3, A, 2024).Outcome,
            TTaxWriteOutcome::Done);
  // Four headers less one leaves three, and as each has one line, three lines stay as well.
  EXPECT_EQ(Count("tp1"), "3");
  EXPECT_EQ(Count("tp1", "erecno=" + std::to_string(A) + " AND monthyear='202401' AND prevemp"),
            "0");
  EXPECT_EQ(Count("tp1d"), "3");
}

TEST_F(TaxRecordUnitsTest, BenefitsTakeTheYearOfTheirMonth) {
  // Both typed months end up in 2025, and a benefits row needs pay in the year of its month.
  PayRow(A, "202501", true);
  struct Case {
    int32_t typed;
    const char* stored;
  };
  // A spin past December, and a month typed above 12.
  const Case cases[] = {{StepYearMonth(202413, 202201, 299912), "2025"},
                        {NormalizeYearMonth(202415), "2025"}};
  EXPECT_EQ(StepYearMonth(202413, 202201, 299912), 202501);
  EXPECT_EQ(NormalizeYearMonth(202415), 202503);
  for (const Case& c : cases) {
    // Empties the table so that the select below reads the row of this case.
    Sql("DELETE FROM eaben");
    const TBenefitsSaveResult saved = Benefits(A, std::to_string(c.typed));
    ASSERT_EQ(saved.Save.Outcome, TSaveOutcome::Saved) << saved.Save.Error;
    EXPECT_EQ(Value("SELECT year FROM eaben"), c.stored) << c.typed;
  }
  // No pay row in the month's year: refused.
  EXPECT_EQ(Benefits(B, "202403").Refusal, kBenefitsNoPayrollText);
}

TEST_F(TaxRecordUnitsTest, ATp1HeaderStoresItsLinesUnderItsOwnNumber) {
  // Another header of the employee and month (the other type) is stored.
  const int32_t taxex = Tp1(A, "202403", "taxex", false, "PETROL").Record;
  const int32_t tp1 = Tp1(A, "202403").Record;
  ASSERT_GT(tp1, taxex);
  EXPECT_EQ(Count("tp1d", "tp1recno=" + std::to_string(taxex)), "1");
  EXPECT_EQ(Count("tp1d", "tp1recno=" + std::to_string(tp1)), "1");

  // Changing a header another user deleted meanwhile writes nothing.
  TTp1Header header;
  header.Record = tp1;
  header.Erecno = A;
  header.Monthyear = "202403";
  TTp1Lines lines;
  // The lines are read while the header still exists, as a form would hold them. The plain SQL
  // delete then takes the header alone, so its line stays stored.
  lines.Load(Data, tp1);
  ASSERT_EQ(lines.Lines().size(), 1u);
  Sql("DELETE FROM tp1 WHERE record=" + std::to_string(tp1));
  const TTaxWriteResult gone = SaveTp1(Data, header, lines, false);
  EXPECT_EQ(gone.Outcome, TTaxWriteOutcome::Gone);
  EXPECT_EQ(gone.Message, "Record has been deleted by another user");
  // The tax exempt line and the line left by the SQL delete make two; the refused change added
  // none and removed none.
  EXPECT_EQ(Count("tp1d"), "2");
  // No lines: refused.
  EXPECT_EQ(SaveTp1(Data, header, TTp1Lines(), true).Message, kTp1NoLinesText);
}

TEST_F(TaxRecordUnitsTest, NewLinesAreNumberedApartAndReliefsOfTheRunAreRefused) {
  TTp1Lines lines;
  // Neither line is given a number here. Put has to hand out different ones, because Put and
  // Remove tell lines apart by number.
  TTp1Line medical, sports;
  medical.Code = "MEDICAL";
  sports.Code = "LIFESPORTS";
  ASSERT_EQ(lines.Put(medical), "");
  ASSERT_EQ(lines.Put(sports), "");
  ASSERT_EQ(lines.Lines().size(), 2u);
  EXPECT_NE(lines.Lines()[0].Number, lines.Lines()[1].Number);
  // Changing the second line to the first one's code is refused, and the
  // first line keeps its code.
  TTp1Line changed = lines.Lines()[1];
  changed.Code = "MEDICAL";
  EXPECT_EQ(lines.Put(changed), kTaxCodeEnteredText);
  changed.Code = "LIFEREADING";
  EXPECT_EQ(lines.Put(changed), "");
  EXPECT_EQ(lines.Lines()[0].Code, "MEDICAL");
  EXPECT_EQ(lines.Lines()[1].Code, "LIFEREADING");
  // Leaves LIFEREADING as the one line entered, which is why that code is refused in the cases
  // below while the others are judged on their own.
  EXPECT_TRUE(lines.Remove(lines.Lines()[0].Number));
  EXPECT_EQ(lines.Lines().size(), 1u);

  struct Case {
    const char* code;
    const char* message;
  };
  // The first four are reliefs that the run gives by itself. A code with a quote must come back as
  // invalid, like an unknown one, instead of breaking the query.
  const Case cases[] = {{"INDIVIDUAL", kReliefGivenByRunText}, {"SPOUSE", kReliefGivenByRunText},
                        {"CHILD", kReliefGivenByRunText},      {"EPF", kReliefGivenByRunText},
                        {"LIFEREADING", kTaxCodeEnteredText},  {"NOSUCH", kTaxCodeInvalidText},
                        {"X'Y", kTaxCodeInvalidText},          {"EDUMEDINS", ""}};
  for (const Case& c : cases) {
    TTp1Line line;
    EXPECT_EQ(CheckTp1Code(FindTaxCode(Data, c.code), c.code, lines, line), c.message) << c.code;
  }
}

TEST_F(TaxRecordUnitsTest, LineAmountsFollowTheirCodesLimits) {
  TTaxCode perYear{true, 1, "OPTDEDN", "EDUMEDINS", "", "", "amtperyear", Currency(3000)};
  TTaxCode once{true, 2, "EXEMPT", "GIFTPDA", "", "", "1only", Currency()};
  TTaxCode spent{true, 3, "OPTDEDN", "ZAKATREBATE", "", "", "amtspent", Currency()};
  // The first stands for 2000 already claimed under another header, the second for figures that
  // come from the header being edited alone.
  TCodeYearToDate other2000{Currency(2000), Currency(2000), 1, 1};
  TCodeYearToDate ownOnly{Currency(50), Currency(), 1, 0};
  struct Case {
    const TTaxCode* code;
    const TCodeYearToDate* ytd;
    Currency amount;
    bool taxExempt;
    const char* message;
  };
  const TCodeYearToDate none;
  // With a limit of 3000 and 2000 used, 1000 just fits and 1000.01 gives 3000.01 and is refused. A
  // code allowed once is refused when another header has it, but not when the use is the header's
  // own. The amtspent code takes 99999, as no annual limit applies.
  const Case cases[] = {
      {&perYear, &other2000, Currency(1000), false, ""},
      {&perYear, &other2000, Currency::Parse("1000.01"), false,
       "The current and YTD amounts must be less than or equal to the annual limit"},
      {&perYear, &none, Currency(), false, "Amount must be more than 0.00"},
      {&once, &ownOnly, Currency(10), true, ""},
      {&once, &other2000, Currency(10), true,
       "The limit of 1 for this tax exempt amount has been reached"},
      {&spent, &none, Currency(99999), false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckTp1Amount(c.amount, *c.code, *c.ytd, c.taxExempt), c.message)
        << c.code->Code << " " << c.amount.ToString();

  // The figures of a code under other headers of the year and type.
  const int32_t other = Tp1(A, "202402", "tp1", false, "EDUMEDINS").Record;
  Tp1(A, "202302", "tp1", false, "EDUMEDINS");  // another year
  TTp1Header pending;
  // No header is stored under this number, so the February claim of 100 counts as another
  // header's. Once the pending header takes that claim's own number, nothing is left to count.
  pending.Record = -5;
  pending.Erecno = A;
  pending.Monthyear = "202403";
  const TCodeYearToDate ytd = CodeYearToDate(Data, FindTaxCode(Data, "EDUMEDINS").Record, pending);
  EXPECT_EQ(ytd.YtdCount, 1);
  EXPECT_EQ(ytd.OtherAmt, Currency(100));
  pending.Record = other;
  EXPECT_EQ(CodeYearToDate(Data, FindTaxCode(Data, "EDUMEDINS").Record, pending).OtherCount, 0);
}

TEST_F(TaxRecordUnitsTest, TheDeductionClaimsHeaderIsTheEmployeesOwn) {
  const int32_t nonResident = Employee("N001", ", enonresid", ", TRUE");
  struct Refusal {
    int32_t erecno;
    bool marked, nonResident;
    const char* message;
  };
  // Refused are a missing employee, a form with its fields marked in error, and a non-resident. A
  // refusal answers record 0, and the count after the loop shows that no header was stored.
  const Refusal refusals[] = {{0, false, false, kHeaderFieldsErrorText},
                              {A, true, false, kHeaderFieldsErrorText},
                              {nonResident, false, true, kNonResidentClaimsText}};
  for (const Refusal& r : refusals) {
    const TPrevEmployerHeader h =
        OpenPrevEmployerHeader(Data, r.erecno, 2024, r.nonResident, r.marked, -9);
    EXPECT_EQ(h.Record, 0);
    EXPECT_EQ(h.Message, r.message);
  }
  EXPECT_EQ(Count("tp1"), "0");
  // Two employees' placeholders share the session's number; each opens and
  // later saves his own.
  EXPECT_EQ(OpenPrevEmployerHeader(Data, A, 2024, false, false, -9).Record, -9);
  EXPECT_EQ(OpenPrevEmployerHeader(Data, B, 2024, false, false, -9).Record, -9);
  EXPECT_EQ(OpenPrevEmployerHeader(Data, A, 2024, false, false, -9).Record, -9);
  EXPECT_EQ(Count("tp1"), "2");
  TTp1Header header;
  header.Record = -9;
  header.Erecno = A;
  header.Monthyear = "202401";
  header.Prevemp = true;
  // Both placeholders have the number -9, so the save must also match the employee. B's row keeps
  // the number, and A's gets a permanent one, which the next opening answers in place of a
  // placeholder.
  const TTaxWriteResult saved = SaveTp1(Data, header, OneLine("MEDICAL", 100), false);
  ASSERT_EQ(saved.Outcome, TTaxWriteOutcome::Done) << saved.Message;
  EXPECT_EQ(Value("SELECT erecno FROM tp1 WHERE record=-9"), std::to_string(B));
  EXPECT_EQ(Value("SELECT prevemp FROM tp1 WHERE record=" + std::to_string(saved.Record)), "True");
  EXPECT_EQ(OpenPrevEmployerHeader(Data, A, 2024, false, false, -9).Record, saved.Record);
}

TEST_F(TaxRecordUnitsTest, Pcb2AmountsComeFromThePayRowsOfTheYear) {
  // Removes the setup's March row with its PCB of 300, so that the totals come from the rows below
  // alone.
  Sql("DELETE FROM payin");
  PayRow(A, "202401", true, "100", "0");
  PayRow(A, "202402", true, "150", "50");
  PayRow(A, "202403", false, "200", "0");
  // December of the year before; its 999 would show in the total if the year were not checked.
  PayRow(A, "202312", true, "999", "0");
  TPcb2Months months = FillFromPayin(Data, A, 2024);
  EXPECT_EQ(months.Pcb[0], Currency(100));
  EXPECT_EQ(months.Pcb[1], Currency(150));
  EXPECT_EQ(months.Pcb[2], Currency(200));
  EXPECT_EQ(months.Cp38[1], Currency(50));
  for (int m = 3; m < 12; ++m) EXPECT_EQ(months.Pcb[m] + months.Cp38[m], Currency()) << m;
  // 100 + 150 + 200 = 450, with the open March row counted like the archived ones.
  EXPECT_EQ(months.PcbTotal, Currency(450));
  EXPECT_EQ(months.Cp38Total, Currency(50));
  EXPECT_EQ(FillFromPayin(Data, B, 2024).PcbTotal, Currency());

  // The refresh: A's 2024 row takes the amounts and keeps its reference;
  // B, with pay in 2024 and only a 2023 row, is neither changed nor counted.
  PayRow(B, "202401", true, "70", "0");
  TPcb2Row row;
  row.Erecno = A;
  row.Year = 2024;
  row.PcbRct[0] = "R-JAN";
  ASSERT_EQ(SavePcb2(Data, row, true).Outcome, TTaxWriteOutcome::Done);
  row.Erecno = B;
  row.Year = 2023;
  // An amount that no pay row would give, so a refresh that touched the 2023 row would be seen.
  row.Months.PcbTotal = Currency(5);
  ASSERT_EQ(SavePcb2(Data, row, true).Outcome, TTaxWriteOutcome::Done);
  const TTaxWriteResult refreshed = RefreshPcb2(Data, 2024);
  ASSERT_EQ(refreshed.Outcome, TTaxWriteOutcome::Done) << refreshed.Message;
  // For a refresh, Record holds the number of employees counted and not a row's number.
  EXPECT_EQ(Pcb2RefreshMessage(refreshed.Record),
            "PCB/CP38 Amounts Updated in PCB 2 Data. 1 Employee Processed.");
  EXPECT_EQ(Pcb2RefreshMessage(0),
            "PCB/CP38 Amounts Updated in PCB 2 Data. 0 Employees Processed.");
  EXPECT_EQ(Value("SELECT pcbtotal FROM pcb2 WHERE year=2024"), "450");
  EXPECT_EQ(Value("SELECT janpcbrct FROM pcb2 WHERE year=2024"), "R-JAN");
  EXPECT_EQ(Value("SELECT pcbtotal FROM pcb2 WHERE year=2023"), "5");
}

// A write that fails part way (the disk refuses) leaves every table as it
// was and says so.
TEST_F(TaxRecordUnitsTest, AFailedWriteChangesNothing) {
  // Gives the refresh something to change: 100 here and 300 from the setup's March row would turn
  // the stored total of 0 into 400.
  PayRow(A, "202401", true, "100", "0");
  const int32_t header = Tp1(A, "202403").Record;
  TPcb2Row row;
  row.Erecno = A;
  row.Year = 2024;
  ASSERT_EQ(SavePcb2(Data, row, true).Outcome, TTaxWriteOutcome::Done);
  ClearNeedToProcess();
  // One figure for each thing the writes could change: the claim lines, the PCB 2 total and the
  // processing mark. The mark is cleared beforehand, so one set by a failed write would show.
  const std::string cleared = Value("SELECT count(*) FROM tp1d") + "/" +
                              Value("SELECT pcbtotal FROM pcb2") + "/" +
                              Value("SELECT needtoproc FROM prefer");
  struct Case {
    const char* what;
    std::function<TTaxWriteResult()> write;
  };
  TTp1Header pending;
  pending.Record = header;
  pending.Erecno = A;
  pending.Monthyear = "202403";
  TTp1Lines lines;
  lines.Load(Data, header);
  TTp1Line more;
  CheckTp1Code(FindTaxCode(Data, "LIFESPORTS"), "LIFESPORTS", lines, more);
  more.Amt = Currency(10);
  // The header now has its stored line and a new one, so a save that got through would raise the
  // line count from 1 to 2.
  lines.Put(more);
  const Case cases[] = {
      {"TP1 save", [&] { return SaveTp1(Data, pending, lines, false); }},
      {"PCB 2 refresh", [&] { return RefreshPcb2(Data, 2024); }},
      {"TP1 delete", [&] { return DeleteTaxRecord(Data, TTaxRecordKind::Tp1, header, A, 2024); }},
  };
  for (const Case& c : cases) {
    {
      // The fault ends with this block, so the comparison and the next case run without it.
      tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, 1, true);
      const TTaxWriteResult result = c.write();
      EXPECT_EQ(result.Outcome, TTaxWriteOutcome::Failed) << c.what;
    }
    EXPECT_EQ(Value("SELECT count(*) FROM tp1d") + "/" + Value("SELECT pcbtotal FROM pcb2") + "/" +
                  Value("SELECT needtoproc FROM prefer"),
              cleared)
        << c.what;
  }
  // Afterwards the same writes work.
  EXPECT_EQ(SaveTp1(Data, pending, lines, false).Outcome, TTaxWriteOutcome::Done);
  EXPECT_EQ(Count("tp1d"), "2");
}

TEST_F(TaxRecordUnitsTest, FieldRulesOfTheForms) {
  struct Companion {
    bool blank;
    int amount;
    const char* message;
  };
  // The two fields go together: an amount with a blank companion gets the first text, a companion
  // without an amount the second. Both or neither pass.
  const Companion companions[] = {{true, 0, ""}, {false, 5, ""}, {true, 5, "P"}, {false, 0, "Z"}};
  for (const Companion& c : companions)
    EXPECT_EQ(CompanionCheck(c.blank, Currency(c.amount), "P", "Z"), c.message)
        << c.blank << " " << c.amount;

  struct Amount {
    size_t index;
    const char* text;
    const char* stored;
    const char* message;
  };
  // A blank first amount becomes 1, while a blank in the second becomes 0. A refused amount is
  // still handed back as typed, and thousands separators are accepted.
  const Amount amounts[] = {{0, "", "1", ""},
                            {0, "0", "0", "Field must be more than 0.00"},
                            {1, "", "0", ""},
                            {1, "-5", "-5", "Field cannot be negative"},
                            {9, "1,234.50", "1234.5", ""}};
  for (const Amount& a : amounts) {
    Currency stored;
    EXPECT_EQ(CheckTp3Amount(a.index, a.text, stored), a.message) << a.text;
    EXPECT_EQ(stored.ToString(), a.stored) << a.text;
  }
  struct Employer {
    size_t index;
    std::array<std::string, 6> fields;
    const char* message;
  };
  // The six fields are three pairs, so index / 2 + 1 gives the employer: index 5 is employer 3.
  // The first pair must be filled; a later one may be blank, but not by half.
  const Employer employers[] = {
      {0, {"", "T1", "", "", "", ""}, "Field cannot be blank"},
      {1, {"N1", "", "", "", "", ""}, "Field cannot be blank"},
      {0, {"N1", "T1", "", "", "", ""}, ""},
      {2,
       {"N1", "T1", "N2", "", "", ""},
       "Both fields for employer 2 must be entered if either is entered"},
      {3, {"N1", "T1", "N2", "T2", "", ""}, ""},
      {5,
       {"N1", "T1", "", "", "", "T3"},
       "Both fields for employer 3 must be entered if either is entered"}};
  for (const Employer& e : employers)
    EXPECT_EQ(CheckTp3Employer(e.index, e.fields), e.message) << e.index;

  const TDateTime jan = tolvan::EncodedDate(2024, 1, 1), feb = tolvan::EncodedDate(2024, 2, 1);
  // Without an amount the dates are not asked for, and 0 is a blank date. The last argument tells
  // which of the two dates is being checked, and so which wording the same wrong order gets.
  EXPECT_EQ(CheckGratuityDates(Currency(), 0, 0, true), "");
  EXPECT_EQ(CheckGratuityDates(Currency(5), 0, feb, true), "Date cannot be blank");
  EXPECT_EQ(CheckGratuityDates(Currency(5), feb, jan, true),
            "\"From\" date must be earlier than or equal to the \"To\" date");
  EXPECT_EQ(CheckGratuityDates(Currency(5), feb, jan, false),
            "\"To\" date must be later than or equal to the \"From\" date");
  EXPECT_EQ(CheckBenefitAmount(Currency(-1)), "Amount must be greater than or equal 0.00");

  // An employee number with a quote is found as typed.
  const TTaxEmployee quoted = FindTaxEmployee(Data, "O'NEIL");
  EXPECT_TRUE(quoted.Found);
  EXPECT_EQ(quoted.Record, B);
  // The start of a stored number, E001, must not match; the whole number has to.
  EXPECT_FALSE(FindTaxEmployee(Data, "E00").Found);
}

}  // namespace
}  // namespace lumen
