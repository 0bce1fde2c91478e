// The form "Remove Archived Payroll By Employee": every archived pay record
// of one employee (with their other-income lines) is deleted at once, after
// the employee number is accepted and a drawn six-digit number is typed
// back; the form stays open for further employees.
#pragma once

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <cstdint>
#include <string>

#include "ui/button.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"
#include "ui/htmllabel.h"

namespace lumen {

class TfrmRemarcpay : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmRemarcpay(QWidget* parent = nullptr);

  // The drawn number as it must be typed.
  const std::string& Number() const { return Number_; }
  // The employee the number last left in edtEno found (0: none).
  int32_t EmployeeRecord() const { return Erecno_; }

  ui::THtmlLabel* lblWarning = new ui::THtmlLabel(this);
  QLabel* lblEno = new QLabel("Emp. No. (F2):", this);
  QLineEdit* edtEno = new QLineEdit(this);
  QLabel* lblEname = new QLabel(this);
  ui::THtmlLabel* lblNumber = new ui::THtmlLabel(this);
  QLineEdit* edtNumber = new QLineEdit(this);
  ui::TButton* cmdOK = new ui::TButton("&Remove", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  QStatusBar* staBar = new QStatusBar(this);
  QProgressBar* gauPrg = new QProgressBar(this);

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Empties the fields, forgets the employee and draws a new number.
  void ResetFields();
  void edtEnoExit();
  void edtNumberChange();
  void cmdOKClick();

  ui::TFieldMarks Marks_;
  std::string Number_;
  int32_t Erecno_ = 0;
};

}  // namespace lumen
