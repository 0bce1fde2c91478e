/*
 * Builds the report container from two constant tables: one gives each component its template,
 * main pipeline and paper, the other gives each pipeline its data source. The components are made
 * first, while the pipelines and hooks they are handed are still empty; the constructor body then
 * fills both and publishes the container through frmRepcon last. After that, callers look reports
 * up by name, switch the voucher pipeline between its two queries, or let the designer write a
 * missing template and open it.
 */
#include "reports/repcon.h"

#include <algorithm>
#include <filesystem>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "reportengine/reporterror.h"
#include "reports/layouts/emplist.h"
#include "reports/layouts/epfsocpcb.h"
#include "reports/layouts/formea.h"
#include "reports/layouts/formelist.h"
#include "reports/layouts/leavebal.h"
#include "reports/layouts/lndet.h"
#include "reports/layouts/loanvr.h"
#include "reports/layouts/lvrep.h"
#include "reports/layouts/otallow.h"
#include "reports/layouts/payslip.h"
#include "reports/layouts/salarylist.h"
#include "reports/layouts/summary.h"
#include "reports/layouts/voucher.h"
#include "reports/reportdefinition.h"
#include "ui/launcher.h"

namespace lumen {

TfrmRepcon* frmRepcon = nullptr;

namespace {

using report::TReportComponent;
using report::TReportLayout;

enum class TPaperKind { HalfLetter, Letter, A4TallTop, LetterLandscape };

struct TComponentDef {
  const char* Name;
  const char* Template;
  const char* Pipeline;
  TPaperKind Paper;
  bool PreviewHook;       // the layout names <Name>PreviewFormCreate
  bool OutlineAndSearch;  // the preview offers outline and search
};

constexpr TComponentDef kComponents[] = {
    {"ppPayvr", "repPayvr.rtm", "pDbpayvr", TPaperKind::HalfLetter, true, false},
    {"ppPaylst", "repPayls.rtm", "pDbpaylst", TPaperKind::Letter, true, false},
    {"ppPaysum", "repPaysm.rtm", "pDbpaysum", TPaperKind::Letter, true, false},
    {"ppEa", "repEa2.rtm", "pDbea", TPaperKind::A4TallTop, false, true},
    {"ppOtvr", "repOtvr.rtm", "pDbotvr", TPaperKind::HalfLetter, true, false},
    {"ppAdvvr", "repAdvvr.rtm", "pDbadvvr", TPaperKind::HalfLetter, true, false},
    {"ppLoanvr", "repLoanv.rtm", "pDbloanvr", TPaperKind::HalfLetter, true, false},
    {"ppLeavebal", "repLvbal.rtm", "pDbLeavebal", TPaperKind::Letter, true, false},
    {"ppLvrep", "repLvrep.rtm", "pDblvrep", TPaperKind::Letter, true, false},
    {"ppLndet", "repLndet.rtm", "pDblndet", TPaperKind::Letter, false, false},
    {"ppEmplist", "repEmpls.rtm", "pDbemplist", TPaperKind::Letter, true, false},
    {"ppEpfsocpcb", "repEpfls.rtm", "pDbepfsocpcb", TPaperKind::Letter, true, false},
    {"ppOtallow", "repOtall.rtm", "pDbotallow", TPaperKind::Letter, false, true},
    {"ppReport", "repEcp8d.rtm", "pDbecp8d", TPaperKind::LetterLandscape, false, true},
};

// Pipeline name and the data source it reads; "tbl:" sources belong to the
// table module, the others to the query module.
constexpr std::pair<const char*, const char*> kPipelines[] = {
    {"pDbprefer", "tbl:Prefer"},
    {"pDbrepctrl", "tbl:Repctrl"},
    {"pDbpaylst", "dtsQrypaylst"},
    {"pDbpaysum", "dtsQrypaylst"},
    {"pDbpaylstotinc", "dtsQrypaylstotinc"},
    {"pDbpayvr", "dtsQrypayvr"},
    {"pDbpayvrotinc", "dtsQrypayvrotinc"},
    {"pDbemplist", "dtsQryemplist"},
    {"pDbepfsocpcb", "dtsQryepfsocpcb"},
    {"pDbotvr", "dtsQryotvr"},
    {"pDbadvvr", "dtsQryadvvr"},
    {"pDbLeavebal", "dtsQryleavebal"},
    {"pDbloanvr", "dtsQryloanvr"},
    {"pDblvrep", "dtsQrylvrep"},
    {"pDblndet", "dtsQrylndet"},
    {"pDbea", "dtsQryea"},
    {"pDbotallow", "dtsQryotallow"},
    {"pDbecp8d", "dtsQryecp8d"},
    {"pDbclaim", "dtsQryclmlst"},
    {"pDbempanly", "dtsQryempanly"},
    {"pDbdenom", "dtsQrydenom"},
    {"pDbbankpay", "dtsQrybankpay"},
    {"pDbhrdf", "dtsQryhrdf"},
    {"pDbempmove", "dtsQryempmove"},
    {"pDbpcb2", "dtsQryfrmpcb2"},
    {"pDbwork", "dtsQrywork"},
    {"pDbpayin2", "dtsQrypayin2"},
};

// Matches the name exactly, case included. The pointer leads into the constant table, so it stays
// valid for the whole run; an unknown name gives null.
const TComponentDef* FindDef(const std::string& name) {
  for (const TComponentDef& def : kComponents)
    if (name == def.Name) return &def;
  return nullptr;
}

// Lengths are in thousandths of a millimetre: 139700 is 139.7 mm, half of Letter's 279.4 mm. Each
// case changes only what differs from the default paper, so landscape keeps the stored width and
// height.
report::TPaper PaperOf(TPaperKind kind) {
  report::TPaper paper;  // Letter, portrait, 6.35 mm margins
  switch (kind) {
    case TPaperKind::HalfLetter: paper.Height = 139700; break;
    case TPaperKind::A4TallTop:
      paper.Width = 210000;
      paper.Height = 297000;
      paper.MarginTop = 11430;
      break;
    case TPaperKind::LetterLandscape: paper.Orientation = report::TOrientation::Landscape; break;
    case TPaperKind::Letter: break;
  }
  return paper;
}

bool OpenWithDesktop(const std::string& path) {
  return ui::OpenDocument(QString::fromStdString(path));
}

}  // namespace

// Runs while the container's members are still being initialised, so it must not rely on frmRepcon
// or on filled pipelines. An unknown name gives a default layout instead of an error.
report::TReportLayout DefaultReportLayout(const std::string& component) {
  if (component == "ppPaylst") return SalaryListLayout();
  if (component == "ppOtallow") return OvertimeAllowanceLayout();
  if (component == "ppPayvr") return PayslipLayout();
  if (component == "ppOtvr") return OvertimeVoucherLayout();
  if (component == "ppAdvvr") return AdvanceVoucherLayout();
  if (component == "ppLoanvr") return LoanApplicationLayout();
  if (component == "ppLndet") return LoanDetailsLayout();
  if (component == "ppLeavebal") return LeaveBalanceLayout();
  if (component == "ppLvrep") return LeaveReportLayout();
  if (component == "ppEpfsocpcb") return EpfSocsoPcbLayout();
  if (component == "ppPaysum") return SalarySummaryLayout();
  if (component == "ppReport") return FormEListLayout();
  if (component == "ppEa") return FormEaLayout();
  if (component == "ppEmplist") return EmployeeListLayout();
  TReportLayout layout;
  const TComponentDef* def = FindDef(component);
  if (!def) return layout;
  layout.Name = def->Name;
  layout.Paper = PaperOf(def->Paper);
  layout.Pipeline = def->Pipeline;
  if (def->PreviewHook) layout.PreviewFormCreate = std::string(def->Name) + "PreviewFormCreate";
  layout.OutlineAndSearch = def->OutlineAndSearch;
  return layout;
}

std::string DefaultReportTemplate(const std::string& component) {
  const TComponentDef* def = FindDef(component);
  return def ? def->Template : "";
}

// Checks run from cheapest to last resort, and each throws before the next step begins. Nothing
// here waits for the editor to close: control returns as soon as Open_ does.
void TReportDesigner::ShowModal() {
  if (!Report_) throw report::TReportError("No report is chosen for the report writer");
  const std::string& path = Report_->TemplateFile();
  if (path.empty())
    throw report::TReportError("Report " + Report_->Name() + " has no template file");
  // An existing file is never rewritten, so edits made earlier survive. A relative path is
  // resolved against the current directory.
  if (!std::filesystem::exists(path)) Report_->SaveTemplate(path);
  if (!Open_(path)) throw report::TReportError("The report writer could not open " + path);
}

// A throw from the body leaves frmRepcon as it was, because the pointer is assigned last and the
// destructor does not run for a container that was never completed.
TfrmRepcon::TfrmRepcon(TdtaMod& tables, TdtaQry& queries, TReportDesigner::TOpen open)
    : Queries_(queries),
      ppDesigner(open ? std::move(open) : TReportDesigner::TOpen(OpenWithDesktop)) {
  for (const auto& [name, source] : kPipelines) {
    // The view makes the comparisons below compare text; comparing the raw pointers would compare
    // addresses.
    const std::string_view from = source;
    tolvan::TDataSource* dataSource = nullptr;
    // Both table sources are matched by their whole name. Another "tbl:" entry needs its own
    // branch, or it would be looked up among the queries.
    if (from == "tbl:Prefer")
      dataSource = &tables.dtsPrefer;
    else if (from == "tbl:Repctrl")
      dataSource = &tables.dtsRepctrl;
    else
      dataSource = queries.FindDataSource(from);
    if (!dataSource) throw report::TReportError(std::string("No data source ") + source);
    Pipelines_.Add(name, dataSource);
  }
  RegisterSharedReportHooks(Hooks_, State_);
  // Each report's own hooks, once for reports that share them.
  std::vector<decltype(TReportDefinition::Hooks)> registered;
  for (const TReportDefinition& definition : ReportDefinitions()) {
    // Definitions without hooks are skipped. When two definitions name the same function, the
    // first registers it and the second finds it in the list.
    if (!definition.Hooks || std::ranges::count(registered, definition.Hooks)) continue;
    definition.Hooks(Hooks_, State_);
    registered.push_back(definition.Hooks);
  }
  RegisterLoanApplicationHooks(Hooks_);
  // Done last, so only a fully built container is published. A later container takes the pointer
  // over.
  frmRepcon = this;
}

TfrmRepcon::~TfrmRepcon() {
  // Leaves the pointer alone when another container has taken it over.
  if (frmRepcon == this) frmRepcon = nullptr;
}

// Called by the component members' initialisers. Members are initialised in declaration order, so
// Pipelines_ and Hooks_ must stay declared above the components.
TReportComponent TfrmRepcon::Make(const char* name) {
  return TReportComponent(name, DefaultReportLayout(name), DefaultReportTemplate(name), Pipelines_,
                          Hooks_);
}

report::TReportComponent* TfrmRepcon::FindReport(std::string_view name) {
  for (TReportComponent* report : Reports())
    if (report->Name() == name) return report;
  return nullptr;
}

// The pointers lead to members, so they are valid only as long as the container lives.
std::vector<report::TReportComponent*> TfrmRepcon::Reports() {
  return {&ppPayvr,    &ppPaylst, &ppPaysum, &ppEa,      &ppOtvr,      &ppAdvvr,   &ppLoanvr,
          &ppLeavebal, &ppLvrep,  &ppLndet,  &ppEmplist, &ppEpfsocpcb, &ppOtallow, &ppReport};
}

std::vector<const report::TReportComponent*> TfrmRepcon::Reports() const {
  std::vector<const TReportComponent*> reports;
  // The cast selects the non-const overload, which only takes addresses; without it this function
  // would call itself forever.
  for (TReportComponent* report : const_cast<TfrmRepcon*>(this)->Reports())
    reports.push_back(report);
  return reports;
}

// Restores the binding the constructor made. The pipeline can be relied on because pDbadvvr is in
// kPipelines and the constructor adds each entry or throws.
void TfrmRepcon::BindAdvanceVoucher() {
  Pipelines_.Find("pDbadvvr")->SetDataSource(Queries_.FindDataSource("dtsQryadvvr"));
}

// Stays in force until BindAdvanceVoucher is called, so ppAdvvr reads the allowance query through
// its usual pipeline name.
void TfrmRepcon::BindAllowanceVoucher() {
  Pipelines_.Find("pDbadvvr")->SetDataSource(Queries_.FindDataSource("dtsQryallowvr"));
}

}  // namespace lumen
