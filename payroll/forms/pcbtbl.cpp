/*
 * Builds the 24 columns of the PCB grid and supplies them, with the query's rows, to the shared
 * display frame. The frame calls OpenRows from its FormShow and CloseRows from its FormClose, so
 * the query is open only in between.
 */
#include "payroll/forms/pcbtbl.h"

#include <string>

#include "core/dataqry.h"
#include "payroll/forms/formstatements.h"

namespace lumen {

namespace {

constexpr const char* kAmount = "#,0.00;-#,0.00";

std::vector<ui::TGridColumn> PcbColumns() {
  std::vector<ui::TGridColumn> columns{RateColumn("Salrange", "Salary Ranges (RM)", 130),
                                       RateColumn("cat1", "Cat1", 70, kAmount)};
  for (const char* category : {"cat2k", "cat3k"}) {
    const std::string field = category;
    // The category digit is taken from the field name: "cat2k" gives "2" and so the caption
    // "Cat2k", to which the loop below adds 1 to 10.
    const std::string caption = "Cat" + field.substr(3, 1) + "k";
    columns.push_back(RateColumn(field.c_str(), caption.c_str(), 70, kAmount));
    for (int children = 1; children <= 10; ++children) {
      const std::string suffix = std::to_string(children);
      columns.push_back(
          RateColumn((field + suffix).c_str(), (caption + suffix).c_str(), 70, kAmount));
    }
  }
  return columns;
}

}  // namespace

TfrmPcbtbl::TfrmPcbtbl(QWidget* parent) : TRateDisplay(parent) {
  setWindowTitle("Display PCB Table");
  resize(760, 520);
  Layout()->insertWidget(0, lblLegend);
  // One column is frozen, which relies on PcbColumns putting the salary range first.
  Band = new ui::TFrozenBand(tblView, 1);
}

void TfrmPcbtbl::OpenRows() {
  tolvan::TTOLVANQuery& query = dtaQry->qryPcbtbl;
  query.Close();
  query.SetSQLText(kSqlPcbTable);
  query.Open();
  ShowRows(dtaQry->FindDataSource("dtsQrypcbtbl"), PcbColumns());
}

void TfrmPcbtbl::CloseRows() { dtaQry->qryPcbtbl.Close(); }

}  // namespace lumen
