/*
 * Gathers an employee's monthly PCB and CP38 amounts for a year and writes them, with receipts,
 * dates and three further lines, as one PCB 2 row. FillFromPayin runs the pay rows through
 * TPcb2Months::Take, and SavePcb2 later hands the same structure to Bind. Statement parameters are
 * found by names built from a month name or a line number, so the SQL and the loops here must
 * agree on spelling.
 */
#include "payroll/pcb2data.h"

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/statements.h"

namespace lumen {

using tolvan::Currency;
using tolvan::TTOLVANDatabase;
using tolvan::TTOLVANQuery;

namespace {

// The order gives the month index and the spelling gives the parameter names: index 0 makes
// nJanpcbamt, cJanpcbrct and dJanpcbdate.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Without the case for 0 an unset date would be bound as a real day, 30/12/1899.
void SetDate(TTOLVANQuery& query, const std::string& name, TDateTime date) {
  if (date == 0)
    query.ParamByName(name)->SetDataType(tolvan::ftDate);  // typed, and null
  else
    query.ParamByName(name)->SetAsDate(date);
}

}  // namespace

// The month's two digits pick the slot: "202209" gives 9 and so index 8. A text that is not six
// characters long counts as month 0 and is left out of the slots and the totals alike.
void TPcb2Months::Take(const std::string& monthyear, Currency pcb, Currency cp38) {
  const int month = monthyear.size() == 6 ? std::stoi(monthyear.substr(4, 2)) : 0;
  if (month < 1 || month > 12) return;
  Pcb[month - 1] = pcb;
  Cp38[month - 1] = cp38;
  PcbTotal += pcb;
  Cp38Total += cp38;
}

void TPcb2Months::Bind(TTOLVANQuery& query) const {
  for (int m = 0; m < 12; ++m) {
    query.ParamByName(std::string("n") + kMonths[m] + "pcbamt")->SetAsCurrency(Pcb[m]);
    query.ParamByName(std::string("n") + kMonths[m] + "cp38amt")->SetAsCurrency(Cp38[m]);
  }
  query.ParamByName("nPcbtotal")->SetAsCurrency(PcbTotal);
  query.ParamByName("nCp38total")->SetAsCurrency(Cp38Total);
}

// Months that no row reaches keep the zero they start with. The year is bound as text, unlike in
// the PCB 2 row, where it is a number.
TPcb2Months FillFromPayin(TTOLVANDatabase& database, int32_t erecno, int32_t year) {
  TPcb2Months months;
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlPayPcbOfEmployeeYear);
  query.ParamByName("cYear")->SetAsString(std::to_string(year));
  query.ParamByName("nErecno")->SetAsInteger(erecno);
  query.Open();
  for (; !query.Eof(); query.Next()) {
    months.Take(query.FieldByName("monthyear")->AsString(),
                query.FieldByName("pcbdeduct")->AsCurrency(),
                query.FieldByName("cp38")->AsCurrency());
  }
  query.Close();
  return months;
}

std::string CompanionCheck(bool blank, Currency amount, const std::string& whenPositive,
                           const std::string& whenZero) {
  // With 50.00 a blank companion gives whenPositive and a filled one passes; with 0.00 a filled
  // one gives whenZero and a blank one passes. A negative amount gives whenZero either way.
  const bool positive = amount > Currency();
  if (blank && amount == Currency()) return "";
  if (!blank && positive) return "";
  return positive ? whenPositive : whenZero;
}

bool Pcb2Duplicate(TTOLVANDatabase& database, int32_t erecno, int32_t year, int32_t ownRecord) {
  return OtherRowOfYear(database, kSqlPcb2OfEmployeeYear, erecno, year, ownRecord);
}

// Both refusals are thrown before a statement is executed, so a refused row changes nothing. The
// duplicate check runs inside the same callback as the write, and an update passes its own record
// so that it does not collide with itself.
TTaxWriteResult SavePcb2(TTOLVANDatabase& database, const TPcb2Row& row, bool adding) {
  return RunTaxWrite(database, [&]() {
    if (row.Erecno <= 0) throw ETaxRefused(kPcb2CodeInvalidText);
    if (Pcb2Duplicate(database, row.Erecno, row.Year, adding ? 0 : row.Record))
      throw ETaxRefused(kPcb2DuplicateText);
    TTOLVANQuery query;
    PrepareTaxQuery(query, database, adding ? InsertPcb2Sql() : UpdatePcb2Sql());
    query.ParamByName("nErecno")->SetAsInteger(row.Erecno);
    query.ParamByName("nYear")->SetAsInteger(row.Year);
    row.Months.Bind(query);
    for (int m = 0; m < 12; ++m) {
      const std::string month = kMonths[m];
      query.ParamByName("c" + month + "pcbrct")->SetAsString(row.PcbRct[m]);
      query.ParamByName("c" + month + "cp38rct")->SetAsString(row.Cp38Rct[m]);
      SetDate(query, "d" + month + "pcbdate", row.PcbDate[m]);
      SetDate(query, "d" + month + "cp38date", row.Cp38Date[m]);
    }
    // The lines count from 0 here but from 1 in the statement: Lines[0] fills cInctype1, nMonth1
    // and so on.
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i + 1);
      const TPcb2Line& line = row.Lines[i];
      query.ParamByName("cInctype" + n)->SetAsString(line.Inctype);
      query.ParamByName("nMonth" + n)->SetAsInteger(line.Month);
      query.ParamByName("nYear" + n)->SetAsInteger(line.Year);
      query.ParamByName("nPcbamt" + n)->SetAsCurrency(line.Pcbamt);
      query.ParamByName("cRct" + n)->SetAsString(line.Rct);
      SetDate(query, "dDate" + n, line.Date);
    }
    if (adding) return ExecInsert(query);
    // Only the update names a record to write to, so this is set after the insert has returned.
    query.ParamByName("nRecord")->SetAsInteger(row.Record);
    ExecExpectingRow(query);
    return row.Record;
  });
}

}  // namespace lumen
