/*
 * Checks and saves the TP3 row of an employee and year, and finds or creates the previous-employer
 * header that its claims hang on. The field checks take an index into the form's employer or
 * amount fields, because the rule depends on the position. SaveTp3 and the creation of a header
 * both run inside RunTaxWrite, whose outcome tells the caller whether the record can be used.
 */
#include "payroll/tp3data.h"

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/payentry.h"
#include "payroll/statements.h"

namespace lumen {

using tolvan::Currency;
using tolvan::TTOLVANDatabase;
using tolvan::TTOLVANQuery;

namespace {

// Only spaces are removed, not tabs or line ends; text of nothing but spaces becomes empty.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The first header of the employee's previous-employer claims of a month:
// a stored one before a placeholder; 0 when none.
int32_t FindPrevEmployerHeader(TTOLVANDatabase& database, int32_t erecno,
                               const std::string& monthyear) {
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlPrevEmpHeader);
  query.ParamByName("nErecno")->SetAsInteger(erecno);
  query.ParamByName("cMonthyear")->SetAsString(monthyear);
  query.Open();
  const int32_t record = query.Eof() ? 0 : query.FieldByName("record")->AsInteger();
  query.Close();
  return record;
}

}  // namespace

std::string CheckTp3Amount(size_t index, const std::string& text, Currency& amount) {
  const bool taxable = index == 0;
  // A blank field gets a default instead of an error: 1 for the first amount, which must be above
  // zero, and 0 for the others. The caller receives it through `amount`.
  amount = Trimmed(text).empty() ? Currency(taxable ? 1 : 0) : MoneyFromText(text);
  if (taxable) return amount > Currency() ? "" : "Field must be more than 0.00";
  return amount < Currency() ? "Field cannot be negative" : "";
}

std::string CheckTp3Employer(size_t index, const std::array<std::string, 6>& employers) {
  // Fields come in pairs of name and reference, so rounding down to an even index finds the pair:
  // index 3 gives first = 2, which is employer 2 in the message.
  const size_t first = index - index % 2;
  const bool name = !Trimmed(employers[first]).empty();
  const bool reference = !Trimmed(employers[first + 1]).empty();
  // Employer 1 is required, and the field just left is checked before its partner, so the message
  // concerns that field first. Later employers may be left blank as a pair.
  if (first == 0) {
    if (Trimmed(employers[index]).empty()) return "Field cannot be blank";
    return name && reference ? "" : "Both fields for employer 1 must be entered";
  }
  if (name == reference) return "";
  return "Both fields for employer " + std::to_string(first / 2 + 1) +
         " must be entered if either is entered";
}

bool Tp3Duplicate(TTOLVANDatabase& database, int32_t erecno, int32_t year, int32_t ownRecord) {
  return OtherRowOfYear(database, kSqlTp3OfEmployeeYear, erecno, year, ownRecord);
}

TTaxWriteResult SaveTp3(TTOLVANDatabase& database, const TTp3Row& row, bool adding) {
  return RunTaxWrite(database, [&]() {
    if (row.Erecno <= 0) throw ETaxRefused(kTp3EmployeeInvalidText);
    // When adding there is no row of its own to leave out, so 0 is passed as the own record.
    if (Tp3Duplicate(database, row.Erecno, row.Year, adding ? 0 : row.Record))
      throw ETaxRefused(kTp3DuplicateText);
    TTOLVANQuery query;
    PrepareTaxQuery(query, database, adding ? kSqlInsertTp3 : kSqlUpdateTp3);
    query.ParamByName("nErecno")->SetAsInteger(row.Erecno);
    query.ParamByName("nYear")->SetAsInteger(row.Year);
    for (size_t i = 0; i < kTp3Employers.size(); ++i) {
      std::string name = std::string("c") + kTp3Employers[i];
      // Parameter names are built from the column names: a prefix for the type, then the name with
      // its second character set to a capital. The statements must use the same spelling.
      name[1] = 'P';
      query.ParamByName(name)->SetAsString(row.Employers[i]);
    }
    for (size_t i = 0; i < kTp3Amounts.size(); ++i) {
      std::string name = std::string("n") + kTp3Amounts[i];
      // Turns a lower-case ASCII letter into its capital, so each amount name has to start with
      // one.
      name[1] = static_cast<char>(name[1] - 'a' + 'A');
      query.ParamByName(name)->SetAsCurrency(row.Amounts[i]);
    }
    int32_t record = row.Record;
    if (adding) {
      record = ExecInsert(query);
    } else {
      query.ParamByName("nRecord")->SetAsInteger(row.Record);
      ExecExpectingRow(query);
    }
    MarkPayrollToProcess(database);
    return record;
  });
}

TPrevEmployerHeader OpenPrevEmployerHeader(TTOLVANDatabase& database, int32_t erecno, int32_t year,
                                           bool nonResident, bool headerMarked,
                                           int32_t sessionNumber) {
  TPrevEmployerHeader header;
  if (erecno <= 0 || headerMarked) {
    header.Message = kHeaderFieldsErrorText;
    return header;
  }
  if (nonResident) {
    header.Message = kNonResidentClaimsText;
    return header;
  }
  // Previous-employer claims are kept under January of the year: 2024 gives "202401".
  const std::string monthyear = std::to_string(year) + "01";
  header.Record = FindPrevEmployerHeader(database, erecno, monthyear);
  // Any record but 0 is accepted, since a placeholder's record is below 0.
  if (header.Record != 0) return header;
  const TTaxWriteResult made = RunTaxWrite(database, [&]() {
    TTOLVANQuery query;
    PrepareTaxQuery(query, database, kSqlInsertPrevEmpHeader);
    query.ParamByName("nRecord")->SetAsInteger(sessionNumber);
    query.ParamByName("nErecno")->SetAsInteger(erecno);
    query.ParamByName("cMonthyear")->SetAsString(monthyear);
    query.ExecSQL();
    // Reads the header back within the same write instead of assuming sessionNumber, so the caller
    // gets the record the lookup would find next time.
    return FindPrevEmployerHeader(database, erecno, monthyear);
  });
  if (made.Outcome != TTaxWriteOutcome::Done) {
    header.Message = kTaxSaveFailedText;
    return header;
  }
  header.Record = made.Record;
  return header;
}

}  // namespace lumen
