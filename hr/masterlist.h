// The data work behind the master-list browser, without a window: which list
// a Tag selects and its texts, the rules that refuse a change or a delete,
// the rehire copy of an employee, the monthly-rate repair and the paged
// employee list built through a work table.
#pragma once

#include <cstdint>
#include <string>

namespace tolvan {
class TTOLVANDatabase;
class TTOLVANQuery;
}  // namespace tolvan

namespace lumen {

enum class TMasterKind { Employees, Races, Religions, Branches, BranchSelect, IncomeTypes, Todo };

// The mode codes each button passes on; 0 where the list has no such button.
struct TMasterModes {
  int32_t Add = 0;
  int32_t Change = 0;
  int32_t Display = 0;
  int32_t Delete = 0;
  int32_t Rehire = 0;
};

struct TMasterList {
  int32_t Tag;
  TMasterKind Kind;
  const char* Caption;
  const char* Entity;    // the word of the messages: "employee", "income type"
  const char* Table;     // the table its rows live in
  const char* Query;     // the query module's component that lists them
  const char* KeyField;  // the field a saved row is found by again; "" none
  const char* RowForm;   // the class of the row form; "" none
  TMasterModes Modes;
};

// The list of `tag`, null for a tag the browser does not know.
const TMasterList* FindMasterList(int32_t tag);

// The mode code the row form of an employee being rehired gets.
inline constexpr int32_t kRehireFormMode = 100013;
// The number a rehire copy carries until its form saves it.
inline constexpr const char* kRehireEno = "*REHIRE";

// The row a button acts on, as the list shows it.
struct TMasterRow {
  int32_t Record = 0;
  std::string Name;  // name, or the description of a to-do item
  std::string Code;
  int32_t Brrecno = 0;
};

// Why the row may not be changed ("" when it may): the UNKNOWN race or
// religion, and rows imported from a branch.
std::string ChangeRefusal(const TMasterList& list, const TMasterRow& row);
// Why the row may not be deleted ("" when it may): protected rows first,
// then rows other tables refer to (IsRecordInUse).
std::string DeleteRefusal(const TMasterList& list, const TMasterRow& row);
// The question asked before a delete, with the caution line for rows
// imported from a branch.
std::string DeleteQuestion(const TMasterList& list, const TMasterRow& row);
// The warning of a delete that failed.
std::string DeleteFailedText(const TMasterList& list);

inline constexpr const char* kDeletedByAnotherUser = "Record has been deleted by another user";

// Deletes row `record` of `table` in a transaction of `data`, committed
// with a flush; the rows deleted (0: another user deleted it first).
// Errors (a lock held elsewhere) are rolled back and pass to the caller.
int32_t DeleteListRow(tolvan::TTOLVANDatabase& data, const std::string& table, int32_t record);

// Copies employee `record` into a new row numbered by the table's counter,
// with the number "*REHIRE" and no branch, in one transaction of `data`
// committed with a flush. Answers the copy's record; 0 when the employee is
// gone or the copy failed (rolled back).
int32_t CopyEmployeeForRehire(tolvan::TTOLVANDatabase& data, int32_t record);
// Deletes the rehire copy `record`, but only while it still carries
// "*REHIRE" (a saved copy or another workstation's stays); whether it went.
bool DropRehireCopy(tolvan::TTOLVANDatabase& data, int32_t record);

// Whether a monthly-paid employee has a monthly rate that is not above 0.
bool MonthlyRatesNeedRepair(tolvan::TTOLVANDatabase& data);
// Gives those employees (only those) their basic pay as monthly rate; the
// rows changed.
int32_t RepairMonthlyRates(tolvan::TTOLVANDatabase& data);

// ---- The paged employee list ----

inline constexpr int32_t kEmployeesPerPage = 27;

// The pages `rows` rows fill (at least 1), and the page that holds row
// `nCount` (counted from 1).
int32_t PageCount(int32_t rows);
int32_t PageOfRow(int32_t nCount);

// The employee list a page at a time through the work table `workTable`.
class TEmployeePages {
 public:
  TEmployeePages(tolvan::TTOLVANDatabase& data, std::string workTable);

  // Builds the work table anew; with branches in use and a branch other
  // than "ALL" chosen, only that branch's employees and those of no branch
  // ("MAIN": only those of no branch). Answers the page count.
  int32_t Build(bool branchesInUse, const std::string& branchCode);
  int32_t Rows() const { return Rows_; }
  int32_t Pages() const { return PageCount(Rows_); }
  // The page holding employee number `eno`; 0 when it is not listed.
  int32_t FindPage(const std::string& eno);
  // Opens `list` on page `page` of the work table.
  void LoadPage(tolvan::TTOLVANQuery& list, int32_t page);
  const std::string& WorkTable() const { return WorkTable_; }

 private:
  tolvan::TTOLVANDatabase& Data_;
  std::string WorkTable_;
  int32_t Rows_ = 0;
};

}  // namespace lumen
