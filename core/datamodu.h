// The table module: one table component with a data source for each table
// the forms edit or browse, some as second cursors on one table (names
// ending in "ref"). The components hold every column of their table as a
// field; tblPayin and tblEaben add the employee's name and number looked up
// through tblEmpdataref, the rate tables a calculated wage range Salrange.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datasets/datasource.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {

// X(subject, table name as stored, database): component tbl<subject>, data
// source dts<subject>. tblCtctrl and tblSuppdate name tables no database
// holds; no list opens them.
#define LUMEN_DTAMOD_TABLES(X)             \
  X(Prefer, "prefer.DAT", "MyData")        \
  X(Preferref, "prefer.DAT", "MyData")     \
  X(Empdata, "empdata.DAT", "MyData")      \
  X(Empdataref, "empdata.DAT", "MyData")   \
  X(Payin, "payin.DAT", "MyData")          \
  X(Payinref, "payin.DAT", "MyData")       \
  X(Leaveadv, "leaveadv.DAT", "MyData")    \
  X(Leaveadvref, "leaveadv.DAT", "MyData") \
  X(Epfsch, "epfsch.DAT", "MyControl")     \
  X(Socsch, "socsch.DAT", "MyControl")     \
  X(Pcbtbl, "pcbtbl.DAT", "MyControl")     \
  X(Mnpsmain, "MNPSMAIN.DAT", "MyData")    \
  X(Mnmodcod, "mnmodcod.DAT", "MyData")    \
  X(Eaben, "EABEN.DAT", "MyData")          \
  X(Eabenref, "EABEN.DAT", "MyData")       \
  X(Tamtran, "tamtran.DAT", "MyData")      \
  X(Otcalc, "otcalc.DAT", "MyData")        \
  X(Mdaccess, "mdaccess.DAT", "MyControl") \
  X(Repctrl, "repctrl.DAT", "MyData")      \
  X(Coname, "coname.DAT", "MyData")        \
  X(Ctctrl, "CTCTRL", "MyData")            \
  X(Clmtype, "clmtype", "MyData")          \
  X(Clmtype2, "clmtype2", "MyData")        \
  X(Claim, "claim", "MyData")              \
  X(Race, "race", "MyData")                \
  X(Country, "COUNTRY", "MyControl")       \
  X(Statrule, "statrule", "MyData")        \
  X(Religion, "religion", "MyData")        \
  X(Advance, "advance", "MyData")          \
  X(Branch, "branch", "MyData")            \
  X(Epfctrl, "epfctrl", "MyData")          \
  X(Recur, "recur", "MyControl")           \
  X(Planner, "planner", "MyData")          \
  X(Socsch22, "socsch22", "MyControl")     \
  X(Socsch24, "socsch24", "MyControl")     \
  X(Taxtbl, "taxtbl", "MyData")            \
  X(Taxallow, "taxallow", "MyData")        \
  X(Tp1, "tp1", "MyData")                  \
  X(Tp3, "tp3", "MyData")                  \
  X(Tp1d, "tp1d", "MyData")                \
  X(Pcb2, "pcb2", "MyData")                \
  X(Inctype, "inctype", "MyData")          \
  X(Todo, "todo", "MyData")                \
  X(Suppdate, "suppdate", "MyData")        \
  X(Taxtbl2, "taxtbl2", "MyData")

// The text of a wage range: whole numbers ("2001 - 2050") or amounts with
// thousands separators and two decimals ("1,000.01 - 1,100.00").
std::string WholeRangeText(double from, double to);
std::string AmountRangeText(double from, double to);

class TdtaMod {
 public:
  TdtaMod();
  ~TdtaMod();
  TdtaMod(const TdtaMod&) = delete;
  TdtaMod& operator=(const TdtaMod&) = delete;

  // The component of that name ("tblBranch"), or null.
  tolvan::TTOLVANTable* FindTable(std::string_view componentName);
  // Every component with its name, in the module's order.
  std::vector<std::pair<std::string, tolvan::TTOLVANTable*>> AllTables();

  // The OnCalcFields handlers of the rate tables.
  static void tblPcbtblCalcFields(tolvan::TDataSet& table);
  static void tblEpfschCalcFields(tolvan::TDataSet& table);
  static void tblSocschCalcFields(tolvan::TDataSet& table);
  static void tblSocsch22CalcFields(tolvan::TDataSet& table);
  static void tblSocsch24CalcFields(tolvan::TDataSet& table);

#define LUMEN_DTAMOD_MEMBER(subject, table, database) \
  tolvan::TTOLVANTable tbl##subject;                  \
  tolvan::TDataSource dts##subject;
  LUMEN_DTAMOD_TABLES(LUMEN_DTAMOD_MEMBER)
#undef LUMEN_DTAMOD_MEMBER
};

// The program's table module while one exists (set by its constructor).
extern TdtaMod* dtaMod;

// Gives `dataSet` its declared fields before every open: a field for each
// column it reads now (the columns differ between the EPF schedules), then
// the lookup and calculated fields that `declare` adds.
void DeclareFieldsAtOpen(tolvan::TDataSet& dataSet, std::function<void(tolvan::TDataSet&)> declare);

// A calculated string field or a lookup string field (KeyFields erecno,
// LookupKeyFields record) made on `dataSet`.
void AddCalculatedField(tolvan::TDataSet& dataSet, const std::string& name, int size);
void AddLookupField(tolvan::TDataSet& dataSet, const std::string& name, int size,
                    tolvan::TDataSet& lookupDataSet, const std::string& resultField);

}  // namespace lumen
