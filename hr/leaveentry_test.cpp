// The leave entry's rules on a company folder: the checks of the days
// against the entitlement with their questions and answers, a changed row
// not counted against itself, the year of the row's date, unpaid leave for
// monthly-paid employees only, an employee number with a quote, and the
// save that stores the row with the processing mark or refuses a second
// leave row on a date.
#include "hr/leaveentry.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/coredata_fixture.h"
#include "engine/datasets/tolvantable.h"
#include "hr/leave_fixture.h"

namespace lumen {
namespace {

// Runs the rules on the real leaveadv table of the leave company, with questions answered from a
// list prepared by the test.
class LeaveEntryTest : public LeaveDataTest {
 protected:
  void SetUp() override {
    LeaveDataTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is tested here
    // before the table is used.
    if (HasFatalFailure()) return;
    Mod->tblLeaveadv.Open();
  }
  // Inserts by SQL, past the entry's checks, as another workstation would; an open table needs a
  // Refresh before it is sure to show the row.
  void Store(int32_t erecno, const char* type, double days, const char* date) {
    Sql("insert into leaveadv (erecno, trantype, datetaken, daystaken, amount) values (" +
        std::to_string(erecno) + ", '" + type + "', '" + date + "', " + std::to_string(days) +
        ", 0)");
  }
  std::string Field(const char* name) { return Mod->tblLeaveadv.FieldByName(name)->AsString(); }
  std::vector<std::string> Questions() { return Shown->Texts("message"); }
};

// One row typed: what is stored in 2024 before, the employee, the type,
// the days and date typed, the answers given, and what follows.
struct TDaysCase {
  const char* Name;
  const char* Eno;
  std::vector<double> StoredAnnual;  // rows of annual leave in January 2024
  // Such a row keeps its own employee, type and date; Eno, Type and Date are then used only to
  // store the rows or not at all.
  bool ChangeLastStored;             // the last stored row is changed
  const char* Type;
  // Both the text given to DaysCheck and, unless blank, the value put in daystaken beforehand.
  const char* Days;
  double Date;
  std::vector<TMessageResult> Answers;
  const char* Question;  // part of the one question asked, or "" for none
  const char* Reason;
  const char* TypeAfter;
  // The field after the check: the balance where it was reduced, otherwise what was there before.
  double DaysAfter;
};

// In the same year as the stored January rows, so those count as taken.
const double k0503 = EncodeDate(2024, 3, 5);
constexpr auto Yes = TMessageResult::Yes;
constexpr auto No = TMessageResult::No;

// Annual entitlement is 12 days in every case. With 10 stored, 3 more make 13 and raise the reduce
// question, Yes leaving 2. With 12 stored no balance is left, so a monthly-paid employee is asked
// about conversion and a daily-paid one is refused.
const TDaysCase kDaysCases[] = {
    {"reduced", "E001", {10}, false, "AN", "3", k0503, {Yes}, "Reduce to balance?", "", "AN", 2},
    {"not reduced",
     "E001",
     {10},
     false,
     "AN",
     "3",
     k0503,
     {No},
     "Reduce to balance?",
     "The number of days to take for annual leave exceeds entitled",
     "AN",
     3},
    {"converted",
     "E001",
     {12},
     false,
     "AN",
     "1",
     k0503,
     {Yes},
     "Convert to unpaid leave?",
     "",
     "UP",
     1},
    {"not converted",
     "E001",
     {12},
     false,
     "AN",
     "1",
     k0503,
     {No},
     "Convert to unpaid leave?",
     "",
     "AN",
     1},
    {"daily paid",
     "E002",
     {12},
     false,
     "AN",
     "1",
     k0503,
     {},
     "",
     "No annual leave balance left",
     "AN",
     1},
    {"own row fits", "E001", {10, 2}, true, "AN", "2", k0503, {}, "", "", "AN", 2},
    {"own row reduced",
     "E001",
     {10, 2},
     true,
     "AN",
     "2.5",
     k0503,
     {Yes},
     "Reduce to balance?",
     "",
     "AN",
     2},
    {"next year", "E001", {12}, false, "AN", "1", EncodeDate(2025, 1, 2), {}, "", "", "AN", 1},
    {"blank", "E001", {}, false, "AN", "", k0503, {}, "", "", "AN", 1},
    {"zero", "E001", {}, false, "AN", "0", k0503, {}, "", "Value must be more than zero", "AN", 0},
    {"medical within", "E001", {}, false, "MC", "3", k0503, {}, "", "", "MC", 3},
};

// Each case builds its stored rows, puts one row into edit or insert state, checks its days,
// compares the question, reason and fields, then cancels, so nothing typed reaches the next case.
TEST_F(LeaveEntryTest, DaysAreCheckedAgainstTheEntitlementOfTheRowsYear) {
  for (const TDaysCase& c : kDaysCases) {
    SCOPED_TRACE(c.Name);
    Sql("delete from leaveadv");
    const int32_t erecno = std::string(c.Eno) == "E001" ? Company.e001 : Company.e002;
    // Starting at 10 keeps the day two digits long in the date text and gives each stored row its
    // own date.
    int day = 10;
    for (double days : c.StoredAnnual)
      Store(erecno, "AN", days, ("2024-01-" + std::to_string(day++)).c_str());
    Mod->tblLeaveadv.Refresh();
    TLeaveEntry entry(Mod->tblLeaveadv);
    if (c.ChangeLastStored) {
      // After rows of 10 and 2 days on the 10th and 11th, day is 12, so day - 1 finds the row of 2
      // days. Leaving it out, 10 are taken: 2 fit again, and 2.5 are reduced to 2.
      ASSERT_TRUE(
          Mod->tblLeaveadv.Locate("datetaken", tolvan::TVariant(EncodeDate(2024, 1, day - 1)), 0));
      entry.Start(600010, "AN");
      Mod->tblLeaveadv.Edit();
      Mod->tblLeaveadv.FieldByName("remarks")->SetAsString("half day on the 11th");
    } else {
      entry.Start(600005, "AN");
      entry.NewRow();
      // The employee comes first, while the type is still annual leave; the case's type and date
      // replace the defaults afterwards.
      EXPECT_EQ(entry.EmployeeCheck(c.Eno), "");
      Mod->tblLeaveadv.FieldByName("trantype")->SetAsString(c.Type);
      Mod->tblLeaveadv.FieldByName("datetaken")->SetAsDateTime(c.Date);
    }
    // DaysCheck does not store an ordinary typed value, so the test does it, as the form's field
    // would; a blank case keeps the 1 of the new row.
    if (*c.Days != '\0') Mod->tblLeaveadv.FieldByName("daystaken")->SetAsFloat(std::stod(c.Days));
    // Questions of earlier cases are dropped, so that only those of this check are counted.
    Shown->Events.clear();
    Shown->Answers = c.Answers;
    EXPECT_EQ(entry.DaysCheck(c.Days), c.Reason);
    const std::vector<std::string> asked = Questions();
    if (*c.Question == '\0') {
      // The streamed front() is evaluated only when the expectation fails, that is, when the list
      // has an entry.
      EXPECT_TRUE(asked.empty()) << asked.front();
    } else {
      // Asserted rather than expected, because the next line reads the first entry.
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_NE(asked[0].find(c.Question), std::string::npos) << asked[0];
    }
    EXPECT_EQ(Field("trantype"), c.TypeAfter);
    EXPECT_DOUBLE_EQ(Mod->tblLeaveadv.FieldByName("daystaken")->AsFloat(), c.DaysAfter);
    Mod->tblLeaveadv.Cancel();
  }
}

// All 12 days are taken, so the first check asks and gets No. The second finds the same employee,
// date, kind and value in Declined_ and accepts without asking.
TEST_F(LeaveEntryTest, ADeclinedConversionIsAskedOnceForTheSameRow) {
  Store(Company.e001, "AN", 12, "2024-01-10");
  TLeaveEntry entry(Mod->tblLeaveadv);
  entry.Start(600005, "AN");
  entry.NewRow();
  EXPECT_EQ(entry.EmployeeCheck("E001"), "");
  Shown->Answers = {No};
  EXPECT_EQ(entry.DaysCheck("1"), "");
  EXPECT_EQ(entry.DaysCheck("1"), "");
  EXPECT_EQ(Questions().size(), 1u);
  Mod->tblLeaveadv.Cancel();
}

// One unsaved row goes through several employees and types, to show that every check judges what
// the row holds at that moment.
TEST_F(LeaveEntryTest, EmployeeNumbersAndUnpaidLeave) {
  TLeaveEntry entry(Mod->tblLeaveadv);
  entry.Start(600005, "AN");
  entry.NewRow();
  // The number is a value of the statement, never part of its text.
  EXPECT_EQ(entry.EmployeeCheck("E0'1"), "Employee number is not valid");
  // A refused number does not leave the former employee in the row: the record becomes 0, and the
  // figures then find nobody.
  EXPECT_EQ(Field("erecno"), "0");
  EXPECT_FALSE(entry.Figures().found);
  EXPECT_EQ(entry.EmployeeCheck(""), "Employee number cannot be blank");
  // The type is set before the number, so EmployeeCheck runs the pay method rule as well.
  Mod->tblLeaveadv.FieldByName("trantype")->SetAsString("UP");
  EXPECT_EQ(entry.EmployeeCheck("O'K1"), "");
  EXPECT_EQ(entry.TypeCheck(), "");
  EXPECT_EQ(entry.Figures().name, "Okafor");
  // The number is valid and the row takes E002; the refusal comes from the type, which is why
  // changing the type alone clears it below.
  EXPECT_EQ(entry.EmployeeCheck("E002"),
            "Unpaid leave not allowed for employees who are not paid monthly");
  EXPECT_EQ(entry.TypeCheck(), "Unpaid leave not allowed for employees who are not paid monthly");
  Mod->tblLeaveadv.FieldByName("trantype")->SetAsString("AN");
  EXPECT_EQ(entry.TypeCheck(), "");
  Mod->tblLeaveadv.Cancel();
}

// Follows one row through a refused save, a corrected date and a successful save, then adds
// advances with the same entry.
TEST_F(LeaveEntryTest, SaveMarksTheOpenPayrollAndRefusesASecondLeaveRowOnADate) {
  TLeaveEntry entry(Mod->tblLeaveadv);
  entry.Start(600005, "AN");
  entry.NewRow();
  EXPECT_EQ(entry.EmployeeCheck("E001"), "");
  // The date is still the default of the new row, which is 5 March 2024 by the fixture's clock;
  // the row stored next relies on that.
  EXPECT_EQ(entry.DateCheck(), "");
  // Another workstation stores leave of E001 on the date after it was left.
  Store(Company.e001, "MC", 1, "2024-03-05");
  TSaveResult result = entry.Save();
  EXPECT_EQ(result.Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(result.Error, kDuplicateDateText);
  // Only the other workstation's row is left and the mark is unset, so the post and the mark were
  // undone together.
  EXPECT_EQ(Value("select count(*) from leaveadv"), "1");
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
  // Still inserting, so the user can correct the date and save the same row again.
  EXPECT_EQ(Mod->tblLeaveadv.State(), tolvan::dsInsert);
  EXPECT_EQ(entry.DateCheck(), kDuplicateDateText);

  Mod->tblLeaveadv.FieldByName("datetaken")->SetAsDateTime(EncodeDate(2024, 3, 6));
  EXPECT_EQ(entry.DateCheck(), "");
  result = entry.Save();
  ASSERT_EQ(result.Outcome, TSaveOutcome::Saved) << result.Error;
  EXPECT_EQ(Value("select count(*) from leaveadv where datetaken='2024-03-06' and trantype='AN'"),
            "1");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");

  // An advance on a date with leave is refused; two advances on a date are not.
  entry.Start(500005, "AV");
  // The expected text also picks the date: the duplicate text goes with 5 March, which has medical
  // leave, and the empty ones with 10 March, used twice.
  for (const char* expected : {kDuplicateDateText, "", ""}) {
    entry.NewRow();
    Mod->tblLeaveadv.FieldByName("datetaken")
        ->SetAsDateTime(*expected ? EncodeDate(2024, 3, 5) : EncodeDate(2024, 3, 10));
    EXPECT_EQ(entry.DateCheck(), expected);
    result = entry.Save();
    EXPECT_EQ(result.Outcome, *expected ? TSaveOutcome::Failed : TSaveOutcome::Saved);
    // A failed save leaves the row in insert state, so it is cancelled before the next one is
    // appended.
    if (*expected) Mod->tblLeaveadv.Cancel();
  }
  EXPECT_EQ(Value("select count(*) from leaveadv where trantype='AV'"), "2");
}

// Without the open 202403 only the archived month remains. The save must still succeed, with the
// mark left False.
TEST_F(LeaveEntryTest, WithOnlyArchivedPayrollTheSaveWritesNoMark) {
  Sql("delete from payin where not monthend");
  TLeaveEntry entry(Mod->tblLeaveadv);
  entry.Start(500005, "AV");
  entry.NewRow();
  EXPECT_EQ(entry.EmployeeCheck("E001"), "");
  ASSERT_EQ(entry.Save().Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
  // The amount of 1 is the default that a new advance gets.
  EXPECT_EQ(Value("select amount from leaveadv"), "1");
}

// The last two cases pair a tag with the other family's type, which must fall back to showing.
TEST_F(LeaveEntryTest, ModesByTagAndType) {
  const struct {
    int Tag;
    const char* Type;
    TLeaveEntry::TMode Mode;
  } cases[] = {{500005, "AV", TLeaveEntry::TMode::Adding},
               {500010, "AV", TLeaveEntry::TMode::Changing},
               {500015, "AV", TLeaveEntry::TMode::Displaying},
               {600005, "AN", TLeaveEntry::TMode::Adding},
               {600010, "AN", TLeaveEntry::TMode::Changing},
               {600015, "AN", TLeaveEntry::TMode::Displaying},
               {600005, "AV", TLeaveEntry::TMode::Displaying},
               {500005, "AN", TLeaveEntry::TMode::Displaying}};
  for (const auto& c : cases) EXPECT_EQ(TLeaveEntry::ModeOf(c.Tag, c.Type), c.Mode) << c.Tag;
}

}  // namespace
}  // namespace lumen
