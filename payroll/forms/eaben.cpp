/*
 * Runs the browser of the payroll year's benefits rows. FormShow opens the tables and calls
 * Reload, which fills the grid from a query for that year; the buttons and a grid selection lead
 * to cmdAddClick or cmdDeleteClick, which work on the query's current row and reload after a
 * change. Globals link this form with the record form: gTaxRecordSaved says whether to reload, and
 * gSavedRecordNo which employee to return to. FormClose closes what FormShow opened.
 */
#include "payroll/forms/eaben.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/datehelpers.h"
#include "core/forms/gridstyles.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/benefits.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

constexpr const char* kCaption =
    "Manage Benefits-In-Kind (BIK)/Value Of Living Accommodation (VOLA)";

ui::TGridColumn Column(const char* field, const char* caption, bool visible = true) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  column.Visible = visible;
  return column;
}

int32_t IntOf(const tolvan::TTOLVANQuery& list, const char* field) {
  const tolvan::TField* f = list.FieldByName(field);
  return f->IsNull() ? 0 : f->AsInteger();
}

}  // namespace

TfrmEaben::TfrmEaben(QWidget* parent) : TTaxBrowser(parent) {
  setWindowTitle(kCaption);
  auto* buttons = new QHBoxLayout;
  for (QWidget* button : {cmdAdd, cmdChange, cmdDisplay, cmdDelete}) buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tblView, 1);
  layout->addLayout(buttons);
  resize(600, 420);
  WatchGrid(tblView);
  // Selecting a row does what the Change button does, through the same tag.
  tblView->OnSelect = [this] { Guarded([this] { cmdAddClick(800830); }); };
  connect(cmdAdd, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(800825); }); });
  connect(cmdChange, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(800830); }); });
  connect(cmdDisplay, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(800835); }); });
  connect(cmdDelete, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdDeleteClick(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmEaben::FormShow() {
  setWindowTitle(QString(kCaption) + " For " + QString::number(YearOfDate(Globals().gPayrollDate)));
  const bool form = ui::FormClassRegistered("TfrmEabenadd");
  for (QWidget* button : {cmdAdd, cmdChange, cmdDisplay}) button->setEnabled(form);
  std::vector<ui::TGridColumn> columns = {Column("monthyear", "YearMonth"), Column("eno", "Code"),
                                          Column("ename", "Name"),
                                          Column("brrecno", "Branch", false)};
  columns.front().Centred = true;
  tblView->SetColumns(std::move(columns));
  // Section 2 is the ename column by its place in the list above, so reordering the columns means
  // changing this number.
  tblView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  tblView->SetSearchField("ename");
  const QColor text = palette().color(QPalette::WindowText);
  // The colour is captured by value because the function is used after FormShow has returned.
  // Values come as text, so both "0" and an empty value mean no branch.
  tblView->SetRowStyle([text](const auto& value, ui::TRowStyle& row) {
    if (value("brrecno") != "0" && !value("brrecno").empty())
      ApplyGridStyle("LimeOnBlack", text, row);
  });
  OpenTables("eaben", true, false);
  OpenTables("empdata", true, false);
  // Zero means no employee to return to, so the first Reload starts at the first row.
  Globals().gSavedRecordNo = 0;
  Reload();
}

void TfrmEaben::FormClose() {
  // The grid lets go of the query before it closes; Reload keeps the same order.
  tblView->SetDataSource(nullptr);
  dtaQry->qryEaben.Close();
  OpenTables("eaben", false, false);
  OpenTables("empdata", false, false);
}

void TfrmEaben::Reload() {
  TGlobals& g = Globals();
  g.gEabenYear = YearOfDate(g.gPayrollDate);
  tolvan::TTOLVANQuery& list = dtaQry->qryEaben;
  // Taken before the grid is detached and set again once the new rows are attached, so the list
  // keeps its scroll position.
  const int top = tblView->TopRow();
  tblView->SetDataSource(nullptr);
  list.Close();
  list.ParamByName("nYear")->SetAsInteger(g.gEabenYear);
  list.Open();
  // The saved number is looked up in erecno, the employee, not in the row's own record. Without a
  // number, or when the year has no row for it, the list goes to its first row.
  if (g.gSavedRecordNo <= 0 || !list.Locate("erecno", tolvan::TVariant(g.gSavedRecordNo), 0))
    list.First();
  tblView->SetDataSource(dtaQry->FindDataSource("dtsQryeaben"));
  tblView->SetTopRow(top);
}

void TfrmEaben::cmdAddClick(int tag) {
  // The grid's selection calls this without a button, so the disabled state set in FormShow has to
  // be tested here as well.
  if (!cmdAdd->isEnabled()) return;
  tolvan::TTOLVANQuery& list = dtaQry->qryEaben;
  const bool hasRow = list.Active() && !list.IsEmpty() && IntOf(list, "record") > 0;
  // Only Change is refused for a branch row; Display goes on with it.
  if (tag == 800830 && hasRow && IntOf(list, "brrecno") > 0) {
    ui::ShowWarning(this, "Benefits-in-kind/VOLA for branch employees cannot be changed");
    return;
  }
  // Add needs no current row. Change and Display first put the table on the list's row; if it is
  // no longer found there after the refresh, the click does nothing.
  if (tag != 800825) {
    if (!hasRow) return;
    tolvan::TTOLVANTable& eaben = dtaMod->tblEaben;
    eaben.Refresh();
    if (!eaben.Locate("record", tolvan::TVariant(IntOf(list, "record")), 0)) return;
  }
  if (!ModuleAccess().CheckModuleAccess(tag)) return;
  TGlobals& g = Globals();
  // Cleared first, so that a true value afterwards comes from this visit to the form and not an
  // earlier one.
  g.gTaxRecordSaved = false;
  g.gSavedRecordNo = 0;
  ui::ShowFormByClass("TfrmEabenadd", tag);
  if (g.gTaxRecordSaved) Reload();
}

void TfrmEaben::cmdDeleteClick() {
  tolvan::TTOLVANQuery& list = dtaQry->qryEaben;
  if (!list.Active() || list.IsEmpty() || IntOf(list, "record") <= 0) return;
  if (!ModuleAccess().CheckModuleAccess(kBenefitsDeleteCode)) return;
  std::string question =
      "Are you sure you want to delete this employee's benefits-in-kind/VOLA data?";
  if (IntOf(list, "brrecno") > 0)
    question += "\r\n(CAUTION! Deleted branch records can be restored by imported data)";
  if (!ui::Confirm(this, QString::fromStdString(question))) return;
  const TTaxWriteResult result = DeleteBenefits(dtaTemp->dbaData, IntOf(list, "record"));
  if (result.Outcome == TTaxWriteOutcome::Failed) {
    ui::ShowWarning(this, kBenefitsDeleteFailedText);
    return;
  }
  // The deleted row's employee is not sought again; the reload goes to the first row.
  Globals().gSavedRecordNo = 0;
  Reload();
}

}  // namespace lumen
