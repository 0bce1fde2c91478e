/*
 * Answers the login and module questions by running one prepared statement for each lookup.
 * Accounts and branches are read from "MyData", modules from "MyControl". Query sets up each
 * statement, and the unique_ptr frees it when the check returns, so the checks share no state
 * between calls. A missing row is turned into a plain refusal or default and not into an error.
 */
#include "core/forms/accesschecks.h"

#include <memory>

#include "core/forms/formstatements.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

// Shared by the three field checks, which answer it before any lookup or comparison.
constexpr const char* kBlank = "Field cannot be blank";

// A query of its own on session "Default"; the caller binds its parameters
// and opens it. Typed texts only ever reach the engine as parameters.
std::unique_ptr<tolvan::TTOLVANQuery> Query(const std::string& databaseName,
                                            const std::string& sql) {
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName("Default");
  query->SetDatabaseName(databaseName);
  query->SetSQLText(sql);
  return query;
}

// The underscores on both sides stop partial matches: 7 is found in "_3_7_" but not in "_3_17_".
bool Holds(const std::string& list, int32_t item) {
  return list.find("_" + std::to_string(item) + "_") != std::string::npos;
}

}  // namespace

std::string TAccessChecks::CheckId(const std::string& id, TAccount& account) {
  // Cleared before anything can return, so a refused ID does not leave the previous account with
  // the caller.
  account = TAccount{};
  if (id.empty()) return kBlank;
  auto query = Query("MyData", kSqlAccountByName);
  query->ParamByName("cName")->SetAsString(id);
  query->Open();
  if (!query->Eof() && query->FieldByName("record")->AsInteger() > 0) {
    account.Record = query->FieldByName("record")->AsInteger();
    account.Password = query->FieldByName("password")->AsString();
    account.Access = query->FieldByName("access")->AsInteger();
  }
  return account.Record > 0 ? "" : "ID is not valid";
}

std::string TAccessChecks::CheckPassword(const std::string& typed, const std::string& stored) {
  // Answered before the comparison, so two empty texts do not count as a match.
  if (typed.empty()) return kBlank;
  return !stored.empty() && typed == stored ? "" : "Password is not correct";
}

std::string TAccessChecks::CheckBranch(const std::string& id, const std::string& branchCode) {
  if (branchCode.empty()) return kBlank;
  auto branch = Query("MyData", kSqlBranchByCode);
  branch->ParamByName("cCode")->SetAsString(branchCode);
  branch->Open();
  // An unknown branch becomes record 0, which the test at the end refuses.
  const int32_t record = branch->Eof() ? 0 : branch->FieldByName("record")->AsInteger();
  auto user = Query("MyData", kSqlBranchListByName);
  user->ParamByName("cName")->SetAsString(id);
  user->Open();
  const std::string brlist = user->Eof() ? "" : user->FieldByName("brlist")->AsString();
  // An unknown branch and one outside the list get the same message.
  return record > 0 && Holds(brlist, record) ? ""
                                             : "You have not been authorised to select this branch";
}

int32_t TAccessChecks::ModuleRecord(int32_t module) {
  auto query = Query("MyControl", kSqlModuleRecord);
  query->ParamByName("cModule")->SetAsString(std::to_string(module));
  query->Open();
  // CheckModuleAccess refuses a module whose record is 0 or less.
  return query->Eof() ? 0 : query->FieldByName("record")->AsInteger();
}

std::string TAccessChecks::ModuleDescription(int32_t module) {
  auto query = Query("MyControl", kSqlModuleDescription);
  query->ParamByName("cModule")->SetAsString(std::to_string(module));
  query->Open();
  return query->Eof() ? "Unknown" : query->FieldByName("moddesc")->AsString();
}

bool TAccessChecks::UserHasModule(int32_t userRecord, int32_t module) {
  auto query = Query("MyData", kSqlUserModules);
  query->ParamByName("nRecord")->SetAsInteger(userRecord);
  query->Open();
  // Eof is tested first, so a user without a row holds no module.
  return !query->Eof() && Holds(query->FieldByName("modules")->AsString(), module);
}

}  // namespace lumen
