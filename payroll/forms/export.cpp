/*
 * Runs an export to files in a folder the user chooses. The form's tag selects the kind of export,
 * so it must be set before the form is shown; FormShow then reads the stored settings for that
 * kind. The OK button checks the folder again, locks the form while WriteExportFiles works and
 * reports the outcome. The form closes by itself only after a success, and FormClose keeps a
 * usable folder for the next time.
 */
#include "payroll/forms/export.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/amountwords.h"
#include "core/feedback.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "payroll/runlock.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/text.h"

namespace lumen {

TfrmExport::TfrmExport(QWidget* parent) : TForm(parent) {
  setWindowTitle("Create Socso Export File");
  lblFilename2->hide();
  staFilename2->hide();
  lblDir->setBuddy(dirEdit);
  dirEdit->SetDialogText("Select Directory");
  dirEdit->setMinimumWidth(360);
  auto* names = new QHBoxLayout;
  names->addWidget(staFilename);
  names->addWidget(lblFilename2);
  names->addWidget(staFilename2);
  names->addStretch();
  auto* fields = new QGridLayout(grpCriteria);
  fields->addWidget(lblFilename, 0, 0);
  fields->addLayout(names, 0, 1);
  fields->addWidget(lblDir, 1, 0);
  fields->addWidget(dirEdit, 1, 1);
  fields->addWidget(lblMonthyear, 2, 0);
  fields->addWidget(staMonthyear, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  staBar->AddPanel(0, "Ready");
  gauPrg->setTextVisible(false);
  gauPrg->setValue(0);
  gauPrg->setFixedWidth(160);
  gauPrg->show();
  auto* layout = new QVBoxLayout(this);
  // Holds the form at the size its contents need, so it grows by itself when FormShow reveals the
  // second file name.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(grpCriteria);
  layout->addLayout(buttons);
  layout->addWidget(staBar);
  layout->setContentsMargins(8, 8, 8, 0);
  Marks_.AddButton(cmdOK);
  ui::TEnterMovesOn::Install(this);
  dirEdit->OnEnter = [this] { dirEditEnter(); };
  dirEdit->OnExit = [this] { dirEditExit(); };
  // Picking a folder in the dialog is checked just as leaving the field is.
  dirEdit->OnPicked = [this] { dirEditExit(); };
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

QString TfrmExport::DataFolder() const {
  return QFile::decodeName(Globals().gDataFolderVar.c_str());
}

void TfrmExport::FormShow() {
  THourglass hourglass(Feedback());
  Mode_ = ExportModeOf(Tag());
  setWindowTitle(Mode_.Caption);
  TExportSettings settings;
  try {
    settings = ReadExportSettings(Mode_.Kind);
  } catch (const std::exception& error) {
    ui::ShowError(this, ui::ToQt(error.what()));
    // The form is still being shown here, so the closing is queued for the event loop and happens
    // once FormShow has returned.
    QTimer::singleShot(0, this, [this] { reject(); });
    return;
  }
  staFilename->setText(ui::ToQt(settings.FileName));
  if (Mode_.TwoFiles) {
    lblFilename->setText("File Names:");
    staFilename2->setText(ui::ToQt(settings.FileName2));
    lblFilename2->show();
    staFilename2->show();
  }
  dirEdit->setText(settings.Folder.empty() ? DataFolder() : ui::ToQt(settings.Folder));
  staMonthyear->setText(ui::ToQt(YearMonthName(settings.MonthYear)));
  dirEdit->setFocus();
}

void TfrmExport::dirEditEnter() { Marks_.Clear(dirEdit); }

// An emptied field falls back to the data folder before the check, so only a folder that does not
// exist is marked. An empty message removes the mark.
void TfrmExport::dirEditExit() {
  if (dirEdit->text().isEmpty()) dirEdit->setText(DataFolder());
  Marks_.Set(dirEdit, QFileInfo(dirEdit->text()).isDir() ? QString() : "Directory does not exist");
}

// OnProgress takes text and position together, so SetStatus adds the gauge's current value and
// SetGauge the current text.
void TfrmExport::SetStatus(const QString& text) {
  staBar->SetPanelText(kStatusPanel, text);
  if (OnProgress) OnProgress(text, gauPrg->value());
}

void TfrmExport::SetGauge(int position) {
  gauPrg->setValue(position);
  if (OnProgress) OnProgress(staBar->Panel(kStatusPanel)->text(), position);
}

// Undoes the locking in cmdOKClick. Both buttons were disabled on their own, and enabling the form
// alone would leave them so. OK comes back only when no field is marked.
void TfrmExport::RestoreControls() {
  gauPrg->setRange(0, 100);
  SetGauge(0);
  setEnabled(true);
  cmdCancel->setEnabled(true);
  cmdOK->setEnabled(Marks_.Count() == 0);
  SetStatus("Ready");
}

// Failures are collected as a text and an icon and shown only after the controls are restored and
// the hourglass is gone. An empty text with written set means success.
void TfrmExport::cmdOKClick() {
  dirEditExit();  // the folder may have gone since it was left
  if (Marks_.Count() > 0) return;
  QString failure;
  ui::TMsgIcon failureIcon = ui::TMsgIcon::Error;
  bool written = false;
  {
    THourglass hourglass(Feedback());
    cmdOK->setEnabled(false);
    cmdCancel->setEnabled(false);
    setEnabled(false);
    SetStatus(Mode_.ExtractingText);
    try {
      const TExportOutcome outcome =
          WriteExportFiles(Mode_.Kind, QFile::encodeName(dirEdit->text()).toStdString(),
                           [this](int32_t position) { SetGauge(position); });
      const std::vector<std::string>& paths = outcome.Result.Paths;
      if (outcome.Busy) {
        failure = kPayrollBusyMessage;
        failureIcon = ui::TMsgIcon::Warning;
      } else if (paths.empty()) {
        failure = ui::ToQt(outcome.Result.Warning);
        failureIcon = ui::TMsgIcon::Warning;
      } else {
        // The returned paths are looked up on disk before success is reported. Where two files are
        // written, one missing file is enough to fail.
        bool exist = true;
        for (const std::string& path : paths)
          exist = exist && QFileInfo::exists(QFile::decodeName(path.c_str()));
        if (!exist) {
          failure = Mode_.TwoFiles ? "Export files could not be created"
                                   : "Export file could not be created";
        } else {
          SetStatus("Completed");
          // The message box has this form as its parent, so the form is enabled first. Its two
          // buttons stay disabled until RestoreControls.
          setEnabled(true);
          ui::ShowInformation(
              this, Mode_.TwoFiles ? "Files created successfully" : "File created successfully");
          written = true;
        }
      }
    } catch (const EStatFileError& error) {
      // This error is shown as a warning, while other exceptions keep the Error icon set at the
      // start.
      failure = ui::ToQt(error.what());
      failureIcon = ui::TMsgIcon::Warning;
    } catch (const std::exception& error) {
      failure = QString::fromLocal8Bit(error.what());
    }
    // Reached after a success and after the caught failures alike, and before accept(): FormClose
    // reads a disabled OK button as an invalid folder and would not keep it.
    RestoreControls();
  }
  if (!failure.isEmpty()) {
    if (failureIcon == ui::TMsgIcon::Warning)
      ui::ShowWarning(this, failure);
    else
      ui::ShowError(this, failure);
  }
  if (written)
    accept();
  else
    dirEdit->setFocus();
}

void TfrmExport::FormClose() {
  // A folder marked invalid, or gone, is not kept.
  if (!cmdOK->isEnabled() || !QFileInfo(dirEdit->text()).isDir()) return;
  // Compared again after a round trip through the stored encoding; a text that comes back
  // different is dropped.
  const QString folder = dirEdit->text();
  const std::string stored = ui::FromQt(folder);
  // A folder Windows-1252 cannot spell is not kept: it would name another.
  if (ui::ToQt(stored) != folder) return;
  try {
    (void)StoreExportFolder(stored);
  } catch (const std::exception& error) {
    // A failure to store the folder is only reported. The files already written are unaffected.
    ui::ShowError(
        this, "The export folder could not be kept for the next time: " + ui::ToQt(error.what()));
  }
}

}  // namespace lumen
