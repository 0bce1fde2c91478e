// The pay record form: adds, changes or shows one payin row of the open or
// the archived payroll, with its other-income lines; the checks, totals and
// save are TPayEntry's.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <memory>

#include "core/forms/recordform.h"
#include "payroll/payentry.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/navigator.h"

namespace lumen {

// The controls are created by the member initialisers in the order they are declared, and many
// take an earlier member as parent. A group box or page must therefore stay above the controls
// placed on it; moving it below them would pass an uninitialised pointer.
class TfrmPaydet : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmPaydet(QWidget* parent = nullptr);
  ~TfrmPaydet() override;

  // Must not be called before ShowMode has run, because until then there is no entry to refer to.
  TPayEntry& Entry() { return *Entry_; }
  // False until ShowMode has read the tag, whichever payroll the form is opened for.
  bool Archived() const { return Archived_; }
  // The other-income lines as the grid shows them.
  void ShowLines();

  QGroupBox* grpHeader = new QGroupBox(this);
  QLabel* lblMonthyear = new QLabel("&Month/Year:", grpHeader);
  ui::TDBSpinEdit* spnMonthyear = new ui::TDBSpinEdit(grpHeader);
  QLabel* lblEno = new QLabel("&Employee No. (F2):", grpHeader);
  QLineEdit* edtEno = new QLineEdit(grpHeader);
  QLabel* staEname = new QLabel(grpHeader);
  // The wording for payrolls without HRDF; PrepareMode replaces it when HRDF is enabled.
  QLabel* lblMancalc =
      new QLabel(" EPF, SOCSO, EIS AND PCB CONTRIBUTIONS ARE MANUALLY ENTERED! ", this);
  QTimer* tmrMancalc = new QTimer(this);

  QTabWidget* pagPayin = new QTabWidget(this);
  // The three pages are created without a parent; addTab in the constructor hands them to
  // pagPayin, which then owns them and the controls on them.
  QWidget* tabIncome = new QWidget;
  QWidget* tabOtincome = new QWidget;
  QWidget* tabDeduct = new QWidget;

  ui::TDBEdit* edtQty = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtUms = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtUnitamt = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtBasic = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtAllow = new ui::TDBEdit(tabIncome);
  QGroupBox* grpOvertime = new QGroupBox("Overtime", tabIncome);
  ui::TDBEdit* edtOt10t = new ui::TDBEdit(grpOvertime);
  ui::TDBEdit* edtOt10tamt = new ui::TDBEdit(grpOvertime);
  ui::TDBEdit* edtOt15t = new ui::TDBEdit(grpOvertime);
  ui::TDBEdit* edtOt15tamt = new ui::TDBEdit(grpOvertime);
  ui::TDBEdit* edtOt20t = new ui::TDBEdit(grpOvertime);
  ui::TDBEdit* edtOt20tamt = new ui::TDBEdit(grpOvertime);
  // Created on the page but moved into the overtime box when the constructor adds it to that box's
  // layout.
  QLabel* lblTotalot2 = new QLabel(tabIncome);
  ui::TDBEdit* edtFoodallow = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtBonus = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtComm = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtOtincome = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtOtincomerem = new ui::TDBEdit(tabIncome);
  ui::TDBEdit* edtTtlincome = new ui::TDBEdit(tabIncome);

  QTableWidget* tblView = new QTableWidget(0, 3, tabOtincome);
  QLabel* lblMax = new QLabel(tabOtincome);
  ui::TButton* cmdAdd = new ui::TButton("&Add", tabOtincome);
  ui::TButton* cmdChange = new ui::TButton("&Change", tabOtincome);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", tabOtincome);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", tabOtincome);

  ui::TDBEdit* edtAdvance = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtUnpaidday = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtUnpaid = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtLoanrepay = new ui::TDBEdit(tabDeduct);
  QLabel* lblFooddeduct = new QLabel("&Food Allowance:", tabDeduct);
  ui::TDBEdit* edtFooddeduct = new ui::TDBEdit(tabDeduct);
  QLabel* lblOvtdeduct = new QLabel("Over&time:", tabDeduct);
  ui::TDBEdit* edtOvtdeduct = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtOtdeduct = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtOtdeductrem = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtEeepf = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtErepf = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtEeepfrate = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtErepfrate = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtEesocso = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtErsocso = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtEeeis = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtEreis = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtPcbdeduct = new ui::TDBEdit(tabDeduct);
  QLabel* lblHrdf = new QLabel("&HRDF:", tabDeduct);
  ui::TDBEdit* edtHrdf = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtCp38 = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtTtldeduct = new ui::TDBEdit(tabDeduct);
  ui::TDBEdit* edtTtlemployer = new ui::TDBEdit(tabDeduct);
  QLabel* staStatus = new QLabel(tabDeduct);

  // Placed on the form and not on a page, so that the nett pay stays in view whichever page is
  // open.
  ui::TDBEdit* edtNettpay = new ui::TDBEdit(this);
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdNext = new ui::TButton("&Next", this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  void ShowMode() override;
  TMode ModeFromTag(int tag) const override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override;
  QString CaptionText() const override;
  QWidget* FirstField() const override;
  // Empty because SaveRow is overridden and writes the row through TPayEntry.
  TRecordStatement Statement() const override { return {}; }
  bool CheckBeforeSave() override;
  TSaveResult SaveRow() override;
  QString SaveFailedText() const override;
  void CloseExtra() override {}

 private:
  // Passes fromLines straight to the entry. The handlers that change lines call TakeLineSum
  // themselves first and then pass false.
  void Recalc(bool fromLines);
  void edtBasicExit(ui::TDBEdit* edit);
  void spnMonthyearExit();
  void edtEnoExit();
  // Refreshes the name and, in an open payroll being added to or changed, also what this employee
  // allows to be typed.
  void ShowEmployee();
  void OpenAmountsForEntry();
  void SetStatutoryWritable(bool writable);
  void tmrMancalcTimer();
  // Displaying: the navigator moved the payroll browser's list; the form
  // shows the pay record of the list's row.
  void dbNavClick();
  void cmdAddClick(int tag);
  void cmdDeleteClick();

  // Null until ShowMode, which makes a new one each time it runs. The exit handlers can fire
  // earlier and therefore test it.
  std::unique_ptr<TPayEntry> Entry_;
  bool Archived_ = false;
  // Whether the employee's contributions are entered by hand. ShowEmployee leaves it untouched for
  // archived and displayed rows.
  bool Mancalc_ = false;
  // Timer ticks since the warning began to blink; ShowEmployee sets it back to 0 before starting
  // the timer, and the blinking ends at 5.
  int BlinkCount_ = 0;
  // Reason the last save was refused, either a duplicate or processing in progress; empty when
  // there is no such reason.
  std::string Duplicate_;
  // Month given to the next added row. Empty until the first row is started or checked, then kept
  // from row to row.
  std::string MonthText_;
};

}  // namespace lumen
