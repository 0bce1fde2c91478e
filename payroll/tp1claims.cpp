/*
 * Checks TP1 claim headers and lines and stores them through parameterized queries. A code is
 * looked up first, CheckTp1Code copies it into the line, CodeYearToDate totals what is already
 * stored for it, and CheckTp1Amount judges the new amount against those totals. Accepted lines
 * gather in TTp1Lines in memory, and SaveTp1 writes header and lines together. The checks return a
 * message, empty when all is well, while refusals inside the save are thrown as ETaxRefused.
 */
#include "payroll/tp1claims.h"

#include <algorithm>

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/statements.h"

namespace lumen {

using tolvan::Currency;
using tolvan::TTOLVANDatabase;
using tolvan::TTOLVANQuery;

TTaxCode FindTaxCode(TTOLVANDatabase& database, const std::string& code) {
  TTaxCode found;
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlTaxallowByCode);
  query.ParamByName("cCode")->SetAsString(code);
  query.Open();
  if (!query.Eof()) {
    // Found needs an exact match with the text asked for, even if the query matched more loosely.
    // The other fields are filled from the row either way, so callers must test Found before
    // relying on them.
    found.Found = query.FieldByName("code")->AsString() == code;
    found.Record = query.FieldByName("record")->AsInteger();
    found.Cat = query.FieldByName("cat")->AsString();
    found.Code = query.FieldByName("code")->AsString();
    found.Shortdesc = query.FieldByName("shortdesc")->AsString();
    found.Fulldesc = query.FieldByName("fulldesc")->AsString();
    found.Limittype = query.FieldByName("limittype")->AsString();
    found.Limitamt = query.FieldByName("limitamt")->AsCurrency();
  }
  query.Close();
  return found;
}

void TTp1Lines::Load(TTOLVANDatabase& database, int32_t tp1recno) {
  Lines_.clear();
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlTp1Lines);
  query.ParamByName("nTp1recno")->SetAsInteger(tp1recno);
  query.Open();
  for (; !query.Eof(); query.Next()) {
    TTp1Line line;
    // Stored lines use their record as Number, while new ones count down from -1. NextNumber_ is
    // not reset by a load, so numbers stay unique for the life of the object.
    line.Number = query.FieldByName("record")->AsInteger();
    line.Allowrecno = query.FieldByName("allowrecno")->AsInteger();
    line.Code = query.FieldByName("code")->AsString();
    line.Cat = query.FieldByName("cat")->AsString();
    line.Shortdesc = query.FieldByName("shortdesc")->AsString();
    line.Amt = query.FieldByName("amt")->AsCurrency();
    line.Remarks = query.FieldByName("remarks")->AsString();
    line.Ismedins = query.FieldByName("ismedins")->AsBoolean();
    Lines_.push_back(line);
  }
  query.Close();
}

bool TTp1Lines::HasCode(const std::string& code, int32_t number) const {
  return std::any_of(Lines_.begin(), Lines_.end(), [&](const TTp1Line& line) {
    // Leaving out the line's own number lets an edited line keep its code without being taken for
    // a duplicate of itself.
    return line.Number != number && line.Code == code;
  });
}

std::string TTp1Lines::Put(TTp1Line line) {
  if (HasCode(line.Code, line.Number)) return kTaxCodeEnteredText;
  // The flag applies to this one code only, so it is dropped when a line is changed to another
  // code.
  if (line.Code != "EDUMEDINS") line.Ismedins = false;
  for (TTp1Line& existing : Lines_) {
    if (line.Number != 0 && existing.Number == line.Number) {
      existing = line;
      return "";
    }
  }
  // Reached for Number 0 and also for a number no longer in the list; both are added as new lines
  // under a fresh number.
  line.Number = NextNumber_--;
  Lines_.push_back(line);
  return "";
}

bool TTp1Lines::Remove(int32_t number) {
  const auto it = std::find_if(Lines_.begin(), Lines_.end(),
                               [&](const TTp1Line& line) { return line.Number == number; });
  if (it == Lines_.end()) return false;
  Lines_.erase(it);
  return true;
}

bool Tp1Duplicate(TTOLVANDatabase& database, const TTp1Header& header, bool adding) {
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlTp1OfEmployeeMonth);
  query.ParamByName("nErecno")->SetAsInteger(header.Erecno);
  query.ParamByName("cMonthyear")->SetAsString(header.Monthyear);
  query.ParamByName("cType")->SetAsString(header.Type);
  query.ParamByName("lPrevemp")->SetAsBoolean(header.Prevemp);
  query.Open();
  bool other = false;
  // When adding, any row found is a duplicate. When editing, the header's own row is found as well
  // and must not count, so only a different record does.
  for (; !query.Eof(); query.Next())
    if (adding || query.FieldByName("record")->AsInteger() != header.Record) other = true;
  query.Close();
  return other;
}

std::string CheckTp1Employee(TTOLVANDatabase& database, const TTaxEmployee& employee,
                             TTp1Header& header, bool adding) {
  // Erecno is set before any check because Tp1Duplicate reads it from the header, and an unknown
  // employee must leave 0, which SaveTp1 refuses.
  header.Erecno = employee.Found ? employee.Record : 0;
  if (!employee.Found) return kTp1EmployeeInvalidText;
  if (employee.NonResident) return "Deduction claims are not applicable for non-residents";
  return Tp1Duplicate(database, header, adding) ? kTp1DuplicateText : "";
}

std::string CheckTp1Code(const TTaxCode& code, const std::string& typed, const TTp1Lines& lines,
                         TTp1Line& line) {
  // The line is filled in before the checks, so a refused code still replaces what the line held;
  // an unknown code leaves Allowrecno at 0.
  line.Allowrecno = code.Found ? code.Record : 0;
  line.Cat = code.Cat;
  line.Shortdesc = code.Shortdesc;
  line.Code = typed;
  if (!code.Found) return kTaxCodeInvalidText;
  if (code.Cat == "COMPDEDN") {
    for (const char* given : {"INDIVIDUAL", "SPOUSE", "CHILD", "EPF"})
      if (code.Code == given) return kReliefGivenByRunText;
  }
  return lines.HasCode(typed, line.Number) ? kTaxCodeEnteredText : "";
}

TCodeYearToDate CodeYearToDate(TTOLVANDatabase& database, int32_t allowrecno,
                               const TTp1Header& header) {
  TCodeYearToDate ytd;
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlTp1CodeOfYear);
  query.ParamByName("nAllowrecno")->SetAsInteger(allowrecno);
  query.ParamByName("nErecno")->SetAsInteger(header.Erecno);
  // The year is the first four characters of Monthyear, so "202403" selects "2024".
  query.ParamByName("cYear")->SetAsString(header.Monthyear.substr(0, 4));
  query.ParamByName("cType")->SetAsString(header.Type);
  query.Open();
  for (; !query.Eof(); query.Next()) {
    const Currency amt = query.FieldByName("amt")->AsCurrency();
    ytd.YtdAmt += amt;
    ++ytd.YtdCount;
    // Rows under the header being edited count in the totals but not in the Other figures, since
    // saving will replace them.
    if (query.FieldByName("tp1recno")->AsInteger() != header.Record) {
      ytd.OtherAmt += amt;
      ++ytd.OtherCount;
    }
  }
  query.Close();
  return ytd;
}

std::string CheckTp1Amount(Currency amount, const TTaxCode& code, const TCodeYearToDate& ytd,
                           bool taxExempt) {
  if (amount <= Currency()) return "Amount must be more than 0.00";
  // Compares with OtherAmt so that this header's stored amount is not counted twice. With a limit
  // of 500.00 and 300.00 under other headers, 200.00 passes and 200.01 is refused.
  if (code.Limittype == "amtperyear" && ytd.OtherAmt + amount - code.Limitamt > Currency())
    return "The current and YTD amounts must be less than or equal to the annual limit";
  // A single stored row is accepted when it belongs to this header, giving YtdCount 1 and
  // OtherCount 0. Any row under another header, or a second row here, uses up the limit.
  if (code.Limittype == "1only" && (ytd.YtdCount > 1 || ytd.OtherCount != 0)) {
    return std::string("The limit of 1 for this ") +
           (taxExempt ? "tax exempt amount" : "deduction") + " has been reached";
  }
  return "";
}

TTaxWriteResult SaveTp1(TTOLVANDatabase& database, const TTp1Header& header, const TTp1Lines& lines,
                        bool adding) {
  if (lines.Empty()) {
    TTaxWriteResult refused;
    refused.Outcome = TTaxWriteOutcome::Refused;
    refused.Message = kTp1NoLinesText;
    return refused;
  }
  return RunTaxWrite(database, [&]() {
    if (header.Erecno <= 0) throw ETaxRefused(kTp1EmployeeInvalidText);
    // A placeholder has a record below 0, so it is saved by inserting a new header even when the
    // caller is not adding.
    const bool insert = adding || header.Record <= 0;
    // Checked again inside the write, because another header may have been stored since the form
    // made its own check.
    if (Tp1Duplicate(database, header, insert)) throw ETaxRefused(kTp1DuplicateText);
    TTOLVANQuery query;
    PrepareTaxQuery(query, database, insert ? kSqlInsertTp1 : kSqlUpdateTp1);
    query.ParamByName("nErecno")->SetAsInteger(header.Erecno);
    query.ParamByName("cMonthyear")->SetAsString(header.Monthyear);
    query.ParamByName("lPrevemp")->SetAsBoolean(header.Prevemp);
    query.ParamByName("cType")->SetAsString(header.Type);
    int32_t record = header.Record;
    if (insert) {
      record = ExecInsert(query);
    } else {
      query.ParamByName("nRecord")->SetAsInteger(header.Record);
      ExecExpectingRow(query);
    }
    if (header.Prevemp) {
      PrepareTaxQuery(query, database, kSqlDeletePrevEmpPlaceholders);
      query.ParamByName("nErecno")->SetAsInteger(header.Erecno);
      query.ParamByName("cMonthyear")->SetAsString(header.Monthyear);
      query.ExecSQL();
    }
    // The lines are replaced rather than compared: all stored ones go and the list is inserted
    // afresh, so line records change with each save and the list's Numbers are not written.
    PrepareTaxQuery(query, database, kSqlDeleteTp1Lines);
    query.ParamByName("nTp1recno")->SetAsInteger(record);
    query.ExecSQL();
    PrepareTaxQuery(query, database, kSqlInsertTp1Line);
    for (const TTp1Line& line : lines.Lines()) {
      // The query is prepared once and run for each line, so every parameter is set anew each
      // time.
      query.ParamByName("nTp1recno")->SetAsInteger(record);
      query.ParamByName("nAllowrecno")->SetAsInteger(line.Allowrecno);
      query.ParamByName("nAmt")->SetAsCurrency(line.Amt);
      query.ParamByName("cRemarks")->SetAsMemo(line.Remarks);
      query.ParamByName("lIsmedins")->SetAsBoolean(line.Ismedins);
      query.ExecSQL();
    }
    MarkPayrollToProcess(database);
    return record;
  });
}

}  // namespace lumen
