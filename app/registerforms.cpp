/*
 * Connects the form libraries, report devices and report container to the core by registering
 * factories and callbacks. Registration builds no container; one is made when the stored factory
 * is called, and it needs both data modules by then.
 */
#include "app/registerforms.h"

#include <memory>
#include <string>
#include <vector>

#include "admin/forms/adminforms.h"
#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/mainlogic.h"
#include "core/reportcontainer.h"
#include "hr/forms/hrforms.h"
#include "payroll/forms/payrollforms.h"
#include "reportengine/qt/qtdevices.h"
#include "reports/repcon.h"
#include "reports/reportsforms.h"
#include "reports/reporttemplates.h"
#include "ui/forms.h"

namespace lumen {

namespace {

// The program's report container as start-up sees it: made over the data
// modules once the tables are open, freed with start-up's hold on it.
class TProgramReports : public IReportContainer {
 public:
  // Both module pointers are dereferenced here, so they must be set before the factory runs.
  TProgramReports() { CreateReportContainer(*dtaMod, *dtaQry); }
  ~TProgramReports() override { FreeReportContainer(); }
  TProgramReports(const TProgramReports&) = delete;
  TProgramReports& operator=(const TProgramReports&) = delete;

  std::vector<std::string> WriteMissingTemplates(const std::string& folder) override {
    // A vector of pointers does not convert to one of const pointers, so the list is copied; the
    // lumen:: prefix reaches the free function this method's name hides.
    const std::vector<report::TReportComponent*> reports = frmRepcon->Reports();
    return lumen::WriteMissingTemplates(
        folder, std::vector<const report::TReportComponent*>(reports.begin(), reports.end()));
  }
};

}  // namespace

void RegisterForms() {
  RegisterHrForms();
  RegisterAdminForms();
  RegisterPayrollForms();
  RegisterReportsForms();
  report::RegisterQtReportDevices();
  SetReportContainerFactory([] { return std::make_unique<TProgramReports>(); });
}

void InstallModuleAccess() {
  SetModuleAccess(std::make_unique<TLoginModuleAccess>([](int32_t code) {
    // A code with no class name, or whose class is not registered, opens nothing and reports
    // nothing.
    const std::string className = ModuleFormClass(code);
    if (!className.empty() && ui::FormClassRegistered(className))
      ui::ShowFormByClass(className, code);
  }));
}

}  // namespace lumen
