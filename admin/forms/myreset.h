// The reset form "Reset Data Files": after a backup made from the form
// itself and a drawn six-digit number typed back, it empties the company's
// working data (TDataReset, all groups or none), ticking each group as it
// goes, and tells the caller through gDataSaved that the program must close.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <array>

#include "ui/button.h"
#include "ui/forms.h"

namespace lumen {

class TfrmReset : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmReset(QWidget* parent = nullptr);

  QPlainTextEdit* memMsg = new QPlainTextEdit(this);
  QLabel* lblWarning = new QLabel("W A R N I N G", this);
  QLabel* lblNumber = new QLabel(this);
  QLineEdit* edtNumber = new QLineEdit(this);
  QGroupBox* grpStatus = new QGroupBox("Reset Completion Status", this);
  QCheckBox* chkEmpdata = new QCheckBox("Employees", grpStatus);
  QCheckBox* chkPayroll = new QCheckBox("Payroll", grpStatus);
  QCheckBox* chkAdvances = new QCheckBox("Advances / Leave", grpStatus);
  QCheckBox* chkClaims = new QCheckBox("Claims", grpStatus);
  QCheckBox* chkMisc = new QCheckBox("Miscellaneous", grpStatus);
  ui::TButton* cmdBackup = new ui::TButton("&Backup", this);
  ui::TButton* cmdOK = new ui::TButton("&Start", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  QProgressBar* gauPrg = new QProgressBar(this);
  QStatusBar* staBar = new QStatusBar(this);

  // The drawn number as it must be typed.
  const QString& Number() const { return Number_; }

 protected:
  void FormShow() override;

 private:
  void edtNumberChange();
  void cmdBackupClick();
  void cmdOKClick();
  std::array<QCheckBox*, 5> Groups() const {
    return {chkEmpdata, chkPayroll, chkAdvances, chkClaims, chkMisc};
  }

  QString Number_;
  bool BackupMade_ = false;
};

}  // namespace lumen
