/*
 * Pairs each statement the core forms run with the database name, MyData or MyControl, that it is
 * prepared under.
 */
#include "core/forms/formstatements.h"

namespace lumen {

std::vector<TStatementText> CoreFormStatements() {
  return {{"MyData", kSqlAccountByName},
          {"MyData", kSqlBranchByCode},
          {"MyData", kSqlBranchListByName},
          {"MyControl", kSqlModuleRecord},
          {"MyControl", kSqlModuleDescription},
          {"MyData", kSqlUserModules},
          {"MyData", kSqlShowReset}};
}

}  // namespace lumen
