// The planner's items (table planner): the list of a range of days, the
// save and delete of one item and the delete of a range, each write in one
// transaction of the data database, so that a failure (an item held at
// another workstation) writes nothing and the caller keeps its values.
// Ranges are whole days: an item belongs to the day its start falls on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/datehelpers.h"
#include "core/environment.h"
#include "core/recordsave.h"

namespace tolvan {
class TTOLVANDatabase;
}

namespace lumen {

inline constexpr const char* kNewPlannerDescription = "*New Description";
inline constexpr const char* kPlannerDeleteFailedText =
    "This record could not be deleted at this time. Please retry this operation in a short while.";

struct TPlannerItem {
  int32_t Record = 0;  // 0 for a new item
  TDateTime Start = 0;
  TDateTime End = 0;
  std::string Subject;
  std::string Notes;  // blank: the subject is stored as notes
  int32_t User = 0;
  bool Ph = false;  // a public holiday
  int32_t Colour = 0;
};

struct TPlannerRangeResult {
  bool Done = false;
  int32_t Deleted = 0;
  std::string Error;  // when not done: nothing was deleted
};

class TPlannerStore {
 public:
  explicit TPlannerStore(tolvan::TTOLVANDatabase& database) : Database_(database) {}

  // The items starting on the days `from` to `to`, by start and end.
  std::vector<TPlannerItem> List(TDateTime from, TDateTime to);
  // Adds (Record 0) or changes an item; Record of the result is the stored
  // item's, taken from the insert.
  TSaveResult Save(const TPlannerItem& item);
  TSaveResult Delete(int32_t record);
  // Deletes the items starting on the days `from` to `to`, public holidays
  // only `withHolidays`: all of them or, on any failure, none.
  TPlannerRangeResult DeleteRange(TDateTime from, TDateTime to, bool withHolidays);

 private:
  tolvan::TTOLVANDatabase& Database_;
};

// Why the start or end date just left is refused ("" when the end is not
// before the start), compared as whole days: "Starting time must be earlier
// than or equal to the ending time", or "Ending time must be later ...".
std::string PlannerDateRefusal(bool startLeft, TDateTime start, TDateTime end);

// "Manage Planner Items For " and the day (dd/mm/yyyy), or "Multiple Dates"
// when the list shows more than one day.
std::string PlannerCaption(TDateTime from, TDateTime to);

// "1 planner item deleted", "0 planner items deleted", ...
std::string PlannerDeletedText(int32_t count);

// The six-digit number a clerk types to confirm a range delete: 000000 to
// 999998, drawn from the environment's random numbers.
std::string PlannerConfirmationNumber(IEnvironment& environment);

}  // namespace lumen
