/*
 * Runs the payroll browser as a dialog over the shared query qryPaybrow, in an open or an archived
 * mode that FormShow reads from the form's tag, so the tag must be set before the form is shown.
 * Button clicks other than Close pass through Guarded to a handler, which copies the current row
 * into a TRow, makes its checks, and then opens another form by class name or deletes through
 * TPayRemoval. LocatePayin stands the shared tblPayin on the row's record before a record or
 * voucher form opens on it. Handlers that may have changed data end in Reload, which reopens the
 * query, picks the row to land on and refreshes the caption.
 */
#include "payroll/forms/paybrow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/amountwords.h"
#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/forms/gridstyles.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "core/moduleaccess.h"
#include "core/payrecord.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/epfratequestion.h"
#include "payroll/forms/paybrowgroup.h"
#include "payroll/payentry.h"
#include "payroll/payremoval.h"
#include "payroll/runlock.h"
#include "ui/browsekeys.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

// Built on the first call, so it can be set whatever the start-up order of the program's other
// statics. It holds an empty function until SetPayrollUnarchive fills it.
TPayrollUnarchive& Unarchive() {
  static TPayrollUnarchive unarchive;
  return unarchive;
}

constexpr const char* kDeletedRefreshText =
    "Record has been deleted by another user. Display will now be refreshed.";
// Added to the delete and remove questions when the current row's brrecno is above 0; the leading
// line break puts it on a line of its own.
constexpr const char* kBranchCaution =
    "\r\n(CAUTION! Deleted branch records can be restored by imported data)";

ui::TGridColumn Column(const char* field, const char* caption, bool visible) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  column.Visible = visible;
  return column;
}

bool Ask(QWidget* parent, const std::string& text) {
  return ui::Confirm(parent, QString::fromStdString(text));
}

}  // namespace

// One callable serves the whole program: a later call replaces the earlier one, and an empty
// function takes it away. A browser already on screen keeps its button as it is, because FormShow
// sets the button's state once.
void SetPayrollUnarchive(TPayrollUnarchive unarchive) { Unarchive() = std::move(unarchive); }

// Grouping takes a reference to the grid, which exists by then because grdGrid is declared before
// Grouping in the class.
TfrmPaybrow::TfrmPaybrow(QWidget* parent)
    : ui::TForm(parent), Grouping(new TPaybrowGroup(*grdGrid, this)) {
  setWindowTitle("Manage Open Payroll Data");
  auto* buttons = new QVBoxLayout;
  for (QWidget* button : {cmdCreate, cmdAdd, cmdChange, cmdDisplay, cmdDelete, cmdRemove,
                          cmdProcess, cmdPayvr, cmdOtvr, cmdAllowvr, cmdArchive})
    buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* list = new QVBoxLayout;
  list->addWidget(Grouping->boxGroupBy);
  list->addWidget(grdGrid, 1);
  list->addWidget(Grouping->tvGrouped, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(list, 1);
  layout->addLayout(buttons);
  resize(640, 480);
  ui::TBrowseKeys::Install(grdGrid, cmdDelete, this);
  // Selecting a row acts as the Change button, so the button's state is tested first; otherwise
  // the grid could open a change that the button refuses.
  grdGrid->OnSelect = [this] {
    if (cmdChange->isEnabled() && cmdChange->isVisible())
      Guarded([this] { cmdAddClick(OpenMode_ ? 200015 : 300010); });
  };
  connect(cmdCreate, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdCreateClick(); }); });
  // The number is the tag handed to the opened form: 200xxx for the open payroll, 300xxx for the
  // archived one. It is chosen at the click, not here, since OpenMode_ gets its real value in
  // FormShow, after this constructor.
  connect(cmdAdd, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(OpenMode_ ? 200010 : 300005); }); });
  connect(cmdChange, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(OpenMode_ ? 200015 : 300010); }); });
  connect(cmdDisplay, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdAddClick(OpenMode_ ? 200020 : 300015); }); });
  connect(cmdDelete, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdDeleteClick(); }); });
  connect(cmdRemove, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdRemoveClick(); }); });
  connect(cmdProcess, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdProcessClick(); }); });
  connect(cmdPayvr, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdOtvrClick(OpenMode_ ? 200035 : 300025); }); });
  connect(cmdOtvr, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdOtvrClick(OpenMode_ ? 200040 : 300030); }); });
  connect(cmdAllowvr, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdOtvrClick(OpenMode_ ? 200045 : 300035); }); });
  connect(cmdArchive, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdArchiveClick(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmPaybrow::~TfrmPaybrow() = default;

void TfrmPaybrow::FormShow() {
  // Tag 200000 means the open payroll; another value, such as 300000, gives the archived list.
  OpenMode_ = Tag() == 200000;
  tolvan::TTOLVANTable& payin = dtaMod->tblPayin;
  for (tolvan::TTOLVANTable* table :
       {&dtaMod->tblPayin, &dtaMod->tblPayinref, &dtaMod->tblEmpdataref, &dtaMod->tblPrefer})
    if (!table->Active()) table->Open();
  // tblPayin is shared with other forms, so its index name is kept here and put back in FormClose.
  SavedIndex_ = payin.IndexName();
  payin.SetIndexName("");
  cmdCreate->setVisible(OpenMode_);
  Grouping->boxGroupBy->setVisible(!OpenMode_);
  cmdProcess->setVisible(OpenMode_);
  if (!OpenMode_) cmdArchive->setText("Un-Archive");
  // Looked up once per showing: a report form registered later does not enable the voucher buttons
  // until the browser is shown again.
  const bool reports = ui::FormClassRegistered("TfrmReports");
  for (QWidget* voucher : {cmdPayvr, cmdOtvr, cmdAllowvr}) voucher->setEnabled(reports);
  // Archiving goes through the month-end form and needs no callable; un-archiving does.
  cmdArchive->setEnabled(OpenMode_ || static_cast<bool>(Unarchive()));
  // The order matters: the stretch below addresses section 1, the name. The month is hidden in the
  // open list, whose caption names it, and mancalc and brrecno are hidden but feed the row style.
  std::vector<ui::TGridColumn> columns = {Column("monthyear", "YearMonth", !OpenMode_),
                                          Column("ename", "Name", true),
                                          Column("eno", "Number", true),
                                          Column("monthend", "Monthend", false),
                                          Column("mancalc", "Man.Entry", false),
                                          Column("brrecno", "Branch", false)};
  columns.front().Centred = true;
  grdGrid->SetColumns(std::move(columns));
  grdGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  grdGrid->SetSearchField("ename");
  const QColor text = palette().color(QPalette::WindowText);
  const bool open = OpenMode_;
  // The mode and colour are captured by value because the grid calls this long after FormShow has
  // returned.
  grdGrid->SetRowStyle([open, text](const auto& value, ui::TRowStyle& row) {
    if (!open) return;
    // Manual entry wins over branch: a row with mancalc "True" and brrecno "7" turns aqua, not
    // lime. The values arrive as text, so a branch of "0" or an empty one counts as none.
    if (value("mancalc") == "True") {
      ApplyGridStyle("AquaOnBlack", text, row);
    } else if (value("brrecno") != "0" && !value("brrecno").empty()) {
      ApplyGridStyle("LimeOnBlack", text, row);
    }
  });
  tolvan::TTOLVANQuery& list = dtaQry->qryPaybrow;
  list.Close();
  // The query is closed while its parameter changes, and Reload opens it with the new value: false
  // lists the open records, true the archived ones.
  list.ParamByName("lMonthend")->SetAsBoolean(!OpenMode_);
  Reload(0);
  // Connected after the first Reload, which sets the caption itself; from here on a change of row
  // does so.
  connect(grdGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { RefreshCaption(); });
}

void TfrmPaybrow::FormClose() {
  dtaQry->qryPaybrow.Close();
  dtaMod->tblPayin.SetIndexName(SavedIndex_);
}

// Exceptions derived from std::exception end here as a message; others pass through. Focus returns
// to the list's view after success and after an error alike, so the keyboard keeps working on the
// list.
void TfrmPaybrow::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromStdString(error.what()));
  }
  Grouping->View()->setFocus();
}

// On a group's header row this gives a TRow with Record 0, which the delete, remove, voucher and
// archive handlers take as nothing to act on.
TfrmPaybrow::TRow TfrmPaybrow::CurrentRow() const {
  return Grouping->OnHeaderRow() ? TRow() : ListRow();
}

// The values are copied out, so they outlast later moves and reopenings of the query. A closed or
// empty list gives zeros, and a null brrecno reads as 0, no branch.
TfrmPaybrow::TRow TfrmPaybrow::ListRow() const {
  TRow row;
  tolvan::TTOLVANQuery& list = dtaQry->qryPaybrow;
  if (!list.Active() || list.IsEmpty()) return row;
  row.Record = list.FieldByName("record")->AsInteger();
  row.Erecno = list.FieldByName("erecno")->AsInteger();
  const tolvan::TField* branch = list.FieldByName("brrecno");
  row.Brrecno = branch->IsNull() ? 0 : branch->AsInteger();
  row.Monthyear = list.FieldByName("monthyear")->AsString();
  return row;
}

void TfrmPaybrow::RefreshCaption() {
  // Uses ListRow, so standing on a group's header does not make the caption claim that there is no
  // data.
  const TRow row = ListRow();
  QString caption = QString("Manage ") + (OpenMode_ ? "Open" : "Archived") + " Payroll";
  // An open row of 202403 gives "Manage Open Payroll For March 2024"; an archived row adds no
  // month, because that list can span several. The no-data text needs both an empty month and
  // Record 0.
  if (!row.Monthyear.empty()) {
    if (OpenMode_) caption += " For " + QString::fromStdString(YearMonthName(row.Monthyear));
  } else if (row.Record == 0) {
    caption += " (No Data Available Yet)";
  }
  setWindowTitle(caption);
  // This program-wide flag follows the current row's month. Without a month it is true, and the
  // test for empty comes first so that HrdfOnEmployerSide is not asked about an empty text.
  Globals().gHrdfInEmployerTotal = row.Monthyear.empty() || HrdfOnEmployerSide(row.Monthyear);
}

void TfrmPaybrow::Reload(int32_t position) {
  tolvan::TTOLVANQuery& list = dtaQry->qryPaybrow;
  // The grid is detached while the query is reopened and positioned, and attached again once the
  // cursor stands on its final row.
  grdGrid->SetDataSource(nullptr);
  list.Close();
  list.Open();
  // A record that has left the list, say 57 after its deletion, falls back to the first row just
  // as position 0 does.
  if (position < 0) {
    list.Last();
  } else if (position == 0 || !list.Locate("record", tolvan::TVariant(position), 0)) {
    list.First();
  }
  grdGrid->SetDataSource(dtaQry->FindDataSource("dtsQrypaybrow"));
  RefreshCaption();
}

bool TfrmPaybrow::LocatePayin(int32_t record) {
  tolvan::TTOLVANTable& payin = dtaMod->tblPayin;
  // Without the refresh, a row that another workstation has deleted could still be found in what
  // this table has already read.
  payin.Refresh();
  return payin.Locate("record", tolvan::TVariant(record), 0);
}

void TfrmPaybrow::cmdCreateClick() {
  // A current row in the open list means an open payroll exists, and a second one is refused
  // before access is checked.
  if (CurrentRow().Record != 0) {
    ui::ShowError(this,
                  "New payroll cannot be created when open payroll is present. Please archive or "
                  "remove the open payroll first.");
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(200005)) return;
  ui::ShowFormByClass("TfrmMonend", 200005);
  Reload(0);
}

// Serves Add, Change and Display; the tag tells them apart and is passed on to the record form.
void TfrmPaybrow::cmdAddClick(int tag) {
  const TRow row = CurrentRow();
  const bool adding = tag == 200010 || tag == 300005;
  // Add on an empty list has Record 0 and skips this lookup. For the rest it also moves tblPayin
  // to the row that the record form is to work on.
  if (row.Record > 0 && !LocatePayin(row.Record)) {
    ui::ShowWarning(this, kDeletedRefreshText);
    Reload(0);
    return;
  }
  if (!adding && row.Record <= 0) {
    Reload(0);
    return;
  }
  // Tied to the open payroll's Change code, so a branch row can still be displayed.
  if (tag == 200015 && row.Brrecno > 0) {
    ui::ShowWarning(this, "Open payroll for branch cannot be changed");
    Reload(0);
    return;
  }
  const int top = grdGrid->TopRow();
  ui::ShowFormByClass("TfrmPaydet", tag);
  // The two Display codes leave the list as it was, without a reread.
  if (tag == 200020 || tag == 300015) return;
  const tolvan::TField* now = dtaMod->tblPayin.FieldByName("record");
  // The record form may leave tblPayin on another record, and the lower number is then taken: from
  // row 12, a table on 9 gives 9 and a table on 15 gives 12. Add keeps the row it started from, or
  // the first if there was none.
  int32_t position = row.Record;
  if (!adding && !now->IsNull() && now->AsInteger() > 0)
    position = std::min(position, now->AsInteger());
  Reload(position);
  // Has to follow Reload, which attaches the data afresh, so that the list does not jump under the
  // user.
  grdGrid->SetTopRow(top);
}

void TfrmPaybrow::cmdDeleteClick() {
  const TRow row = CurrentRow();
  if (row.Record <= 0) return;
  TPayRemoval removal(dtaTemp->dbaData, dtaMod->tblPayin);
  // Checked for archived months only, and before access and the question, so the user is not asked
  // about a deletion that would be refused.
  if (!OpenMode_ && removal.HasBenefitsInKind(row.Erecno, row.Monthyear)) {
    ui::ShowError(this, kEabenPresentText);
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(OpenMode_ ? 200025 : 300020)) return;
  if (!Ask(this, std::string("Are you sure you want to delete this payroll data?") +
                     (row.Brrecno > 0 ? kBranchCaution : "")))
    return;
  // The row that follows, or the new last one.
  tolvan::TTOLVANQuery& list = dtaQry->qryPaybrow;
  // Looked up before the deletion, while the row still marks the place. With records 5, 8 and 9,
  // deleting 8 notes 9; deleting 9 reaches the end and notes -1, so Reload lands on 8.
  list.Next();
  const int32_t next = list.Eof() ? -1 : list.FieldByName("record")->AsInteger();
  // Back to the row itself, so that a busy or failed deletion leaves the list where the user had
  // it.
  list.Locate("record", tolvan::TVariant(row.Record), 0);
  const TRemoveResult result = removal.DeleteRecord(row.Record);
  switch (result.Outcome) {
    case TRemoveOutcome::Removed:
      if (OpenMode_) Globals().gRefreshPayrollPanel = true;
      Reload(next);
      break;
    case TRemoveOutcome::Gone:
      ui::ShowWarning(this,
                      "Record has been deleted by another user. It will now be refreshed. Try "
                      "deleting it again.");
      Reload(0);
      break;
    case TRemoveOutcome::Busy:
    case TRemoveOutcome::Failed: ui::ShowWarning(this, kUnableToDeletePayText); break;
  }
}

void TfrmPaybrow::cmdRemoveClick() {
  const TRow row = CurrentRow();
  if (row.Record <= 0) return;
  // In the archived list the button hands over to a separate form, opened with tag 0 rather than
  // the access code, and rereads the list whatever that form's result.
  if (!OpenMode_) {
    if (!ModuleAccess().CheckModuleAccess(300023)) return;
    ui::ShowFormByClass("TfrmRemarcpay", 0);
    Reload(0);
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(200027)) return;
  if (!Ask(this, std::string("Are you sure you want to REMOVE ALL payroll data?") +
                     (row.Brrecno > 0 ? kBranchCaution : "")))
    return;
  TPayRemoval removal(dtaTemp->dbaData, dtaMod->tblPayin);
  const TRemoveResult result = removal.RemoveAllOpen();
  // A busy result warns and still goes on to the reread; another failure returns at once and
  // leaves the list untouched.
  if (result.Outcome == TRemoveOutcome::Busy) {
    ui::ShowWarning(this, kPayrollBusyMessage);
  } else if (result.Outcome != TRemoveOutcome::Removed) {
    ui::ShowWarning(this, kUnableToDeletePayText);
    return;
  }
  Globals().gRefreshPayrollPanel = true;
  Reload(0);
}

void TfrmPaybrow::cmdProcessClick() {
  if (!OpenPayrollExists()) {
    ui::ShowWarning(this, "No open payroll to process");
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(200030)) return;
  const tolvan::TField* warn = dtaMod->tblPrefer.FieldByName("warneeerepf");
  // The field is fetched before the refresh but read after it, so a preference just changed
  // elsewhere counts. A null preference is taken as off.
  dtaMod->tblPrefer.Refresh();
  if (!warn->IsNull() && warn->AsBoolean()) {
    const std::string question = EpfRateQuestion(EmployeesWithEpfRates(dtaTemp->dbaData));
    // An empty question means there is nothing to ask about, and the run goes ahead; answering No
    // stops it before the month-end form opens.
    if (!question.empty() && !Ask(this, question)) return;
  }
  ui::ShowFormByClass("TfrmMonend", 200030);
  Reload(0);
}

void TfrmPaybrow::cmdOtvrClick(int code) {
  const TRow row = CurrentRow();
  if (row.Record <= 0) return;
  // Besides spotting a deleted row, this puts tblPayin on the record for which the voucher is
  // printed.
  if (!LocatePayin(row.Record)) {
    ui::ShowWarning(this, "Record has been deleted by another user");
    Reload(0);
    return;
  }
  // Vouchers of the open payroll wait until it has been processed; archived ones skip this. The
  // voucher's own access code is asked for afterwards.
  if (OpenMode_ && !EnsurePayrollProcessed()) return;
  if (!ModuleAccess().CheckModuleAccess(code)) return;
  ui::ShowFormByClass("TfrmReports", code);
}

void TfrmPaybrow::cmdArchiveClick() {
  if (CurrentRow().Record <= 0) return;
  if (OpenMode_) {
    if (!EnsurePayrollProcessed()) return;
    if (!ModuleAccess().CheckModuleAccess(200050)) return;
    ui::ShowFormByClass("TfrmMonend", 200050);
    Reload(0);
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(200065)) return;
  // The callable is tested again because calling an empty std::function throws. Its answer tells
  // whether data changed, so a cancelled un-archive keeps the user's place in the list.
  if (Unarchive() && Unarchive()(this)) Reload(0);
}

}  // namespace lumen
