// The tax records browser's work without the form: its four modes by tag,
// deleting a record with what depends on it, and refreshing the PCB 2
// amounts of a year from the pay rows; and what the tax record units share:
// the write transaction that refuses, reports a row gone or fails as a
// whole, and the mark that the open payroll needs processing.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tolvan {
class TTOLVANDatabase;
class TTOLVANQuery;
}  // namespace tolvan

namespace lumen {

inline constexpr const char* kTaxDeleteFailedText =
    "This record cannot be deleted at this time. Please try later.";
inline constexpr const char* kTaxSaveFailedText =
    "This record cannot be saved at this time. Please try later.";

// ---- Writes of the tax record units --------------------------------------------
enum class TTaxWriteOutcome {
  Done,     // written and committed
  Refused,  // a check inside the transaction refused: Message says why
  Gone,     // the row to change or delete is no longer stored
  Failed,   // an error: Message holds its text
};
struct TTaxWriteResult {
  TTaxWriteOutcome Outcome = TTaxWriteOutcome::Failed;
  int32_t Record = 0;  // the written row's record number
  std::string Message;
};

// Raised inside a write to refuse it with a message for the user.
class ETaxRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `work` (answering the written row's record) in a transaction of
// `database`, committed with flush; anything raised rolls all back.
TTaxWriteResult RunTaxWrite(tolvan::TTOLVANDatabase& database,
                            const std::function<int32_t()>& work);
// A query on `database` holding `sql`.
void PrepareTaxQuery(tolvan::TTOLVANQuery& query, tolvan::TTOLVANDatabase& database,
                     const std::string& sql);
// Runs an update or delete; meeting no row raises, so that RunTaxWrite
// answers Gone.
void ExecExpectingRow(tolvan::TTOLVANQuery& query);
// Runs an insert ending in "select lastautoinc(...) as lastrec"; answers it.
int32_t ExecInsert(tolvan::TTOLVANQuery& query);
// Inside a write: marks the open payroll for processing when it has rows,
// so the run deducts by the records as they now stand.
void MarkPayrollToProcess(tolvan::TTOLVANDatabase& database);
// Whether `sql` (a select of record with :nErecno and :nYear) finds a row
// other than `ownRecord` (0 when adding).
bool OtherRowOfYear(tolvan::TTOLVANDatabase& database, const char* sql, int32_t erecno,
                    int32_t year, int32_t ownRecord);
// The year of a "yyyymm" text; 0 when its first four characters are no year.
int32_t YearOfMonthText(const std::string& monthyear);

// The employee of a tax record, found by number.
struct TTaxEmployee {
  bool Found = false;
  int32_t Record = 0;
  std::string Eno, Ename, Icno, Epassport, Eitaxno;
  bool NonResident = false;
  int32_t Branch = 0;  // brrecno
};
TTaxEmployee FindTaxEmployee(tolvan::TTOLVANDatabase& database, const std::string& eno);

// ---- The browser ---------------------------------------------------------------
enum class TTaxRecordKind { Tp3, Tp1, Taxex, Pcb2 };

struct TTaxRecordMode {
  TTaxRecordKind Kind;
  const char* Caption;
  const char* ListName;     // OpenQueries' name of the list
  const char* FirstColumn;  // caption of the first grid column
  const char* FirstField;   // its field: year or monthyear
  int32_t AddCode, ChangeCode, DisplayCode, DeleteCode;
};
// The mode of a tag; any tag other than 801000, 802000, 803000 is TP3.
const TTaxRecordMode& TaxRecordMode(int32_t tag);
inline constexpr int32_t kPcb2RefreshCode = 803025;

// Deletes the record `record` of `kind` in one transaction: a TP1 or tax
// exempt header with its lines; a TP3 row with the employee's (`erecno`)
// previous-employer claims of January of `year`. TP1, tax exempt and TP3
// deletes mark the open payroll for processing.
TTaxWriteResult DeleteTaxRecord(tolvan::TTOLVANDatabase& database, TTaxRecordKind kind,
                                int32_t record, int32_t erecno, int32_t year);

// Sets the monthly PCB and CP38 amounts and totals of every PCB 2 row of
// `year` from the pay rows of that year, open or archived, in one
// transaction; references, dates and previous-year lines stay. `progress`
// (may be empty) gets each employee's number. Done answers the employees
// counted, Failed leaves every row as it was.
TTaxWriteResult RefreshPcb2(tolvan::TTOLVANDatabase& database, int32_t year,
                            const std::function<void(const std::string&)>& progress = {});
// "PCB/CP38 Amounts Updated in PCB 2 Data. 1 Employee Processed." and the
// like.
std::string Pcb2RefreshMessage(int32_t count);

}  // namespace lumen
