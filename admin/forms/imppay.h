// The import form "Import Branch Data" of the main office: after "YES" is
// typed it merges a branch's export archive into the main office's data
// (TBranchImport, all or nothing), telling each step in its log.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>

#include "ui/button.h"
#include "ui/forms.h"

namespace lumen {

class TfrmImppay : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmImppay(QWidget* parent = nullptr);

  QLabel* lblExplanation = new QLabel(this);
  QLineEdit* edtFilename = new QLineEdit(this);
  QLineEdit* edtYes = new QLineEdit(this);
  QPlainTextEdit* memStatus = new QPlainTextEdit(this);
  ui::TButton* cmdBackup = new ui::TButton("Backup", this);
  ui::TButton* cmdOK = new ui::TButton("&Start", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  QStatusBar* staBar = new QStatusBar(this);
  QProgressBar* gauPrg = new QProgressBar(this);

 protected:
  void FormShow() override;

 private:
  bool edtFilenameExit();
  void edtYesChange();
  void cmdBackupClick();
  void cmdOKClick();
  void SetControlsEnabled(bool enabled);
};

}  // namespace lumen
