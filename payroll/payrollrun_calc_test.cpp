// The payroll run with the program's row calculation on a company folder:
// EPF parts B to D, EIS with the company's EIS switched off, the monthly tax
// deduction of January from the previous employers' amounts only, and CP38
// around its last month, each worked by hand from small round rate tables.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/datehelpers.h"
#include "core/globals.h"
#include "payroll/payrollrun.h"
#include "payroll/payrowcalc.h"
#include "payroll/payrun_fixture.h"

namespace lumen {
namespace {

using tolvan::EncodedDate;

class PayrollRunCalcTest : public PayRunTest {
 protected:
  void SetUp() override {
    PayRunTest::SetUp();
    if (HasFatalFailure()) return;
    tolvan::TTOLVANTable table;
    table.SetSessionName("Default");
    for (const char* name : {"epfctrl", "tp1", "tp1d", "tp3", "eaben"}) {
      const TableDef* def = FindTableDef(name);
      ASSERT_NE(def, nullptr) << name;
      CreateTableIfMissing(table, "MyData", *def, nullptr);
    }
    for (const char* name :
         {"epfctrl", "epfsch21", "epfsch19", "socsch", "socsch22", "socsch24", "inctype"})
      Sql(std::string("DELETE FROM ") + name);
    for (const char* part : {"A", "B", "C", "D", "E"}) {
      Sql(std::string("INSERT INTO epfctrl (epfpart, maxamt, eerate4max, errate4max, wagecutoff, "
                      "errate4bonuswage) VALUES ('") +
          part + "', 20000, '11%', '12%', '5000', '0%')");
    }
    // EPF shares per part (employee/employer): each part its own pair, so
    // that a part read from another's columns shows.
    const char* bands[][12] = {
        {"0.01", "3000", "330", "390", "165", "390", "330", "195", "99", "117", "150", "180"},
        {"3000.01", "20000", "550", "650", "275", "650", "550", "325", "165", "195", "250", "300"}};
    for (const char* schedule : {"epfsch21", "epfsch19"}) {
      for (const auto& b : bands) {
        std::string values;
        for (const char* value : b) values += std::string(values.empty() ? "" : ", ") + value;
        Sql(std::string("INSERT INTO ") + schedule +
            " (fromamt, toamt, eepa, erpa, eepb, erpb, eepc, erpc, eepd, erpd, eepe, erpe) "
            "VALUES (" +
            values + ")");
      }
    }
    for (const char* schedule : {"socsch", "socsch22", "socsch24"}) {
      Sql(std::string("INSERT INTO ") + schedule +
          " (fromamt, toamt, ee, er, socsorate, eisee, eiser) VALUES (0.01, 5000, 10, 35, 1, 4, "
          "5)");
    }
    for (const char* type :
         {"'*BASIC', 'Basic', 'Normal', TRUE, TRUE, TRUE, TRUE, TRUE, 'basic'",
          "'*ALLOW', 'Allowance', 'Normal', TRUE, TRUE, TRUE, TRUE, TRUE, 'allow'",
          "'*BONUS', 'Bonus', 'Additional', TRUE, FALSE, FALSE, TRUE, FALSE, 'bonus'"}) {
      Sql(std::string("INSERT INTO inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, "
                      "hrdfyes, mapfield) VALUES (") +
          type + ")");
    }
    Sql("UPDATE prefer SET compeis=FALSE, hrdfyes=FALSE, useepf20=TRUE, uplvebymonth=TRUE, "
        "foodb4salary=FALSE, nonresidtaxprct=30");
  }

  // A single resident with the schemes of `flags` (EPF, SOCSO, EIS, PCB).
  void Worker(const std::string& eno, const std::string& flags, const std::string& columns = "",
              const std::string& values = "") {
    Employee(
        eno,
        ", eepfyes, esocsoyes, eeisyes, epcbyes, hrdfyes, esocsorate, emstatus, esex" + columns,
        ", " + flags + ", FALSE, 1, 'Single', 'M'" + values);
  }

  // Creates and processes `yearMonth` through the payroll run.
  void RunMonth(int32_t yearMonth) {
    const TDateTime from = EncodedDate(yearMonth / 100, yearMonth % 100, 1);
    Globals().gPayrollDate = LastDayOfMonth(from);
    const TRunResult created = TPayrollRun().Create({yearMonth, from, LastDayOfMonth(from)});
    ASSERT_TRUE(created.done) << created.message;
    ProcessMonth(yearMonth);
  }
  void ProcessMonth(int32_t yearMonth) {
    const TDateTime from = EncodedDate(yearMonth / 100, yearMonth % 100, 1);
    const TDateTime to = LastDayOfMonth(from);
    const TRunResult processed = TPayrollRun().Process(
        from, to,
        [](tolvan::TTOLVANDatabase& data, const TPayTables& tables, TDateTime unpaidFrom,
           TDateTime unpaidTo) {
          return MakePayRowCalculation(data, tables, unpaidFrom, unpaidTo);
        },
        false);
    ASSERT_TRUE(processed.done) << processed.message;
  }

  // Every listed field of the employee's open row.
  void Expect(const std::string& eno, const std::map<std::string, std::string>& fields) {
    for (const auto& [name, value] : fields) {
      EXPECT_EQ(Value("SELECT " + name +
                      " FROM payin WHERE NOT monthend AND erecno=" + std::to_string(Record(eno))),
                value)
          << eno << " " << name;
    }
  }
};

TEST_F(PayrollRunCalcTest, EpfPartsBToDTakeTheirOwnScheduleColumns) {
  Worker("E01", "TRUE, FALSE, FALSE, FALSE", ", epfpart", ", 'B'");
  Worker("E02", "TRUE, FALSE, FALSE, FALSE", ", epfpart", ", 'C'");
  Worker("E03", "TRUE, FALSE, FALSE, FALSE", ", epfpart", ", 'D'");
  // Above the first band with an allowance: 3,200.00.
  Worker("E04", "TRUE, FALSE, FALSE, FALSE", ", epfpart, eallow", ", 'D', 200");
  RunMonth(202209);
  Expect("E01", {{"eeepf", "165"}, {"erepf", "390"}, {"ttldeduct", "165"}, {"nettpay", "2835"}});
  Expect("E02", {{"eeepf", "330"}, {"erepf", "195"}, {"ttlemployer", "195"}, {"nettpay", "2670"}});
  Expect("E03", {{"eeepf", "99"}, {"erepf", "117"}, {"ttlemployer", "117"}, {"nettpay", "2901"}});
  Expect("E04", {{"eeepf", "165"}, {"erepf", "195"}, {"ttlincome", "3200"}, {"nettpay", "3035"}});
}

TEST_F(PayrollRunCalcTest, EisFollowsTheCompanysSwitch) {
  Worker("E01", "FALSE, TRUE, TRUE, FALSE");
  Worker("E02", "FALSE, TRUE, FALSE, FALSE");
  RunMonth(202209);
  // The company without EIS: SOCSO only, for both.
  for (const char* eno : {"E01", "E02"}) {
    Expect(eno, {{"eesocso", "10"},
                 {"ersocso", "35"},
                 {"eeeis", "0"},
                 {"ereis", "0"},
                 {"ttldeduct", "10"},
                 {"ttlemployer", "35"},
                 {"nettpay", "2990"}});
  }
  Sql("UPDATE prefer SET compeis=TRUE");
  ProcessMonth(202209);
  Expect("E01", {{"eeeis", "4"}, {"ereis", "5"}, {"ttldeduct", "14"}, {"ttlemployer", "40"}});
  Expect("E02", {{"eeeis", "0"}, {"ereis", "0"}, {"ttldeduct", "10"}, {"ttlemployer", "35"}});
}

// Claims are paid as other income typed into the pay record, never by the
// run: a month with a claim, a claim type and an entitlement of the worker
// computes as the same month without them, and storing them asks for no run.
TEST_F(PayrollRunCalcTest, ClaimsTakeNoPartInTheRun) {
  tolvan::TTOLVANTable table;
  table.SetSessionName("Default");
  for (const char* name : {"clmtype", "clmtype2", "claim"})
    CreateTableIfMissing(table, "MyData", *FindTableDef(name), nullptr);
  Worker("E01", "TRUE, TRUE, TRUE, TRUE");
  RunMonth(202209);
  const char* kFields[] = {"ttlincome", "otincome",  "ttldeduct", "eeepf",
                           "eesocso",   "pcbdeduct", "nettpay",   "ttlemployer"};
  auto snapshot = [&] {
    std::map<std::string, std::string> values;
    for (const char* field : kFields)
      values[field] = Value(std::string("SELECT ") + field + " FROM payin WHERE NOT monthend");
    return values;
  };
  const auto without = snapshot();
  const std::string erecno = std::to_string(Record("E01"));
  Sql("INSERT INTO clmtype (code, name) VALUES ('TAXI', 'Taxi')");
  Sql("INSERT INTO clmtype2 (clmrecno, erecno, allow, maxperclaim) VALUES (1, " + erecno +
      ", TRUE, 999999)");
  Sql("INSERT INTO claim (date, tranno, erecno, clmrecno, \"desc\", amt) VALUES ('2022-09-15', "
      "'CLM-00001', " +
      erecno + ", 1, 'Taxi', 500)");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "False");
  ProcessMonth(202209);
  EXPECT_EQ(snapshot(), without);
}

// January takes the year so far from the previous employers' records of
// the year only: the archived December of the year before does not count.
TEST_F(PayrollRunCalcTest, JanuaryTakesTheYearSoFarFromPreviousEmployersOnly) {
  Worker("E01", "FALSE, FALSE, FALSE, TRUE");
  const std::string erecno = std::to_string(Record("E01"));
  Sql("INSERT INTO tp3 (erecno, year, grosspay, epf, zakat, pcb) VALUES (" + erecno +
      ", 2023, 10000, 1100, 0, 200)");
  Sql("INSERT INTO tp3 (erecno, year, grosspay, epf, zakat, pcb) VALUES (" + erecno +
      ", 2022, 50000, 5500, 0, 900)");
  Sql("INSERT INTO payin (monthyear, erecno, monthend, basic, ttlincome, pcbdeduct) VALUES "
      "('202212', " +
      erecno + ", TRUE, 3000, 3000, 50)");
  RunMonth(202301);
  // P = (10,000 - 1,100) + 3,000 + 3,000 x 11 - 9,000 = 35,900: tax of the
  // year (35,900 - 35,000) x 6 % + 600 = 654; (654 - 200) / 12 = 37.833.
  Expect("E01", {{"y", "10000"},
                 {"k", "1100"},
                 {"x", "200"},
                 {"z", "0"},
                 {"n", "11"},
                 {"y1", "3000"},
                 {"p", "35900"},
                 {"m", "35000"},
                 {"r", "6"},
                 {"b", "600"},
                 {"mtd", "37.83"},
                 {"mtdnet", "37.85"},
                 {"pcbdeduct", "37.85"},
                 {"ttldeduct", "37.85"},
                 {"nettpay", "2962.15"}});
}

TEST_F(PayrollRunCalcTest, Cp38StopsAfterItsLastMonth) {
  const std::string cp38 = ", cp38, cp38lastamt, cp38lastdate";
  Worker("E01", "FALSE, FALSE, FALSE, FALSE", cp38, ", 100, 60, '2022-08-31'");
  Worker("E02", "FALSE, FALSE, FALSE, FALSE", cp38, ", 100, 60, '2022-09-15'");
  Worker("E03", "FALSE, FALSE, FALSE, FALSE", cp38, ", 100, 60, '2022-09-30'");
  Worker("E04", "FALSE, FALSE, FALSE, FALSE", cp38, ", 100, 60, '2022-12-31'");
  RunMonth(202209);
  Expect("E01", {{"cp38", "0"}, {"ttldeduct", "0"}, {"nettpay", "3000"}});
  for (const char* eno : {"E02", "E03"})
    Expect(eno, {{"cp38", "60"}, {"ttldeduct", "60"}, {"nettpay", "2940"}});
  Expect("E04", {{"cp38", "100"}, {"ttldeduct", "100"}, {"nettpay", "2900"}});
  // The month after: the last amount was the last deduction.
  Sql("UPDATE payin SET monthend=TRUE");
  RunMonth(202210);
  for (const char* eno : {"E01", "E02", "E03"}) Expect(eno, {{"cp38", "0"}, {"nettpay", "3000"}});
  Expect("E04", {{"cp38", "100"}});
}

}  // namespace
}  // namespace lumen
