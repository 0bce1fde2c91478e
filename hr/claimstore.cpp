/*
 * Writes claims, their marks and their deletion, each as one TRecordSave transaction built from a
 * statement and, where needed, a callback that runs in the same transaction. A claim save first
 * locks the employee's entitlement row, then writes the claim, and only then checks limits and
 * number against the stored rows; a broken rule throws, which undoes the write and the number
 * taken. The marks rely on their statements meeting no row when there is nothing to write, and
 * read the claim back to find out why. Errors are turned into result fields, and the list row is
 * touched only after a successful save.
 */
#include "hr/claimstore.h"

#include <memory>
#include <stdexcept>

#include "core/globals.h"
#include "core/leaveclaims.h"
#include "engine/base/locales.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/datasets/tolvantable.h"
#include "engine/datasets/variant.h"
#include "engine/sql/tolvanquery.h"
#include "hr/claimrules.h"
#include "hr/statements.h"

namespace lumen {

using namespace tolvan;

namespace {

// Used twice in a save: before the write 0 means the number is free, after it 1 is the claim
// itself and more than 1 is a clash.
int32_t ClaimsNumbered(const TTOLVANDatabase& database, const std::string& tranno) {
  THrQuery query(database, hrsql::kClaimsNumbered);
  query.ParamByName("cTranno")->SetAsString(tranno);
  return CountRows(query);
}

// The employee's clmtype2 row for the claim type held in edit, which keeps
// its record lock until this object goes.
class TEntitlementLock {
 public:
  // Finds the row by query, then opens the table itself, since the lock comes from putting the
  // table's row in edit. If the lock cannot be had, the exception leaves the constructor and
  // reaches the catch in Save, which reports an error rather than a refusal.
  TEntitlementLock(const TTOLVANDatabase& database, int32_t claimType, int32_t employee) {
    THrQuery query(database, hrsql::kClaimEntitlement);
    query.ParamByName("nClmrecno")->SetAsInteger(claimType);
    query.ParamByName("nErecno")->SetAsInteger(employee);
    query.Open();
    const int32_t record = query.Eof() ? 0 : query.FieldByName("record")->AsInteger();
    query.Close();
    // No row for the pair leaves Allowed_ false, so Save refuses it just like an unticked allow; a
    // row deleted before Locate ends the same way.
    if (record <= 0) return;
    Table_.SetSessionName(database.SessionName());
    Table_.SetDatabaseName(database.DatabaseName());
    Table_.SetTableName("clmtype2");
    Table_.Open();
    if (!Table_.Locate("record", TVariant(record), 0)) return;
    // The lock must come before allow is read, so that the value cannot change while the save
    // relies on it.
    Table_.Edit();
    Allowed_ = Table_.FieldByName("allow")->AsBoolean();
  }
  ~TEntitlementLock() {
    try {
      // Cancel leaves the row unchanged and releases the lock. An exception must not leave a
      // destructor, as that would end the program.
      if (Table_.Active() && Table_.State() == dsEdit) Table_.Cancel();
    } catch (const std::exception&) {
      // Closing the table gives the lock up as well.
    }
  }
  TEntitlementLock(const TEntitlementLock&) = delete;
  TEntitlementLock& operator=(const TEntitlementLock&) = delete;
  bool Allowed() const { return Allowed_; }

 private:
  TTOLVANTable Table_;
  bool Allowed_ = false;
};

// Without `before` nothing is known of the old values, so the rules count as touched; testing for
// null first also guards the comparisons after it.
bool RulesTouched(const TClaimEntry& claim, const TClaimEntry* before) {
  return before == nullptr || claim.Date != before->Date || claim.Clmrecno != before->Clmrecno ||
         claim.Erecno != before->Erecno || claim.Amt != before->Amt;
}

}  // namespace

bool TClaimSave::NumberTaken(const std::string& tranno, int32_t ownRecord) {
  THrQuery query(Database_, hrsql::kClaimsNumbered);
  query.ParamByName("cTranno")->SetAsString(tranno);
  // An own record of 0 or less means adding, when any claim with the number is a duplicate;
  // otherwise the claim's own row is not one.
  return DuplicateFound(query, ownRecord <= 0, ownRecord);
}

TClaimSaveResult TClaimSave::Save(const TClaimEntry& claim, const TClaimEntry* before,
                                  TDataSet* pending) {
  TClaimSaveResult result;
  const bool adding = claim.Record <= 0;
  const bool checkRules = adding || RulesTouched(claim, before);
  std::string tranno = claim.Tranno;
  std::string refusal;
  // Refused before any lock or transaction is started; Outcome keeps its default, Failed.
  if (claim.Amt <= Currency()) {
    result.Refusal = kClaimAmountText;
    return result;
  }
  try {
    // Declared outside the transaction's call so that the lock outlives commit or rollback. Were
    // it released earlier, another workstation could total the claims before this one is visible.
    std::unique_ptr<TEntitlementLock> lock;
    if (checkRules) {
      lock = std::make_unique<TEntitlementLock>(Database_, claim.Clmrecno, claim.Erecno);
      if (!lock->Allowed()) {
        result.Refusal = kNotEntitledText;
        return result;
      }
    }
    TRecordStatement statement;
    statement.Sql = adding ? hrsql::kInsertClaim : hrsql::kUpdateClaim;
    statement.IsUpdate = !adding;
    statement.Bind = [&](TTOLVANQuery& query) {
      // The number is taken inside the transaction, so that a failed save
      // gives it back; one typed on another claim is passed over.
      if (adding && claim.Tranno.empty()) {
        // Each call moves the counter on. With 8 as the next number and CLM-00008 already stored,
        // the second turn yields CLM-00009 and leaves the counter at 10.
        do tranno = NextClaimNumber("CLM");
        while (ClaimsNumbered(Database_, tranno) > 0);
        result.NumberAssigned = true;
      }
      query.ParamByName("dDate")->SetAsDate(claim.Date);
      query.ParamByName("cTranno")->SetAsString(tranno);
      query.ParamByName("nErecno")->SetAsInteger(claim.Erecno);
      query.ParamByName("nClmrecno")->SetAsInteger(claim.Clmrecno);
      query.ParamByName("cDesc")->SetAsString(claim.Desc);
      query.ParamByName("nAmt")->SetAsCurrency(claim.Amt);
      query.ParamByName("cSrcdoc")->SetAsMemo(claim.Srcdoc);
      query.ParamByName("cRemarks")->SetAsMemo(claim.Remarks);
      if (!adding) query.ParamByName("nRecord")->SetAsInteger(claim.Record);
    };
    // Runs after the write, inside the transaction. `refusal` is set before each throw, so that
    // Save can tell a broken rule from any other failure afterwards.
    const auto checks = [&] {
      if (checkRules) {
        // The claim stands in the table now, so every total holds it
        // already: take it out again to check it as the entry form does.
        // The entry form's limits (of the claim as last checked) are kept.
        const TClaimLimits formLimits = Globals().gClaimLimits;
        // Record 0 leaves no claim out, so the totals include the one just written. With 60 stored
        // and another 60 being saved, the day loads as 120, becomes 60 below, and CheckClaimLimits
        // adds the amount again to report 120.
        LoadClaimLimits(0, claim.Clmrecno, claim.Erecno, claim.Date);
        TClaimLimits limits = Globals().gClaimLimits;
        Globals().gClaimLimits = formLimits;
        for (Currency& claimed : limits.claimed) claimed -= claim.Amt;
        refusal = CheckClaimLimits(limits, claim.Amt);
        if (!refusal.empty()) throw EClaimRefused(refusal);
      }
      // Checked even when the limits are not, since a change may alter the number alone.
      if (ClaimsNumbered(Database_, tranno) > 1) {
        refusal = kTrannoTakenText;
        throw EClaimRefused(refusal);
      }
    };
    // No list row is passed: it is filled in and posted below, once the claim is known to be
    // saved.
    const TSaveResult saved =
        TRecordSave(Database_).Save(statement, nullptr, TPendingAfterSave::Post, checks);
    result.Outcome = saved.Outcome;
    result.Record = saved.Record;
    result.Error = saved.Error;
  } catch (const std::exception& error) {
    result.Outcome = TSaveOutcome::Failed;
    result.Error = error.what();
  }
  if (result.Outcome != TSaveOutcome::Saved) {
    result.Refusal = refusal;
    // The number went back with the transaction, so the result must not claim one; its Tranno
    // stays empty too.
    result.NumberAssigned = false;
    return result;
  }
  result.Tranno = tranno;
  if (pending == nullptr || (pending->State() != dsEdit && pending->State() != dsInsert))
    return result;
  // The table holds the claim now; the list only follows it.
  try {
    // A changed claim keeps its record number, so only a new one needs it copied into the list.
    if (adding && pending->FindField("record") != nullptr)
      pending->FieldByName("record")->SetAsInteger(result.Record);
    pending->FieldByName("tranno")->SetAsString(tranno);
    pending->Post();
  } catch (const std::exception&) {
    // The result stays Saved although the list could not follow; cancelling takes the row out of
    // its unfinished edit.
    if (pending->State() == dsEdit || pending->State() == dsInsert) pending->Cancel();
  }
  return result;
}

// An outcome that is neither Saved nor Failed means the statement met no row. If the claim can
// still be read and a mark field was given, someone else set that mark; if it cannot be read, it
// is gone.
TMarkResult TClaimMarks::Run(int32_t claim, const TRecordStatement& statement,
                             const char* markField, const char* notice,
                             const std::function<void()>& alsoInTransaction) {
  TMarkResult result;
  const TSaveResult saved =
      TRecordSave(Database_).Save(statement, nullptr, TPendingAfterSave::Post, alsoInTransaction);
  if (saved.Outcome == TSaveOutcome::Failed) {
    result.Error = saved.Error;
    return result;
  }
  try {
    THrQuery marks(Database_, hrsql::kClaimMarks);
    marks.ParamByName("nRecord")->SetAsInteger(claim);
    marks.Open();
    // After a successful delete the missing row is what was wanted, so it is Done and the marks in
    // the result stay unset.
    if (marks.Eof()) {
      if (saved.Outcome == TSaveOutcome::Saved)
        result.Outcome = TMarkOutcome::Done;
      else
        result.Error = kRecordDeletedText;
      return result;
    }
    result.VerifyRecno = marks.FieldByName("verifyrecno")->AsInteger();
    result.ApproveRecno = marks.FieldByName("approverecno")->AsInteger();
    result.Cancelled = marks.FieldByName("cancelled")->AsBoolean();
    if (saved.Outcome == TSaveOutcome::Saved) {
      result.Outcome = TMarkOutcome::Done;
    } else if (markField != nullptr) {
      THrQuery user(Database_, hrsql::kUserName);
      user.ParamByName("nRecord")->SetAsInteger(marks.FieldByName(markField)->AsInteger());
      user.Open();
      result.Outcome = TMarkOutcome::AlreadyMarked;
      // If the user's own row no longer exists, the notice ends without a name.
      result.Notice = std::string(notice) +
                      AnsiUpperCase(user.Eof() ? "" : user.FieldByName("name")->AsString());
    } else {
      result.Error = kRecordDeletedText;
    }
  } catch (const std::exception& error) {
    // Written and committed; only the read-back failed.
    if (saved.Outcome == TSaveOutcome::Saved)
      result.Outcome = TMarkOutcome::Done;
    else
      result.Error = error.what();
  }
  return result;
}

namespace {

TRecordStatement ClaimStatement(const char* sql, int32_t claim, int32_t user = 0) {
  TRecordStatement statement;
  statement.Sql = sql;
  statement.IsUpdate = true;
  // Captured by value because the binding runs after this function has returned. A user of 0 marks
  // a statement without the nUser parameter.
  statement.Bind = [=](TTOLVANQuery& query) {
    query.ParamByName("nRecord")->SetAsInteger(claim);
    if (user != 0) query.ParamByName("nUser")->SetAsInteger(user);
  };
  return statement;
}

}  // namespace

TMarkResult TClaimMarks::Verify(int32_t claim, int32_t user) {
  return Run(claim, ClaimStatement(hrsql::kVerifyClaim, claim, user), "verifyrecno",
             "This claim has been already been verified by user ");
}

TMarkResult TClaimMarks::Approve(int32_t claim, int32_t user) {
  // Part of the approval's transaction, so both marks are stored or neither. A claim verified
  // earlier keeps its verifier, as the statement then meets no row, which is no error here.
  const auto verify = [&] {
    THrQuery query(Database_, hrsql::kVerifyClaim);
    query.ParamByName("nRecord")->SetAsInteger(claim);
    query.ParamByName("nUser")->SetAsInteger(user);
    query.ExecSQL();
  };
  return Run(claim, ClaimStatement(hrsql::kApproveClaim, claim, user), "approverecno",
             "This claim has been already been approved by user ", verify);
}

TMarkResult TClaimMarks::SetCancelled(int32_t claim, bool cancelled) {
  TRecordStatement statement = ClaimStatement(hrsql::kCancelClaim, claim);
  // Replaces the helper's binding, because this statement takes the new state as a parameter and
  // so serves both cancelling and undoing it.
  statement.Bind = [=](TTOLVANQuery& query) {
    query.ParamByName("nRecord")->SetAsInteger(claim);
    query.ParamByName("lCancelled")->SetAsBoolean(cancelled);
  };
  return Run(claim, statement);
}

TMarkResult TClaimMarks::Delete(int32_t claim) {
  return Run(claim, ClaimStatement(hrsql::kDeleteClaim, claim));
}

}  // namespace lumen
