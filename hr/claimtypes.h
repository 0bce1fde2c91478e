// The claim types and the employees entitled to each (clmtype, clmtype2):
// the checks of their record forms and the browser's writes, each in one
// transaction of the data database. Two workstations cannot store one code
// or one employee twice for a type: the save looks again after its write,
// inside the transaction.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/recordsave.h"

namespace tolvan {
class TTOLVANDatabase;
}

namespace lumen {

inline constexpr const char* kClaimTypeCodeTakenText = "The code has already been entered";
inline constexpr const char* kEntitlementTakenText =
    "The employee number for this claim type has already been entered";
inline constexpr const char* kClaimTypeInUseText =
    "This record cannot be deleted because it is being used";

// The five maxima of an entitlement: per claim, day, week, month, year.
using TClaimMaxima = std::array<int32_t, 5>;

// The message for the maxima field `field` (0 to 4) when left: "Value
// cannot be negative" for a negative value in it, "Maximum amounts are not
// in sequence from small to big" when the limits among the five (those not
// kNoClaimLimit) do not rise or stay equal in order; empty when valid.
std::string CheckClaimMaxima(const TClaimMaxima& maxima, size_t field);

struct TClaimTypeResult {
  TSaveOutcome Outcome = TSaveOutcome::Failed;
  int32_t Record = 0;   // a new row's record number, from its insert
  std::string Refusal;  // failed on a rule: the message
  std::string Error;    // failed on an error: its text
};

// One entitlement as the entitlement form holds it.
struct TEntitlement {
  int32_t Record = 0;  // 0 for a new row
  int32_t Clmrecno = 0;
  int32_t Erecno = 0;
  bool Allow = true;
  TClaimMaxima Maxima{999999, 999999, 999999, 999999, 999999};
};

// The employee an entitlement names, found by number (Record 0: none).
struct TEntitledEmployee {
  int32_t Record = 0;
  std::string Name;
  int32_t Brrecno = 0;
};

class TClaimTypeStore {
 public:
  explicit TClaimTypeStore(tolvan::TTOLVANDatabase& database) : Database_(database) {}

  // Whether a claim type other than `ownRecord` (0 while adding) holds `code`.
  bool CodeTaken(const std::string& code, int32_t ownRecord);
  // Whether an entitlement other than `ownRecord` lists the employee for
  // the claim type.
  bool EntitlementTaken(int32_t claimType, int32_t employee, int32_t ownRecord);
  // The employee numbered `eno`.
  TEntitledEmployee FindEmployee(const std::string& eno);

  // Adds (record 0) or changes a claim type.
  TClaimTypeResult SaveType(int32_t record, const std::string& code, const std::string& name);
  // Deletes a claim type no entitlement and no claim uses.
  TClaimTypeResult DeleteType(int32_t record);

  // Entitles every employee (former and branch ones included) not yet
  // entitled to the claim type, with no limits.
  TClaimTypeResult GetAll(int32_t claimType);
  // Removes every entitlement to the claim type; claims stay.
  TClaimTypeResult RemoveAll(int32_t claimType);
  TClaimTypeResult SetAllowed(int32_t entitlement, bool allow);
  TClaimTypeResult DeleteEntitlement(int32_t entitlement);
  TClaimTypeResult SaveEntitlement(const TEntitlement& entitlement);

 private:
  TClaimTypeResult Run(const TRecordStatement& statement, const std::function<void()>& checks = {});
  tolvan::TTOLVANDatabase& Database_;
};

}  // namespace lumen
