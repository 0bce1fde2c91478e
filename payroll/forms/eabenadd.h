// The benefits-in-kind record form: adds, changes or shows one employee's
// BIK and VOLA of a month on three pages. Its year follows its month, and
// the save refuses a second row of the employee and month even when another
// workstation stored it after the fields were checked. Shown, it moves over
// the browser's rows with its navigator.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <string>
#include <vector>

#include "core/forms/recordform.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/navigator.h"

namespace lumen {

class TfrmEabenadd : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmEabenadd(QWidget* parent = nullptr);

  QLineEdit* edtEno = new QLineEdit(this);
  QLabel* lblEname = new QLabel(this);
  ui::TDBSpinEdit* spnMonthyear = new ui::TDBSpinEdit(this);
  QTabWidget* pagCtrl = new QTabWidget(this);
  // One edit per amount field, in the order of kBenefitAmounts.
  std::vector<ui::TDBEdit*> edtAmounts;
  ui::TDBEdit* edtResidadd = nullptr;
  ui::TDBEdit* edtCartype = nullptr;
  ui::TDBEdit* edtCarmodel = nullptr;
  ui::TDBEdit* edtCaryear = nullptr;
  ui::TDBDateEdit* datCardate = nullptr;
  ui::TDBEdit* edtBikdesc = nullptr;
  ui::TDBDateEdit* datGratuityfrom = nullptr;
  ui::TDBDateEdit* datGratuityto = nullptr;
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdNext = new ui::TButton("&Next", this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

  ui::TDBEdit* Amount(const std::string& field) const;

 protected:
  TMode ModeFromTag(int tag) const override;
  void FormShow() override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override { return "BIK/VOLA"; }
  QWidget* FirstField() const override { return edtEno; }
  TRecordStatement Statement() const override { return {}; }
  TSaveResult SaveRow() override;
  void RowSaved(const TSaveResult& result) override;
  QString SaveFailedText() const override { return FailText_; }

 private:
  // The row's employee and month into the fields not bound to it.
  void ShowRowKeys();
  void dbNavClick();
  void edtEnoExit();
  void spnMonthyearExit();
  void CheckMonth(QWidget* field);
  void AmountExit(size_t index);
  void GratuityDatesExit(bool fromLeft);

  int32_t Erecno_ = 0;
  QString FailText_;
};

}  // namespace lumen
