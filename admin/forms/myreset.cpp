/*
 * Guards and runs the reset of the company's data. FormShow forgets earlier backups and draws a
 * number; cmdBackupClick and edtNumberChange then both lead to the one test that enables Start.
 * cmdOKClick locks the form, runs TDataReset with callbacks that show its progress, and ends
 * either by closing with gDataSaved set or by staying open for another try.
 */
#include "admin/forms/myreset.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>

#include "admin/backuptexts.h"
#include "admin/datareset.h"
#include "admin/forms/backup.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/globals.h"
#include "ui/dialogs.h"

namespace lumen {

TfrmReset::TfrmReset(QWidget* parent) : TForm(parent) {
  setWindowTitle("Reset Data Files");
  memMsg->setReadOnly(true);
  // The memo's first three lines are one sentence run on; the memo wraps it.
  memMsg->setPlainText(
      "This module resets all data files and prepares them for new data entries. Make sure that no "
      "one else is using LUMEN Payroll+ and this is what you want to do as this is NOT "
      "REVERSIBLE! A backup is required before the reset process can start.\n\nOnce the process "
      "is completed, LUMEN Payroll+ will close.");
  memMsg->setFixedHeight(110);
  memMsg->setFocusPolicy(Qt::NoFocus);
  lblWarning->setAlignment(Qt::AlignCenter);
  lblWarning->setStyleSheet("color: #FF0000; font-weight: bold; font-size: 14pt;");
  lblNumber->setTextFormat(Qt::RichText);
  QFont bold = cmdBackup->font();
  bold.setBold(true);
  cmdBackup->setFont(bold);
  cmdOK->setEnabled(false);
  gauPrg->setRange(0, 100);
  gauPrg->setValue(0);
  staBar->setSizeGripEnabled(false);
  staBar->showMessage("Ready");
  auto* checks = new QHBoxLayout(grpStatus);
  for (QCheckBox* box : Groups()) {
    // The boxes only report progress: mouse and focus are kept away, yet they are not greyed as
    // disabled ones would be.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    checks->addWidget(box);
  }
  auto* number = new QHBoxLayout;
  number->addWidget(lblNumber);
  number->addWidget(edtNumber);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdBackup);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblWarning);
  layout->addWidget(memMsg);
  layout->addLayout(number);
  layout->addWidget(grpStatus);
  layout->addWidget(gauPrg);
  layout->addLayout(buttons);
  layout->addWidget(staBar);
  connect(edtNumber, &QLineEdit::textChanged, this, [this] { edtNumberChange(); });
  connect(cmdBackup, &QPushButton::clicked, this, [this] { cmdBackupClick(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmReset::FormShow() {
  // Only a backup made from this form opens the way.
  Globals().gBackupDone = false;
  BackupMade_ = false;
  // Padded with zeros to six digits, so a drawn 42 is shown, and must be typed, as "000042".
  Number_ = QString("%1").arg(Environment().Random(999999), 6, 10, QChar('0'));
  lblNumber->setText("Type The Number <b><font color=\"#FF0000\">" + Number_ +
                     "</font></b> To Confirm:");
  Globals().gDataSaved = false;
  edtNumber->setFocus();
}

// Runs after each keystroke and after a backup, so the two conditions may be met in either order.
void TfrmReset::edtNumberChange() {
  cmdOK->setEnabled(BackupMade_ && edtNumber->text() == Number_);
}

void TfrmReset::cmdBackupClick() {
  if (CheckModuleAccess(TfrmBackup::kBackup, false)) {
    ui::ShowModalForm<TfrmBackup>(TfrmBackup::kBackup);
    // gBackupDone was cleared in FormShow, so true here means that the backup form opened from
    // this one did its work; a cancelled backup leaves Start disabled.
    if (Globals().gBackupDone) {
      BackupMade_ = true;
      QFont font = cmdBackup->font();
      font.setBold(false);
      cmdBackup->setFont(font);
      edtNumberChange();
    }
  }
  edtNumber->setFocus();
}

void TfrmReset::cmdOKClick() {
  // In a remote session the form closes without touching data, and gDataSaved stays false from
  // FormShow.
  if (Globals().gRemoteSession) {
    ui::ShowWarning(this, kServerDataText);
    reject();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  staBar->showMessage("Preparing Files...");
  cmdOK->setEnabled(false);
  cmdCancel->setEnabled(false);
  // The callbacks call processEvents, which would otherwise let clicks and keys reach the form in
  // the middle of the reset. Start was disabled by itself as well, so it stays disabled when the
  // form is enabled again.
  setEnabled(false);
  bool done = false;
  std::string cause;
  try {
    TDataReset reset;
    reset.OnStatus = [this](const std::string& status) {
      staBar->showMessage(QString::fromStdString(status));
      QApplication::processEvents();
    };
    // Groups are counted from 0 in the order of Groups(): with five of them, group 0 gives 1 * 100
    // / 5 = 20 percent and group 4 gives 100.
    reset.OnGroupDone = [this](size_t group) {
      Groups()[group]->setChecked(true);
      gauPrg->setValue(static_cast<int>((group + 1) * 100 / Groups().size()));
      QApplication::processEvents();
    };
    reset.Run();
    done = true;
  } catch (const std::exception& error) {
    cause = error.what();
  }
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  cmdCancel->setEnabled(true);
  gauPrg->setValue(0);
  if (done) {
    Globals().gShowReset = false;
    staBar->showMessage("Completed");
    ui::ShowInformation(
        this, "The reset process has completed successfully and LUMEN Payroll+ will now close");
  } else {
    // The groups were emptied in one transaction that was rolled back:
    // none of them is done.
    for (QCheckBox* box : Groups()) box->setChecked(false);
    staBar->showMessage("Error");
    ui::ShowWarning(this, QString::fromStdString(
                              "The reset process could not be carried out at this time. Please "
                              "try again later.\r\n" +
                              cause));
  }
  // Clearing the text runs edtNumberChange, which keeps Start disabled. After a failure the drawn
  // number and BackupMade_ still hold, so a new try needs only the number typed again.
  edtNumber->clear();
  staBar->clearMessage();
  if (done) {
    // Set only on success; the caller reads it as the sign to close the program.
    Globals().gDataSaved = true;
    accept();
  } else {
    edtNumber->setFocus();
  }
}

}  // namespace lumen
