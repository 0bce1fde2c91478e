// The PCB 2 record form: one employee's PCB and CP38 of a year, month by
// month from the pay rows, with the references and dates of each
// remittance, and up to three deductions for the previous year's income.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <array>

#include "payroll/forms/taxrecordform.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/dbtext.h"
#include "ui/navigator.h"

namespace lumen {

class TfrmPcb2 : public TTaxRecordForm {
  Q_OBJECT

 public:
  explicit TfrmPcb2(QWidget* parent = nullptr);

  QGroupBox* grpHeader = new QGroupBox(this);
  ui::TDBSpinEdit* spnYear = new ui::TDBSpinEdit(grpHeader);
  ui::TDBEdit* edtEno = new ui::TDBEdit(grpHeader);
  ui::TDBText* lblEname = new ui::TDBText(grpHeader);
  QTabWidget* pagCtrl = new QTabWidget(this);
  // Per month January..December.
  std::array<ui::TDBText*, 12> lblPcbamt{}, lblCp38amt{};
  std::array<ui::TDBEdit*, 12> edtPcbrct{}, edtCp38rct{};
  std::array<ui::TDBDateEdit*, 12> datPcbdate{}, datCp38date{};
  ui::TDBText* lblPcbtotal = nullptr;
  ui::TDBText* lblCp38total = nullptr;
  // The previous-year lines 1..3.
  std::array<ui::TDBEdit*, 3> edtInctype{}, edtPcbamt{}, edtRct{};
  std::array<ui::TDBSpinEdit*, 3> spnMonth{}, spnLineYear{};
  std::array<ui::TDBDateEdit*, 3> datDate{};
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  TMode ModeFromTag(int tag) const override;
  void FormShow() override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override { return "PCB 2 Data"; }
  QWidget* FirstField() const override { return spnYear; }
  TTaxWriteResult Write() override;
  void TellOpener() override;
  void Refused(const std::string& message) override;

 private:
  void edtEnoExit();
  void spnYearExit();
  void SyncPreviousYear();
  void DuplicateCheck(QWidget* field);
  void MonthExit(int month, bool cp38, bool date);
  void LineExit(int line);
  bool Blank(QWidget* field) const;

  // The year whose pay rows the shown amounts are.
  int FilledYear_ = 0;
};

}  // namespace lumen
