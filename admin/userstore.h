// The users and their module rights without a form: the field checks of the
// user editor, the module list with its ticks and the module text built
// from it, storing a user (one transaction with the super-user change), and
// whether a user may be deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan {
class TTOLVANTable;
}

namespace lumen {

inline constexpr const char* kDuplicateUserName = "Duplicate user name found";
inline constexpr const char* kSuperUserOnly =
    "Only the super user can give the Super User flag to another user";
inline constexpr const char* kOnlyOneUser =
    "Deletion is not allowed if there is only one user present";
inline constexpr const char* kUserInUse =
    "User cannot be deleted because it is currently being used";

// The module the module list never offers: importing or exporting a
// branch's payroll data.
inline constexpr const char* kUnofferedModule = "200055";

// The user name: not blank and, compared without regard to letter case as
// the login finds it, no other user's (`thisRecord` 0 for a new user).
std::string UserNameRule(const std::string& name, int32_t thisRecord);
// A password field: not blank.
std::string PasswordRule(const std::string& text);
std::string RetypeRule(const std::string& retyped, const std::string& typed);

// The employee a user is, found by the employee number typed.
struct TEmployeeLink {
  std::string Message;    // "" when valid
  bool LookedUp = false;  // false for a blank number: the stored link stays
  int32_t Record = 0;     // 0: no such employee
  std::string Name;
};
TEmployeeLink EmployeeRule(const std::string& eno, int32_t thisRecord);
// The number and name of employee `record` ("" for 0 or none).
std::pair<std::string, std::string> EmployeeOf(int32_t record);

// Whether module `code` is granted by the module text: "_" + code + "_"
// occurs in it.
bool HoldsModule(const std::string& modules, const std::string& code);

// One row of the module list: the module's code, its description (sub-
// modules indented by three blanks) and the tick.
struct TModuleRow {
  std::string Module;
  std::string Description;
  bool Selected = false;
};

// The module list of the user being edited: built from mdaccess in code
// order without the unoffered module, none ticked, and kept with its ticks
// until the user is stored or the editor closes.
class TModuleList {
 public:
  bool IsOpen() const { return Open_; }
  void Open();
  void Close();
  // Ticks every row the module text holds, the others unticked.
  void TickFrom(const std::string& modules);
  void SelectAll(bool selected);
  std::vector<TModuleRow>& Rows() { return Rows_; }
  const std::vector<TModuleRow>& Rows() const { return Rows_; }

 private:
  bool Open_ = false;
  std::vector<TModuleRow> Rows_;
};

// The module text of the ticks: "_" and then "_" + code + "_" for every
// ticked row and every code of `oldText` the list does not offer, in code
// order ("_" alone when there is none).
std::string BuildModuleList(const std::vector<TModuleRow>& rows, const std::string& oldText);

// Whether user `record` is the super user (0, nobody, is not).
bool IsSuperUser(int32_t record);
// Stores the user row of `users` being added or changed, in one
// transaction: the name checked again against the other users, and with the
// super-user flag set every other user's flag cleared. The flag may change
// only while the super user is logged in (kSuperUserOnly). An error (the
// engine's, a duplicate name, the flag) leaves nothing stored, the row in its
// edit or insert state with what was typed, and passes on.
void SaveUser(tolvan::TTOLVANTable& users);

int32_t UserCount();
// Whether deleting user `record` would leave something pointing at nobody:
// the user logged in, a claim the user verified or approved, planner items
// the user owns.
bool UserInUse(int32_t record);

}  // namespace lumen
