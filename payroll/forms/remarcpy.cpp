/*
 * Removes the archived payroll of one employee, guarded by a lookup and a typed confirmation
 * number. Leaving the employee field looks up the record and stores it in Erecno_, with any
 * complaint kept in Marks_. Each change to either input leads to edtNumberChange, which alone
 * decides whether the OK button is enabled after construction. A click then runs the removal for
 * the stored record, reports the outcome and resets the form for the next employee.
 */
#include "payroll/forms/remarcpy.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/datamodu.h"
#include "core/datatemp.h"
#include "core/forms/picklist.h"
#include "core/forms/recordform.h"
#include "payroll/payremoval.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/overwritetyping.h"
#include "ui/text.h"

namespace lumen {

TfrmRemarcpay::TfrmRemarcpay(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Remove Archived Payroll By Employee");
  lblWarning->setWordWrap(true);
  lblWarning->SetHtml(
      "<font color=\"#FF0000\"><b>WARNING!</b></font> <b>This module allows you to remove ALL "
      "archived payroll data for a specified employee. Once this is done, you can then delete the "
      "employee's data.<br><br>Please be aware that the statutory requirement is that you keep "
      "the employee's records for at least 7 years for verification purposes. Use this function "
      "carefully. Once the archived payroll is removed, you will not be able to recover them "
      "unless you restore backed up data.</b>");
  lblEno->setBuddy(edtEno);
  UpperCaseTyping(edtEno);
  UpperCaseTyping(edtNumber);
  edtEno->installEventFilter(this);
  // F2: the employee pick list; the number chosen is checked when left.
  PickListOnF2(edtEno, 1100, [this] {
    // Qt emits textEdited for the user's typing but not for setText, so a pick drops the earlier
    // record here itself.
    Erecno_ = 0;
    edtNumberChange();
  });
  lblEname->setMinimumWidth(260);
  cmdOK->setEnabled(false);
  gauPrg->setRange(0, 100);
  gauPrg->setValue(0);
  staBar->setSizeGripEnabled(false);
  staBar->addPermanentWidget(gauPrg);
  staBar->showMessage("Ready");
  auto* fields = new QGridLayout;
  fields->addWidget(lblEno, 0, 0);
  fields->addWidget(edtEno, 0, 1);
  fields->addWidget(lblEname, 0, 2);
  fields->addWidget(lblNumber, 1, 0);
  fields->addWidget(edtNumber, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblWarning);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->addWidget(staBar);
  resize(520, 260);
  ui::TEnterMovesOn::Install(this);
  ui::TOverwriteTyping::Install(this);
  // A changed number names no employee until it is left and checked again.
  connect(edtEno, &QLineEdit::textEdited, this, [this] {
    Erecno_ = 0;
    edtNumberChange();
  });
  // textChanged also fires when the code clears the field, unlike the textEdited used for the
  // employee number.
  connect(edtNumber, &QLineEdit::textChanged, this, [this] { edtNumberChange(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmRemarcpay::FormShow() {
  ResetFields();
  edtEno->setFocus();
}

// Returns the form to a state where nothing can be removed. A new confirmation number is drawn
// each time, so the one typed for an earlier employee does not carry over.
void TfrmRemarcpay::ResetFields() {
  edtEno->clear();
  lblEname->clear();
  edtNumber->clear();
  Marks_.Clear(edtEno);
  // Clearing edtEno in code emits no textEdited, so the record has to be dropped explicitly.
  Erecno_ = 0;
  Number_ = DrawConfirmationNumber();
  lblNumber->SetHtml("Type The Number <b><font color=\"#FF0000\">" + ui::ToQt(Number_) +
                     "</font></b> To Confirm:");
  // Clearing the number field fires its signal before the new number is drawn, or not at all if it
  // was already empty, so the button is settled again here.
  edtNumberChange();
}

bool TfrmRemarcpay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtEno) {
    if (event->type() == QEvent::FocusOut) {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // Opening a popup such as the context menu, or switching to another window, is not leaving
      // the field, so no lookup is made then.
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) edtEnoExit();
    }
  }
  return ui::TForm::eventFilter(watched, event);
}

// Looks up the number typed and takes over its record, name and message together, so the three
// stay in step.
void TfrmRemarcpay::edtEnoExit() {
  TArchivedEmployee employee;
  try {
    employee = FindArchivedEmployee(dtaTemp->dbaData, ui::FromQt(edtEno->text()));
  } catch (const std::exception& error) {
    // A failed lookup starts again from a blank result that carries the error text, and is
    // therefore shown at the field like any other refusal.
    employee = TArchivedEmployee();
    employee.Message = error.what();
  }
  Erecno_ = employee.Record;
  lblEname->setText(ui::ToQt(employee.Name));
  Marks_.Set(edtEno, ui::ToQt(employee.Message));
  edtNumberChange();
}

void TfrmRemarcpay::edtNumberChange() {
  // All three conditions are needed. While a number is being retyped no mark need be present, and
  // it is the zero Erecno_ that keeps the button off until the field is left.
  cmdOK->setEnabled(ui::FromQt(edtNumber->text()) == Number_ && Marks_.Count() == 0 && Erecno_ > 0);
}

void TfrmRemarcpay::cmdOKClick() {
  if (!cmdOK->isEnabled()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  staBar->showMessage("Processing...");
  TRemoveResult result;
  try {
    // The removal works on the record found by the lookup, not on the text in the field. Its
    // progress arrives as a percentage, matching the gauge's range of 0 to 100.
    TPayRemoval removal(dtaTemp->dbaData, dtaMod->tblPayin);
    result = removal.RemoveArchived(Erecno_, [this](int percent) { gauPrg->setValue(percent); });
  } catch (const std::exception& error) {
    // An exception is turned into an ordinary failed result, so the cursor is restored and the
    // user is told along one path.
    result.Outcome = TRemoveOutcome::Failed;
    result.Error = error.what();
  }
  // The wait cursor goes before a message box opens, or it would stay on while the user answers.
  QApplication::restoreOverrideCursor();
  if (result.Outcome == TRemoveOutcome::Removed) {
    staBar->showMessage("Completed");
    gauPrg->setValue(gauPrg->maximum());
    // The message reads the number from the field, so it must come before ResetFields clears it.
    ui::ShowInformation(this, "All archived payroll data for employee " + edtEno->text() +
                                  " has been successfully removed");
  } else {
    staBar->showMessage("Error");
    ui::ShowError(this,
                  "The archived payroll data could not be removed from this employee at this "
                  "time. Please try again later.",
                  "Error");
  }
  staBar->showMessage("Ready");
  gauPrg->setValue(0);
  // The reset follows a failure too, so another attempt needs the employee looked up again and a
  // new number typed.
  ResetFields();
  edtEno->setFocus();
}

}  // namespace lumen
