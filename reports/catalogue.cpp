#include "reports/catalogue.h"

#include "reports/reportrun.h"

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

std::vector<TCatalogueEntry> Build() {
  const F NW = F::NotWritten;
  std::vector<TCatalogueEntry> c = {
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
      Entry(800025, "Print Monthly Salaries List", "repPayls.rtm", "ppPaylst", "qryPaylst",
            "PAYLIST.PDF", C::Common, "repsalarylist", F::False, NW, true),
      Entry(800030, "Print Overtime/Allowance Report", "repOtall.rtm", "ppOtallow", "qryOtallow",
            "OTALL.PDF", C::None, "", NW, NW, true),
      Entry(800035, "Print EPF, Socso, EIS and PCB Deduction List", "repEpfls.rtm", "ppEpfsocpcb",
            "qryEpfsocpcb", "EPFSOPCB.PDF", C::Common, "repepflst", F::SummaryBox, NW, true),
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
      Entry(800080, "Print YTD Salaries List", "repYTD.rtm", "ppReport", "qryPaylst", "YTDSAL.PDF",
            C::Common, "repYTD", F::SummaryBox, F::False, true),
      Entry(800105, "Print HRDF Report", "repHrdf.rtm", "ppReport", "qryHrdf", "HRDF.PDF",
            C::Common, "rephrdf", F::SummaryBox, NW, false),
      Entry(800110, "Print Form E (CP8D)", "repEcp8d.rtm", "ppReport", "qryEcp8d", "ECP8D.PDF",
            C::Common, "repecp8d", F::SummaryBox, NW, true),
      Entry(800115, "Print Employee Movement Report", "repEmpmv.rtm", "ppReport", "qryEmpmove",
            "EMPMOVE.PDF", C::Common, "repempmv", F::SummaryBox, NW, true),
      Entry(800120, "Print Form PCB 2", "repPcb2.rtm", "ppReport", "qryFrmpcb2", "FORMPCB2.PDF",
            C::None, "", NW, NW, true),
      Entry(800125, "Print Salary Calculations Report", "repscalc.rtm", "ppReport", "qryWork",
            "SALCALC.PDF", C::Own, "", F::SummaryBox, NW, false),
      Entry(600240, "Print Claims List", "repClmls.rtm", "ppReport", "qryClmlst", "CLMLIST.PDF",
            C::Own, "", NW, NW, false),
      Entry(500030, "Print Advance Voucher", "repAdvvr.rtm", "ppAdvvr", "qryAdvvr", "ADVVR.PDF",
            C::None, "", NW, NW, true),
  };
  // The payroll documents, each for the open and for the archived months.
  for (const bool archived : {false, true}) {
    TCatalogueEntry payslip =
        Entry(archived ? 300025 : 200035, "Print Payroll Voucher", "repPayvr.rtm", "ppPayvr",
              "qryPayvr", "PAYVR.PDF", C::Own, "", F::Preference, F::True, true);
    TCatalogueEntry overtime =
        Entry(archived ? 300030 : 200040, "Print Overtime", "repOtvr.rtm", "ppOtvr", "qryOtvr",
              "OTVR.PDF", C::Common, "printotvr", F::False, NW, true);
    TCatalogueEntry allowance =
        Entry(archived ? 300035 : 200045, "Print Allowance Voucher", "repAdvvr.rtm", "ppAdvvr",
              "qryAllowvr", "ALLOWVR.PDF", C::None, "", NW, NW, true);
    for (TCatalogueEntry* e : {&payslip, &overtime, &allowance}) {
      e->Archived = archived;
      c.push_back(*e);
    }
  }
  for (TCatalogueEntry& e : c) {
    if (IsPayrollDocument(e.Tag)) e.Available = true;
    for (int32_t tag : {800030, 800035, 800080, 800105, 800110, 800120, 800125, 500030})
      if (e.Tag == tag) e.Available = true;
    if (e.Tag == 800025) {
      e.Available = true;
      e.SummaryTemplate = "repPaysm.rtm";
      e.SummaryReport = "ppPaysum";
    }
  }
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
