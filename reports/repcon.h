// The report container: the one long-lived holder of every report
// component (each with its built-in layout and its template file name), the
// pipelines that bind layouts to the data modules' tables and queries, the
// hooks the layouts call by name, and the designer that opens a template
// for editing. Made once at start-up, after the tables are open; never shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reportengine/component.h"
#include "reports/repconhooks.h"

namespace lumen {

class TdtaMod;
class TdtaQry;

// Opens a report's template in the editor of the desktop. The template is
// written from the report's layout first when the file does not exist yet,
// so the editor always gets a file that loads.
class TReportDesigner {
 public:
  using TOpen = std::function<bool(const std::string& path)>;
  explicit TReportDesigner(TOpen open) : Open_(std::move(open)) {}
  const std::string& Caption() const { return Caption_; }
  // Sets the report to edit; `ppDesignerShow` then opens its template. An
  // empty template file name or an editor that cannot start raises
  // report::TReportError.
  void SetReport(report::TReportComponent* report) { Report_ = report; }
  report::TReportComponent* Report() const { return Report_; }
  void ShowModal();

 private:
  std::string Caption_ = "LUMEN Payroll+ Report Writer";
  report::TReportComponent* Report_ = nullptr;
  TOpen Open_;
};

class TfrmRepcon {
 public:
  // Binds the pipelines to the data sources of the two modules. `open`
  // starts the template editor; empty: the desktop launcher.
  TfrmRepcon(TdtaMod& tables, TdtaQry& queries, TReportDesigner::TOpen open = {});
  TfrmRepcon(const TfrmRepcon&) = delete;
  TfrmRepcon& operator=(const TfrmRepcon&) = delete;
  ~TfrmRepcon();

  const std::string& Name() const { return Name_; }
  const std::string& Caption() const { return Caption_; }

  // The component of that name ("ppPayvr"), or null.
  report::TReportComponent* FindReport(std::string_view name);
  // Every component, in the container's order.
  std::vector<report::TReportComponent*> Reports();
  std::vector<const report::TReportComponent*> Reports() const;

  report::TReportPipelines& Pipelines() { return Pipelines_; }
  report::TReportHooks& Hooks() { return Hooks_; }
  // What the hooks read while a report generates; the report form sets it.
  TReportRunState& RunState() { return State_; }

  // The pipeline that prints the advance and the allowance vouchers.
  void BindAdvanceVoucher();    // pDbadvvr over dtsQryadvvr
  void BindAllowanceVoucher();  // pDbadvvr over dtsQryallowvr

 private:
  std::string Name_ = "frmRepcon";
  std::string Caption_ = "Reports Form";
  TdtaQry& Queries_;
  TReportRunState State_;
  report::TReportPipelines Pipelines_;
  report::TReportHooks Hooks_;

  report::TReportComponent Make(const char* name);

 public:
  TReportDesigner ppDesigner;
  // Named as the layouts and the report form know them.
  report::TReportComponent ppPayvr{Make("ppPayvr")}, ppPaylst{Make("ppPaylst")},
      ppPaysum{Make("ppPaysum")}, ppEa{Make("ppEa")}, ppOtvr{Make("ppOtvr")},
      ppAdvvr{Make("ppAdvvr")}, ppLoanvr{Make("ppLoanvr")}, ppLeavebal{Make("ppLeavebal")},
      ppLvrep{Make("ppLvrep")}, ppLndet{Make("ppLndet")}, ppEmplist{Make("ppEmplist")},
      ppEpfsocpcb{Make("ppEpfsocpcb")}, ppOtallow{Make("ppOtallow")}, ppReport{Make("ppReport")};
};

// The built-in layout of a component: its paper, main pipeline and preview
// settings. The reports replace it with their own layouts.
report::TReportLayout DefaultReportLayout(const std::string& component);
// The template file a component loads ("repPayvr.rtm"); "" for an unknown name.
std::string DefaultReportTemplate(const std::string& component);

// The program's container while one exists (set by its constructor).
extern TfrmRepcon* frmRepcon;

}  // namespace lumen
