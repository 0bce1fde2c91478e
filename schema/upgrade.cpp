/*
 * Builds the SQL that brings older tables up to the current structure and hands it out as a fixed,
 * ordered list. Small builders turn groups of column names that share a type into one ALTER TABLE
 * per step, and a collector keeps the finished texts together with their table names. The list is
 * built on the first call and then kept for the life of the program, because callers receive views
 * into it. Order matters: an index statement comes after the ALTER TABLE that adds its column. A
 * separate constant list holds the data updates that go with added columns.
 */
#include "schema/upgrade.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "schema/tabledefs.h"

namespace lumen {

namespace {

// Type texts are pasted unchanged behind the column name, so a DEFAULT clause belongs to the type.
// In an added column the rows already in the table take that default; without one they hold null.
constexpr std::string_view kMoney = "DECIMAL(12,2) DEFAULT 0.00";
// The same decimal without a default, used below for redefined table amounts such as the bounds
// `fromamt` and `toamt`.
constexpr std::string_view kDecimal = "DECIMAL(12,2)";
constexpr std::string_view kIntegerZero = "INTEGER DEFAULT 0";
constexpr std::string_view kTrue = "BOOLEAN DEFAULT TRUE";
constexpr std::string_view kFalse = "BOOLEAN DEFAULT FALSE";

using Names = std::initializer_list<std::string_view>;

// Writes one ALTER TABLE IF EXISTS: its column actions in the order given,
// each column with the type (and default) of its group.
class Alter {
 public:
  // The text ends without a space, because the first action or the encryption clause brings its
  // own.
  explicit Alter(std::string_view table) : sql_("ALTER TABLE IF EXISTS ") { sql_ += table; }

  // Passes over a column that already exists, whatever its type. Where an old column may have
  // another type, a Redefine of the same column is needed as well, as with `lastbackupdate` of
  // prefer.
  Alter& Add(std::string_view type, Names columns) {
    return Actions("ADD IF NOT EXISTS", type, columns);
  }
  // Passes over a missing column and never creates one, so an old table that lacks the column
  // stays without it.
  Alter& Redefine(std::string_view type, Names columns) {
    return Actions("REDEFINE IF EXISTS", type, columns);
  }
  // A redefinition that fails when the column is missing.
  Alter& RedefinePresent(std::string_view type, Names columns) {
    return Actions("REDEFINE", type, columns);
  }
  // Appends the clause without a comma and without counting it as an action. Call it after the
  // last column action, or directly after the constructor when the statement does nothing but
  // encrypt.
  Alter& Encrypted() {
    sql_ += " ENCRYPTED WITH '";
    sql_ += kTablePassword;
    sql_ += "'";
    return *this;
  }
  std::string Sql() const { return sql_; }

 private:
  // The action count runs on across calls, so groups of different types join into one statement.
  // Alter("tp1").Add(kFalse, {"prevemp"}).Add("VARCHAR(5) DEFAULT 'tp1'", {"type"}) gives "ALTER
  // TABLE IF EXISTS tp1 ADD IF NOT EXISTS prevemp BOOLEAN DEFAULT FALSE, ADD IF NOT EXISTS type
  // VARCHAR(5) DEFAULT 'tp1'".
  Alter& Actions(std::string_view action, std::string_view type, Names columns) {
    for (std::string_view column : columns) {
      // A space before the first action of the statement and a comma before the later ones. An
      // empty column list adds nothing and leaves the count alone.
      sql_ += actions_++ == 0 ? " " : ", ";
      sql_ += action;
      sql_ += ' ';
      sql_ += column;
      sql_ += ' ';
      sql_ += type;
    }
    return *this;
  }

  std::string sql_;
  int actions_ = 0;
};

// cat2k1 .. cat2k20 and cat3k1 .. cat3k20 of the tax table.
std::vector<std::string> ChildColumns() {
  std::vector<std::string> names;
  // Gives 40 names, all of cat2k first, then all of cat3k.
  for (const char* category : {"cat2k", "cat3k"})
    for (int children = 1; children <= 20; ++children)
      names.push_back(category + std::to_string(children));
  return names;
}

// Owns both texts. The public StructureStatement holds views of them, so a Statement must stay
// where it is once views have been taken.
struct Statement {
  std::string table;
  std::string sql;
};

// Collects statements in call order, which is the order in which they are run.
class Statements {
 public:
  void Add(std::string_view table, std::string sql) {
    list_.push_back({std::string(table), std::move(sql)});
  }
  // CREATE INDEX IF NOT EXISTS on the column of the index's name.
  void Index(std::string_view table, std::string_view column) {
    // Index("clmtype", "brrecno") gives "CREATE INDEX IF NOT EXISTS brrecno ON clmtype (brrecno)".
    // Unlike the ALTER texts it has no IF EXISTS for the table, so the statement fails when the
    // table is missing.
    std::string sql = "CREATE INDEX IF NOT EXISTS ";
    ((((sql += column) += " ON ") += table) += " (") += column;
    sql += ")";
    Add(table, std::move(sql));
  }
  // Callable only on an expiring object, since it moves the list out and leaves the collector
  // without its statements.
  std::vector<Statement> Take() && { return std::move(list_); }

 private:
  std::vector<Statement> list_;
};

// New steps for a table go behind its existing ones, and an index goes behind the step that adds
// its column. A column name containing a keyword must carry its own quotes, because the builders
// quote nothing.
std::vector<Statement> BuildStatements() {
  Statements s;
  s.Add("clmtype", Alter("clmtype").Add(kIntegerZero, {"brrecno"}).Sql());
  s.Index("clmtype", "brrecno");

  // Here `coname` is both the table and one of its columns. The column is widened if present, and
  // the same statement encrypts the table.
  s.Add("coname", Alter("coname")
                      .Add("VARCHAR(200)", {"ctrl"})
                      .Redefine("VARCHAR(200)", {"coname"})
                      .Encrypted()
                      .Sql());

  // The added columns come first, then the redefinition of amounts that older tables already have.
  // The two groups share no column, so a column missing from an old table and named only in the
  // second group is not created.
  s.Add("eaben",
        Alter("eaben")
            .Add("VARCHAR(50)", {"bikdesc"})
            .Add(kMoney, {"taxfreeallow", "vola", "esos", "tp1relief", "tp1zakat", "gratuity",
                          "taxexemptallow"})
            .Add("DATE", {"gratuityfrom", "gratuityto"})
            .Add("INTEGER", {"year"})
            .Add("VARCHAR(6)", {"monthyear"})
            .Redefine(kMoney,
                      {"itaxbyer",   "carnfuel",  "driver",   "electric",  "partfurn", "partfurn2",
                       "fullfurn",   "furnfitt",  "kitcuten", "entertain", "mobileph", "housekeep",
                       "foodnclot",  "residence", "returns",  "lossofemp", "pension",  "annuity",
                       "travelfare", "amt1",      "amt2"})
            .Sql());
  // `year` and `monthyear` are added by the statement above, so these two must stay behind it.
  s.Index("eaben", "year");
  s.Index("eaben", "monthyear");

  // Three schedules of the same layout share one statement text. epfsch20 is left out on purpose
  // of the list and gets no structure statement here.
  for (std::string_view epf : {"epfsch", "epfsch19", "epfsch21"})
    s.Add(epf, Alter(epf)
                   .Add(kIntegerZero,
                        {"ee8", "eepb", "erpb", "eepc", "erpc", "eepd", "erpd", "eepe", "erpe"})
                   .Redefine(kDecimal, {"fromamt", "toamt"})
                   .Sql());

  // The defaults added here reach the employees already in the table, not just new ones: an
  // existing row gets `ums` 'MONTHLY', `estatus` 2 and `epayviabank` true. A changed default
  // therefore changes what old rows hold after an upgrade.
  s.Add("empdata",
        Alter("empdata")
            .Add("VARCHAR(50)", {"eadd1", "eadd2", "eadd3", "epempadd3", "enempadd3"})
            .Add("DATE", {"ebdate", "cp38lastdate", "econenddate"})
            .Add(kIntegerZero, {"eracerecno", "ecountryrecno", "ereligionrecno", "enumchildamt",
                                "eepfnk", "brrecno", "eeepfrate", "erepfrate", "ewifelocalincome",
                                "ewifeovsincome", "echildeqlt18", "echildmt18study",
                                "echildmt18dip", "echildmt18deg", "echilddis", "echilddisdipdeg"})
            .Add("VARCHAR(15)", {"ehsetel", "ehphone", "epassport"})
            .Add("VARCHAR(30) DEFAULT '* Enter a bank name'", {"ebankname"})
            // The default fits the 20-character column whole.
            .Add("VARCHAR(20) DEFAULT '* Enter bank a/c no.'", {"ebankacno"})
            .Add(kTrue, {"epayviabank", "eeisyes", "eresid"})
            .Add(kFalse, {"mancalc", "hrdfyes", "fixedotrate", "edisabled", "ewifedisabled",
                          "ewifejointassess", "erep", "eime", "ecsuite"})
            .Add("VARCHAR(3)", {"eepfinit"})
            .Add("INTEGER DEFAULT 1", {"esocsorate"})
            .Add("VARCHAR(1) DEFAULT 'A'", {"epfpart"})
            .Add(kMoney,
                 {"cp38", "cp38lastamt", "monthlyrate", "dailyrate", "hourlyrate", "unitrate"})
            .Add("VARCHAR(10) DEFAULT 'MONTHLY'", {"ums"})
            .Add("VARCHAR(1) DEFAULT '0'", {"ewifecode"})
            .Add("INTEGER DEFAULT 2", {"estatus"})
            .Redefine(kFalse, {"eusemedical", "euseannual"})
            .Redefine("VARCHAR(15)", {"enewicno"})
            .Redefine("VARCHAR(10)", {"eoldicno"})
            .Redefine(kMoney, {"ebasic", "eallow", "eloanmonth", "eloanlast", "emedical", "eannual",
                               "eloanamt", "eloanrepaid", "ebasic4ot"})
            .Sql());
  s.Index("empdata", "brrecno");

  // Both amounts are redefined with a default of 0.00, while `forincome` has none and is null in
  // the old rows.
  s.Add("leaveadv", Alter("leaveadv")
                        .Add("VARCHAR(10)", {"forincome"})
                        .Redefine(kMoney, {"daystaken", "amount"})
                        .Sql());
  s.Index("leaveadv", "forincome");

  s.Add("mdaccess", Alter("mdaccess").Encrypted().Sql());
  s.Add("mnmodcod", Alter("mnmodcod").Encrypted().Sql());

  // Two statements for one table: it is encrypted first and gets its columns afterwards. Both
  // carry the same table name, so a runner that skips a table by name skips them together with the
  // indexes below.
  s.Add("mnpsmain", Alter("mnpsmain").Encrypted().Sql());
  s.Add("mnpsmain", Alter("mnpsmain")
                        .Add("MEMO", {"modules"})
                        .Add("VARCHAR(50) DEFAULT '*Change Me*'", {"realname"})
                        .Add(kFalse, {"superuser"})
                        .Add("VARCHAR(50)", {"backpict"})
                        .Add(kIntegerZero, {"brrecno"})
                        .Add("MEMO", {"brlist"})
                        .Add(kIntegerZero, {"erecno"})
                        .Sql());
  s.Index("mnpsmain", "brrecno");
  s.Index("mnpsmain", "erecno");

  // `unitamt` arrives as 0.00 and `qty` as 1.00, and AddedColumnFills relies on that pair.
  // Changing either default means looking at the fill again.
  s.Add("payin",
        Alter("payin")
            .Add(kMoney, {"eeeis",
                          "ereis",
                          "cp38",
                          "ovtdeduct",
                          "hrdf",
                          "zakat",
                          "unitamt",
                          "forepf",
                          "forsocso",
                          "y",
                          "k",
                          "y1",
                          "k1",
                          "y2",
                          "k2",
                          "yt",
                          "kt",
                          "d",
                          "s",
                          "cunit",
                          "c",
                          "lp",
                          "lp1",
                          "p",
                          "m",
                          "r",
                          "b",
                          "z",
                          "x",
                          "epflimit",
                          "mtdnommonth",
                          "mtdnomyear",
                          "mtdnomaddyear",
                          "mtdaddmonth",
                          "pnom",
                          "mtdnomnet",
                          "mnom",
                          "rnom",
                          "bnom",
                          "znom",
                          "xnom",
                          "mtd",
                          "xforepfamt",
                          "xforsocsoamt",
                          "xforpcbamt",
                          "xforhrdfamt",
                          "xfornormincamt",
                          "xforaddincamt",
                          "xforexincamt",
                          "xforeisamt",
                          "totalot",
                          "k2nom",
                          "mtdnet",
                          "xproratebasicamt",
                          "xprorateallowamt",
                          "xdailyrateamt",
                          "xhourlyrateamt",
                          "xotratenormamt",
                          "xotratesatamt",
                          "xotratesunamt",
                          "nonresidtaxprct",
                          "mtdgross",
                          "mtdnomgross",
                          "xbik",
                          "xvola",
                          "mtdaddmonthgross",
                          "xdailyrateotamt",
                          "xhourlyrateotamt",
                          "xupforallowamt",
                          "xupforbasicamt"})
            .Add("DECIMAL(12,2) DEFAULT 1.00", {"qty"})
            .Add("VARCHAR(10) DEFAULT 'MONTHLY'", {"ums"})
            .Add(kIntegerZero, {"eeepfrate", "erepfrate", "n", "xage"})
            .Add(kFalse, {"prevemp"})
            .Add("VARCHAR(5)", {"empcat"})
            .Add("MEMO",
                 {"xforepf",     "xforsocso",   "xforpcb",      "xforhrdf",      "xfornorminc",
                  "xforaddinc",  "xforexinc",   "xforeis",      "xproratebasic", "xprorateallow",
                  "xdailyrate",  "xhourlyrate", "xunpaid",      "xloanrepay",    "xotratenorm",
                  "xotratesat",  "xotratesun",  "xproratedate", "xdailyrateot",  "xhourlyrateot",
                  "xupforallow", "xupforbasic"})
            .Add("VARCHAR(10)", {"xpcbcat"})
            .Add("DATE", {"uplvedate1", "uplvedate2"})
            .Redefine(kMoney, {"basic",      "allow",       "ot1d",      "ot2d",      "ot10t",
                               "ot15t",      "ot20t",       "ot30t",     "ot1damt",   "ot2damt",
                               "ot10tamt",   "ot15tamt",    "ot20tamt",  "ot30tamt",  "advance",
                               "otincome",   "otdeduct",    "unpaidday", "unpaid",    "bonus",
                               "eesocso",    "ersocso",     "pcbdeduct", "ttlincome", "ttldeduct",
                               "nettpay",    "ttlemployer", "comm",      "loanrepay", "foodallow",
                               "fooddeduct", "impot1d",     "impot2d",   "impot10t",  "impot15t",
                               "impot20t",   "impot30t"})
            .Redefine("VARCHAR(32)", {"otincomerem", "otdeductrem"})
            .Sql());

  // "desc" is a keyword and is quoted as a name.
  s.Add("payin2", Alter("payin2").Add("VARCHAR(50)", {"\"desc\""}).Sql());

  {
    // The names must outlive the loop below, because the builder takes them as views. It copies
    // their characters into the SQL at once, so nothing refers to them afterwards.
    const std::vector<std::string> children = ChildColumns();
    Alter pcb("pcbtbl");
    // `record` is added here and indexed below. The two base columns use the strict form, so a tax
    // table without them makes the whole statement fail instead of being passed over.
    pcb.Add("AUTOINC", {"record"})
        .Redefine(kDecimal, {"cat1"})
        .RedefinePresent(kDecimal, {"cat2k", "cat3k"});
    // One call per name, since an initializer list cannot be made from a vector. The shared action
    // count still joins the 40 redefinitions into the same statement.
    for (const std::string& column : children) pcb.Redefine(kDecimal, {column});
    s.Add("pcbtbl", pcb.Sql());
  }
  s.Index("pcbtbl", "record");

  // The paired leave defaults join up without a gap: 1 to 23, 24 to 59 and 60 to 999. Moving one
  // bound means moving its neighbour too. Text defaults must fit their column; 'EPF MTHLY FORM A'
  // fills its 16 characters exactly.
  s.Add(
      "prefer",
      Alter("prefer")
          .Add("INTEGER DEFAULT 1",
               {"medlveent11", "annlveent11", "clmnextno", "childeqlt18", "childmt18study"})
          .Add("INTEGER DEFAULT 23", {"medlveent12", "annlveent12"})
          .Add("INTEGER DEFAULT 24", {"medlveent21", "annlveent21"})
          .Add("INTEGER DEFAULT 59", {"medlveent22", "annlveent22"})
          .Add("INTEGER DEFAULT 60", {"medlveent31", "annlveent31"})
          .Add("INTEGER DEFAULT 999", {"medlveent32", "annlveent32"})
          .Add("INTEGER DEFAULT 25", {"lastday4unpaid"})
          .Add("INTEGER DEFAULT 9", {"key4rep"})
          .Add("VARCHAR(10)", {"clmprefix", "clmsuffix"})
          .Add("INTEGER DEFAULT 5", {"clmlpad"})
          .Add("DATE", {"allowdate1", "allowdate2"})
          .Add("DECIMAL(12,2) DEFAULT 1.50", {"otrateprctnorm"})
          .Add("DECIMAL(12,2) DEFAULT 2.0", {"otrateprctsat"})
          .Add("DECIMAL(12,2) DEFAULT 3.0", {"otrateprctsun"})
          .Add(kTrue, {"usefixedotrate", "foodb4salary", "needtoproc", "useepf20", "warneeerepf"})
          // compeis starts False in an upgraded table (a new table has True):
          // EIS is not switched on behind the company's back.
          .Add(kFalse, {"compeis", "hrdfyes", "otratex", "showreset", "uplvebymonth", "branchyes"})
          .Add("VARCHAR(100)", {"lastbackupfile"})
          .Add("TIMESTAMP", {"lastbackupdate"})
          .Add("DECIMAL(12,2) DEFAULT 6.41", {"otratenorm", "otratesat", "otratesun"})
          .Add("VARCHAR(20)", {"coposition", "cohqitaxno"})
          .Add("VARCHAR(50)", {"expfiledir"})
          .Add("VARCHAR(10) DEFAULT 'BRG8A.TXT'", {"expsocfile"})
          .Add("VARCHAR(10) DEFAULT 'EPFFORMA'", {"expepffile"})
          .Add("VARCHAR(10) DEFAULT 'CP39'", {"exppcbfile"})
          .Add("VARCHAR(10) DEFAULT 'EAKOMP'", {"expeafile"})
          .Add("VARCHAR(20) DEFAULT 'MAIN'", {"cnbranch"})
          .Add("VARCHAR(16) DEFAULT 'EPF MTHLY FORM A'", {"epfformname"})
          .Add(kMoney, {"hrdfprct"})
          .Add("VARCHAR(15) DEFAULT 'BRG8ASIP.TXT'", {"expeisfile"})
          .Add("INTEGER DEFAULT 500", {"maxepf4pcb"})
          .Add("INTEGER DEFAULT 4", {"childmt18dip", "childmt18deg"})
          .Add("INTEGER DEFAULT 3", {"childdis"})
          .Add("INTEGER DEFAULT 7", {"childdisdipdeg"})
          .Add("TIMESTAMP", {"procdonedate"})
          .Add("DECIMAL(12,2) DEFAULT 30.00", {"nonresidtaxprct"})
          .Encrypted()
          .Sql());
  // Runs after the additions, and that matters for `lastbackupdate`. Where the column was missing,
  // it has just been added as TIMESTAMP and this changes nothing; where it existed with another
  // type, the addition passed over it and this step gives it the type.
  s.Add("prefer",
        Alter("prefer")
            .Redefine(kMoney, {"comaxpcbrate", "conresidrate", "mcleave1", "anleave1", "mcleave2",
                               "anleave2", "mcleave3", "anleave3", "maxotperday", "maxotperweek",
                               "cutoffsalary4otamt", "otamtphr4above"})
            .Redefine("TIMESTAMP", {"lastbackupdate"})
            .Redefine("VARCHAR(30)", {"conumber"})
            .Sql());

  // Both lookup tables get the same column and an index on it, in that order within each pass.
  for (std::string_view lookup : {"race", "religion"}) {
    s.Add(lookup, Alter(lookup).Add(kIntegerZero, {"brrecno"}).Sql());
    s.Index(lookup, "brrecno");
  }

  // The added contributions start at 0.00 in old rows. The four redefined amounts are given no
  // default.
  s.Add("socsch", Alter("socsch")
                      .Add(kMoney, {"eisee", "eiser"})
                      .Redefine(kDecimal, {"fromamt", "toamt", "ee", "er"})
                      .Sql());
  s.Add("taxallow", Alter("taxallow").Add(kIntegerZero, {"grp"}).Add(kMoney, {"maxamt"}).Sql());
  s.Add("todo", Alter("todo").Add("INTEGER DEFAULT 7", {"grace"}).Sql());
  // Rows from before `type` existed become 'tp1' through the default, so the index that follows
  // has a value for them.
  s.Add("tp1",
        Alter("tp1").Add(kFalse, {"prevemp"}).Add("VARCHAR(5) DEFAULT 'tp1'", {"type"}).Sql());
  s.Index("tp1", "type");
  s.Add("tp1d", Alter("tp1d").Add(kFalse, {"ismedins"}).Sql());
  // The move is needed because Take accepts only an expiring object; `s` is not used after it.
  return std::move(s).Take();
}

}  // namespace

// The local statics are initialized once, on the first call, and the language makes that safe when
// several threads call at the same time. The returned span stays valid until the program ends.
std::span<const StructureStatement> StructureStatements() {
  // Built once; the views point into the statements kept here.
  static const std::vector<Statement> statements = BuildStatements();
  // Made only after the statements have reached their final place. Short strings keep their
  // characters inside the string object, so views taken earlier could be left dangling when the
  // vector grew and moved its elements.
  static const std::vector<StructureStatement> views = [] {
    std::vector<StructureStatement> list;
    for (const Statement& statement : statements) list.push_back({statement.table, statement.sql});
    return list;
  }();
  return views;
}

// With `basic` 1500.00, the added `unitamt` of 0.00 becomes 1500.00, which with the added `qty` of
// 1.00 keeps the basic at 1500.00. A row whose basic is 0 or null does not match and is left as it
// is.
std::span<const AddedColumnFill> AddedColumnFills() {
  // A pay record from before quantities were kept paid its basic as one
  // unit: with the added unit amount left at 0 the next total of the record
  // would set its basic to 0.
  static constexpr AddedColumnFill kFills[] = {
      {"payin", "unitamt", "UPDATE payin SET unitamt = basic WHERE unitamt = 0 AND basic <> 0"},
  };
  // The array is a static constant, so the span may outlive the call.
  return kFills;
}

}  // namespace lumen
