// The rules of the leave and advance entry form without its controls: the
// mode from the Tag and the list's transaction type, a new row, the
// employee, date, type and days (or amount) checks with their questions,
// the leave figures of the row's employee and year, and the save, which
// stores the row and marks the open payroll for processing in one
// transaction and refuses a second leave row of the employee on the date.
#pragma once

#include <cstdint>
#include <string>

#include "core/recordsave.h"

namespace tolvan {
class TTOLVANTable;
}

namespace lumen {

inline constexpr const char* kDuplicateDateText = "Duplicate date taken entered for employee";

// Entitlement, taken and balance of annual and medical leave, and unpaid
// leave taken, of an employee in one year.
struct TLeaveFigures {
  bool found = false;  // the employee exists
  std::string name;
  double anEntitled = 0, mcEntitled = 0;
  double anTaken = 0, mcTaken = 0, upTaken = 0;
  double AnBalance() const { return anEntitled - anTaken; }
  double McBalance() const { return mcEntitled - mcTaken; }
};

class TLeaveEntry {
 public:
  enum class TMode { Adding, Changing, Displaying };

  // Works on `row`, the table module's leaveadv table, standing on the row
  // to change or show.
  explicit TLeaveEntry(tolvan::TTOLVANTable& row) : Row_(row) {}

  // 500005/10/15 with "AV" add, change, show an advance; 600005/10/15 with
  // any other type leave; anything else shows.
  static TMode ModeOf(int tag, const std::string& tranType);
  void Start(int tag, const std::string& tranType);
  TMode Mode() const { return Mode_; }
  bool Advance() const { return Advance_; }

  // Appends a new row: the type the list shows, the employee last looked
  // up (or saved), today, 1.00 day or 1.00 of money. FillNewRow fills a row
  // appended already.
  void NewRow();
  void FillNewRow();
  // The employee number of the row's employee (empty when none).
  std::string RowEmployeeNumber() const;

  // The checks; each answers the reason the value is refused, or empty.
  // The employee typed: the row takes its record (0 when blank or unknown).
  std::string EmployeeCheck(const std::string& eno);
  // A blank date becomes today; a leave row of the employee on the date
  // (other than the row itself) refuses it.
  std::string DateCheck();
  // Unpaid leave only for monthly-paid employees.
  std::string TypeCheck();
  // The days or amount as typed (blank counts 1): above 0; leave within
  // its entitlement, asking whether to reduce it to the balance or, for a
  // monthly-paid employee without balance, to make it unpaid leave.
  std::string DaysCheck(const std::string& text);

  // The figures of the row's employee in the year of its date; while
  // changing, the row's own stored days are not counted as taken.
  TLeaveFigures Figures() const;
  // The employee's name, empty when the row has none.
  std::string EmployeeName() const;

  // Stores the row with the payroll's processing mark in one transaction;
  // a leave row of the employee on the date stored meanwhile (by another
  // workstation too) refuses it with kDuplicateDateText as the Error. On
  // failure nothing is written and the row keeps its values.
  TSaveResult Save();

 private:
  // The employee of the row's erecno, as far as the checks need him.
  struct TEmployee {
    bool found = false;
    std::string eno, name, payMethod;
    double annual = 0, medical = 0;
  };
  TEmployee RowEmployee() const;
  std::string PayMethod() const;
  // Another leave row of employee `erecno` on `date` than `own` (0: any).
  bool LeaveOnDate(int32_t erecno, double date, int32_t own) const;
  // Algorithm of one kind of leave: asks or refuses; empty when valid.
  std::string WithinEntitlement(double value, bool annual);
  int32_t OwnRecord() const;
  bool Editing() const;

  tolvan::TTOLVANTable& Row_;
  TMode Mode_ = TMode::Displaying;
  bool Advance_ = false;
  std::string TranType_;
  int32_t LastEmployee_ = 0;
  // The inputs whose conversion to unpaid leave the user declined, so that
  // leaving the field and then saving asks once.
  std::string Declined_;
};

}  // namespace lumen
