/*
 * Decides whether an export may start by running its checks in a fixed order and stopping at the
 * first that fails. Statutory-file errors and an empty contribution query become a warning through
 * Refuse; the processing and access checks just return false.
 */
#include "payroll/exportchecks.h"

#include "core/feedback.h"
#include "core/leaveclaims.h"
#include "core/moduleaccess.h"
#include "core/statements.h"
#include "core/workqueries.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {
namespace {

struct TContributionCheck {
  const char* Sql;
  const char* Warning;
};

TContributionCheck ContributionCheck(TStatExport kind) {
  switch (kind) {
    case TStatExport::Epf:
      return {kSqlOpenPayrollWithEpf, "There is no open payroll with EPF contributions available"};
    case TStatExport::Pcb:
      return {kSqlOpenPayrollWithPcb,
              "There is no open payroll with PCB and/or CP38 contributions available"};
    case TStatExport::SocsoEis: break;
  }
  return {kSqlOpenPayrollWithSocso, "There is no open payroll with Socso contributions available"};
}

// Returns false so that a caller can show the warning and refuse in one statement.
bool Refuse(const std::string& text) {
  Feedback().ShowMessage(text, TMessageIcon::Warning, TMessageButtons::Ok);
  return false;
}

}  // namespace

bool ExportFormMayOpen(TStatExport kind) {
  // The numbers first and the contributions only after re-processing: a
  // created, unprocessed payroll has no contributions yet.
  try {
    CheckCompanyNumbers(kind);
  } catch (const EStatFileError& e) {
    return Refuse(e.what());
  }
  if (!EnsurePayrollProcessed()) return false;
  const TContributionCheck check = ContributionCheck(kind);
  // The work query is shared, so its answer is kept in a local and the query closed before the
  // next check runs.
  OpenWorkQuery(check.Sql, "MyData");
  const bool none = gWorkQuery().Eof();
  gWorkQuery().Close();
  if (none) return Refuse(check.Warning);
  // Called for its exception alone; the month it returns is not used.
  try {
    (void)OpenPayrollMonth();
  } catch (const EStatFileError& e) {
    return Refuse(e.what());
  }
  // The enum's value doubles as the module's access code.
  return ModuleAccess().CheckModuleAccess(static_cast<int32_t>(kind));
}

}  // namespace lumen
