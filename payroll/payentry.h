// The work of the pay record form without the form: the checks of the
// fields typed, the totals of the pending payin row, its other-income lines
// and the save of row and lines in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/payrecord.h"
#include "core/recordsave.h"
#include "engine/base/currency.h"

namespace tolvan {
class TTOLVANDatabase;
}

namespace lumen {

inline constexpr const char* kNegativeNetText =
    "Payroll cannot be saved if the net amount is negative";
inline constexpr const char* kNothingToSaveText =
    "Payroll data cannot be saved if there are no income and deductions";
inline constexpr const char* kBasicMismatchText =
    "The basic amount is not equal to the quantity multiplied by the unit amount";
inline constexpr const char* kPaySaveFailedText =
    "The record could not be saved at this time. Please try again later.";
inline constexpr const char* kCodeEnteredText = "Code already entered";
inline constexpr const char* kUmsText =
    "Payment method must be either MONTHLY, DAILY, HOURLY or UNIT";
inline constexpr const char* kFoodDeductText =
    "Food allowance deducted must be equal to or less than food allowance";
inline constexpr const char* kArchivedMoveText =
    "An archived record cannot be moved to another month or employee";
inline constexpr const char* kArchivedOpenMonthText =
    "Archived payroll must be earlier than the open payroll's month";
inline constexpr const char* kOvertimeDeductText =
    "Overtime deducted must be equal to or less than overtime earned";

// Money typed: commas are ignored, a text that is no amount counts as 0.
tolvan::Currency MoneyFromText(const std::string& text);

// One other-income line of a pay record (a payin2 row). A line not yet
// stored has a negative number.
struct TPayLine {
  int32_t Number = 0;
  int32_t Increcno = 0;  // inctype.record
  std::string Code;      // inctype.code, shown only
  std::string Desc;
  tolvan::Currency Amt;
  std::string Name;  // inctype.name, shown only
};

// The other-income lines of the pending record, kept in memory until the
// record is saved. New lines take numbers that only go down, so a number is
// never given twice.
class TPayLines {
 public:
  // The lines stored for pay record `payinrecno`, ordered by code.
  void Load(tolvan::TTOLVANDatabase& database, int32_t payinrecno);
  void Clear() { Lines_.clear(); }
  // Adds the line (Number 0) or replaces the line of its number; refuses
  // with kCodeEnteredText an income type another line has. "" when put.
  std::string Put(TPayLine line);
  bool Remove(int32_t number);
  // Leaving a line's code: fills the line's increcno, code and name, its
  // description from the type's name when "*Change Me", empty or still the
  // name of the type typed before; "" or the code's message.
  std::string CheckCode(tolvan::TTOLVANDatabase& database, const std::string& code,
                        TPayLine& line) const;
  tolvan::Currency Sum() const;
  const std::vector<TPayLine>& Lines() const { return Lines_; }
  bool Empty() const { return Lines_.empty(); }

 private:
  std::vector<TPayLine> Lines_;
  int32_t NextNumber_ = -1;
};

// What the pay record takes from its employee (found by eno). Without an
// employee: not found, otpayable, "MONTHLY" and record 0.
struct TPayEntryEmployee {
  bool Found = false;
  int32_t Record = 0;
  std::string Ename;
  bool Omitted = false;
  bool OtPayable = true;
  bool Mancalc = false;
  std::string Ums = "MONTHLY";
  tolvan::Currency Basic, Allow, Rate;
  int32_t EeEpfRate = 0, ErEpfRate = 0;
};
TPayEntryEmployee FindPayEmployee(tolvan::TTOLVANDatabase& database, const std::string& eno);

inline constexpr const char* kAllowanceHintText =
    "Taken from the employee record at processing; use Other Income for a one-off amount";
// Whether processing replaces a typed allowance with the employee's: in open
// payroll, for monthly-paid employees (an empty pay method is monthly). The
// field is then not for typing; archived rows are never processed.
bool AllowanceTakenAtProcessing(const TPayEntryEmployee& employee, bool archived);
// The employee number of empdata row `record`, "" when none.
std::string EmployeeNumber(tolvan::TTOLVANDatabase& database, int32_t record);

// The month a new pay record starts in: that of the first open row (any
// row with `archived`), else the year and month of gPayrollDate.
std::string PayrollMonthText(tolvan::TTOLVANDatabase& database, bool archived);

// The totals of the pending row as stored in it.
struct TPayEntryTotals {
  tolvan::Currency income;
  tolvan::Currency deductions;
  tolvan::Currency employer;
  tolvan::Currency net;
};

class TPayEntry {
 public:
  // `tables.payin` stands on the pending row; `database` is the data
  // database ("MyData") the save runs its transaction on.
  TPayEntry(const TPayTables& tables, tolvan::TTOLVANDatabase& database, bool archived)
      : Tables_(tables), Database_(database), Archived_(archived) {}

  TPayLines& Lines() { return Lines_; }
  bool Archived() const { return Archived_; }

  // While the row is in edit or insert state: otincome := the lines' sum,
  // its remark "* See details" when that is above 0, else empty.
  void TakeLineSum();
  // While the row is in edit or insert state: other income from the lines
  // (`fromLines` and lines present), basic := qty x unitamt, the totals by
  // CalcPayinTotals with HRDF on the side of the row's own month, and the
  // net pay, all written into the row. Answers the row's totals.
  TPayEntryTotals Recalc(bool fromLines);
  // The six overtime amounts of the row.
  tolvan::Currency OvertimeTotal() const;

  // Leaving a numeric field: `text` (empty: 0) is written into `field` when
  // the row is being edited; answers the field's message, "" when valid.
  // The totals follow.
  std::string LeaveAmount(const std::string& field, const std::string& text);
  // Leaving the employee number: the row takes the employee (see the rules
  // of the form), the totals follow; answers the field's message.
  std::string LeaveEmployee(const TPayEntryEmployee& employee, bool adding);
  // "" when no other row holds the month and employee of the pending row,
  // else "Archived"/"Open" followed by the duplicate words.
  std::string DuplicateMessage() const;
  // For an archived row: "" while it stays on its stored month and
  // employee (any month and employee while added) before the open
  // payroll's month, else kArchivedMoveText or kArchivedOpenMonthText.
  // Always "" in open payroll.
  std::string ArchivedPlaceMessage() const;
  // The pay method typed: "" or kUmsText.
  static std::string CheckUms(const std::string& text);

  // The checks before a save, on totals computed again: "" or the warning.
  std::string SaveCheck();
  // Posts the row with `ename`'s first 10 characters as sname, replaces its
  // payin2 lines by Lines() and marks the open payroll for processing, all
  // in one transaction that also refuses a second row of the same month
  // and employee (Duplicate set). On failure all is rolled back and the row
  // keeps its state and values.
  struct TResult {
    TSaveResult Save;
    // The duplicate or misplaced-archive message when refused as such.
    std::string Duplicate;
  };
  TResult Save(const std::string& ename);

 private:
  TPayTables Tables_;
  tolvan::TTOLVANDatabase& Database_;
  bool Archived_;
  TPayLines Lines_;
};

}  // namespace lumen
