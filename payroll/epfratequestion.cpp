/*
 * Reads the employee numbers in result order and words them into one question, with a count
 * standing in for those past the eleventh.
 */
#include "payroll/epfratequestion.h"

#include <algorithm>

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/statements.h"

namespace lumen {

std::vector<std::string> EmployeesWithEpfRates(tolvan::TTOLVANDatabase& database) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQLText(kSqlEmployeesWithEpfRates);
  query.Open();
  std::vector<std::string> enos;
  for (query.First(); !query.Eof(); query.Next())
    enos.push_back(query.FieldByName("eno")->AsString());
  query.Close();
  return enos;
}

std::string EpfRateQuestion(const std::vector<std::string>& enos) {
  const size_t n = enos.size();
  if (n == 0) return "";
  // n stays the full count while k is the number listed; k is 1 only when n is 1, so the singular
  // below fits the whole group.
  const size_t k = std::min<size_t>(n, 11);
  std::string list;
  for (size_t i = 0; i < k; ++i) list += (i == 0 ? "" : ",") + enos[i];
  std::string text = "The following employee";
  if (k != 1) text += "s";
  text += " ";
  // With 15 numbers k is 11 and the text gains "(and 4 others), "; with 12 it gains "(and 1
  // other), ".
  if (n > k) {
    const size_t others = n - k;
    text += "(and " + std::to_string(others) + " other" + (others == 1 ? "" : "s") + "), ";
  }
  return text + "have EPF rates set which will result in calculated deductions:-\r\n\r\n" + list +
         "\r\n\r\nAre you sure this is correct?";
}

}  // namespace lumen
