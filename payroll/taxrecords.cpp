/*
 * Runs the writes to the tax record tables and the reads around them. A write is passed as a
 * function to RunTaxWrite(), which puts it in one transaction and turns its exceptions into an
 * outcome and a message; throwing is therefore how the work calls for a rollback. Its queries are
 * set up by PrepareTaxQuery() on that same database, and its parameters are bound afterwards.
 * DeleteTaxRecord() and RefreshPcb2() are built this way.
 */
#include "payroll/taxrecords.h"

#include <cctype>
#include <exception>

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/pcb2data.h"
#include "payroll/statements.h"

namespace lumen {

using tolvan::TTOLVANDatabase;
using tolvan::TTOLVANQuery;

namespace {

// Raised when an update or delete met no row.
class ERowGone : public std::runtime_error {
 public:
  // The type is known only in this file, and RunTaxWrite() turns it into the outcome Gone; its
  // text is what the caller gets as message.
  ERowGone() : std::runtime_error("Record has been deleted by another user") {}
};

// TaxRecordMode() picks these rows by position, so their order must stay in step with its cases.
constexpr TTaxRecordMode kModes[] = {
    {TTaxRecordKind::Tp3, "Manage Previous Employer Details (TP3)", "tp3", "Year", "year", 800775,
     800780, 800785, 800790},
    {TTaxRecordKind::Tp1, "Manage Deduction Claims (TP1)", "tp1", "YearMonth", "monthyear", 801005,
     801010, 801015, 801020},
    {TTaxRecordKind::Taxex, "Manage Tax Exempt Amounts", "taxex", "YearMonth", "monthyear", 802005,
     802010, 802015, 802020},
    {TTaxRecordKind::Pcb2, "Manage PCB 2 Data", "pcb2", "Year", "year", 803005, 803010, 803015,
     803020},
};

std::string MonthText(int32_t year, int32_t month) {
  return std::to_string(year) + (month < 10 ? "0" : "") + std::to_string(month);
}

}  // namespace

TTaxWriteResult RunTaxWrite(TTOLVANDatabase& database, const std::function<int32_t()>& work) {
  TTaxWriteResult result;
  try {
    database.StartTransaction();
  } catch (const std::exception& error) {
    // Left by its own return, so that the rollback further down cannot undo a transaction this
    // call did not start.
    result.Message = error.what();
    return result;
  }
  try {
    result.Record = work();
    database.Commit(true);
    // Set only once Commit() has returned. When the commit fails, the outcome becomes Failed and
    // the record number already taken from the work is set back to 0.
    result.Outcome = TTaxWriteOutcome::Done;
    return result;
  } catch (const ETaxRefused& refusal) {
    result.Outcome = TTaxWriteOutcome::Refused;
    result.Message = refusal.what();
  } catch (const ERowGone& gone) {
    result.Outcome = TTaxWriteOutcome::Gone;
    result.Message = gone.what();
  } catch (const std::exception& error) {
    // ERowGone is a std::exception too, so the particular catches must stand before this one.
    result.Outcome = TTaxWriteOutcome::Failed;
    result.Message = error.what();
  }
  result.Record = 0;
  try {
    if (database.GetInTransaction()) database.Rollback();
  } catch (const std::exception&) {
    // The first failure is the one reported.
  }
  return result;
}

void PrepareTaxQuery(TTOLVANQuery& query, TTOLVANDatabase& database, const std::string& sql) {
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQLText(sql);
}

void ExecExpectingRow(TTOLVANQuery& query) {
  query.ExecSQL();
  // Meant for statements aimed at a row that should exist; no row met means it went away since it
  // was read.
  if (query.RowsAffected() <= 0) throw ERowGone();
}

int32_t ExecInsert(TTOLVANQuery& query) {
  query.ExecSQL();
  // The insert statement must itself answer a row with the new number in "lastrec". If it does
  // not, the exception makes RunTaxWrite() undo the insert.
  if (!query.Active() || query.FindField("lastrec") == nullptr)
    throw std::runtime_error("The new row's record number was not answered");
  const int32_t record = query.FieldByName("lastrec")->AsInteger();
  query.Close();
  return record;
}

void MarkPayrollToProcess(TTOLVANDatabase& database) {
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlOpenPayRowCount);
  query.Open();
  // With no open pay rows there is nothing to process again, and the flag stays as it is.
  const bool open = !query.Eof() && query.FieldByName("nCount")->AsInteger() > 0;
  query.Close();
  if (!open) return;
  PrepareTaxQuery(query, database, kSqlMarkNeedToProcess);
  query.ExecSQL();
}

bool OtherRowOfYear(TTOLVANDatabase& database, const char* sql, int32_t erecno, int32_t year,
                    int32_t ownRecord) {
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, sql);
  query.ParamByName("nErecno")->SetAsInteger(erecno);
  query.ParamByName("nYear")->SetAsInteger(year);
  query.Open();
  bool other = false;
  // The row being edited is passed over, so it does not clash with itself; an `ownRecord` that
  // matches no row makes any row count.
  for (; !query.Eof(); query.Next())
    if (query.FieldByName("record")->AsInteger() != ownRecord) other = true;
  query.Close();
  return other;
}

// "202409" gives 2024; a text that is too short or has another character in its first four places
// gives 0. What follows the year is not looked at.
int32_t YearOfMonthText(const std::string& monthyear) {
  if (monthyear.size() < 4) return 0;
  for (size_t i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(monthyear[i]))) return 0;
  return std::stoi(monthyear.substr(0, 4));
}

TTaxEmployee FindTaxEmployee(TTOLVANDatabase& database, const std::string& eno) {
  TTaxEmployee employee;
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlTaxEmployeeByNumber);
  query.ParamByName("cEno")->SetAsString(eno);
  query.Open();
  // Compared once more as exact text, so a row the statement matched more loosely, for example in
  // other case, counts as not found.
  if (!query.Eof() && query.FieldByName("eno")->AsString() == eno) {
    employee.Found = true;
    employee.Record = query.FieldByName("record")->AsInteger();
    employee.Eno = eno;
    employee.Ename = query.FieldByName("ename")->AsString();
    employee.Icno = query.FieldByName("icno")->AsString();
    employee.Epassport = query.FieldByName("epassport")->AsString();
    employee.Eitaxno = query.FieldByName("eitaxno")->AsString();
    employee.NonResident = query.FieldByName("enonresid")->AsBoolean();
    employee.Branch = query.FieldByName("brrecno")->AsInteger();
  }
  query.Close();
  return employee;
}

const TTaxRecordMode& TaxRecordMode(int32_t tag) {
  switch (tag) {
    case 801000: return kModes[1];
    case 802000: return kModes[2];
    case 803000: return kModes[3];
    default: return kModes[0];
  }
}

TTaxWriteResult DeleteTaxRecord(TTOLVANDatabase& database, TTaxRecordKind kind, int32_t record,
                                int32_t erecno, int32_t year) {
  return RunTaxWrite(database, [&]() {
    TTOLVANQuery query;
    // Tp1 and Taxex share their tables, so both use the same two statements. The lines go first
    // and may be none, hence no row check; if the record itself is then missing, ERowGone brings
    // the lines back through the rollback.
    if (kind == TTaxRecordKind::Tp1 || kind == TTaxRecordKind::Taxex) {
      PrepareTaxQuery(query, database, kSqlDeleteTp1Lines);
      query.ParamByName("nTp1recno")->SetAsInteger(record);
      query.ExecSQL();
    }
    const char* sql = kind == TTaxRecordKind::Tp3    ? kSqlDeleteTp3
                      : kind == TTaxRecordKind::Pcb2 ? kSqlDeletePcb2
                                                     : kSqlDeleteTp1;
    PrepareTaxQuery(query, database, sql);
    query.ParamByName("nRecord")->SetAsInteger(record);
    ExecExpectingRow(query);
    if (kind == TTaxRecordKind::Tp3) {
      // A TP3 record also takes along the claims kept under January of its year, "202401" for
      // 2024. Having none is no error. Only this step uses `erecno` and `year`.
      for (const char* claims : {kSqlDeletePrevEmpLines, kSqlDeletePrevEmpHeaders}) {
        PrepareTaxQuery(query, database, claims);
        query.ParamByName("nErecno")->SetAsInteger(erecno);
        query.ParamByName("cMonthyear")->SetAsString(MonthText(year, 1));
        query.ExecSQL();
      }
    }
    if (kind != TTaxRecordKind::Pcb2) MarkPayrollToProcess(database);
    return record;
  });
}

TTaxWriteResult RefreshPcb2(TTOLVANDatabase& database, int32_t year,
                            const std::function<void(const std::string&)>& progress) {
  return RunTaxWrite(database, [&]() {
    TTOLVANQuery pay, update;
    PrepareTaxQuery(pay, database, kSqlPayPcbOfPcb2Year);
    pay.ParamByName("cYear")->SetAsString(std::to_string(year));
    pay.ParamByName("nYear")->SetAsInteger(year);
    PrepareTaxQuery(update, database, UpdatePcb2AmountsSql());
    pay.Open();
    int32_t count = 0;
    // The inner loop moves the query on over all rows of one employee, so the outer loop has no
    // Next(). This needs the rows of an employee to stand together; split up, they would lead to a
    // second update with only part of the months.
    while (!pay.Eof()) {
      const int32_t erecno = pay.FieldByName("erecno")->AsInteger();
      // Called inside the transaction: an exception from the callback undoes the employees already
      // updated.
      if (progress) progress(pay.FieldByName("eno")->AsString());
      TPcb2Months months;
      for (; !pay.Eof() && pay.FieldByName("erecno")->AsInteger() == erecno; pay.Next()) {
        months.Take(pay.FieldByName("monthyear")->AsString(),
                    pay.FieldByName("pcbdeduct")->AsCurrency(),
                    pay.FieldByName("cp38")->AsCurrency());
      }
      months.Bind(update);
      update.ParamByName("nErecno")->SetAsInteger(erecno);
      update.ParamByName("nYear")->SetAsInteger(year);
      update.ExecSQL();
      // Counts employees, not pay rows, and reaches the caller as the result's Record.
      ++count;
    }
    pay.Close();
    return count;
  });
}

std::string Pcb2RefreshMessage(int32_t count) {
  // 1 gives "1 Employee Processed."; 0 and 2 give "Employees".
  return "PCB/CP38 Amounts Updated in PCB 2 Data. " + std::to_string(count) + " Employee" +
         (count == 1 ? "" : "s") + " Processed.";
}

}  // namespace lumen
