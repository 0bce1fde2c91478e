// The TP3 record form: one employee's pay from earlier employers of a year,
// and the button that opens his deduction claims made with them.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <array>

#include "payroll/forms/taxrecordform.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/dbtext.h"
#include "ui/navigator.h"

namespace lumen {

// Checks fields as they are left, shows a failed check as the field's tooltip and keeps Save
// disabled meanwhile. The overrides supply the record-specific steps to the base form. After a
// save while adding, another new row starts, with Save disabled until a valid employee is entered.
class TfrmTp3d : public TTaxRecordForm {
  Q_OBJECT

 public:
  explicit TfrmTp3d(QWidget* parent = nullptr);

  // Members initialise in declaration order, so a group box must stay above the fields that take
  // it as parent.
  QGroupBox* grpEmployee = new QGroupBox("Employee / Year", this);
  ui::TDBEdit* edtEno = new ui::TDBEdit(grpEmployee);
  ui::TDBSpinEdit* spnYear = new ui::TDBSpinEdit(grpEmployee);
  ui::TDBText* lblEname = new ui::TDBText(grpEmployee);
  ui::TDBText* lblIcno = new ui::TDBText(grpEmployee);
  ui::TDBText* lblEitaxno = new ui::TDBText(grpEmployee);
  ui::TDBText* lblEpassport = new ui::TDBText(grpEmployee);
  QGroupBox* grpEmployers = new QGroupBox("Previous Employer(s)", this);
  // prevemp1, prevemp1itaxno, ... prevemp3itaxno.
  std::array<ui::TDBEdit*, 6> edtEmployers;
  QGroupBox* grpPay = new QGroupBox("Previous Payroll Details", this);
  // grosspay, travelallow, ... pcb.
  std::array<ui::TDBEdit*, 10> edtAmounts;
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdDednclaim = new ui::TButton("Deduction Claims", this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  TMode ModeFromTag(int tag) const override;
  void FormShow() override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override { return "Previous Employer Details (TP3)"; }
  QWidget* FirstField() const override { return edtEno; }
  // Another workstation can store the same employee and year after the typed check, so saving can
  // still be refused; the typed values then stay.
  TTaxWriteResult Write() override;
  void TellOpener() override;
  void Refused(const std::string& message) override;

 private:
  void edtEnoExit();
  void spnYearExit();
  // Indexes pair up: 2 and 3 are employer 2's name and tax number, both filled or both empty.
  void EmployerExit(size_t index);
  // Index 0 must exceed zero; index 3 may be zero but not negative.
  void AmountExit(size_t index);
  void DuplicateCheck(QWidget* field);
  void cmdDednclaimClick();
};

}  // namespace lumen
