/*
 * Validates the limits of an entitlement and reads and writes claim types and entitlements through
 * parameterised queries. The lookups open a query on the database directly and change nothing.
 * Each write is packed as a TRecordStatement and passed to Run, which hands it to TRecordSave,
 * with a rule check where one is needed, and turns the outcome into a TClaimTypeResult. A rule is
 * broken by throwing EClaimRefused, which Run reports as a Refusal and keeps apart from other
 * failures.
 */
#include "hr/claimtypes.h"

#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"
#include "hr/claimrules.h"
#include "hr/statements.h"

namespace lumen {

using namespace tolvan;

// Only the value in `field` is tested for being negative, but the order is tested over all five,
// so {500, 300, ...} is refused whether field 0 or field 1 was left. A `field` past the end skips
// the first test.
std::string CheckClaimMaxima(const TClaimMaxima& maxima, size_t field) {
  if (field < maxima.size() && maxima[field] < 0) return "Value cannot be negative";
  // A period without a limit sits anywhere: a day limit alone leaves each
  // claim unlimited.
  int32_t shorter = -1;
  // `shorter` holds the last real limit seen and starts at -1 so that a first limit of 0 passes.
  // With {50, no limit, 40, ...} the second is skipped, 50 is kept, and 50 > 40 refuses the set.
  for (int32_t maximum : maxima) {
    if (maximum == kNoClaimLimit) continue;
    if (shorter > maximum) return "Maximum amounts are not in sequence from small to big";
    shorter = maximum;
  }
  return {};
}

namespace {

// Whether `query` finds a row but `ownRecord`.
bool OtherRowFound(TTOLVANQuery& query, int32_t ownRecord) {
  return DuplicateFound(query, ownRecord <= 0, ownRecord);
}

// `isUpdate` is true for statements that name one existing record, deletes included, and false for
// inserts and for the bulk GetAll and RemoveAll.
TRecordStatement Statement(const char* sql, bool isUpdate,
                           std::function<void(TTOLVANQuery&)> bind) {
  TRecordStatement statement;
  statement.Sql = sql;
  statement.IsUpdate = isUpdate;
  statement.Bind = std::move(bind);
  return statement;
}

}  // namespace

bool TClaimTypeStore::CodeTaken(const std::string& code, int32_t ownRecord) {
  THrQuery query(Database_, hrsql::kClaimTypesCoded);
  query.ParamByName("cCode")->SetAsString(code);
  return OtherRowFound(query, ownRecord);
}

bool TClaimTypeStore::EntitlementTaken(int32_t claimType, int32_t employee, int32_t ownRecord) {
  THrQuery query(Database_, hrsql::kEntitlementsOf);
  query.ParamByName("nClmrecno")->SetAsInteger(claimType);
  query.ParamByName("nErecno")->SetAsInteger(employee);
  return OtherRowFound(query, ownRecord);
}

// The number is bound as a parameter, so quotes in it are matched as text. Without a row the
// default employee is returned.
TEntitledEmployee TClaimTypeStore::FindEmployee(const std::string& eno) {
  THrQuery query(Database_, hrsql::kEmployeeForEntitlement);
  query.ParamByName("cEno")->SetAsString(eno);
  query.Open();
  TEntitledEmployee employee;
  if (!query.Eof()) {
    employee.Record = query.FieldByName("record")->AsInteger();
    employee.Name = query.FieldByName("ename")->AsString();
    employee.Brrecno = query.FieldByName("brrecno")->AsInteger();
  }
  query.Close();
  return employee;
}

TClaimTypeResult TClaimTypeStore::Run(const TRecordStatement& statement,
                                      const std::function<void()>& checks) {
  std::string refusal;
  // Keeps the rule's message before TRecordSave sees the exception, then rethrows: swallowing it
  // would let the save go on as if the check had passed.
  const auto checked = [&] {
    try {
      // Writes without a rule pass an empty function, and calling that would throw
      // std::bad_function_call.
      if (checks) checks();
    } catch (const EClaimRefused& error) {
      refusal = error.what();
      throw;
    }
  };
  const TSaveResult saved =
      TRecordSave(Database_).Save(statement, nullptr, TPendingAfterSave::Post, checked);
  TClaimTypeResult result;
  result.Outcome = saved.Outcome;
  result.Record = saved.Record;
  if (saved.Outcome == TSaveOutcome::Failed) {
    result.Refusal = refusal;
    // A refusal also ends as Failed, so the error text is filled in only when no rule spoke;
    // callers find one or the other, not both.
    if (refusal.empty()) result.Error = saved.Error;
  }
  return result;
}

TClaimTypeResult TClaimTypeStore::SaveType(int32_t record, const std::string& code,
                                           const std::string& name) {
  const bool adding = record <= 0;
  // Copies its values, so the statement owns what it binds. The record number is bound for the
  // update alone.
  const auto bind = [=](TTOLVANQuery& query) {
    query.ParamByName("cCode")->SetAsString(code);
    query.ParamByName("cName")->SetAsString(name);
    if (!adding) query.ParamByName("nRecord")->SetAsInteger(record);
  };
  // The row stands in the table now: a second row with the code was
  // stored by another workstation after the form checked it.
  const auto checks = [&] {
    THrQuery query(Database_, hrsql::kClaimTypesCoded);
    query.ParamByName("cCode")->SetAsString(code);
    // The count includes the row just written: 1 is this row by itself, 2 means another holds the
    // code.
    if (CountRows(query) > 1) throw EClaimRefused(kClaimTypeCodeTakenText);
  };
  return Run(Statement(adding ? hrsql::kInsertClaimType : hrsql::kUpdateClaimType, !adding, bind),
             checks);
}

// The delete runs first and the two uses are looked up after it; a row found in either throws,
// which fails the save and so keeps the type.
TClaimTypeResult TClaimTypeStore::DeleteType(int32_t record) {
  const auto checks = [&] {
    for (const char* use : {hrsql::kClaimTypeEntitled, hrsql::kClaimTypeClaimed}) {
      THrQuery query(Database_, use);
      query.ParamByName("nRecord")->SetAsInteger(record);
      if (CountRows(query) > 0) throw EClaimRefused(kClaimTypeInUseText);
    }
  };
  return Run(
      Statement(hrsql::kDeleteClaimType, true,
                [=](TTOLVANQuery& query) { query.ParamByName("nRecord")->SetAsInteger(record); }),
      checks);
}

TClaimTypeResult TClaimTypeStore::GetAll(int32_t claimType) {
  // The text needs a named local: c_str() must stay valid until Run returns.
  const std::string sql = hrsql::EntitleAll(claimType);
  return Run(Statement(sql.c_str(), false, [=](TTOLVANQuery& query) {
    query.ParamByName("nClmrecno")->SetAsInteger(claimType);
  }));
}

TClaimTypeResult TClaimTypeStore::RemoveAll(int32_t claimType) {
  return Run(Statement(hrsql::kRemoveEntitlements, false, [=](TTOLVANQuery& query) {
    query.ParamByName("nClmrecno")->SetAsInteger(claimType);
  }));
}

TClaimTypeResult TClaimTypeStore::SetAllowed(int32_t entitlement, bool allow) {
  return Run(Statement(hrsql::kAllowEntitlement, true, [=](TTOLVANQuery& query) {
    query.ParamByName("lAllow")->SetAsBoolean(allow);
    query.ParamByName("nRecord")->SetAsInteger(entitlement);
  }));
}

TClaimTypeResult TClaimTypeStore::DeleteEntitlement(int32_t entitlement) {
  return Run(Statement(hrsql::kDeleteEntitlement, true, [=](TTOLVANQuery& query) {
    query.ParamByName("nRecord")->SetAsInteger(entitlement);
  }));
}

// Stores the maxima as given; CheckClaimMaxima is a separate call for the form.
TClaimTypeResult TClaimTypeStore::SaveEntitlement(const TEntitlement& entitlement) {
  const bool adding = entitlement.Record <= 0;
  const auto bind = [=](TTOLVANQuery& query) {
    query.ParamByName("nClmrecno")->SetAsInteger(entitlement.Clmrecno);
    query.ParamByName("nErecno")->SetAsInteger(entitlement.Erecno);
    query.ParamByName("lAllow")->SetAsBoolean(entitlement.Allow);
    // The order must follow TClaimMaxima, since the index pairs them: Maxima[2] goes to
    // nMaxperweek.
    const char* names[] = {"nMaxperclaim", "nMaxperday", "nMaxperweek", "nMaxpermonth",
                           "nMaxperyear"};
    for (size_t i = 0; i < entitlement.Maxima.size(); ++i)
      query.ParamByName(names[i])->SetAsInteger(entitlement.Maxima[i]);
    if (!adding) query.ParamByName("nRecord")->SetAsInteger(entitlement.Record);
  };
  const auto checks = [&] {
    THrQuery query(Database_, hrsql::kEntitlementsOf);
    query.ParamByName("nClmrecno")->SetAsInteger(entitlement.Clmrecno);
    query.ParamByName("nErecno")->SetAsInteger(entitlement.Erecno);
    if (CountRows(query) > 1) throw EClaimRefused(kEntitlementTakenText);
  };
  return Run(
      Statement(adding ? hrsql::kInsertEntitlement : hrsql::kUpdateEntitlement, !adding, bind),
      checks);
}

}  // namespace lumen
