// Company, preference, branch, user, module code, report control and work
// tables.
#include "schema/tablefields.h"

namespace lumen {
namespace {

using namespace fielddef;

// The number after a string field is its greatest length; record is numbered by the engine from
// the table's counter.
constexpr FieldDef kBranchFields[] = {AutoInc("record"), Str("code", 10), Str("name", 50)};
// The primary index rests on the engine's row identity, so record has only a secondary index here,
// which by itself does not keep its values unique.
constexpr IndexDef kBranchIndexes[] = {Primary("RecordID"), Index("record"), Index("code"),
                                       Index("name")};

constexpr FieldDef kConameFields[] = {AutoInc("record"), Str("coname", 200), Str("ctrl", 200)};
// Only defcompany has a default; the two strings of a new row hold no value until they are set.
constexpr FieldDef kConamesFields[] = {AutoInc("record"), Str("ctrlx", 300), Str("ctrl", 300),
                                       Bool("defcompany", "False")};
// Shared by coname and conames, so an index added here lands on both tables, and its field must
// exist in both.
constexpr IndexDef kIdentityOnly[] = {Primary("RecordID"), Index("record")};

// Defaults are written as text whatever the field type, and a field without one starts with no
// value, as coeeepf does. A string default has to fit its length: "EPF MTHLY FORM A" fills all 16
// characters of epfformname. The defaults of medlveent11 to medlveent32 form three ranges, 1 to
// 23, 24 to 59 and 60 to 999, that join without a gap, and those of annlveent11 to annlveent32 do
// the same. If the end of one range moves, the start of the next has to move with it.
constexpr FieldDef kPreferFields[] = {
    AutoInc("record"),
    Str("coname", 50),
    Str("conumber", 30),
    Str("coadd1", 50),
    Str("coadd2", 50),
    Str("coadd3", 50),
    Str("cotel1", 15),
    Str("cotel2", 15),
    Str("cofax", 15),
    Str("cocontact", 50),
    Str("coemail", 50),
    Str("cowebsite", 50),
    Str("coepfno", 20),
    Str("cosocsono", 20),
    Str("coitaxno", 20),
    Str("cohphone", 15),
    Int("comaxpcb", "86085"),
    Dec("comaxpcbrate", "0.00"),
    Dec("conresidrate", "0.00"),
    Int("coeeepf"),
    Int("coerepf"),
    Int("coepfmax"),
    Dec("mcleave1", "0.00"),
    Dec("anleave1", "0.00"),
    Dec("mcleave2", "0.00"),
    Dec("anleave2", "0.00"),
    Dec("mcleave3", "0.00"),
    Dec("anleave3", "0.00"),
    Date("uplvedate1"),
    Date("uplvedate2"),
    Bool("usealtepf"),
    Int("coeeepf9"),
    Str("coitaxbranch", 12, "Kuala Lumpur"),
    Time("ottimecutoff", "18:30"),
    Dec("maxotperday", "0.00"),
    Dec("maxotperweek", "0.00"),
    Int("tamcoid", "0"),
    Time("ottimecutoffsat", "13:00"),
    Time("ottimecutoffphsun", "08:00"),
    Dec("cutoffsalary4otamt", "0.00"),
    Dec("otamtphr4above", "0.00"),
    Memo("phdate"),
    Str("otrate4normal", 10, "1.5 hourly"),
    Str("otrate4sat", 10, "1.5 hourly"),
    Str("otrate4phsun", 10, "1.5 hourly"),
    Time("starttime", "09:00"),
    Time("endtime", "18:00"),
    Time("starttimesat", "09:00"),
    Time("endtimesat", "13:00"),
    DateTime("lastimport"),
    Str("tamdir", 50, "C:\\PROGRA~1\\VIGILANCE\\VGMS\\DATABASE"),
    Date("procdate1"),
    Date("procdate2"),
    Int("cutoffepfer13", "5000"),
    Bool("useepfer13", "True"),
    Str("lastbackupfile", 100),
    DateTime("lastbackupdate"),
    Dec("otratenorm", "6.41"),
    Dec("otratesat", "6.41"),
    Dec("otratesun", "6.41"),
    Bool("foodb4salary", "True"),
    Str("coposition", 20),
    Int("medlveent11", "1"),
    Int("medlveent12", "23"),
    Int("medlveent21", "24"),
    Int("medlveent22", "59"),
    Int("medlveent31", "60"),
    Int("medlveent32", "999"),
    Int("annlveent11", "1"),
    Int("annlveent12", "23"),
    Int("annlveent21", "24"),
    Int("annlveent22", "59"),
    Int("annlveent31", "60"),
    Int("annlveent32", "999"),
    Int("lastday4unpaid", "25"),
    Int("key4rep", "9"),
    Str("clmprefix", 10),
    Str("clmsuffix", 10),
    Int("clmnextno", "1"),
    Int("clmlpad", "5"),
    Date("allowdate1"),
    Date("allowdate2"),
    Dec("otrateprctnorm", "1.5"),
    Dec("otrateprctsat", "2.00"),
    Dec("otrateprctsun", "3.0"),
    Bool("usefixedotrate", "True"),
    Bool("compeis", "True"),
    Str("expfiledir", 50),
    Str("expsocfile", 10, "BRG8A.TXT"),
    Str("expepffile", 10, "EPFFORMA"),
    Str("exppcbfile", 10, "CP39"),
    Str("expeafile", 10, "EAKOMP"),
    Str("cnbranch", 20, "MAIN"),
    Str("epfformname", 16, "EPF MTHLY FORM A"),
    Str("cohqitaxno", 20),
    Bool("otratex", "False"),
    Bool("needtoproc", "True"),
    Bool("branchyes", "False"),
    Dec("hrdfprct", "0.00"),
    Bool("hrdfyes", "False"),
    Str("expeisfile", 15, "BRG8ASIP.TXT"),
    Int("maxepf4pcb", "500"),
    Bool("showreset", "False"),
    Bool("uplvebymonth", "False"),
    Bool("useepf20", "True"),
    Bool("warneeerepf", "True"),
    Dec("nonresidtaxprct", "30.00"),
    Int("childeqlt18", "1"),
    Int("childmt18study", "1"),
    Int("childmt18dip", "4"),
    Int("childdis", "3"),
    Int("childdisdipdeg", "7"),
    Int("childmt18deg", "4"),
    DateTime("procdonedate"),
};
// Here record itself is the primary key, so the index also keeps its values unique, unlike in the
// tables keyed on RecordID.
constexpr IndexDef kPreferIndexes[] = {Primary("record"), Index("coname")};

// A row posted with nothing filled in gets the placeholder texts, access 9 and 0 for brrecno and
// erecno. "*New Name*" takes all 10 characters of name, so a longer placeholder would need a
// longer field.
constexpr FieldDef kMnpsmainFields[] = {
    AutoInc("record"),
    Str("name", 10, "*New Name*"),
    Str("password", 10),
    Int("access", "9"),
    Bool("override", "False"),
    Memo("modules"),
    Str("realname", 50, "*Change Me*"),
    Bool("superuser", "False"),
    Str("backpict", 50),
    Int("brrecno", "0"),
    Memo("brlist"),
    Int("erecno", "0"),
};
// Many rows can hold the default 0 in brrecno and erecno; that works because secondary indexes
// allow repeated values.
constexpr IndexDef kMnpsmainIndexes[] = {Primary("record"), Index("name"), Index("brrecno"),
                                         Index("erecno")};

// modaccess has no default, unlike access in mnpsmain, so code reading a new row can meet a
// missing value here.
constexpr FieldDef kMnmodcodFields[] = {AutoInc("record"), Str("modcode", 10), Str("moddesc", 70),
                                        Int("modaccess")};
constexpr IndexDef kMnmodcodIndexes[] = {Primary("record"), Index("modcode")};

// The general-purpose fields sstr0 to sstr24 make 25 strings of 50 characters. coname also takes
// 50, while the field of that name in the coname table takes 200, so a long name does not fit
// here. float2 stands at the end, apart from float1, so code that goes by position must not expect
// the two side by side.
constexpr FieldDef kRepctrlFields[] = {
    AutoInc("record"),
    Str("reportname", 20),
    Str("coname", 50),
    Str("str1", 150),
    Str("str2", 150),
    Int("int1"),
    Int("int2"),
    Int("int3"),
    Int("int4"),
    Bool("bool1", "False"),
    Bool("bool2", "False"),
    Float("float1", "0"),
    Str("sstr0", 50),
    Str("sstr1", 50),
    Str("sstr2", 50),
    Str("sstr3", 50),
    Str("sstr4", 50),
    Str("sstr5", 50),
    Str("sstr6", 50),
    Str("sstr7", 50),
    Str("sstr8", 50),
    Str("sstr9", 50),
    Str("sstr10", 50),
    Str("sstr11", 50),
    Str("sstr12", 50),
    Str("sstr13", 50),
    Str("sstr14", 50),
    Str("sstr15", 50),
    Str("sstr16", 50),
    Str("sstr17", 50),
    Str("sstr18", 50),
    Str("sstr19", 50),
    Str("sstr20", 50),
    Str("sstr21", 50),
    Str("sstr22", 50),
    Str("sstr23", 50),
    Str("sstr24", 50),
    Memo("remarks"),
    Date("repdate"),
    Date("prgdate"),
    Float("float2", "0"),
};
// reportname is indexed for lookup but not unique, so one report name can have several rows.
constexpr IndexDef kRepctrlIndexes[] = {Primary("RecordID"), Index("record"), Index("reportname")};

// Both flags start as False, so a new row counts as neither marked for repair nor done until code
// sets them.
constexpr FieldDef kRepdataFields[] = {AutoInc("record"), Str("username", 50), Str("filename", 15),
                                       Bool("repair", "False"), Bool("done", "False")};
constexpr IndexDef kRepdataIndexes[] = {Primary("record"), Index("username")};

// With no record field in this table, rows have no number of their own, and the primary index has
// to use the engine's row identity.
constexpr FieldDef kTfilelstFields[] = {Str("ipadd", 20), Str("filename", 15)};
constexpr IndexDef kTfilelstIndexes[] = {Primary("RecordID"), Index("ipadd")};

// After the indexes come locale, encryption, description and starting counter. The counter 0 makes
// the first added row record 1. Tables with locale 0 compare text byte by byte, so changing a
// locale changes the order of their string indexes. An encrypted table needs kTablePassword known
// to the session before it is opened. The order of entries here does not set the creation order,
// which comes from the name lists in tabledefs.cpp; removing an entry still named there makes the
// program abort when that list is first built.
constexpr TableDef kTables[] = {
    {"branch", kBranchFields, kBranchIndexes, 0, false, {}, 0},
    {"coname", kConameFields, kIdentityOnly, kLocaleEnglishUK, true, {}, 0},
    {"conames", kConamesFields, kIdentityOnly, 0, true, "Company Table", 0},
    {"prefer", kPreferFields, kPreferIndexes, 0, true, "Preferences", 0},
    {"mnpsmain", kMnpsmainFields, kMnpsmainIndexes, 0, true, "User Name/Password Table", 0},
    {"mnmodcod", kMnmodcodFields, kMnmodcodIndexes, 0, true, "Module Code Table", 0},
    {"repctrl", kRepctrlFields, kRepctrlIndexes, kLocaleEnglishUK, false, {}, 0},
    {"repdata", kRepdataFields, kRepdataIndexes, kLocaleEnglishUK, false, "Repair Table List", 0},
    {"tfilelst", kTfilelstFields, kTfilelstIndexes, 0, false, {}, 0},
};

}  // namespace

// The span points at a constant array that lives as long as the program, so pointers to its
// entries can be kept.
std::span<const TableDef> CompanyTableDefs() { return kTables; }

}  // namespace lumen
