// Creating a month's open payroll: one fresh, unprocessed row per employee
// employed in the month, replacing any open payroll, in one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/datehelpers.h"
#include "core/payrecord.h"

namespace tolvan {
class TTOLVANDatabase;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

struct TMonthCreateRequest {
  int32_t yearMonth = 0;  // yyyymm
  TDateTime unpaidFrom = 0;
  TDateTime unpaidTo = 0;
};

struct TMonthCreateResult {
  bool done = false;
  // The refusal when not done, else the completion message.
  std::string message;
  int32_t created = 0;
};

// Progress of a run: position of maximum and the status text.
using TCreateProgress =
    std::function<void(int32_t position, int32_t maximum, const std::string& text)>;

class TMonthCreate {
 public:
  // `data` is the database "MyData" the tables belong to; `employees` is a
  // cursor on empdata walked in its current index order, apart from the
  // pay tables' own empdata cursor.
  TMonthCreate(tolvan::TTOLVANDatabase& data, const TPayTables& tables,
               tolvan::TTOLVANTable& employees);

  // The criteria field's message for a year/month (empty when valid): an
  // archived month, or a month other than that of gPayrollDate.
  std::string CheckYearMonth(int32_t yearMonth);

  // Replaces the open payroll by the month's new rows and stores the
  // unpaid-leave dates in prefer, all or nothing. Refuses an archived month
  // and a month or unpaid-leave period that is not valid. After the commit
  // gPayrollDate is the month's last day, the payroll is marked changed and
  // as needing processing. An error rolls everything back, gPayrollDate too,
  // and passes on.
  TMonthCreateResult Run(const TMonthCreateRequest& request, const TCreateProgress& progress = {});

 private:
  // The fields the run reads and writes for every employee, found once.
  struct TRowFields;

  bool MonthArchived(const std::string& monthyear);
  void CreateRows(const TMonthCreateRequest& request, const std::string& monthyear,
                  const TCreateProgress& progress, TMonthCreateResult& result);
  // Appends the employee's row; the unpaid days and the advance are the
  // employee's sums of the period.
  void FillRow(TRowFields& fields, const TMonthCreateRequest& request, const std::string& monthyear,
               TDateTime monthStart, TDateTime monthEnd, tolvan::Currency unpaidDays,
               tolvan::Currency advance);
  void RemoveOpenPayroll();

  tolvan::TTOLVANDatabase& Data_;
  TPayTables Tables_;
  tolvan::TTOLVANTable& Employees_;
};

}  // namespace lumen
