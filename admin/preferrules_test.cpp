// The settings rules as tables of typed values and the hints they give, and
// the settings save: the child relief refresh in the same transaction as
// the row, and a row another workstation holds.
#include "admin/preferrules.h"

#include <gtest/gtest.h>

#include <clocale>

#include "admin/admin_fixture.h"
#include "core/datamodu.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"

namespace lumen {
namespace {

// One row of a table test: the text put in a field and the hint expected for it, "" where the text
// is accepted.
struct TTextCase {
  const char* Typed;
  const char* Hint;
};

TEST(PreferRules, DecimalsAreReadWithAPointInEveryLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because a later setlocale call may overwrite the text the returned
  // pointer refers to.
  const std::string old = saved ? saved : "C";
  // If the locale is missing, setlocale returns null and changes nothing, so the cases still run,
  // under the locale already set.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a comma locale, where installed
  // An empty Value means the text must be refused. "5-" has its minus in the wrong place, and "-"
  // has no digit at all.
  struct TCase {
    const char* Text;
    std::optional<double> Value;
  } const cases[] = {{"11", 11},    {" 11.5 ", 11.5}, {"-0.25", -0.25}, {"+3", 3},
                     {".5", 0.5},   {"1,5", {}},      {"1e2", {}},      {"", {}},
                     {"1.2.3", {}}, {"abc", {}},      {"-", {}},        {"5-", {}}};
  // Exact comparison works here because values such as 11.5, -0.25 and 0.5 have exact binary
  // forms.
  for (const TCase& c : cases) EXPECT_EQ(ReadDecimal(c.Text), c.Value) << c.Text;
  // The locale belongs to the whole process, so leaving it changed would affect the tests that run
  // afterwards.
  std::setlocale(LC_NUMERIC, old.c_str());
}

// Takes both ends of the range and the first value beyond each. An emptied field is accepted just
// as 0 is.
TEST(PreferRules, CutOffDay) {
  const TTextCase cases[] = {{"0", ""},
                             {"28", ""},
                             {"1", ""},
                             {"", ""},
                             {"29", "Value must be less than or equal to 28 or 0"},
                             {"-1", "Value must be less than or equal to 28 or 0"}};
  for (const TTextCase& c : cases) EXPECT_EQ(CutOffDayRule(c.Typed), c.Hint) << c.Typed;
}

TEST(PreferRules, AllowedDatesMayBeEqualButNotReversed) {
  EXPECT_EQ(AllowedDatesRule(45292, 45657), "");
  EXPECT_EQ(AllowedDatesRule(45292, 45292), "");
  EXPECT_EQ(AllowedDatesRule(45293, 45292), "Starting date must be earlier than the ending date");
}

// 100 is the last percentage accepted, while 1000 passes when the rate is not a percentage. The
// last row shows that a negative percentage gets the sign hint.
TEST(PreferRules, OvertimeRates) {
  EXPECT_EQ(OvertimeRateRule(100, true), "");
  EXPECT_EQ(OvertimeRateRule(100.5, true), "Value cannot exceed 100.00%");
  EXPECT_EQ(OvertimeRateRule(1000, false), "");
  EXPECT_EQ(OvertimeRateRule(0, false), "");
  EXPECT_EQ(OvertimeRateRule(-0.01, false), "Field cannot be negative");
  EXPECT_EQ(OvertimeRateRule(-1, true), "Field cannot be negative");
}

// 0 is the telling value: Plain accepts it, ChildMultiplier and NonResidentRate refuse it, and
// HrdfRate depends on the flag. The 100.01 rows show that the upper limit applies with the flag on
// or off.
TEST(PreferRules, NumberFields) {
  struct TCase {
    TNumberField Kind;
    double Value;
    bool Hrdf;
    const char* Hint;
  } const cases[] = {
      {TNumberField::Plain, 0, false, ""},
      {TNumberField::Plain, -1, false, "Field cannot be negative"},
      {TNumberField::ChildMultiplier, 1, false, ""},
      {TNumberField::ChildMultiplier, 0, false, "Value cannot be less than 1"},
      {TNumberField::HrdfRate, 0, false, ""},
      {TNumberField::HrdfRate, 0, true, "Value cannot be 0.00 if HRDF is enabled"},
      {TNumberField::HrdfRate, 100, true, ""},
      {TNumberField::HrdfRate, 100.01, true, "Value cannot exceed 100.00"},
      {TNumberField::HrdfRate, 100.01, false, "Value cannot exceed 100.00"},
      {TNumberField::NonResidentRate, 0, false, "Value must be more than 0.00"},
      {TNumberField::NonResidentRate, 30, false, ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(NumberRule(c.Kind, c.Value, c.Hrdf), c.Hint) << c.Value << " " << c.Hrdf;
  EXPECT_EQ(NumberFieldMinimum(TNumberField::ChildMultiplier), 1);
  EXPECT_EQ(NumberFieldMinimum(TNumberField::Plain), 0);
}

TEST(PreferRules, ExportNames) {
  const std::string eis = "SIP.TXT";
  EXPECT_EQ(ExportNameRule("", nullptr), "Field cannot be blank");
  // Two blanks with a name to compare against still give the blank hint, since that check comes
  // before the comparison.
  EXPECT_EQ(ExportNameRule("  ", &eis), "Field cannot be blank");
  EXPECT_EQ(ExportNameRule("EPFFORMA", nullptr), "");
  EXPECT_EQ(ExportNameRule("BRG8A.TXT", &eis), "");
  EXPECT_EQ(ExportNameRule("SIP.TXT", &eis),
            "The Socso and EIS export file names cannot be the same");
}

TEST(PreferRules, TaxNumbers) {
  const char* bad =
      "The first character must be a letter and the remainder digits or the field contains all "
      "digits";
  // "SG12345" fails on its second letter, "12A" on a letter that is not in front, and "-" because
  // nothing is left once the separators are removed.
  const TTextCase cases[] = {
      {"E1234567", ""}, {"E 1234567-08", ""}, {"1234 5678-9", ""},
      {"e12", ""},      {"SG12345", bad},     {"E", bad},
      {"-", bad},       {"12A", bad},         {"", "Field cannot be blank"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(TaxNumberRule(c.Typed, false), c.Hint) << c.Typed;
  EXPECT_EQ(TaxNumberRule("", true), "");
  // Allowing a blank does not relax the format: "X-" is not blank, and without the "-" it is a
  // letter with no digits.
  EXPECT_EQ(TaxNumberRule("X-", true), bad);
}

// Each refused row passes the checks that come before the one it is meant for, so the expected
// hint also pins their order. The last row empties a month: it counts as 0, which still lies below
// its "To" of 59 but is not 23 + 1.
TEST(PreferRules, MonthFieldsCheckTheirGroupInOrder) {
  using G = std::array<std::string, 6>;
  struct TCase {
    const char* Typed;
    // Holds the texts of all six fields, with `Typed` already in its own place.
    G Group;
    bool Medical;
    const char* Hint;
  } const cases[] = {
      {"24", G{"1", "23", "24", "59", "60", "999"}, true, ""},
      {"-3", G{"1", "23", "-3", "59", "60", "999"}, true, "Field cannot be negative"},
      {"2", G{"2", "23", "24", "59", "60", "999"}, true,
       "The \"From\" month for medical leave entitlement's month range 1 should be 1"},
      {"0", G{"1", "0", "24", "59", "60", "999"}, false,
       "The months for annual leave entitlement for month range 1 is not in ascending order"},
      {"20", G{"1", "23", "24", "20", "60", "999"}, true,
       "The months for medical leave entitlement for month range 2 is not in ascending order"},
      {"50", G{"1", "23", "24", "59", "60", "50"}, false,
       "The months for annual leave entitlement for month range 3 is not in ascending order"},
      {"25", G{"1", "23", "25", "59", "60", "999"}, true,
       "Medical leave entitlement: The month for month range 2's \"From\" field is not higher "
       "than month range 1's \"To\" field + 1"},
      {"61", G{"1", "23", "24", "59", "61", "999"}, false,
       "Annual leave entitlement: The month for month range 3's \"From\" field is not higher than "
       "month range 2's \"To\" field + 1"},
      {"", G{"1", "23", "", "59", "60", "999"}, true,
       "Medical leave entitlement: The month for month range 2's \"From\" field is not higher "
       "than month range 1's \"To\" field + 1"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MonthRule(c.Typed, c.Group, c.Medical), c.Hint) << c.Typed;
}

TEST(PreferRules, LeaveRangeCheckAtSave) {
  using M = std::array<int32_t, 6>;
  // Three ranges without a gap: 1 to 23, 24 to 59 and 60 to 999. The other rows change one month
  // of it at a time.
  const M good{1, 23, 24, 59, 60, 999};
  struct TCase {
    M Medical, Annual;
    const char* Message;
    bool MedicalPassed;
  } const cases[] = {
      {good, good, "", true},
      {M{2, 23, 24, 59, 60, 999}, good, "", true},  // line 1 need not start at 1 here
      {M{1, 23, 25, 59, 60, 999}, good,
       "The \"From\" months for the second and third lines must be equal to the prior \"To\" "
       "months plus 1 for medical leave entitlement",
       false},
      {M{1, 23, 20, 59, 60, 999}, good, "The medical leave entitlement months are not in sequence",
       false},
      {good, M{1, 23, 24, 59, 60, 0}, "The annual leave entitlement months are not in sequence",
       true},
      {good, M{1, 23, 24, 59, 62, 999},
       "The \"From\" months for the second and third lines must be equal to the prior \"To\" "
       "months plus 1 for annual leave entitlement",
       true},
  };
  for (const TCase& c : cases) {
    const TLeaveRangeResult result = LeaveRangeCheck(c.Medical, c.Annual);
    EXPECT_EQ(result.Message, c.Message);
    // Checked apart from the message because a failing annual group must leave this flag true.
    EXPECT_EQ(result.MedicalPassed, c.MedicalPassed) << c.Message;
  }
}

// Covers the four kinds with and without a percent sign. Employee and BonusWage gain one when it
// is missing, EmployerMax keeps either form, and WageCutOff refuses it.
TEST(PreferRules, EpfRates) {
  struct TCase {
    TEpfRate Kind;
    const char* Typed;
    const char* Hint;
    const char* Stored;
  } const cases[] = {
      {TEpfRate::Employee, "11", "", "11%"},
      {TEpfRate::Employee, "11.00%", "", "11.00%"},
      {TEpfRate::Employee, "11%%", "", "11%%"},
      {TEpfRate::BonusWage, "13", "", "13%"},
      {TEpfRate::EmployerMax, "12", "", "12"},
      {TEpfRate::EmployerMax, "12%", "", "12%"},
      {TEpfRate::WageCutOff, "5000.00", "", "5000.00"},
      {TEpfRate::WageCutOff, "5000%", "Field cannot have a percentage sign at the end", "5000%"},
      {TEpfRate::Employee, "", "Field cannot be blank", ""},
      {TEpfRate::Employee, "1l",
       "Field can only contain numbers, a dot and optionally, a percentage sign", "1l"},
      {TEpfRate::EmployerMax, "1,5",
       "Field can only contain numbers, a dot and optionally, a percentage sign", "1,5"},
      {TEpfRate::WageCutOff, "-1", "Value cannot be negative", "-1"},
      {TEpfRate::Employee, "-1%", "Value cannot be negative", "-1%"},
  };
  for (const TCase& c : cases) {
    // Starts empty for every case, so finding "1l" or "5000%" in it proves that a refused text is
    // written back too.
    std::string stored;
    EXPECT_EQ(EpfRateRule(c.Kind, c.Typed, stored), c.Hint) << c.Typed;
    EXPECT_EQ(stored, c.Stored) << c.Typed;
  }
}

// Compares the whole statement as text, so column order and spacing count. Each category must
// appear in both sums with the same multiplier, 4 for echildmt18dip for instance, and the second
// sum carries the limit of 2000 in every term.
TEST(PreferRules, ChildReliefStatementWeighsEachCategory) {
  EXPECT_EQ(ChildReliefStatement({1, 1, 4, 4, 3, 7}, 2000),
            "update empdata set enumchild=echildeqlt18*1+echildmt18study*1+echildmt18dip*4+"
            "echildmt18deg*4+echilddis*3+echilddisdipdeg*7, enumchildamt=echildeqlt18*1*2000+"
            "echildmt18study*1*2000+echildmt18dip*4*2000+echildmt18deg*4*2000+echilddis*3*2000+"
            "echilddisdipdeg*7*2000");
}

// The settings save on a new company folder.
class PreferSave : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // Children per category: lt18, study, dip, deg, dis, disdipdeg.
    AddEmployee("E1", {2, 0, 1, 0, 0, 0}, false);
    AddEmployee("E2", {0, 1, 0, 1, 1, 1}, false);
    AddEmployee("E3", {1, 0, 0, 0, 0, 0}, true);  // has left
    // 99 is a marker that no refresh in these tests produces, so an employee still showing 99/99
    // was not updated.
    Sql("update empdata set enumchild=99, enumchildamt=99");
    OpenTables("prefer", true, false);
    // SavePreferences works on a row being edited, so each test starts with the row in that state.
    Mod->tblPrefer.Edit();
  }
  // Undoes SetUp in reverse: the settings table first, then the base fixture.
  void TearDown() override {
    OpenTables("prefer", false, false);
    AdminTest::TearDown();
  }
  // `children` follows the order of `columns` below. An employee who has left needs a second step,
  // which finds the new row again by its record number and sets eleft.
  void AddEmployee(const std::string& eno, std::array<int, 6> children, bool left) {
    std::vector<std::pair<std::string, std::string>> values{{"eno", eno}, {"ename", eno + " NAME"}};
    const char* columns[] = {"echildeqlt18",  "echildmt18study", "echildmt18dip",
                             "echildmt18deg", "echilddis",       "echilddisdipdeg"};
    for (size_t i = 0; i < 6; ++i) values.emplace_back(columns[i], std::to_string(children[i]));
    const int32_t record = AddRow("empdata", values);
    if (!left) return;
    tolvan::TTOLVANTable t;
    t.SetSessionName("Default");
    t.SetDatabaseName("MyData");
    t.SetTableName("empdata");
    t.Open();
    // A failed ASSERT returns from this helper, so no other row is edited by mistake, but the
    // calling SetUp carries on.
    ASSERT_TRUE(t.Locate("record", tolvan::TVariant(record), {}));
    t.Edit();
    t.FieldByName("eleft")->SetAsDateTime(tolvan::EncodedDate(2023, 6, 30));
    t.Post();
  }
  // Joins count and amount as "7/14000", so that one expectation checks both columns.
  std::string Children(const std::string& eno) {
    return Value("select enumchild from empdata where eno='" + eno + "'") + "/" +
           Value("select enumchildamt from empdata where eno='" + eno + "'");
  }
};

TEST_F(PreferSave, ChangedMultipliersRefreshEveryEmployeeInTheSameSave) {
  tolvan::TTOLVANTable& prefer = Mod->tblPrefer;
  prefer.FieldByName("childmt18dip")->SetAsInteger(5);
  // Cleared first, so that the "True" read back below can only come from SavePreferences.
  prefer.FieldByName("needtoproc")->SetAsBoolean(false);
  SavePreferences(prefer, true);
  EXPECT_EQ(prefer.State(), tolvan::dsBrowse);
  EXPECT_EQ(Value("select childmt18dip from prefer"), "5");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  // Multipliers 1, 1, 5, 4, 3, 7 with 2000 per child.
  EXPECT_EQ(Children("E1"), "7/14000");
  // E2 has one child in each of four categories: 1 + 4 + 3 + 7 = 15, times 2000 is 30000.
  EXPECT_EQ(Children("E2"), "15/30000");
  // The update has no condition on eleft, so an employee who has left is refreshed as well.
  EXPECT_EQ(Children("E3"), "1/2000");
}

// The row itself must be stored while the 99 markers survive, which shows that the employee update
// did not run.
TEST_F(PreferSave, UnchangedMultipliersLeaveTheEmployeesAlone) {
  Mod->tblPrefer.FieldByName("conumber")->SetAsString("999-X");
  SavePreferences(Mod->tblPrefer, false);
  EXPECT_EQ(Value("select conumber from prefer"), "999-X");
  EXPECT_EQ(Children("E1"), "99/99");
  EXPECT_EQ(Children("E3"), "99/99");
}

TEST_F(PreferSave, AnEmployeeHeldElsewhereStoresNothingAndKeepsWhatWasTyped) {
  THolder other;
  // The hold is on empdata, not on prefer, so it is the employee side of the save that must bring
  // down the settings row too.
  Hold(other, "empdata", 2);
  tolvan::TTOLVANTable& prefer = Mod->tblPrefer;
  const std::string before = Value("select conumber from prefer");
  prefer.FieldByName("childdis")->SetAsInteger(9);
  prefer.FieldByName("conumber")->SetAsString("TYPED-1");
  // Stays empty if nothing is thrown, which makes the check below fail.
  std::string error;
  try {
    SavePreferences(prefer, true);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error, "");
  EXPECT_EQ(prefer.State(), tolvan::dsEdit);
  // The table still holds the typed values, while the queries below read what is stored: childdis
  // is 9 in the row being edited and 3 in the database.
  EXPECT_EQ(prefer.FieldByName("conumber")->AsString(), "TYPED-1");
  EXPECT_EQ(prefer.FieldByName("childdis")->AsInteger(), 9);
  EXPECT_EQ(Value("select conumber from prefer"), before);
  EXPECT_EQ(Value("select childdis from prefer"), "3");
  // All employees keep their markers, not just one: a refresh that reached some of them before
  // failing would show here.
  EXPECT_EQ(Children("E1"), "99/99");
  EXPECT_EQ(Children("E3"), "99/99");
  // Once the other workstation lets go, the same Save stores it all.
  ASSERT_EQ(other.Process.Ask("release"), "ok");
  // Nothing is typed again and Edit is not called again; the retry relies on the failed save
  // having left the row in edit state with its values.
  SavePreferences(prefer, true);
  EXPECT_EQ(Value("select conumber from prefer"), "TYPED-1");
  EXPECT_EQ(Children("E2"), "21/42000");  // 1 + 4 + 9 + 7
}

}  // namespace
}  // namespace lumen
