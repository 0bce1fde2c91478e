/*
 * Keeps a table from template file names to ready-made layouts, looks layouts up in it, and
 * registers the hooks they refer to by name. The Form E list has hooks here but no table entry.
 */
#include "reports/layouts/generaltemplates.h"

#include <filesystem>

#include "engine/base/locales.h"
#include "reports/layouts/formelist.h"
#include "reports/layouts/hrdf.h"
#include "reports/layouts/pcb2.h"
#include "reports/layouts/scalc.h"
#include "reports/layouts/ytd.h"
#include "reports/repconhooks.h"

namespace lumen {

const std::vector<TGeneralTemplate>& GeneralReportTemplates() {
  // Built once, on the first call, and constant afterwards, so the pointers FindGeneralTemplate
  // returns stay valid.
  static const std::vector<TGeneralTemplate> templates = {
      {"repHrdf.rtm", HrdfLayout()},
      {"repPcb2.rtm", FormPcb2Layout()},
      {"repYTD.rtm", YtdListLayout()},
      {"repscalc.rtm", SalaryCalculationsLayout()},
  };
  return templates;
}

const report::TReportLayout* FindGeneralTemplate(const std::string& file) {
  std::string name = file;
  // Outside Windows a backslash is no path separator, so it is replaced first; forms\REPYTD.RTM
  // then finds repYTD.rtm.
  for (char& c : name)
    if (c == '\\') c = '/';
  name = std::filesystem::path(name).filename().string();
  for (const TGeneralTemplate& t : GeneralReportTemplates())
    if (tolvan::AnsiSameText(t.File, name)) return &t.Layout;
  return nullptr;
}

void RegisterGeneralReportHooks(report::TReportHooks& hooks) {
  RegisterFormEListHooks(hooks);
  RegisterFormPcb2Hooks(hooks);
  RegisterYtdListHooks(hooks);
  RegisterSalaryCalculationsHooks(hooks);
  // Each hook keeps its own string copy of the calculation's name, since it runs long after the
  // loop.
  for (const char* count : {"calHrdfcount", "calYtdcount", "calScalccount"})
    hooks.RegisterText(std::string(count) + "GetText",
                       [count = std::string(count)](report::TReportContext& c, std::string& text) {
                         text = CountListedText(c.CalcValue(count).Trunc(), "employee");
                       });
}

}  // namespace lumen
