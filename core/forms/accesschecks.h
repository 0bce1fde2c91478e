// The checks behind the login and the module access: the typed ID against
// the user table, the typed password against the account's, the branch
// chosen against the branches the account may manage, and whether an
// account holds a module. Plain data access: no window, no message; a
// check answers "" when it passes, else the reason shown on the field.
#pragma once

#include <cstdint>
#include <string>

namespace lumen {

// The account an ID check found; record 0 when none.
struct TAccount {
  int32_t Record = 0;
  std::string Password;
  int32_t Access = 9;
};

class TAccessChecks {
 public:
  // The ID, matched regardless of case; the found account is put in
  // `account` (cleared when none).
  static std::string CheckId(const std::string& id, TAccount& account);
  // Case-sensitive; an account with an empty stored password never passes.
  static std::string CheckPassword(const std::string& typed, const std::string& stored);
  // `branchCode` as typed in the branch field; the branch must exist and
  // its record occur in the brlist of the account named `id`.
  static std::string CheckBranch(const std::string& id, const std::string& branchCode);

  // The record of the module's mdaccess row, 0 when none.
  static int32_t ModuleRecord(int32_t module);
  // The module's description, "Unknown" when none.
  static std::string ModuleDescription(int32_t module);
  // Whether "_" + module + "_" occurs in the user's modules.
  static bool UserHasModule(int32_t userRecord, int32_t module);
};

}  // namespace lumen
