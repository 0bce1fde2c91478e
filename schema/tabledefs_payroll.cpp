// Pay record, income type, recurring item, deduction, advance, overtime and
// tax form tables.
#include "schema/tablefields.h"

namespace lumen {
namespace {

using namespace fielddef;
using tolvan::icTrailingByte;

// Default text shared by the decimal fields that name it. Dec takes its default as text, and the
// literal behind this view lives for the whole run, so a definition may go on referring to it.
// Changing it does not reach every decimal: adddedn and tp1d spell out "0.00" themselves, and qty
// in payin starts at 1.00.
constexpr std::string_view k0 = "0.00";

// The EPF amounts eeepf and erepf are Int, like ee and er in the epfsch tables, while SOCSO and
// EIS amounts are Dec, as in socsch. A computed EPF of 110.40 therefore has no room for its cents
// and must be made whole first. The comments inside count positions from 1: record is 1, prevemp
// 61 and y 62, so a field inserted above y shifts both ranges. After position 112 a text and its
// amount may stand apart: xproratebasicamt is 117 and xproratebasic 121.
constexpr FieldDef kPayinFields[] = {
    AutoInc("record"),
    Str("monthyear", 6),
    Int("erecno"),
    Dec("basic", k0),
    Dec("allow", k0),
    Dec("ot1d", k0),
    Dec("ot2d", k0),
    Dec("ot10t", k0),
    Dec("ot15t", k0),
    Dec("ot20t", k0),
    Dec("ot30t", k0),
    Dec("ot1damt", k0),
    Dec("ot2damt", k0),
    Dec("ot10tamt", k0),
    Dec("ot15tamt", k0),
    Dec("ot20tamt", k0),
    Dec("ot30tamt", k0),
    Dec("advance", k0),
    Dec("otincome", k0),
    Str("otincomerem", 32),
    Dec("otdeduct", k0),
    Str("otdeductrem", 32),
    Dec("unpaidday", k0),
    Dec("unpaid", k0),
    Dec("bonus", k0),
    Int("eeepf"),
    Int("erepf"),
    Dec("eesocso", k0),
    Dec("ersocso", k0),
    Dec("eeeis", k0),
    Dec("ereis", k0),
    Dec("pcbdeduct", k0),
    Dec("ttlincome", k0),
    Dec("ttldeduct", k0),
    Dec("nettpay", k0),
    Bool("monthend"),
    Dec("ttlemployer", k0),
    Dec("comm", k0),
    Bool("noformula"),
    Str("sname", 10),
    Dec("loanrepay", k0),
    Dec("foodallow", k0),
    Dec("fooddeduct", k0),
    Dec("impot1d", k0),
    Dec("impot2d", k0),
    Dec("impot10t", k0),
    Dec("impot15t", k0),
    Dec("impot20t", k0),
    Dec("impot30t", k0),
    Dec("cp38", k0),
    Dec("ovtdeduct", k0),
    Dec("hrdf", k0),
    Dec("zakat", k0),
    Dec("qty", "1.00"),
    Dec("unitamt", k0),
    Str("ums", 10, "MONTHLY"),
    Int("eeepfrate", "0"),
    Int("erepfrate", "0"),
    Dec("forepf", k0),
    Dec("forsocso", k0),
    Bool("prevemp", "False"),
    // Working values of the monthly tax deduction formula (fields 62 to 96).
    Dec("y", k0),
    Dec("k", k0),
    Dec("y1", k0),
    Dec("k1", k0),
    Dec("y2", k0),
    Dec("k2", k0),
    Int("n", "0"),
    Dec("yt", k0),
    Dec("kt", k0),
    Dec("d", k0),
    Dec("s", k0),
    Dec("cunit", k0),
    Dec("c", k0),
    Dec("lp", k0),
    Dec("lp1", k0),
    Dec("m", k0),
    Dec("r", k0),
    Dec("b", k0),
    Dec("z", k0),
    Dec("x", k0),
    Dec("epflimit", k0),
    Str("empcat", 5),
    Dec("p", k0),
    Dec("mtd", k0),
    Dec("mtdnommonth", k0),
    Dec("mtdnomyear", k0),
    Dec("mtdnomaddyear", k0),
    Dec("mtdaddmonth", k0),
    Dec("pnom", k0),
    Dec("mtdnomnet", k0),
    Dec("mnom", k0),
    Dec("rnom", k0),
    Dec("bnom", k0),
    Dec("znom", k0),
    Dec("xnom", k0),
    // The items of each wage and their totals (fields 97 to 112).
    Memo("xforepf"),
    Dec("xforepfamt", k0),
    Memo("xforsocso"),
    Dec("xforsocsoamt", k0),
    Memo("xforpcb"),
    Dec("xforpcbamt", k0),
    Memo("xforhrdf"),
    Dec("xforhrdfamt", k0),
    Memo("xfornorminc"),
    Dec("xfornormincamt", k0),
    Memo("xforaddinc"),
    Dec("xforaddincamt", k0),
    Memo("xforexinc"),
    Dec("xforexincamt", k0),
    Memo("xforeis"),
    Dec("xforeisamt", k0),
    Dec("totalot", k0),
    Dec("k2nom", k0),
    Dec("mtdnet", k0),
    Int("xage", "0"),
    Dec("xproratebasicamt", k0),
    Dec("xdailyrateamt", k0),
    Dec("xhourlyrateamt", k0),
    Str("xpcbcat", 10),
    Memo("xproratebasic"),
    Memo("xotratenorm"),
    Memo("xunpaid"),
    Memo("xloanrepay"),
    Memo("xhourlyrate"),
    Memo("xdailyrate"),
    Memo("xprorateallow"),
    Dec("xprorateallowamt", k0),
    Dec("xotratenormamt", k0),
    Memo("xotratesat"),
    Dec("xotratesatamt", k0),
    Memo("xotratesun"),
    Dec("xotratesunamt", k0),
    Memo("xproratedate"),
    Dec("nonresidtaxprct", k0),
    Dec("mtdgross", k0),
    Dec("mtdnomgross", k0),
    Dec("xbik", k0),
    Dec("xvola", k0),
    Dec("mtdaddmonthgross", k0),
    Memo("xdailyrateot"),
    Dec("xdailyrateotamt", k0),
    Memo("xhourlyrateot"),
    Dec("xhourlyrateotamt", k0),
    Memo("xupforallow"),
    Dec("xupforallowamt", k0),
    Memo("xupforbasic"),
    Dec("xupforbasicamt", k0),
    Date("uplvedate1"),
    Date("uplvedate2"),
};
// The first field of each key decides which question it answers: monthyear lists a month, erecno
// one employee's months, monthend the rows with a given flag. monthyear is text and sorts by
// character: with the year first, 202312 comes before 202401, but with the month first 122023
// would come after 012024. The names monthsname and erecnomonend match no field, so these two need
// their explicit field lists.
constexpr IndexDef kPayinIndexes[] = {
    Primary("record"),
    Index("monthyear", "monthyear;erecno;monthend"),
    Index("erecno", "erecno;monthyear"),
    Index("monthend", "monthend;monthyear"),
    Index("monthsname", "monthyear;sname", icTrailingByte),
    Index("erecnomonend", "erecno;monthend"),
};

// A line saved without an amount counts as 1.00 and not as zero, so code that adds lines should
// set amt. desc is stored on the line itself, so it can differ from the name held in inctype.
constexpr FieldDef kPayin2Fields[] = {AutoInc("record"), Int("payinrecno"), Int("increcno"),
                                      Str("desc", 50), Dec("amt", "1.00")};
// payinrecno gathers the lines of one pay record and increcno the lines that share one income type
// number. Neither key includes record, so a reader that needs the lines in the order of entry has
// to sort them.
constexpr IndexDef kPayin2Indexes[] = {Primary("RecordID"), Index("record"), Index("payinrecno"),
                                       Index("increcno")};

// The five yes flags start as True, so a new type counts for EPF, SOCSO, EIS, PCB and HRDF until
// they are switched off. Additional fills the 10 characters of type exactly, leaving no room for a
// longer default. The default of mapfield is also the name of a payin field: if otincome is
// renamed there, this text and the rows already saved with it have to follow.
constexpr FieldDef kInctypeFields[] = {
    AutoInc("record"),       Str("code", 15),
    Str("name", 50),         Str("type", 10, "Additional"),
    Bool("epfyes", "True"),  Bool("socsoyes", "True"),
    Bool("eisyes", "True"),  Bool("pcbyes", "True"),
    Bool("hrdfyes", "True"), Str("mapfield", 100, "otincome"),
};
constexpr IndexDef kInctypeIndexes[] = {Primary("RecordID"), Index("record"), Index("code"),
                                        Index("name")};

// type holds a single letter and starts as D. As in payin2, amt starts at 1.00, so an item saved
// without an amount is not a zero item.
constexpr FieldDef kRecurFields[] = {AutoInc("record"), Str("type", 1, "D"), Str("code", 10),
                                     Str("name", 50),   Dec("amt", "1.00"),  Str("field", 20)};
constexpr IndexDef kRecurIndexes[] = {Primary("RecordID"), Index("record"), Index("code"),
                                      Index("name"), Index("type")};

// ymstart and ymend have the same 6 characters as payin.monthyear, so a month can be tested
// against them as text if all three put the year first: 202401 then lies between 202311 and
// 202402. Neither has a default here, so the code that reads a row must decide what an empty start
// or end means.
constexpr FieldDef kRecurempFields[] = {
    AutoInc("record"), Int("erecno", "0"), Int("recurrecno", "0"), Str("ymstart", 6),
    Str("ymend", 6),   Dec("amt", "1.00"), Dec("lastamt", "1.00"),
};
// There is no key over the months, so finding the items that apply to an employee in one month
// means reading that employee's rows through erecno and comparing ymstart and ymend on each.
constexpr IndexDef kRecurempIndexes[] = {Primary("RecordID"), Index("record"), Index("erecno"),
                                         Index("recurrecno")};

constexpr FieldDef kAdddednFields[] = {AutoInc("record"),      Int("erecno", "0"),
                                       Int("allowrecno", "0"), Date("date"),
                                       Dec("amt", "0.00"),     Memo("remarks")};
constexpr IndexDef kAdddednIndexes[] = {Primary("RecordID"), Index("record"), Index("allowrecno"),
                                        Index("date"), Index("erecno")};

constexpr FieldDef kAdvanceFields[] = {AutoInc("record"), Date("paydate"), Int("erecno"),
                                       Dec("advance", "0"), Memo("remarks")};
// paydate;erecno lists the advances of one pay date by employee. The separate erecno index is
// needed to collect one employee's advances over all dates, as that field comes second in the
// other key.
constexpr IndexDef kAdvanceIndexes[] = {Primary("record"), Index("paydate", "paydate;erecno"),
                                        Index("erecno")};

// Four names differ from their payin counterparts: ot10d, ot20d, ot10damt and ot20damt here are
// ot1d, ot2d, ot1damt and ot2damt there. The ones ending in t or tamt are spelled alike, so a copy
// by equal names would carry over ot15t but miss ot10d. ot30tamt comes after clocks, apart from
// the other amounts, which matters to code that goes by position.
constexpr FieldDef kOtcalcFields[] = {
    AutoInc("record"),    Int("erecno"),        Date("workdate"),     Dec("hrsworked", "0"),
    Dec("otworked", "0"), Dec("ot10d", "0"),    Dec("ot20d", "0"),    Dec("ot10t", "0"),
    Dec("ot15t", "0"),    Dec("ot20t", "0"),    Dec("ot30t", "0"),    Dec("ot10damt", "0"),
    Dec("ot20damt", "0"), Dec("ot10tamt", "0"), Dec("ot15tamt", "0"), Dec("ot20tamt", "0"),
    Int("clocks"),        Dec("ot30tamt", "0"),
};
// workdate has no index, so an employee's days come back through erecno and need sorting or
// filtering when their dates matter.
constexpr IndexDef kOtcalcIndexes[] = {Primary("record"), Index("erecno")};

// One row ties one date to an overtime rate, so a rate that covers ten dates takes ten rows.
constexpr FieldDef kDate4otFields[] = {AutoInc("record"), Dec("otrate", "0"), Date("dateworked")};
// The index goes from a rate to its dates. Asking which rate applies on a given day has no index
// on dateworked to help it.
constexpr IndexDef kDate4otIndexes[] = {Primary("record"), Index("otrate")};

// Six families of one field a month (jan .. dec), then three lines of
// deductions for a previous year's income and the totals.
constexpr FieldDef kPcb2Fields[] = {
    AutoInc("record"),     Int("erecno"),         Int("year"),           Dec("janpcbamt"),
    Dec("febpcbamt"),      Dec("marpcbamt"),      Dec("aprpcbamt"),      Dec("maypcbamt"),
    Dec("junpcbamt"),      Dec("julpcbamt"),      Dec("augpcbamt"),      Dec("seppcbamt"),
    Dec("octpcbamt"),      Dec("novpcbamt"),      Dec("decpcbamt"),      Dec("jancp38amt"),
    Dec("febcp38amt"),     Dec("marcp38amt"),     Dec("aprcp38amt"),     Dec("maycp38amt"),
    Dec("juncp38amt"),     Dec("julcp38amt"),     Dec("augcp38amt"),     Dec("sepcp38amt"),
    Dec("octcp38amt"),     Dec("novcp38amt"),     Dec("deccp38amt"),     Str("janpcbrct", 15),
    Str("febpcbrct", 15),  Str("marpcbrct", 15),  Str("aprpcbrct", 15),  Str("maypcbrct", 15),
    Str("junpcbrct", 15),  Str("julpcbrct", 15),  Str("augpcbrct", 15),  Str("seppcbrct", 15),
    Str("octpcbrct", 15),  Str("novpcbrct", 15),  Str("decpcbrct", 15),  Str("jancp38rct", 15),
    Str("febcp38rct", 15), Str("marcp38rct", 15), Str("aprcp38rct", 15), Str("maycp38rct", 15),
    Str("juncp38rct", 15), Str("julcp38rct", 15), Str("augcp38rct", 15), Str("sepcp38rct", 15),
    Str("octcp38rct", 15), Str("novcp38rct", 15), Str("deccp38rct", 15), Date("janpcbdate"),
    Date("febpcbdate"),    Date("marpcbdate"),    Date("aprpcbdate"),    Date("maypcbdate"),
    Date("junpcbdate"),    Date("julpcbdate"),    Date("augpcbdate"),    Date("seppcbdate"),
    Date("octpcbdate"),    Date("novpcbdate"),    Date("decpcbdate"),    Date("jancp38date"),
    Date("febcp38date"),   Date("marcp38date"),   Date("aprcp38date"),   Date("maycp38date"),
    Date("juncp38date"),   Date("julcp38date"),   Date("augcp38date"),   Date("sepcp38date"),
    Date("octcp38date"),   Date("novcp38date"),   Date("deccp38date"),   Str("inctype1", 20),
    Int("month1"),         Int("year1"),          Dec("pcbamt1"),        Str("rct1", 15),
    Date("date1"),         Str("inctype2", 20),   Int("month2"),         Int("year2"),
    Dec("pcbamt2"),        Str("rct2", 15),       Date("date2"),         Str("inctype3", 20),
    Int("month3"),         Int("year3"),          Dec("pcbamt3"),        Str("rct3", 15),
    Date("date3"),         Dec("pcbtotal"),       Dec("cp38total"),
};
// A row covers one employee and one year, since its months are columns, but no index joins the
// two. A lookup goes through erecno or year and checks the other field on the rows found.
constexpr IndexDef kPcb2Indexes[] = {Primary("RecordID"), Index("record"), Index("erecno"),
                                     Index("year")};

// type starts as the lower-case text tp1, so a comparison that respects case has to use the same
// spelling. monthyear has the width of the payin field of that name.
constexpr FieldDef kTp1Fields[] = {AutoInc("record"), Int("erecno", "0"), Str("monthyear", 6),
                                   Bool("prevemp", "False"), Str("type", 5, "tp1")};
constexpr IndexDef kTp1Indexes[] = {Primary("RecordID"), Index("record"),  Index("monthyear"),
                                    Index("erecno"),     Index("prevemp"), Index("type")};

// The lines of a tp1 row, tied to it by the plain integer tp1recno. Nothing in this definition
// removes lines along with their tp1 row, so code that deletes one has to deal with the other.
constexpr FieldDef kTp1dFields[] = {AutoInc("record"),      Int("tp1recno", "0"),
                                    Int("allowrecno", "0"), Dec("amt", "0.00"),
                                    Memo("remarks"),        Bool("ismedins", "False")};
constexpr IndexDef kTp1dIndexes[] = {Primary("RecordID"), Index("record"), Index("allowrecno"),
                                     Index("tp1recno")};

// A row saved without a year is filed under 2022, so code that enters figures for another year
// must set it. Previous employers take three fixed pairs of columns, which leaves no place for a
// fourth, and the amounts below them are held once for the row and not per employer.
constexpr FieldDef kTp3Fields[] = {
    AutoInc("record"),
    Int("erecno", "0"),
    Int("year", "2022"),
    Str("prevemp1", 50),
    Str("prevemp1itaxno", 20),
    Str("prevemp2", 50),
    Str("prevemp2itaxno", 20),
    Str("prevemp3", 50),
    Str("prevemp3itaxno", 20),
    Dec("grosspay", k0),
    Dec("travelallow", k0),
    Dec("childcareallow", k0),
    Dec("freesample", k0),
    Dec("perquisite", k0),
    Dec("otherallow", k0),
    Dec("epf", k0),
    Dec("zakat", k0),
    Dec("levy", k0),
    Dec("pcb", k0),
};
constexpr IndexDef kTp3Indexes[] = {Primary("RecordID"), Index("record"), Index("erecno"),
                                    Index("year")};

// Two numbered sets, balyear, inctype, amt, epf and pcb, hold up to two earlier-year items. Their
// epf and pcb are whole numbers while amt is a decimal. taxfreeallow writes its default as "0" and
// does not use k0, so a change to k0 passes it by.
constexpr FieldDef kEabenFields[] = {
    AutoInc("record"),         Int("erecno"),        Int("year"),
    Dec("itaxbyer", k0),       Dec("carnfuel", k0),  Dec("driver", k0),
    Dec("electric", k0),       Dec("partfurn", k0),  Dec("partfurn2", k0),
    Dec("fullfurn", k0),       Dec("furnfitt", k0),  Dec("kitcuten", k0),
    Dec("entertain", k0),      Dec("mobileph", k0),  Dec("housekeep", k0),
    Dec("foodnclot", k0),      Dec("residence", k0), Str("residadd", 50),
    Dec("returns", k0),        Dec("lossofemp", k0), Dec("pension", k0),
    Dec("annuity", k0),        Str("allowdesc", 33), Date("cardate"),
    Str("cartype", 10),        Int("caryear"),       Str("carmodel", 10),
    Dec("travelfare", k0),     Int("balyear1"),      Str("inctype1", 10),
    Dec("amt1", k0),           Int("epf1", "0"),     Int("pcb1", "0"),
    Int("balyear2"),           Str("inctype2", 10),  Dec("amt2", k0),
    Int("epf2", "0"),          Int("pcb2", "0"),     Dec("taxfreeallow", "0"),
    Str("bikdesc", 50),        Dec("vola", k0),      Dec("esos", k0),
    Dec("taxexemptallow", k0), Dec("tp1relief", k0), Dec("tp1zakat", k0),
    Dec("gratuity", k0),       Date("gratuityfrom"), Date("gratuityto"),
    Str("monthyear", 6),
};
// monthyear is indexed besides year, so rows can be found by either. Each index has a single
// field, so a search for one employee's year still has to check the second field itself.
constexpr IndexDef kEabenIndexes[] = {Primary("record"), Index("erecno"), Index("year"),
                                      Index("monthyear")};

// The name kTables is also used in the other table files. The unnamed namespace keeps them apart
// as long as each file is compiled on its own; including two of them in one source file would
// define the name twice. The last value of all fourteen entries is 0, unlike most reference
// tables, which start with a counter already advanced. advance, otcalc and date4ot set the English
// (UK) locale.
constexpr TableDef kTables[] = {
    {"payin", kPayinFields, kPayinIndexes, 0, false, "Payroll Table", 0},
    {"payin2", kPayin2Fields, kPayin2Indexes, 0, false, {}, 0},
    {"inctype", kInctypeFields, kInctypeIndexes, 0, false, {}, 0},
    {"recur", kRecurFields, kRecurIndexes, 0, false, {}, 0},
    {"recuremp", kRecurempFields, kRecurempIndexes, 0, false, {}, 0},
    {"adddedn", kAdddednFields, kAdddednIndexes, 0, false, {}, 0},
    {"advance", kAdvanceFields, kAdvanceIndexes, kLocaleEnglishUK, false, "Advance table", 0},
    {"otcalc", kOtcalcFields, kOtcalcIndexes, kLocaleEnglishUK, false, "OT Process Table", 0},
    {"date4ot", kDate4otFields, kDate4otIndexes, kLocaleEnglishUK, false, "Dates For Overtime Rate",
     0},
    {"pcb2", kPcb2Fields, kPcb2Indexes, 0, false, {}, 0},
    {"tp1", kTp1Fields, kTp1Indexes, 0, false, {}, 0},
    {"tp1d", kTp1dFields, kTp1dIndexes, 0, false, {}, 0},
    {"tp3", kTp3Fields, kTp3Indexes, 0, false, {}, 0},
    {"eaben", kEabenFields, kEabenIndexes, 0, false, "EA Benefits Table", 0},
};

}  // namespace

// Hands out a view of the constant array. Its contents are fixed at compile time, so the call does
// no work beyond forming the span and gives the same tables in the same order each time.
std::span<const TableDef> PayrollTableDefs() { return kTables; }

}  // namespace lumen
