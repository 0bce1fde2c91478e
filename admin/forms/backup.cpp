/*
 * One dialog serves backup, restore and export, told apart by Tag, which must be set before the
 * form is shown. FormShow proposes a file name, and cmdOKClick closes the program's tables, runs
 * the work on the user interface thread and opens two tables again. Result_ starts false, turns
 * true only when the work has returned without an error, and is passed to the caller in
 * gBackupDone.
 */
#include "admin/forms/backup.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "admin/backuptexts.h"
#include "admin/databackup.h"
#include "admin/datarestore.h"
#include "core/datamodu.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Closes the program's tables and lets the session drop its connections, so
// that every table file is free of this workstation.
void CloseEverything() {
  // The tables are closed before the connections are dropped. Without the data module there are
  // none of its tables to close.
  if (dtaMod != nullptr) OpenTables("all", false, false);
  tolvan::DefaultSession().DropConnections();
}

}  // namespace

TfrmBackup::TfrmBackup(QWidget* parent) : TForm(parent) {
  setWindowTitle("Backup Data Files");
  lblFilename->setBuddy(edtFilename);
  edtFilename->setMinimumWidth(380);
  lblWarning->setStyleSheet("color: #FF0000; font-weight: bold;");
  lblWarning->hide();
  pgbProgress->setRange(0, 100);
  pgbProgress->setValue(0);
  // Only export starts this timer; after one second it does the same as a click on OK.
  tmrStart->setInterval(1000);
  tmrStart->setSingleShot(true);
  auto* file = new QHBoxLayout;
  file->addWidget(lblFilename);
  file->addWidget(edtFilename);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(file);
  layout->addWidget(lblWarning);
  layout->addWidget(lblStatus);
  layout->addWidget(staFilename);
  layout->addWidget(pgbProgress);
  layout->addLayout(buttons);
  connect(edtFilename, &QLineEdit::editingFinished, this, [this] { edtFilenameExit(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(tmrStart, &QTimer::timeout, this, [this] { cmdOKClick(); });
}

std::string TfrmBackup::DefaultName() const {
  return JoinFolder(Globals().gDataFolder, TimestampedZipName("PAYBACK"));
}

// Clears the outcome of an earlier run first, so a dialog that is cancelled leaves gBackupDone
// false.
void TfrmBackup::FormShow() {
  Globals().gBackupDone = false;
  Result_ = false;
  Processed_ = 0;
  if (Tag() == kExport) {
    setWindowTitle("Export Payroll Data");
    lblFilename->setText("Export &File:");
    edtFilename->setText(Q(Globals().gExportArchiveName));
    tmrStart->start();
    return;
  }
  if (Tag() == kRestore) setWindowTitle("Restore Data Files");
  edtFilename->setText(Q(DefaultName()));
  if (Tag() == kRestore) {
    try {
      tolvan::TTOLVANTable prefer;
      prefer.SetSessionName("Default");
      prefer.SetDatabaseName("MyData");
      prefer.SetTableName("prefer");
      prefer.Open();
      const std::string last = prefer.FieldByName("lastbackupfile")->AsString();
      // The remembered file is proposed only if it still exists; otherwise the default name stays
      // in the field.
      if (!last.empty() && std::filesystem::exists(last)) edtFilename->setText(Q(last));
    } catch (const std::exception&) {
      // Without the settings row the default name stays.
    }
    // Checks the proposed name at once, so OK is disabled from the start when there is no such
    // file to restore.
    edtFilenameExit();
  }
  edtFilename->setFocus();
}

// An emptied field gets the default name back. Only a restore needs the file to exist; a backup or
// export creates it, so OK stays enabled for them.
void TfrmBackup::edtFilenameExit() {
  if (edtFilename->text().trimmed().isEmpty()) edtFilename->setText(Q(DefaultName()));
  bool passes = true;
  if (Tag() == kRestore) passes = std::filesystem::exists(edtFilename->text().toStdString());
  edtFilename->setToolTip(passes ? QString() : "Backup file not found");
  edtFilename->setStyleSheet(passes ? QString() : "background-color: yellow;");
  cmdOK->setEnabled(passes);
}

// Percent 0 marks the start of a member and 100 its end. The work runs on this thread, so without
// processEvents the window would not repaint until it was over.
void TfrmBackup::MemberProgress(const std::string& member, int percent) {
  if (percent == 0) staFilename->setText(Q(member).toUpper());
  pgbProgress->setValue(percent);
  if (percent == 100) ++Processed_;
  QApplication::processEvents();
}

void TfrmBackup::cmdOKClick() {
  if (Globals().gRemoteSession) {
    ui::ShowWarning(this, kServerDataText);
    reject();
    return;
  }
  // A click on OK during the first second of an export would otherwise be followed by a second run
  // from the timer.
  tmrStart->stop();
  const std::string target = edtFilename->text().toStdString();
  // Only a backup asks before overwriting: a restore just reads the file, and an export starts
  // without the user.
  if (Tag() == kBackup && std::filesystem::exists(target) &&
      !ui::Confirm(this, "Are you sure you want to overwrite the backup file?")) {
    edtFilename->setFocus();
    return;
  }
  const char* mode = Tag() == kRestore ? "Restore" : Tag() == kExport ? "Export" : "Backup";
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Progress reports process events during the work, so a second OK or a Cancel could arrive in
  // the middle; both buttons are put out of reach first. The target was copied above, so later
  // typing does not change it.
  cmdOK->hide();
  cmdCancel->setEnabled(false);
  lblWarning->setText(QString("* WARNING * Do Not Interrupt %1!").arg(mode));
  lblWarning->show();
  Processed_ = 0;
  lblStatus->setText("Processing File");
  QApplication::processEvents();
  if (Tag() == kRestore) {
    RunRestore(target);
  } else {
    RunBackup(Tag() == kExport, target);
  }
  try {
    if (dtaMod != nullptr) OpenTables("prefer,planner", true, false);
  } catch (const std::exception&) {
    // The caller opens what it needs; a table that will not open here is
    // reported there.
  }
  QApplication::restoreOverrideCursor();
  cmdCancel->setEnabled(true);
  // The dialog is accepted after a failure too, so the caller must go by gBackupDone and not by
  // the dialog's result.
  Globals().gBackupDone = Result_;
  // The main window shows the new last backup.
  if (Result_) Globals().gStatusBarStale = true;
  accept();
}

// An error leaves Result_ false and its text becomes the cause shown. A finished export shows no
// message and is not recorded as the last backup.
void TfrmBackup::RunBackup(bool exportMode, const std::string& target) {
  std::string cause;
  int count = 0;
  try {
    CloseEverything();
    TDataBackup backup;
    backup.OnProgress = [this](const std::string& m, int p) { MemberProgress(m, p); };
    count = backup.Run(target);
    Result_ = true;
  } catch (const std::exception& error) {
    cause = error.what();
  }
  // Given back before the messages, so that they do not appear under the wait cursor.
  QApplication::restoreOverrideCursor();
  if (!Result_) {
    ui::ShowError(this, Q(BackupFailedText(exportMode, cause)));
  } else if (!exportMode) {
    RecordLastBackup(target);
    ui::ShowInformation(this, Q(BackupDoneText(count)));
  }
}

// Tables in use get their own message with their number, so the user knows to have them closed;
// any other error is reported as a damaged archive. The handler for ERestoreError has to come
// first, since the general one would take it as well.
void TfrmBackup::RunRestore(const std::string& target) {
  try {
    CloseEverything();
    TDataRestore restore;
    restore.OnProgress = [this](const std::string& m, int p) { MemberProgress(m, p); };
    const int count = static_cast<int>(restore.Run(target).size());
    Result_ = true;
    QApplication::restoreOverrideCursor();
    ui::ShowInformation(this, Q(RestoreDoneText(count)));
  } catch (const ERestoreError& error) {
    QApplication::restoreOverrideCursor();
    ui::ShowError(this, Q(error.Kind == ERestoreError::TKind::InUse
                              ? RestoreInUseText(error.InUse, error.what())
                              : RestoreDamagedText(error.what())));
  } catch (const std::exception& error) {
    QApplication::restoreOverrideCursor();
    ui::ShowError(this, Q(RestoreDamagedText(error.what())));
  }
}

// The settings row remembers a backup that was made, never one that failed
// or was cancelled.
void TfrmBackup::RecordLastBackup(const std::string& target) {
  // The backup is already made by now, so a failure here is a warning and leaves Result_ true.
  try {
    tolvan::TTOLVANTable prefer;
    prefer.SetSessionName("Default");
    prefer.SetDatabaseName("MyData");
    prefer.SetTableName("prefer");
    prefer.Open();
    // With no settings row there is nothing to edit, and none is added.
    if (prefer.Eof()) return;
    prefer.Edit();
    prefer.FieldByName("lastbackupfile")->SetAsString(target);
    prefer.FieldByName("lastbackupdate")->SetAsDateTime(Environment().Now());
    prefer.Post();
  } catch (const std::exception& error) {
    ui::ShowWarning(this,
                    Q("The last backup could not be recorded.\r\n" + std::string(error.what())));
  }
}

// An error here is dropped, so that it does not keep the form from closing.
void TfrmBackup::FormClose() {
  try {
    EnsureDataFolderCurrent();
  } catch (const std::exception&) {
  }
}

}  // namespace lumen
