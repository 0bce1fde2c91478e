// Storing claims: the save of the entry form, which holds each claim to its
// entitlement and limits and gives it a unique transaction number inside
// the save's transaction, and the marks the browser sets (verify, approve,
// cancel) and its delete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/datehelpers.h"
#include "core/recordsave.h"
#include "engine/base/currency.h"

namespace tolvan {
class TDataSet;
class TTOLVANDatabase;
}  // namespace tolvan

namespace lumen {

inline constexpr const char* kTrannoTakenText = "The transaction number has already been entered";
inline constexpr const char* kClaimAmountText = "Amount must be greater than 0.00";

// The values of one claim as the entry form holds them.
struct TClaimEntry {
  int32_t Record = 0;  // 0 for a new claim
  TDateTime Date = 0;
  std::string Tranno;  // empty on a new claim: a number is assigned
  int32_t Clmrecno = 0;
  int32_t Erecno = 0;
  std::string Desc;
  tolvan::Currency Amt;
  std::string Srcdoc;
  std::string Remarks;
};

struct TClaimSaveResult {
  TSaveOutcome Outcome = TSaveOutcome::Failed;
  int32_t Record = 0;
  std::string Tranno;           // the number stored
  bool NumberAssigned = false;  // the number was assigned by this save
  // Failed because a rule refused the claim (entitlement, limit, number
  // taken): the rule's message, for the field concerned. Empty when the
  // failure was an error (Error), such as the entitlement row held by
  // another workstation.
  std::string Refusal;
  std::string Error;
};

class TClaimSave {
 public:
  explicit TClaimSave(tolvan::TTOLVANDatabase& database) : Database_(database) {}

  // The entry form's check of a typed number: whether a claim other than
  // `ownRecord` (0 while adding) holds `tranno`.
  bool NumberTaken(const std::string& tranno, int32_t ownRecord);

  // Stores `claim` (an insert when its Record is 0, else an update; an
  // amount not above 0 is refused with kClaimAmountText), inside one
  // transaction of the data database, under the record lock of the
  // employee's clmtype2 row for the claim type, so that two workstations
  // cannot both pass a limit. Within it the entitlement and the five limits
  // are checked against the stored claims (the form's checks on leaving a
  // field may be stale); a change re-checks only when `before` (the claim
  // as read) differs in date, type, employee or amount. An empty number of
  // a new claim takes core's next claim number, skipping numbers already
  // stored; after the write no other claim may hold the number. On success
  // `pending` (may be null, in insert or edit state) takes the record
  // number and the number, and is posted. On any failure nothing is
  // written (the number counter included) and `pending` keeps its values.
  // The marks (verified, approved, cancelled) are never written here.
  TClaimSaveResult Save(const TClaimEntry& claim, const TClaimEntry* before,
                        tolvan::TDataSet* pending);

 private:
  tolvan::TTOLVANDatabase& Database_;
};

// What became of a mark, a cancel or a delete.
enum class TMarkOutcome {
  Done,           // written and committed
  AlreadyMarked,  // another user set the mark first: nothing written, see Notice
  Failed,         // nothing written, see Error
};

struct TMarkResult {
  TMarkOutcome Outcome = TMarkOutcome::Failed;
  std::string Notice;  // AlreadyMarked: names the user who set the mark
  std::string Error;   // Failed: kRecordDeletedText when the claim is gone
  // The claim's marks as stored afterwards (Done, AlreadyMarked).
  int32_t VerifyRecno = 0;
  int32_t ApproveRecno = 0;
  bool Cancelled = false;
};

// The browser's writes to one claim, each in its own transaction. Verify and
// approve write only a mark that is still unset, so that a user's mark is
// never overwritten by a workstation that read the claim before it was set.
class TClaimMarks {
 public:
  explicit TClaimMarks(tolvan::TTOLVANDatabase& database) : Database_(database) {}

  TMarkResult Verify(int32_t claim, int32_t user);
  // Approves, and verifies too where the claim is not yet verified.
  TMarkResult Approve(int32_t claim, int32_t user);
  TMarkResult SetCancelled(int32_t claim, bool cancelled);
  TMarkResult Delete(int32_t claim);

 private:
  // Runs `statement` on the claim; when it meets no row, the claim is gone
  // or (with `markField`) its mark is set already: then `notice` and the
  // upper-cased name of the user in `markField`.
  TMarkResult Run(int32_t claim, const TRecordStatement& statement, const char* markField = nullptr,
                  const char* notice = nullptr,
                  const std::function<void()>& alsoInTransaction = {});
  tolvan::TTOLVANDatabase& Database_;
};

}  // namespace lumen
