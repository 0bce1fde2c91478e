/*
 * Merges a branch's exported archive into the main office's data after a typed confirmation. The
 * import button depends on two things, the word YES and the file check, whose result is kept in
 * the file field's tool tip. The import runs in the user interface's own thread: its callbacks
 * write the log and the gauge and let events through, so the controls are disabled meanwhile. Each
 * failure is collected as text and shown once, after cursor and log are settled.
 */
#include "admin/forms/imppay.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "admin/backuptexts.h"
#include "admin/branchimport.h"
#include "admin/datarestore.h"
#include "admin/forms/backup.h"
#include "core/datamodu.h"
#include "core/filehelpers.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

constexpr const char* kAborted = "One or more errors encountered. Import process aborted.";

}  // namespace

TfrmImppay::TfrmImppay(QWidget* parent) : TForm(parent) {
  setWindowTitle("Import Branch Data");
  auto* criteria = new QGroupBox("Criteria", this);
  lblExplanation->setTextFormat(Qt::RichText);
  lblExplanation->setWordWrap(true);
  lblExplanation->setText(
      "This module imports LUMEN Payroll+ data from branches and merges them into the main "
      "office's data.<br><br><b><font color=\"#FF0000\">IMPORTANT</font></b>: Make sure that you "
      "are the <b>only</b> person using LUMEN Payroll+ and that you backup your data first before "
      "importing the branch data.");
  auto* fields = new QFormLayout(criteria);
  fields->addRow(lblExplanation);
  fields->addRow("Branch's Backup File:", edtFilename);
  edtFilename->setMinimumWidth(380);
  memStatus->setReadOnly(true);
  memStatus->setMinimumHeight(160);
  QFont bold = cmdBackup->font();
  bold.setBold(true);
  cmdBackup->setFont(bold);
  cmdOK->setEnabled(false);
  gauPrg->setRange(0, 100);
  gauPrg->setValue(0);
  gauPrg->setMaximumWidth(200);
  staBar->setSizeGripEnabled(false);
  staBar->showMessage("Ready");
  staBar->addPermanentWidget(gauPrg);
  auto* confirm = new QFormLayout;
  confirm->addRow("Type YES To Confirm:", edtYes);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdBackup);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(criteria);
  layout->addWidget(new QLabel("Status Messages:", this));
  layout->addWidget(memStatus);
  layout->addLayout(confirm);
  layout->addLayout(buttons);
  layout->addWidget(staBar);
  // The check must run first, because edtYesChange reads the tool tip it sets.
  connect(edtFilename, &QLineEdit::editingFinished, this, [this] {
    edtFilenameExit();
    edtYesChange();
  });
  // textEdited comes from typing only, so the setText here does not call this handler again.
  // Typing "yes" therefore ends as "YES", the one spelling edtYesChange accepts.
  connect(edtYes, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (text != text.toUpper()) edtYes->setText(text.toUpper());
  });
  connect(edtYes, &QLineEdit::textChanged, this, [this] { edtYesChange(); });
  connect(cmdBackup, &QPushButton::clicked, this, [this] { cmdBackupClick(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmImppay::FormShow() {
  // Folder names on this system keep their case: the name is not upper-cased.
  edtFilename->setText(QString::fromStdString(
      JoinFolder(JoinFolder(Globals().gDataFolder, "brnchdat"), "LMNWGEXP.ZIP")));
  edtFilename->setFocus();
}

// Returns true for an existing file with the extension .zip in either case: "branch.zip" passes,
// "branch.zip.bak" is refused. The tests stop at the first that fails, so one hint is shown at a
// time, and an empty hint means the name is accepted.
bool TfrmImppay::edtFilenameExit() {
  const std::filesystem::path file(edtFilename->text().toStdString());
  QString hint;
  if (file.empty()) {
    hint = "File name cannot be blank";
  } else if (!std::filesystem::exists(file)) {
    hint = "File not found";
  } else if (QString::fromStdString(file.extension().string()).toUpper() != ".ZIP") {
    hint = "Only backup files are acceptable";
  }
  edtFilename->setToolTip(hint);
  edtFilename->setStyleSheet(hint.isEmpty() ? QString() : "background-color: yellow;");
  return hint.isEmpty();
}

void TfrmImppay::edtYesChange() {
  // An unchecked name has an empty tool tip too and passes here; cmdOKClick therefore checks the
  // file again.
  cmdOK->setEnabled(edtYes->text() == "YES" && edtFilename->toolTip().isEmpty());
}

void TfrmImppay::cmdBackupClick() {
  // Withdraws the confirmation, which disables the import button through textChanged, so YES has
  // to be typed again after the backup.
  edtYes->clear();
  // The backup writes every table, the users among them: it needs its own
  // right whichever form offers it.
  if (!CheckModuleAccess(TfrmBackup::kBackup, false)) return;
  ui::ShowModalForm<TfrmBackup>(TfrmBackup::kBackup);
  // The bold type points to the backup as the step to do first; it is dropped only once a backup
  // succeeded.
  if (Globals().gBackupDone) {
    QFont font = cmdBackup->font();
    font.setBold(false);
    cmdBackup->setFont(font);
  }
  edtFilename->setFocus();
}

void TfrmImppay::SetControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{edtFilename, memStatus, cmdBackup, edtYes,
                                                          cmdOK, cmdCancel}) {
    control->setEnabled(enabled);
  }
}

void TfrmImppay::cmdOKClick() {
  // Over the database server the import is refused before anything is read, and the form closes.
  if (Globals().gRemoteSession) {
    ui::ShowWarning(this, kServerDataText);
    reject();
    return;
  }
  // The file may have gone or the name changed since the last check. Returning here leaves the
  // controls enabled, as they are disabled only below.
  if (!edtFilenameExit()) return;
  memStatus->clear();
  // The callbacks below process events during the import; with the button left enabled, a second
  // click could start another import inside the first.
  SetControlsEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  staBar->showMessage("Processing...");
  std::string failure;
  try {
    if (dtaMod != nullptr) OpenTables("all", false, false);
    TBranchImport import;
    import.OnLog = [this](const std::string& line) {
      memStatus->appendPlainText(QString::fromStdString(line));
    // Without this the new line would not be painted until the import returned.
    QApplication::processEvents();
  };
  import.OnProgress = [this](const std::string&, int percent) { gauPrg->setValue(percent);
  QApplication::processEvents();
};
import.Run(edtFilename->text().toStdString());
}  // namespace lumen
catch (const ERestoreError& error) {
  // The log gets a short line and the message box the cause, which is kept in failure until the
  // cursor is restored.
  memStatus->appendPlainText("Error = Unable to extract the backup file");
  failure = RestoreDamagedText(error.what());
}
catch (const EImportRefused& error) {
  memStatus->appendPlainText(QString("ERROR! ") + error.what());
  failure = std::string(kAborted) + "\r\n" + error.what();
}
catch (const std::exception& error) {
  // The general case has to stand last, since it would also take any type derived from
  // std::exception.
  failure = std::string(kAborted) + "\r\nNothing was imported: " + error.what();
}
// Placed after the handlers so that it runs on success and failure alike; each override cursor
// needs its own restore.
QApplication::restoreOverrideCursor();
// An empty text is the only sign of success, so each handler above must fill it.
if (failure.empty()) {
  staBar->showMessage("Completed");
  ui::ShowInformation(this, "Branch data import successfully completed");
} else {
  staBar->showMessage("Error");
  ui::ShowError(this, QString::fromStdString(failure));
}
// The result stays in the status bar while the message box is open and is replaced only after it
// is closed.
staBar->showMessage("Ready");
gauPrg->setValue(0);
// This enables the import button too. Clearing the confirmation afterwards disables it again
// through edtYesChange, so the two steps must keep this order.
SetControlsEnabled(true);
edtYes->clear();
edtFilename->setFocus();
}

}  // namespace lumen
