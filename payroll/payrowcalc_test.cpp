// Processing a fixture company's payroll through the month creation and the
// processing walk with the row calculation: every money field of each row
// worked by hand from the rules, months before and after September 2022,
// and processing again after a change equal to processing with it first.
#include "payroll/payrowcalc.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "payroll/monthcreate.h"
#include "payroll/payrowcalc_fixture.h"

namespace lumen {
namespace {

using tolvan::EncodedDate;

// The company: small EPF, SOCSO and PCB schedules of round figures, the
// seeded tax tables and reliefs, the built-in income types and one of the
// user's own.
class PayRowCalcTest : public PayRowCalcFolderTest {
 protected:
  // The base SetUp has to run first because it makes the tables that the statements here empty and
  // fill. Amounts expected in the tests below follow from these rows, so changing a rate or a band
  // here changes the hand-worked figures.
  void SetUp() override {
    PayRowCalcFolderTest::SetUp();
    // The three otrateprct columns multiply an employee's hourly rate, as in 12.50 x 1.5 for an
    // hour of ot10t. The otratenorm amount replaces that product for an employee with fixedotrate,
    // so four hours give 4 x 10.00. An hrdfprct of 1 makes 32.00 of a wage of 3,200.00, and
    // nonresidtaxprct makes 1,800.00 of 6,000.00.
    Sql("INSERT INTO prefer (coname, needtoproc, uplvebymonth, lastday4unpaid, foodb4salary, "
        "otratenorm, otratesat, otratesun, otrateprctnorm, otrateprctsat, otrateprctsun, compeis, "
        "hrdfyes, hrdfprct, nonresidtaxprct, maxepf4pcb, useepf20, comaxpcb) VALUES ('SAMPLE', "
        "FALSE, TRUE, 0, TRUE, 10, 12, 15, 1.5, 2, 3, TRUE, TRUE, 1, 30, 500, TRUE, 99999)");
    // Emptied first so that the bands inserted below are the only ones a lookup can find.
    for (const char* table :
         {"epfctrl", "epfsch21", "epfsch19", "socsch", "socsch22", "socsch24", "pcbtbl"})
      Sql(std::string("DELETE FROM ") + table);
    // Parts A to E get the same control row, so what tells one part from another in these tests is
    // its pair of columns in the schedule.
    for (const char* part : {"A", "B", "C", "D", "E"}) {
      Sql(std::string("INSERT INTO epfctrl (epfpart, maxamt, eerate4max, errate4max, wagecutoff, "
                      "errate4bonuswage) VALUES ('") +
          part + "', 20000, '11%', '12%', '5000', '0%')");
    }
    // EPF: part A 110/130 per thousand up to 5,000, then 1,100/1,200 to
    // 10,000 and 2,200/2,400 to 20,000; part E half of A.
    const char* bands[][4] = {
        {"0.01", "1000", "110", "130"},       {"1000.01", "2000", "220", "260"},
        {"2000.01", "3000", "330", "390"},    {"3000.01", "4000", "440", "520"},
        {"4000.01", "5000", "550", "650"},    {"5000.01", "10000", "1100", "1200"},
        {"10000.01", "20000", "2200", "2400"}};
    // Both schedules get the same bands, so an expected amount does not depend on which of the two
    // a month reads.
    for (const char* table : {"epfsch21", "epfsch19"}) {
      for (const auto& b : bands) {
        // Each share in the bands is even, so the integer halves for part E lose nothing: 110 and
        // 130 become 55 and 65, 550 and 650 become 275 and 325.
        const int ee = std::stoi(b[2]), er = std::stoi(b[3]);
        Sql(std::string("INSERT INTO ") + table +
            " (fromamt, toamt, eepa, erpa, eepb, erpb, eepc, erpc, eepd, erpd, eepe, erpe) "
            "VALUES (" +
            b[0] + ", " + b[1] + ", " + b[2] + ", " + b[3] + ", " + b[2] + ", " + b[3] + ", " +
            b[2] + ", " + b[3] + ", " + b[2] + ", " + b[3] + ", " + std::to_string(ee / 2) + ", " +
            std::to_string(er / 2) + ")");
      }
    }
    // SOCSO and EIS: three bands of each category; category 2 has no
    // employee share.
    const char* socso[][7] = {{"0.01", "3000", "10", "35", "1", "4", "4"},
                              {"3000.01", "5000", "20", "70", "1", "8", "8"},
                              {"5000.01", "999999.99", "25", "86", "1", "10", "10"},
                              {"0.01", "3000", "0", "25", "2", "4", "4"},
                              {"3000.01", "5000", "0", "50", "2", "8", "8"},
                              {"5000.01", "999999.99", "0", "61", "2", "10", "10"}};
    // As with EPF, the same bands go into each of the three tables, so the month under test does
    // not change the amounts.
    for (const char* table : {"socsch", "socsch22", "socsch24"}) {
      for (const auto& s : socso) {
        Sql(std::string("INSERT INTO ") + table +
            " (fromamt, toamt, ee, er, socsorate, eisee, eiser) VALUES (" + s[0] + ", " + s[1] +
            ", " + s[2] + ", " + s[3] + ", " + s[4] + ", " + s[5] + ", " + s[6] + ")");
      }
    }
    // The three bands give clearly different tax, so a wage looked up before its deductions shows
    // at once: 2,740 is taxed 50 in cat1, while the gross 3,200 would be taxed 150.
    Sql("INSERT INTO pcbtbl (salfrom, salto, cat1, cat2k3, cat3k2) VALUES (1, 2000, 0, 0, 0)");
    Sql("INSERT INTO pcbtbl (salfrom, salto, cat1, cat2k3, cat3k2) VALUES (2001, 3000, 50, 10, "
        "20)");
    Sql("INSERT INTO pcbtbl (salfrom, salto, cat1, cat2k3, cat3k2) VALUES (3001, 99999, 150, 60, "
        "90)");
    // The flags differ from type to type so that each scheme has a wage of its own: overtime
    // counts for SOCSO but not for EPF, a bonus for EPF but not for SOCSO, and neither for HRDF.
    // ATTEND maps to the same pay row field as *OTINC but carries other flags, so the amount in
    // otincome alone does not tell how it counts.
    AddIncomeTypes(
        {"'*BASIC', 'Basic', 'Normal', TRUE, TRUE, TRUE, TRUE, TRUE, 'basic'",
         "'*OT', 'Overtime', 'Additional', FALSE, TRUE, TRUE, TRUE, FALSE, 'totalot'",
         "'*FOODALL', 'Food Allowance', 'Additional', FALSE, FALSE, FALSE, TRUE, FALSE, "
         "'foodallow'",
         "'*BONUS', 'Bonus', 'Additional', TRUE, FALSE, FALSE, TRUE, FALSE, 'bonus'",
         "'*COMM', 'Commission', 'Additional', TRUE, TRUE, TRUE, TRUE, FALSE, 'comm'",
         "'*OTINC', 'Other Income', 'Additional', FALSE, TRUE, TRUE, TRUE, FALSE, 'otincome'",
         "'*ALLOW', 'Allowance', 'Normal', TRUE, TRUE, TRUE, TRUE, TRUE, 'allow'",
         "'ATTEND', 'Attendance', 'Normal', TRUE, TRUE, TRUE, TRUE, TRUE, 'otincome'"});
  }

  // An employee paid monthly since 2020, single, with nothing switched on
  // unless the columns say so.
  void Employee(const std::string& eno, const std::string& columns, const std::string& values) {
    // The caller's columns come after the defaults and may name one of them again, as kSchemes
    // does with the five flags and many tests do with ebasic. The tests rely on the later value
    // being the one stored: E006 below is given 3000 and then 8000, and is paid 8,000.00. Values
    // are placed in the statement as they are, so text and dates need their own quotes.
    Sql("INSERT INTO empdata (eno, ename, ums, ebasic, ejoin, emstatus, esex, eepfyes, esocsoyes, "
        "eeisyes, epcbyes, hrdfyes" +
        columns + ") VALUES ('" + eno + "', 'WORKER " + eno +
        "', 'MONTHLY', 3000, '2020-01-01', 'Single', 'M', FALSE, FALSE, FALSE, FALSE, FALSE" +
        values + ")");
  }
  // The employee's record number as text, ready to be joined into a statement; the other tables
  // refer to an employee by it and not by eno.
  std::string Erecno(const std::string& eno) {
    return Value("SELECT record FROM empdata WHERE eno='" + eno + "'");
  }
  // Needs an open row, so it can be used only after Create. Closed months are left out, which
  // keeps the result to one row when a test has run through several months.
  std::string PayinRecord(const std::string& eno) {
    return Value("SELECT record FROM payin WHERE NOT monthend AND erecno=" + Erecno(eno));
  }
  // Sets columns of the employee's open row, as the clerk types them.
  void Row(const std::string& eno, const std::string& assignments) {
    // An employee without an open row is no error here: the update then changes nothing. Columns
    // not named keep what they held, also from an earlier run.
    Sql("UPDATE payin SET " + assignments + " WHERE NOT monthend AND erecno=" + Erecno(eno));
  }
  // Type UP is counted by its days and AV by its amount, so the tests pass 0 for the other one.
  // The employee must exist already, since the row is tied to the record number.
  void Leave(const std::string& eno, const char* type, const char* date, const char* days,
             const char* amount) {
    Sql("INSERT INTO leaveadv (erecno, datetaken, trantype, daystaken, amount) VALUES (" +
        Erecno(eno) + ", '" + date + "', '" + type + "', " + days + ", " + amount + ")");
  }
  // Takes the month as year x 100 + month: 202209 splits into 2022 and 9, giving 1 to 30
  // September. The payroll date is set to the month's last day before the creation runs. Employee
  // records have to be inserted before this call, as the pay rows are made from them.
  void Create(int32_t yearMonth) {
    const TDateTime start = EncodedDate(yearMonth / 100, yearMonth % 100, 1);
    Globals().gPayrollDate = LastDayOfMonth(start);
    Open();
    Employees.SetIndexName("eno");
    TMonthCreate create(Data, {Payin, EmpdataRef, Prefer}, Employees);
    const TMonthCreateResult result = create.Run({yearMonth, start, LastDayOfMonth(start)});
    ASSERT_TRUE(result.done) << result.message;
  }
  // Over the month's days, or over the unpaid-leave dates stored in prefer.
  void Process(bool datesFromPrefer = false) {
    // Tables that Create left open stay as they are, and so do handlers a test has put on their
    // fields.
    Open();
    const TPayTables tables{Payin, EmpdataRef, Prefer};
    TMonthProcess process(Data, tables);
    // The month comes from the open rows themselves, the earliest first, so a test need not repeat
    // it. Create must have run before.
    const TProcessMonth month =
        ProcessMonthOf(Value("SELECT monthyear FROM payin WHERE NOT monthend ORDER BY monthyear"));
    // Both overloads are covered here: one gets the month's first and last day as the unpaid-leave
    // period, the other looks the period up in prefer. The calculation is made anew for each run
    // because it keeps what it read at its first row.
    const TMonthProcessResult result = process.Run(
        month.monthStart, month.monthEnd,
        datesFromPrefer ? MakePayRowCalculation(Data, tables)
                        : MakePayRowCalculation(Data, tables, month.monthStart, month.monthEnd));
    ASSERT_TRUE(result.done) << result.message;
  }
  // Gives the stored value as text. An employee with no open row reads as an empty string, which
  // the tests use to show that no row was made.
  std::string Cell(const std::string& eno, const std::string& column) {
    return Value("SELECT " + column + " FROM payin WHERE NOT monthend AND erecno=" + Erecno(eno));
  }
  // Every listed field of the employee's open row.
  void Expect(const std::string& eno, const std::map<std::string, std::string>& fields) {
    // Values are compared as text without trailing zeros, so 187.50 is written as 187.5. A
    // mismatch does not stop the loop, and one run lists all the fields that differ.
    for (const auto& [name, value] : fields)
      EXPECT_EQ(Cell(eno, name), value) << eno << " " << name;
  }
};

// Columns switching the schemes on: EPF, SOCSO, EIS, PCB, HRDF.
const std::string kSchemes = ", eepfyes, esocsoyes, eeisyes, epcbyes, hrdfyes";

// Eleven employees, each with a rule of its own, go through one run. The order of the steps
// matters: employee records and their leave, tax and benefit rows first, then Create, then the
// amounts typed into the open rows, then the run.
TEST_F(PayRowCalcTest, September2022ByHand) {
  Employee("E001", kSchemes + ", eallow, esocsorate", ", TRUE, TRUE, TRUE, FALSE, TRUE, 200, 1");
  Employee("E002", kSchemes + ", eallow, esocsorate, eeepfrate, erepfrate, ejoin",
           ", TRUE, TRUE, FALSE, FALSE, FALSE, 200, 2, 11, 13, '2022-09-16'");
  Employee("E003", kSchemes + ", eallow, esocsorate, epfpart, eleft",
           ", TRUE, TRUE, TRUE, FALSE, TRUE, 200, 0, 'E', '2022-09-10'");
  Employee("E004", kSchemes + ", ebasic, esocsorate, eeepfrate, erepfrate",
           ", TRUE, TRUE, TRUE, FALSE, FALSE, 2600, 1, 11, 13");
  Employee("E005", kSchemes + ", ebasic, esocsorate, eeepfrate, erepfrate, fixedotrate",
           ", TRUE, TRUE, TRUE, FALSE, TRUE, 3100, 1, 11, 13, TRUE");
  // Overtime uses ebasic4ot: 2,080 / 26 days / 8 hours = 10.00, and 8 hours x 1.5 = 120.00. EPF
  // counts 8,000 + 1,000 bonus + 100 ATTEND = 9,100, of which 11% is 1,001. P is 60,000 - 4,000 +
  // 8,400 x 4 + 1,270 - 9,000 - 4,000 - 3 x 2,000 - 500 - 300 = 71,070.
  Employee("E006",
           kSchemes +
               ", ebasic, ebasic4ot, esocsorate, eeepfrate, erepfrate, emstatus, "
               "enumchild",
           ", TRUE, TRUE, TRUE, TRUE, TRUE, 8000, 2080, 1, 11, 13, 'Married', 3");
  // The loan has 50 left of 1,000, less than the instalment of 100, so 50 is taken. The cp38
  // amount changes from 100 to the last amount of 60 because the last date falls in this month.
  Employee("E007",
           kSchemes +
               ", ebasic, enonresid, eloanyearmonth, eloanamt, eloanrepaid, eloanmonth, "
               "eloanmonths, eloanrepaidcnt, cp38, cp38lastamt, cp38lastdate",
           ", FALSE, FALSE, FALSE, TRUE, FALSE, 5000, TRUE, 202201, 1000, 950, 100, 10, 9, 100, "
           "60, '2022-09-30'");
  // With mancalc the contributions typed into the row below are kept instead of being looked up.
  Employee("E008", kSchemes + ", ebasic, mancalc, esocsorate",
           ", TRUE, TRUE, FALSE, FALSE, FALSE, 2000, TRUE, 1");
  // E009 has a brrecno and E010 is marked eomit; the month creation makes no pay row for either,
  // although their schemes are switched on.
  Employee("E009", kSchemes + ", ebasic, brrecno", ", TRUE, TRUE, TRUE, TRUE, TRUE, 2000, 1");
  Employee("E010", kSchemes + ", eomit", ", TRUE, TRUE, TRUE, TRUE, TRUE, TRUE");
  // A working wife gives no spouse relief, so s is 0 and empcat 3, where E006 has 4,000 and 2. The
  // 13,000 of relief is 9,000 plus 2 children x 2,000. Deductions are 660 + 25 + 10 + 413.50 =
  // 1,108.50, and the net pay is 6,000 - 1,108.50 = 4,891.50.
  Employee("E011",
           kSchemes +
               ", ebasic, esocsorate, eeepfrate, erepfrate, erep, emstatus, ewifework, "
               "enumchild",
           ", TRUE, TRUE, TRUE, TRUE, FALSE, 6000, 1, 11, 13, TRUE, 'Married', TRUE, 2");
  // Two days at 2,600 / 30 = 86.67 give 173.34. The daily amount is rounded before it is
  // multiplied; the unrounded product would be 173.33.
  Leave("E004", "UP", "2022-09-05", "2", "0");
  Leave("E004", "AV", "2022-09-15", "0", "300");
  Leave("E004", "AV", "2022-08-15", "0", "999");  // another month
  Leave("E005", "UP", "2022-09-06", "1", "0");
  // Income and deductions of the year from before this payroll: 60,000 becomes y and the 3,000 of
  // tax becomes x. Of the 4,500 of EPF only 4,000 counts, the limit for the year, which leaves k1
  // and k2 at 0.
  Sql("INSERT INTO tp3 (erecno, year, grosspay, epf, zakat, pcb) VALUES (" + Erecno("E006") +
      ", 2022, 60000, 4500, 0, 3000)");
  // Reliefs of an earlier month and of the current month are kept apart: July's 500 ends in lp and
  // September's 300 in lp1.
  Sql("INSERT INTO tp1 (erecno, monthyear) VALUES (" + Erecno("E006") + ", '202207')");
  // The highest record number is that of the tp1 row just inserted, so each tp1d line has to
  // follow its tp1 row before another one is added.
  Sql("INSERT INTO tp1d (tp1recno, amt) VALUES (" + Value("SELECT max(record) FROM tp1") +
      ", 500)");
  Sql("INSERT INTO tp1 (erecno, monthyear) VALUES (" + Erecno("E006") + ", '202209')");
  Sql("INSERT INTO tp1d (tp1recno, amt) VALUES (" + Value("SELECT max(record) FROM tp1") +
      ", 300)");
  // The electric amount shows in xbik and the residence amount in xvola. Both raise the month's
  // taxable income, y1 = 8,100 + 100 + 200 = 8,400, but not ttlincome, which stays at 9,370.
  Sql("INSERT INTO eaben (erecno, year, monthyear, electric, residence) VALUES (" + Erecno("E006") +
      ", 2022, '202209', 100, 200)");

  Create(202209);
  Row("E004", "ot10t=10, ot15t=5, ot20t=2");
  Row("E005", "ot10t=4, comm=200");
  Row("E006", "ot10t=8, foodallow=150, bonus=1000, zakat=50, otincome=100");
  // This line gives the 100 typed into otincome its income type. The calculation therefore lists
  // ATTEND by its code in xforpcb and applies that type's flags, counting it for EPF and HRDF too.
  Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" + PayinRecord("E006") + ", " +
      Value("SELECT record FROM inctype WHERE code='ATTEND'") + ", 100)");
  Row("E007", "bonus=1000");
  // Amounts the schemes would not all give by themselves are not needed here: what matters is that
  // they survive the run and enter the totals.
  Row("E008", "eeepf=220, erepf=260, eesocso=10, ersocso=35, pcbdeduct=0");
  Process();

  // Eleven employees less E009 and E010, who get no row.
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "9");
  // The wage is 3,000 + 200 = 3,200, in the band up to 4,000 for EPF and up to 5,000 for SOCSO.
  // Deductions are 440 + 20 + 8 = 468, and the employer pays 520 + 70 + 8 + 32 = 630. The daily
  // rate is 3,000 / 26 = 115.38 and the hourly rate an eighth of it.
  Expect("E001", {{"basic", "3000"},
                  {"allow", "200"},
                  {"eeepf", "440"},
                  {"erepf", "520"},
                  {"eesocso", "20"},
                  {"ersocso", "70"},
                  {"eeeis", "8"},
                  {"ereis", "8"},
                  {"hrdf", "32"},
                  {"pcbdeduct", "0"},
                  {"ttlincome", "3200"},
                  {"ttldeduct", "468"},
                  {"ttlemployer", "630"},
                  {"nettpay", "2732"},
                  {"xforepfamt", "3200"},
                  {"xdailyrateamt", "115.38"},
                  {"xhourlyrateamt", "14.42"},
                  {"xpcbcat", "CAT1"},
                  {"mtd", "0"}});
  // From the 16th on, 15 of 30 days are paid, so salary and allowance are halved. The fixed rates
  // replace the schedule: 11% and 13% of 1,600 are 176 and 208, where the band would give 220 and
  // 260. Category 2 leaves the employee's SOCSO at 0 and the employer's at 25.
  Expect("E002", {{"basic", "1500"},
                  {"unitamt", "1500"},
                  {"allow", "100"},
                  {"eeepf", "176"},
                  {"erepf", "208"},
                  {"eesocso", "0"},
                  {"ersocso", "25"},
                  {"eeeis", "0"},
                  {"hrdf", "0"},
                  {"ttlincome", "1600"},
                  {"ttldeduct", "176"},
                  {"ttlemployer", "233"},
                  {"nettpay", "1424"},
                  {"xproratedate", "Joined: 16/09/2022"},
                  {"xproratebasicamt", "1500"}});
  // The leaving day is paid: 10 of 30 days give 1,000 and 66.67. Part E takes half of 220 and 260.
  // An esocsorate of 0 leaves SOCSO at 0 and EIS too, although eeisyes is on.
  Expect("E003", {{"basic", "1000"},
                  {"allow", "66.67"},
                  {"eeepf", "110"},
                  {"erepf", "130"},
                  {"eesocso", "0"},
                  {"eeeis", "0"},
                  {"hrdf", "10.67"},
                  {"ttlincome", "1066.67"},
                  {"ttldeduct", "110"},
                  {"ttlemployer", "140.67"},
                  {"nettpay", "956.67"},
                  {"xproratedate", "Left: 10/09/2022"}});
  // The hourly rate is 2,600 / 26 / 8 = 12.50, so overtime is 10 x 18.75 + 5 x 25 + 2 x 37.50 =
  // 387.50. It counts in ttlincome and SOCSO and is taken off again as ovtdeduct. EPF is worked on
  // 2,600 - 173.34 = 2,426.66 and rounded up to whole units: 266.93 becomes 267 and 315.47 becomes
  // 316.
  Expect("E004", {{"basic", "2600"},
                  {"ot10tamt", "187.5"},
                  {"ot15tamt", "125"},
                  {"ot20tamt", "75"},
                  {"totalot", "387.5"},
                  {"ovtdeduct", "387.5"},
                  {"fooddeduct", "0"},
                  {"advance", "300"},
                  {"unpaidday", "2"},
                  {"unpaid", "173.34"},
                  {"eeepf", "267"},
                  {"erepf", "316"},
                  {"eesocso", "10"},
                  {"ersocso", "35"},
                  {"eeeis", "4"},
                  {"ereis", "4"},
                  {"hrdf", "0"},
                  {"ttlincome", "2987.5"},
                  {"ttldeduct", "1141.84"},
                  {"ttlemployer", "355"},
                  {"nettpay", "1845.66"},
                  {"xforsocsoamt", "2814.16"},
                  {"xunpaid", "(Basic / Days In Month) = 2,600.00 / 30) = 86.67 x 2.00 days"}});
  // EPF counts salary and commission less unpaid leave, 3,196.67, giving 351.63 and 415.57,
  // rounded up to 352 and 416. HRDF leaves the commission out: 1% of 3,100 - 103.33 is 29.97.
  Expect("E005", {{"ot10tamt", "40"},
                  {"ovtdeduct", "40"},
                  {"unpaid", "103.33"},
                  {"eeepf", "352"},
                  {"erepf", "416"},
                  {"eesocso", "20"},
                  {"ersocso", "70"},
                  {"eeeis", "8"},
                  {"ereis", "8"},
                  {"hrdf", "29.97"},
                  {"ttlincome", "3340"},
                  {"ttldeduct", "523.33"},
                  {"ttlemployer", "523.97"},
                  {"nettpay", "2816.67"},
                  {"xotratenorm", "4.00 x 10.00"},
                  {"xunpaid", "(Basic / Days In Month) = 3,100.00 / 30) = 103.33 x 1.00 day"}});
  // Pay of September 2022 is taxed at the rates of 2022: P 71,070 in the
  // band of 70,000 at 21% plus 4,400; Pnom 69,800 in that of 50,000 at 13%
  // plus 1,800.
  Expect("E006", {{"basic", "8000"},
                  {"xdailyrateotamt", "80"},
                  {"xhourlyrateotamt", "10"},
                  {"ot10tamt", "120"},
                  {"fooddeduct", "150"},
                  {"ovtdeduct", "120"},
                  {"eeepf", "1001"},
                  {"erepf", "1183"},
                  {"eesocso", "25"},
                  {"ersocso", "86"},
                  {"eeeis", "10"},
                  {"ereis", "10"},
                  {"hrdf", "81"},
                  {"xforpcbamt", "9370"},
                  {"xfornormincamt", "8100"},
                  {"xforaddincamt", "1270"},
                  {"xforpcb", "allow+basic+bonus+comm+foodallow+totalot+ATTEND-unpaid"},
                  {"xpcbcat", "CAT2K3"},
                  {"y", "60000"},
                  {"k", "4000"},
                  {"y1", "8400"},
                  {"k1", "0"},
                  {"y2", "8400"},
                  {"k2", "0"},
                  {"n", "3"},
                  {"yt", "1270"},
                  {"kt", "0"},
                  {"d", "9000"},
                  {"s", "4000"},
                  {"cunit", "2000"},
                  {"c", "3"},
                  {"lp", "500"},
                  {"lp1", "300"},
                  {"p", "71070"},
                  {"pnom", "69800"},
                  {"m", "70000"},
                  {"r", "21"},
                  {"b", "4400"},
                  {"z", "0"},
                  {"x", "3000"},
                  {"epflimit", "4000"},
                  {"empcat", "2"},
                  {"mnom", "50000"},
                  {"rnom", "13"},
                  {"bnom", "1800"},
                  {"znom", "0"},
                  {"xnom", "3000"},
                  {"k2nom", "0"},
                  {"mtdnomaddyear", "4624.7"},
                  {"mtdgross", "4624.7"},
                  {"mtdnomgross", "343.5"},
                  {"mtdnommonth", "343.5"},
                  {"mtdnomnet", "293.5"},
                  {"mtdnomyear", "4174"},
                  {"mtdaddmonthgross", "450.7"},
                  {"mtdaddmonth", "450.7"},
                  {"mtd", "794.2"},
                  {"mtdnet", "794.2"},
                  {"pcbdeduct", "794.2"},
                  {"xbik", "100"},
                  {"xvola", "200"},
                  {"ttlincome", "9370"},
                  {"ttldeduct", "2100.2"},
                  {"ttlemployer", "1360"},
                  {"nettpay", "7269.8"}});
  // A non-resident pays the flat rate on the whole income, bonus included: 30% of 6,000 = 1,800,
  // with no reliefs. Deductions are 1,800 + 50 + 60 = 1,910. The instalment number is the nine
  // already repaid plus this one.
  Expect("E007", {{"mtd", "1800"},
                  {"mtdnet", "1800"},
                  {"pcbdeduct", "1800"},
                  {"nonresidtaxprct", "30"},
                  {"loanrepay", "50"},
                  {"xloanrepay", "Instalment: 10/10"},
                  {"cp38", "60"},
                  {"eeepf", "0"},
                  {"ttlincome", "6000"},
                  {"ttldeduct", "1910"},
                  {"ttlemployer", "0"},
                  {"nettpay", "4090"}});
  // Totals are still computed from the typed amounts: 220 + 10 = 230 off the pay and 260 + 35 =
  // 295 for the employer. The text in xforepf stays empty, as no EPF wage was worked out.
  Expect("E008", {{"basic", "2000"},
                  {"eeepf", "220"},
                  {"erepf", "260"},
                  {"eesocso", "10"},
                  {"ersocso", "35"},
                  {"ttlincome", "2000"},
                  {"ttldeduct", "230"},
                  {"ttlemployer", "295"},
                  {"nettpay", "1770"},
                  {"xforepf", ""}});
  // On fixed rates the EPF relief is the 660 deducted, not the schedule's
  // 1,100: P = (6,000 - 660) x 4 - 13,000 = 8,360; (8,360 x 15% + 400) / 4.
  Expect("E011", {{"eeepf", "660"},
                  {"erepf", "780"},
                  {"eesocso", "25"},
                  {"ersocso", "86"},
                  {"eeeis", "10"},
                  {"k1", "660"},
                  {"k2", "660"},
                  {"k2nom", "660"},
                  {"s", "0"},
                  {"p", "8360"},
                  {"m", "0"},
                  {"r", "15"},
                  {"b", "400"},
                  {"empcat", "3"},
                  {"mtd", "413.5"},
                  {"mtdnet", "413.5"},
                  {"pcbdeduct", "413.5"},
                  {"xpcbcat", "CAT3K2"},
                  {"ttlincome", "6000"},
                  {"ttldeduct", "1108.5"},
                  {"ttlemployer", "876"},
                  {"nettpay", "4891.5"}});
  // An empty basic means that there is no row, in line with the count of nine above.
  for (const char* eno : {"E009", "E010"}) EXPECT_EQ(Cell(eno, "basic"), "") << eno;
}

// The three employees have the same pay and contributions and differ in family status alone, so
// the differences in net pay come from the column of pcbtbl each one is taxed by. The mtd field
// stays 0, since the formula of the September test is not used for August.
TEST_F(PayRowCalcTest, August2022TakesTheTableTaxAndApril2021DeductsHrdf) {
  const std::string columns = kSchemes + ", eallow, esocsorate, emstatus, ewifework, enumchild";
  Employee("E001", columns, ", TRUE, TRUE, TRUE, TRUE, TRUE, 200, 1, 'Single', FALSE, 0");
  Employee("E002", columns, ", TRUE, TRUE, TRUE, TRUE, TRUE, 200, 1, 'Married', FALSE, 3");
  Employee("E003", columns, ", TRUE, TRUE, TRUE, TRUE, TRUE, 200, 1, 'Married', TRUE, 2");
  Create(202208);
  Process();
  // EPF 440 of 3,200.00; PCB wage 3,200.00 - SOCSO 20 - EPF 440 = 2,740.
  for (const auto& [eno, pcb, deduct, nett] :
       {std::tuple{"E001", "50", "518", "2682"}, std::tuple{"E002", "10", "478", "2722"},
        std::tuple{"E003", "20", "488", "2712"}}) {
    Expect(eno, {{"eeepf", "440"},
                 {"eesocso", "20"},
                 {"eeeis", "8"},
                 {"hrdf", "32"},
                 {"pcbdeduct", pcb},
                 {"mtd", "0"},
                 {"ttldeduct", deduct},
                 {"ttlemployer", "630"},
                 {"nettpay", nett}});
  }
  // August's rows have to go before April is created, so that the lookups by employee find a
  // single open row.
  Sql("UPDATE payin SET monthend=TRUE");
  Sql("DELETE FROM payin");
  // Without the tax, April's figures show the HRDF change alone: 440 + 20 + 8 + 32 = 500 is
  // deducted, and the employer's 598 is the 630 of August less those 32.
  Sql("UPDATE empdata SET epcbyes=FALSE");
  Create(202104);
  Process();
  // Before 202105 HRDF is the employee's deduction.
  Expect("E001",
         {{"hrdf", "32"}, {"ttldeduct", "500"}, {"ttlemployer", "598"}, {"nettpay", "2700"}});
}

TEST_F(PayRowCalcTest, UnpaidLeaveCountsOverThePreferredDates) {
  Employee("E001", "", "");
  Create(202209);
  // The period runs from 26 August to 25 September, so the leave of 29 August counts in
  // September's pay while that of 28 September does not. Counting by calendar month would also
  // find one day, but the other one; the date checked at the end shows which period was used.
  Sql("UPDATE prefer SET uplvedate1='2022-08-26', uplvedate2='2022-09-25'");
  Leave("E001", "UP", "2022-08-29", "1", "0");
  Leave("E001", "UP", "2022-09-28", "1", "0");  // after the period
  Process(true);
  // 3,000.00 / 30 days of September.
  Expect("E001", {{"unpaidday", "1"}, {"unpaid", "100"}, {"nettpay", "2900"}});
  // The start of the period is stored on the pay row too, so the row itself shows what its unpaid
  // days were counted over.
  EXPECT_EQ(Cell("E001", "uplvedate1"), "26/08/2022");
}

// A money column ends as the computed amount whatever it held before the
// run: NULL, another amount or that amount already.
TEST_F(PayRowCalcTest, MoneyColumnsEndAsComputedWhateverTheyHeld) {
  Employee("E001", "", "");
  Create(202209);
  struct TCase {
    const char* name;
    const char* column;
    const char* before;
    const char* after;
  };
  // Covers the ways a stored value can relate to the computed one. The employee has no schemes and
  // no overtime, so both overtime columns compute to 0, the daily rate is 3,000 / 26 = 115.38 and
  // the net pay is the full salary.
  const TCase cases[] = {{"NullBecomesZero", "ot30tamt", "NULL", "0"},
                         {"AmountBecomesZero", "ot1damt", "12.5", "0"},
                         {"NullBecomesAmount", "xdailyrateamt", "NULL", "115.38"},
                         {"AmountBecomesAnother", "nettpay", "1", "3000"},
                         {"SameAmountStays", "basic", "3000", "3000"}};
  for (const TCase& c : cases) Row("E001", std::string(c.column) + "=" + c.before);
  Process();
  for (const TCase& c : cases) {
    EXPECT_EQ(Cell("E001", c.column), c.after) << c.name;
    // NULL is checked apart from the text, so that an unwritten column cannot pass for a zero. The
    // table holds a single row, which makes the count that row's own.
    EXPECT_EQ(Value(std::string("SELECT count(*) FROM payin WHERE ") + c.column + " IS NULL"), "0")
        << c.name;
  }
}

// Row after row: an amount the row before was written with, or read
// with, says nothing of what this row holds. Each column here is read by
// the calculation and written with 0 in every row.
TEST_F(PayRowCalcTest, MoneyColumnsEndAsComputedRowAfterRow) {
  struct TCase {
    const char* name;
    const char* eno;
    const char* before;
  };
  // The order of the cases is part of the test: each name describes a row in relation to the one
  // before it. The stored amounts run 0, 12.5, NULL, 7, 0 while 0 is computed each time, so a
  // comparison with a value left from the previous row would show.
  const TCase cases[] = {{"HoldsTheAmount", "E001", "0"},
                         {"HoldsAnotherAfterARowThatHeldIt", "E002", "12.5"},
                         {"HoldsNothing", "E003", "NULL"},
                         {"HoldsAnotherAfterAnEmptyRow", "E004", "7"},
                         {"HoldsTheAmountAfterAnother", "E005", "0"}};
  for (const TCase& c : cases) Employee(c.eno, "", "");
  Create(202209);
  for (const TCase& c : cases)
    Row(c.eno, std::string("ot1damt=") + c.before + ", hrdf=" + c.before);
  Process();
  for (const TCase& c : cases) {
    EXPECT_EQ(Cell(c.eno, "ot1damt"), "0") << c.name;
    EXPECT_EQ(Cell(c.eno, "hrdf"), "0") << c.name;
  }
}

// A handler of a column written earlier in the row may change a column
// the calculation read: the later column still ends as computed.
TEST_F(PayRowCalcTest, MoneyColumnsEndAsComputedAfterAHandlerChangedThem) {
  Employee("E001", "", "");
  Create(202209);
  Row("E001", "hrdf=0");
  // The table must be open before a handler can be set on one of its fields.
  Open();
  int handled = 0;
  // Writing the allowance makes hrdf 99 after the calculation has read it as 0. The computed
  // amount is 0 as well, so leaving out the write because the value read was equal would keep the
  // 99.
  Payin.FieldByName("allow")->OnChange = [&](tolvan::TField&) {
    ++handled;
    Payin.FieldByName("hrdf")->SetAsCurrency(tolvan::Currency(int32_t{99}));
  };
  Process();
  // The handler refers to a local variable of this test, while the field belongs to the fixture
  // and is used again when the tables close, so it is taken off first.
  Payin.FieldByName("allow")->OnChange = nullptr;
  // Makes sure that the handler ran; without it, the check of hrdf would pass and prove nothing.
  EXPECT_GT(handled, 0);
  EXPECT_EQ(Cell("E001", "hrdf"), "0");
}

// Each amount written holds the very bytes the field's own conversion
// stores for it. An amount packed at another precision would read back as
// the same amount, so only the bytes show it.
TEST_F(PayRowCalcTest, MoneyColumnsHoldTheBytesOfTheFieldsOwnConversion) {
  Employee("E001", kSchemes, ", TRUE, TRUE, TRUE, TRUE, TRUE");
  Create(202209);
  // Gives the run overtime and a bonus to compute with, and a net pay that has to be replaced by
  // another amount.
  Row("E001", "ot10t=2, bonus=100, nettpay=1");
  Process();
  // Reads the row as it was stored and puts it in edit mode, which setting a field requires.
  Payin.Refresh();
  Payin.First();
  Payin.Edit();
  for (int i = 0; i < Payin.FieldCount(); ++i) {
    tolvan::TField& field = *Payin.Fields()[i];
    // Empty fields are left out because they hold no amount whose bytes could be compared.
    if (field.DataType() != tolvan::ftBCD || field.IsNull()) continue;
    std::vector<uint8_t> stored(static_cast<size_t>(field.DataSize()));
    std::vector<uint8_t> converted(stored.size());
    field.GetData(stored.data(), true);
    // Setting the field to its own amount sends it through the field's conversion. The amount
    // stays the same, so a difference between the two buffers can come only from how it was
    // packed.
    field.SetAsCurrency(field.AsCurrency());
    field.GetData(converted.data(), true);
    EXPECT_EQ(stored, converted) << field.FieldName();
  }
  // The values set in the loop served the comparison alone and are dropped.
  Payin.Cancel();
}

// Earlier months of the year count in the tax deduction as this month
// does: a tax-exempt allowance paid every month changes nothing, and a
// benefit in kind of January counts in the year's income from February on.
TEST_F(PayRowCalcTest, EarlierMonthsCountTheirTaxableIncomeAndBenefitsOnly) {
  Sql("INSERT INTO inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
      "mapfield) VALUES ('EXEMPT', 'Exempt Allowance', 'Exempt', FALSE, FALSE, FALSE, FALSE, "
      "FALSE, 'otincome')");
  const std::string exempt = Value("SELECT record FROM inctype WHERE code='EXEMPT'");
  // E002 is the plain case the others are measured against: E001 adds an exempt allowance each
  // month and E003 a benefit in January.
  for (const char* eno : {"E001", "E002", "E003"})
    Employee(eno, kSchemes + ", ebasic, esocsorate", ", TRUE, TRUE, TRUE, TRUE, FALSE, 5500, 1");
  Sql("INSERT INTO eaben (erecno, year, monthyear, carnfuel, residence) VALUES (" + Erecno("E003") +
      ", 2023, '202301', 200, 100)");
  // Each pass creates, processes and closes one month, so the next one finds the earlier months as
  // closed rows and adds them up for y.
  for (int32_t month = 202301; month <= 202304; ++month) {
    SCOPED_TRACE(month);
    Create(month);
    // The type is known only from this line. Without it, the 500 in otincome would not be tied to
    // the exempt type, whose PCB flag is off.
    Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" + PayinRecord("E001") + ", " +
        exempt + ", 500)");
    Row("E001", "otincome=500");  // the lines' sum, as the pay entry keeps it
    Process();
    EXPECT_EQ(Cell("E001", "y"), Cell("E002", "y"));
    EXPECT_EQ(Cell("E001", "pcbdeduct"), Cell("E002", "pcbdeduct"));
    // The allowance is still paid and counted as income, 5,500 + 500, although it leaves y and the
    // tax equal to those of E002.
    EXPECT_EQ(Cell("E001", "ttlincome"), "6000");
    // January's 300 of benefits: in this month's income, then in the year's.
    const std::string earlier =
        month == 202301 ? "0" : std::to_string((month - 202301) * 5500 + 300);
    EXPECT_EQ(Cell("E003", "y"), earlier);
    // Closing the month makes its rows part of the year's earlier income and leaves the next
    // month's rows as the only open ones.
    Sql("UPDATE payin SET monthend=TRUE WHERE NOT monthend");
  }
}

// Employees of 60 or over whose record still carries the schemes of younger
// employees are listed once, after the run; the amounts are not changed.
TEST_F(PayRowCalcTest, ProcessingListsOlderEmployeesToCheckOnce) {
  // E001 carries all the settings of a younger employee and E002 none of them. E003 has the same
  // settings as E001 but is under 60. E004 has only EIS switched on, and E005 has EPF on with an
  // empty part; either one is enough to be listed.
  const std::string columns = kSchemes + ", ebdate, epfpart, esocsorate";
  Employee("E001", columns, ", TRUE, TRUE, TRUE, FALSE, FALSE, '1950-05-01', 'A', 1");
  Employee("E002", columns, ", TRUE, TRUE, FALSE, FALSE, FALSE, '1950-05-01', 'E', 2");
  Employee("E003", columns, ", TRUE, TRUE, TRUE, FALSE, FALSE, '1990-05-01', 'A', 1");
  Employee("E004", columns, ", FALSE, FALSE, TRUE, FALSE, FALSE, '1955-05-01', 'E', 2");
  Employee("E005", columns, ", TRUE, FALSE, FALSE, FALSE, FALSE, '1950-05-01', '', 2");
  Create(202602);
  Open();
  const TPayTables tables{Payin, EmpdataRef, Prefer};
  // Run is called directly instead of through Process because the test needs the warning in its
  // result.
  TMonthProcess process(Data, tables);
  const TProcessMonth month = ProcessMonthOf("202602");
  const TMonthProcessResult result =
      process.Run(month.monthStart, month.monthEnd,
                  MakePayRowCalculation(Data, tables, month.monthStart, month.monthEnd));
  ASSERT_TRUE(result.done) << result.message;
  EXPECT_EQ(result.warning, std::string(kOlderEmployeesText) + "E001, E004, E005");
  // Still the full share of part A for 3,000, not the half of part E: being listed does not change
  // how the row is computed.
  EXPECT_EQ(Cell("E001", "eeepf"), "330");
  // With these settings corrected for everyone, the second run has nobody to list. It uses the
  // same process object, so the empty warning also shows that no names are carried over from the
  // first run.
  Sql("UPDATE empdata SET epfpart='E', esocsorate=2, eeisyes=FALSE");
  const TMonthProcessResult again =
      process.Run(month.monthStart, month.monthEnd,
                  MakePayRowCalculation(Data, tables, month.monthStart, month.monthEnd));
  EXPECT_EQ(again.warning, "");
}

// Processing again after changes gives what processing with the changes
// made first gives.
TEST_F(PayRowCalcTest, ReprocessingAfterAChangeEqualsProcessingWithIt) {
  Employee("E001", kSchemes + ", eallow, esocsorate", ", TRUE, TRUE, TRUE, TRUE, TRUE, 200, 1");
  Employee("E002", kSchemes + ", ebasic, esocsorate, eeepfrate, erepfrate",
           ", TRUE, TRUE, TRUE, TRUE, FALSE, 4200, 2, 11, 13");
  Employee("E003", kSchemes + ", ums, dailyrate, esocsorate",
           ", TRUE, TRUE, TRUE, FALSE, TRUE, 'DAILY', 120, 1");
  // Each column set in the first variant is set again in the changed one. A column set only before
  // the change would keep its old value in the reprocessed row and make the two results differ for
  // no fault of the calculation.
  const auto rowInputs = [&](bool changed) {
    Row("E001", changed ? "ot10t=6, bonus=700" : "ot10t=2, bonus=100");
    Row("E002", changed ? "ot15t=3, comm=50" : "ot15t=1");
    Row("E003", "qty=20");
  };
  // Touches each kind of source a run reads: employee records, leave and advances, an income
  // type's flags and the preferences. The reprocessed rows were created before these changes, so
  // they match only if the run reads the sources again.
  const auto change = [&] {
    Sql("UPDATE empdata SET ebasic=3300, epfpart='C' WHERE eno='E001'");
    Sql("UPDATE empdata SET esocsorate=1, eeepfrate=0, erepfrate=0, epfpart='E' WHERE eno='E002'");
    Sql("UPDATE empdata SET dailyrate=130 WHERE eno='E003'");
    Leave("E001", "UP", "2022-09-12", "1", "0");
    Leave("E002", "AV", "2022-09-20", "0", "250");
    Sql("UPDATE inctype SET hrdfyes=TRUE, epfyes=TRUE WHERE code='*OT'");
    Sql("UPDATE prefer SET otrateprctnorm=1.75, otrateprctsat=2.5, uplvebymonth=FALSE");
  };
  // Collects each pay row as one text of names and values, in employee order. The record number is
  // left out because the rows created the second time may get other numbers.
  const auto snapshot = [&] {
    std::vector<std::string> rows;
    tolvan::TTOLVANQuery query;
    query.SetSessionName("Default");
    query.SetDatabaseName("MyData");
    query.SetSQLText("SELECT * FROM payin ORDER BY erecno");
    query.Open();
    for (; !query.Eof(); query.Next()) {
      std::string row;
      for (int i = 0; i < query.FieldCount(); ++i) {
        const tolvan::TField* field = query.Fields()[i];
        if (field->FieldName() != "record")
          row += field->FieldName() + "=" + field->AsString() + ";";
      }
      rows.push_back(row);
    }
    return rows;
  };
  Create(202209);
  rowInputs(false);
  Process();
  change();
  rowInputs(true);
  Process();
  const std::vector<std::string> reprocessed = snapshot();
  // The second round starts from newly created rows with the changes already in place, and so has
  // nothing left from an earlier run.
  Sql("DELETE FROM payin");
  Create(202209);
  rowInputs(true);
  Process();
  const std::vector<std::string> fresh = snapshot();
  // Checks the number of rows first, as two empty results would be equal as well.
  ASSERT_EQ(reprocessed.size(), 3u);
  EXPECT_EQ(reprocessed, fresh);
}

}  // namespace
}  // namespace lumen
