/*
 * Sums a small fixed set of income types with and without income lines, then takes unpaid leave
 * off the result. The expected amounts follow from three column values, 1000, 50 and 70, so each
 * total shows which incomes were counted.
 */
#include "statutory/wagebases.h"
#include "statutory/schedules/money_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace lumen {
namespace {

using tolvan::Currency;

const std::vector<TIncomeType>& Types() {
  // TRAVEL spells its column in capitals to test the match in any case. TRAVEL and SHIFT have no
  // "*", so they count only when a line names their record.
  static const std::vector<TIncomeType> types{
      {1, "*BASIC", "Normal", true, true, true, true, "basic"},
      {6, "*OTINC", "Additional", false, true, true, false, "otincome"},
      {20, "TRAVEL", "Exempt", false, false, true, false, "OTINCOME"},
      {21, "SHIFT", "Additional", true, false, true, false, "comm"}};
  return types;
}

TIncomeWages Sum(const std::vector<TIncomeLine>& lines) {
  const std::map<std::string, Currency> columns{
      {"basic", C("1000")}, {"otincome", C("50")}, {"comm", C("70")}};
  return SumIncomeWages(Types(), lines, [&](const std::string& mapfield) {
    const auto found = columns.find(mapfield);
    // The names are matched exactly and an unknown one reads as zero, so TRAVEL can only get its
    // amount from its line.
    return found == columns.end() ? Currency() : found->second;
  });
}

TEST(SumIncomeWagesTest, TheProgramsTypesCountTheirColumns) {
  TIncomeWages wages = Sum({});
  EXPECT_EQ(wages.Amount(TWage::Epf), C("1000"));
  EXPECT_EQ(wages.Note(TWage::Epf), "basic");
  // 1000 of basic plus 50 of other income; without lines *OTINC counts its column.
  EXPECT_EQ(wages.Amount(TWage::Socso), C("1050"));
  EXPECT_EQ(wages.Note(TWage::Socso), "basic+otincome");
  EXPECT_EQ(wages.Note(TWage::Eis), "basic+otincome");
  EXPECT_EQ(wages.Amount(TWage::Pcb), C("1050"));
  EXPECT_EQ(wages.Amount(TWage::Hrdf), C("1000"));
  EXPECT_EQ(wages.Amount(TWage::Normal), C("1000"));
  EXPECT_EQ(wages.Amount(TWage::Additional), C("50"));
  EXPECT_EQ(wages.Amount(TWage::Exempt), Currency());
  EXPECT_EQ(wages.Note(TWage::Exempt), "");
}

TEST(SumIncomeWagesTest, LinesCountByTheirOwnTypesInsteadOfOtherIncome) {
  // A line of an other-income type counts its own amount under its code; a
  // line of a type mapped to a column counts that column.
  TIncomeWages wages = Sum({{20, C("30")}, {21, C("999")}});
  // 1000 + 30 + 70: TRAVEL counts its line, SHIFT its column instead of the line's 999, and the 50
  // of *OTINC drops out.
  EXPECT_EQ(wages.Amount(TWage::Pcb), C("1100"));
  EXPECT_EQ(wages.Note(TWage::Pcb), "basic+TRAVEL+comm");
  EXPECT_EQ(wages.Amount(TWage::Socso), C("1000"));
  EXPECT_EQ(wages.Amount(TWage::Epf), C("1070"));
  EXPECT_EQ(wages.Note(TWage::Epf), "basic+comm");
  EXPECT_EQ(wages.Amount(TWage::Exempt), C("30"));
  EXPECT_EQ(wages.Note(TWage::Exempt), "TRAVEL");
  EXPECT_EQ(wages.Amount(TWage::Additional), C("70"));
}

TEST(TakeOffUnpaidTest, FromTheWagesContributedOnAndTheNormalIncome) {
  TIncomeWages wages = Sum({});
  TEmployeeValues employee;
  // Only EPF is switched on, so 1000 becomes 900 there and the other four contributions are
  // cleared.
  employee.eepfyes = true;
  TakeOffUnpaid(employee, C("100"), wages);
  EXPECT_EQ(wages.Amount(TWage::Epf), C("900"));
  EXPECT_EQ(wages.Note(TWage::Epf), "basic-unpaid");
  for (const TWage wage : {TWage::Socso, TWage::Eis, TWage::Pcb, TWage::Hrdf}) {
    EXPECT_EQ(wages.Amount(wage), Currency());
    EXPECT_EQ(wages.Note(wage), "Not Computed");
  }
  EXPECT_EQ(wages.Amount(TWage::Normal), C("900"));
  EXPECT_EQ(wages.Note(TWage::Normal), "basic-unpaid");
  EXPECT_EQ(wages.Amount(TWage::Additional), C("50"));
}

}  // namespace
}  // namespace lumen
