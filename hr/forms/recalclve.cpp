/*
 * Starts the recomputation of leave entitlements from a form and reports how it went. The start
 * button runs cmdOKClick, which calls RecalcLeaveEntitlement directly while SetWorking keeps the
 * input disabled. A failure is shown and leaves the form open for another try; success sets
 * gRefreshLeavePanel and accepts the form.
 */
#include "hr/forms/recalclve.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>

#include "core/datehelpers.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/text.h"

namespace lumen {

TfrmRecalclve::TfrmRecalclve(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Recalculate Leave Entitlement");
  auto* criteria = new QHBoxLayout(grpCriteria);
  criteria->addWidget(lblYear);
  criteria->addWidget(spnYear);
  criteria->addStretch();
  lblYear->setBuddy(spnYear);
  spnYear->setRange(2000, 2999);
  memMsg->setPlainText(
      "This module recalculates the leave entitlement for the year \n"
      "below while taking into account leave data for the same year");
  memMsg->setReadOnly(true);
  memMsg->setFocusPolicy(Qt::NoFocus);
  memMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
  memMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With wrapping and scroll bars off, the box must hold both lines of text at once; the 16 pixels
  // are room beyond the lines.
  memMsg->setFixedHeight(memMsg->fontMetrics().lineSpacing() * 2 + 16);
  memMsg->setMinimumWidth(memMsg->fontMetrics().horizontalAdvance(
                              "below while taking into account leave data for the same year") +
                          24);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(staMsg, 1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memMsg);
  layout->addWidget(grpCriteria);
  layout->addLayout(buttons);
  ui::TEnterMovesOn::Install(this);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmRecalclve::FormShow() {
  // The spin box clamps this to the 2000 to 2999 range set in the constructor.
  spnYear->setValue(YearOfDate(Globals().gPayrollDate));
  spnYear->setFocus();
}

void TfrmRecalclve::SetWorking(bool working) {
  // Disabling the group box disables the year box inside it too.
  grpCriteria->setEnabled(!working);
  cmdOK->setEnabled(!working);
  cmdCancel->setEnabled(!working);
}

void TfrmRecalclve::cmdOKClick() {
  // Declared outside the inner block, so the text outlives the hourglass object, which is
  // destroyed before a message box opens.
  std::string failure;
  {
    THourglass hourglass(Feedback());
    staMsg->setText("Recomputing Leave ... ");
    SetWorking(true);
    try {
      // The entitlements follow the service to today; the year is not used.
      RecalcLeaveEntitlement();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    // Reached after a caught failure too; otherwise the buttons would stay disabled.
    SetWorking(false);
  }
  if (!failure.empty()) {
    staMsg->setText("Ready");
    ui::ShowWarning(this, ui::ToQt(failure));
    return;
  }
  staMsg->setText("Completed");
  Globals().gRefreshLeavePanel = true;
  ui::ShowInformation(this, "Re-computation completed");
  accept();
}

}  // namespace lumen
