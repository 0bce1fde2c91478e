// Recomputing the employees' leave entitlements from their service: the
// year is asked (the payroll year at first) and the computation is core's.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "ui/button.h"
#include "ui/forms.h"

namespace lumen {

class TfrmRecalclve : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmRecalclve(QWidget* parent = nullptr);

  QGroupBox* grpCriteria = new QGroupBox("Criteria", this);
  QLabel* lblYear = new QLabel("C&urrent Payroll Year:", grpCriteria);
  QSpinBox* spnYear = new QSpinBox(grpCriteria);
  QPlainTextEdit* memMsg = new QPlainTextEdit(this);
  QLabel* staMsg = new QLabel("Ready", this);
  ui::TButton* cmdOK = new ui::TButton("&Start", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  void FormShow() override;

 private:
  void cmdOKClick();
  void SetWorking(bool working);
};

}  // namespace lumen
