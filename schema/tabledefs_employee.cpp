// Employee, leave, claim, planner and attendance tables.
#include "schema/tablefields.h"

namespace lumen {
namespace {

using namespace fielddef;
using tolvan::icTrailingByte;

// Related fields are not always neighbours: epempadd3 and enempadd3 come near the end, far from
// epempadd1 and enempadd1. Defaults are given as text even for numbers and flags, and a string
// default has to fit its width: MONTHLY takes 7 of the 10 characters of ums. Fields such as
// epcbyes and enumchild state no default here, so code that adds an employee should set them
// itself.
constexpr FieldDef kEmpdataFields[] = {
    AutoInc("record"),
    Str("eno", 10),
    Str("ename", 50),
    Str("eadd1", 50),
    Str("eadd2", 50),
    Str("eadd3", 50),
    Str("enewicno", 15),
    Date("ebdate"),
    Dec("ebasic", "0.00"),
    Str("eposition", 30),
    Date("ejoin"),
    Date("eleft"),
    Bool("epcbyes"),
    Bool("eepfyes"),
    Bool("esocsoyes"),
    Bool("eeisyes", "True"),
    Str("esex", 1),
    Str("emstatus", 10),
    Str("eepfno", 20),
    Str("esocsono", 20),
    Str("eitaxno", 20),
    Bool("ewifework"),
    Bool("enonresid", "False"),
    Int("enumchild"),
    Str("eoldicno", 10),
    Bool("eomit"),
    Dec("eallow", "0.00"),
    Int("eloanyearmonth"),
    Int("eloanmonths"),
    Dec("eloanmonth", "0.00"),
    Dec("eloanlast", "0.00"),
    Dec("emedical", "0.00"),
    Dec("eannual", "0.00"),
    Dec("eloanamt", "0.00"),
    Dec("eloanrepaid", "0.00"),
    Bool("eusemedical", "False"),
    Bool("euseannual", "False"),
    Int("eloanrepaidcnt"),
    Dec("ebasic4ot", "0.00"),
    Str("ehbname", 50),
    Str("ehbadd1", 50),
    Str("ehbadd2", 50),
    Str("ehbadd3", 50),
    Str("ehbitaxno", 20),
    Str("ehbitaxbranch", 12),
    Str("ehboldicno", 10),
    Str("ehbnewicno", 15),
    Str("epempname", 50),
    Str("epempadd1", 50),
    Str("epempadd2", 50),
    Str("enempname", 50),
    Str("enempadd1", 50),
    Str("enempadd2", 50),
    Bool("otpayable", "True"),
    Int("tamcode", "0"),
    Int("tamcode2", "0"),
    Str("epassport", 15),
    Int("enumchildamt", "0"),
    Int("eracerecno", "0"),
    Int("ecountryrecno", "0"),
    Int("ereligionrecno", "0"),
    Str("ehsetel", 15),
    Str("ehphone", 15),
    Str("ebankname", 30, "* Enter a bank name"),
    // 20 characters: the longer "* Enter a bank a/c no." would not fit.
    Str("ebankacno", 20, "* Enter bank a/c no."),
    Bool("epayviabank", "True"),
    Bool("mancalc", "False"),
    Int("eepfnk", "0"),
    Str("eepfinit", 3),
    Int("brrecno", "0"),
    Int("esocsorate", "1"),
    Bool("hrdfyes", "True"),
    Bool("fixedotrate", "False"),
    Str("epfpart", 1, "A"),
    Dec("cp38", "0.00"),
    Date("cp38lastdate"),
    Dec("cp38lastamt", "0.00"),
    Str("ums", 10, "MONTHLY"),
    Int("eeepfrate", "0"),
    Int("erepfrate", "0"),
    Dec("monthlyrate", "0.00"),
    Dec("dailyrate", "0.00"),
    Dec("hourlyrate", "0.00"),
    Dec("unitrate", "0.00"),
    Bool("edisabled", "False"),
    Bool("ewifedisabled", "False"),
    Bool("ewifejointassess", "False"),
    Int("ewifelocalincome", "0"),
    Int("ewifeovsincome", "0"),
    Int("echildeqlt18", "0"),
    Int("echildmt18study", "0"),
    Int("echildmt18dip", "0"),
    Int("echilddis", "0"),
    Int("echilddisdipdeg", "0"),
    Int("echildmt18deg", "0"),
    Bool("erep", "False"),
    Bool("eime", "False"),
    Bool("eresid", "True"),
    Str("ewifecode", 1, "0"),
    Str("epempadd3", 50),
    Str("enempadd3", 50),
    Bool("ecsuite", "False"),
    Int("estatus", "2"),
    Date("econenddate"),
};
// The tables below carry an integer erecno and not the eno text, so a changed eno does not have to
// be followed through their rows. The two text indexes pass {} for the field list to reach the
// third argument, which the integer indexes leave out.
constexpr IndexDef kEmpdataIndexes[] = {
    Primary("record"),
    Index("eno", {}, icTrailingByte),
    Index("ename", {}, icTrailingByte),
    Index("tamcode"),
    Index("tamcode2"),
    Index("brrecno"),
};

constexpr FieldDef kLeaveadvFields[] = {
    AutoInc("record"), Date("datetaken"),     Int("erecno"),       Dec("daystaken", "0.00"),
    Memo("remarks"),   Dec("amount", "0.00"), Str("trantype", 10), Str("forincome", 10),
};
// The key datetaken;erecno serves a range of dates, with employees in order inside each day. It
// cannot gather one employee's leave over many dates, which is why erecno has an index of its own.
constexpr IndexDef kLeaveadvIndexes[] = {
    Primary("record"),  Index("datetaken", "datetaken;erecno"),
    Index("erecno"),    Index("trantype", "trantype;datetaken"),
    Index("forincome"),
};

// Leave is counted in hours here and in days in leaveadv, and there is no amount field. Both
// tables have the same description in kTables, so go by the table name and the unit.
constexpr FieldDef kUleaveFields[] = {AutoInc("record"), Date("datetaken"), Int("erecno"),
                                      Dec("hourstaken", "0"), Memo("remarks")};
constexpr IndexDef kUleaveIndexes[] = {Primary("record"), Index("datetaken", "datetaken;erecno"),
                                       Index("erecno")};

// A row inserted without clmrecno, erecno, verifyrecno or approverecno holds 0 in them, so a test
// for a missing link has to compare with 0. A cancelled claim is marked by a flag on its row, so a
// sum of amt that should leave it out must filter on that flag.
constexpr FieldDef kClaimFields[] = {
    AutoInc("record"),
    Int("clmrecno", "0"),
    Int("erecno", "0"),
    Str("tranno", 20),
    Date("date"),
    Str("desc", 50),
    Dec("amt", "0.00"),
    Memo("remarks"),
    Memo("srcdoc"),
    Int("verifyrecno", "0"),
    Int("approverecno", "0"),
    Bool("cancelled", "False"),
};
// The primary key names RecordID, which is not among the fields above, so record gets a separate
// index. Tables with Primary("record") do without one.
constexpr IndexDef kClaimIndexes[] = {Primary("RecordID"), Index("record"), Index("clmrecno"),
                                      Index("erecno"),     Index("date"),   Index("tranno")};

constexpr FieldDef kClmtypeFields[] = {AutoInc("record"), Str("code", 10), Str("name", 50),
                                       Int("brrecno", "0"), Str("gemt", 10)};
constexpr IndexDef kClmtypeIndexes[] = {Primary("RecordID"), Index("record"), Index("code"),
                                        Index("name"), Index("brrecno")};

// The five limits start at 999999 and allow at True, so a row with nothing else filled in permits
// almost any claim. Limits are whole numbers while claim.amt is a decimal: 150 can be stored as a
// limit, 150.50 cannot.
constexpr FieldDef kClmtype2Fields[] = {
    AutoInc("record"),
    Int("clmrecno", "0"),
    Int("erecno", "0"),
    Int("maxperclaim", "999999"),
    Int("maxperday", "999999"),
    Int("maxperweek", "999999"),
    Int("maxpermonth", "999999"),
    Int("maxperyear", "999999"),
    Bool("allow", "True"),
};
constexpr IndexDef kClmtype2Indexes[] = {Primary("RecordID"), Index("record"), Index("clmrecno"),
                                         Index("erecno")};

constexpr FieldDef kPlannerFields[] = {
    AutoInc("record"), DateTime("starttime"), DateTime("endtime"), Str("subject", 40),
    Memo("notes"),     Int("userrecno", "0"), Bool("ph", "False"), Int("colour", "0"),
};
// A range on starttime alone misses entries already running: one from 09:00 to 11:00 overlaps a
// window of 10:00 to 12:00 but starts before it. Such a search must also test endtime, which has
// no index.
constexpr IndexDef kPlannerIndexes[] = {Primary("RecordID"), Index("record"),  Index("starttime"),
                                        Index("userrecno"),  Index("subject"), Index("ph")};

// A task saved without a grace value gets 7, so code that wants none has to write 0.
constexpr FieldDef kTodoFields[] = {AutoInc("record"), Str("desc", 100), Date("duedate"),
                                    Int("grace", "7")};
constexpr IndexDef kTodoIndexes[] = {Primary("RecordID"), Index("record"), Index("desc"),
                                     Index("duedate")};

constexpr FieldDef kTamtranFields[] = {AutoInc("record"), Int("staffid"),
                                       Date("trandate"),  Time("trantime"),
                                       Str("result", 10), Str("clockinorder", 2)};
// Puts one staffid's clockings in time order, with clockinorder settling equal times. Date and
// time are separate fields, so both must be in the key, date first.
constexpr IndexDef kTamtranIndexes[] = {Primary("record"),
                                        Index("staffid", "staffid;trandate;trantime;clockinorder")};

// Joins each table name to its field and index arrays, which must be defined above this point. The
// fourth value is the locale: empdata, leaveadv, uleave and tamtran set English (UK), the other
// five 0. An array left out here compiles but never reaches the caller.
constexpr TableDef kTables[] = {
    {"empdata", kEmpdataFields, kEmpdataIndexes, kLocaleEnglishUK, false, "Employee data", 0},
    {"leaveadv", kLeaveadvFields, kLeaveadvIndexes, kLocaleEnglishUK, false, "Unpaid leave table",
     0},
    {"uleave", kUleaveFields, kUleaveIndexes, kLocaleEnglishUK, false, "Unpaid leave table", 0},
    {"claim", kClaimFields, kClaimIndexes, 0, false, {}, 0},
    {"clmtype", kClmtypeFields, kClmtypeIndexes, 0, false, {}, 0},
    {"clmtype2", kClmtype2Fields, kClmtype2Indexes, 0, false, {}, 0},
    {"planner", kPlannerFields, kPlannerIndexes, 0, false, {}, 0},
    {"todo", kTodoFields, kTodoIndexes, 0, false, {}, 0},
    {"tamtran", kTamtranFields, kTamtranIndexes, kLocaleEnglishUK, false, "TAM Transactions", 0},
};

}  // namespace

// The array converts to a span without copying. It has static storage, so the view stays valid for
// the whole run.
std::span<const TableDef> EmployeeTableDefs() { return kTables; }

}  // namespace lumen
