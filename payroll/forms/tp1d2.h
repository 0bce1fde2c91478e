// The TP1 line form: adds, changes or shows one line of a TP1 header's
// working list (a relief or claim code, an amount, remarks, and for
// EDUMEDINS the medical-insurance flag), checking the amount against the
// code's limits and the employee's stored lines of the year. Nothing is
// stored here: the header form stores the list.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "payroll/tp1claims.h"
#include "ui/button.h"
#include "ui/changetracker.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"

namespace lumen {

class TfrmTp1d2 : public ui::TForm {
  Q_OBJECT

 public:
  // `number` is the line to change or show (0 when adding).
  TfrmTp1d2(TTp1Lines& lines, const TTp1Header& header, int32_t number, QWidget* parent = nullptr);

  QLineEdit* edtCode = new QLineEdit(this);
  QLineEdit* edtAmt = new QLineEdit(this);
  QLabel* lblAnnual = new QLabel(this);
  QLabel* lblLimittype = new QLabel(this);
  QLabel* lblExpdate = new QLabel(this);
  QLabel* lblYtdamt = new QLabel(this);
  QLabel* lblYtdcount = new QLabel(this);
  QPlainTextEdit* memFulldesc = new QPlainTextEdit(this);
  QCheckBox* chkIsmedins = new QCheckBox("Medical Insurance", this);
  QCheckBox* chkRemarks = new QCheckBox("&Remarks", this);
  QPlainTextEdit* memRemarks = new QPlainTextEdit(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

  ui::TFieldMarks& Marks() { return Marks_; }

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;

 private:
  bool TaxExempt() const { return Tag() / 1000 == 802; }
  int SubCode() const { return Tag() % 100; }
  void StartLine();
  void ShowLine();
  void edtCodeExit();
  void edtAmtExit();
  void cmdOKClick();
  void UpdateCaption();

  TTp1Lines& Lines_;
  TTp1Header Header_;
  TTp1Line Line_;
  TTaxCode Code_;
  TCodeYearToDate Ytd_;
  ui::TFieldMarks Marks_;
  ui::TChangeTracker Tracker_;
  int Added_ = 1;
  bool Closing_ = false;
};

}  // namespace lumen
