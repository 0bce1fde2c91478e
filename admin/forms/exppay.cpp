/*
 * Exports the company data through the backup form and then prepares an email for it. FormShow
 * puts the archive's path into a global, which the backup form in export mode writes to and the
 * mail step reads again. Start runs the export modally; only if gBackupDone is set afterwards does
 * it start a one-second timer, whose handler tells where the file lies and opens the mail link.
 */
#include "admin/forms/exppay.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "admin/exportmail.h"
#include "admin/forms/backup.h"
#include "core/emailcheck.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "ui/dialogs.h"
#include "ui/launcher.h"

namespace lumen {

TfrmExppay::TfrmExppay(QWidget* parent) : TForm(parent) {
  setWindowTitle("Export Payroll Data");
  auto* group = new QGroupBox("Message", this);
  lblMessage->setParent(group);
  lblMessage->setTextFormat(Qt::RichText);
  lblMessage->setWordWrap(true);
  lblMessage->setText(
      "This module exports LUMEN Payroll+ data for use by the main office. After it has been "
      "exported, your email client will called up (if possible) and you can then attach and email "
      "the file to your main office.<br><br><b><font color=\"#FF0000\">IMPORTANT</font></b>: Make "
      "sure that you are the <b>only</b> person using LUMEN Payroll+ before exporting the payroll "
      "data.");
  (new QVBoxLayout(group))->addWidget(lblMessage);
  // The name is shown for information only; the export takes the path from the global, not from
  // this field.
  staFilename->setReadOnly(true);
  staFilename->setMinimumWidth(360);
  // 1000 milliseconds, fired once for each start, so one export leads to one mail step.
  tmrTimer->setInterval(1000);
  tmrTimer->setSingleShot(true);
  staBar->setSizeGripEnabled(false);
  staBar->showMessage("Ready");
  auto* fields = new QFormLayout;
  fields->addRow("Export File Name:", staFilename);
  auto* email = new QLabel("&Email Address:", this);
  email->setBuddy(edtEmailto);
  fields->addRow(email, edtEmailto);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->addWidget(staBar);
  connect(edtEmailto, &QLineEdit::editingFinished, this, [this] { edtEmailtoExit(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(tmrTimer, &QTimer::timeout, this, [this] { tmrTimerTimer(); });
}

void TfrmExppay::FormShow() {
  try {
    tolvan::TTOLVANTable prefer;
    prefer.SetSessionName("Default");
    prefer.SetDatabaseName("MyData");
    prefer.SetTableName("prefer");
    prefer.Open();
    // An exception in this block leaves the address empty and the form usable.
    edtEmailto->setText(QString::fromStdString(prefer.FieldByName("coemail")->AsString()));
  } catch (const std::exception&) {
    // Without the settings row the user types the address.
  }
  // For the data folder /data/acme this gives /data/acme/LMNWGEXP.ZIP. It must be set before Start
  // can be clicked.
  Globals().gExportArchiveName = JoinFolder(Globals().gDataFolder, "LMNWGEXP.ZIP");
  staFilename->setText(QString::fromStdString(Globals().gExportArchiveName));
  edtEmailto->setFocus();
}

void TfrmExppay::edtEmailtoExit() {
  const std::string address = edtEmailto->text().toStdString();
  // The hint decides everything below: empty means valid, otherwise it becomes the tool tip, turns
  // the field yellow and disables Start. Blank is tested first so that it gets its own text
  // instead of the format message.
  QString hint;
  if (address.empty()) {
    hint = "Email cannot be blank";
  } else if (!IsValidEmail(address)) {
    hint = "Email is not in the valid format";
  }
  edtEmailto->setToolTip(hint);
  edtEmailto->setStyleSheet(hint.isEmpty() ? QString() : "background-color: yellow;");
  cmdOK->setEnabled(hint.isEmpty());
}

void TfrmExppay::cmdOKClick() {
  staBar->showMessage("Exporting Payroll Data...");
  ui::ShowModalForm<TfrmBackup>(TfrmBackup::kExport);
  staBar->showMessage("Ready");
  // The modal call has returned by now, so the flag tells how this export ended. After a failure
  // no mail is offered.
  if (Globals().gBackupDone) tmrTimer->start();
}

void TfrmExppay::tmrTimerTimer() {
  // Matters when the handler is called directly while the timer is still pending: it would
  // otherwise run a second time.
  tmrTimer->stop();
  edtEmailto->setFocus();
  staBar->showMessage("Emailing File...");
  const std::filesystem::path archive(Globals().gExportArchiveName);
  // The link carries only a subject and a text, not the file, so the user has to know the name and
  // folder before the mail program opens.
  ui::ShowInformation(this, QString::fromStdString("In your email program, attach the file " +
                                                   archive.filename().string() + " from " +
                                                   archive.parent_path().string()));
  const bool started = ui::OpenDocument(QString::fromStdString(
      ExportMailLink(edtEmailto->text().toStdString(), archive.filename().string())));
  staBar->showMessage("Ready");
  // The archive stays where it is, so it can still be sent by hand.
  if (!started) ui::ShowWarning(this, "Cannot find program to send e-mail.");
}

}  // namespace lumen
