/*
 * Replaces one branch's data in "MyData" with the content of its archive. Run first extracts,
 * checks and compares employee codes, which leaves the main tables untouched; then it opens a
 * transaction, deletes the earlier import and appends the new rows. Record numbers differ between
 * the two databases, so lookups and employees each yield a map from branch record to main record,
 * through which later rows translate their links. That fixes the order: lookups and users, then
 * employees, then the rows that point to them.
 */
#include "admin/branchimport.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "admin/archivecheck.h"
#include "admin/sessiondatabase.h"
#include "admin/statements.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

using TNames = std::set<std::string>;
using TLinks = std::map<int32_t, int32_t>;  // branch record -> main record

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Runs `each` on every row that `sql` selects in `database`.
void ForEachRowOf(const std::string& database, const std::string& sql,
                  const std::function<void(tolvan::TDataSet&)>& each) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName(database);
  query.SetSQLText(sql);
  query.Open();
  // The callback gets the open query itself, standing on the current row, so it must not move or
  // close it.
  for (query.First(); !query.Eof(); query.Next()) each(query);
  query.Close();
}

// Runs `each` on every row of `table` in `database`.
void ForEachRow(const std::string& database, const std::string& table,
                const std::function<void(tolvan::TDataSet&)>& each) {
  ForEachRowOf(database, adminsql::AllRows(table), each);
}

void Execute(const std::string& text) {
  // Bound to "MyData": the branch's tables are read by this import but not changed through here.
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(text);
  query.ExecSQL();
}

std::string Text(tolvan::TDataSet& row, const char* field) {
  return row.FieldByName(field)->AsString();
}
int32_t Int(tolvan::TDataSet& row, const char* field) {
  return row.FieldByName(field)->AsInteger();
}

// Copies the fields of `from` that `to` has too: all but `except`, or only
// `only` when given. A field empty in the branch keeps its default.
void CopyFields(tolvan::TDataSet& from, tolvan::TDataSet& to, const TNames& except,
                const TNames& only = {}) {
  for (int i = 0; i < from.FieldCount(); ++i) {
    tolvan::TField* source = from.Fields()[i];
    // Names are compared in lower case, so the entries of `except` and `only` must be written in
    // lower case.
    const std::string name = Lower(source->FieldName());
    // An empty `only` means no restriction, not that nothing is copied.
    if (except.count(name) || (!only.empty() && !only.count(name))) continue;
    tolvan::TField* target = to.FindField(name);
    if (!target || source->IsNull()) continue;
    target->SetValue(source->Value());
  }
}

// A main-office table that rows are appended to, counting them.
class TTarget {
 public:
  explicit TTarget(const std::string& table) {
    Table_.SetSessionName("Default");
    Table_.SetDatabaseName("MyData");
    Table_.SetTableName(table);
    Table_.Open();
  }
  ~TTarget() {
    // Closing may raise, and this destructor may run while another error is unwinding the import;
    // a second exception leaving it would end the program.
    try {
      Table_.Close();
    } catch (const std::exception&) {
    }
  }
  // Leaves the table on the new row for the caller to fill; the row counts as added only once Post
  // has succeeded.
  tolvan::TTOLVANTable& Append() {
    Table_.Append();
    return Table_;
  }
  // Posts the appended row; its record number.
  int32_t Post() {
    Table_.Post();
    ++Added;
    return Table_.FieldByName("record")->AsInteger();
  }
  int Added = 0;

 private:
  tolvan::TTOLVANTable Table_;
};

std::string AddedText(int count) {
  return std::to_string(count) + " record" + (count == 1 ? "" : "s") + " added";
}

}  // namespace

int TBranchImport::Run(const std::string& archive) {
  auto log = [this](const std::string& line) {
    if (OnLog) OnLog(line);
  };
  const std::string folder = TSessionDatabase("MyData").Folder();
  log("Extracting backup file...");
  // Declared before `branch`, so it is destroyed after it: the database object is gone before its
  // files are removed. Keep is not called, so the folder goes on success and on failure alike.
  TWorkFolder work(folder, "brnchext");
  ExtractChecked(archive, work.Path(), OnProgress);
  // The folder's random ending makes the database name: "brnchext.a1B2c3" has the extension
  // ".a1B2c3", and without its dot that gives "Brancha1B2c3".
  const std::string source =
      "Branch" + std::filesystem::path(work.Path()).extension().string().substr(1);
  tolvan::TTOLVANDatabase branch;
  branch.SetSessionName("Default");
  branch.SetDatabaseName(source);
  branch.SetDirectory(work.Path());
  branch.SetKeepTablesOpen(false);
  branch.Open();

  // The branch number: 2 for a branch whose codes all begin "GM", 1 for one
  // whose codes never do.
  log("Verifying employee data...");
  std::vector<std::string> codes;
  ForEachRow(source, "empdata", [&](tolvan::TDataSet& row) { codes.push_back(Text(row, "eno")); });
  const auto gm = std::count_if(codes.begin(), codes.end(),
                                [](const std::string& c) { return c.rfind("GM", 0) == 0; });
  // Either none or all of the codes must begin with GM: one of three is refused, none or three of
  // three pass.
  if (gm != 0 && gm != static_cast<long>(codes.size())) {
    throw EImportRefused("The branch's employee codes mix codes beginning with GM and others");
  }
  // A branch without employees has no code to judge by and counts as 1.
  const int n = codes.empty() || gm == 0 ? 1 : 2;
  std::map<std::string, int32_t> mainCodes;  // code -> brrecno
  ForEachRow("MyData", "empdata",
             [&](tolvan::TDataSet& row) { mainCodes[Text(row, "eno")] = Int(row, "brrecno"); });
  for (const std::string& code : codes) {
    const auto found = mainCodes.find(code);
    if (found == mainCodes.end()) continue;
    // A branch number of 0 or less marks an employee of the main office itself. With n = 1, a code
    // found there with 0 is refused as a duplicate and one with 2 as the other branch's. One with
    // 1 passes, because that row comes from an earlier import and is deleted below.
    if (found->second <= 0)
      throw EImportRefused("Duplicate employee code " + code + " found in branch");
    if (found->second != n) {
      throw EImportRefused("The employee code " + code + " belongs to branch " +
                           std::to_string(found->second));
    }
  }

  const std::vector<std::string> tables = {"empdata",  "race",   "religion", "clmtype",  "clmtype2",
                                           "mnpsmain", "payin",  "advance",  "leaveadv", "claim",
                                           "eaben",    "otcalc", "uleave"};
  TSessionDatabase held("MyData");
  tolvan::TTOLVANDatabase& main = held.Database();
  // The transaction is opened for the listed tables. Every table that is deleted from or appended
  // to below is in the list, and a new one has to be added to it. The country tables are missing
  // because they are only read.
  main.StartTransaction(&tables);

  log("Removing previous branch data...");
  // Collects the earlier employees' record numbers as a list such as "12,15,18". This must come
  // before they are deleted, since their dependent rows can be found only by these numbers.
  std::string previous;
  ForEachRowOf("MyData", adminsql::BranchEmployees(n), [&](tolvan::TDataSet& row) {
    previous += (previous.empty() ? "" : ",") + std::to_string(Int(row, "record"));
  });
  if (!previous.empty()) {
    // Dependent rows go before the employees. otcalc and uleave are cleared too, although nothing
    // is copied into them, because their rows would otherwise point to employees that no longer
    // exist. Lookups and users of the earlier import stay and are found again by their keys.
    for (const char* table :
         {"advance", "claim", "clmtype2", "eaben", "leaveadv", "otcalc", "payin", "uleave"}) {
      Execute(adminsql::DeleteRowsOfEmployees(table, previous));
    }
    Execute(adminsql::DeleteBranchEmployees(n));
  }

  // Lookups: reused by name (users without regard to case, claim types first
  // by code), added with the branch number when the main office lacks them.
  auto lookups = [&](const char* table, const char* line, const TNames& fields,
                     const std::function<std::string(tolvan::TDataSet&)>& key,
                     const std::function<void(tolvan::TDataSet&)>& fill) {
    log(line);
    std::map<std::string, int32_t> mainKeys;
    // emplace keeps the first row of a key, so if the main office has a name twice, the branch's
    // rows link to the first one read.
    ForEachRow("MyData", table,
               [&](tolvan::TDataSet& row) { mainKeys.emplace(key(row), Int(row, "record")); });
    TLinks links;
    TTarget target(table);
    ForEachRow(source, table, [&](tolvan::TDataSet& row) {
      const std::string k = key(row);
      auto found = mainKeys.find(k);
      if (found == mainKeys.end()) {
        tolvan::TDataSet& added = target.Append();
        // Only the listed fields are taken from the branch. The branch number and `fill` come
        // afterwards, so their values win over copied ones.
        CopyFields(row, added, {}, fields);
        added.FieldByName("brrecno")->SetAsInteger(n);
        if (fill) fill(added);
        // The new key is remembered at once: two branch rows with the same key add one main row,
        // and both link to it.
        found = mainKeys.emplace(k, target.Post()).first;
      }
      links[Int(row, "record")] = found->second;
    });
    log(std::string(line) + AddedText(target.Added));
    return links;
  };
  auto byName = [](tolvan::TDataSet& row) { return Text(row, "name"); };
  const TLinks races = lookups("race", "Importing race data from branch...", {"name"}, byName, {});
  const TLinks religions =
      lookups("religion", "Importing religion data from branch...", {"name"}, byName, {});
  // A claim type is known by its code; one without a code by its name.
  const TLinks claimTypes =
      lookups("clmtype", "Importing claim type data from branch...", {"code", "name", "gemt"},
              [](tolvan::TDataSet& row) {
                const std::string code = Text(row, "code");
                // The prefixes keep codes and names apart: a type with the code X and one without
                // a code but named X give "code:X" and "name:X" and do not match.
                return code.empty() ? "name:" + Text(row, "name") : "code:" + code;
              },
              {});
  const TLinks users = lookups(
      "mnpsmain", "Importing user data from branch...",
      {"name", "password", "access", "override", "realname", "backpict"},
      [](tolvan::TDataSet& row) { return Lower(Text(row, "name")); },
      [](tolvan::TDataSet& added) {
        // An added user starts with no modules but "_" and not as superuser, whatever the branch's
        // row says. A user the main office already has is linked to and left unchanged.
        added.FieldByName("modules")->SetAsString("_");
        added.FieldByName("superuser")->SetAsBoolean(false);
      });
  // Countries are matched in two steps, from the branch's record to its code and from the code to
  // the record in "MyControl". None are added; an employee whose code is not found there keeps the
  // field's default.
  std::map<int32_t, std::string> branchCountries;
  ForEachRow(source, "country", [&](tolvan::TDataSet& row) {
    branchCountries[Int(row, "record")] = Text(row, "code");
  });
  std::map<std::string, int32_t> mainCountries;
  ForEachRow("MyControl", "country", [&](tolvan::TDataSet& row) {
    mainCountries.emplace(Text(row, "code"), Int(row, "record"));
  });

  log("Importing employee data from branch...");
  TLinks employees;
  {
    TTarget target("empdata");
    ForEachRow(source, "empdata", [&](tolvan::TDataSet& row) {
      tolvan::TDataSet& added = target.Append();
      // The new row gets its own record number, and the links and branch number are set below.
      // estatus and econenddate are not taken over and keep the main table's defaults.
      CopyFields(row, added,
                 {"record", "estatus", "econenddate", "eracerecno", "ereligionrecno",
                  "ecountryrecno", "brrecno"});
      auto relink = [&](const char* field, const TLinks& links) {
        // A link without a match is left at its default. Copying the branch's number would point
        // to an unrelated row: race 3 of the branch may be race 17 here.
        const auto found = links.find(Int(row, field));
        if (found != links.end()) added.FieldByName(field)->SetAsInteger(found->second);
      };
      relink("eracerecno", races);
      relink("ereligionrecno", religions);
      const auto country = mainCountries.find(branchCountries[Int(row, "ecountryrecno")]);
      if (country != mainCountries.end()) {
        added.FieldByName("ecountryrecno")->SetAsInteger(country->second);
      }
      added.FieldByName("brrecno")->SetAsInteger(n);
      // Filled for every employee before any dependent row is read; a row whose employee is
      // missing from this map is dropped.
      employees[Int(row, "record")] = target.Post();
    });
    log("Importing employee data from branch..." + AddedText(target.Added));
  }

  // The rows that belong to an employee, re-linked to the new record; those
  // whose employee (or claim type) the import does not know are left out.
  auto rows = [&](const char* table, const char* line, const TNames& except, const TNames& only,
                  bool byClaimType,
                  const std::function<void(tolvan::TDataSet&, tolvan::TDataSet&)>& extra) {
    log(line);
    TTarget target(table);
    ForEachRow(source, table, [&](tolvan::TDataSet& row) {
      const auto employee = employees.find(Int(row, "erecno"));
      if (employee == employees.end()) return;
      TLinks::const_iterator type;
      // Both links are looked up before Append, so a row that is left out never starts one. `type`
      // is set and read only when byClaimType is true.
      if (byClaimType) {
        type = claimTypes.find(Int(row, "clmrecno"));
        if (type == claimTypes.end()) return;
      }
      tolvan::TDataSet& added = target.Append();
      // Callers give either `except` or `only`. Neither way copies erecno or clmrecno, which would
      // carry the branch's numbers; both are set from the maps instead.
      CopyFields(row, added, except, only);
      added.FieldByName("erecno")->SetAsInteger(employee->second);
      if (byClaimType) added.FieldByName("clmrecno")->SetAsInteger(type->second);
      if (extra) extra(row, added);
      target.Post();
    });
    log(std::string(line) + AddedText(target.Added));
  };
  rows("clmtype2", "Importing employees for claim type data from branch...", {},
       {"maxperclaim", "maxperday", "maxperweek", "maxpermonth", "maxperyear", "allow"}, true, {});
  // All payroll fields are copied but the record number, the employee link, which is set anew, and
  // the two uplvedate fields, which keep their defaults.
  rows("payin", "Importing open/archived payroll data from branch...",
       {"record", "erecno", "uplvedate1", "uplvedate2"}, {}, false, {});
  rows("advance", "Importing advances data from branch...", {}, {"paydate", "advance", "remarks"},
       false, {});
  rows("leaveadv", "Importing leave data from branch...", {},
       {"datetaken", "daystaken", "remarks", "amount", "trantype"}, false, {});
  rows("claim", "Importing claims data from branch...", {},
       {"tranno", "date", "desc", "amt", "remarks", "srcdoc", "cancelled"}, true,
       [&](tolvan::TDataSet& row, tolvan::TDataSet& added) {
         for (const char* field : {"verifyrecno", "approverecno"}) {
           // Users are translated like the other links, but a number without a match, such as 0
           // for nobody, is written as 0.
           const auto user = users.find(Int(row, field));
           added.FieldByName(field)->SetAsInteger(user == users.end() ? 0 : user->second);
         }
       });
  rows("eaben", "Importing benefits-in-kind/VOLA data from branch...", {"record", "erecno"}, {},
       false, {});
  // Until here the deletes and the appended rows are provisional. An error in any earlier step
  // skips the commit, and the completion line is logged only after it has succeeded.
  main.Commit(true);
  log("Branch data import completed");
  branch.Close();
  return n;
}

}  // namespace lumen
