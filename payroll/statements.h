// The statements the plain units of payroll/ run, by name: fixed texts as
// constants, texts built from values as functions. PayrollStatements lists
// them all (the built ones with representative values) for the test that
// prepares each against a company folder. The open payroll's contribution
// checks share core's statements (core/statements.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/datehelpers.h"
#include "core/statementtext.h"

namespace lumen {

// ---- Settings and checks -----------------------------------------------------
// The employees in payroll with an EPF rate of their own.
constexpr const char* kSqlEmployeesWithEpfRates =
    "select eno from empdata where (eeepfrate>0 or erepfrate>0) and (not eomit) and (eleft is "
    "null) ";
// Marks the open payroll as needing processing.
constexpr const char* kSqlMarkNeedToProcess = "update prefer set needtoproc=True";
// The company's statutory numbers.
constexpr const char* kSqlCompanyNumbers =
    "select coepfno, cosocsono, coitaxno, coitaxbranch from prefer";
// The open payroll's months, earliest first.
constexpr const char* kSqlOpenPayrollMonthsInOrder =
    "select distinct monthyear from payin where not monthend order by monthyear";

// ---- Employees and pay rows --------------------------------------------------
// An employee's record and name by number (:cEno); an employee's number by
// record (:nRecord).
constexpr const char* kSqlEmployeeByNumber = "select record, ename from empdata where eno=:cEno";
constexpr const char* kSqlEmployeeNumber = "select eno from empdata where record=:nRecord";
// What a pay row takes from its employee (:cEno).
constexpr const char* kSqlPayEmployeeByNumber =
    "select record, ename, eomit, otpayable, mancalc, ebasic, eallow, ums, unitrate, dailyrate, "
    "hourlyrate, monthlyrate, eeepfrate, erepfrate from empdata where eno=:cEno";
// Another pay row than :nRecord of the employee (:nErecno) and month
// (:cMonthyear).
// Employees of the open payroll whom processing found 60 or over and whose
// record still has a scheme of younger employees: EPF part A, B or D,
// SOCSO category 1 or EIS.
constexpr const char* kSqlOlderEmployeesToCheck =
    "select eno from empdata where record in (select erecno from payin where not monthend and "
    "xage>=60) and ((eepfyes and (epfpart is null or epfpart in ('', 'A', 'B', 'D'))) or "
    "(esocsoyes and esocsorate=1) or eeisyes) order by eno";
// The month and employee a stored pay row (:nRecord) holds.
constexpr const char* kSqlPayRowKey = "select monthyear, erecno from payin where record=:nRecord";
constexpr const char* kSqlOtherPayOfMonth =
    "select record, monthend from payin where monthyear=:cMonthyear and erecno=:nErecno and "
    "record<>:nRecord";
// An employee's archived pay rows (:nErecno).
constexpr const char* kSqlArchivedPayOfEmployee =
    "select record from payin where monthend and erecno=:nErecno";
// An employee's benefits in kind of a month (:nErecno, :cMonthyear).
constexpr const char* kSqlBenefitsOfMonth =
    "select record from eaben where erecno=:nErecno and monthyear=:cMonthyear";
// The open payroll's rows, by month.
constexpr const char* kSqlOpenPayRowsByMonth =
    "select record, monthyear from payin where not monthend order by monthyear";
// The open payroll's rows.
constexpr const char* kSqlOpenPayRows = "select record from payin where not monthend";
// The months of the open payroll, or of every pay row when `archived`.
std::string PayrollMonthSql(bool archived);
// Whether a month (yyyymm) is archived.
std::string MonthArchivedSql(const std::string& monthyear);
// The days and amounts of one type of leave dated from..to, per employee.
std::string LeaveSumsSql(TDateTime from, TDateTime to, const char* trantype);

// ---- Other-income lines ------------------------------------------------------
// A pay row's other-income lines (:nPayinrecno), by income code.
constexpr const char* kSqlPayLines =
    "select a.record, a.increcno, a.\"desc\", a.amt, b.code, b.name from payin2 a left join "
    "inctype b on (a.increcno=b.record) where a.payinrecno=:nPayinrecno order by b.code";
// An income type by its code (:cCode).
constexpr const char* kSqlIncomeTypeByCode = "select record, name from inctype where code=:cCode";
// Removes a pay row's lines (:nPayinrecno); adds one line to a pay row.
constexpr const char* kSqlDeletePayLines = "delete from payin2 where payinrecno=:nPayinrecno";
constexpr const char* kSqlInsertPayLine =
    "insert into payin2 (payinrecno, increcno, \"desc\", amt) values (:nPayinrecno, :nIncrecno, "
    ":cDesc, :nAmt)";

// ---- Removing pay rows -------------------------------------------------------
// A pay row by its record (:nRecord).
constexpr const char* kSqlDeletePayRow = "delete from payin where record=:nRecord";
// The open payroll's lines and rows.
constexpr const char* kSqlDeleteOpenPayLines =
    "delete from payin2 where payinrecno in (select record from payin where not monthend) ";
constexpr const char* kSqlDeleteOpenPayRows = "delete from payin where not monthend ";
// An employee's archived lines and rows (:nErecno).
constexpr const char* kSqlDeleteArchivedPayLines =
    "delete from payin2 where payinrecno in (select record from payin where monthend and "
    "erecno=:nErecno)";
constexpr const char* kSqlDeleteArchivedPayRows =
    "delete from payin where monthend and erecno=:nErecno ";
// One pay row and its lines, by the row's record.
std::string DeletePayLinesSql(int32_t record);
std::string DeletePayRowSql(int32_t record);

// ---- Statutory files ---------------------------------------------------------
// The PCB file: the employer and the rows with PCB or CP38.
constexpr const char* kSqlPcbEmployer = "select coitaxno, cohqitaxno from prefer";
constexpr const char* kSqlPcbRows =
    "select b.enewicno, b.eoldicno, b.ename, b.eno, b.eitaxno, b.epassport, b.ewifecode, c.code as "
    "ecountrycode, a.cp38, a.pcbdeduct from payin a left join empdata b on (a.erecno=b.record) "
    "left join country c on (b.ecountryrecno=c.record) where (a.cp38>0.00 or a.pcbdeduct>0.00) and "
    "(not a.monthend) order by b.ename ";
// The Socso and EIS files: the settings and the rows with contributions.
constexpr const char* kSqlSocsoSettings =
    "select conumber, cosocsono, expsocfile, expeisfile from prefer";
constexpr const char* kSqlSocsoRows =
    "select b.enewicno, b.eoldicno, upper(b.ename) as ename, b.eno, b.esocsono, b.ejoin, b.eleft, "
    "a.eesocso, a.ersocso, a.eeeis, a.ereis from payin a left join empdata b on "
    "(a.erecno=b.record) where not a.monthend and (a.eesocso>0 or a.ersocso>0 or a.eeeis>0 or "
    "a.ereis>0) order by ename ";
// The EPF file: the settings and the rows with contributions.
constexpr const char* kSqlEpfSettings =
    "select epfformname, cocontact, cnbranch, coepfno, expepffile from prefer";
constexpr const char* kSqlEpfRows =
    "select b.enewicno, b.eoldicno, upper(b.ename) as ename, b.eno, b.eepfno, b.eepfinit, a.eeepf, "
    "a.erepf from payin a left outer join empdata b on (a.erecno=b.record) where (a.eeepf>0 or "
    "a.erepf>0) and (not a.monthend) order by ename ";

// ---- Archiving and clearing the payroll ---------------------------------------
// The open payroll's rows counted; the rows of the months from..to (yyyymm)
// counted.
constexpr const char* kSqlOpenPayRowCount =
    "select count(record) as nCount from payin where not monthend";
std::string PayRowCountOfMonthsSql(int32_t fromYearMonth, int32_t toYearMonth);
// The latest archived month.
constexpr const char* kSqlLastArchivedMonth =
    "select max(monthyear) as cMonthyear from payin where monthend";
// The loan instalments of the open payroll; of an archived month (yyyymm).
constexpr const char* kSqlOpenLoanInstalments =
    "select erecno, loanrepay from payin where not monthend";
// The instalments of an archived month (yyyymm), each with noformula: set on
// the rows month-end archived and booked.
std::string ArchivedLoanInstalmentsSql(const std::string& monthyear);
// Archives the open payroll, marking each row (noformula, which no
// calculation reads) as archived and booked by month-end; takes an archived
// month (yyyymm) back, the marks with it.
constexpr const char* kSqlArchiveOpenPayroll =
    "update payin set monthend=True, noformula=True where not monthend";
std::string UnarchiveMonthSql(const std::string& monthyear);
// Advances, other leave and claims dated from..to.
std::string DeleteAdvancesSql(TDateTime from, TDateTime to);
std::string DeleteLeaveSql(TDateTime from, TDateTime to);
std::string DeleteClaimsSql(TDateTime from, TDateTime to);
// The lines and the rows of the months from..to (yyyymm).
std::string DeletePayLinesOfMonthsSql(const std::string& from, const std::string& to);
std::string DeletePayRowsOfMonthsSql(const std::string& from, const std::string& to);

// ---- What a processing run reads ---------------------------------------------
// Every income type, by code.
constexpr const char* kSqlIncomeTypesByCode = "select * from inctype order by code";
// The open payroll's other-income lines.
constexpr const char* kSqlOpenPayLineAmounts =
    "select payinrecno, increcno, amt from payin2 where payinrecno in "
    "(select record from payin where not monthend)";
// The sum of a leaveadv column over one type of entry dated from..to, per
// employee.
std::string LeaveColumnSumsSql(const char* trantype, TDateTime from, TDateTime to,
                               const char* column);
// A tax band table (taxtbl, taxtbl2), by band.
std::string TaxBandsSql(const char* table);
// The company deduction limits.
constexpr const char* kSqlCompanyDeductionLimits =
    "select code, limitamt from taxallow where cat='COMPDEDN'";
// The year's (yyyy) pay, EPF, zakat and PCB from earlier employers (tp3),
// per employee.
std::string EarlierPayOfYearSql(const std::string& year);
// The archived pay rows of the months from..to (yyyymm): total income, the
// normal, additional and exempt income of the breakdown, EPF, zakat, PCB.
std::string ArchivedPayOfMonthsSql(const std::string& from, const std::string& to);
// The deduction claims of a year (yyyy).
std::string DeductionClaimsOfYearSql(const std::string& year);
// The given columns of the benefits in kind of the months from..to (yyyymm).
std::string BenefitsOfMonthsSql(const std::string& columns, const std::string& from,
                                const std::string& to);

// ---- Rates ---------------------------------------------------------------------
// The EPF schedule the company uses: epfsch21 (employee rate 9%) or
// epfsch19.
std::string EpfScheduleSql(bool schedule21);

// ---- Tax records and benefits in kind ------------------------------------------
// An employee by number (:cEno), with what the tax record forms show.
constexpr const char* kSqlTaxEmployeeByNumber =
    "select record, eno, ename, coalesce(enewicno,eoldicno) as icno, epassport, eitaxno, "
    "enonresid, brrecno from empdata where eno=:cEno";
// TP3: the rows of an employee (:nErecno) and year (:nYear); insert, update,
// delete (:nRecord).
constexpr const char* kSqlTp3OfEmployeeYear =
    "select record from tp3 where erecno=:nErecno and year=:nYear and record>0";
constexpr const char* kSqlInsertTp3 =
    "insert into tp3 (erecno, year, prevemp1, prevemp1itaxno, prevemp2, prevemp2itaxno, prevemp3, "
    "prevemp3itaxno, grosspay, travelallow, childcareallow, freesample, perquisite, otherallow, "
    "epf, zakat, levy, pcb) values (:nErecno, :nYear, :cPrevemp1, :cPrevemp1itaxno, :cPrevemp2, "
    ":cPrevemp2itaxno, :cPrevemp3, :cPrevemp3itaxno, :nGrosspay, :nTravelallow, :nChildcareallow, "
    ":nFreesample, :nPerquisite, :nOtherallow, :nEpf, :nZakat, :nLevy, :nPcb); select "
    "lastautoinc('tp3') as lastrec from tp3";
constexpr const char* kSqlUpdateTp3 =
    "update tp3 set erecno=:nErecno, year=:nYear, prevemp1=:cPrevemp1, "
    "prevemp1itaxno=:cPrevemp1itaxno, prevemp2=:cPrevemp2, prevemp2itaxno=:cPrevemp2itaxno, "
    "prevemp3=:cPrevemp3, prevemp3itaxno=:cPrevemp3itaxno, grosspay=:nGrosspay, "
    "travelallow=:nTravelallow, childcareallow=:nChildcareallow, freesample=:nFreesample, "
    "perquisite=:nPerquisite, otherallow=:nOtherallow, epf=:nEpf, zakat=:nZakat, levy=:nLevy, "
    "pcb=:nPcb where record=:nRecord";
constexpr const char* kSqlDeleteTp3 = "delete from tp3 where record=:nRecord";
// The previous-employer claims of an employee (:nErecno) and month
// (:cMonthyear): the header, placeholders included; a new placeholder
// (:nRecord below 0); the claims' lines and headers removed.
constexpr const char* kSqlPrevEmpHeader =
    "select record from tp1 where erecno=:nErecno and monthyear=:cMonthyear and prevemp and "
    "type='tp1' order by record desc";
constexpr const char* kSqlInsertPrevEmpHeader =
    "insert into tp1 (record, erecno, monthyear, prevemp, type) values (:nRecord, :nErecno, "
    ":cMonthyear, True, 'tp1')";
constexpr const char* kSqlDeletePrevEmpLines =
    "delete from tp1d where tp1recno in (select record from tp1 where erecno=:nErecno and "
    "monthyear=:cMonthyear and prevemp)";
constexpr const char* kSqlDeletePrevEmpHeaders =
    "delete from tp1 where erecno=:nErecno and monthyear=:cMonthyear and prevemp";
constexpr const char* kSqlDeletePrevEmpPlaceholders =
    "delete from tp1 where erecno=:nErecno and monthyear=:cMonthyear and prevemp and record<0";
// TP1 headers: of an employee (:nErecno), month (:cMonthyear), type (:cType)
// and previous-employer flag (:lPrevemp); insert, update, delete.
constexpr const char* kSqlTp1OfEmployeeMonth =
    "select record from tp1 where erecno=:nErecno and monthyear=:cMonthyear and type=:cType and "
    "prevemp=:lPrevemp and record>0";
constexpr const char* kSqlInsertTp1 =
    "insert into tp1 (erecno, monthyear, prevemp, type) values (:nErecno, :cMonthyear, :lPrevemp, "
    ":cType); select lastautoinc('tp1') as lastrec from tp1";
constexpr const char* kSqlUpdateTp1 =
    "update tp1 set erecno=:nErecno, monthyear=:cMonthyear, prevemp=:lPrevemp, type=:cType where "
    "record=:nRecord";
constexpr const char* kSqlDeleteTp1 = "delete from tp1 where record=:nRecord";
// TP1 lines of a header (:nTp1recno): read, removed, one added.
constexpr const char* kSqlTp1Lines =
    "select a.record, a.allowrecno, a.amt, a.remarks, a.ismedins, b.cat, b.code, b.shortdesc "
    "from tp1d a left join taxallow b on (a.allowrecno=b.record) where a.tp1recno=:nTp1recno "
    "order by b.code";
constexpr const char* kSqlDeleteTp1Lines = "delete from tp1d where tp1recno=:nTp1recno";
constexpr const char* kSqlInsertTp1Line =
    "insert into tp1d (tp1recno, allowrecno, amt, remarks, ismedins) values (:nTp1recno, "
    ":nAllowrecno, :nAmt, :cRemarks, :lIsmedins)";
// A relief or claim code (:cCode).
constexpr const char* kSqlTaxallowByCode =
    "select record, cat, code, shortdesc, fulldesc, limittype, limitamt, expdate from taxallow "
    "where code=:cCode";
// The stored lines of a code (:nAllowrecno) under an employee's (:nErecno)
// headers of a year (:cYear) and type (:cType), with and without the
// header :nTp1recno.
constexpr const char* kSqlTp1CodeOfYear =
    "select tp1recno, amt from tp1d where allowrecno=:nAllowrecno and tp1recno in (select record "
    "from tp1 where erecno=:nErecno and left(monthyear,4)=:cYear and type=:cType)";
// Benefits in kind: an employee's (:nErecno) pay rows of a year (:cYear);
// the row :nRecord removed.
constexpr const char* kSqlPayOfEmployeeYear =
    "select record from payin where erecno=:nErecno and left(monthyear,4)=:cYear and record>0";
constexpr const char* kSqlDeleteBenefits = "delete from eaben where record=:nRecord";
// PCB 2: an employee's (:nErecno) PCB and CP38 of a year (:cYear); the rows
// of an employee and year (:nYear); every employee's PCB and CP38 of a year
// who has a PCB 2 row of that year; delete.
constexpr const char* kSqlPayPcbOfEmployeeYear =
    "select monthyear, pcbdeduct, cp38 from payin where left(monthyear,4)=:cYear and "
    "erecno=:nErecno";
constexpr const char* kSqlPcb2OfEmployeeYear =
    "select record from pcb2 where erecno=:nErecno and year=:nYear and record>0";
constexpr const char* kSqlPayPcbOfPcb2Year =
    "select a.erecno, a.monthyear, a.pcbdeduct, a.cp38, b.eno from payin a left join empdata b on "
    "(a.erecno=b.record) where left(a.monthyear,4)=:cYear and a.erecno in (select erecno from "
    "pcb2 where year=:nYear) order by a.erecno, a.monthyear";
constexpr const char* kSqlDeletePcb2 = "delete from pcb2 where record=:nRecord";
// The PCB 2 statements: insert, update by record, the amounts' update by
// employee and year.
std::string InsertPcb2Sql();
std::string UpdatePcb2Sql();
std::string UpdatePcb2AmountsSql();
// The parameter of a PCB 2 column: "n", "c" or "d" by its type, then the
// column's name with its first letter in upper case (":nJanpcbamt").
std::string Pcb2Param(const std::string& column);

// Every statement above with its database.
std::vector<TStatementText> PayrollStatements();

}  // namespace lumen
