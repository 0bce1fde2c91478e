#include "admin/userstore.h"

#include <algorithm>
#include <memory>
#include <set>

#include "admin/preferrules.h"
#include "admin/rowsave.h"
#include "admin/statements.h"
#include "core/globals.h"
#include "core/workqueries.h"
#include "engine/base/engineerror.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

// A query of its own on session "Default"; typed texts reach it only as
// parameters.
std::unique_ptr<tolvan::TTOLVANQuery> Query(const std::string& databaseName,
                                            const std::string& sql) {
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName("Default");
  query->SetDatabaseName(databaseName);
  query->SetSQLText(sql);
  return query;
}

// The records of the users named `name` in any letter case.
std::vector<int32_t> UsersNamed(const std::string& name) {
  auto query = Query("MyData", adminsql::kUsersNamed);
  query->ParamByName("cName")->SetAsString(name);
  query->Open();
  std::vector<int32_t> records;
  for (; !query->Eof(); query->Next()) records.push_back(query->FieldByName("record")->AsInteger());
  return records;
}

// Valid when no record, or only `thisRecord`, is found.
bool OnlyThis(const std::vector<int32_t>& records, int32_t thisRecord) {
  return records.empty() || (records.size() == 1 && thisRecord > 0 && records[0] == thisRecord);
}

// The count that `sql` selects; `user` is its :nUser when it has one.
int32_t Count(const std::string& sql, int32_t user = 0) {
  auto query = Query("MyData", sql);
  if (tolvan::TTOLVANParam* param = query->Params().FindParam("nUser")) param->SetAsInteger(user);
  query->Open();
  return query->Eof() ? 0 : query->Fields()[0]->AsInteger();
}

}  // namespace

std::string UserNameRule(const std::string& name, int32_t thisRecord) {
  if (name.find_first_not_of(' ') == std::string::npos) return kFieldBlank;
  return OnlyThis(UsersNamed(name), thisRecord) ? "" : kDuplicateUserName;
}

std::string PasswordRule(const std::string& text) { return text.empty() ? kFieldBlank : ""; }

std::string RetypeRule(const std::string& retyped, const std::string& typed) {
  if (retyped.empty()) return kFieldBlank;
  return retyped == typed ? "" : "Retyped password is not the same as the new password";
}

TEmployeeLink EmployeeRule(const std::string& eno, int32_t thisRecord) {
  TEmployeeLink link;
  if (eno.find_first_not_of(' ') == std::string::npos) return link;
  link.LookedUp = true;
  auto employee = Query("MyData", adminsql::kEmployeeByNumber);
  employee->ParamByName("cEno")->SetAsString(eno);
  employee->Open();
  if (employee->Eof()) {
    link.Message = "Code is not valid";
    return link;
  }
  link.Record = employee->FieldByName("record")->AsInteger();
  link.Name = employee->FieldByName("ename")->AsString();
  auto users = Query("MyData", adminsql::kUsersOfEmployee);
  users->ParamByName("nErecno")->SetAsInteger(link.Record);
  users->Open();
  std::vector<int32_t> records;
  for (; !users->Eof(); users->Next()) records.push_back(users->FieldByName("record")->AsInteger());
  if (!OnlyThis(records, thisRecord))
    link.Message = "Employee number is has already been assigned to another user";
  return link;
}

std::pair<std::string, std::string> EmployeeOf(int32_t record) {
  if (record <= 0) return {};
  auto employee = Query("MyData", adminsql::kEmployeeNumberAndName);
  employee->ParamByName("nRecord")->SetAsInteger(record);
  employee->Open();
  if (employee->Eof()) return {};
  return {employee->FieldByName("eno")->AsString(), employee->FieldByName("ename")->AsString()};
}

bool HoldsModule(const std::string& modules, const std::string& code) {
  // A row without a code grants nothing ("__" occurs in most texts).
  return !code.empty() && modules.find("_" + code + "_") != std::string::npos;
}

void TModuleList::Open() {
  Rows_.clear();
  auto query = Query("MyControl", adminsql::kModules);
  query->Open();
  for (; !query->Eof(); query->Next()) {
    TModuleRow row{query->FieldByName("module")->AsString(),
                   query->FieldByName("moddesc")->AsString(), false};
    if (row.Module != kUnofferedModule) Rows_.push_back(std::move(row));
  }
  Open_ = true;
}

void TModuleList::Close() {
  Rows_.clear();
  Open_ = false;
}

void TModuleList::TickFrom(const std::string& modules) {
  for (TModuleRow& row : Rows_) row.Selected = HoldsModule(modules, row.Module);
}

void TModuleList::SelectAll(bool selected) {
  for (TModuleRow& row : Rows_) row.Selected = selected;
}

std::string BuildModuleList(const std::vector<TModuleRow>& rows, const std::string& oldText) {
  std::set<std::string> offered;
  std::vector<std::string> codes;
  for (const TModuleRow& row : rows) {
    offered.insert(row.Module);
    if (row.Selected && !row.Module.empty()) codes.push_back(row.Module);
  }
  // The codes of the old text the list does not show are not the
  // operator's to drop by saving: they stay.
  size_t start = 0;
  while (start < oldText.size()) {
    size_t stop = oldText.find('_', start);
    if (stop == std::string::npos) stop = oldText.size();
    const std::string code = oldText.substr(start, stop - start);
    if (!code.empty() && !offered.contains(code) &&
        std::find(codes.begin(), codes.end(), code) == codes.end())
      codes.push_back(code);
    start = stop + 1;
  }
  std::stable_sort(codes.begin(), codes.end());
  std::string text = "_";
  for (const std::string& code : codes) text += "_" + code + "_";
  return text;
}

bool IsSuperUser(int32_t record) {
  return record != 0 && Count(adminsql::kIsSuperUser, record) > 0;
}

void SaveUser(tolvan::TTOLVANTable& users) {
  const std::string name = users.FieldByName("name")->AsString();
  // The flag holds every module: only the super user logged in may hand it
  // on (or take it back), never a user who may only change users.
  const int32_t stored =
      users.State() == tolvan::dsInsert ? 0 : users.FieldByName("record")->AsInteger();
  if (users.FieldByName("superuser")->AsBoolean() != IsSuperUser(stored) &&
      !IsSuperUser(Globals().gUserRecord))
    throw tolvan::EDatabaseError(kSuperUserOnly);
  PostInTransaction(users, {"mnpsmain"}, [&] {
    const int32_t record = users.FieldByName("record")->AsInteger();
    // Checked again here, where no other workstation can add the name
    // between the check and the commit.
    if (!OnlyThis(UsersNamed(name), record)) throw tolvan::EDatabaseError(kDuplicateUserName);
    if (users.FieldByName("superuser")->AsBoolean())
      OpenWorkQuery(adminsql::OnlySuperUser(record), "MyData");
  });
  users.Refresh();
}

int32_t UserCount() { return Count(adminsql::kUserCount); }

bool UserInUse(int32_t record) {
  if (record == Globals().gUserRecord) return true;
  return Count(adminsql::kClaimsOfUser, record) > 0 ||
         Count(adminsql::kPlannerEntriesOfUser, record) > 0;
}

}  // namespace lumen
