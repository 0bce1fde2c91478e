/*
 * Holds a fixed, compile-time table of payroll and personnel SQL statements and looks them up by
 * name. A row of the table ties a query name to a database label, a flag, a list of typed
 * parameters and the SQL text; the parameter lists are small constant arrays that several rows may
 * share. Callers either walk the whole table through a span or ask for one entry by name, compared
 * without regard to letter case. Nothing here runs SQL or changes state, so both routes hand out
 * read-only views of the same static data. The link between a parameter list and its SQL is by
 * name alone, so the two must be edited together.
 */
#include "schema/queries.h"

#include <algorithm>
#include <cctype>

namespace lumen {

namespace {

using tolvan::ftBCD;
using tolvan::ftBoolean;
using tolvan::ftDate;
using tolvan::ftDateTime;
using tolvan::ftInteger;
using tolvan::ftString;

// Label carried by the rows that work on payroll and employee tables such as payin, empdata and
// leaveadv.
constexpr std::string_view kMyData = "MyData";
// Label for the rows that read mdaccess, country and pcbtbl. It does not claim the table name
// country for itself: qryEmplist joins a country table too, under the other label.
constexpr std::string_view kMyControl = "MyControl";

// Used by qryPaylst. The month names here are cMonyear1 and cMonyear2, not the cMonthyear1 and
// cMonthyear2 of kEnoRangeMonths, so the two lists cannot be merged without also editing the SQL.
// The SQL mentions the months before the employee numbers while this list has them after, so
// entries must be matched to placeholders by name, not by position.
constexpr QueryParamDef kPaylstParams[] = {
    {"cEno1", ftString}, {"cEno2", ftString}, {"cMonyear1", ftString}, {"cMonyear2", ftString}};
// Inclusive employee number range. The bounds are strings, so the range follows text order, in
// which "10" comes before "9". Giving the same value twice selects a single employee number, and a
// first bound above the second selects nothing.
constexpr QueryParamDef kEnoRange[] = {{"cEno1", ftString}, {"cEno2", ftString}};
// nTdedn1 and nTdedn2 bound the total of seven contribution and tax columns of a single payin row.
// The test stands in the where clause, so it acts on the monthly rows before they are grouped by
// employee. With bounds 0 and 100, an employee whose months total 80 and 120 is still listed, but
// the sums cover just the month of 80.
constexpr QueryParamDef kEpfsocpcbParams[] = {{"cEno1", ftString},       {"cEno2", ftString},
                                              {"cMonthyear1", ftString}, {"cMonthyear2", ftString},
                                              {"nTdedn1", ftBCD},        {"nTdedn2", ftBCD}};
// One month plus the month-end flag. The SQL tests a.monthend=:lMonthend, so passing false selects
// the rows whose flag is false; it does not switch the test off. Getting both kinds of row takes
// two runs, or a query built on kEnoRangeMonth.
constexpr QueryParamDef kEnoRangeMonthArchived[] = {
    {"cEno1", ftString}, {"cEno2", ftString}, {"cMonthyear", ftString}, {"lMonthend", ftBoolean}};
// dDatetaken is matched for equality, so this covers one day of leaveadv rows, and rows with an
// amount of zero or less are dropped as well.
constexpr QueryParamDef kAdvvrParams[] = {
    {"cEno1", ftString}, {"cEno2", ftString}, {"dDatetaken", ftDate}};
// cTrantype picks one kind of leaveadv row, for example 'AV', the value that qryPayvr2 selects and
// qryLvrep excludes. The year is an integer because it is compared with extract(year from
// a.datetaken), which makes the query cover a whole calendar year.
constexpr QueryParamDef kLeaveadvParams[] = {{"cTrantype", ftString}, {"nYear", ftInteger}};
// The flag is the sole filter of qryPaybrow, so the result spans all months and employees having
// that flag value, with the latest month first.
constexpr QueryParamDef kPaybrowParams[] = {{"lMonthend", ftBoolean}};
// Both dates are inclusive. The leave queries sharing this list divide leaveadv between them:
// qryPayvr2 keeps the 'AV' rows, while qryLvrep and qryPaylve leave them out. qryLvrep returns
// daystaken negated, so 2 days taken come back as -2, whereas qryPaylve returns the plain figure
// and puts the negated one in bfdays. qryOtcalc applies the same range to workdate in otcalc.
constexpr QueryParamDef kEnoRangeDates[] = {
    {"cEno1", ftString}, {"cEno2", ftString}, {"dDate1", ftDate}, {"dDate2", ftDate}};
// The months are integers here because they are compared with eloanyearmonth, unlike the string
// months used against payin.monthyear. qryLndet yields one row per matching employee record; seq,
// loanrepay, repaydate and monthend are constants in the select list, so they hold no repayment
// data as fetched.
constexpr QueryParamDef kLndetParams[] = {{"cEno1", ftString},
                                          {"cEno2", ftString},
                                          {"nYearmonth1", ftInteger},
                                          {"nYearmonth2", ftInteger}};
// No employee range: qryEa groups all employees with payin rows in these months. Its SQL says
// "into gemt2", so the rows go to a table of that name, and code that reads the figures depends on
// that name as well as on the column aliases.
constexpr QueryParamDef kEaParams[] = {{"cMonthyear1", ftString}, {"cMonthyear2", ftString}};
// Inclusive ranges of employees and months. qryOtallow adds up the months per employee, skipping
// payin rows without food allowance, allowance or overtime. qryPaylstotinc applies the ranges from
// the inside out: employee numbers give empdata records, those and the months give payin records,
// and those pick the payin2 rows.
constexpr QueryParamDef kEnoRangeMonths[] = {
    {"cEno1", ftString}, {"cEno2", ftString}, {"cMonthyear1", ftString}, {"cMonthyear2", ftString}};
// In qryEmpmove the one value serves two tests: joined in or before nYear, and not left before it.
// An empty eleft is turned into year 0, which the SQL accepts explicitly as not having left. For
// nYear 2020, someone who joined in 2018 and left in 2019 is excluded, while someone who left in
// 2020 or has no leaving date is included.
constexpr QueryParamDef kYear[] = {{"nYear", ftInteger}};
// Matched against clmrecno in clmtype2. It is a record number, not the claim type's code; qryClaim
// shows the same link by joining clmrecno to clmtype.record.
constexpr QueryParamDef kClaimType[] = {{"nClmrecno", ftInteger}};
// Inclusive range on claim.date. qryClmlst is the dated counterpart of qryClaim and derives
// lVerified and lApproved the same way, from a verifier or approver record number above zero, so a
// change to that rule belongs in both statements.
constexpr QueryParamDef kDates[] = {{"dDate1", ftDate}, {"dDate2", ftDate}};
// One month without a month-end test, so payin rows with either flag value can appear. qryDenom
// and qryBankpay split the positive net pay of the month by epayviabank: false goes to the note
// and coin list, true to the bank list. Changing that condition in one of them alone would let an
// employee show up twice or not at all.
constexpr QueryParamDef kEnoRangeMonth[] = {
    {"cEno1", ftString}, {"cEno2", ftString}, {"cMonthyear", ftString}};
// Exact match on ipadd, so the caller must pass the text in the same form in which the rows hold
// it.
constexpr QueryParamDef kTfilelstParams[] = {{"cIpadd", ftString}};
// An empdata record number, not the employee number eno. The left join keeps a recuremp row even
// when its recur entry is gone; its code, name and defamt are then null.
constexpr QueryParamDef kRecurempParams[] = {{"nErecno", ftInteger}};
// The year is a string because it is compared with left(monthyear,4), the first four characters of
// the month. qryEcp8d uses payin just to decide which employees appear, so someone paid in twelve
// months still gives one row. Its empcat is '1' for Single, '2' for Married with a spouse not
// working, and '3' otherwise. The money columns start as 0.00 constants.
constexpr QueryParamDef kEcp8dParams[] = {{"cYear", ftString}};
// Both bounds apply to starttime, so an entry that began before dStart is left out even if it runs
// past it. The values carry a time of day: a dEnd at midnight leaves out entries starting later
// that same day.
constexpr QueryParamDef kPlannerParams[] = {{"dStart", ftDateTime}, {"dEnd", ftDateTime}};
// Inclusive range of allowance codes in text order. Rows come back by cat first and then code, so
// the codes need not rise steadily through the result.
constexpr QueryParamDef kTaxallowParams[] = {{"cCode1", ftString}, {"cCode2", ftString}};
// Exact match on the type column; rows are then ordered by employee number and month.
constexpr QueryParamDef kTp1Params[] = {{"cType", ftString}};
// Picks the tp1d rows that share one tp1recno. Their descriptions and limits come from taxallow
// through allowrecno, and are null where no such allowance exists.
constexpr QueryParamDef kTp1dParams[] = {{"nTp1recno", ftInteger}};
// One category by exact match, where qryTaxallow filters the same table by a range of codes.
constexpr QueryParamDef kHelptaxallowParams[] = {{"cCat", ftString}};
// A payin record number. qryPaylstotinc confirms the link by matching payinrecno against
// payin.record, so this fetches the income lines of one payroll row.
constexpr QueryParamDef kPayin2Params[] = {{"nPayinrecno", ftInteger}};
// qryFrmpcb2 fills eicno with the first non-null of enewicno, eoldicno and epassport. A blank
// string is not null, so a blank enewicno would stop the fallback there.
constexpr QueryParamDef kFrmpcb2Params[] = {
    {"cEno1", ftString}, {"cEno2", ftString}, {"nYear", ftInteger}};

// An SQL text is built from adjacent literals that the compiler joins with nothing between them,
// so a piece must keep its trailing space or two words fuse. A placeholder such as :cEno1 has to
// appear in the row's parameter list, and {} marks a statement that takes none. Tests like
// record=-999 are there to get a result with the right columns and no rows. Many aliases over
// constants (0.00 as mctaken, False as selected) fix the name and type of columns that have no
// stored source, so renaming one changes the result's layout.
constexpr StoredQuery kQueries[] = {
    {"qrySrcdoc",
     kMyData,
     false,
     {},
     "select cast('' as char(50)) as filename from prefer where record=-999"},
    {"qryProcess",
     kMyData,
     false,
     {},
     "select monthyear from payin group by monthyear order by monthyear"},
    {"qryPaylst", kMyData, false, kPaylstParams,
     "select b.eno, b.ename, a.basic, a.allow, a.ot1d, a.ot2d, a.ot10t, a.ot15t, a.ot20t, a.ot30t, "
     "a.ot1damt, a.ot2damt, a.ot10tamt, a.ot15tamt, a.ot20tamt, a.ot10tamt+a.ot15tamt+a.ot20tamt "
     "as ttlot, a.eeeis, a.ereis, a.ovtdeduct, a.ot30tamt, a.advance, a.otincome, a.otincomerem, "
     "a.otdeduct, a.hrdf, a.otdeduct as ttlotdeduct, a.cp38, a.pcbdeduct+a.cp38 as pcbcp38, "
     "a.otdeductrem, a.unpaidday, a.unpaid, a.bonus, a.eeepf, a.erepf, a.eesocso, a.ersocso, "
     "a.pcbdeduct, a.ttlincome, a.ttldeduct, a.nettpay, a.ttlemployer, a.comm, a.loanrepay, "
     "b.eleft, a.foodallow, a.fooddeduct, a.monthyear, a.record from payin a, empdata b where "
     "a.monthyear>=:cMonyear1 and a.monthyear<=:cMonyear2 and a.erecno=b.record and (b.eno>=:cEno1 "
     "and b.eno<=:cEno2) order by b.eno"},
    {"qryEmplist", kMyData, true, kEnoRange,
     "select a.*, if(length(a.eadd1+a.eadd2+a.eadd3)=0,cast('' as char(50)), "
     "replace(',,',',',a.eadd1+', '+a.eadd2+', '+a.eadd3)) as cAdd, b.name as racename, c.code as "
     "cntrycode, c.name as cntryname, d.name as religion, e.code as brcode, e.name as brname from "
     "empdata a left join race b on (a.eracerecno=b.record) left join country c on "
     "(a.ecountryrecno=c.record) left join religion d on (a.ereligionrecno=d.record) left join "
     "branch e on (a.brrecno=e.record) where a.eno between :cEno1 and :cEno2 order by a.eno"},
    {"qryEpfsocpcb", kMyData, true, kEpfsocpcbParams,
     "select b.eno, b.ename, b.eoldicno, b.enewicno, b.eepfno, b.esocsono, "
     "if(sum(a.forepf)=0.00,sum(a.basic+a.bonus+a.comm+a.allow-a.unpaid),sum(forepf)) as epfcomp, "
     "if(sum(a.forsocso)=0.00,sum(a.basic+a.allow+a.ot1damt+a.comm+a.ot2damt+a.ot10tamt+ "
     "a.ot15tamt+a.ot20tamt+a.ot30tamt+a.foodallow-a.unpaid),sum(forsocso)) as soccomp, /* "
     "a.forepf as epfcomp, a.forsocso as soccomp, */ b.eitaxno, sum(a.eeepf) as eeepf, "
     "sum(a.erepf) as erepf, sum(a.eesocso) as eesocso, sum(a.ersocso) as ersocso, sum(a.eeeis) as "
     "eeeis, sum(a.ereis) as ereis, sum(a.pcbdeduct) as pcbdeduct, sum(a.eeepf+a.erepf) as tepf, "
     "sum(a.eesocso+a.ersocso) as tsocso, sum(a.eeeis+a.ereis) as teis, sum(a.pcbdeduct) as titax, "
     "a.eeepf+a.erepf+a.eesocso+a.ersocso+a.eeeis+a.ereis+a.pcbdeduct as tdedn from payin a, "
     "empdata b where a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) and a.monthyear "
     "between :cMonthyear1 and :cMonthyear2 /* and b.eleft is null */ and "
     "(a.eeepf+a.erepf+a.eesocso+a.ersocso+a.eeeis+a.ereis+ a.pcbdeduct between :nTdedn1 and "
     ":nTdedn2) group by b.eno order by b.eno"},
    {"qryOtvr", kMyData, true, kEnoRangeMonthArchived,
     "select b.eno, b.ename, b.enewicno, b.eoldicno, a.ot10t, a.ot15t, a.ot20t, a.ot30t, a.ot1d, "
     "a.ot2d, a.ot10tamt, a.ot15tamt, a.ot20tamt, a.ot30tamt, a.ot1damt, a.ot2damt, "
     "ot10tamt+ot15tamt+ot20tamt+ot30tamt+ot1damt+ ot2damt as totalot, a.monthyear, a.fooddeduct "
     "as foodallow from payin a, empdata b where a.erecno=b.record and (b.eno>=:cEno1 and "
     "b.eno<=:cEno2) and a.monthyear=:cMonthyear and a.monthend=:lMonthend and "
     "ot10tamt+ot15tamt+ot20tamt+ot30tamt+ot1damt+ot2damt+foodallow>0.00 order by eno"},
    {"qryAdvvr", kMyData, true, kAdvvrParams,
     "select b.eno, b.ename, b.enewicno, b.eoldicno, a.amount, a.datetaken from leaveadv a, "
     "empdata b where a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) and "
     "a.datetaken=:dDatetaken and a.amount>0.00 order by eno"},
    {"qryPayvr", kMyData, true, kEnoRangeMonthArchived,
     "select b.eno, b.ename, b.enewicno, b.eoldicno, a.basic, a.allow, a.ot10t, a.ot15t, a.ot20t, "
     "a.ot30t, a.ot1d, a.ot2d, a.ot10tamt, a.ot15tamt, a.ot20tamt, a.ot30tamt, a.ot1damt, "
     "a.ot2damt, a.monthyear, a.loanrepay, "
     "a.ot10tamt+a.ot15tamt+a.ot20tamt+a.ot30tamt+a.ot1damt+a.ot2damt as totalot, a.advance, "
     "a.otincome, a.otincomerem, a.otdeduct, a.otdeductrem, a.unpaidday, a.unpaid, a.bonus, "
     "a.eeepf, a.erepf, a.eesocso, a.ersocso, a.eeeis, a.ereis, a.hrdf, a.cp38, a.ums, a.qty, "
     "a.unitamt, a.eeepfrate, a.erepfrate, a.monthend, a.record, a.pcbdeduct, a.comm, a.ttlincome, "
     "a.ttldeduct, a.ttlemployer, a.nettpay, b.eloanmonths, b.eloanrepaidcnt, a.foodallow, "
     "a.fooddeduct from payin a, empdata b where a.erecno=b.record and (b.eno>=:cEno1 and "
     "b.eno<=:cEno2) and a.monthyear=:cMonthyear and a.monthend=:lMonthend order by eno"},
    {"qryTemp", kMyData, true, {}, ""},
    {"qryLeaveadv", kMyData, false, kLeaveadvParams,
     "select a.trantype, a.datetaken, a.daystaken, a.remarks, a.amount, b.ename, b.eno, a.erecno, "
     "a.record , b.brrecno from leaveadv a, empdata b where trantype=:cTrantype and "
     "a.erecno=b.record and (extract(year from a.datetaken)=:nYear) order by datetaken"},
    {"qryLeavebal", kMyData, true, kEnoRange,
     "select record, eno, ename, enewicno, eoldicno, ejoin, emedical, eannual, 0.00 as mctaken, "
     "0.00 as antaken, 0.00 as uptaken from empdata where eno>=:cEno1 and eno<=:cEno2 and eleft is "
     "null and (emedical>0.00 or eannual>0.00) order by ename"},
    {"qryPaybrow", kMyData, false, kPaybrowParams,
     "select a.record, a.erecno, a.monthend, a.monthyear, b.ename, b.eno, b.mancalc, b.brrecno "
     "from payin a, empdata b where a.erecno=b.record and a.monthend=:lMonthend order by "
     "a.monthend, a.monthyear desc, b.ename asc"},
    {"qryPayvr2", kMyData, false, kEnoRangeDates,
     "select b.eno, a.datetaken, a.daystaken, a.amount, a.trantype from leaveadv a, empdata b "
     "where a.erecno=b.record and (a.datetaken>=:dDate1 and a.datetaken<=:dDate2) and "
     "(b.eno>=:cEno1 and b.eno<=:cEno2) and (a.trantype='AV')"},
    {"qryLoanvr", kMyData, true, kEnoRange,
     "select eno, ename, enewicno, eloanamt, eloanyearmonth, eloanmonths, eloanmonth, eloanlast, "
     "eloanrepaid, eloanrepaidcnt from empdata where (eno>=:cEno1 and eno<=:cEno2) and "
     "eloanamt>0.00 order by eno"},
    {"qryAllowvr", kMyData, true, kEnoRangeMonthArchived,
     "select b.eno, b.ename, b.enewicno, b.eoldicno, a.allow as amount, a.monthyear from payin a, "
     "empdata b where a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) and "
     "a.monthyear=:cMonthyear and a.allow>0.00 and a.monthend=:lMonthend order by eno"},
    {"qryLvrep", kMyData, false, kEnoRangeDates,
     "select b.eno, b.ename, b.ejoin, b.emedical, b.eannual, a.trantype, a.datetaken, -a.daystaken "
     "as daystaken, 'Taken ' as desc, a.forincome, coalesce(left(remarks,50),cast('Taken' as "
     "char(50))) as remarks from leaveadv a, empdata b where a.trantype<>'AV' and "
     "a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) and b.eleft is null and (a.datetaken "
     "between :dDate1 and :dDate2) order by b.eno,a.trantype,a.datetaken"},
    {"qryLndet", kMyData, true, kLndetParams,
     "select record, eno, ename, eloanyearmonth, eloanmonths, eloanmonth, eloanlast, eloanamt, 0 "
     "as seq, 0.00 as loanrepay, cast('' as char(6)) as repaydate, False as monthend from empdata "
     "where (eno between :cEno1 and :cEno2) and (eloanyearmonth between :nYearmonth1 and "
     ":nYearmonth2) and eloanamt>0"},
    {"qryEa", kMyData, true, kEaParams,
     "select b.record, cast(' ' as char(10)) as serialno, cast('' as char(2)) as eeaalpha, cast('' "
     "as char(4)) as eeadepcode, cast('' as char(1)) as eeamatstat, b.esex, cast('' as char(20)) "
     "as eitaxbranch, 0 as emstat, cast('' as char(20)) as eadd1, cast('' as char(20)) as eadd2, "
     "cast('' as char(20)) as eadd3, b.eitaxno, b.ename, b.eposition, b.enewicno, b.eoldicno, "
     "enumchildamt as childallowamt, enumchild as childallow, b.eno, b.eepfno, 0 as echildren, "
     "b.epassport, b.esocsono, b.ehbname, b.ehbadd1, b.ehbadd2, b.ehbadd3, b.ehbitaxno, "
     "b.ehbitaxbranch, b.ehboldicno, b.ehbnewicno, b.ejoin, b.eleft, a.erecno, sum(a.bonus+a.comm) "
     "as bonus, sum(a.ttlincome-a.unpaid-a.otdeduct) as gpay, sum(a.cp38) as cp38, sum(a.eeepf) as "
     "eeepf, sum(a.pcbdeduct) as pcbdeduct, 0 as zakat, 0 as itax, sum(a.eesocso) as eesocso, /* "
     "0.00 as vola, 0.00 as gratuity, 0.00 as tp1relief, 0.00 as tp1zakat, cast('' as date) as "
     "gratuityfrom, cast('' as date) as gratuityto, 0.00 as esos, */ 0.00 as tip into gemt2 from "
     "payin a join empdata b on (a.erecno=b.record) where (a.monthyear between :cMonthyear1 and "
     ":cMonthyear2) group by b.eno"},
    {"qryOtcalc", kMyData, true, kEnoRangeDates,
     "select b.eno, b.ename, sum(a.hrsworked) as hrsworked, sum(a.otworked) as otworked, "
     "sum(a.ot10d) as ot10d, sum(a.ot20d) as ot20d, sum(a.ot10t) as ot10t, sum(a.ot15t) as ot15t, "
     "sum(a.ot20t) as ot20t, sum(a.ot30t) as ot30t, sum(a.ot10damt) as ot10damt, sum(a.ot20damt) "
     "as ot20damt, sum(a.ot10tamt) as ot10tamt, sum(a.ot15tamt) as ot15tamt, sum(a.ot20tamt) as "
     "ot20tamt, sum(a.ot30tamt) as ot30tamt from otcalc a left join empdata b on "
     "(a.erecno=b.record) where (b.eno between :cEno1 and :cEno2) and (a.workdate between :dDate1 "
     "and :dDate2) group by b.eno, b.ename order by b.eno"},
    {"qryOtallow", kMyData, true, kEnoRangeMonths,
     "select b.eno, b.ename, sum(a.foodallow) as foodallow, sum(a.allow) as allow, "
     "sum(a.ot1damt+a.ot2damt+a.ot10tamt+a.ot15tamt+a.ot20tamt+a.ot30tamt) as tot from payin a "
     "left join empdata b on (a.erecno=b.record) where (a.monthyear between :cMonthyear1 and "
     ":cMonthyear2) and (b.eno between :cEno1 and :cEno2) and (a.foodallow>0 or (a.allow>0) or "
     "(a.ot1damt+a.ot2damt+a.ot10tamt+a.ot15tamt+a.ot20tamt+a.ot30tamt>0)) group by b.eno, b.ename "
     "order by b.eno"},
    {"qryModule",
     kMyControl,
     true,
     {},
     "select module, moddesc, False as selected from mdaccess order by module"},
    {"qryUsers", kMyData, false, {}, "select name, modules from mnpsmain order by name"},
    {"qryEaben", kMyData, false, kYear,
     "select a.record, a.monthyear, a.erecno, b.eno, b.ename, b.brrecno from eaben a left join "
     "empdata b on (a.erecno=b.record) where a.year=:nYear order by a.monthyear, b.eno"},
    {"qryClmtype", kMyData, false, {}, "select * from clmtype order by code"},
    {"qryClmemp", kMyData, false, kClaimType,
     "select a.*, b.eno, b.ename, b.brrecno from clmtype2 a left join empdata b on "
     "(a.erecno=b.record) where a.clmrecno=:nClmrecno order by b.eno"},
    {"qryClaim",
     kMyData,
     false,
     {},
     "select a.*, if(verifyrecno>0,True,False) as lVerified, if(approverecno>0,True, False) as "
     "lApproved, b.brrecno, b.eno, b.ename, c.code, c.name, d.name as verifyname, e.name as "
     "approvename from claim a left join empdata b on (a.erecno=b.record) left join clmtype c on "
     "(a.clmrecno=c.record) left join mnpsmain d on (a.verifyrecno=d.record) left join mnpsmain e "
     "on (a.approverecno=e.record) order by a.date, a.tranno"},
    {"qryPrefer", kMyData, false, {}, "select * from prefer"},
    {"qryClmlst", kMyData, false, kDates,
     "select a.*, if(verifyrecno>0,True,False) as lVerified, if(approverecno>0,True, False) as "
     "lApproved, b.eno, b.ename, c.code, c.name, d.name as verifyname, e.name as approvename from "
     "claim a left join empdata b on (a.erecno=b.record) left join clmtype c on "
     "(a.clmrecno=c.record) left join mnpsmain d on (a.verifyrecno=d.record) left join mnpsmain e "
     "on (a.approverecno=e.record) where a.date between :dDate1 and :dDate2 order by a.date, "
     "a.tranno"},
    {"qryEmpanly",
     kMyData,
     false,
     {},
     "select cast('' as char(200)) as \"desc\", cast('' as char(10)) as qty, cast('' as char(20)) "
     "as value, cast('' as char(10)) as prct from advance where record=-999"},
    {"qryRace", kMyData, false, {}, "select * from race order by name"},
    {"qryCountry",
     kMyControl,
     false,
     {},
     "select *, code+' - '+name as codename from country order by code"},
    {"qryStatrule", kMyData, false, {}, "select * from statrule order by stattype, sortorder"},
    {"qryReligion", kMyData, false, {}, "select * from religion order by name"},
    {"qryEmpdata4clmtype", kMyData, false, kClaimType,
     "select eno,ename from empdata where record in (select erecno from clmtype2 where "
     "clmrecno=:nClmrecno) order by eno"},
    {"qryDenom", kMyData, false, kEnoRangeMonth,
     "select a.nettpay, b.eno, b.ename, b.enewicno, b.epassport, 0 as c100, 0 as c50, 0 as c20, 0 "
     "as c10, 0 as c5, 0 as c1, 0 as c050, 0 as c020, 0 as c010, 0 as c005, 0 as c001 from payin a "
     "left join empdata b on (a.erecno=b.record) where b.eno between :cEno1 and :cEno2 and "
     "a.monthyear=:cMonthyear and a.nettpay>0.00 and not b.epayviabank order by b.eno"},
    {"qryBankpay", kMyData, false, kEnoRangeMonth,
     "select a.nettpay, b.eno, b.ename, b.enewicno, b.epassport, coalesce(b.ebankname, 'Not "
     "Specified') as ebankname, coalesce(b.ebankacno, 'Unknown') as ebankacno from payin a left "
     "join empdata b on (a.erecno=b.record) where b.eno between :cEno1 and :cEno2 and "
     "a.monthyear=:cMonthyear and a.nettpay>0.00 and b.epayviabank order by ebankname, ebankacno, "
     "b.ename"},
    {"qryTfilelst", kMyData, false, kTfilelstParams, "select * from tfilelst where ipadd=:cIpadd"},
    {"qryEmpdata",
     kMyData,
     false,
     {},
     "select runsum(1) as nCount, record, eno, ename, brrecno, ums, monthlyrate, if(eleft is not "
     "null,'L',if(eomit,'O','A')) as status from empdata group by record order by ename"},
    {"qryEpfsch", kMyData, false, {}, "select * from epfsch top 29"},
    {"qryPcbtbl", kMyControl, false, {}, "select * from pcbtbl top 29"},
    {"qryBranch", kMyData, false, {}, "select * from branch order by name"},
    {"qryBruser", kMyData, false, {}, "select *, False as selected from branch order by code"},
    {"qryHrdf", kMyData, true, kEnoRangeMonth,
     "select b.eno, b.ename, a.hrdf, cast(0.00 as decimal(12,2)) as ytdamt from payin a left join "
     "empdata b on (a.erecno=b.record) where (a.monthyear=:cMonthyear) and (b.eno between :cEno1 "
     "and :cEno2) and (a.hrdf>0 ) order by b.eno"},
    {"qryRecuremp", kMyData, true, kRecurempParams,
     "select a.*, b.code, b.name, b.type, b.amt as defamt, b.field from recuremp a left join recur "
     "b on (a.recurrecno=b.record) where a.erecno=:nErecno order by b.code"},
    {"qryRecur", kMyData, true, {}, "select * from recur order by code"},
    {"qryEcp8d", kMyData, true, kEcp8dParams,
     "select record, eno, ename, eitaxno, if(enewicno<>'',enewicno,epassport) as enewicno, "
     "emstatus, False as etaxbyer, enumchild, enumchildamt, ejoin, eleft, /*cast(ejoin as "
     "char(10)) as ejoin, cast(eleft as char(10)) as eleft, */ estatus, econenddate, "
     "if(emstatus='Single','1',if(emstatus='Married' and not ewifework,'2','3')) as empcat, "
     "cast(0.00 as decimal(12,2)) as grossamt, cast(0.00 as decimal(12,2)) as bik, cast(0.00 as "
     "decimal(12,2)) as vola, cast(0.00 as decimal(12,2)) as esos, cast(0.00 as decimal(12,2)) as "
     "taxfreeallow, cast(0.00 as decimal(12,2)) as tp1relief, cast(0.00 as decimal(12,2)) as "
     "tp1zakat, cast(0.00 as decimal(12,2)) as eeepf, cast(0.00 as decimal(12,2)) as zakat, "
     "cast(0.00 as decimal(12,2)) as pcb, cast(0.00 as decimal(12,2)) as cp38, cast(0.00 as "
     "decimal(12,2)) as medins, cast(0.00 as decimal(12,2)) as eesocso from empdata where record "
     "in (select erecno from payin where left(monthyear,4)=:cYear) order by ename"},
    {"qryPlanner", kMyData, false, kPlannerParams,
     "select * from planner where starttime between :dStart and :dEnd order by starttime, endtime"},
    {"qryPaylve", kMyData, false, kEnoRangeDates,
     "select b.eno, a.trantype, a.datetaken, a.daystaken, 'A' as sorder, 0 as nCount, "
     "cast(a.datetaken as char(30)) as \"desc\", -a.daystaken as bfdays from leaveadv a left join "
     "empdata b on (a.erecno=b.record) where a.trantype<>'AV' and (b.eno between :cEno1 and "
     ":cEno2) and (a.datetaken between :dDate1 and :dDate2) order by b.eno,a.trantype,a.datetaken"},
    {"qryEmpmove", kMyData, false, kYear,
     // Two characters a month: a month of both joining and leaving holds
     // "JL".
     "select eno, ename, ejoin, eleft, 1 as bf, '  ' as jan, '  ' as feb, '  ' as mar, '  ' as "
     "apr, '  ' as may, '  ' as jun, '  ' as jul, '  ' as aug, '  ' as sep, '  ' as oct, '  ' as "
     "nov, '  ' as dec, 1 as cf from empdata where ((coalesce(extract(year from eleft),0)=0) or "
     "(coalesce(extract(year from eleft),0)>=:nYear)) and (extract(year from ejoin)<=:nYear) "
     "order by eno"},
    {"qryTaxtbl", kMyData, false, {}, "select * from taxtbl order by pfrom"},
    {"qryTaxallow", kMyData, false, kTaxallowParams,
     "select * from taxallow where code between :cCode1 and :cCode2 order by cat, code"},
    {"qryTp3",
     kMyData,
     false,
     {},
     "select a.*, b.eno, b.ename,coalesce(b.enewicno,b.eoldicno) as icno, b.epassport, b.eitaxno "
     "from tp3 a left join empdata b on (a.erecno=b.record) order by b.eno, a.year"},
    {"qryTp1", kMyData, false, kTp1Params,
     "select a.*, b.eno, b.ename,coalesce(b.enewicno,b.eoldicno) as icno, b.epassport, b.eitaxno "
     "from tp1 a left join empdata b on (a.erecno=b.record) where type=:cType order by b.eno, "
     "a.monthyear"},
    {"qryTp1d", kMyData, false, kTp1dParams,
     "select a.*, b.cat, b.code, b.shortdesc, b.limittype, b.limitamt, b.expdate, b.fulldesc from "
     "tp1d a left join taxallow b on (a.allowrecno=b.record) where a.tp1recno=:nTp1recno order by "
     "b.code"},
    {"qryHelptaxallow", kMyData, false, kHelptaxallowParams,
     "select * from taxallow where cat=:cCat order by cat, code"},
    {"qryPcb2",
     kMyData,
     false,
     {},
     "select a.*, b.eno, b.ename,coalesce(b.enewicno,b.eoldicno) as icno, b.epassport, b.eitaxno "
     "from pcb2 a left join empdata b on (a.erecno=b.record) order by b.eno, a.year"},
    {"qryInctype", kMyData, false, {}, "select * from inctype order by code"},
    {"qryPayin2", kMyData, false, kPayin2Params,
     "select a.*, b.code, b.name, b.type from payin2 a left join inctype b on "
     "(a.increcno=b.record) where a.payinrecno=:nPayinrecno order by b.code"},
    {"qryHelpinctype",
     kMyData,
     false,
     {},
     "select * from inctype where left(code,1)<>'*' order by code"},
    {"qryFrmpcb2", kMyData, true, kFrmpcb2Params,
     "select a.*, b.eno, b.ename, b.eitaxno, coalesce(coalesce(b.enewicno, b.eoldicno), "
     "b.epassport) as eicno from pcb2 a left join empdata b on (a.erecno=b.record) where "
     "a.year=:nYear and b.eno between :cEno1 and :cEno2 order by b.eno"},
    {"qryTodo",
     kMyData,
     false,
     {},
     "select *, duedate-current_date as nDays from todo order by duedate"},
    {"qryPayvrotinc",
     kMyData,
     false,
     {},
     "select 0 as payinrecno, cast('' as varchar(50)) as otincname1, cast(0.00 as decimal(12,2)) "
     "as otincamt1, cast('' as varchar(50)) as otincname2, cast(0.00 as decimal(12,2)) as "
     "otincamt2, cast('' as varchar(50)) as otincname3, cast(0.00 as decimal(12,2)) as otincamt3, "
     "cast('' as varchar(50)) as otincname4, cast(0.00 as decimal(12,2)) as otincamt4 from payin2 "
     "where record=-99"},
    {"qryPaylstotinc", kMyData, false, kEnoRangeMonths,
     "select a.*, b.code, b.name from payin2 a left join inctype b on (a.increcno=b.record) where "
     "a.payinrecno in (select record from payin where monthyear between :cMonthyear1 and "
     ":cMonthyear2 and erecno in (select record from empdata where eno between :cEno1 and :cEno2)) "
     "order by b.code"},
    {"qryWork", kMyData, false, kEnoRangeMonth,
     "select a.*, b.eno, b.ename, b.esex, b.emstatus, b.ewifework, b.enumchild, b.edisabled, "
     "b.ewifedisabled, b.eresid, b.enonresid, b.erep, b.eime, b.epfpart, b.esocsorate, "
     "b.echildeqlt18+b.echildmt18study+b.echildmt18dip+ "
     "b.echilddis+b.echilddisdipdeg+b.echildmt18deg as actchild from payin a left join empdata b "
     "on (a.erecno=b.record) where b.eno between :cEno1 and :cEno2 and a.monthyear=:cMonthyear and "
     "a.xfornorminc<>'' order by b.eno"},
    {"qryTaxtbl2", kMyData, false, {}, "select * from taxtbl2 order by pfrom"},
};

// Compares whole names, not prefixes: "QRYEA" equals "qryEa", but "qryEa" does not equal
// "qryEaben". This matters because the table has pairs such as qryPayvr and qryPayvr2 or qryTp1
// and qryTp1d.
bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts are required: std::tolower has undefined behaviour for negative values other than
    // EOF, and plain char may be signed.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// The span covers the rows in the order they are written above. The table has static storage, so
// the span stays valid for the life of the program and the caller owns nothing.
std::span<const StoredQuery> StoredQueries() { return kQueries; }

// Scans the table from the top and returns the first match, so a later row whose name differs only
// in letter case could never be found. The cost grows with the table, which is small. The pointer
// refers to the table entry itself and must not be freed.
const StoredQuery* FindStoredQuery(std::string_view name) {
  // The loop variable has to be a reference: its address is returned, and the address of a
  // per-iteration copy would dangle.
  for (const StoredQuery& query : kQueries)
    if (SameName(query.name, name)) return &query;
  // An unknown name gives null rather than an exception, so callers must test the result before
  // using it.
  return nullptr;
}

}  // namespace lumen
