// The month-level payroll runs of a workstation: creating a month's payroll,
// processing it, archiving it at month-end, clearing a range of months, and
// taking the last archived month back. Each run holds the payroll run lock
// from its start to its end, so runs of two workstations never interleave.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/datehelpers.h"
#include "payroll/monthcreate.h"
#include "payroll/monthprocess.h"

namespace tolvan {
class TTOLVANDatabase;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

// Where a run shows how far it is: the status text, the position of the
// row gauge, and how much of a long statement is done (0 to 100, shown on
// the same gauge). By default the status goes to Feedback() and the gauge
// nowhere; the payroll run form shows both.
class TRunProgress {
 public:
  virtual ~TRunProgress() = default;
  virtual void Status(const std::string& text);
  virtual void Position(int32_t position, int32_t maximum);
  void Percent(int32_t percent) { Position(percent, 100); }
};

// Makes the row calculation of one processing run, over the run's database
// and components and the unpaid-leave period chosen for it (the program
// passes MakePayRowCalculation).
using TRowCalculationFactory =
    std::function<TRowCalculation(tolvan::TTOLVANDatabase& data, const TPayTables& tables,
                                  TDateTime unpaidFrom, TDateTime unpaidTo)>;

struct TRunResult {
  bool done = false;
  // The refusal when not done, else the completion message.
  std::string message;
  // Rows created, processed, archived, deleted or taken back.
  int32_t count = 0;
  // Processing: rows removed as no longer entitled.
  int32_t deleted = 0;
  // Processing: a warning to show once the run is done, "" for none.
  std::string warning;
};

// A range of months to clear and what goes with their dates.
struct TClearRequest {
  int32_t fromYearMonth = 0;  // yyyymm
  int32_t toYearMonth = 0;
  bool advances = true;
  bool leave = true;
  bool claims = true;
};

inline constexpr const char* kNoRecordsInRangeMessage =
    "There are no payroll records with the year and months within your criteria selection";

class TPayrollRun {
 public:
  // Works on the data database of the program's modules (dtaTemp's
  // dbaData) through components of its own, so that no form's table moves;
  // dtaMod's tblPayin and tblPrefer, when open, are refreshed after a run,
  // tblPayin left on its row. `progress` may be null (the default progress).
  explicit TPayrollRun(TRunProgress* progress = nullptr);
  ~TPayrollRun();
  TPayrollRun(const TPayrollRun&) = delete;
  TPayrollRun& operator=(const TPayrollRun&) = delete;

  // The creation's message for a year/month (empty when valid): an
  // archived month, or one other than gPayrollDate's.
  std::string CheckCreateMonth(int32_t yearMonth);

  // Replaces the open payroll by the month's new rows, all or nothing.
  TRunResult Create(const TMonthCreateRequest& request);

  // Recomputes each open row with the calculation `makeCalculation` makes
  // for the run, row by row; a failure at an
  // employee raises EProcessingStopped naming him, rows before keep their
  // new values and the payroll stays marked as needing processing.
  // gReprocessMode := `reprocess` after a completed run.
  TRunResult Process(TDateTime unpaidFrom, TDateTime unpaidTo,
                     const TRowCalculationFactory& makeCalculation, bool reprocess);

  // Books each open row's loan instalment into its (head-office) employee
  // and archives every open row, in one transaction.
  TRunResult MonthEnd();

  // The month the un-archive would take back (the latest archived one), or
  // the refusal: open payroll present, or nothing archived.
  struct TUnarchiveCheck {
    std::string monthyear;
    std::string refusal;
  };
  TUnarchiveCheck CheckUnarchive();

  // Makes the archived rows of `monthyear` open again and takes back the
  // loan instalments their archiving booked, in one transaction. Refused
  // while open payroll exists or when `monthyear` is not the latest
  // archived month.
  TRunResult Unarchive(const std::string& monthyear);

  // The refusal of a clearing range that holds no pay record; empty when
  // it holds one.
  std::string CheckClear(const TClearRequest& request);

  // Deletes the advances, leave and claims of the range's dates as asked,
  // recomputes the leave entitlements, and deletes the range's pay records
  // with their other-income lines last, so that a clearing that stops
  // half-way is finished by running it again.
  TRunResult Clear(const TClearRequest& request);

 private:
  int32_t Execute(const std::string& sql);
  // The row walks' progress: status and gauge.
  TProcessProgress RowProgress();
  TRunProgress& Progress() { return *Progress_; }

  // The run's components on payin, empdata (a look-up cursor and the walk
  // in employee number order) and prefer, opened on first use.
  struct TOwnTables;
  TOwnTables& Own();
  TPayTables Tables();

  std::unique_ptr<TOwnTables> Own_;
  TRunProgress DefaultProgress_;
  TRunProgress* Progress_;
  tolvan::TTOLVANDatabase& Data_;
};

}  // namespace lumen
