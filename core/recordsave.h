// Saving one row of a record form. The row's statement runs with parameters
// inside a transaction of the data database; an update that meets no row
// means another user deleted it; the commit (with flush) comes before the
// form's pending row is posted or cancelled, so a failure never leaves a row
// in the list that is not in the table nor loses the values typed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvan {
class TDataSet;
class TField;
class TTOLVANDatabase;
class TTOLVANParam;
class TTOLVANQuery;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

// What became of a save.
enum class TSaveOutcome {
  Saved,    // written and committed
  Deleted,  // the update met no row: rolled back, nothing written
  Failed,   // an error: rolled back, nothing written
};

struct TSaveResult {
  TSaveOutcome Outcome = TSaveOutcome::Failed;
  int32_t Record = 0;  // the row's record number when saved
  std::string Error;   // the error's text when failed
};

// The warnings the record forms show for the two unsaved outcomes.
inline constexpr const char* kSaveFailedText =
    "The record could not be saved at this time. Please retry this operation in a short while.";
inline constexpr const char* kRecordDeletedText = "Record has been deleted by another user";

// The statement of one save. An insert may end with
// "; select lastautoinc('<table>') as lastrec from <table>", whose lastrec
// becomes the new row's record number; an update must name its row
// (":nRecord"), and meeting no row counts as the row deleted elsewhere.
struct TRecordStatement {
  std::string Sql;
  bool IsUpdate = false;
  // Sets the statement's parameters.
  std::function<void(tolvan::TTOLVANQuery&)> Bind;
};

// What happens to the pending row once the save is committed.
enum class TPendingAfterSave {
  Post,    // the list shows the row as saved, with its record number
  Cancel,  // the opener reads its list again
};

// Sets a parameter from a field of the same value type; a NULL field clears
// it (a date not set).
void BindParam(tolvan::TTOLVANParam& param, const tolvan::TField& field);
// BindParam of `paramName` from the field `fieldName` of `row`.
void BindParam(tolvan::TTOLVANQuery& query, const std::string& paramName,
               const tolvan::TDataSet& row, const std::string& fieldName);

// Opens `query` (a "select record from ... where <key> and record>0" with
// its parameters set) and answers whether another row holds the key: while
// adding any row; while changing any rows but exactly the row `ownRecord`.
// The query is closed again.
bool DuplicateFound(tolvan::TTOLVANQuery& query, bool adding, int32_t ownRecord);

class TRecordSave {
 public:
  // Saves through `database` (the data database, "MyData").
  explicit TRecordSave(tolvan::TTOLVANDatabase& database) : Database_(database) {}

  // Runs `statement`, then `alsoInTransaction` (a further write that must
  // stand or fall with the row, such as marking the payroll for
  // processing), and commits with flush. Then `pending` (may be null) is
  // posted with its record number or cancelled. On Deleted or Failed
  // everything is rolled back and `pending` keeps its state and values.
  TSaveResult Save(const TRecordStatement& statement, tolvan::TDataSet* pending,
                   TPendingAfterSave after, const std::function<void()>& alsoInTransaction = {});

  // The table variant: `alsoInTransaction` runs first, then the table's row
  // (in edit or insert state) is posted, then `afterPost` runs with the
  // posted row's `record` (writes that need the new number, checks that
  // must see the row stored), and all is committed with flush. On failure
  // all is rolled back and the row is back in its edit or insert state with
  // the values it had. Record is the posted row's `record`.
  TSaveResult PostTable(tolvan::TTOLVANTable& table,
                        const std::function<void()>& alsoInTransaction = {},
                        const std::function<void(int32_t)>& afterPost = {});

 private:
  tolvan::TTOLVANDatabase& Database_;
};

}  // namespace lumen
