/*
 * Opens the three schedule tables together and gives the grid the one that fits the payroll month,
 * with the same columns for each. Opening and closing share one table list, so a table added there
 * is handled by both.
 */
#include "payroll/forms/socsch.h"

#include "core/datamodu.h"
#include "core/datehelpers.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "ui/entermoveson.h"

namespace lumen {

namespace {

constexpr const char* kSchedules = "socsch, socsch22, socsch24";
constexpr const char* kAmount = "#,0.00";

}  // namespace

TfrmSocsch::TfrmSocsch(QWidget* parent) : TRateDisplay(parent) {
  // This title belongs to the oldest schedule; OpenRows replaces it only for later months.
  setWindowTitle("Display Socso/EIS Schedule (August 2022 And Earlier)");
  resize(640, 520);
  ui::TEnterMovesOn::Install(this);
}

void TfrmSocsch::OpenRows() {
  OpenTables(kSchedules, true, false);
  const double month = FirstDayOfMonth(Globals().gPayrollDate);
  tolvan::TDataSource* rows = &dtaMod->dtsSocsch;
  // The later start is tested first, because October 2024 also passes the September 2022 test and
  // would otherwise get socsch22.
  if (month >= EncodeDate(2024, 10, 1)) {
    setWindowTitle("Display Socso/EIS Schedule (October 2024 And Later)");
    rows = &dtaMod->dtsSocsch24;
  } else if (month >= EncodeDate(2022, 9, 1)) {
    setWindowTitle("Display Socso/EIS Schedule (September 2022 To September 2024)");
    rows = &dtaMod->dtsSocsch22;
  }
  ShowRows(rows,
           {RateColumn("socsorate", "Cat.", 40), RateColumn("Salrange", "Salary Ranges (RM)", 170),
            RateColumn("ee", "Ee' Amt.", 80, kAmount), RateColumn("er", "Er' Amt.", 80, kAmount),
            RateColumn("eisee", "EIS Ee' Amt.", 90, kAmount),
            RateColumn("eiser", "EIS Er' Amt.", 90, kAmount)});
}

void TfrmSocsch::CloseRows() { OpenTables(kSchedules, false, false); }

}  // namespace lumen
