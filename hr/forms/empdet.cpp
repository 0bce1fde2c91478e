/*
 * Shows one employee row on seven tabs, to be added, changed, rehired or only viewed. BuildPages
 * makes the controls and names their fields; the constructor ties them to the employee table and
 * gives controls a rule that runs when they are left, some of which also work out dependent values
 * such as loan instalments or child relief. Opening fills the lookup lists and the defaults first,
 * because a new row and the calculations draw on them. Saving posts the row under the payroll lock
 * and leaves its number for the list to stand on. Closing removes a rehire copy that was not saved
 * and takes the filter off the shared branch list.
 */
#include "hr/forms/empdet.h"

#include <QAbstractItemView>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "core/payrecord.h"
#include "core/payrollbusy.h"
#include "core/rounding.h"
#include "core/statements.h"
#include "core/workqueries.h"
#include "engine/base/formatmask.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"
#include "ui/dialogs.h"
#include "ui/readonlyview.h"

namespace lumen {

namespace {

constexpr const char* kBlank = "Field cannot be blank";
// The number a rehire copy carries until it is saved. EnoRule refuses it as an entry, and
// CloseExtra uses it to know a copy that is still a copy.
constexpr const char* kRehireNumber = "*REHIRE";

// For the leave labels, which have no field and so no display format of their own: 1234.5 becomes
// "1,234.50".
QString Amount(double value) {
  return QString::fromStdString(tolvan::FormatNumberMask("#,0.00", value));
}

// A lookup whose key is a record number shows the listed text (a race's
// name) in place of the number it stores. It fills its column of the form;
// its list opens at least as wide as its longest name.
class TNameLookup : public ui::TDBLookupComboBox {
 public:
  // The width is measured at each opening, so it follows a list that has been refilled since.
  void showPopup() override {
    view()->setMinimumWidth(ListWidth());
    ui::TDBLookupComboBox::showPopup();
  }

 protected:
  void LoadFromField() override {
    ui::TDBLookupComboBox::LoadFromField();
    ShowListed();
  }
  // The base class handles the leaving first; the name is shown after it, so that its text is the
  // last one set.
  void focusOutEvent(QFocusEvent* event) override {
    ui::TDBLookupComboBox::focusOutEvent(event);
    ShowListed();
  }

 private:
  // The widest name with the item's margins, the list's frame and, when
  // the list scrolls, its scroll bar.
  int ListWidth() const {
    // Starts at 0, so an empty list still gets its margins and frame.
    int widest = 0;
    for (int i = 0; i < count(); ++i)
      widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
    // The margin is counted on both sides. With a longest name of 120 pixels, a focus margin of 2,
    // a frame of 1 and no scroll bar the list is 120 + 2*3 + 2*1 = 128 wide.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 1;
    const int scrollBar =
        count() > maxVisibleItems() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    return widest + 2 * margin + 2 * view()->frameWidth() + scrollBar;
  }
  void ShowListed() {
    // With no current item the stored value is not in the list, and the text is left as it is.
    // When the name is already shown there is nothing to set.
    if (currentIndex() < 0 || currentText() == itemText(currentIndex())) return;
    // Showing another text of the same value is no change.
    auto handler = std::move(OnChange);
    // A moved-from std::function has no defined content, so it is emptied outright before the text
    // changes. The handler goes back afterwards, ready for real changes.
    OnChange = nullptr;
    setEditText(itemText(currentIndex()));
    OnChange = std::move(handler);
  }
};

// Giving the page to the layout's constructor installs it there, and the page then owns it.
QFormLayout* FormOn(QWidget* page) {
  auto* form = new QFormLayout(page);
  form->setVerticalSpacing(3);
  return form;
}

}  // namespace

// ---- Building ----

ui::TDBEdit* TfrmEmpdet::Edit(QFormLayout* form, const QString& caption, const char* field) {
  // Without a form the caption is dropped and the box has neither a row nor a parent; the caller
  // must then place it, as the leave grid and the children page do.
  auto* edit = new ui::TDBEdit;
  edit->SetDataField(field);
  if (form != nullptr) form->addRow(caption, edit);
  return edit;
}

ui::TDBDateEdit* TfrmEmpdet::Date(QFormLayout* form, const QString& caption, const char* field) {
  // All dates of the form are made here, so birth, employment and CP38 dates share one pivot year.
  auto* date = new ui::TDBDateEdit;
  date->SetDataField(field);
  date->SetPivotYear(1950);
  form->addRow(caption, date);
  return date;
}

// Builds a check box; the other Check, which takes a control and a rule, registers a field check.
// The caption sits on the box itself, so the row's label stays empty.
ui::TDBCheckBox* TfrmEmpdet::Check(QFormLayout* form, const QString& caption, const char* field) {
  auto* box = new ui::TDBCheckBox;
  box->setText(caption);
  box->SetDataField(field);
  if (form != nullptr) form->addRow(QString(), box);
  return box;
}

// Each item pairs the text shown with the value stored: "Male" is shown where the field holds "M".
ui::TDBComboBox* TfrmEmpdet::Combo(QFormLayout* form, const QString& caption, const char* field,
                                   const std::vector<std::pair<QString, std::string>>& items) {
  auto* combo = new ui::TDBComboBox;
  combo->SetItems(items);
  combo->SetDataField(field);
  form->addRow(caption, combo);
  return combo;
}

// Only the field is set here. The list behind it is given in ShowMode, when the queries are open.
ui::TDBLookupComboBox* TfrmEmpdet::Lookup(QFormLayout* form, const QString& caption,
                                          const char* field) {
  auto* combo = new TNameLookup;
  combo->SetDataField(field);
  form->addRow(caption, combo);
  return combo;
}

ui::TDBSpinEdit* TfrmEmpdet::Spin(QFormLayout* form, const QString& caption, const char* field,
                                  int minimum, int maximum) {
  auto* spin = new ui::TDBSpinEdit;
  spin->SetRange(minimum, maximum);
  spin->SetDataField(field);
  // Takes the same lower bound as the range, so the two cannot drift apart when a caller changes
  // it.
  BlankSpinTakesMinimum(spin, minimum);
  form->addRow(caption, spin);
  return spin;
}

// Makes the controls and sets their field names, but not their data source, which the constructor
// gives them together. The order of the tabs matters: pagControlChange finds the first field of a
// page by its position.
void TfrmEmpdet::BuildPages() {
  pagControl->addTab(tabPersonal, "Personal");
  pagControl->addTab(tabPayroll, "Payroll / Leave");
  pagControl->addTab(tabDeduction, "EPF/Socso/HRDF/Loan");
  pagControl->addTab(tabPcb, "PCB");
  pagControl->addTab(tabHusband, "Spouse");
  pagControl->addTab(tabChildren, "Children");
  pagControl->addTab(tabEmployer, "Employer");

  // Personal: two columns.
  auto* personal = new QHBoxLayout(tabPersonal);
  auto* left = new QFormLayout;
  auto* right = new QFormLayout;
  personal->addLayout(left);
  personal->addLayout(right);
  edtEno = Edit(left, "Employee Number", "eno");
  edtEname = Edit(left, "Name", "ename");
  edtEadd1 = Edit(left, "Address", "eadd1");
  edtEadd2 = Edit(left, "", "eadd2");
  edtEadd3 = Edit(left, "", "eadd3");
  datEbdate = Date(left, "Birth Date", "ebdate");
  cboRacerecno = Lookup(left, "Race", "eracerecno");
  cboReligionrecno = Lookup(left, "Religion", "ereligionrecno");
  edtEnewicno = Edit(left, "I/C No. (New)", "enewicno");
  edtEpassport = Edit(left, "Passport No.", "epassport");
  edtEoldicno = Edit(left, "I/C No. (Old)", "eoldicno");
  cboEsex = Combo(left, "Gender", "esex", {{"Male", "M"}, {"Female", "F"}});
  cboEmstatus = Combo(left, "Marital Status", "emstatus",
                      {{"Single", "Single"},
                       {"Married", "Married"},
                       {"Divorcee", "Divorcee"},
                       {"Widow", "Widow"},
                       {"Widower", "Widower"}});
  edtEhsetel = Edit(right, "House Telephone", "ehsetel");
  edtEhphone = Edit(right, "Handphone", "ehphone");
  edtEbankname = Edit(right, "Bank Name", "ebankname");
  edtEbankacno = Edit(right, "Bank A/C No.", "ebankacno");
  chkEpayviabank = Check(right, "Pay Via Bank", "epayviabank");
  edtEposition = Edit(right, "Position", "eposition");
  datEjoin = Date(right, "Date Joined", "ejoin");
  datEleft = Date(right, "Date Left", "eleft");
  // The label is kept as a member, because ShowMode shows or hides it together with the box. The
  // box is a plain lookup, unlike race and religion, and lists branch codes.
  lblBranch = new QLabel("Branch");
  cboBranch = new ui::TDBLookupComboBox;
  cboBranch->SetDataField("brrecno");
  right->addRow(lblBranch, cboBranch);
  cboEstatus = Combo(right, "Status", "estatus",
                     {{"1-Management", "1"},
                      {"2-Permanent", "2"},
                      {"3-Contract", "3"},
                      {"4-Part-time", "4"},
                      {"5-Intern", "5"},
                      {"6-Others", "6"}});
  datEconenddate = Date(right, "Con. End Date", "econenddate");
  edtTamcode = Edit(nullptr, "TAM # (LF)", "tamcode");
  edtTamcode2 = Edit(nullptr, "(RF)", "tamcode2");
  // These two have no row in a layout, so the parent is what gives them an owner and lets the
  // constructor find and bind them. The explicit hide keeps them out of sight when the page is
  // shown.
  edtTamcode->setParent(tabPersonal);
  edtTamcode2->setParent(tabPersonal);
  edtTamcode->hide();
  edtTamcode2->hide();

  // Payroll / Leave.
  auto* payroll = new QVBoxLayout(tabPayroll);
  auto* pay = new QFormLayout;
  payroll->addLayout(pay);
  edtEbasic = Edit(pay, "Basic Salary", "ebasic");
  cboUms =
      Combo(pay, "Pay Method", "ums",
            {{"MONTHLY", "MONTHLY"}, {"DAILY", "DAILY"}, {"HOURLY", "HOURLY"}, {"UNIT", "UNIT"}});
  edtEallow = Edit(pay, "Allowance", "eallow");
  chkOtpayable = Check(pay, "Pay Overtime", "otpayable");
  chkFixedotrate = Check(pay, "Use Fixed OT Rates", "fixedotrate");
  // A label of its own, so that fixed overtime rates can grey it out along with the amount.
  lblEbasic4ot = new QLabel("Basic Salary For OT");
  edtEbasic4ot = Edit(nullptr, "", "ebasic4ot");
  pay->addRow(lblEbasic4ot, edtEbasic4ot);
  chkEomit = Check(pay, "Omit From Payroll", "eomit");
  chkMancalc = Check(pay, "Manual Entries", "mancalc");
  pay->addRow(QString(), new QLabel("(For EPF, Socso, EIS and PCB in open payroll. Disabled if "
                                    "latter is present.)"));
  auto* rates = new QGroupBox("Applicable Rates For Pay Method");
  auto* rateForm = FormOn(rates);
  edtMonthlyrate = Edit(rateForm, "Monthly", "monthlyrate");
  edtDailyrate = Edit(rateForm, "Daily", "dailyrate");
  edtHourlyrate = Edit(rateForm, "Hourly", "hourlyrate");
  edtUnitrate = Edit(rateForm, "Unit", "unitrate");
  payroll->addWidget(rates);
  auto* leave = new QGroupBox("Leave Information");
  auto* grid = new QGridLayout(leave);
  const char* heads[] = {"Entitled", "Taken", "Balance", "Lock Days"};
  // Column 0 is left to the row names, hence the c + 1 here and in the loop that fills the rows.
  for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(heads[c]), 0, c + 1);
  grid->addWidget(new QLabel("Medical (days)"), 1, 0);
  grid->addWidget(new QLabel("Annual (days)"), 2, 0);
  edtEmedical = Edit(nullptr, "", "emedical");
  edtEannual = Edit(nullptr, "", "eannual");
  // These four labels have no field behind them. ShowLeave fills them and has to be called
  // whenever the row or an entitlement changes.
  lblMedtaken = new QLabel;
  lblMedbalance = new QLabel;
  lblAnntaken = new QLabel;
  lblAnnbalance = new QLabel;
  chkEusemedical = Check(nullptr, "", "eusemedical");
  chkEuseannual = Check(nullptr, "", "euseannual");
  chkEusemedical->setToolTip(
      "Enabling this will not change the medical leave entitlement you specify");
  chkEuseannual->setToolTip(
      "Enabling this will not change the annual leave entitlement you specify");
  for (QLabel* box : {lblMedtaken, lblMedbalance, lblAnntaken, lblAnnbalance}) {
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setFrameShape(QFrame::StyledPanel);
  }
  // Both arrays follow the headings above: entitled, taken, balance, lock. A control moved in one
  // of them lands under the wrong heading.
  QWidget* medical[] = {edtEmedical, lblMedtaken, lblMedbalance, chkEusemedical};
  QWidget* annual[] = {edtEannual, lblAnntaken, lblAnnbalance, chkEuseannual};
  for (int c = 0; c < 4; ++c) {
    grid->addWidget(medical[c], 1, c + 1);
    grid->addWidget(annual[c], 2, c + 1);
  }
  payroll->addWidget(leave);
  payroll->addStretch();

  // EPF / Socso / HRDF / Loan.
  auto* deduction = new QGridLayout(tabDeduction);
  auto* epf = new QGroupBox("EPF");
  auto* epfForm = FormOn(epf);
  chkEepfyes = Check(epfForm, "Compute EPF", "eepfyes");
  edtEepfno = Edit(epfForm, "EPF Number", "eepfno");
  spnEepfnk = Spin(epfForm, "NK", "eepfnk", 0, 9);
  edtEepfinit = Edit(epfForm, "Initials", "eepfinit");
  cboEpfpart = Combo(epfForm, "EPF Part", "epfpart",
                     {{"A", "A"}, {"B", "B"}, {"C", "C"}, {"D", "D"}, {"E", "E"}});
  edtEeepfrate = Edit(epfForm, "EPF Ee' (%)", "eeepfrate");
  edtErepfrate = Edit(epfForm, "EPF Er' (%)", "erepfrate");
  auto* socso = new QGroupBox("Socso/EIS");
  auto* socsoForm = FormOn(socso);
  chkEsocsoyes = Check(socsoForm, "Compute Socso", "esocsoyes");
  edtEsocsono = Edit(socsoForm, "Socso Number", "esocsono");
  spnEsocsorate = Spin(socsoForm, "Category", "esocsorate", 1, 2);
  chkEeisyes = Check(socsoForm, "Compute EIS", "eeisyes");
  auto* hrdf = new QGroupBox("HRDF");
  auto* hrdfForm = FormOn(hrdf);
  // The box must stay directly on the group, because ShowMode hides the whole HRDF group through
  // this box's parent.
  chkHrdfyes = Check(hrdfForm, "Comp. HRDF", "hrdfyes");
  auto* loan = new QGroupBox("Loan");
  auto* loanForm = FormOn(loan);
  // Year and month are one number, year * 100 + month, as StartRow builds it: June 2024 is 202406.
  spnEloanyearmonth = Spin(loanForm, "Start Year/Month", "eloanyearmonth", 198001, 299912);
  spnEloanmonths = Spin(loanForm, "No. of Months", "eloanmonths", 0, 999);
  edtEloanmonth = Edit(loanForm, "Monthly Amount", "eloanmonth");
  edtEloanlast = Edit(loanForm, "Last Amount", "eloanlast");
  edtEloanamt = Edit(loanForm, "Amount", "eloanamt");
  edtEloanrepaid = Edit(loanForm, "Repaid-To-Date", "eloanrepaid");
  spnEloanrepaidcnt = Spin(loanForm, "Repaid #", "eloanrepaidcnt", 0, 999);
  deduction->addWidget(epf, 0, 0);
  deduction->addWidget(socso, 0, 1);
  deduction->addWidget(hrdf, 1, 0);
  deduction->addWidget(loan, 1, 1);

  // PCB.
  auto* pcbPage = new QVBoxLayout(tabPcb);
  auto* tax = new QGroupBox("Income Tax");
  auto* taxForm = FormOn(tax);
  chkEpcbyes = Check(taxForm, "Compute PCB", "epcbyes");
  edtEitaxno = Edit(taxForm, "I/Tax Number", "eitaxno");
  cboEcountryrecno = Lookup(taxForm, "Country", "ecountryrecno");
  edtCp38 = Edit(taxForm, "CP38 Amt.", "cp38");
  edtCp38lastamt = Edit(taxForm, "Last CP38 Amt.", "cp38lastamt");
  datCp38lastdate = Date(taxForm, "CP38 Last Date", "cp38lastdate");
  chkEdisabled = Check(taxForm, "Disabled", "edisabled");
  // The five boxes share one row because they exclude one another: ticking one clears the rest in
  // ResidencyClick.
  auto* status = new QHBoxLayout;
  chkEresid = Check(nullptr, "Resident", "eresid");
  chkEnonresid = Check(nullptr, "Non-Resident", "enonresid");
  chkErep = Check(nullptr, "Returning Expert", "erep");
  chkEime = Check(nullptr, "Iskandar Malaysia", "eime");
  chkEcsuite = Check(nullptr, "C-Suite", "ecsuite");
  for (QWidget* box : {chkEresid, chkEnonresid, chkErep, chkEime, chkEcsuite})
    status->addWidget(box);
  taxForm->addRow("Employee Status", status);
  spnEwifecode = Spin(taxForm, "Wife Code", "ewifecode", 0, 9);
  pcbPage->addWidget(tax);
  pcbPage->addStretch();

  // Spouse.
  auto* spouse = FormOn(tabHusband);
  edtEhbname = Edit(spouse, "Name", "ehbname");
  edtEhbadd1 = Edit(spouse, "Address", "ehbadd1");
  edtEhbadd2 = Edit(spouse, "", "ehbadd2");
  edtEhbadd3 = Edit(spouse, "", "ehbadd3");
  edtEhboldicno = Edit(spouse, "Old I/C", "ehboldicno");
  edtEhbnewicno = Edit(spouse, "New I/C", "ehbnewicno");
  edtEhbitaxno = Edit(spouse, "I/Tax No.", "ehbitaxno");
  edtEhbitaxbranch = Edit(spouse, "I/Tax Branch", "ehbitaxbranch");
  chkEwifework = Check(spouse, "Working", "ewifework");
  chkEwifedisabled = Check(spouse, "Disabled", "ewifedisabled");
  chkEwifejointassess = Check(spouse, "Joint Assess.", "ewifejointassess");
  edtEwifelocalincome = Edit(spouse, "Local Income", "ewifelocalincome");
  edtEwifeovsincome = Edit(spouse, "Overseas Inc.", "ewifeovsincome");

  // Children.
  auto* children = new QGridLayout(tabChildren);
  // Holds the addresses of the members, so that the loop can create each box and store it in its
  // member. The order must match the texts below, or a count ends up beside the wrong question.
  const std::pair<ui::TDBEdit**, const char*> counts[] = {
      {&edtEchildeqlt18, "echildeqlt18"},   {&edtEchildmt18study, "echildmt18study"},
      {&edtEchildmt18dip, "echildmt18dip"}, {&edtEchildmt18deg, "echildmt18deg"},
      {&edtEchilddis, "echilddis"},         {&edtEchilddisdipdeg, "echilddisdipdeg"}};
  const char* texts[] = {
      "No. of children <B>less than 18 years old and unmarried</B>:",
      "No. of children <B>18 years and above</B> and <B>receiving full-time instruction at any "
      "university, college or higher education institution or serving under articles/indentures "
      "for trade or profession</B>:",
      "No. of children <B>18 years and above</B> and receiving full-time instruction <B>at diploma "
      "level onwards</B> in an institution of higher education <B>in Malaysia</B>:",
      "No. of children <B>18 years and above</B> and receiving full-time instruction <B>at degree "
      "level onwards</B> in an institution of higher education <B>outside Malaysia</B>:",
      "No. of <B>disabled</B> children as certified by the Department of Social Welfare:",
      "No. of <B>disabled</B> children receiving further instruction <B>at diploma level onwards "
      "in an institution or higher education in Malaysia or at degree level onwards in an "
      "institution of higher education outside Malaysia</B>:"};
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(texts[i]);
    label->setWordWrap(true);
    // Set outright, so that the <B> tags in the texts are drawn as bold and not left to Qt's
    // guess.
    label->setTextFormat(Qt::RichText);
    *counts[i].first = Edit(nullptr, "", counts[i].second);
    children->addWidget(label, i, 0);
    children->addWidget(*counts[i].first, i, 1);
  }
  // Both are results that ComputeChildren writes; the constructor makes them read-only.
  edtEnumchild = Edit(nullptr, "", "enumchild");
  edtEnumchildamt = Edit(nullptr, "", "enumchildamt");
  children->addWidget(new QLabel("No. of Equivalent Children:"), 6, 0, Qt::AlignRight);
  children->addWidget(edtEnumchild, 6, 1);
  children->addWidget(new QLabel("Child Relief Total:"), 7, 0, Qt::AlignRight);
  children->addWidget(edtEnumchildamt, 7, 1);
  children->setColumnStretch(0, 1);

  // Employer.
  auto* employer = new QVBoxLayout(tabEmployer);
  auto* previous = new QGroupBox("Previous (last)");
  auto* previousForm = FormOn(previous);
  edtEpempname = Edit(previousForm, "Name", "epempname");
  edtEpempadd1 = Edit(previousForm, "Address", "epempadd1");
  edtEpempadd2 = Edit(previousForm, "", "epempadd2");
  edtEpempadd3 = Edit(previousForm, "", "epempadd3");
  auto* next = new QGroupBox("Current (after leaving company)");
  auto* nextForm = FormOn(next);
  edtEnempname = Edit(nextForm, "Name", "enempname");
  edtEnempadd1 = Edit(nextForm, "Address", "enempadd1");
  edtEnempadd2 = Edit(nextForm, "", "enempadd2");
  edtEnempadd3 = Edit(nextForm, "", "enempadd3");
  employer->addWidget(previous);
  employer->addWidget(next);
  employer->addStretch();
}

// The order counts: the controls must exist before they are bound, the simple rules must be
// registered before the loops that wrap them, and the tracker comes last over the finished set.
TfrmEmpdet::TfrmEmpdet(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("Employee Data");
  BuildPages();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dbNav);
  buttons->addStretch();
  buttons->addWidget(cmdNext);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  QFont bold = lblEname->font();
  bold.setBold(true);
  lblEname->setFont(bold);
  layout->addWidget(lblEname);
  layout->addWidget(pagControl);
  layout->addLayout(buttons);
  SetFrame(cmdOK, cmdCancel, nullptr, dbNav);
  SetPending(&dtaMod->tblEmpdata);
  // Set before the loop below, which skips controls that have no field name yet.
  lblEname->SetDataField("ename");
  // Goes over all child widgets, so a control added in BuildPages is bound without a line here,
  // provided it has a field name and a parent.
  for (QWidget* widget : findChildren<QWidget*>()) {
    auto* bound = dynamic_cast<ui::TFieldControl*>(widget);
    if (bound != nullptr && !bound->DataField().empty()) bound->SetDataSource(&dtaMod->dtsEmpdata);
  }
  // The navigator moves the list's query, not the table this form edits; dbNavClick carries the
  // new position over to the table.
  dbNav->SetDataSource(dtaQry->FindDataSource("dtsQryempdata"));
  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  for (ui::TNavigateBtn which : {ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast})
    connect(dbNav->Button(which), &QToolButton::clicked, this, [this] { dbNavClick(); });
  connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNextClick(); });
  connect(pagControl, &QTabWidget::currentChanged, this, [this] { pagControlChange(); });
  UpperCaseTyping(edtEno);
  UpperCaseTyping(edtEepfinit);
  for (ui::TDBEdit* shown : {edtEnumchild, edtEnumchildamt}) ShowReadOnlyLime(shown);

  // The field checks, run as each control is left.
  Check(edtEno, [this] { return EnoRule(); });
  Check(edtEname,
        [this] { return QString(F("ename")->AsString().empty() ? "Name must be entered" : ""); });
  Check(edtEnewicno,
        [this] { return QString::fromStdString(NewIcNumberMessage(F("enewicno")->AsString())); });
  for (ui::TDBEdit* amount : {edtEbasic, edtEallow, edtEbasic4ot, edtMonthlyrate, edtDailyrate,
                              edtHourlyrate, edtUnitrate, edtEmedical, edtEannual, edtEloanmonth,
                              edtEloanlast, edtEloanamt, edtEloanrepaid, edtCp38}) {
    // A blank amount becomes 0 before it is judged, so the calculations that follow find a number
    // in the field. The control is captured by value, because the loop variable is gone when the
    // rule runs.
    Check(amount, [this, amount] {
      SetZeroWhenBlank(amount->DataField().c_str());
      return QString::fromStdString(NotNegativeMessage(amount->Field()->AsFloat(), true));
    });
  }
  for (ui::TDBEdit* whole :
       {edtEeepfrate, edtErepfrate, edtEwifelocalincome, edtEwifeovsincome, edtEchildeqlt18,
        edtEchildmt18study, edtEchildmt18dip, edtEchildmt18deg, edtEchilddis, edtEchilddisdipdeg}) {
    // The same check for fields that are read as whole numbers.
    Check(whole, [this, whole] {
      SetZeroWhenBlank(whole->DataField().c_str());
      return QString::fromStdString(NotNegativeMessage(whole->Field()->AsInteger(), false));
    });
  }
  Check(edtCp38lastamt, [this] {
    SetZeroWhenBlank("cp38lastamt");
    return QString::fromStdString(
        LastCp38Message(F("cp38")->AsFloat(), F("cp38lastamt")->AsFloat()));
  });
  Check(datCp38lastdate, [this] {
    // A date inside a month is moved to that month's end before it is judged: 10 February 2024
    // becomes 29 February 2024. It is written only when it differs, so a date already at month end
    // does not touch the field. A blank date goes on to the check as blank.
    if (DateOf("cp38lastdate")) {
      const TDateTime end = LastDayOfMonth(*DateOf("cp38lastdate"));
      if (end != *DateOf("cp38lastdate")) F("cp38lastdate")->SetAsDateTime(end);
    }
    return QString::fromStdString(Cp38DateMessage(F("cp38")->AsFloat(), DateOf("cp38lastdate")));
  });
  Check(datEbdate, [this] {
    // The time of day is cut off, so the birth date is compared with the day and not with the
    // moment.
    return QString::fromStdString(
        BirthDateMessage(DateOf("ebdate"), std::trunc(Environment().Now())));
  });
  for (ui::TDBEdit* bank : {edtEbankname, edtEbankacno}) {
    Check(bank, [this, bank] {
      // The rule reads the tick box as well, which is why PayViaBankClick runs it again for both
      // bank fields.
      const bool viaBank = F("epayviabank")->AsBoolean();
      return QString(viaBank && bank->Field()->AsString().empty()
                         ? "Field cannot be blank if payment is via bank"
                         : "");
    });
  }
  Check(spnEloanmonths, [this] {
    return QString::fromStdString(
        LoanMonthsMessage(F("eloanmonths")->AsInteger(), F("eloanrepaidcnt")->AsInteger()));
  });
  for (QWidget* date : {static_cast<QWidget*>(datEjoin), static_cast<QWidget*>(datEleft),
                        static_cast<QWidget*>(datEconenddate)}) {
    // These dates get no rule of their own: their handler is set directly and judges them together
    // in DateExit.
    static_cast<ui::TDBDateEdit*>(date)->OnExit = [this, date] { DateExit(date); };
  }

  // What follows from a value left or clicked.
  for (ui::TDBEdit* count : {edtEchildeqlt18, edtEchildmt18study, edtEchildmt18dip,
                             edtEchildmt18deg, edtEchilddis, edtEchilddisdipdeg}) {
    // The rule registered above is copied into the new one, which calls it first. Capturing the
    // map entry by reference instead would make the rule call itself. The exit handler looks the
    // rule up each time it runs, so replacing the entry is enough. The totals are worked out only
    // from a count that passed.
    auto rule = Rules_[count];
    Rules_[count] = [this, rule] {
      const QString message = rule();
      if (message.isEmpty()) ComputeChildren();
      return message;
    };
  }
  for (ui::TDBEdit* entitled : {edtEmedical, edtEannual}) {
    auto rule = Rules_[entitled];
    Rules_[entitled] = [this, rule] {
      const QString message = rule();
      // Runs even when the entitlement is refused, so the balance on screen always belongs to the
      // number in the box.
      ShowLeave();
      return message;
    };
  }
  for (QWidget* loanField :
       {static_cast<QWidget*>(edtEloanamt), static_cast<QWidget*>(spnEloanmonths)}) {
    auto rule = Rules_[loanField];
    Rules_[loanField] = [this, rule] {
      const QString message = rule();
      // Either the amount or the number of months may be left last, so both work the instalments
      // out again.
      ComputeLoan();
      return message;
    };
  }
  {
    auto rule = Rules_[edtCp38];
    Rules_[edtCp38] = [this, rule] {
      const QString message = rule();
      // Only an accepted amount may move the last date and the last amount.
      if (message.isEmpty()) Cp38Exit();
      return message;
    };
  }
  spnEloanyearmonth->OnExit = [this] { LoanStartExit(); };
  // Qt sends clicked for the user's own clicks and not when a program sets a box, so clearing the
  // other four in ResidencyClick does not call it again.
  for (ui::TDBCheckBox* box : {chkEresid, chkEnonresid, chkErep, chkEime, chkEcsuite})
    connect(box, &QCheckBox::clicked, this, [this, box] { ResidencyClick(box); });
  connect(chkEpayviabank, &QCheckBox::clicked, this, [this] { PayViaBankClick(); });
  connect(chkFixedotrate, &QCheckBox::clicked, this, [this] { FixedOtRateClick(); });
  {
    // The basic salary counts as changed only when its amount differs from
    // the one loaded: "3000" typed over "3,000.00" is no change.
    auto rule = Rules_[edtEbasic];
    Rules_[edtEbasic] = [this, rule] {
      const QString message = rule();
      // Both sides are rounded to two decimals before they are compared. With 3000 loaded, typing
      // 3000.00 leaves the row unchanged, while 3000.01 counts.
      if (RoundTo(2, false, F("ebasic")->AsFloat()) != RoundTo(2, false, BasicLoaded_))
        Tracker.NoteChange();
      return message;
    };
  }
  edtEno->OnEnter = [this] {
    // The mark goes as soon as the user comes back to mend the number; leaving the box judges it
    // anew. On a new row the placeholder is selected, so typing replaces it.
    Marks().Clear(edtEno);
    if (Mode() == TMode::Adding) edtEno->selectAll();
  };
  edtEname->OnEnter = [this] {
    if (Mode() == TMode::Adding) edtEname->selectAll();
  };

  // Every bound control counts as a change, but for the children counts
  // beyond the first, NK and Category.
  for (QWidget* widget : findChildren<QWidget*>()) {
    auto* bound = dynamic_cast<ui::TFieldControl*>(widget);
    // lblEname only repeats the name that edtEname already watches.
    if (bound == nullptr || bound->DataField().empty() || widget == lblEname) continue;
    // edtEbasic is left out because its own rule above decides whether it has changed.
    if (widget == edtEbasic || widget == edtEchildmt18study || widget == edtEchildmt18dip ||
        widget == edtEchildmt18deg || widget == edtEchilddis || widget == edtEchilddisdipdeg ||
        widget == spnEepfnk || widget == spnEsocsorate)
      continue;
    Tracker.Watch(*bound);
  }
}

// Written out by hand, so a check box added in BuildPages has to be added here too.
std::vector<ui::TDBCheckBox*> TfrmEmpdet::CheckBoxes() const {
  return {
      chkEpayviabank, chkOtpayable,     chkFixedotrate,     chkEomit,   chkMancalc, chkEusemedical,
      chkEuseannual,  chkEepfyes,       chkEsocsoyes,       chkEeisyes, chkHrdfyes, chkEpcbyes,
      chkEdisabled,   chkEresid,        chkEnonresid,       chkErep,    chkEime,    chkEcsuite,
      chkEwifework,   chkEwifedisabled, chkEwifejointassess};
}

// Registers the rule and has it run when the control is left. The control must be one that is
// bound to a field, as the result of the cast is used without a test. A second call for the same
// control replaces the first rule.
void TfrmEmpdet::Check(QWidget* control, std::function<QString()> rule) {
  Rules_[control] = std::move(rule);
  dynamic_cast<ui::TFieldControl*>(control)->OnExit = [this, control] { RunCheck(control); };
}

// The one way a registered rule is run, also for PayViaBankClick and CheckBeforeSave. It does
// nothing unless the row is open for editing, so rules may write to fields without asking. The
// control must have a rule: an empty std::function throws when it is called.
void TfrmEmpdet::RunCheck(QWidget* control) {
  if (Mode() == TMode::Displaying || !Editing()) return;
  Marks().Set(control, Rules_[control]());
}

tolvan::TField* TfrmEmpdet::F(const char* name) const { return Pending()->FieldByName(name); }

std::optional<TDateTime> TfrmEmpdet::DateOf(const char* name) const {
  const tolvan::TField* field = F(name);
  // A blank date is passed on as no date at all, so the rules can tell it from a real day.
  if (field->IsNull()) return std::nullopt;
  return field->AsDateTime();
}

// Asks the table and not the form's mode: a form opened for changing may still have a row that is
// not being edited.
bool TfrmEmpdet::Editing() const {
  return Pending()->State() == tolvan::dsEdit || Pending()->State() == tolvan::dsInsert;
}

void TfrmEmpdet::SetZeroWhenBlank(const char* name) {
  if (F(name)->IsNull()) F(name)->SetAsFloat(0);
}

// ---- Opening ----

TRecordForm::TMode TfrmEmpdet::ModeFromTag(int tag) const {
  if (tag == kAddTag) return TMode::Adding;
  if (tag == kChangeTag || tag == kRehireTag) return TMode::Changing;
  return TMode::Displaying;
}

// Returns the record of the row named "Unknown" and adds that row when the list lacks it. The
// query is left open and standing on the row. If the row still cannot be found after the insert,
// the result is 0.
int32_t TfrmEmpdet::LookupOrCreateUnknown(tolvan::TTOLVANQuery& list, const std::string& table) {
  if (!list.Active()) list.Open();
  const tolvan::TVariant unknown(std::string("Unknown"));
  if (!list.Locate("name", unknown, tolvan::loCaseInsensitive)) {
    // An open query goes on showing the rows it has read, so it is closed before the insert and
    // opened again to see the new one.
    list.Close();
    tolvan::TTOLVANQuery insert;
    insert.SetSessionName("Default");
    insert.SetDatabaseName("MyData");
    insert.SetSQLText(hrsql::AddNamedRow(table));
    insert.ParamByName("cName")->SetAsString("Unknown");
    insert.ExecSQL();
    list.Open();
    if (!list.Locate("name", unknown, tolvan::loCaseInsensitive)) return 0;
  }
  return list.FieldByName("record")->AsInteger();
}

// Loads what the rest of the form leans on: the weights for ComputeChildren and the default race,
// religion and country for StartRow. The base class takes over only at the end, when all of that
// is in place.
void TfrmEmpdet::ShowMode() {
  tolvan::TTOLVANQuery weights;
  weights.SetSessionName("Default");
  weights.SetDatabaseName("MyData");
  weights.SetSQLText(hrsql::kChildWeights);
  weights.Open();
  // The weights are read by position, so the statement must select them in the order in which
  // ComputeChildren lists the counts. With no row in the table all six are 0.
  for (int i = 0; i < 6; ++i)
    Weights_.values[i] = weights.Eof() ? 0 : weights.Fields()[i]->AsInteger();
  weights.Close();
  ChildRelief_ = QueryInt(kSqlChildReliefLimit, "limitamt", "Default", "MyData");

  tolvan::TTOLVANQuery& branches = dtaQry->qryBranch;
  if (!branches.Active()) branches.Open();
  // ALL stands for every branch and is no branch an employee can belong to. The query is shared,
  // so CloseExtra has to take this filter off again.
  branches.SetFilterText("code<>'ALL' ");
  branches.SetFiltered(true);
  DefaultRace_ = LookupOrCreateUnknown(dtaQry->qryRace, "race");
  DefaultReligion_ = LookupOrCreateUnknown(dtaQry->qryReligion, "religion");
  // The country list reads its own database: "Z!" goes in there.
  tolvan::TTOLVANQuery& countries = dtaQry->qryCountry;
  if (!countries.Active()) countries.Open();
  if (!countries.Locate("code", tolvan::TVariant(std::string("Z!")), tolvan::loCaseInsensitive)) {
    countries.Close();
    tolvan::TTOLVANQuery insert;
    insert.SetSessionName("Default");
    insert.SetDatabaseName(countries.DatabaseName());
    insert.SetSQLText(hrsql::kAddCountry);
    insert.ParamByName("cCode")->SetAsString("Z!");
    insert.ParamByName("cName")->SetAsString("Unknown or not applicable");
    insert.ExecSQL();
    countries.Open();
  }
  // New employees start with MY, not with the Z! row made sure of above; 0 means that the list has
  // no MY.
  DefaultCountry_ =
      countries.Locate("code", tolvan::TVariant(std::string("MY")), tolvan::loCaseInsensitive)
          ? countries.FieldByName("record")->AsInteger()
          : 0;
  // Each box stores the record number and shows the second column named: a name for race and
  // religion, the code for the branch.
  cboRacerecno->SetListSource(&dtaQry->qryRace, "record", "name");
  cboReligionrecno->SetListSource(&dtaQry->qryReligion, "record", "name");
  cboEcountryrecno->SetListSource(&countries, "record", "codename");
  cboBranch->SetListSource(&branches, "record", "code");
  // Done after the rows for unknown values have been made sure of, so that these are in the boxes
  // as well.
  for (ui::TDBLookupComboBox* lookup :
       {cboRacerecno, cboReligionrecno, cboEcountryrecno, cboBranch})
    lookup->Refill();
  // Own employees keep branch 0; only an import gives a branch's record,
  // and such rows are not changed here.
  ShowReadOnlyLime(cboBranch);
  lblBranch->setVisible(Globals().gBranchSupport);
  cboBranch->setVisible(Globals().gBranchSupport);
  chkHrdfyes->parentWidget()->setVisible(Globals().gHrdfEnabled);

  tolvan::TTOLVANTable& employees = dtaMod->tblEmpdata;
  if (!employees.Active()) employees.Open();
  // Money shows with two decimals and thousands separators.
  for (ui::TDBEdit* money : {edtEbasic, edtEallow, edtEbasic4ot, edtMonthlyrate, edtDailyrate,
                             edtHourlyrate, edtUnitrate, edtEmedical, edtEannual, edtEloanmonth,
                             edtEloanlast, edtEloanamt, edtEloanrepaid, edtCp38, edtCp38lastamt})
    employees.FieldByName(money->DataField())->SetDisplayFormat("#,0.00");
  // Noted while the table still stands on the copy. CloseExtra deletes by this number, so it must
  // not be taken after anything has moved the table.
  if (Tag() == kRehireTag) RehireRecord_ = employees.FieldByName("record")->AsInteger();
  // Another workstation may have changed the row since it was listed: the
  // form shows and edits what is stored now.
  if (Tag() != kAddTag && !employees.IsEmpty()) employees.Refresh();
  TRecordForm::ShowMode();
}

// Fills a new row, so that the fields the rules and the calculations read hold a value from the
// start.
void TfrmEmpdet::StartRow() {
  const TDateTime today = std::trunc(Environment().Now());
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(Globals().gPayrollDate, year, month, day);
  // Placeholder texts: FocusFirstField and the entry handlers select them, so the first key typed
  // replaces them.
  F("eno")->SetAsString("NEW NUMBER");
  F("ename")->SetAsString("New Name");
  F("esex")->SetAsString("M");
  F("emstatus")->SetAsString("Single");
  F("ejoin")->SetAsDateTime(today);
  // Basic salary and monthly rate start equal.
  F("ebasic")->SetAsFloat(1.00);
  F("monthlyrate")->SetAsFloat(1.00);
  for (const char* zero : {"ebasic4ot", "eallow", "eloanamt", "eloanrepaid", "eloanmonth",
                           "eloanlast", "emedical", "eannual"})
    F(zero)->SetAsFloat(0);
  for (const char* yes : {"eepfyes", "esocsoyes", "epcbyes"}) F(yes)->SetAsBoolean(true);
  for (const char* no : {"eomit", "ewifework", "enonresid", "eusemedical", "euseannual"})
    F(no)->SetAsBoolean(false);
  for (const char* zero : {"enumchild", "eloanmonths", "eloanrepaidcnt"}) F(zero)->SetAsInteger(0);
  // The loan starts in the payroll's month, not in today's: a payroll date in June 2024 gives 2024
  // * 100 + 6 = 202406.
  F("eloanyearmonth")->SetAsInteger(year * 100 + month);
  F("eracerecno")->SetAsInteger(DefaultRace_);
  F("ereligionrecno")->SetAsInteger(DefaultReligion_);
  F("ecountryrecno")->SetAsInteger(DefaultCountry_);
  F("brrecno")->SetAsInteger(0);
  // The starting points for later comparisons match the values just written, so leaving the loan
  // start or the basic salary untouched neither asks a question nor counts as a change.
  LoanStart_ = year * 100 + month;
  BasicLoaded_ = 1.00;
  ShowLeave();
}

void TfrmEmpdet::PrepareMode() {
  // The copy brings the old employment along: it gets today as joining date, loses its leaving
  // date and is taken into the payroll again. Without this the rehired employee would still be on
  // record as having left.
  if (Tag() == kRehireTag && Editing()) {
    F("ejoin")->SetAsDateTime(std::trunc(Environment().Now()));
    F("eleft")->Clear();
    F("eomit")->SetAsBoolean(false);
  }
  if (Mode() == TMode::Displaying) {
    // Every page is made read-only, not only the first. The Next button takes the focus, so the
    // pages can be leafed through with the keyboard.
    for (int i = 0; i < pagControl->count(); ++i) ui::ShowReadOnly(pagControl->widget(i));
    cmdNext->setFocus();
  } else {
    // The values as loaded, against which LoanStartExit and the basic salary's rule look for a
    // change.
    LoanStart_ = F("eloanyearmonth")->AsInteger();
    BasicLoaded_ = F("ebasic")->AsFloat();
  }
  // Only the look is set here. The amount itself stays as stored, as opening a row must not change
  // it; FixedOtRateClick is what sets it to 0.
  const bool fixedRates = F("fixedotrate")->AsBoolean();
  lblEbasic4ot->setEnabled(!fixedRates);
  edtEbasic4ot->setEnabled(!fixedRates);
  ShowLeave();
}

// The mode's word comes first, then "Rehired" for a copy. When adding, the count goes at the end:
// a count of 3 gives " (Count : 3)".
QString TfrmEmpdet::CaptionText() const {
  QString caption = ModeWord() + (Tag() == kRehireTag ? " Rehired" : "") + " Employee Data";
  if (Mode() == TMode::Adding) caption += QString(" (Count : %1)").arg(AddedCount());
  return caption;
}

void TfrmEmpdet::FocusFirstField() {
  // The page is turned first, because a box on a hidden page cannot take the focus.
  pagControl->setCurrentWidget(tabPersonal);
  edtEno->setFocus();
  if (Mode() == TMode::Adding) edtEno->selectAll();
}

// Fills the four leave labels from the row and the leave taken. A closed table or a row that has
// no record number yet asks for record 0.
void TfrmEmpdet::ShowLeave() {
  const int32_t record = Pending()->Active() ? F("record")->AsInteger() : 0;
  const TLeaveTaken taken = GetLeaveTaken(record > 0 ? record : 0, 9999);
  MedicalTaken_ = taken.mcDays;
  AnnualTaken_ = taken.anDays;
  lblMedtaken->setText(Amount(MedicalTaken_));
  lblAnntaken->setText(Amount(AnnualTaken_));
  // Balance is entitlement less days taken: 14 days with 3.5 taken shows 10.50. It may go below
  // zero, which is shown as it is.
  lblMedbalance->setText(Amount(F("emedical")->AsFloat() - MedicalTaken_));
  lblAnnbalance->setText(Amount(F("eannual")->AsFloat() - AnnualTaken_));
}

// ---- Field checks and what follows from them ----

QString TfrmEmpdet::EnoRule() {
  const std::string eno = F("eno")->AsString();
  if (eno.empty()) return kBlank;
  if (eno == kRehireNumber) return "This employee number is not allowed";
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(hrsql::kEmployeeByNumber);
  query.ParamByName("cEno")->SetAsString(eno);
  query.Open();
  // 0 when no employee has the number; the next query then asks for employee 0.
  const int32_t found = query.Eof() ? 0 : query.FieldByName("record")->AsInteger();
  query.Close();
  tolvan::TTOLVANQuery open;
  open.SetSessionName("Default");
  open.SetDatabaseName("MyData");
  open.SetSQLText(hrsql::kOpenPayOfEmployee);
  open.ParamByName("nErecno")->SetAsInteger(found);
  open.Open();
  // Manual entries only while no open pay record exists for the employee.
  chkMancalc->setEnabled(open.Eof() || open.FieldByName("record")->AsInteger() <= 0);
  open.Close();
  if (DuplicateFound(query, Mode() == TMode::Adding, F("record")->AsInteger()))
    return "Duplicate employee number found";
  return {};
}

// All four dates go along, the blank ones as no date, so that the chosen one can be weighed
// against the others.
QString TfrmEmpdet::DateRule(TDateField field) {
  const TEmployeeDates dates{DateOf("ebdate"), DateOf("ejoin"), DateOf("eleft"),
                             DateOf("econenddate")};
  return QString::fromStdString(DateFieldMessage(field, dates));
}

void TfrmEmpdet::DateExit(QWidget* /*control*/) {
  if (Mode() == TMode::Displaying || !Editing()) return;
  // The three dates depend on one another: leaving one checks all three,
  // so a mark goes when its fault is mended in another date and stays
  // while the fault is there.
  Marks().Set(datEjoin, DateRule(TDateField::Joined));
  Marks().Set(datEleft, DateRule(TDateField::Left));
  Marks().Set(datEconenddate, DateRule(TDateField::ContractEnd));
}

// Turns the six counts into one number of equivalent children and its relief: 3 equivalent
// children at a relief of 2000 give 6000. It does not ask whether the row is being edited, because
// it is called from rules, and RunCheck runs those only while it is.
void TfrmEmpdet::ComputeChildren() {
  // The same order as the weights loaded in ShowMode; the two are matched by position.
  const char* names[] = {"echildeqlt18",  "echildmt18study", "echildmt18dip",
                         "echildmt18deg", "echilddis",       "echilddisdipdeg"};
  TChildCounts counts;
  for (int i = 0; i < 6; ++i) counts.values[i] = F(names[i])->AsInteger();
  const int32_t equivalent = EquivalentChildren(counts, Weights_);
  F("enumchild")->SetAsInteger(equivalent);
  F("enumchildamt")->SetAsInteger(equivalent * ChildRelief_);
}

void TfrmEmpdet::ComputeLoan() {
  const int32_t months = F("eloanmonths")->AsInteger();
  // With no months there is nothing to divide the amount by, and the instalments stay as they are.
  if (months <= 0 || !Editing()) return;
  const TLoanInstalments instalments = LoanInstalments(F("eloanamt")->AsFloat(), months);
  F("eloanmonth")->SetAsFloat(instalments.monthly);
  F("eloanlast")->SetAsFloat(instalments.last);
}

// Runs when the loan's start is left. A new start usually means a new loan, so the user decides
// whether the repaid amount and count begin again.
void TfrmEmpdet::LoanStartExit() {
  if (Mode() == TMode::Displaying || !Editing()) return;
  const int32_t start = F("eloanyearmonth")->AsInteger();
  if (start == LoanStart_) return;
  if (ui::Confirm(this,
                  "Start year/month has been changed. Do you wish to reset the loan repaid "
                  "amount to-date and count?")) {
    // Yes accepts the new start and makes it the one to compare with. No puts the old one back:
    // with 202401 loaded and 202406 typed, the field returns to 202401.
    F("eloanrepaid")->SetAsFloat(0);
    F("eloanrepaidcnt")->SetAsInteger(0);
    LoanStart_ = start;
  } else {
    F("eloanyearmonth")->SetAsInteger(LoanStart_);
  }
  // The focus goes back to the box. Leaving it again asks nothing, as the field now equals
  // LoanStart_ after either answer.
  spnEloanyearmonth->setFocus();
}

void TfrmEmpdet::Cp38Exit() {
  const TCp38FollowUp follow = Cp38FollowUp(F("cp38")->AsFloat(), DateOf("cp38lastdate"),
                                            F("cp38lastamt")->AsFloat(), Globals().gPayrollDate);
  // A date is written only when there is one and it differs, so a follow-up without a date never
  // clears the date entered. The amount likewise is written only when it changes.
  if (follow.lastDate != DateOf("cp38lastdate") && follow.lastDate)
    F("cp38lastdate")->SetAsDateTime(*follow.lastDate);
  if (follow.lastAmount != F("cp38lastamt")->AsFloat())
    F("cp38lastamt")->SetAsFloat(follow.lastAmount);
}

// Unticking a box leaves all five off. The fields are written, not the boxes, so that the row
// itself holds the new state.
void TfrmEmpdet::ResidencyClick(ui::TDBCheckBox* clicked) {
  if (!Editing()) return;
  // At most one of the five: the box clicked keeps its new state.
  for (ui::TDBCheckBox* box : {chkEresid, chkEnonresid, chkErep, chkEime, chkEcsuite})
    if (box != clicked) box->Field()->SetAsBoolean(false);
}

// Clears the placeholders once bank payment is switched off; a real bank name or account number
// stays. Both bank rules then run again, since a blank is a fault only while the box is ticked.
void TfrmEmpdet::PayViaBankClick() {
  if (!Editing()) return;
  if (!F("epayviabank")->AsBoolean()) {
    // The table's placeholder texts begin with "*".
    for (const char* name : {"ebankname", "ebankacno"})
      if (F(name)->AsString().rfind('*', 0) == 0) F(name)->SetAsString("");
  }
  RunCheck(edtEbankname);
  RunCheck(edtEbankacno);
}

// Fixed rates make the basic salary for overtime pointless, so it is greyed out and set to 0.
// Unticking the box opens the field again but does not bring the old amount back.
void TfrmEmpdet::FixedOtRateClick() {
  const bool fixed = F("fixedotrate")->AsBoolean();
  lblEbasic4ot->setEnabled(!fixed);
  edtEbasic4ot->setEnabled(!fixed);
  if (fixed && Editing()) F("ebasic4ot")->SetAsFloat(0);
}

// ---- Pages and navigator ----

void TfrmEmpdet::cmdNextClick() {
  // Wraps round at the end: from the seventh page, index 6, (6 + 1) % 7 gives 0, the first.
  pagControl->setCurrentIndex((pagControl->currentIndex() + 1) % pagControl->count());
}

void TfrmEmpdet::pagControlChange() {
  // When viewing, the focus stays where it is, so the Next button can be pressed again and again.
  if (Mode() == TMode::Displaying) return;
  // One control for each tab, in the order in which BuildPages adds them; a tab moved or added
  // there needs the same change here and in the bound below.
  QWidget* const first[] = {edtEno,     edtEbasic,       edtEepfno,   edtEitaxno,
                            edtEhbname, edtEchildeqlt18, edtEpempname};
  const int page = pagControl->currentIndex();
  // The index is -1 when there is no page. While the form is not yet shown the focus is left to
  // FocusFirstField.
  if (page >= 0 && page < 7 && isVisible()) first[page]->setFocus();
}

void TfrmEmpdet::dbNavClick() {
  // Only when viewing: moving the table would leave a row that is being edited.
  if (Mode() != TMode::Displaying) return;
  const tolvan::TField* record = dtaQry->qryEmpdata.FindField("record");
  if (record == nullptr) return;
  // The table follows the list's query by record number. The bound controls then change by
  // themselves, but the leave labels do not, hence the call after it.
  dtaMod->tblEmpdata.Locate("record", tolvan::TVariant(record->AsInteger()), 0);
  ShowLeave();
}

// ---- Saving and closing ----

bool TfrmEmpdet::CheckBeforeSave() {
  TSaveValues values;
  values.payMethod = F("ums")->AsString();
  // The rate looked at depends on the pay method, so a daily-paid employee is judged by the field
  // that PayMethodRateField names and not by the monthly rate.
  const std::string rateField = PayMethodRateField(values.payMethod);
  values.rate = F(rateField.c_str())->AsFloat();
  values.newIcNo = F("enewicno")->AsString();
  values.passport = F("epassport")->AsString();
  values.maritalStatus = F("emstatus")->AsString();
  values.equivalentChildren = F("enumchild")->AsInteger();
  const TSaveRefusal refusal = SaveRefusal(values);
  if (refusal == TSaveRefusal::None) return true;
  ui::ShowError(this, QString::fromStdString(SaveRefusalMessage(refusal, values.payMethod)));
  if (refusal == TSaveRefusal::PayMethodRate) {
    // The page comes before the focus: turning it makes pagControlChange focus the page's first
    // field, and the call below then moves on to the right one.
    pagControl->setCurrentWidget(tabPayroll);
    ui::TDBEdit* rate = rateField == "unitrate"     ? edtUnitrate
                        : rateField == "dailyrate"  ? edtDailyrate
                        : rateField == "hourlyrate" ? edtHourlyrate
                                                    : edtMonthlyrate;
    rate->setFocus();
  }
  if (refusal == TSaveRefusal::NewIcNumber) {
    pagControl->setCurrentWidget(tabPersonal);
    // Run again so that the field carries its mark even if the user never entered it.
    RunCheck(edtEnewicno);
    edtEnewicno->setFocus();
  }
  return false;
}

TSaveResult TfrmEmpdet::SaveRow() {
  // Read before the post, so that the key for the list does not depend on where the table stands
  // afterwards.
  const std::string eno = F("eno")->AsString();
  // Held through the commit, so that no payroll run computes the open
  // rows between this save and the mark it sets.
  TPayrollSaveLock busy;
  // Without the lock nothing is posted; the caller gets a failure with the text to show, and the
  // row stays open in the form.
  if (!busy.Held()) return {TSaveOutcome::Failed, 0, kProcessingInProgressText};
  TRecordSave save(dtaTemp->dbaData);
  // The open payroll's processing mark stands or falls with the employee.
  const TSaveResult result = save.PostTable(dtaMod->tblEmpdata, [] { SetNeedToProcess(true); });
  if (result.Outcome == TSaveOutcome::Saved) {
    // Only a stored row sets these. Saved_ keeps CloseExtra from dropping a rehire copy, the key
    // tells the list where to stand, and the flag asks for the employee panel to be renewed.
    Saved_ = true;
    Globals().gLocateKey = eno;
    Globals().gRefreshEmployeePanel = true;
  }
  return result;
}

// Tidies up whether or not the form was saved.
void TfrmEmpdet::CloseExtra() {
  if (dtaMod->tblEmpdataref.Active()) dtaMod->tblEmpdataref.Refresh();
  // All three must hold: the form was opened for a rehire, nothing was saved, and a copy's record
  // was noted. After a save the copy is the new employee and has to stay.
  if (Tag() == kRehireTag && !Saved_ && RehireRecord_ > 0) {
    // Only this form's own copy, and only while it is still a copy.
    tolvan::TTOLVANQuery drop;
    drop.SetSessionName("Default");
    drop.SetDatabaseName("MyData");
    drop.SetSQLText(hrsql::kDropEmployeeCopy);
    drop.ParamByName("nRecord")->SetAsInteger(RehireRecord_);
    drop.ParamByName("cEno")->SetAsString(kRehireNumber);
    drop.ExecSQL();
    // The row was deleted by a separate query, so the open table is read again to stop showing it.
    if (dtaMod->tblEmpdata.Active()) dtaMod->tblEmpdata.Refresh();
  }
  // Undoes the filter from ShowMode. Left on, it would hide ALL from the next user of this shared
  // query, such as the branch list.
  dtaQry->qryBranch.SetFiltered(false);
  dtaQry->qryBranch.SetFilterText("");
}

}  // namespace lumen
