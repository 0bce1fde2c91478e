// Reference tables (countries, races, religions, EPF parts and schedules,
// the index catalogue, module access codes, SOCSO and EIS schedules, report
// bands, tax tables and reliefs) and the PCB table.
#include "schema/tablefields.h"

#include "statutory/schedules/epfschedule.h"
#include "statutory/schedules/socsoschedule.h"

namespace lumen {
namespace {

using namespace fielddef;
using tolvan::icFull;

constexpr FieldDef kCountryFields[] = {AutoInc("record"), Str("name", 50), Str("code", 2)};
constexpr IndexDef kCountryIndexes[] = {Primary("record"), Index("name"), Index("code")};

// The rates and the wage cut-off are text, and the rates include their percent sign: 11.00% has to
// lose the sign and be converted before any arithmetic. Comparing wagecutoff as text would go
// wrong too, since "900.00" sorts after "5000.00". maxamt is a true decimal.
constexpr FieldDef kEpfctrlFields[] = {
    AutoInc("record"),
    Str("epfpart", 1, "A"),
    Dec("maxamt", "20000.00"),
    Str("eerate4max", 10, "11.00%"),
    Str("errate4max", 10, "12.00%"),
    Str("wagecutoff", 10, "5000.00"),
    Str("errate4bonuswage", 10, "13.00%"),
};
constexpr IndexDef kEpfctrlIndexes[] = {Primary("RecordID"), Index("record"), Index("epfpart")};

// The EPF schedule layout; epfsch20 lacks ee7 and ee11.
constexpr FieldDef kEpfschFields[] = {
    AutoInc("record"), Dec("fromamt"), Dec("toamt"), Int("ee"),   Int("er"),
    Int("ee7"),        Int("ee9"),     Int("ee11"),  Int("er13"), Int("ee8"),
    Int("eepa"),       Int("erpa"),    Int("eepb"),  Int("erpb"), Int("eepc"),
    Int("erpc"),       Int("eepd"),    Int("erpd"),  Int("eepe"), Int("erpe"),
};
// Without ee7 and ee11 the later fields move up: ee9 is sixth here and seventh in kEpfschFields.
// Code that reads several schedules must therefore go by name, and must not ask this one for the
// two absent fields.
constexpr FieldDef kEpfsch20Fields[] = {
    AutoInc("record"), Dec("fromamt"), Dec("toamt"), Int("ee"),   Int("er"),   Int("ee9"),
    Int("er13"),       Int("ee8"),     Int("eepa"),  Int("erpa"), Int("eepb"), Int("erpb"),
    Int("eepc"),       Int("erpc"),    Int("eepd"),  Int("erpd"), Int("eepe"), Int("erpe"),
};
// Shared by the four epfsch tables, which works because each of them has record and fromamt.
// fromamt places a wage by the lower end of its band; toamt then has to be checked on the row
// itself.
constexpr IndexDef kEpfschIndexes[] = {Primary("record"), Index("fromamt")};

constexpr FieldDef kIfpreferFields[] = {AutoInc("record"), Str("prgname", 20), Str("prgdesc", 50),
                                        Str("prgdir", 100)};
constexpr IndexDef kIfpreferIndexes[] = {Primary("RecordID"), Index("record"), Index("prgname")};

// The widths limit what can be catalogued. The longest index field list in these definitions,
// staffid;trandate;trantime;clockinorder, has 38 characters and fits the 50 of indexfields.
constexpr FieldDef kIftblistFields[] = {
    AutoInc("record"),          Str("program", 15),      Str("tablename", 15),
    Str("indexname", 20),       Str("indexfields", 50),  Str("descfields", 50),
    Bool("isprimary", "False"), Bool("iscase", "False"), Bool("isunique", "False"),
    Str("compression", 20),
};
constexpr IndexDef kIftblistIndexes[] = {Primary("RecordID"), Index("record"), Index("program"),
                                         Index("tablename"), Index("indexname")};

constexpr FieldDef kMdaccessFields[] = {
    AutoInc("record"),     Str("modcode", 10), Str("modcodesub", 10),          Str("moddesc", 70),
    Int("modaccess", "9"), Str("module", 10),  Str("modtype", 15, "A-COMMON"), Bool("proc", "True"),
};
// The pair keeps the sub-codes of one modcode together and in order, and a search by modcode alone
// can use it as well.
constexpr IndexDef kMdaccessIndexes[] = {Primary("RecordID"), Index("record"),
                                         Index("modcode", "modcode;modcodesub"), Index("module")};

// race and religion share their layout.
constexpr FieldDef kLookupFields[] = {AutoInc("record"), Str("name", 20), Int("brrecno", "0")};
// Serves both race and religion, so a change here or in the shared fields alters two tables.
constexpr IndexDef kLookupIndexes[] = {Primary("RecordID"), Index("record"), Index("name"),
                                       Index("brrecno")};

// record is a plain Int, so the code that fills this table supplies the number; in socsch22 it is
// an AutoInc. The two EIS amounts start at 0.00 here and have no stated default there.
constexpr FieldDef kSocschFields[] = {
    Int("record"), Dec("fromamt"),   Dec("toamt"),         Dec("ee"),
    Dec("er"),     Int("socsorate"), Dec("eisee", "0.00"), Dec("eiser", "0.00"),
};
// socsorate comes first because the table holds bands for more than one rate: fromamt orders the
// bands only within one rate, and a search without the rate could land on the wrong set.
constexpr IndexDef kSocschIndexes[] = {Primary("RecordID"),
                                       Index("socsorate", "socsorate;fromamt")};
constexpr FieldDef kSocsch22Fields[] = {
    AutoInc("record"), Dec("fromamt"),   Dec("toamt"), Dec("ee"),
    Dec("er"),         Int("socsorate"), Dec("eisee"), Dec("eiser"),
};
// socsch24 has the layout of socsch22.
constexpr IndexDef kSocsch22Indexes[] = {Primary("RecordID", icFull),
                                         Index("socsorate", "socsorate;fromamt;toamt")};

constexpr FieldDef kStatruleFields[] = {AutoInc("record"),     Str("stattype", 10),
                                        Int("sortorder", "1"), Str("desc", 35),
                                        Int("start", "1"),     Int("end", "1")};
// Returns the rules of one stattype in their intended order. sortorder is an integer, so 10
// follows 9, but rows left at the default of 1 tie and have no set order among themselves.
constexpr IndexDef kStatruleIndexes[] = {Primary("RecordID"), Index("record"),
                                         Index("stattype", "stattype;sortorder"),
                                         Index("sortorder")};

// limitamt and maxamt are separate ceilings and both start at 0.00, so code that reads them must
// tell an unset value from a real limit of zero.
constexpr FieldDef kTaxallowFields[] = {
    AutoInc("record"), Str("cat", 20),        Str("code", 20),         Str("shortdesc", 100),
    Memo("fulldesc"),  Str("limittype", 10),  Dec("limitamt", "0.00"), Date("expdate"),
    Int("grp", "0"),   Dec("maxamt", "0.00"),
};
constexpr IndexDef kTaxallowIndexes[] = {Primary("RecordID"), Index("record"), Index("cat"),
                                         Index("code"), Index("grp")};

constexpr FieldDef kTaxtblFields[] = {AutoInc("record"), Int("pfrom"),  Int("pto"), Int("m"),
                                      Dec("r"),          Int("b1and3"), Int("b2")};
// Differs from taxtbl in lacking m and in naming its last two columns t1and3 and t2, so rows of
// one cannot be read with the field names of the other.
constexpr FieldDef kTaxtbl2Fields[] = {AutoInc("record"), Int("pfrom"),  Int("pto"),
                                       Dec("r"),          Int("t1and3"), Int("t2")};
// Used for taxtbl and taxtbl2, so it may name only fields that both have. An index on m would not
// suit taxtbl2.
constexpr IndexDef kTaxtblIndexes[] = {Primary("RecordID"), Index("record"), Index("pfrom"),
                                       Index("pto")};

// The PCB table: an amount per tax category, and per number of children
// for categories 2 and 3.
constexpr FieldDef kPcbtblFields[] = {
    AutoInc("record"), Int("salfrom"), Int("salto"),   Dec("cat1"),    Dec("cat2k"),
    Dec("cat3k"),      Dec("cat2k1"),  Dec("cat2k2"),  Dec("cat2k3"),  Dec("cat2k4"),
    Dec("cat2k5"),     Dec("cat2k6"),  Dec("cat2k7"),  Dec("cat2k8"),  Dec("cat2k9"),
    Dec("cat2k10"),    Dec("cat2k11"), Dec("cat2k12"), Dec("cat2k13"), Dec("cat2k14"),
    Dec("cat2k15"),    Dec("cat2k16"), Dec("cat2k17"), Dec("cat2k18"), Dec("cat2k19"),
    Dec("cat2k20"),    Dec("cat3k1"),  Dec("cat3k2"),  Dec("cat3k3"),  Dec("cat3k4"),
    Dec("cat3k5"),     Dec("cat3k6"),  Dec("cat3k7"),  Dec("cat3k8"),  Dec("cat3k9"),
    Dec("cat3k10"),    Dec("cat3k11"), Dec("cat3k12"), Dec("cat3k13"), Dec("cat3k14"),
    Dec("cat3k15"),    Dec("cat3k16"), Dec("cat3k17"), Dec("cat3k18"), Dec("cat3k19"),
    Dec("cat3k20"),
};
// salfrom finds the salary band, and the column then follows from category and children: category
// 3 with 4 children reads cat3k4. The numbered columns stop at 20, so a larger count has to be
// capped before the name is built.
constexpr IndexDef kPcbtblIndexes[] = {Primary("RecordID"), Index("salfrom"), Index("record")};

constexpr std::string_view kEpfTable = "EPF Table";
// The last value is the auto-increment counter the table starts from. The EPF and SOCSO counters
// come from the schedule headers, so they follow the data there, while literals such as 341 for
// country have to be kept in step by hand. The four EPF schedules share one description and are
// told apart by name.
constexpr TableDef kTables[] = {
    {"country", kCountryFields, kCountryIndexes, 0, false, "Country table", 341},
    {"epfctrl", kEpfctrlFields, kEpfctrlIndexes, 0, false, {}, kEpfctrlLastAutoInc},
    {"epfsch", kEpfschFields, kEpfschIndexes, 0, false, kEpfTable, kEpfschLastAutoInc},
    {"epfsch19", kEpfschFields, kEpfschIndexes, 0, false, kEpfTable, kEpfsch19LastAutoInc},
    {"epfsch20", kEpfsch20Fields, kEpfschIndexes, 0, false, kEpfTable, kEpfsch20LastAutoInc},
    {"epfsch21", kEpfschFields, kEpfschIndexes, 0, false, kEpfTable, kEpfsch21LastAutoInc},
    {"ifprefer", kIfpreferFields, kIfpreferIndexes, 0, false, {}, 4},
    {"iftblist", kIftblistFields, kIftblistIndexes, 0, false, {}, 1126},
    {"mdaccess", kMdaccessFields, kMdaccessIndexes, kLocaleEnglishUK, true, {}, 257},
    {"race", kLookupFields, kLookupIndexes, 0, false, {}, 11},
    {"religion", kLookupFields, kLookupIndexes, 0, false, {}, 13},
    {"socsch", kSocschFields, kSocschIndexes, 0, false, {}, kSocschLastAutoInc},
    {"socsch22", kSocsch22Fields, kSocsch22Indexes, 0, false, {}, kSocsch22LastAutoInc},
    {"socsch24", kSocsch22Fields, kSocsch22Indexes, 0, false, {}, kSocsch24LastAutoInc},
    {"statrule", kStatruleFields, kStatruleIndexes, 0, false, {}, 19},
    {"taxallow", kTaxallowFields, kTaxallowIndexes, 0, false, {}, 86},
    {"taxtbl", kTaxtblFields, kTaxtblIndexes, 0, false, {}, 11},
    {"taxtbl2", kTaxtbl2Fields, kTaxtblIndexes, 0, false, {}, 11},
    {"pcbtbl", kPcbtblFields, kPcbtblIndexes, 0, false, {}, 0},
};

}  // namespace

// The view covers pcbtbl as well as the reference tables; it is the one entry here whose counter
// is 0.
std::span<const TableDef> ReferenceGroupDefs() { return kTables; }

}  // namespace lumen
