/*
 * Runs the claim types browser, in which the employee list follows the row of the type list. A
 * scroll in the types reaches ReloadEmployees through a hook, which is taken off around longer
 * changes so the employees are read once at the end. A button's handler checks the current row,
 * access and, for most writes, the user's answer, then writes through Store_ or opens a record
 * form, and reads the lists again. The queries are shared with the record forms, which report back
 * through the gRecordSaved and gSavedRecordNo globals. FormShow must come first, since it creates
 * the store.
 */
#include "hr/forms/clmtype.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/forms/gridstyles.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"
#include "hr/forms/clmempd.h"
#include "hr/forms/clmtyped.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen {

namespace {

// Each number is the access code of its action. Those that open a record form are also handed to
// that form, which takes its mode from them.
constexpr int kAddType = 600105, kChangeType = 600110, kDeleteType = 600120, kGetAll = 600125,
              kRemoveAll = 600130, kAddEmp = 600135, kChangeEmp = 600140, kDisplayEmp = 600145,
              kDeleteEmp = 600150, kAllowEmp = 600155;

// This and the next text are fallbacks, used when a failed result carries no message of its own.
constexpr const char* kDeleteFailedText =
    "This record could not be deleted at this time. Please retry this operation in a short while.";
constexpr const char* kProcessFailedText =
    "The process could not be carried out at this time. Please retry this operation in a short "
    "while.";

ui::TGridColumn Col(const char* field, const char* caption, int width) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  column.Width = width;
  return column;
}

// 0 stands for no row, and callers test for it. A closed or empty list has to be caught before the
// field is read.
int32_t RecordOf(tolvan::TDataSet& list) {
  if (!list.Active() || list.IsEmpty()) return 0;
  return list.FieldByName("record")->AsInteger();
}

// The record of the row after the current one, else of the one before: the
// row a list stands on once the current row is gone.
int32_t NeighbourOf(tolvan::TDataSet& list) {
  if (!list.Active() || list.IsEmpty()) return 0;
  const int32_t current = list.FieldByName("record")->AsInteger();
  // Stays 0 when the current row is the first, so deleting the only row yields 0, and the reload
  // then goes to the first row.
  int32_t previous = 0;
  // With records 10, 20, 30 and the list on 20, the walk remembers 10, meets 20 and returns 30;
  // from 30 there is no next row and 20 is returned. The walk moves the shared cursor, so for the
  // types the scroll hook must be off, or each step would read the employees.
  for (list.First(); !list.Eof(); list.Next()) {
    const int32_t record = list.FieldByName("record")->AsInteger();
    if (record != current) {
      previous = record;
      continue;
    }
    list.Next();
    const int32_t next = list.Eof() ? previous : list.FieldByName("record")->AsInteger();
    // Puts the cursor back, since the deletion that follows may yet fail and leave the row in
    // place.
    list.Locate("record", tolvan::TVariant(current), 0);
    return next;
  }
  return 0;
}

}  // namespace

TfrmClmtype::TfrmClmtype(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Manage Claim Types");
  lblClmtype->setBuddy(tblViewclmtype);
  lblClmemp->setBuddy(tblViewclmemp);
  auto* typeButtons = new QVBoxLayout;
  for (ui::TButton* button : {cmdAddclmtype, cmdChangeclmtype, cmdDeleteclmtype})
    typeButtons->addWidget(button);
  typeButtons->addStretch();
  auto* empButtons = new QVBoxLayout;
  for (ui::TButton* button :
       {cmdGetemp, cmdAddemp, cmdChangeemp, cmdDispemp, cmdDeleteemp, cmdAllowemp, cmdRememp})
    empButtons->addWidget(button);
  empButtons->addStretch();
  empButtons->addWidget(cmdCancel);
  auto* layout = new QGridLayout(this);
  layout->addWidget(lblClmtype, 0, 0);
  layout->addWidget(tblViewclmtype, 1, 0);
  layout->addLayout(typeButtons, 1, 1);
  layout->addWidget(lblClmemp, 0, 2);
  layout->addWidget(tblViewclmemp, 1, 2);
  layout->addLayout(empButtons, 1, 3);
  layout->setColumnStretch(0, 2);
  layout->setColumnStretch(2, 3);
  layout->setColumnMinimumWidth(1, 0);
  resize(860, 440);

  tblViewclmtype->SetColumns({Col("code", "Code", 90), Col("name", "Name", 160)});
  tblViewclmtype->horizontalHeader()->setStretchLastSection(true);
  ui::TGridColumn allow = Col("allow", "Allow", 50);
  allow.CheckBox = true;
  // Not shown to the user; the row style below reads it to tell branch employees.
  ui::TGridColumn branch = Col("brrecno", "Branch", 0);
  branch.Visible = false;
  tblViewclmemp->SetColumns(
      {Col("eno", "Emp. No.", 90), Col("ename", "Employee Name", 200), allow, branch});
  tblViewclmemp->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  tblViewclmemp->SetSearchField("eno");
  const QColor text = palette().color(QPalette::WindowText);
  // The text colour is taken once, here, and copied into the style function, which outlives the
  // constructor.
  tblViewclmemp->SetRowStyle([text](const auto& value, ui::TRowStyle& row) {
    // The value arrives as text, so a missing branch and a branch of 0 both have to be ruled out.
    const std::string brrecno = value("brrecno");
    if (!brrecno.empty() && brrecno != "0") ApplyGridStyle("LimeOnBlack", text, row);
  });

  // The focused grid receives the keys, so the filter has to sit on the grids to see Escape and
  // Delete before they handle them.
  for (QWidget* grid : {tblViewclmtype, tblViewclmemp}) grid->installEventFilter(this);
  tblViewclmtype->OnSelect = [this] {
    if (cmdChangeclmtype->isEnabled()) cmdAddclmtypeClick(kChangeType);
  };
  // Return and double-click come here without passing the button, so its state is tested by hand:
  // it is disabled while the employees are being read.
  tblViewclmemp->OnSelect = [this] {
    if (cmdChangeemp->isEnabled()) cmdAddempClick(kChangeEmp);
  };
  const std::pair<ui::TButton*, std::function<void()>> actions[] = {
      {cmdAddclmtype, [this] { cmdAddclmtypeClick(kAddType); }},
      {cmdChangeclmtype, [this] { cmdAddclmtypeClick(kChangeType); }},
      {cmdDeleteclmtype, [this] { cmdDeleteclmtypeClick(); }},
      {cmdGetemp, [this] { cmdGetempClick(); }},
      {cmdAddemp, [this] { cmdAddempClick(kAddEmp); }},
      {cmdChangeemp, [this] { cmdAddempClick(kChangeEmp); }},
      {cmdDispemp, [this] { cmdAddempClick(kDisplayEmp); }},
      {cmdDeleteemp, [this] { cmdDeleteempClick(); }},
      {cmdAllowemp, [this] { cmdAllowempClick(); }},
      {cmdRememp, [this] { cmdRemempClick(); }},
  };
  for (const auto& [button, action] : actions) {
    // The action is copied into the slot because the table is local to the constructor. Exceptions
    // are caught here because Qt does not support letting them escape from a slot.
    connect(button, &QPushButton::clicked, this, [this, action] {
      // An error no rule foresaw is shown; the lists are read again.
      try {
        action();
      } catch (const std::exception& error) {
        ui::ShowWarning(this, ui::ToQt(error.what()));
        // The action may have stopped with the hook off or the employee controls disabled. These
        // two calls restore both.
        FollowTypes(true);
        ReloadEmployees();
      }
    });
  }
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmClmtype::~TfrmClmtype() = default;

void TfrmClmtype::FormShow() {
  Store_ = std::make_unique<TClaimTypeStore>(dtaTemp->dbaData);
  try {
    OpenQueries("clmtype", true);
    // Set only after a successful open, so that FormClose does not release queries that were not
    // obtained.
    Opened_ = true;
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  tblViewclmtype->SetDataSource(dtaQry->FindDataSource("dtsQryclmtype"));
  // The hook goes on after the types are open, and the first reading of the employees is then made
  // explicitly. If opening failed, there is no current type and the employee list stays closed.
  FollowTypes(true);
  ReloadEmployees();
  tblViewclmtype->setFocus();
}

void TfrmClmtype::FormClose() {
  // The hook points at this form while the query is shared and lives on, so it must be gone before
  // the lists close.
  FollowTypes(false);
  tblViewclmtype->SetDataSource(nullptr);
  tblViewclmemp->SetDataSource(nullptr);
  // Closed apart from the others, as ReloadEmployees opens it by itself whatever Opened_ says.
  dtaQry->qryClmemp.Close();
  if (Opened_) OpenQueries("clmtype", false);
  Opened_ = false;
}

int32_t TfrmClmtype::CurrentType() const {
  tolvan::TTOLVANQuery& list = dtaQry->qryClmtype;
  // A closed list, or one with a row being inserted or edited, has no settled type to work on, and
  // counts as having none.
  if (list.State() != tolvan::dsBrowse) return 0;
  return RecordOf(list);
}

int32_t TfrmClmtype::CurrentEntitlement() const { return RecordOf(dtaQry->qryClmemp); }

bool TfrmClmtype::CurrentIsBranch() const {
  // The first test also guards the second: the field is read only when the list is open and has a
  // row.
  return CurrentEntitlement() > 0 && dtaQry->qryClmemp.FieldByName("brrecno")->AsInteger() > 0;
}

void TfrmClmtype::SetEmployeeControlsEnabled(bool enabled) {
  tblViewclmemp->setEnabled(enabled);
  for (ui::TButton* button :
       {cmdGetemp, cmdAddemp, cmdChangeemp, cmdDispemp, cmdDeleteemp, cmdAllowemp, cmdRememp})
    button->setEnabled(enabled);
}

void TfrmClmtype::ReloadTypes(int32_t record) {
  tolvan::TTOLVANQuery& list = dtaQry->qryClmtype;
  // One reload of the employees, once the types stand where they should.
  FollowTypes(false);
  // The grid is detached while its list is closed and reopened, and attached again even when the
  // opening failed.
  tblViewclmtype->SetDataSource(nullptr);
  try {
    list.Close();
    list.Open();
    // With 0, or a record that is no longer there, the list goes to its first row.
    if (record <= 0 || !list.Locate("record", tolvan::TVariant(record), 0)) list.First();
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  tblViewclmtype->SetDataSource(dtaQry->FindDataSource("dtsQryclmtype"));
  FollowTypes(true);
  ReloadEmployees();
}

void TfrmClmtype::FollowTypes(bool follow) {
  if (follow)
    dtaQry->qryClmtype.AfterScroll = [this](tolvan::TDataSet&) { ReloadEmployees(); };
  else
    dtaQry->qryClmtype.AfterScroll = nullptr;
}

void TfrmClmtype::ReloadEmployees(int32_t record) {
  tolvan::TTOLVANQuery& list = dtaQry->qryClmemp;
  // Taken before the grid loses its source, since the scroll position is needed again at the end.
  const int top = tblViewclmemp->TopRow();
  SetEmployeeControlsEnabled(false);
  tblViewclmemp->SetDataSource(nullptr);
  try {
    list.Close();
    // Without a type the list is left closed, so the grid shows no employees instead of those of
    // the former type.
    if (const int32_t type = CurrentType(); type > 0) {
      list.ParamByName("nClmrecno")->SetAsInteger(type);
      list.Open();
      if (record <= 0 || !list.Locate("record", tolvan::TVariant(record), 0)) list.First();
    }
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  tblViewclmemp->SetDataSource(dtaQry->FindDataSource("dtsQryclmemp"));
  // The scroll position is kept only when the caller names a row to stay on; another type's
  // employees start at the top.
  if (record > 0) tblViewclmemp->SetTopRow(top);
  // Enabled even when there is nothing to act on, so each handler has to check for its own type or
  // row.
  SetEmployeeControlsEnabled(true);
}

void TfrmClmtype::WarnFailed(const TClaimTypeResult& result, const char* text) {
  // A rule's own message tells the user more than the general text, so it goes first.
  ui::ShowWarning(this, ui::ToQt(result.Refusal.empty() ? std::string(text) : result.Refusal));
}

QString TfrmClmtype::WithCaution(const QString& question, bool branch) const {
  if (!branch) return question;
  return question + "\r\n(CAUTION! Deleted branch records can be restored by imported data)";
}

void TfrmClmtype::cmdAddclmtypeClick(int code) {
  // Adding passes 0 on to ReloadTypes, so after new types the list stands on its first row; after
  // a change it returns to the changed type.
  const int32_t record = code == kChangeType ? CurrentType() : 0;
  if (code == kChangeType && record <= 0) return;
  if (ModuleAccess().CheckModuleAccess(code)) {
    TGlobals& g = Globals();
    // Cleared before the form opens, so that a value left by another form is not taken for a save
    // made here.
    g.gRecordSaved = false;
    // The record form appends to the list or edits its row: the employees
    // follow once it is read again.
    FollowTypes(false);
    try {
      ui::ShowModalForm<TfrmClmtyped>(code);
    } catch (const std::exception& error) {
      ui::ShowWarning(this, ui::ToQt(error.what()));
    }
    FollowTypes(true);
    if (g.gRecordSaved) ReloadTypes(record);
    g.gRecordSaved = false;
  }
  tblViewclmtype->setFocus();
}

void TfrmClmtype::cmdDeleteclmtypeClick() {
  const int32_t record = CurrentType();
  if (record <= 0) return;
  // Comes before the access check and the question: a type in use cannot be deleted whoever asks.
  if (IsRecordInUse(record, "clmtype")) {
    ui::ShowWarning(this, kClaimTypeInUseText);
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(kDeleteType) ||
      !ui::Confirm(this, "Are you sure you want to delete this claim type?")) {
    tblViewclmtype->setFocus();
    return;
  }
  // The employees follow once the types are read again.
  FollowTypes(false);
  // Has to be found while the row still exists, as the search starts from it.
  const int32_t next = NeighbourOf(dtaQry->qryClmtype);
  const TClaimTypeResult result = Store_->DeleteType(record);
  // After a failure the list returns to the type that is still there, otherwise to its neighbour.
  if (result.Outcome == TSaveOutcome::Failed) {
    WarnFailed(result, kDeleteFailedText);
    ReloadTypes(record);
  } else {
    ReloadTypes(next);
  }
  tblViewclmtype->setFocus();
}

void TfrmClmtype::cmdGetempClick() {
  const int32_t type = CurrentType();
  if (type <= 0) return;
  // Asked before access is checked, so a No leaves no access request behind.
  if (dtaQry->qryClmemp.Active() && HasBranchRecords(dtaQry->qryClmemp) &&
      !ui::Confirm(this,
                   "Retrieval of branch employees may be overwritten by imported data. Do you wish "
                   "to proceed anyway?"))
    return;
  if (!ModuleAccess().CheckModuleAccess(kGetAll)) return;
  // Keeps the employee controls out of use during the write; ReloadEmployees enables them again
  // whether or not it succeeded.
  SetEmployeeControlsEnabled(false);
  const TClaimTypeResult result = Store_->GetAll(type);
  if (result.Outcome != TSaveOutcome::Saved) WarnFailed(result, kProcessFailedText);
  ReloadEmployees();
  tblViewclmemp->setFocus();
}

void TfrmClmtype::cmdRemempClick() {
  const int32_t type = CurrentType();
  // Evaluated from left to right, so access is not asked for when there is nobody to remove.
  if (type <= 0 || CurrentEntitlement() <= 0 || !ModuleAccess().CheckModuleAccess(kRemoveAll))
    return;
  const bool branch = HasBranchRecords(dtaQry->qryClmemp);
  if (!ui::Confirm(this, WithCaution("Are you sure you want to remove all employees for this "
                                     "claim type?",
                                     branch)))
    return;
  SetEmployeeControlsEnabled(false);
  // When the removal fails, the list comes back to this row; when it succeeds, the record is not
  // found and the list is simply empty.
  const int32_t current = CurrentEntitlement();
  const TClaimTypeResult result = Store_->RemoveAll(type);
  if (result.Outcome != TSaveOutcome::Saved) WarnFailed(result, kProcessFailedText);
  // Emptied, or as it was: either way the list is read again and usable.
  ReloadEmployees(current);
  tblViewclmemp->setFocus();
}

void TfrmClmtype::cmdAllowempClick() {
  const int32_t record = CurrentEntitlement();
  if (record <= 0 || !ModuleAccess().CheckModuleAccess(kAllowEmp)) return;
  // Taken from the list as shown, so the write sets the opposite of what the question states. If
  // another user has changed the row meanwhile, the result is still the one the user agreed to.
  const bool allowed = dtaQry->qryClmemp.FieldByName("allow")->AsBoolean();
  const QString question = QString(
                               "This employee is currently %1 to make claims. Do you wish to "
                               "%2 it?")
                               .arg(allowed ? "ALLOWED" : "NOT ALLOWED")
                               .arg(allowed ? "DISALLOW" : "ALLOW");
  if (!ui::Confirm(this, WithCaution(question, CurrentIsBranch()))) return;
  const TClaimTypeResult result = Store_->SetAllowed(record, !allowed);
  if (result.Outcome == TSaveOutcome::Failed) WarnFailed(result, kProcessFailedText);
  // The row was deleted elsewhere after the list was read; the reload below then falls back to the
  // first row.
  if (result.Outcome == TSaveOutcome::Deleted) ui::ShowWarning(this, kRecordDeletedText);
  ReloadEmployees(record);
  tblViewclmemp->setFocus();
}

void TfrmClmtype::cmdDeleteempClick() {
  const int32_t record = CurrentEntitlement();
  if (record <= 0 || !ModuleAccess().CheckModuleAccess(kDeleteEmp)) return;
  if (!ui::Confirm(this, WithCaution("Are you sure you want to delete this employee for the claim "
                                     "type?",
                                     CurrentIsBranch())))
    return;
  // Found before the deletion for the same reason as with the types. With E1 and E3 listed and E1
  // deleted, the list ends on E3.
  const int32_t next = NeighbourOf(dtaQry->qryClmemp);
  const TClaimTypeResult result = Store_->DeleteEntitlement(record);
  if (result.Outcome == TSaveOutcome::Failed) WarnFailed(result, kDeleteFailedText);
  ReloadEmployees(result.Outcome == TSaveOutcome::Failed ? record : next);
  tblViewclmemp->setFocus();
}

void TfrmClmtype::cmdAddempClick(int code) {
  // An entitlement belongs to a claim type: without one there is nothing
  // to add to.
  if (CurrentType() <= 0) return;
  const int32_t record = CurrentEntitlement();
  // Adding works on an empty list, while changing and displaying need a current row.
  if (code != kAddEmp && record <= 0) return;
  // Branch entitlements can still be displayed; it is only the change that is refused, and before
  // access is asked for.
  if (code == kChangeEmp && CurrentIsBranch()) {
    ui::ShowWarning(this, "Changes cannot be made to branch employees");
    return;
  }
  if (ModuleAccess().CheckModuleAccess(code)) {
    TGlobals& g = Globals();
    // 0 means that no record was reported, in which case a reload keeps to the row noted above.
    g.gSavedRecordNo = 0;
    g.gRecordSaved = false;
    try {
      ui::ShowModalForm<TfrmClmempd>(code);
    } catch (const std::exception& error) {
      ui::ShowWarning(this, ui::ToQt(error.what()));
    }
    // The list shows what is stored: the last entitlement saved, else the
    // row the list stood on (gone when another user deleted it).
    if (g.gRecordSaved)
      ReloadEmployees(g.gSavedRecordNo > 0 ? g.gSavedRecordNo : record);
    else if (dtaQry->qryClmemp.Active() && record > 0 && CurrentEntitlement() != record)
      dtaQry->qryClmemp.Locate("record", tolvan::TVariant(record), 0);
    g.gRecordSaved = false;
  }
  tblViewclmemp->setFocus();
}

bool TfrmClmtype::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == tblViewclmtype || watched == tblViewclmemp) &&
      event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      reject();
      // Marked as handled, so the grid and the form do not act on the same key again.
      return true;
    }
    if (key == Qt::Key_Delete) {
      ui::TButton* button = watched == tblViewclmtype ? cmdDeleteclmtype : cmdDeleteemp;
      // Going through the button gives the key the same checks and error handling as a click.
      // Delete is swallowed even when the button is disabled, so the grid does not act on it.
      if (button->isEnabled()) button->click();
      return true;
    }
  }
  return ui::TForm::eventFilter(watched, event);
}

}  // namespace lumen
