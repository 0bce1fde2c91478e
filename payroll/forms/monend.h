// The payroll run form: by its Tag it creates a month's payroll (200005),
// processes (200030) or re-processes (200033) the open payroll, archives it
// (200050) or clears a range of months (800705). The runs themselves are
// TPayrollRun's; the form gathers the criteria, the typed "YES" and the
// backup, and shows the progress and the outcome.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <string>

#include "payroll/payrollrun.h"
#include "ui/button.h"
#include "ui/dbdateedit.h"
#include "ui/dbspinedit.h"
#include "ui/forms.h"
#include "ui/statuspanels.h"

class QWidget;

namespace lumen {

class TfrmMonend : public ui::TForm {
  Q_OBJECT

 public:
  static constexpr int kCreateTag = 200005;
  static constexpr int kProcessTag = 200030;
  static constexpr int kReprocessTag = 200033;
  static constexpr int kMonthEndTag = 200050;
  static constexpr int kClearTag = 800705;

  // `makeCalculation` makes the pay row calculation of a processing run.
  explicit TfrmMonend(TRowCalculationFactory makeCalculation, QWidget* parent = nullptr);

  QPlainTextEdit* memMessage = new QPlainTextEdit(this);
  QLabel* staStatus = new QLabel(this);
  QGroupBox* grpCrit = new QGroupBox("Year/Month Range", this);
  QLabel* lblStarting = new QLabel("St&arting:", grpCrit);
  ui::TDBSpinEdit* spnStarting = new ui::TDBSpinEdit(grpCrit);
  QLabel* lblEnding = new QLabel("&Ending:", grpCrit);
  ui::TDBSpinEdit* spnEnding = new ui::TDBSpinEdit(grpCrit);
  QGroupBox* grpUnpaid = new QGroupBox("Unpaid Leave Dates", this);
  ui::TDBDateEdit* datUnpaid1 = new ui::TDBDateEdit(grpUnpaid);
  ui::TDBDateEdit* datUnpaid2 = new ui::TDBDateEdit(grpUnpaid);
  QLabel* lblProcdate = new QLabel("Processing Date: 99/99/9999", this);
  QGroupBox* grpCleardata = new QGroupBox("Additional Data To Clear", this);
  QCheckBox* chkAdvance = new QCheckBox("A&dvances", grpCleardata);
  QCheckBox* chkLeave = new QCheckBox("&Leave", grpCleardata);
  QCheckBox* chkClaims = new QCheckBox("Clai&ms", grpCleardata);
  QLabel* lblYes = new QLabel("Type &YES To Confirm:", this);
  QLineEdit* edtYes = new QLineEdit(this);
  ui::TButton* cmdBackup = new ui::TButton("&Backup", this);
  ui::TButton* cmdOK = new ui::TButton("&Start", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  QProgressBar* gauPrg = new QProgressBar(this);
  ui::TStatusPanels* staBar = new ui::TStatusPanels(this);
  QTimer* tmrTimer = new QTimer(this);

  // Shows a status text and lets the form repaint (at most every 50 ms,
  // no user input taken).
  void ShowStatus(const QString& text);
  void ShowGauge(int position, int maximum);

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  bool IsTag(std::initializer_list<int> tags) const;
  void SetFieldValid(QWidget* control, bool valid, const QString& message = QString());
  void ApplyStartRule();
  void SetOpenPayrollStatus();
  void SetUnpaidPeriod(const std::string& monthyear, bool asDefaults);
  void Repaint(bool always);

  void spnStartingExit(ui::TDBSpinEdit* editor);
  void spnStartingChange(ui::TDBSpinEdit* editor);
  void datUnpaid1Exit(ui::TDBDateEdit* picker);
  void edtYesChange();
  void tmrTimerTimer();
  void cmdBackupClick();
  void cmdOKClick();
  // Runs the Tag's body: true when the form is to close afterwards.
  bool RunBody();

  TRowCalculationFactory MakeCalculation_;
  int InvalidCount_ = 0;
  int DefaultYearMonth_ = 0;
  double DefaultUnpaid1_ = 0;
  double DefaultUnpaid2_ = 0;
  int BlinkCount_ = 0;
  bool OpenPayroll_ = false;
  std::string OpenMonth_;
  qint64 LastRepaint_ = -1;
};

// The menu item "Clear Payroll": refuses with "There are no payroll records
// available to clear" while payin is empty, then checks module 800705 and
// opens the form with that Tag.
void ShowClearPayroll(QWidget* parent);

// The archived payroll browser's Un-Archive: takes the latest archived
// month back after the question, with the refusals and the count as
// messages. Answers whether rows changed.
bool ShowUnarchivePayroll(QWidget* parent);

}  // namespace lumen
