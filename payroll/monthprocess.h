// The walk of a processing run over the open payroll: the month it works
// on, which rows stay, which go with their other-income lines, and each row
// to compute handed to the row calculation, row by row with progress.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/datehelpers.h"
#include "core/payrecord.h"

namespace tolvan {
class TTOLVANDatabase;
}  // namespace tolvan

namespace lumen {

// The open payroll's month.
struct TProcessMonth {
  std::string monthyear;  // "yyyymm"
  TDateTime monthStart = 0;
  TDateTime monthEnd = 0;
  TDateTime previousMonthEnd = 0;
  int32_t daysInMonth = 0;
};

// The month of "yyyymm"; raises for a text that names none.
TProcessMonth ProcessMonthOf(const std::string& monthyear);

// What the employee record says about a row's entitlement to pay.
struct TEntitlementFacts {
  bool found = false;  // the employee record exists
  bool omitted = false;
  int32_t branch = 0;  // brrecno
  TDateTime joined = 0;
  TDateTime left = 0;  // 0 when empty
};

enum class TRowFate {
  Remove,   // no longer entitled: the row and its lines are deleted
  Keep,     // a branch employee's row: left as it is
  Compute,  // recomputed from the employee record
};

TRowFate RowFate(const TEntitlementFacts& facts, const TProcessMonth& month);

// Recomputes the current payin row, in edit state, from the employee
// record (empdataRef, positioned on the row's employee).
using TRowCalculation = std::function<void(const TProcessMonth& month, const TPayTables& tables)>;
using TProcessProgress =
    std::function<void(int32_t position, int32_t maximum, const std::string& text)>;

struct TMonthProcessResult {
  bool done = false;
  // The refusal when not done, else the completion message.
  std::string message;
  int32_t processed = 0;
  int32_t deleted = 0;
  // Shown once after a completed run: kOlderEmployeesText and the numbers
  // of the employees it found 60 or over whose schemes still look like
  // those of younger employees; "" when none.
  std::string warning;
};

inline constexpr const char* kOlderEmployeesText =
    "These employees are 60 or over; check their EPF part, SOCSO category and EIS: ";

// A run ended by an error at one employee; rows before it keep their new
// values and the payroll stays marked as needing processing.
class EProcessingStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMonthProcess {
 public:
  // Rows are committed `rowsPerCommit` at a time (at least 1): a
  // transaction's cost per row grows with the pages it holds changed, and
  // ten thousand rows in one transaction took ten times longer than in
  // groups of a hundred. Each durable commit waits for several fdatasyncs
  // (about 5 ms on a local disk), which groups of a hundred paid a hundred
  // times over in a month of ten thousand rows; groups of a thousand pay
  // them ten times. A crash loses at most a group's thousand rows of work,
  // whole rows either way, and the payroll stays marked for processing
  // until a rerun finishes.
  static constexpr int32_t kRowsPerCommit = 1000;
  TMonthProcess(tolvan::TTOLVANDatabase& data, const TPayTables& tables,
                int32_t rowsPerCommit = kRowsPerCommit);

  // Walks the open rows of the open payroll's month. The payroll is marked
  // as needing processing before the first row and cleared after the last,
  // when the unpaid-leave dates and the completion time go to prefer too.
  // Refuses when no open payroll exists. payin's index and row are put
  // back (the first row when its row is gone). Rows are written in groups,
  // each one transaction: a calculation error keeps every row before it, a
  // failing write takes back the rows of its group only.
  TMonthProcessResult Run(TDateTime unpaidFrom, TDateTime unpaidTo,
                          const TRowCalculation& calculate, const TProcessProgress& progress = {});

 private:
  // Rolls back a group left open by a failed commit.
  void TakeBackOpenGroup();
  // Both write inside the run's open transaction.
  void RemoveRow(int32_t record);
  // `writing` is set once the calculation is done, before the row is posted.
  void ComputeRow(int32_t record, const TProcessMonth& month, const TRowCalculation& calculate,
                  bool& writing);
  void MarkNeedToProcess();
  std::string OlderEmployeesWarning();

  tolvan::TTOLVANDatabase& Data_;
  TPayTables Tables_;
  int32_t RowsPerCommit_;
};

}  // namespace lumen
