/*
 * Shows one of two income tax tables in the grid of the rate display base. OpenRows opens the
 * query chosen by the tag and hands its source to ShowRows with the columns that suit it;
 * CloseRows closes the same query.
 */
#include "payroll/forms/taxtblb.h"

#include <QHeaderView>

#include "core/dataqry.h"

namespace lumen {

namespace {

// Whole amounts show as 5,000 and rates with two decimals, as 1.50.
constexpr const char* kWhole = "#,0";
constexpr const char* kRate = "#,0.00";

}  // namespace

TfrmTaxtbl::TfrmTaxtbl(QWidget* parent) : TRateDisplay(parent) {
  setWindowTitle("Display Tax Table For (Non-)Resident Employees");
  resize(620, 400);
  tblView->horizontalHeader()->setSectionsMovable(true);  // the one rate grid whose columns move
}

void TfrmTaxtbl::OpenRows() {
  std::vector<ui::TGridColumn> columns{RateColumn("pfrom", "P - From", 100, kWhole),
                                       RateColumn("pto", "P - To", 100, kWhole)};
  if (Tag() == kSpecialTag) {
    setWindowTitle("Display Tax Table For REP, IME And C-Suite Employees");
    // Only the height changes, from the constructor's 400.
    resize(width(), 280);
    dtaQry->qryTaxtbl2.Open();
    columns.push_back(RateColumn("r", "R%", 70, kRate));
    columns.push_back(RateColumn("t1and3", "T - Cat 1 And 3", 120, kWhole));
    columns.push_back(RateColumn("t2", "T - Cat 2", 100, kWhole));
    ShowRows(dtaQry->FindDataSource("dtsQrytaxtbl2"), std::move(columns));
    return;
  }
  dtaQry->qryTaxtbl.Open();
  columns.push_back(RateColumn("m", "M", 100, kWhole));
  columns.push_back(RateColumn("r", "R%", 70, kRate));
  columns.push_back(RateColumn("b1and3", "B - Cat 1 And 3", 120, kWhole));
  columns.push_back(RateColumn("b2", "B - Cat 2", 100, kWhole));
  ShowRows(dtaQry->FindDataSource("dtsQrytaxtbl"), std::move(columns));
}

// Reads the tag again, so it must still be the one OpenRows saw.
void TfrmTaxtbl::CloseRows() {
  (Tag() == kSpecialTag ? dtaQry->qryTaxtbl2 : dtaQry->qryTaxtbl).Close();
}

}  // namespace lumen
