/*
 * Assembles the statements that vary by table or record; the functions only return text, which the
 * caller runs.
 */
#include "admin/statements.h"

namespace lumen::adminsql {

std::string AllRows(const std::string& table) { return "select * from " + table; }

std::string BranchEmployees(int32_t branch) {
  return "select * from empdata where brrecno=" + std::to_string(branch);
}

// "1,2" gives "in (1,2)"; an empty list would give "in ()", so pass at least one record.
std::string DeleteRowsOfEmployees(const std::string& table, const std::string& records) {
  return "delete from " + table + " where erecno in (" + records + ")";
}

std::string DeleteBranchEmployees(int32_t branch) {
  return "delete from empdata where brrecno=" + std::to_string(branch);
}

std::string ClearTable(const std::string& table) { return "delete from  " + table + "; "; }

std::string VerifyTable(const std::string& table) { return "VERIFY TABLE \"" + table + "\""; }

// Spares `user`, whose own flag SaveUser has just posted in the same transaction.
std::string OnlySuperUser(int32_t user) {
  return "update mnpsmain set superuser=False where superuser=True and record<>" +
         std::to_string(user);
}

}  // namespace lumen::adminsql
