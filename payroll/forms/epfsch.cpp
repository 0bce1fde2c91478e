/*
 * Shows one of two EPF rate tables in a grid. One preference picks both the query and the
 * percentage in the title, so the two agree, and it is read again whenever the rows are opened.
 */
#include "payroll/forms/epfsch.h"

#include <string>

#include "core/dataqry.h"
#include "core/globals.h"
#include "payroll/forms/formstatements.h"
#include "payroll/statements.h"
#include "ui/entermoveson.h"

namespace lumen {

TfrmEpfsch::TfrmEpfsch(QWidget* parent) : TRateDisplay(parent) {
  setWindowTitle("Display EPF Schedule");
  resize(940, 520);
  ui::TEnterMovesOn::Install(this);
}

void TfrmEpfsch::OpenRows() {
  const bool rate21 = Globals().gEpfSchedule21;
  setWindowTitle(QString("Display EPF Schedule - Employee Rate @ ") + (rate21 ? "9" : "11") + "%");
  tolvan::TTOLVANQuery& query = dtaQry->qryEpfsch;
  // The query is shared through the data module, so it is closed before its text is replaced.
  query.Close();
  query.SetSQLText(EpfScheduleSql(rate21));
  query.Open();
  std::vector<ui::TGridColumn> columns{RateColumn("Salrange", "Salary Ranges (RM)", 170)};
  // For part B the suffix is b, giving the columns eepb and erpb under "Part B - Ee'" and "Part B
  // - Er'".
  for (const char part : std::string("ABCDE")) {
    const std::string suffix(1, static_cast<char>(part - 'A' + 'a'));
    const std::string caption = std::string("Part ") + part + " - ";
    columns.push_back(RateColumn(("eep" + suffix).c_str(), (caption + "Ee'").c_str(), 70));
    columns.push_back(RateColumn(("erp" + suffix).c_str(), (caption + "Er'").c_str(), 70));
  }
  ShowRows(dtaQry->FindDataSource("dtsQryepfsch"), std::move(columns));
}

void TfrmEpfsch::CloseRows() { dtaQry->qryEpfsch.Close(); }

}  // namespace lumen
