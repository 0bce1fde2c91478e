/*
 * Holds the fixed table of master lists and does the database work on their rows. A Tag picks an
 * entry through FindMasterList, and the refusal and question functions then judge a row by that
 * entry's kind and word. Single-row deletes, the rehire copy and the rate repair go through
 * InTransaction, which commits or rolls back as a whole. TEmployeePages works differently: Build
 * fills a work table, and FindPage and LoadPage read that table, so Build has to run first and
 * again whenever the employees or the branch change.
 */
#include "hr/masterlist.h"

#include <cctype>
#include <memory>
#include <vector>

#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"

namespace lumen {

namespace {

// The modes stand in the order Add, Change, Display, Delete, Rehire, so the third 0 of the races
// means no Display button and the fifth no Rehire. Tags must be unique, because the search stops
// at the first match.
constexpr TMasterList kLists[] = {
    {100000,
     TMasterKind::Employees,
     "Manage Employees",
     "employee",
     "empdata",
     "qryEmpdata",
     "eno",
     "TfrmEmpdet",
     {100005, 100010, 100015, 100020, 100025}},
    {100100,
     TMasterKind::Races,
     "Manage Races",
     "race",
     "race",
     "qryRace",
     "",
     "TfrmRacedet",
     {100105, 100110, 0, 100115, 0}},
    {100200,
     TMasterKind::Religions,
     "Manage Religions",
     "religion",
     "religion",
     "qryReligion",
     "",
     "TfrmRacedet",
     {100205, 100210, 0, 100215, 0}},
    {100300,
     TMasterKind::Branches,
     "Manage Branches",
     "branch",
     "branch",
     "qryBranch",
     "",
     "TfrmRacedet",
     {100305, 100310, 0, 100315, 0}},
    {100320,
     TMasterKind::BranchSelect,
     "Select Branch",
     "branch",
     "branch",
     "qryBranch",
     "",
     "",
     {}},
    {100400,
     TMasterKind::IncomeTypes,
     "Manage Income Types",
     "income type",
     "inctype",
     "qryInctype",
     "code",
     "TfrmInctyped",
     {100405, 100410, 100415, 100420, 0}},
    {100500,
     TMasterKind::Todo,
     "Manage To-Do List",
     "to-do item",
     "todo",
     "qryTodo",
     "desc",
     "TfrmTodod",
     {100505, 100510, 100515, 100520, 0}},
};

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 may be.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The name is compared in upper case, so "Unknown" is protected as well. Only races and religions
// are covered; an employee of that name is not.
bool IsUnknownName(const TMasterList& list, const TMasterRow& row) {
  return (list.Kind == TMasterKind::Races || list.Kind == TMasterKind::Religions) &&
         Upper(row.Name) == "UNKNOWN";
}

// Lists whose rows may come from a branch.
bool HasBranchRows(const TMasterList& list) {
  return list.Kind == TMasterKind::Employees || list.Kind == TMasterKind::Races ||
         list.Kind == TMasterKind::Religions;
}

// Answers a query that has not run yet: the caller binds the parameters, then calls Open or
// ExecSQL. Session and database are taken from `data`, so the statement runs where InTransaction
// started its transaction.
std::unique_ptr<tolvan::TTOLVANQuery> Query(tolvan::TTOLVANDatabase& data, const std::string& sql) {
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName(data.SessionName());
  query->SetDatabaseName(data.DatabaseName());
  query->SetSQLText(sql);
  return query;
}

// Runs `work` in a transaction of `data` committed with a flush; rolls
// back and passes the error on when it fails.
template <class Work>
auto InTransaction(tolvan::TTOLVANDatabase& data, Work work) {
  data.Open();
  data.StartTransaction();
  try {
    // The work has to return a value, since a void result could not be stored. It is kept until
    // Commit succeeds, so a caller never gets a count for changes that were not committed.
    auto result = work();
    data.Commit(true);
    return result;
  } catch (...) {
    try {
      data.Rollback();
    } catch (const std::exception&) {
      // The error that ended the work is the one to report.
    }
    // Rethrows the error of the work or of Commit, not one from Rollback, whose handler has ended
    // by now.
    throw;
  }
}

}  // namespace

// The pointer leads into a static table, so it stays valid and the caller must not free it. Mode
// codes are not Tags: 100010 answers null.
const TMasterList* FindMasterList(int32_t tag) {
  for (const TMasterList& list : kLists) {
    if (list.Tag == tag) return &list;
  }
  return nullptr;
}

std::string ChangeRefusal(const TMasterList& list, const TMasterRow& row) {
  if (IsUnknownName(list, row)) return "The name 'UNKNOWN' cannot be changed";
  if (HasBranchRows(list) && row.Brrecno > 0) {
    // A copy is made because the table's text is constant; "race" becomes "Race". Entity must not
    // be empty, as its first letter is overwritten.
    std::string entity = list.Entity;
    entity[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(entity[0])));
    return entity + " data from a branch cannot be changed";
  }
  return {};
}

// A branch code is wrapped in underscores before the search, so only whole codes match: "_MAIN_"
// is found in the list, "_MAIN2_" is not, and a branch MAIN2 may be deleted.
std::string DeleteRefusal(const TMasterList& list, const TMasterRow& row) {
  if (IsUnknownName(list, row)) return "The name 'UNKNOWN' cannot be deleted";
  // An empty code is protected too: "__" occurs in the list.
  if (list.Kind == TMasterKind::Branches &&
      std::string("_ALL__MAIN_").find("_" + row.Code + "_") != std::string::npos) {
    return "The branch codes of \"ALL\" and \"MAIN\" cannot be deleted";
  }
  if (list.Kind == TMasterKind::IncomeTypes && !row.Code.empty() && row.Code[0] == '*') {
    return "Program generated income types cannot be deleted";
  }
  // To-do items skip this lookup, so one can be deleted even if its record number also occurs as a
  // reference in another table.
  if (list.Kind != TMasterKind::Todo && IsRecordInUse(row.Record, list.Table)) {
    return std::string("This ") + list.Entity + " data cannot be deleted because it is being used";
  }
  return {};
}

std::string DeleteQuestion(const TMasterList& list, const TMasterRow& row) {
  std::string text = std::string("Are you sure you want to delete this ") + list.Entity + " data?";
  if (HasBranchRows(list) && row.Brrecno > 0) {
    text += "\n(CAUTION! Deleted branch records can be restored by imported data)";
  }
  return text;
}

std::string DeleteFailedText(const TMasterList& list) {
  return std::string("Unable to delete ") + list.Entity + " data";
}

int32_t DeleteListRow(tolvan::TTOLVANDatabase& data, const std::string& table, int32_t record) {
  return InTransaction(data, [&] {
    auto query = Query(data, hrsql::DeleteRow(table));
    query->ParamByName("nRecord")->SetAsInteger(record);
    query->ExecSQL();
    return query->RowsAffected();
  });
}

int32_t CopyEmployeeForRehire(tolvan::TTOLVANDatabase& data, int32_t record) {
  try {
    return InTransaction(data, [&] {
      auto insert = Query(data, hrsql::CopyEmployee(kRehireEno));
      insert->ParamByName("nRecord")->SetAsInteger(record);
      insert->ExecSQL();
      // No row was inserted because the employee is gone. This is a normal return, so the
      // transaction commits without a copy, and 0 tells the caller there is none.
      if (insert->RowsAffected() != 1) return int32_t{0};
      // Read inside the transaction, before any other insert can take a number.
      auto last = Query(data, hrsql::kLastEmployeeRecord);
      last->Open();
      return last->FieldByName("lastrec")->AsInteger();
    });
  } catch (const std::exception&) {
    return 0;  // rolled back; the caller says the copy could not be made
  }
}

// Record and number must both match, so a copy that was saved under a real number is left alone
// and the answer is false. Unlike CopyEmployeeForRehire, errors pass to the caller.
bool DropRehireCopy(tolvan::TTOLVANDatabase& data, int32_t record) {
  return InTransaction(data, [&] {
           auto query = Query(data, hrsql::kDropEmployeeCopy);
           query->ParamByName("nRecord")->SetAsInteger(record);
           query->ParamByName("cEno")->SetAsString(kRehireEno);
           query->ExecSQL();
           return query->RowsAffected();
         }) > 0;
}

// One row found is enough: being at the end right after Open means that no employee needs the
// repair.
bool MonthlyRatesNeedRepair(tolvan::TTOLVANDatabase& data) {
  auto query = Query(data, hrsql::kMonthlyRateMissing);
  query->Open();
  return !query->Eof();
}

int32_t RepairMonthlyRates(tolvan::TTOLVANDatabase& data) {
  return InTransaction(data, [&] {
    auto query = Query(data, hrsql::kRepairMonthlyRates);
    query->ExecSQL();
    return query->RowsAffected();
  });
}

// Rounds up by adding 26 before dividing: 27 rows give 53 / 27 = 1, and 28 give 54 / 27 = 2. An
// empty list still has one page.
int32_t PageCount(int32_t rows) {
  return rows <= 0 ? 1 : (rows + kEmployeesPerPage - 1) / kEmployeesPerPage;
}

// Rows count from 1, so 1 is taken off before dividing: row 27 gives 26 / 27 + 1 = 1, row 28 gives
// 27 / 27 + 1 = 2.
int32_t PageOfRow(int32_t nCount) { return nCount <= 0 ? 1 : (nCount - 1) / kEmployeesPerPage + 1; }

TEmployeePages::TEmployeePages(tolvan::TTOLVANDatabase& data, std::string workTable)
    : Data_(data), WorkTable_(std::move(workTable)) {}

int32_t TEmployeePages::Build(bool branchesInUse, const std::string& branchCode) {
  const bool filter = branchesInUse && branchCode != "ALL";
  auto build = Query(Data_, hrsql::PageBuildSql(WorkTable_, filter));
  if (filter) {
    // MAIN's own employees are the rows of no branch; no branch row has
    // the code "" so the range selects none.
    const std::string code = branchCode == "MAIN" ? std::string() : branchCode;
    // Both ends of the range get the same code, so it selects a single branch.
    build->ParamByName("cCode1")->SetAsString(code);
    build->ParamByName("cCode2")->SetAsString(code);
  }
  build->ExecSQL();
  build->Close();
  // The work table is counted, not empdata, so that Rows_ and the page count follow the branch
  // filter.
  auto count = Query(Data_, hrsql::PageRowCount(WorkTable_));
  count->Open();
  Rows_ = count->FieldByName("nRows")->AsInteger();
  return Pages();
}

// Takes the employee's position in the work table and turns it into a page; position 28 is on page
// 2. An employee the filter left out is not found and gives 0.
int32_t TEmployeePages::FindPage(const std::string& eno) {
  auto find = Query(Data_, hrsql::PageOfEmployee(WorkTable_));
  find->ParamByName("cEno")->SetAsString(eno);
  find->Open();
  if (find->Eof()) return 0;
  return PageOfRow(find->FieldByName("nCount")->AsInteger());
}

// The caller's query must already have its session and database; only the text and the range are
// set here. It is closed first because it may still be open on the previous page.
void TEmployeePages::LoadPage(tolvan::TTOLVANQuery& list, int32_t page) {
  list.Close();
  list.SetSQLText(hrsql::PageListSql(WorkTable_));
  // Both bounds are inclusive positions: page 2 runs from 1 * 27 + 1 = 28 to 2 * 27 = 54.
  list.ParamByName("nCount1")->SetAsInteger((page - 1) * kEmployeesPerPage + 1);
  list.ParamByName("nCount2")->SetAsInteger(page * kEmployeesPerPage);
  list.Open();
}

}  // namespace lumen
