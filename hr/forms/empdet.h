// The employee record form: adds, changes, rehires or shows one employee,
// editing the row of the table module's employee table directly (changing
// holds the row's record lock while the form is open). Seven pages of
// personal, pay, statutory, tax, spouse, children and employer settings;
// the rules over values are in employeerules.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <functional>
#include <map>
#include <string>

#include "core/forms/recordform.h"
#include "hr/employeerules.h"
#include "ui/dbchoice.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/dbtext.h"
#include "ui/navigator.h"

class QFormLayout;

namespace lumen {

// The overrides below are the hooks of TRecordForm: a tag becomes a mode, the mode prepares the
// row, and the same controls serve to type, check or just show it. The controls are bound to the
// table's current row, so a caller places the table on the right employee before showing the form
// to change, rehire or display.
class TfrmEmpdet : public TRecordForm {
  Q_OBJECT

 public:
  // Set with SetTag before the form is shown; ModeFromTag turns the tag into the mode.
  static constexpr int kAddTag = 100005;
  static constexpr int kChangeTag = 100010;
  static constexpr int kRehireTag = 100013;
  static constexpr int kDisplayTag = 100015;

  explicit TfrmEmpdet(QWidget* parent = nullptr);

  QTabWidget* pagControl = new QTabWidget(this);
  // The pages are created without a parent; a QTabWidget takes ownership of a page when it is
  // added to it.
  QWidget* tabPersonal = new QWidget;
  QWidget* tabPayroll = new QWidget;
  QWidget* tabDeduction = new QWidget;
  QWidget* tabPcb = new QWidget;
  QWidget* tabHusband = new QWidget;
  QWidget* tabChildren = new QWidget;
  QWidget* tabEmployer = new QWidget;

  // Personal.
  ui::TDBEdit *edtEno, *edtEname, *edtEadd1, *edtEadd2, *edtEadd3;
  // Unlike the pages above, the bound controls have no initialiser, so none may be read before it
  // has been built.
  ui::TDBDateEdit* datEbdate;
  ui::TDBLookupComboBox *cboRacerecno, *cboReligionrecno;
  ui::TDBEdit *edtEnewicno, *edtEpassport, *edtEoldicno;
  ui::TDBComboBox *cboEsex, *cboEmstatus;
  ui::TDBEdit *edtEhsetel, *edtEhphone, *edtEbankname, *edtEbankacno;
  ui::TDBCheckBox* chkEpayviabank;
  ui::TDBEdit* edtEposition;
  ui::TDBDateEdit *datEjoin, *datEleft;
  QLabel* lblBranch;
  ui::TDBLookupComboBox* cboBranch;
  ui::TDBComboBox* cboEstatus;
  ui::TDBDateEdit* datEconenddate;
  // Payroll / Leave.
  ui::TDBEdit* edtEbasic;
  ui::TDBComboBox* cboUms;
  ui::TDBEdit* edtEallow;
  ui::TDBCheckBox *chkOtpayable, *chkFixedotrate;
  QLabel* lblEbasic4ot;
  ui::TDBEdit* edtEbasic4ot;
  ui::TDBCheckBox *chkEomit, *chkMancalc;
  ui::TDBEdit *edtMonthlyrate, *edtDailyrate, *edtHourlyrate, *edtUnitrate;
  ui::TDBEdit* edtEmedical;
  QLabel *lblMedtaken, *lblMedbalance;
  ui::TDBCheckBox* chkEusemedical;
  ui::TDBEdit* edtEannual;
  QLabel *lblAnntaken, *lblAnnbalance;
  ui::TDBCheckBox* chkEuseannual;
  // EPF / Socso / HRDF / Loan.
  ui::TDBCheckBox* chkEepfyes;
  ui::TDBEdit* edtEepfno;
  ui::TDBSpinEdit* spnEepfnk;
  ui::TDBEdit* edtEepfinit;
  ui::TDBComboBox* cboEpfpart;
  ui::TDBEdit *edtEeepfrate, *edtErepfrate;
  ui::TDBCheckBox* chkEsocsoyes;
  ui::TDBEdit* edtEsocsono;
  ui::TDBSpinEdit* spnEsocsorate;
  ui::TDBCheckBox *chkEeisyes, *chkHrdfyes;
  // Year and month are held as one number, year times 100 plus month: March 2024 is 202403.
  ui::TDBSpinEdit *spnEloanyearmonth, *spnEloanmonths;
  ui::TDBEdit *edtEloanmonth, *edtEloanlast, *edtEloanamt, *edtEloanrepaid;
  ui::TDBSpinEdit* spnEloanrepaidcnt;
  // PCB.
  ui::TDBCheckBox* chkEpcbyes;
  ui::TDBEdit* edtEitaxno;
  ui::TDBLookupComboBox* cboEcountryrecno;
  ui::TDBEdit *edtCp38, *edtCp38lastamt;
  ui::TDBDateEdit* datCp38lastdate;
  ui::TDBCheckBox *chkEdisabled, *chkEresid, *chkEnonresid, *chkErep, *chkEime, *chkEcsuite;
  ui::TDBSpinEdit* spnEwifecode;
  // Spouse.
  ui::TDBEdit *edtEhbname, *edtEhbadd1, *edtEhbadd2, *edtEhbadd3, *edtEhboldicno, *edtEhbnewicno,
      *edtEhbitaxno, *edtEhbitaxbranch;
  ui::TDBCheckBox *chkEwifework, *chkEwifedisabled, *chkEwifejointassess;
  ui::TDBEdit *edtEwifelocalincome, *edtEwifeovsincome;
  // Children.
  ui::TDBEdit *edtEchildeqlt18, *edtEchildmt18study, *edtEchildmt18dip, *edtEchildmt18deg,
      *edtEchilddis, *edtEchilddisdipdeg, *edtEnumchild, *edtEnumchildamt;
  // Employer.
  ui::TDBEdit *edtEpempname, *edtEpempadd1, *edtEpempadd2, *edtEpempadd3, *edtEnempname,
      *edtEnempadd1, *edtEnempadd2, *edtEnempadd3;
  // Kept on the form, never shown.
  ui::TDBEdit *edtTamcode, *edtTamcode2;

  ui::TDBText* lblEname = new ui::TDBText(this);
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdNext = new ui::TButton("&Next", this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

  // Every check box bound to the row, in page order.
  std::vector<ui::TDBCheckBox*> CheckBoxes() const;

 protected:
  TMode ModeFromTag(int tag) const override;
  void ShowMode() override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override { return "Employee Data"; }
  QString CaptionText() const override;
  QWidget* FirstField() const override { return edtEno; }
  void FocusFirstField() override;
  // Returns an empty statement because this form does its saving in SaveRow.
  TRecordStatement Statement() const override { return {}; }
  bool CheckBeforeSave() override;
  TSaveResult SaveRow() override;
  void CloseExtra() override;

 private:
  // Control builders: a row of `form` captioned `caption`, bound to `field`.
  ui::TDBEdit* Edit(QFormLayout* form, const QString& caption, const char* field);
  ui::TDBDateEdit* Date(QFormLayout* form, const QString& caption, const char* field);
  ui::TDBCheckBox* Check(QFormLayout* form, const QString& caption, const char* field);
  ui::TDBComboBox* Combo(QFormLayout* form, const QString& caption, const char* field,
                         const std::vector<std::pair<QString, std::string>>& items);
  ui::TDBLookupComboBox* Lookup(QFormLayout* form, const QString& caption, const char* field);
  ui::TDBSpinEdit* Spin(QFormLayout* form, const QString& caption, const char* field, int minimum,
                        int maximum);
  void BuildPages();
  // A field check run when the control is left (not while displaying).
  void Check(QWidget* control, std::function<QString()> rule);
  void RunCheck(QWidget* control);

  tolvan::TField* F(const char* name) const;
  std::optional<TDateTime> DateOf(const char* name) const;
  bool Editing() const;
  void SetZeroWhenBlank(const char* name);
  int32_t LookupOrCreateUnknown(tolvan::TTOLVANQuery& list, const std::string& table);
  // Balance is the entitlement less the days taken: 14 days with 2.5 taken leaves 11.50. The
  // labels are plain QLabels, not bound to the row, so they must be refreshed whenever the row
  // changes.
  void ShowLeave();
  // Multiplies each count by its weight from the preferences. With weights 1, 4 and 3, two
  // children under the first heading, one under the second and one disabled give 2 + 4 + 3 = 9.
  void ComputeChildren();
  // The last instalment takes up the rounding: 1000 over 3 months is 333.33 a month and 333.34 at
  // the end.
  void ComputeLoan();
  void LoanStartExit();
  void Cp38Exit();
  void ResidencyClick(ui::TDBCheckBox* clicked);
  void PayViaBankClick();
  void FixedOtRateClick();
  // Refuses a blank number, the reserved *REHIRE and a number held by another employee, whatever
  // its letter case; the employee's own number passes.
  QString EnoRule();
  QString DateRule(TDateField field);
  void DateExit(QWidget* control);
  void cmdNextClick();
  void pagControlChange();
  void dbNavClick();

  // Keyed by control, so a control has at most one rule. The pointers are only keys here; the map
  // does not own the controls.
  std::map<QWidget*, std::function<QString()>> Rules_;
  TChildCounts Weights_;
  int32_t ChildRelief_ = 0;
  int32_t DefaultRace_ = 0, DefaultReligion_ = 0, DefaultCountry_ = 0;
  int32_t LoanStart_ = 0;
  double BasicLoaded_ = 0;
  // Fractions matter, since half days of leave can be taken.
  double MedicalTaken_ = 0, AnnualTaken_ = 0;
  // Several rows can carry the number *REHIRE at once, so an abandoned copy has to be told apart
  // by its record, not by its employee number.
  int32_t RehireRecord_ = 0;
  bool Saved_ = false;
};

}  // namespace lumen
