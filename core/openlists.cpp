/*
 * Opens and closes groups of table and query components picked by a text list of names. OpenTables
 * walks a table of entries in fixed order; for a selected entry it runs the optional pre-step,
 * opens the components, sets their indexes and runs the entry's fix, which repairs old data or
 * adds default rows. Fixes that add rows do so under a table semaphore, with a second check once
 * it is held. Several fixes share the one work query, so each must finish reading it before
 * another statement is opened there. OpenQueries is the simpler counterpart for queries and turns
 * errors into a message and a false result.
 */
#include "core/openlists.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datehelpers.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/statements.h"
#include "core/workqueries.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/os.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"

namespace lumen {

namespace {

using tolvan::TTOLVANTable;
using tolvan::TVariant;

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The table's file name as progress shows it: "branch" -> "BRANCH.DAT".
std::string FileNameOf(const TTOLVANTable& table) {
  // The name may already carry an extension, as "EPFSCH19.DAT" does once a schedule has been
  // opened, so it is cut at the first dot before ".DAT" is added.
  std::string name = table.TableName();
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return Upper(name) + ".DAT";
}

// Semaphore 1 of the table guards its default rows: the holder re-checks
// and appends, so that two workstations opening an empty table at once add
// the rows once.
void UnderSemaphore(TTOLVANTable& table, const std::function<void()>& work) {
  // Up to 200 waits of 50 ms, about 10 seconds, before giving up. The throw happens while the
  // semaphore is not held, so there is nothing to release on that path.
  for (int attempt = 0; !table.LockSemaphore(1); ++attempt) {
    if (attempt >= 200) {
      throw std::runtime_error("Table " + table.TableName() +
                               " is busy: another workstation holds its defaults lock");
    }
    tolvan::Sleep(50);
  }
  try {
    // Rereads the table after the lock is won, so that the check inside `work` sees rows another
    // workstation posted during the wait.
    table.Refresh();
    work();
  } catch (...) {
    // The semaphore must be released on failure too, or the other workstations would run into the
    // busy error above.
    table.UnlockSemaphore(1);
    throw;
  }
  table.UnlockSemaphore(1);
}

// The first search runs without the semaphore, so an ordinary start, where the row exists, never
// waits for another workstation. Only a missing row leads to the lock and the second search that
// decides.
void EnsureBranchRow(TTOLVANTable& branch, const char* code, const char* name) {
  if (branch.Locate("code", TVariant(code), 0)) return;
  UnderSemaphore(branch, [&] {
    if (branch.Locate("code", TVariant(code), 0)) return;
    branch.Append();
    branch.FieldByName("code")->SetAsString(code);
    branch.FieldByName("name")->SetAsString(name);
    PostAndFlush(branch);
  });
}

// er13, the 13 percent employer column, filled when the last row lacks it.
void FixEr13(TTOLVANTable& schedule) {
  // A schedule without the column is left alone. Only the last row is tested: a nonzero er13 there
  // is taken to mean that the whole schedule is filled. The entry runs this after setting its
  // index, so "last" means last in fromamt order.
  if (schedule.FieldByName("er13") == nullptr) return;
  schedule.Last();
  if (schedule.IsEmpty() || schedule.FieldByName("er13")->AsInteger() != 0) return;
  for (schedule.First(); !schedule.Eof(); schedule.Next()) {
    const double from = schedule.FieldByName("fromamt")->AsFloat();
    int32_t er13 = 0;
    // Three bands: below 1 there is no contribution, from 5000 up the er amount is used with its
    // fraction cut off (777.6 gives 777), and between them 13 percent of toamt is used.
    if (from < 1) {
      er13 = 0;
    } else if (from >= 5000) {
      er13 = static_cast<int32_t>(std::trunc(schedule.FieldByName("er")->AsFloat()));
    } else {
      // toamt read as an integer times 0.13, rounded up, in whole cents.
      const int64_t cents = static_cast<int64_t>(schedule.FieldByName("toamt")->AsInteger()) * 13;
      // Adding 99 before the integer division rounds up without floating point: toamt 1020 gives
      // 13260, then 13359 / 100 = 133. An exact multiple such as 13000 stays at 130.
      er13 = static_cast<int32_t>((cents + 99) / 100);
    }
    schedule.Edit();
    schedule.FieldByName("er13")->SetAsInteger(er13);
    schedule.Post();
  }
}

// Employees without race, country or religion get the "Unknown" rows'
// (country "Z!"); once per run. Own employees keep brrecno 0: the branch
// model of the employee records decides branch rows.
void FixEmployeeReferences(bool showProgress) {
  TGlobals& g = Globals();
  if (g.gStartupFixesDone) return;
  if (showProgress) Feedback().ShowProgress("Updating EMPDATA.DAT...");
  struct TReference {
    const char* lookup;
    const char* column;
  };
  const TReference references[] = {
      {kSqlUnknownRace, "eracerecno"},
      {kSqlUnknownCountry, "ecountryrecno"},
      {kSqlUnknownReligion, "ereligionrecno"},
  };
  // Each round first finds the record number of the "Unknown" row, then closes the work query,
  // because the update reuses it. A missing lookup row leaves record at 0 and that column is
  // skipped, since 0 would not point to a row.
  for (const TReference& reference : references) {
    OpenWorkQuery(reference.lookup, "MyData");
    int32_t record = 0;
    if (!gWorkQuery().Eof()) record = gWorkQuery().FieldByName("record")->AsInteger();
    gWorkQuery().Close();
    if (record == 0) continue;
    OpenWorkQuery(FillEmployeeReferenceSql(reference.column, record), "MyData");
  }
  // Set only after all the references went through, so an exception leaves the flag clear and the
  // next opening of empdata tries again. A skipped column does not hold it back.
  g.gStartupFixesDone = true;
}

// A table with rows gets only the misspelt code corrected, one row per opening; an empty table
// gets the default income types. The two cases exclude each other, so a user's own list is never
// topped up.
void FixIncomeTypes(TTOLVANTable& inctype) {
  if (!inctype.IsEmpty()) {
    if (inctype.Locate("code", TVariant("*FODOALLOW"), 0)) {
      inctype.Edit();
      inctype.FieldByName("code")->SetAsString("*FOODALLOW");
      PostAndFlush(inctype);
    }
    return;
  }
  UnderSemaphore(inctype, [&] {
    if (!inctype.IsEmpty()) return;
    OpenWorkQuery(kSqlDefaultIncomeTypes, "MyData");
  });
  // The default rows were inserted by a query and not through this component, so it has to reread
  // the table to show them.
  inctype.Refresh();
}

// Adds the single "Program Access" row to an empty table. The emptiness test is repeated under the
// semaphore because another workstation may have added the row between the two.
void FixModuleCodes(TTOLVANTable& mnmodcod) {
  if (!mnmodcod.IsEmpty()) return;
  UnderSemaphore(mnmodcod, [&] {
    if (!mnmodcod.IsEmpty()) return;
    mnmodcod.Append();
    mnmodcod.FieldByName("modcode")->SetAsString("999999");
    mnmodcod.FieldByName("moddesc")->SetAsString("Program Access");
    mnmodcod.FieldByName("modaccess")->SetAsInteger(1);
    PostAndFlush(mnmodcod);
  });
}

// "_" + every module code of the program folder + "_" after each.
std::string ModuleList() {
  // Codes 100000 and 100005 give "_100000_100005_"; with no codes the result is just "_". The work
  // query is closed again so that the caller can reuse it.
  OpenWorkQuery(kSqlModuleCodes, "MyControl");
  std::string list = "_";
  for (gWorkQuery().First(); !gWorkQuery().Eof(); gWorkQuery().Next()) {
    list += gWorkQuery().FieldByName("module")->AsString() + "_";
  }
  gWorkQuery().Close();
  return list;
}

// Grants the supervisor's row (current in `users`) the flag and every
// module. A row that has them is not written: another workstation may have
// it open in "Change user", and a start must not wait on it. A row locked
// all the same keeps what it has until the next start refreshes it.
void RefreshSupervisor(TTOLVANTable& users, const std::string& modules) {
  if (users.FieldByName("superuser")->AsBoolean() &&
      users.FieldByName("modules")->AsString() == modules)
    return;
  try {
    // Edit is where the record lock is taken, so only this call is guarded. The two lock errors
    // end the refresh quietly; any other engine error goes on to the caller.
    users.Edit();
  } catch (const tolvan::ETOLVANEngineError& error) {
    if (error.ErrorCode() != tolvan::TOLVAN_RECLOCKFAILED &&
        error.ErrorCode() != tolvan::TOLVAN_LOCKED)
      throw;
    return;
  }
  users.FieldByName("superuser")->SetAsBoolean(true);
  users.FieldByName("modules")->SetAsString(modules);
  PostAndFlush(users);
}

// `all` is true only when the whole module is being opened. Only then are the module codes read
// and the supervisor's row refreshed; otherwise the method just makes sure that an empty table
// gets its first account.
void FixUsers(TTOLVANTable& users, bool all) {
  const std::string moduleList = all ? ModuleList() : "";
  // ModuleList brings its own outer underscores, so the stored text begins and ends with two, as
  // in "__100000_100005__". RefreshSupervisor compares the whole text, so a change to this form
  // would make it rewrite the row.
  const std::string modules = "_" + moduleList + "_";
  if (users.IsEmpty()) {
    UnderSemaphore(users, [&] {
      if (!users.IsEmpty()) return;
      users.Append();
      users.FieldByName("name")->SetAsString(kDefaultUserName);
      users.FieldByName("password")->SetAsString(kDefaultUserName);
      users.FieldByName("realname")->SetAsString("Supervisor");
      users.FieldByName("access")->SetAsInteger(0);
      users.FieldByName("override")->SetAsBoolean(true);
      users.FieldByName("superuser")->SetAsBoolean(true);
      users.FieldByName("modules")->SetAsString(modules);
      PostAndFlush(users);
    });
  }
  if (!all) return;
  bool found = users.Locate("superuser", TVariant(true), 0);
  // With no row flagged as superuser, a lone user is taken to be the supervisor. With several
  // unflagged users nobody is chosen and no row is changed.
  if (!found && users.RecordCount() == 1) {
    users.First();
    found = true;
  }
  if (!found) return;
  RefreshSupervisor(users, modules);
}

// One column decides for a whole group: when `when` accepts the `test` field of the current row,
// all the listed values are written in one edit. The callers include the tested column among the
// values, so the condition no longer holds at the next opening and later changes by the user are
// kept.
void SetWhen(TTOLVANTable& prefer, const char* test,
             const std::function<bool(tolvan::TField&)>& when,
             const std::vector<std::pair<const char*, TVariant>>& values) {
  if (!when(*prefer.FieldByName(test))) return;
  prefer.Edit();
  for (const auto& [name, value] : values) prefer.FieldByName(name)->SetValue(value);
  PostAndFlush(prefer);
}

void FixPreferences(TTOLVANTable& prefer) {
  if (prefer.IsEmpty()) {
    UnderSemaphore(prefer, [&] {
      if (!prefer.IsEmpty()) return;
      prefer.Append();
      const std::pair<const char*, const char*> sample[] = {
          {"coname", "SAMPLE COMPANY SDN BHD"}, {"conumber", "123456-A"},
          {"coadd1", "1, Jalan Contoh"},        {"coadd2", "Taman Contoh"},
          {"coadd3", "50000 Kuala Lumpur"},     {"cotel1", "03-12345678"},
          {"cohphone", "012-3456789"},          {"cocontact", "Payroll Manager"},
          {"coemail", "payroll@example.com"},   {"cowebsite", "www.example.com"}};
      for (const auto& [name, value] : sample) prefer.FieldByName(name)->SetAsString(value);
      // The table's defaults leave comaxpcb at 86085 with both rates at 0,
      // which would tax non-residents nothing: the rates of that band.
      prefer.FieldByName("comaxpcbrate")->SetAsFloat(28);
      prefer.FieldByName("conresidrate")->SetAsFloat(30);
      // A new company starts on today's rules: employee EPF at 11% (the 9%
      // schedule was a 2021 measure), and overtime and food allowance not
      // deducted again as if paid before the salary. The table's defaults
      // stay for the rows that other versions make.
      prefer.FieldByName("useepf20")->SetAsBoolean(false);
      prefer.FieldByName("foodb4salary")->SetAsBoolean(false);
      PostAndFlush(prefer);
    });
    // Puts the cursor on a row whether this workstation or another one added it; the SetWhen calls
    // below work on the current row.
    prefer.First();
  }
  const auto zero = [](tolvan::TField& f) { return f.AsInteger() == 0; };
  const auto null = [](tolvan::TField& f) { return f.IsNull(); };
  SetWhen(prefer, "mcleave1", zero,
          {{"mcleave1", TVariant(14)},
           {"mcleave2", TVariant(18)},
           {"mcleave3", TVariant(22)},
           {"anleave1", TVariant(8)},
           {"anleave2", TVariant(12)},
           {"anleave3", TVariant(16)}});
  SetWhen(prefer, "usealtepf", null, {{"usealtepf", TVariant(false)}, {"coeeepf9", TVariant(9)}});
  // Applies only where comaxpcb is NULL. A row made above already has 86085 from the table's
  // defaults, so it keeps that amount and the rates 28 and 30.
  SetWhen(prefer, "comaxpcb", null,
          {{"comaxpcb", TVariant(21000)},
           {"comaxpcbrate", TVariant(27.0)},
           {"conresidrate", TVariant(29.0)}});
  SetWhen(prefer, "coeeepf", null,
          {{"coeeepf", TVariant(11)}, {"coerepf", TVariant(12)}, {"coepfmax", TVariant(20000)}});
  // The period covers the calendar year of the payroll date, not of the clock: a payroll date in
  // March 2024 gives 1 January to 31 December 2024.
  const int32_t year = YearOfDate(Globals().gPayrollDate);
  SetWhen(prefer, "allowdate1", null,
          {{"allowdate1", TVariant::FromDate(EncodeDate(year, 1, 1))},
           {"allowdate2", TVariant::FromDate(EncodeDate(year, 12, 31))}});
}

// One selectable name with the components it opens. `tables` and `indexes` run in parallel and
// must have the same length, and `fix` is called with the first component only.
struct TEntry {
  const char* name;
  std::vector<TTOLVANTable*> tables;
  std::vector<const char*> indexes;  // per table; "" none
  std::function<void(TTOLVANTable&, bool all, bool showProgress)> fix;
  std::function<void(bool showProgress)> before;  // before the tables open
  bool fixBeforeIndex = false;  // the fix runs on the first table before its index is set
};

// The order of the pushes is the order of opening and of the progress texts. Entries hold pointers
// into `m`, so they are valid only while the module lives. An entry's `fix` is assigned through
// entries.back(), so the assignment has to follow directly after its push.
std::vector<TEntry> Entries(TdtaMod& m) {
  auto one = [](const char* name, TTOLVANTable& t, const char* index) {
    return TEntry{name, {&t}, {index}, nullptr, nullptr};
  };
  std::vector<TEntry> entries;
  entries.push_back({"branch", {&m.tblBranch}, {"name"}, nullptr, nullptr});
  entries.back().fix = [](TTOLVANTable& t, bool, bool) {
    EnsureBranchRow(t, "MAIN", "Main Branch");
    EnsureBranchRow(t, "ALL", "All Branches");
  };
  // Both branch rows are looked up and added before the "name" index is set on the component.
  entries.back().fixBeforeIndex = true;
  entries.push_back(one("clmtype", m.tblClmtype, "record"));
  entries.push_back(one("clmtype2", m.tblClmtype2, "clmrecno"));
  entries.push_back(one("coname", m.tblConame, ""));
  // The country "Z!" stands for unknown: employees point to it, so it stays.
  entries.push_back(one("country", m.tblCountry, "code"));
  entries.back().fix = [](TTOLVANTable& t, bool, bool) { t.First(); };
  entries.push_back(
      {"eaben", {&m.tblEaben, &m.tblEabenref}, {"erecno", "erecno"}, nullptr, nullptr});
  entries.push_back(one("epfctrl", m.tblEpfctrl, "epfpart"));
  // Three files share the one component tblEpfsch, each opening replacing the one before. When
  // several are selected the last stays open, so "all" ends with EPFSCH21.DAT.
  for (const char* schedule : {"epfsch", "epfsch19", "epfsch21"}) {
    entries.push_back(one(schedule, m.tblEpfsch, "fromamt"));
    entries.back().fix = [](TTOLVANTable& t, bool, bool) {
      FixEr13(t);
      // FixEr13 leaves the cursor on the last row or past the end, so it is moved back to the
      // start.
      t.First();
    };
  }
  entries.push_back({"empdata",
                     {&m.tblEmpdata, &m.tblEmpdataref},
                     {"eno", "eno"},
                     nullptr,
                     &FixEmployeeReferences});
  entries.push_back(one("inctype", m.tblInctype, "code"));
  entries.back().fix = [](TTOLVANTable& t, bool, bool) { FixIncomeTypes(t); };
  entries.push_back({"leaveadv",
                     {&m.tblLeaveadv, &m.tblLeaveadvref},
                     {"datetaken", "datetaken"},
                     nullptr,
                     nullptr});
  entries.push_back(one("mdaccess", m.tblMdaccess, "module"));
  entries.push_back(one("mnmodcod", m.tblMnmodcod, "modcode"));
  entries.back().fix = [](TTOLVANTable& t, bool, bool) { FixModuleCodes(t); };
  entries.push_back(one("mnpsmain", m.tblMnpsmain, "name"));
  entries.back().fix = [](TTOLVANTable& t, bool all, bool) { FixUsers(t, all); };
  entries.push_back(
      {"payin", {&m.tblPayin, &m.tblPayinref}, {"monthyear", "monthend"}, nullptr, nullptr});
  entries.push_back(one("pcb2", m.tblPcb2, "year"));
  entries.push_back(one("pcbtbl", m.tblPcbtbl, "salfrom"));
  entries.push_back(one("planner", m.tblPlanner, "starttime"));
  entries.push_back(
      {"prefer", {&m.tblPrefer, &m.tblPreferref}, {"coname", "coname"}, nullptr, nullptr});
  entries.back().fix = [](TTOLVANTable& t, bool, bool) { FixPreferences(t); };
  entries.push_back(one("otcalc", m.tblOtcalc, "erecno"));
  entries.push_back(one("race", m.tblRace, "name"));
  entries.push_back(one("recur", m.tblRecur, "code"));
  entries.push_back(one("religion", m.tblReligion, "name"));
  entries.push_back(one("repctrl", m.tblRepctrl, "reportname"));
  entries.push_back(one("socsch", m.tblSocsch, "socsorate"));
  entries.push_back(one("socsch22", m.tblSocsch22, "socsorate"));
  entries.push_back(one("socsch24", m.tblSocsch24, "socsorate"));
  entries.push_back(one("statrule", m.tblStatrule, "stattype"));
  entries.push_back(one("tamtran", m.tblTamtran, "staffid"));
  entries.push_back(one("taxallow", m.tblTaxallow, "record"));
  entries.push_back(one("taxtbl", m.tblTaxtbl, "record"));
  entries.push_back(one("taxtbl2", m.tblTaxtbl2, "record"));
  entries.push_back(one("todo", m.tblTodo, "duedate"));
  entries.push_back(one("tp1", m.tblTp1, "record"));
  entries.push_back(one("tp1d", m.tblTp1d, "record"));
  entries.push_back(one("tp3", m.tblTp3, "record"));
  return entries;
}

// The underscore on both sides makes only whole names match: "emp" is not found in "_empdata_",
// nor "clmtype" in "_clmtype2_". Case matters.
bool Selected(const std::string& list, const std::string& name) {
  return list.find("_" + name + "_") != std::string::npos;
}

}  // namespace

// An empty text becomes "__", which selects nothing. Only the blank character is dropped; tabs and
// letter case are kept as they are.
std::string NameListText(const std::string& names) {
  std::string list = "_";
  for (char c : names) {
    if (c == ' ') continue;
    list += c == ',' ? '_' : c;
  }
  return list + "_";
}

// Throws when the module is missing, unlike OpenQueries. Names that match no entry are ignored
// without an error.
void OpenTables(const std::string& names, bool open, bool showProgress) {
  if (dtaMod == nullptr) throw std::logic_error("OpenTables: the table module does not exist");
  const std::string list = NameListText(names);
  const bool all = Selected(list, "all");
  IFeedback& feedback = Feedback();
  const std::string savedStatus = feedback.StatusText();
  for (TEntry& entry : Entries(*dtaMod)) {
    if (!all && !Selected(list, entry.name)) continue;
    // True for the three epfsch entries, where the entry's name and not the component decides the
    // file. The component may still carry the name of the schedule opened before, so the progress
    // text uses the entry's name as well.
    const bool schedule = std::string(entry.name).rfind("epfsch", 0) == 0;
    if (showProgress) {
      feedback.ShowProgress("Opening " +
                            (schedule ? Upper(entry.name) + ".DAT" : FileNameOf(*entry.tables[0])) +
                            "...");
    }
    if (!open) {
      for (TTOLVANTable* table : entry.tables) table->Close();
      continue;
    }
    if (entry.before) entry.before(showProgress);
    for (size_t i = 0; i < entry.tables.size(); ++i) {
      TTOLVANTable& table = *entry.tables[i];
      if (schedule) {
        // Closed first because the component may still be open on another schedule when its table
        // name is changed.
        table.Close();
        table.SetTableName(Upper(entry.name) + ".DAT");
      }
      table.Open();
      if (i == 0 && entry.fix && entry.fixBeforeIndex) entry.fix(table, all, showProgress);
      if (entry.indexes[i][0] != '\0') table.SetIndexName(entry.indexes[i]);
    }
    // By now every component of the entry is open and indexed, so the fix walks the first one in
    // its index order.
    if (entry.fix && !entry.fixBeforeIndex) {
      entry.fix(*entry.tables[0], all, showProgress);
    }
  }
  // Reached only when the whole list went through; after an exception the last progress text stays
  // and shows which file failed.
  feedback.RestoreStatus(savedStatus);
}

// The queries are handled in the order of the array, not in the order of `names`. A missing module
// also ends in the message and false, because the check stands inside the try block.
bool OpenQueries(const std::string& names, bool open) {
  try {
    if (dtaQry == nullptr) throw std::logic_error("the query module does not exist");
    const std::string list = NameListText(names);
    const std::pair<const char*, tolvan::TTOLVANQuery*> queries[] = {
        {"branch", &dtaQry->qryBranch},     {"claim", &dtaQry->qryClaim},
        {"clmtype", &dtaQry->qryClmtype},   {"country", &dtaQry->qryCountry},
        {"inctype", &dtaQry->qryInctype},   {"pcb2", &dtaQry->qryPcb2},
        {"prefer", &dtaQry->qryPrefer},     {"race", &dtaQry->qryRace},
        {"recur", &dtaQry->qryRecur},       {"religion", &dtaQry->qryReligion},
        {"statrule", &dtaQry->qryStatrule}, {"taxallow", &dtaQry->qryTaxallow},
        {"taxtbl", &dtaQry->qryTaxtbl},     {"taxtbl2", &dtaQry->qryTaxtbl2},
        {"todo", &dtaQry->qryTodo},         {"tp1", &dtaQry->qryTp1},
        {"taxex", &dtaQry->qryTp1},         {"tp3", &dtaQry->qryTp3}};
    for (const auto& [name, query] : queries) {
      if (!Selected(list, name)) continue;
      // Closed and opened again so that the new cType takes effect even when the query was already
      // active. Closing needs no parameter and takes the plain branch below.
      if (query == &dtaQry->qryTp1 && open) {
        query->Close();
        query->ParamByName("cType")->SetAsString(names);
        query->Open();
      } else {
        query->SetActive(open);
      }
    }
    return true;
  } catch (const std::exception&) {
    Feedback().ShowMessage("There was a problem opening a query. Please inform technical support.",
                           TMessageIcon::Error, TMessageButtons::Ok);
    return false;
  }
}

}  // namespace lumen
