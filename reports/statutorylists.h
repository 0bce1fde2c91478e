// The data steps of the statutory lists: the EPF, SOCSO, EIS and PCB
// deduction list over a range of months, the HRDF levy report of a month
// with its year to date, and Form PCB 2 (a year's monthly tax deductions
// per employee). Each sets the run's titles and the main query's text and
// parameters from the criteria.
#pragma once

#include <string>

#include "engine/sql/tolvanquery.h"
#include "reports/reportrun.h"
#include "reports/salarylists.h"

namespace lumen {

// The deduction range of the EPF list for a choice, and the word the title
// names it by.
struct TDeductionRange {
  const char* Low;
  const char* High;
  const char* Word;
};
TDeductionRange DeductionRangeOf(TDeductionChoice choice);

// The EPF list: one row per employee with the sums of the pay rows of the
// months whose deductions fall in the range of the choice.
void PrepareEpfList(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                    TRunTexts& texts);

// The HRDF report's titles and parameters; its rows come from OpenHrdf.
void PrepareHrdf(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                 TRunTexts& texts);
// Opens the HRDF rows: the pay rows of the report month's year are copied
// into `yearTable`, summed per employee into `sumTable` (the month's levy
// and the year's), and the employees of the range with a levy in the year
// are selected from there.
void OpenHrdf(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
              const std::string& yearTable, const std::string& sumTable);

// Form PCB 2: the pcb2 rows of the criteria's year for the employee range.
void PrepareFormPcb2(const TReportCriteria& criteria, tolvan::TTOLVANQuery& mainQuery,
                     TRunTexts& texts);

}  // namespace lumen
