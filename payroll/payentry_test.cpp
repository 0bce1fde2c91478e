// The pay record entry without its form: the totals as the clerk types,
// the field checks, the other-income lines and the save of row and lines.
#include "payroll/payentry.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/payfolder_fixture.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {
namespace {

using tolvan::Currency;

// Shared ground for the tests here: one hourly employee, two income types and one prefer row in
// fresh tables, plus three datasets. The tests read and write the pending row through Payin, the
// dataset the entry works on, and read what was really stored through SQL with Value.
class PayEntryTest : public PayFolderTest {
 protected:
  void SetUp() override {
    PayFolderTest::SetUp();
    MakeTables({"empdata", "payin", "payin2", "prefer", "inctype"});
    // needtoproc starts as FALSE so that a test can tell whether a save set it: a completed save
    // turns it to True, a refused one leaves it False.
    Sql("INSERT INTO prefer (coname, foodb4salary, needtoproc) VALUES ('SAMPLE', TRUE, FALSE)");
    Sql("INSERT INTO empdata (eno, ename, ums, ebasic, hourlyrate, ejoin) VALUES ('E1', "
        "'NURUL AINI BINTI HASSAN', 'HOURLY', 0, 33.33, '2020-01-01')");
    // Record numbers are read back by code instead of being assumed, so the rows and lines built
    // later refer to what the tables really hold.
    Erecno = std::stoi(Value("SELECT record FROM empdata WHERE eno='E1'"));
    Sql("INSERT INTO inctype (code, name) VALUES ('TRV', 'TRAVEL')");
    Sql("INSERT INTO inctype (code, name) VALUES ('PHN', 'PHONE')");
    Travel = std::stoi(Value("SELECT record FROM inctype WHERE code='TRV'"));
    Phone = std::stoi(Value("SELECT record FROM inctype WHERE code='PHN'"));
    for (tolvan::TTOLVANTable* table : {&Payin, &Empdata, &Prefer}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
    }
    Payin.SetTableName("payin");
    Empdata.SetTableName("empdata");
    Prefer.SetTableName("prefer");
    // The globals outlive a single test, and some month cases set this flag to false. Setting it
    // here gives each test the same start whatever ran before.
    Globals().gHrdfInEmployerTotal = true;
  }
  // The datasets are closed before the base fixture tears down, so none of them is still open on
  // the data folder when the base does its own clean-up.
  void TearDown() override {
    Payin.Close();
    Empdata.Close();
    Prefer.Close();
    PayFolderTest::TearDown();
  }
  // The stored row of the month; answers its record number.
  int32_t StoredRow(const std::string& monthyear, bool archived) {
    Sql("INSERT INTO payin (monthyear, erecno, sname, qty, ums, unitamt, basic, allow, ot10tamt, "
        "ovtdeduct, eeepf, erepf, eesocso, ersocso, eeeis, ereis, hrdf, monthend) VALUES ('" +
        monthyear + "', " + std::to_string(Erecno) +
        ", 'NURUL AINI', 1, 'HOURLY', 33.33, 33.33, 200, 50, 50, 30, 36, 7.25, 25.35, 2.90, "
        "2.90, 2.83, " +
        (archived ? "TRUE" : "FALSE") + ")");
    // The highest record number is taken as that of the row just inserted, which relies on record
    // numbers rising with each insert.
    return std::stoi(Value("SELECT max(record) FROM payin"));
  }
  // Opens the tables with payin in edit state on `record`.
  void Change(int32_t record) {
    Payin.Open();
    Empdata.Open();
    Prefer.Open();
    ASSERT_TRUE(Payin.Locate("record", tolvan::TVariant(record), 0));
    Payin.Edit();
  }
  TPayTables Tables() { return {Payin, Empdata, Prefer}; }
  // The text carries no trailing zeros, so expected values are written as "1200" or "1350.5", not
  // "1200.00".
  static std::string Text(Currency value) { return value.ToString(); }

  tolvan::TTOLVANTable Payin, Empdata, Prefer;
  int32_t Erecno = 0;
  int32_t Travel = 0;
  int32_t Phone = 0;
};

// One step of typing and the totals expected after it. The steps build on each other: each starts
// from the row as the step before left it, so their order matters.
struct TTypedStep {
  const char* name;
  const char* field;  // "" for the opened row, "lines" for the two lines
  const char* text;
  const char* basic;
  const char* income;
  const char* deductions;
  const char* employer;
  const char* net;
};

TEST_F(PayEntryTest, TotalsFollowEachFieldLeftAndTheSaveStoresThem) {
  const int32_t record = StoredRow("202403", false);
  Change(record);
  TPayEntry entry(Tables(), Data, false);
  // Quantity: 2.50 x 33.33 = 83.325, rounded to 83.33, which lifts income by 50 to 333.33.
  // FoodAllowance: 120 raises income and deductions alike, so the net stays 243.18. Lines: 100.00
  // + 50.50 adds 150.50 to income, giving 1603.83 - 253.33 = 1350.5.
  const TTypedStep steps[] = {
      {"Opened", "", "", "33.33", "283.33", "90.15", "67.08", "193.18"},
      {"Quantity", "qty", "2.50", "83.33", "333.33", "90.15", "67.08", "243.18"},
      {"FoodAllowance", "foodallow", "120", "83.33", "453.33", "210.15", "67.08", "243.18"},
      {"Bonus", "bonus", "1000", "83.33", "1453.33", "210.15", "67.08", "1243.18"},
      {"OtherDeduction", "otdeduct", "43.18", "83.33", "1453.33", "253.33", "67.08", "1200"},
      {"Lines", "lines", "", "83.33", "1603.83", "253.33", "67.08", "1350.5"},
  };
  for (const TTypedStep& step : steps) {
    SCOPED_TRACE(step.name);
    TPayEntryTotals totals;
    if (std::string(step.field).empty()) {
      totals = entry.Recalc(false);
    } else if (std::string(step.field) == "lines") {
      // Number 0 marks a line as new, and Put gives it its own number. Both lines must be in
      // before Recalc(true), which takes other income from their sum.
      EXPECT_EQ(entry.Lines().Put({0, Travel, "TRV", "TRAVEL", Currency::Parse("100.00"), ""}), "");
      EXPECT_EQ(entry.Lines().Put({0, Phone, "PHN", "PHONE", Currency::Parse("50.50"), ""}), "");
      totals = entry.Recalc(true);
    } else {
      EXPECT_EQ(entry.LeaveAmount(step.field, step.text), "");
      // LeaveAmount answers only the field's message, so the totals are fetched by a further
      // Recalc. It passes false because no lines have been entered at this point.
      totals = entry.Recalc(false);
    }
    EXPECT_EQ(Payin.FieldByName("basic")->AsString(), step.basic);
    EXPECT_EQ(Text(totals.income), step.income);
    EXPECT_EQ(Text(totals.deductions), step.deductions);
    EXPECT_EQ(Text(totals.employer), step.employer);
    EXPECT_EQ(Text(totals.net), step.net);
  }
  EXPECT_EQ(Payin.FieldByName("otincomerem")->AsString(), "* See details");
  EXPECT_EQ(entry.SaveCheck(), "");
  const TPayEntry::TResult saved = entry.Save("NURUL AINI BINTI HASSAN");
  ASSERT_EQ(saved.Save.Outcome, TSaveOutcome::Saved) << saved.Save.Error;
  EXPECT_EQ(saved.Save.Record, record);
  // From here on the checks read the stored row through SQL, not the dataset, to prove that the
  // totals reached the table and not just the pending row.
  const std::string where = " FROM payin WHERE record=" + std::to_string(record);
  EXPECT_EQ(Value("SELECT ttlincome" + where), "1603.83");
  EXPECT_EQ(Value("SELECT ttldeduct" + where), "253.33");
  EXPECT_EQ(Value("SELECT ttlemployer" + where), "67.08");
  EXPECT_EQ(Value("SELECT nettpay" + where), "1350.5");
  // No step typed fooddeduct: the 120 came with the food allowance when that field was left.
  EXPECT_EQ(Value("SELECT fooddeduct" + where), "120");
  EXPECT_EQ(Value("SELECT otincome" + where), "150.5");
  EXPECT_EQ(Value("SELECT count(*) FROM payin2 WHERE payinrecno=" + std::to_string(record)), "2");
  EXPECT_EQ(Value("SELECT sum(amt) FROM payin2"), "150.5");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
  EXPECT_FALSE(Globals().gFieldsChanged);
}

// One month with the side HRDF must fall on. The flag the browser left is varied separately, to
// show that it has no say in the result.
struct TMonthCase {
  const char* name;
  const char* month;
  bool archived;
  bool browserEmployerSide;  // gHrdfInEmployerTotal as the browser left it
  const char* deductions;
  const char* employer;
  const char* net;
};

class PayEntryMonthTest : public PayEntryTest, public ::testing::WithParamInterface<TMonthCase> {};

// Recalc must choose the HRDF side from the row's own month and leave the global flag as it found
// it, since the flag belongs to the month the browser shows. The last check guards that second
// half.
TEST_P(PayEntryMonthTest, HrdfSideComesFromTheRowsMonth) {
  const TMonthCase& c = GetParam();
  Globals().gHrdfInEmployerTotal = c.browserEmployerSide;
  Change(StoredRow(c.month, c.archived));
  TPayEntry entry(Tables(), Data, c.archived);
  const TPayEntryTotals totals = entry.Recalc(false);
  EXPECT_EQ(Text(totals.deductions), c.deductions);
  EXPECT_EQ(Text(totals.employer), c.employer);
  EXPECT_EQ(Text(totals.net), c.net);
  EXPECT_EQ(Globals().gHrdfInEmployerTotal, c.browserEmployerSide);
}

// With HRDF on the employee's side, 2.83 moves across: deductions 90.15 + 2.83 = 92.98, employer
// 67.08 - 2.83 = 64.25, net 283.33 - 92.98 = 190.35. The two 202012 cases differ only in the
// browser's flag and must give the same totals.
INSTANTIATE_TEST_SUITE_P(Cases, PayEntryMonthTest,
                         ::testing::Values(TMonthCase{"OpenBefore202105", "202104", false, true,
                                                      "92.98", "64.25", "190.35"},
                                           TMonthCase{"ArchivedBrowserOnLaterMonth", "202012", true,
                                                      true, "92.98", "64.25", "190.35"},
                                           TMonthCase{"ArchivedBrowserOnEarlierMonth", "202012",
                                                      true, false, "92.98", "64.25", "190.35"},
                                           TMonthCase{"LaterMonthBrowserOnEarlier", "202403", false,
                                                      false, "90.15", "67.08", "193.18"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayEntryTest, SaveRecomputesAFieldNotYetLeft) {
  const int32_t record = StoredRow("202403", false);
  Change(record);
  TPayEntry entry(Tables(), Data, false);
  // The bonus is written straight into the row, without LeaveAmount or Recalc, as when the clerk
  // saves with the cursor still in the field. Save must therefore compute the totals itself:
  // 283.33 + 1000 = 1283.33.
  Payin.FieldByName("bonus")->SetAsCurrency(Currency(int32_t{1000}));
  ASSERT_EQ(entry.Save("NURUL").Save.Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("SELECT ttlincome FROM payin WHERE record=" + std::to_string(record)), "1283.33");
}

struct TFieldCase {
  const char* name;
  const char* field;
  const char* text;
  const char* message;
  const char* stored;  // the field's value after leaving
};

class PayEntryFieldTest : public PayEntryTest, public ::testing::WithParamInterface<TFieldCase> {};

// A refused value is still written into the field. The message tells the clerk, and the row keeps
// what was typed, so the second check expects "-1" or "50.01" and not the former value.
TEST_P(PayEntryFieldTest, LeavingTheFieldChecksItsValue) {
  const TFieldCase& c = GetParam();
  Change(StoredRow("202403", false));
  TPayEntry entry(Tables(), Data, false);
  EXPECT_EQ(entry.LeaveAmount(c.field, c.text), c.message);
  EXPECT_EQ(Payin.FieldByName(c.field)->AsString(), c.stored);
}

// The overtime cases use the stored row's earned overtime of 50: deducting exactly 50 passes and
// 50.01 is refused. The food case is refused because the stored row is given no food allowance to
// cover the 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayEntryFieldTest,
    ::testing::Values(
        TFieldCase{"EmptyIsZero", "bonus", "", "", "0"},
        TFieldCase{"CommasIgnored", "bonus", "1,250.50", "", "1250.5"},
        TFieldCase{"NegativeAmount", "allow", "-1", "Value must be more than or equal 0.00", "-1"},
        TFieldCase{"NegativeRate", "eeepfrate", "-1", "Value must be more than or equal 0", "-1"},
        TFieldCase{"FoodDeductOverAllowance", "fooddeduct", "10", kFoodDeductText, "10"},
        TFieldCase{"OvertimeDeductOverEarned", "ovtdeduct", "50.01", kOvertimeDeductText, "50.01"},
        TFieldCase{"OvertimeDeductAllEarned", "ovtdeduct", "50", "", "50"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayEntryTest, SaveChecksStopBeforeAnythingIsWritten) {
  Change(StoredRow("202403", false));
  TPayEntry entry(Tables(), Data, false);
  // Deductions become 90.15 + 500 = 590.15 against an income of 283.33, so the net is -306.82.
  entry.LeaveAmount("otdeduct", "500");
  EXPECT_EQ(entry.SaveCheck(), kNegativeNetText);
  // basic is not in the list because SaveCheck computes it again as qty x unitamt, and a qty of 0
  // makes it 0. Once income and deductions are both zero the net is no longer negative, so the
  // other warning is reached.
  for (const char* field : {"qty", "allow", "ot10tamt", "ovtdeduct", "eeepf", "erepf", "eesocso",
                            "ersocso", "eeeis", "ereis", "hrdf", "otdeduct"})
    Payin.FieldByName(field)->SetAsCurrency(Currency());
  EXPECT_EQ(entry.SaveCheck(), kNothingToSaveText);
  EXPECT_EQ(TPayEntry::CheckUms("HOURLY"), "");
  EXPECT_EQ(TPayEntry::CheckUms("WEEKLY"), kUmsText);
}

TEST_F(PayEntryTest, ADuplicateStoredMeanwhileIsRefusedAndTheRowKept) {
  StoredRow("202404", false);
  Payin.Open();
  Empdata.Open();
  Prefer.Open();
  Empdata.First();
  // Leaves Payin in insert state on a new open row for 202403. That row is not in the table until
  // Save posts it.
  ASSERT_TRUE(CreatePayinRecord(Tables(), "202403", Erecno, false, false));
  TPayEntry entry(Tables(), Data, false);
  entry.LeaveAmount("bonus", "300");
  ASSERT_TRUE(entry.Lines().Put({0, Travel, "TRV", "TRAVEL", Currency(int32_t{5}), ""}).empty());
  // Inserted through SQL, so the pending row in Payin is untouched. It is archived while the
  // pending row is open, which shows that the duplicate rule covers both kinds.
  StoredRow("202403", true);  // another workstation, after the field check
  const TPayEntry::TResult result = entry.Save("NURUL");
  EXPECT_EQ(result.Save.Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(result.Duplicate, "Archived payroll for month/year and employee already entered");
  // The refusal must leave the clerk able to go on: still inserting, with the typed bonus in
  // place. The two payin rows counted below are the ones StoredRow made, and neither a line nor
  // the processing mark may remain from the attempt.
  EXPECT_EQ(Payin.State(), tolvan::dsInsert);
  EXPECT_EQ(Payin.FieldByName("bonus")->AsString(), "300");
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "2");
  EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "0");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
  Payin.Cancel();
}

// An archived row keeps its month and employee, and no archived row lies
// in or after the open payroll's month; the refusal leaves the row as
// stored and the typed values in the form.
TEST_F(PayEntryTest, AnArchivedRowIsNeitherMovedNorPutIntoTheOpenMonth) {
  Sql("INSERT INTO empdata (eno, ename, ums, ejoin) VALUES ('E2', 'OTHER', 'MONTHLY', "
      "'2020-01-01')");
  const std::string other = Value("SELECT record FROM empdata WHERE eno='E2'");
  StoredRow("202403", false);  // the open payroll
  const int32_t record = StoredRow("202402", true);
  // The third place is both another month and the open payroll's month. It expects
  // kArchivedMoveText, so the check for a move has to come before the check against the open
  // month.
  const std::pair<const char*, const char*> places[] = {{"monthyear='202401'", kArchivedMoveText},
                                                        {"erecno", kArchivedMoveText},
                                                        {"monthyear='202403'", kArchivedMoveText}};
  for (const auto& [change, message] : places) {
    SCOPED_TRACE(change);
    Change(record);
    if (std::string(change) == "erecno") {
      Payin.FieldByName("erecno")->SetAsInteger(std::stoi(other));
    } else {
      // Cuts the month out of the label: in "monthyear='202401'" the six digits start at index 11,
      // after the field name, the equals sign and the quote.
      Payin.FieldByName("monthyear")->SetAsString(std::string(change).substr(11, 6));
    }
    TPayEntry entry(Tables(), Data, true);
    EXPECT_EQ(entry.SaveCheck(), message);
    // Save is called although SaveCheck has already refused, to show that it enforces the rule by
    // itself.
    const TPayEntry::TResult result = entry.Save("NURUL");
    EXPECT_EQ(result.Save.Outcome, TSaveOutcome::Failed);
    EXPECT_EQ(result.Duplicate, message);
    EXPECT_EQ(Payin.State(), tolvan::dsEdit);
    // Ends the edit state so that the next round starts from the stored row again, then the query
    // confirms that the stored month never changed.
    Payin.Cancel();
    EXPECT_EQ(Value("SELECT monthyear FROM payin WHERE record=" + std::to_string(record)),
              "202402");
  }
  // Staying in its place, it saves; so does a new archived row before the
  // open month.
  Change(record);
  Payin.FieldByName("bonus")->SetAsCurrency(Currency(int32_t{10}));
  EXPECT_EQ(TPayEntry(Tables(), Data, true).Save("NURUL").Save.Outcome, TSaveOutcome::Saved);
  ASSERT_TRUE(CreatePayinRecord(Tables(), "202401", Erecno, true, false));
  TPayEntry added(Tables(), Data, true);
  EXPECT_EQ(added.ArchivedPlaceMessage(), "");
  // The limit is strict: the open payroll's own month, 202403, is refused just like a later one.
  // The same entry object serves each month because the message is worked out from the row's
  // current value.
  for (const char* month : {"202403", "202405"}) {
    Payin.FieldByName("monthyear")->SetAsString(month);
    EXPECT_EQ(added.ArchivedPlaceMessage(), kArchivedOpenMonthText) << month;
  }
  Payin.Cancel();
}

TEST_F(PayEntryTest, AnAddedRowTakesItsLinesUnderItsNewNumber) {
  Payin.Open();
  Empdata.Open();
  Prefer.Open();
  ASSERT_TRUE(CreatePayinRecord(Tables(), "202403", Erecno, false, false));
  TPayEntry entry(Tables(), Data, false);
  // The line is entered before the pay record has a number. Save can link it only after posting
  // the row, which is why payinrecno is compared with the record that Save answers.
  ASSERT_TRUE(entry.Lines().Put({0, Phone, "PHN", "PHONE", Currency(int32_t{20}), ""}).empty());
  entry.Recalc(true);
  const TPayEntry::TResult result = entry.Save("NURUL AINI BINTI");
  ASSERT_EQ(result.Save.Outcome, TSaveOutcome::Saved) << result.Save.Error;
  EXPECT_EQ(Value("SELECT payinrecno FROM payin2"), std::to_string(result.Save.Record));
  // sname takes the first 10 characters of the name given, and "NURUL AINI" is exactly 10 long.
  EXPECT_EQ(Value("SELECT sname FROM payin"), "NURUL AINI");
  EXPECT_EQ(Value("SELECT otincome FROM payin"), "20");
}

TEST_F(PayEntryTest, NewLineNumbersNeverRepeatAfterADelete) {
  TPayLines lines;
  ASSERT_EQ(lines.Put({0, Travel, "TRV", "TRAVEL", Currency(int32_t{1}), ""}), "");
  ASSERT_EQ(lines.Put({0, Phone, "PHN", "PHONE", Currency(int32_t{2}), ""}), "");
  // Removing the first line leaves one. A number derived from the count of lines could now repeat
  // that of the remaining line, and a later Put would then replace the wrong one.
  ASSERT_TRUE(lines.Remove(lines.Lines().front().Number));
  // The code is still held by the remaining line, so a second one is refused. TRV is free again
  // after the removal and is accepted next.
  EXPECT_EQ(lines.Put({0, Phone, "PHN", "PHONE", Currency(int32_t{3}), ""}), kCodeEnteredText);
  ASSERT_EQ(lines.Put({0, Travel, "TRV", "TRAVEL", Currency(int32_t{4}), ""}), "");
  EXPECT_NE(lines.Lines()[0].Number, lines.Lines()[1].Number);
  // Putting back a copy with its number replaces that line, and its own income type does not count
  // as taken. The first line, PHN, goes from 2 to 9, and with 4 for TRV the sum is 13.
  TPayLine changed = lines.Lines()[0];
  changed.Amt = Currency(int32_t{9});
  EXPECT_EQ(lines.Put(changed), "");
  EXPECT_EQ(Text(lines.Sum()), "13");
}

struct TCodeCase {
  const char* name;
  const char* code;
  const char* message;
  const char* desc;  // the line's description after
};

class PayLineCodeTest : public PayEntryTest, public ::testing::WithParamInterface<TCodeCase> {};

// The list already holds TRV, and the line being checked is a separate new one, so typing TRV
// clashes with another line and not with itself.
TEST_P(PayLineCodeTest, LeavingTheCodeChecksIt) {
  const TCodeCase& c = GetParam();
  TPayLines lines;
  ASSERT_EQ(lines.Put({0, Travel, "TRV", "TRAVEL", Currency(int32_t{1}), ""}), "");
  TPayLine line{0, 0, "", "*Change Me", Currency(int32_t{1}), ""};
  EXPECT_EQ(lines.CheckCode(Data, c.code, line), c.message);
  EXPECT_EQ(line.Desc, c.desc);
}

// What happens to the description depends on how far the check gets. A blank code or one with an
// asterisk leaves it alone, an unknown code empties it, and a known code fills in the type's name
// even when the code is refused as taken. O'NEIL shows that a quote in the code is looked up as
// plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayLineCodeTest,
    ::testing::Values(TCodeCase{"Blank", "", "Field cannot be blank", "*Change Me"},
                      TCodeCase{"Asterisk", "*BASIC", "Code cannot begin with an asterisk (*)",
                                "*Change Me"},
                      TCodeCase{"Unknown", "XYZ", "Code is not valid", ""},
                      TCodeCase{"QuoteIsData", "O'NEIL", "Code is not valid", ""},
                      TCodeCase{"Taken", "TRV", kCodeEnteredText, "TRAVEL"},
                      TCodeCase{"Free", "PHN", "", "PHONE"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumen
