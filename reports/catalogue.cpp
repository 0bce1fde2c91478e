#include "reports/catalogue.h"

#include "reports/reportdefinition.h"

namespace lumen {

namespace {

using C = TControlRowBy;
using F = TFlagWrite;

TCatalogueEntry Entry(int32_t tag, const char* caption, const char* templ, const char* report,
                      const char* query, const char* file, C row, const char* rowName, F bool1,
                      F bool2, bool commonQuery) {
  TCatalogueEntry e;
  e.Tag = tag;
  e.Caption = caption;
  e.Template = templ;
  e.Report = report;
  e.MainQuery = query;
  e.DefaultFile = file;
  e.ControlRow = row;
  e.ControlReport = rowName;
  e.Bool1 = bool1;
  e.Bool2 = bool2;
  e.MainQueryByCommonStep = commonQuery;
  return e;
}

// The reports the form knows but this program cannot print yet; a
// report's definition takes the place of its entry here.
std::vector<TCatalogueEntry> NotYetPrinted() {
  const F NW = F::NotWritten;
  return {
      Entry(800000, "Print Employee List", "repEmpls.rtm", "ppEmplist", "qryEmplist", "EMPLIST.PDF",
            C::Common, "repemplist", F::False, F::True, true),
      Entry(800005, "Print Leave Balance Report", "repLvbal.rtm", "ppLeavebal", "qryLeavebal",
            "LEAVEBAL.PDF", C::Common, "repleavebal", F::SummaryBox, NW, true),
      Entry(800010, "Print Loan Application", "repLoanv.rtm", "ppLoanvr", "qryLoanvr",
            "LOANAPP.PDF", C::None, "", NW, NW, true),
      Entry(800015, "Print Individual Leave Report", "repLvrep.rtm", "ppLvrep", "qryLvrep",
            "LEAVEREP.PDF", C::Common, "repleaverep", F::SummaryBox, NW, true),
      Entry(800020, "Print Loan Details Report", "repLndet.rtm", "ppLndet", "qryLndet",
            "LOANDET.PDF", C::None, "", NW, NW, true),
      Entry(800040, "Print Form EA (CP8A)", "repEa2.rtm", "ppEa", "qryEa", "FORMEA.PDF", C::None,
            "", NW, NW, true),
      Entry(800050, "Print Claims Analysis Report By Dates", "repClmbd.rtm", "ppReport",
            "qryClmlst", "CLMBYDAT.PDF", C::Own, "", NW, NW, false),
      Entry(800055, "Print Claims Analysis Report By Employees", "repClmbe.rtm", "ppReport",
            "qryClmlst", "CLMBYEMP.PDF", C::Own, "", NW, NW, false),
      Entry(800060, "Print Claims Analysis Report By Claim Types", "repClmbt.rtm", "ppReport",
            "qryClmlst", "CLMBYTYP.PDF", C::Own, "", NW, NW, false),
      Entry(800065, "Print Employee Analysis Report", "repEmpan.rtm", "ppReport", "qryEmpanly",
            "EMPANLY.PDF", C::Own, "", NW, NW, false),
      Entry(800070, "Print Denominations List", "repDenom.rtm", "ppReport", "qryDenom",
            "DENOMLST.PDF", C::Own, "", NW, NW, false),
      Entry(800075, "Print Bank Payments List", "repBankp.rtm", "ppReport", "qryBankpay",
            "BANKPAY.PDF", C::Own, "", NW, NW, false),
      Entry(800115, "Print Employee Movement Report", "repEmpmv.rtm", "ppReport", "qryEmpmove",
            "EMPMOVE.PDF", C::Common, "repempmv", F::SummaryBox, NW, true),
      Entry(600240, "Print Claims List", "repClmls.rtm", "ppReport", "qryClmlst", "CLMLIST.PDF",
            C::Own, "", NW, NW, false),
  };
}

// The printable reports of the definitions, then the others.
std::vector<TCatalogueEntry> Build() {
  std::vector<TCatalogueEntry> c;
  for (const TReportDefinition& definition : ReportDefinitions()) {
    c.push_back(definition.Entry);
    c.back().Available = true;
  }
  for (const TCatalogueEntry& entry : NotYetPrinted())
    if (!FindReportDefinition(entry.Tag)) c.push_back(entry);
  return c;
}

}  // namespace

const std::vector<TCatalogueEntry>& Catalogue() {
  static const std::vector<TCatalogueEntry> catalogue = Build();
  return catalogue;
}

const TCatalogueEntry* FindCatalogueEntry(int32_t tag) {
  for (const TCatalogueEntry& entry : Catalogue())
    if (entry.Tag == tag) return &entry;
  return nullptr;
}

std::string CatalogueCaption(const TCatalogueEntry& entry, bool foodBeforeSalary) {
  std::string caption = entry.Caption;
  if (std::string_view(entry.Report) == "ppOtvr")
    caption += std::string(foodBeforeSalary ? "/Food Allowance" : "") + " Voucher";
  if (entry.Archived) caption += " For Archived Payroll";
  return caption;
}

}  // namespace lumen
