/*
 * Lists the tax records of one kind and starts the work on them. FormShow has to come first: it
 * takes Mode_ from the tag, and the list, grid source, record form and access codes all follow
 * from that mode. Adding, changing and displaying go to a record form opened by class name, which
 * reports its saved row through Globals(); deleting and refreshing call the payroll functions
 * directly. After a write the query is closed and opened again to show what is stored.
 */
#include "payroll/forms/tp3b.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/datehelpers.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

ui::TGridColumn Column(const char* field, const char* caption) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  return column;
}

// Deduction claims and tax exempt amounts share the default form, which tells them apart by the
// code it is opened with as its tag.
const char* RecordFormOf(TTaxRecordKind kind) {
  switch (kind) {
    case TTaxRecordKind::Tp3: return "TfrmTp3d";
    case TTaxRecordKind::Pcb2: return "TfrmPcb2";
    default: return "TfrmTp1d";
  }
}

// The source named here has to belong to the query that List() returns for the same kind, or the
// grid would show one list while the buttons act on another.
const char* SourceOf(TTaxRecordKind kind) {
  switch (kind) {
    case TTaxRecordKind::Tp3: return "dtsQrytp3";
    case TTaxRecordKind::Pcb2: return "dtsQrypcb2";
    default: return "dtsQrytp1";
  }
}

// These kinds keep their period as a month text in monthyear, such as 202403; the others have a
// number in year.
bool ByMonth(TTaxRecordKind kind) {
  return kind == TTaxRecordKind::Tp1 || kind == TTaxRecordKind::Taxex;
}

}  // namespace

TfrmTp3b::TfrmTp3b(QWidget* parent) : TTaxBrowser(parent) {
  setWindowTitle("Manage Previous Employer Details (TP3)");
  auto* buttons = new QHBoxLayout;
  for (QWidget* button : {cmdAdd, cmdChange, cmdDisplay, cmdDelete, cmdRefresh})
    buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grdGrid, 1);
  layout->addLayout(buttons);
  layout->addWidget(staBar);
  staBar->AddPanel(0, "Ready");
  resize(560, 420);
  WatchGrid(grdGrid);
  // The handlers read Mode_ when they run, not when they are connected, because the real mode is
  // not known until FormShow.
  grdGrid->OnSelect = [this] { Guarded([this] { cmdAddClick(Mode_->ChangeCode); }); };
  connect(cmdAdd, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(Mode_->AddCode); }); });
  connect(cmdChange, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(Mode_->ChangeCode); }); });
  connect(cmdDisplay, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(Mode_->DisplayCode); }); });
  connect(cmdDelete, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdDeleteClick(); }); });
  connect(cmdRefresh, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdRefreshClick(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmTp3b::FormShow() {
  Mode_ = &TaxRecordMode(Tag());
  const bool pcb2 = Mode_->Kind == TTaxRecordKind::Pcb2;
  setWindowTitle(Mode_->Caption);
  staBar->setVisible(pcb2);
  cmdRefresh->setVisible(pcb2);
  // The constructor's size includes the status bar, so its height is taken off when the bar is
  // hidden.
  if (!pcb2) resize(width(), height() - staBar->sizeHint().height());
  // Without its record form a mode only lists and deletes.
  const bool form = ui::FormClassRegistered(RecordFormOf(Mode_->Kind));
  for (QWidget* button : {cmdAdd, cmdChange, cmdDisplay}) button->setEnabled(form);
  grdGrid->SetColumns({Column(Mode_->FirstField, Mode_->FirstColumn), Column("eno", "Code"),
                       Column("ename", "Name")});
  grdGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  OpenQueries(Mode_->ListName, true);
  grdGrid->SetDataSource(dtaQry->FindDataSource(SourceOf(Mode_->Kind)));
  grdGrid->setFocus();
}

// The grid lets go of the source before the query behind it closes.
void TfrmTp3b::FormClose() {
  grdGrid->SetDataSource(nullptr);
  OpenQueries(Mode_->ListName, false);
}

tolvan::TTOLVANQuery& TfrmTp3b::List() const {
  switch (Mode_->Kind) {
    case TTaxRecordKind::Tp3: return dtaQry->qryTp3;
    case TTaxRecordKind::Pcb2: return dtaQry->qryPcb2;
    default: return dtaQry->qryTp1;
  }
}

// A closed or empty list gives a row with Record 0, which the callers take as no row to act on.
TfrmTp3b::TRow TfrmTp3b::CurrentRow() const {
  TRow row;
  tolvan::TTOLVANQuery& list = List();
  if (!list.Active() || list.IsEmpty()) return row;
  row.Record = list.FieldByName("record")->AsInteger();
  row.Erecno = list.FieldByName("erecno")->AsInteger();
  row.Year = ByMonth(Mode_->Kind) ? YearOfMonthText(list.FieldByName("monthyear")->AsString())
                                  : list.FieldByName("year")->AsInteger();
  return row;
}

// The top row is read before the grid is detached, so the scroll position can be put back
// afterwards. While detached, the grid does not follow the closing, opening and searching. A
// record that is 0 or no longer found leads to the first row.
void TfrmTp3b::Reload(int32_t record) {
  tolvan::TTOLVANQuery& list = List();
  const int top = grdGrid->TopRow();
  grdGrid->SetDataSource(nullptr);
  list.Close();
  list.Open();
  if (record == 0 || !list.Locate("record", tolvan::TVariant(record), 0)) list.First();
  grdGrid->SetDataSource(dtaQry->FindDataSource(SourceOf(Mode_->Kind)));
  grdGrid->SetTopRow(top);
}

// The saved row is found by employee number and period, the values the record form reports: E001
// with 202403 for a claim, E001 with 2024 for a yearly record. The search stops on the first match
// and otherwise ends on the first row.
void TfrmTp3b::ReloadOnSaved() {
  tolvan::TTOLVANQuery& list = List();
  Reload(0);
  const TGlobals& g = Globals();
  for (list.First(); !list.Eof(); list.Next()) {
    if (list.FieldByName("eno")->AsString() != g.gLocateKey) continue;
    if (ByMonth(Mode_->Kind) ? list.FieldByName("monthyear")->AsString() == g.gPayrollFormText
                             : list.FieldByName("year")->AsInteger() == g.gTaxRecordKey)
      return;
  }
  list.First();
}

void TfrmTp3b::cmdAddClick(int code) {
  // Selecting a row in the grid comes here without a button, so a mode whose record form is not
  // registered is stopped by this test.
  if (!cmdAdd->isEnabled()) return;
  // Adding works on an empty list; changing and displaying need a current row.
  if (code != Mode_->AddCode && CurrentRow().Record <= 0) return;
  if (!ModuleAccess().CheckModuleAccess(code)) return;
  TGlobals& g = Globals();
  // The answers of an earlier form are cleared first, so that a cancelled form cannot lead to a
  // reload on an old row.
  g.gTaxRecordSaved = false;
  g.gLocateKey.clear();
  g.gPayrollFormText.clear();
  g.gTaxRecordKey = 0;
  ui::ShowFormByClass(RecordFormOf(Mode_->Kind), code);
  if (g.gTaxRecordSaved) ReloadOnSaved();
}

void TfrmTp3b::cmdDeleteClick() {
  // The row's keys are taken before the question is shown, so the delete uses the row that was
  // current at the click.
  const TRow row = CurrentRow();
  if (row.Record <= 0) return;
  if (!ModuleAccess().CheckModuleAccess(Mode_->DeleteCode)) return;
  if (!ui::Confirm(this, "Are you sure you want to delete this record?")) return;
  const TTaxWriteResult result =
      DeleteTaxRecord(dtaTemp->dbaData, Mode_->Kind, row.Record, row.Erecno, row.Year);
  if (result.Outcome == TTaxWriteOutcome::Failed) {
    ui::ShowError(this, kTaxDeleteFailedText);
    return;
  }
  // A record that is already gone gives a warning and still reaches the reload, which drops it
  // from the list. A failed delete has returned above with the list unchanged.
  if (result.Outcome == TTaxWriteOutcome::Gone)
    ui::ShowWarning(this, QString::fromStdString(result.Message));
  Reload(0);
}

void TfrmTp3b::cmdRefreshClick() {
  // The refresh covers the payroll date's year, not the selected row's; the row is needed as a
  // condition and as the place to return to.
  const TRow row = CurrentRow();
  if (row.Record <= 0) return;
  if (!ModuleAccess().CheckModuleAccess(kPcb2RefreshCode)) return;
  staBar->SetPanelText(0, "Loading PCB/CP38 Data...");
  const TTaxWriteResult result = RefreshPcb2(
      dtaTemp->dbaData, YearOfDate(Globals().gPayrollDate), [this](const std::string& eno) {
        staBar->SetPanelText(0,
                             QString::fromStdString("Processing Employee Number " + eno + "..."));
      });
  if (result.Outcome == TTaxWriteOutcome::Done) {
    staBar->SetPanelText(0, "Processing Completed");
    ui::ShowInformation(this, QString::fromStdString(Pcb2RefreshMessage(result.Record)));
  } else {
    ui::ShowError(this, QString::fromStdString(result.Message));
  }
  // The list is read again after a failure as well, and the panel goes back to Ready either way.
  Reload(row.Record);
  staBar->SetPanelText(0, "Ready");
}

}  // namespace lumen
