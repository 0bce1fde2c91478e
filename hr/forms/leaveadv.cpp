/*
 * Browses either the advances or the leave entries of leaveadv, chosen by the form's tag, and
 * opens the forms that add, change, display, delete a range, recalculate or print. FormShow
 * creates List_, which does the reading, the rules and the deleting; FormClose drops it. The
 * handlers that work on a row check in turn that there is one, that it is still stored and that
 * the user has access, and then reread the list if it may have changed. Other users can delete
 * rows meanwhile, so the grid's row is not relied on by itself.
 */
#include "hr/forms/leaveadv.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <exception>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/feedback.h"
#include "core/forms/gridstyles.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/recordsave.h"
#include "hr/forms/delrange.h"
#include "hr/forms/leavedet.h"
#include "hr/forms/recalclve.h"
#include "ui/browsekeys.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen {

namespace {

// Passed through List_->Code(), which gives the code for the list shown. The same code serves the
// access check and the form that is opened.
constexpr int kAddCode = 5, kChangeCode = 10, kDisplayCode = 15, kDeleteCode = 20, kRangeCode = 25,
              kVoucherCode = 30;

ui::TGridColumn Col(const char* field, const char* caption, int width, bool visible = true) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  column.Width = width;
  column.Visible = visible;
  return column;
}

}  // namespace

TfrmLeaveadv::TfrmLeaveadv(QWidget* parent) : ui::TForm(parent) {
  auto* buttons = new QVBoxLayout;
  for (ui::TButton* button :
       {cmdAdd, cmdChange, cmdDisplay, cmdDelete, cmdDeleterange, cmdPrint, cmdRecalc})
    buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* body = new QHBoxLayout;
  body->addWidget(tblView, 1);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addWidget(staStatus);
  resize(620, 440);
  ui::TBrowseKeys::Install(tblView, cmdDelete, this);
  // Selecting a row acts as the change button, and does nothing while that button is disabled.
  tblView->OnSelect = [this] {
    if (cmdChange->isEnabled()) cmdAddClick(TOpen::Change);
  };
  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(TOpen::Add); });
  connect(cmdChange, &QPushButton::clicked, this, [this] { cmdAddClick(TOpen::Change); });
  connect(cmdDisplay, &QPushButton::clicked, this, [this] { cmdAddClick(TOpen::Display); });
  connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
  connect(cmdDeleterange, &QPushButton::clicked, this, [this] { cmdDeleterangeClick(); });
  connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrintClick(); });
  connect(cmdRecalc, &QPushButton::clicked, this, [this] { cmdRecalcClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmLeaveadv::~TfrmLeaveadv() = default;

// Needs List_, which tells whether the third column shows amounts or days. The formats and the
// stretching go by position, so the order of the first three columns matters.
void TfrmLeaveadv::SetUpColumns() {
  const bool advances = List_->Advances();
  std::vector<ui::TGridColumn> columns = {
      Col("datetaken", "Date", 90), Col("ename", "Employee", 250),
      Col(advances ? "amount" : "daystaken", advances ? "Amount" : "Days", 90),
      Col("trantype", "Type", 50, !advances), Col("brrecno", "Branch", 0, false)};
  columns[0].Centred = true;
  columns[0].DisplayFormat = "dd/mm/yyyy";
  columns[2].DisplayFormat = "#,0.00;-#,0.00";
  tblView->SetColumns(std::move(columns));
  tblView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  tblView->SetSearchField("ename");
  const QColor text = palette().color(QPalette::WindowText);
  // A branch that is neither empty nor "0" colours the row. The text colour is copied into the
  // lambda, which the grid calls long after this method has ended.
  tblView->SetRowStyle([text](const auto& value, ui::TRowStyle& row) {
    const std::string branch = value("brrecno");
    if (!branch.empty() && branch != "0") ApplyGridStyle("LimeOnBlack", text, row);
  });
}

// The order counts: List_ exists before SetUpColumns asks it, and the rows are read before the
// grid is attached. On an error the form stays open after the warning; if List_ could not be made,
// the handlers that need it return at once.
void TfrmLeaveadv::FormShow() {
  const bool advances = Tag() == 500000;
  Globals().gLeaveTranType = advances ? "AV" : "AN";
  setWindowTitle(advances ? "Manage Advances" : "Manage Leave");
  cmdPrint->setVisible(advances);
  cmdRecalc->setVisible(!advances);
  THourglass hourglass(Feedback());
  staStatus->setText("Extracting ...");
  try {
    List_ = std::make_unique<TLeaveList>(dtaQry->qryLeaveadv, dtaMod->tblLeaveadv, advances);
    SetUpColumns();
    List_->Reread();
    tblView->SetDataSource(dtaQry->FindDataSource("dtsQryleaveadv"));
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  staStatus->setText("Ready");
  tblView->setFocus();
}

// The grid lets go of the data before the list behind it is destroyed.
void TfrmLeaveadv::FormClose() {
  tblView->SetDataSource(nullptr);
  List_.reset();
  Globals().gLeaveTranType.clear();
}

// Reads the list again and stands on the given record. The top row is put back afterwards, so the
// grid does not jump under the user, even when the reading failed.
void TfrmLeaveadv::Reread(int32_t record) {
  const int top = tblView->TopRow();
  try {
    List_->Reread(record);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  tblView->SetTopRow(top);
}

// False means the caller just stops, as the user has already been told why. A missing row also
// rereads the list, so that it disappears from the grid; a failed lookup does not.
bool TfrmLeaveadv::RowStillThere(int32_t record) {
  bool found = false;
  try {
    found = List_->FindRow(record);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
    return false;
  }
  if (found) return true;
  ui::ShowWarning(this, kRecordDeletedText);
  Reread(0);
  return false;
}

void TfrmLeaveadv::cmdAddClick(TOpen which) {
  if (!List_) return;
  const int32_t record = List_->CurrentRecord();
  const int32_t code = List_->Code(which == TOpen::Add      ? kAddCode
                                   : which == TOpen::Change ? kChangeCode
                                                            : kDisplayCode);
  // Adding needs no current row, so it also works on an empty list, where the record is 0 or less.
  if (which != TOpen::Add) {
    if (record <= 0 || !RowStillThere(record)) return;
    if (which == TOpen::Change) {
      const std::string refusal = List_->ChangeRefusal();
      if (!refusal.empty()) {
        ui::ShowWarning(this, ui::ToQt(refusal));
        tblView->setFocus();
        return;
      }
    }
  }
  if (!ModuleAccess().CheckModuleAccess(code)) return;
  TGlobals& g = Globals();
  // Cleared first, so a number left by an earlier save is not taken for this one. Standing on
  // record 7, a cancelled add returns to 7, while an add that stored record 12 moves to 12.
  g.gSavedRecordNo = 0;
  try {
    ui::ShowModalForm<TfrmLeavedet>(code);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  if (which == TOpen::Add) Reread(g.gSavedRecordNo > 0 ? g.gSavedRecordNo : record);
  if (which == TOpen::Change) Reread(record);
  tblView->setFocus();
}

void TfrmLeaveadv::cmdDeleteClick() {
  if (!List_) return;
  const int32_t record = List_->CurrentRecord();
  if (record <= 0 || !ModuleAccess().CheckModuleAccess(List_->Code(kDeleteCode))) return;
  if (!ui::Confirm(this, ui::ToQt(List_->DeleteQuestion()))) {
    tblView->setFocus();
    return;
  }
  // Looked up after the question, because another user may delete the row while it is waiting for
  // an answer.
  if (!RowStillThere(record)) return;
  int32_t next = 0;
  try {
    // Asked while the row is still listed; once it is deleted, its neighbour can no longer be
    // found from it.
    next = List_->RowAfterDelete();
  } catch (const std::exception&) {
    next = 0;  // the list then stands on its last row
  }
  THourglass hourglass(Feedback());
  const std::string refusal = List_->Delete(record);
  if (!refusal.empty()) {
    ui::ShowWarning(this, ui::ToQt(refusal));
  } else {
    // Reached only when Delete returned no refusal; a refused delete leaves the list and the panel
    // alone.
    Globals().gRefreshLeavePanel = true;
    Reread(next);
  }
  tblView->setFocus();
}

void TfrmLeaveadv::cmdDeleterangeClick() {
  // A range is deleted by its own form, so the current row serves only to show that the list is
  // not empty.
  if (!List_ || List_->CurrentRecord() <= 0) return;
  const int32_t code = List_->Code(kRangeCode);
  if (!ModuleAccess().CheckModuleAccess(code)) return;
  try {
    ui::ShowModalForm<TfrmDelrange>(code);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  // The first row that was ever stored, or the first row listed.
  Reread(0);
  try {
    // An error here costs no more than the position in a list that has already been reread, so it
    // is not reported.
    if (!dtaQry->qryLeaveadv.Locate("record", tolvan::TVariant(1), 0)) dtaQry->qryLeaveadv.First();
  } catch (const std::exception&) {
  }
  tblView->setFocus();
}

void TfrmLeaveadv::cmdPrintClick() {
  if (!List_) return;
  const int32_t record = List_->CurrentRecord();
  if (record <= 0 || !RowStillThere(record)) return;
  const int32_t code = List_->Code(kVoucherCode);
  if (!ModuleAccess().CheckModuleAccess(code)) return;
  try {
    // Opened by class name, so this file needs no header of the report form.
    ui::ShowFormByClass("TfrmReports", code);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  tblView->setFocus();
}

void TfrmLeaveadv::cmdRecalcClick() {
  // A fixed code is enough, since FormShow hides this button for advances.
  if (!ModuleAccess().CheckModuleAccess(600030)) return;
  try {
    ui::ShowModalForm<TfrmRecalclve>(0);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  tblView->setFocus();
}

}  // namespace lumen
