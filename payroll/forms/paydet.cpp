/*
 * Lays out the pay record screen, binds its edits to the current row of the payin table and leaves
 * the checks, totals and saving to a TPayEntry. The constructor does what is the same in each
 * mode; ShowMode then reads the tag, creates the entry and sets the formats before the base class
 * carries on. Leaving an edit passes its value to the entry, which answers with a message for the
 * error mark, and Recalc then refreshes the totals. Other-income lines live in the entry's Lines()
 * and are edited through TfrmPaydet2, after which their sum is taken into the row. Mode, archive
 * flag and employee together decide which edits are open for typing.
 */
#include "payroll/forms/paydet.h"

#include "payroll/forms/paydet2.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <utility>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/forms/picklist.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/payrollbusy.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "ui/dialogs.h"
#include "ui/readonlyview.h"

namespace lumen {

namespace {

// An edit opened for entry again after being read-only.
void OpenForEntry(ui::TDBEdit* edit) {
  // The data link and the line edit each hold a read-only flag of their own, so both are cleared.
  // The empty palette drops the colours set on this edit and lets it inherit the normal ones
  // again.
  edit->Link().SetReadOnly(false);
  edit->setReadOnly(false);
  edit->setFocusPolicy(Qt::StrongFocus);
  edit->setPalette(QPalette());
}

// Works in both directions, so a caller can run it again for each new employee or line count
// without knowing the edit's present state.
void SetWritable(ui::TDBEdit* edit, bool writable) {
  if (writable) {
    OpenForEntry(edit);
  } else {
    ShowReadOnlyLime(edit);
  }
}

QString MoneyText(tolvan::Currency value) {
  return QString::fromStdString(value.ToFixed(2, '.', ','));
}

}  // namespace

// Entry_ is still null and the tag is not yet read here, so whatever depends on the mode, the
// archive or the row waits for ShowMode and PrepareMode.
TfrmPaydet::TfrmPaydet(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("Payroll Data");
  pagPayin->addTab(tabIncome, "Income");
  pagPayin->addTab(tabOtincome, "Other Income Details");
  pagPayin->addTab(tabDeduct, "Deductions");

  auto* header = new QGridLayout(grpHeader);
  header->addWidget(lblMonthyear, 0, 0);
  header->addWidget(spnMonthyear, 0, 1);
  header->addWidget(lblEno, 1, 0);
  header->addWidget(edtEno, 1, 1);
  header->addWidget(staEname, 1, 2);
  lblMonthyear->setBuddy(spnMonthyear);
  lblEno->setBuddy(edtEno);
  spnMonthyear->SetIncrement(1);
  UpperCaseTyping(edtEno);

  auto* income = new QFormLayout(tabIncome);
  income->addRow("&Quantity:", edtQty);
  income->addRow("Pay Method:", edtUms);
  income->addRow("Unit Amount:", edtUnitamt);
  income->addRow("&Basic:", edtBasic);
  income->addRow("A&llowance:", edtAllow);
  auto* overtime = new QGridLayout(grpOvertime);
  overtime->addWidget(new QLabel("Worked", grpOvertime), 0, 1);
  overtime->addWidget(new QLabel("Amount", grpOvertime), 0, 2);
  // Each entry is a caption, the edit for the time worked and the edit for its amount. The
  // caption's shortcut goes to the first of the two, because the amounts start read-only.
  const std::pair<const char*, std::pair<ui::TDBEdit*, ui::TDBEdit*>> rows[] = {
      {"&Weekdays:", {edtOt10t, edtOt10tamt}},
      {"Saturda&ys:", {edtOt15t, edtOt15tamt}},
      {"S&undays:", {edtOt20t, edtOt20tamt}}};
  // Row 0 holds the two headings, so the three lines take rows 1 to 3 and the loop leaves row at 4
  // for the total.
  int row = 1;
  for (const auto& [caption, edits] : rows) {
    auto* label = new QLabel(caption, grpOvertime);
    label->setBuddy(edits.first);
    overtime->addWidget(label, row, 0);
    overtime->addWidget(edits.first, row, 1);
    overtime->addWidget(edits.second, row, 2);
    ++row;
  }
  overtime->addWidget(new QLabel("Total OT:", grpOvertime), row, 1);
  overtime->addWidget(lblTotalot2, row, 2);
  income->addRow(grpOvertime);
  income->addRow("F&ood Allowance:", edtFoodallow);
  income->addRow("Bonu&s:", edtBonus);
  income->addRow("Comm&ission:", edtComm);
  income->addRow("O&ther Income:", edtOtincome);
  income->addRow("Remar&k:", edtOtincomerem);
  income->addRow("Total Income:", edtTtlincome);

  tblView->setHorizontalHeaderLabels({"Code", "Description", "Amount"});
  tblView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblView->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblView->setSelectionMode(QAbstractItemView::SingleSelection);
  tblView->horizontalHeader()->setStretchLastSection(true);
  auto* lines = new QVBoxLayout(tabOtincome);
  lines->addWidget(tblView);
  // The count of lines has a row of its own: beside the four buttons it
  // would be cut short.
  lines->addWidget(lblMax);
  auto* lineButtons = new QHBoxLayout;
  lineButtons->addStretch();
  for (QWidget* button : {cmdAdd, cmdChange, cmdDisplay, cmdDelete}) lineButtons->addWidget(button);
  lines->addLayout(lineButtons);
  connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
  // Add, Change and Display share one handler. The number picks the branch there and is then
  // passed on as the tag of TfrmPaydet2, which derives its own mode from it.
  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(200075); });
  connect(cmdChange, &QPushButton::clicked, this, [this] { cmdAddClick(200080); });
  connect(cmdDisplay, &QPushButton::clicked, this, [this] { cmdAddClick(200085); });

  auto* deduct = new QFormLayout(tabDeduct);
  deduct->addRow("&Advance:", edtAdvance);
  deduct->addRow("Unpaid Days:", edtUnpaidday);
  deduct->addRow("&Unpaid Leave:", edtUnpaid);
  deduct->addRow("&Loan Repayment:", edtLoanrepay);
  // This row, the next one and the HRDF row are given a label of their own instead of a text,
  // because PrepareMode has to show or hide the label along with the edit.
  deduct->addRow(lblFooddeduct, edtFooddeduct);
  deduct->addRow(lblOvtdeduct, edtOvtdeduct);
  deduct->addRow("&Other Deduction:", edtOtdeduct);
  deduct->addRow("Remar&k:", edtOtdeductrem);
  // The employee's and the employer's share side by side: the page then
  // fits a 1024x768 screen.
  const std::pair<const char*, std::pair<ui::TDBEdit*, ui::TDBEdit*>> shares[] = {
      {"EPF (ee/er):", {edtEeepf, edtErepf}},
      {"EPF Rate % (ee/er):", {edtEeepfrate, edtErepfrate}},
      {"SOCSO (ee/er):", {edtEesocso, edtErsocso}},
      {"EIS (ee/er):", {edtEeeis, edtEreis}}};
  for (const auto& [caption, share] : shares) {
    auto* both = new QHBoxLayout;
    both->addWidget(share.first);
    both->addWidget(share.second);
    deduct->addRow(caption, both);
  }
  deduct->addRow("&PCB:", edtPcbdeduct);
  deduct->addRow(lblHrdf, edtHrdf);
  deduct->addRow("CP&38:", edtCp38);
  deduct->addRow("Total Deductions:", edtTtldeduct);
  deduct->addRow("Total Employer:", edtTtlemployer);
  deduct->addRow(staStatus);
  lblFooddeduct->setBuddy(edtFooddeduct);
  lblOvtdeduct->setBuddy(edtOvtdeduct);
  lblHrdf->setBuddy(edtHrdf);

  auto* net = new QHBoxLayout;
  net->addWidget(new QLabel("Nett Pay:", this));
  net->addWidget(edtNettpay);
  net->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dbNav);
  buttons->addStretch();
  for (QWidget* button : {cmdNext, cmdOK, cmdCancel}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpHeader);
  layout->addWidget(lblMancalc);
  layout->addWidget(pagPayin);
  layout->addLayout(net);
  layout->addLayout(buttons);
  lblMancalc->setStyleSheet("color: red; font-weight: bold");
  lblMancalc->hide();
  tmrMancalc->setInterval(1000);
  connect(tmrMancalc, &QTimer::timeout, this, [this] { tmrMancalcTimer(); });
  connect(cmdNext, &QPushButton::clicked, this, [this] {
    // Wraps round after the last page: with three pages, index 2 gives (2 + 1) % 3 = 0, the Income
    // page.
    pagPayin->setCurrentIndex((pagPayin->currentIndex() + 1) % pagPayin->count());
  });

  SetFrame(cmdOK, cmdCancel, grpHeader, dbNav);
  // The form's pending row and the bound edits below use the same table, so a value written
  // through Pending() and one typed in an edit land in one record.
  SetPending(&dtaMod->tblPayin);
  tolvan::TDataSource* source = &dtaMod->dtsPayin;
  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  // The navigator walks the payroll browser's query, not the payin table; dbNavClick then brings
  // the payin table to the same record. Without dtaQry it is left with no source.
  if (dtaQry != nullptr) dbNav->SetDataSource(dtaQry->FindDataSource("dtsQrypaybrow"));
  for (ui::TNavigateBtn which : {ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast})
    connect(dbNav->Button(which), &QToolButton::clicked, this, [this] { dbNavClick(); });
  spnMonthyear->SetDataSource(source);
  spnMonthyear->SetDataField("monthyear");
  const std::pair<ui::TDBEdit*, const char*> bound[] = {{edtQty, "qty"},
                                                        {edtUms, "ums"},
                                                        {edtUnitamt, "unitamt"},
                                                        {edtBasic, "basic"},
                                                        {edtAllow, "allow"},
                                                        {edtOt10t, "ot10t"},
                                                        {edtOt10tamt, "ot10tamt"},
                                                        {edtOt15t, "ot15t"},
                                                        {edtOt15tamt, "ot15tamt"},
                                                        {edtOt20t, "ot20t"},
                                                        {edtOt20tamt, "ot20tamt"},
                                                        {edtFoodallow, "foodallow"},
                                                        {edtBonus, "bonus"},
                                                        {edtComm, "comm"},
                                                        {edtOtincome, "otincome"},
                                                        {edtOtincomerem, "otincomerem"},
                                                        {edtTtlincome, "ttlincome"},
                                                        {edtAdvance, "advance"},
                                                        {edtUnpaidday, "unpaidday"},
                                                        {edtUnpaid, "unpaid"},
                                                        {edtLoanrepay, "loanrepay"},
                                                        {edtFooddeduct, "fooddeduct"},
                                                        {edtOvtdeduct, "ovtdeduct"},
                                                        {edtOtdeduct, "otdeduct"},
                                                        {edtOtdeductrem, "otdeductrem"},
                                                        {edtEeepf, "eeepf"},
                                                        {edtErepf, "erepf"},
                                                        {edtEeepfrate, "eeepfrate"},
                                                        {edtErepfrate, "erepfrate"},
                                                        {edtEesocso, "eesocso"},
                                                        {edtErsocso, "ersocso"},
                                                        {edtEeeis, "eeeis"},
                                                        {edtEreis, "ereis"},
                                                        {edtPcbdeduct, "pcbdeduct"},
                                                        {edtHrdf, "hrdf"},
                                                        {edtCp38, "cp38"},
                                                        {edtTtldeduct, "ttldeduct"},
                                                        {edtTtlemployer, "ttlemployer"},
                                                        {edtNettpay, "nettpay"}};
  for (const auto& [edit, field] : bound) {
    edit->SetDataSource(source);
    edit->SetDataField(field);
    // The two remarks are free text and the pay method has its own check below, so these three do
    // not run the amount check. The edit is captured by value, which gives each handler its own
    // edit.
    if (edit != edtOtincomerem && edit != edtOtdeductrem && edit != edtUms)
      edit->OnExit = [this, edit] { edtBasicExit(edit); };
  }
  edtUms->OnExit = [this] {
    // A read-only pay method is not checked, as the user could not correct what a mark complained
    // about.
    if (!edtUms->isReadOnly())
      Marks().Set(edtUms,
                  QString::fromStdString(TPayEntry::CheckUms(edtUms->text().toStdString())));
  };
  UpperCaseTyping(edtUms);
  for (ui::TDBEdit* edit : {edtQty, edtAllow, edtOt10t, edtOt15t, edtOt20t, edtFoodallow, edtBonus,
                            edtComm, edtOtincome, edtOtincomerem, edtOtdeduct, edtOtdeductrem})
    Tracker.Watch(*edit);
  // These start closed. OpenAmountsForEntry can open them later, except the three totals and the
  // nett pay, which stay calculated in each mode.
  for (ui::TDBEdit* edit :
       {edtUms, edtUnitamt, edtBasic, edtOt10tamt, edtOt15tamt, edtOt20tamt, edtAdvance,
        edtUnpaidday, edtUnpaid, edtLoanrepay, edtFooddeduct, edtOvtdeduct, edtEeepfrate,
        edtErepfrate, edtTtlincome, edtTtldeduct, edtTtlemployer, edtNettpay})
    ShowReadOnlyLime(edit);
  // Closed until ShowEmployee finds an employee whose contributions are entered by hand, or
  // OpenAmountsForEntry opens them.
  SetStatutoryWritable(false);
  connect(edtEno, &QLineEdit::editingFinished, this, [this] { edtEnoExit(); });
  // After the editor has stored the month it was left with.
  connect(spnMonthyear, &QAbstractSpinBox::editingFinished, this, [this] {
    // The queued call runs once control is back in the event loop. With the form as its context
    // object, it is dropped if the form is destroyed before then.
    QMetaObject::invokeMethod(
        this, [this] { spnMonthyearExit(); }, Qt::QueuedConnection);
  });
  PickListOnF2(edtEno, 1100);
}

TfrmPaydet::~TfrmPaydet() = default;

void TfrmPaydet::ShowMode() {
  // The leading digit of the tag tells the two payrolls apart: 300005 / 100000 is 3 and means
  // archived, 200010 / 100000 is 2 and means open.
  Archived_ = Tag() / 100000 == 3;
  // PrepareMode, ShowLines and Recalc use Entry_ without testing it, so it must exist before the
  // base ShowMode is called at the end. Archived_ must be set first, as the entry is built with
  // it.
  Entry_ = std::make_unique<TPayEntry>(ModulePayTables(), dtaTemp->dbaData, Archived_);
  // Money shows with two decimals and thousands separators.
  tolvan::TTOLVANTable& payin = dtaMod->tblPayin;
  for (const char* field :
       {"qty",         "unitamt",    "basic",     "allow",    "ot10t",     "ot10tamt",
        "ot15t",       "ot15tamt",   "ot20t",     "ot20tamt", "foodallow", "bonus",
        "comm",        "otincome",   "ttlincome", "advance",  "unpaidday", "unpaid",
        "loanrepay",   "fooddeduct", "ovtdeduct", "otdeduct", "eesocso",   "ersocso",
        "eeeis",       "ereis",      "pcbdeduct", "hrdf",     "cp38",      "ttldeduct",
        "ttlemployer", "nettpay"})
    payin.FieldByName(field)->SetDisplayFormat("#,0.00");
  // EPF is kept in whole ringgit: shown as money, typed as the whole number
  // it is stored as. The EPF rates are whole percentages and show as such.
  for (const char* field : {"eeepf", "erepf"}) {
    // A stored 1234 is shown as 1,234.00 and comes up as 1234 when the edit is entered.
    payin.FieldByName(field)->SetDisplayFormat("#,0.00");
    payin.FieldByName(field)->SetEditFormat("0");
  }
  // The controls show the row again in these formats (a row only displayed
  // is never reloaded by an edit).
  for (QWidget* control : findChildren<QWidget*>())
    if (auto* bound = dynamic_cast<ui::TFieldControl*>(control)) bound->Link().Reset();
  // Called last, so that the base class works with the entry, the archive flag and the formats
  // already in place.
  TRecordForm::ShowMode();
}

// Tags from 200000 belong to the open payroll and those from 300000 to the archived one. A tag not
// listed here only displays, so a new adding or changing tag must be entered in this switch.
TRecordForm::TMode TfrmPaydet::ModeFromTag(int tag) const {
  switch (tag) {
    case 200010:
    case 300005: return TMode::Adding;
    case 200015:
    case 300010: return TMode::Changing;
    default: return TMode::Displaying;
  }
}

// Fills a newly added row. MonthText_ is worked out only when empty; after a row has passed
// CheckBeforeSave it holds that row's month, so a series of added rows stays in the month last
// used.
void TfrmPaydet::StartRow() {
  // The month of the open payroll, or of the payroll date.
  if (MonthText_.empty()) MonthText_ = PayrollMonthText(dtaTemp->dbaData, Archived_);
  const std::string& month = MonthText_;
  tolvan::TTOLVANTable& empdata = dtaMod->tblEmpdataref;
  // The employee the reference table stands on, or 0 when that table is closed or at its end.
  const int32_t erecno =
      empdata.Active() && !empdata.Eof() ? empdata.FieldByName("record")->AsInteger() : 0;
  // With a known employee the whole row is prepared for them. Without one only the month and the
  // month-end flag are set, and the employee number is left for the user to type.
  if (erecno > 0) {
    CreatePayinRecord(ModulePayTables(), month, erecno, Archived_, true);
  } else {
    Pending()->FieldByName("monthyear")->SetAsString(month);
    Pending()->FieldByName("monthend")->SetAsBoolean(Archived_);
  }
  // Lines left from the row added before must not carry over into this one.
  if (Entry_) Entry_->Lines().Clear();
  // Adding to the archive needs this here, because PrepareMode opens the amounts only for rows
  // that are not being added.
  if (Archived_) OpenAmountsForEntry();
}

void TfrmPaydet::PrepareMode() {
  // A preference that was never set is null and counts as off, which hides the food allowance and
  // overtime deductions.
  const tolvan::TField* food = dtaMod->tblPrefer.FieldByName("foodb4salary");
  const bool foodFirst = !food->IsNull() && food->AsBoolean();
  for (QWidget* control :
       {static_cast<QWidget*>(lblFooddeduct), static_cast<QWidget*>(edtFooddeduct),
        static_cast<QWidget*>(lblOvtdeduct), static_cast<QWidget*>(edtOvtdeduct)})
    control->setVisible(foodFirst);
  // The label starts with the wording that leaves HRDF out, so it is replaced only when HRDF is in
  // use.
  if (Globals().gHrdfEnabled)
    lblMancalc->setText(" EPF, SOCSO, EIS, PCB and HRDF CONTRIBUTIONS ARE MANUALLY ENTERED! ");
  lblHrdf->setVisible(Globals().gHrdfEnabled);
  edtHrdf->setVisible(Globals().gHrdfEnabled);
  const std::string month = Pending()->FieldByName("monthyear")->AsString();
  if (HrdfOnEmployerSide(month)) lblHrdf->setText("&HRDF (er):");
  if (Archived_) {
    // Months are numbers of year and month, so the archive accepts January 1980 to December 2999.
    spnMonthyear->SetRange(198001, 299912);
  } else {
    // Lower and upper limit are the same month: 202403 gives the range 202403 to 202403, and an
    // open payroll row cannot be moved to another month.
    const int open = std::atoi(month.c_str());
    spnMonthyear->SetRange(open, open);
  }
  // An existing open row keeps its month and employee. Disabling the two controls also makes their
  // exit handlers return early, including the edtEnoExit call at the end of this method.
  if (Mode() == TMode::Changing && !Archived_) {
    spnMonthyear->setEnabled(false);
    edtEno->setEnabled(false);
  }
  // Must come before the Displaying step below, which closes the pages again; the other way round,
  // a month-end row would be editable while only displayed.
  if (Pending()->FieldByName("monthend")->AsBoolean() && Mode() != TMode::Adding)
    OpenAmountsForEntry();
  if (Mode() == TMode::Displaying) {
    for (QWidget* button : {cmdAdd, cmdChange, cmdDelete}) button->hide();
    // Pages 0 and 2 are Income and Deductions. The page between them is left alone so that its
    // grid can still be used to pick a line for the Display button.
    ui::ShowReadOnly(pagPayin->widget(0));
    ui::ShowReadOnly(pagPayin->widget(2));
  }
  // Stored lines are found by the record number of the pay row. A row being added has none stored,
  // so its list stays empty.
  const tolvan::TField* own = Pending()->FieldByName("record");
  if (Mode() != TMode::Adding && !own->IsNull())
    Entry_->Lines().Load(dtaTemp->dbaData, own->AsInteger());
  ShowLines();
  Recalc(false);
  // The employee number is not a bound field: the row stores erecno, and the number is looked up
  // from it.
  edtEno->setText(QString::fromStdString(
      EmployeeNumber(dtaTemp->dbaData, Pending()->FieldByName("erecno")->AsInteger())));
  ShowEmployee();
  // When the employee is already known, the checks of leaving the number run at once, so a
  // complaint shows before the user has touched anything.
  if (Mode() != TMode::Displaying && !edtEno->text().isEmpty()) edtEnoExit();
}

QString TfrmPaydet::EntityWords() const { return Archived_ ? "Archived Payroll" : "Open Payroll"; }

QString TfrmPaydet::CaptionText() const {
  QString caption = ModeWord() + " " + EntityWords();
  if (Mode() == TMode::Adding) caption += QString(" (Count : %1)").arg(AddedCount());
  return caption;
}

QWidget* TfrmPaydet::FirstField() const {
  if (Mode() == TMode::Displaying) return cmdNext;
  if (Archived_ || Mode() == TMode::Adding) return spnMonthyear;
  // The basic amount is open only once OpenAmountsForEntry has run, as for a month-end row;
  // otherwise the quantity is the first edit that takes typing.
  return edtBasic->isReadOnly() ? static_cast<QWidget*>(edtQty) : edtBasic;
}

// The overtime total is not a field of the row, so its label is set by hand here. Whatever changes
// an amount has to come through this method, or the label goes stale.
void TfrmPaydet::Recalc(bool fromLines) {
  Entry_->Recalc(fromLines);
  lblTotalot2->setText(MoneyText(Entry_->OvertimeTotal()) + " ");
}

// Exit handler shared by the bound amount edits; the field name tells the entry which rule
// applies. A read-only edit is skipped, since its value did not come from typing.
void TfrmPaydet::edtBasicExit(ui::TDBEdit* edit) {
  if (edit->isReadOnly() || Entry_ == nullptr) return;
  const tolvan::TField* field = edit->Field();
  // The value is taken from the row, not from the text on screen, which may carry display
  // formatting. A null field is passed on as empty text.
  const std::string text = field == nullptr || field->IsNull() ? "" : field->AsString();
  const std::string message = Entry_->LeaveAmount(edit->DataField(), text);
  Recalc(false);
  Marks().Set(edit, QString::fromStdString(message));
}

// Leaving the month: another row of this month and employee marks the
// month, and the employee number gives up the same complaint.
void TfrmPaydet::spnMonthyearExit() {
  if (Entry_ == nullptr || !spnMonthyear->isEnabled() || Mode() == TMode::Displaying) return;
  // The complaint is recognised by the wording in the tooltip, so this ending must match the text
  // the entry produces. If the two drift apart, the mark on the employee number stays after the
  // month has been corrected.
  if (edtEno->toolTip().endsWith(" payroll for month/year and employee already entered"))
    Marks().Clear(edtEno);
  Marks().Set(spnMonthyear, QString::fromStdString(Entry_->DuplicateMessage()));
}

void TfrmPaydet::edtEnoExit() {
  if (Entry_ == nullptr || !edtEno->isEnabled()) return;
  // The employee check below covers the month and employee pair again, so an earlier mark on the
  // month would be out of date.
  Marks().Clear(spnMonthyear);
  const std::string eno = edtEno->text().toStdString();
  const TPayEntryEmployee employee = FindPayEmployee(dtaTemp->dbaData, eno);
  // For a blank number the complaint is fixed here, but the entry is still told in the next
  // statement, with its own message dropped, so that it does not keep the employee entered before.
  std::string message = eno.empty() ? "Employee number cannot be blank"
                                    : Entry_->LeaveEmployee(employee, Mode() == TMode::Adding);
  if (eno.empty()) Entry_->LeaveEmployee(employee, Mode() == TMode::Adding);
  Recalc(false);
  // Disabling the box disables the time and amount edits inside it together.
  grpOvertime->setEnabled(employee.OtPayable);
  ShowEmployee();
  Marks().Set(edtEno, QString::fromStdString(message));
}

// Looks the employee up by the text in edtEno, so that text has to be set before this is called.
void TfrmPaydet::ShowEmployee() {
  const TPayEntryEmployee employee =
      FindPayEmployee(dtaTemp->dbaData, edtEno->text().toStdString());
  staEname->setText(QString::fromStdString(employee.Ename));
  // In these two cases the edits were already opened or closed as a whole by OpenAmountsForEntry
  // or ShowReadOnly; going on would undo that for the allowance and the contributions.
  if (Archived_ || Mode() == TMode::Displaying) return;
  // A typed allowance that processing would replace is not offered.
  const bool allowanceFixed = AllowanceTakenAtProcessing(employee, Archived_);
  SetWritable(edtAllow, !allowanceFixed);
  // The hint is removed only if it is the one set here, as the tooltip may by then hold an error
  // message.
  if (allowanceFixed) {
    edtAllow->setToolTip(kAllowanceHintText);
  } else if (edtAllow->toolTip() == kAllowanceHintText) {
    edtAllow->setToolTip("");
  }
  // Stops the blinking started for the employee before, so that the label and the count start
  // afresh for this one.
  lblMancalc->hide();
  tmrMancalc->stop();
  Mancalc_ = employee.Mancalc;
  SetStatutoryWritable(Mancalc_);
  if (Mancalc_) {
    BlinkCount_ = 0;
    tmrMancalc->start();
  }
}

// Locate moves the payin table to the record the browser's list stands on, and the bound edits
// follow it. What is not bound, namely the employee, the lines and the overtime total, is
// refreshed by hand afterwards. If the record is not found, the form stays as it was.
void TfrmPaydet::dbNavClick() {
  if (Mode() != TMode::Displaying || dtaQry == nullptr) return;
  const tolvan::TField* record = dtaQry->qryPaybrow.FindField("record");
  if (record == nullptr ||
      !dtaMod->tblPayin.Locate("record", tolvan::TVariant(record->AsInteger()), 0))
    return;
  edtEno->setText(QString::fromStdString(
      EmployeeNumber(dtaTemp->dbaData, Pending()->FieldByName("erecno")->AsInteger())));
  ShowEmployee();
  Entry_->Lines().Load(dtaTemp->dbaData, record->AsInteger());
  ShowLines();
  Recalc(false);
}

// Starting hidden, the ticks one second apart give shown, hidden, shown, hidden, shown. The fifth
// stops the timer, and show() makes sure the warning ends up visible however the last toggle went.
void TfrmPaydet::tmrMancalcTimer() {
  lblMancalc->setVisible(!lblMancalc->isVisible());
  if (++BlinkCount_ >= 5) {
    tmrMancalc->stop();
    lblMancalc->show();
  }
}

// Covers the contribution amounts but not the two EPF rates, which only OpenAmountsForEntry opens.
void TfrmPaydet::SetStatutoryWritable(bool writable) {
  for (ui::TDBEdit* edit : {edtEeepf, edtErepf, edtEesocso, edtErsocso, edtEeeis, edtEreis,
                            edtPcbdeduct, edtHrdf, edtCp38})
    SetWritable(edit, writable);
}

// For archived and month-end rows, whose amounts are typed and not left to processing. It only
// opens edits; quantity, allowance and the others that take typing from the start are not listed.
void TfrmPaydet::OpenAmountsForEntry() {
  for (ui::TDBEdit* edit :
       {edtBasic,     edtUms,        edtUnitamt,   edtOt10tamt,  edtOt15tamt, edtOt20tamt,
        edtAdvance,   edtHrdf,       edtCp38,      edtUnpaidday, edtUnpaid,   edtLoanrepay,
        edtEeepf,     edtErepf,      edtEesocso,   edtErsocso,   edtEeeis,    edtEreis,
        edtPcbdeduct, edtFooddeduct, edtOvtdeduct, edtEeepfrate, edtErepfrate})
    OpenForEntry(edit);
}

void TfrmPaydet::ShowLines() {
  const std::vector<TPayLine>& lines = Entry_->Lines().Lines();
  tblView->setRowCount(static_cast<int>(lines.size()));
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    // The table takes ownership of each item and deletes the one it replaces, so repeated calls
    // leave nothing behind.
    tblView->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(lines[i].Code)));
    tblView->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(lines[i].Desc)));
    auto* amount = new QTableWidgetItem(MoneyText(lines[i].Amt));
    amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tblView->setItem(i, 2, amount);
  }
  lblMax->setText(QString("<B>Maximum Records</B>: 4 <b>Current:</b> %1").arg(lines.size()));
  // The other-income amount and remark can be typed only while there are no lines. Once a line
  // exists, the amount is the sum of the lines and typing over it would break that.
  const bool typed = lines.empty() && Mode() != TMode::Displaying;
  SetWritable(edtOtincome, typed);
  SetWritable(edtOtincomerem, typed);
}

void TfrmPaydet::cmdAddClick(int tag) {
  const std::vector<TPayLine>& lines = Entry_->Lines().Lines();
  const int row = tblView->currentRow();
  // Stays 0 when adding, where TfrmPaydet2 starts a line of its own; for the other two tags it
  // becomes the number of the selected line.
  int32_t number = 0;
  if (tag == 200075) {
    if (static_cast<int>(lines.size()) >= kMaxPayLines) {
      ui::ShowError(this, "The maximum number of other income records have been reached");
      return;
    }
    const tolvan::TField* typed = Pending()->FieldByName("otincome");
    // Asks only when an amount above zero was typed with no lines behind it, because the first
    // line saved will replace that amount with the sum of the lines.
    if (lines.empty() && !typed->IsNull() && typed->AsCurrency() > tolvan::Currency() &&
        !ui::Confirm(this,
                     "The other income amount has already been manually entered.\nAre you sure "
                     "you want to create individual other income records and overwrite it?"))
      return;
  } else {
    // currentRow is -1 when nothing is selected; Change and Display then do nothing.
    if (row < 0 || row >= static_cast<int>(lines.size())) return;
    number = lines[static_cast<size_t>(row)].Number;
  }
  // The form works directly on the entry's lines, so each line is stored when it is saved there
  // and not when the form closes.
  TfrmPaydet2 form(Entry_->Lines(), number, this);
  form.SetTag(tag);
  ui::ShowModal(form);
  // Tests for a saved code instead of how the form was closed: after adding one line and
  // cancelling the next, the first is still in the list and its amount has to reach the row.
  if (!form.LastSavedCode().empty()) {
    Entry_->TakeLineSum();
    Recalc(false);
  }
  ShowLines();
  tblView->setFocus();
}

void TfrmPaydet::cmdDeleteClick() {
  const int row = tblView->currentRow();
  const std::vector<TPayLine>& lines = Entry_->Lines().Lines();
  if (row < 0 || row >= static_cast<int>(lines.size())) return;
  if (!ModuleAccess().CheckModuleAccess(200090)) return;
  if (!ui::Confirm(this, "Are you sure you want to delete this row?")) return;
  // Set only after the user has confirmed, so a declined delete does not mark the record as
  // changed.
  Globals().gFieldsChanged = true;
  Entry_->Lines().Remove(lines[static_cast<size_t>(row)].Number);
  // The new sum must be in the row before Recalc, or the total income would still include the
  // deleted line. ShowLines also reopens the typed amount if this was the last line.
  Entry_->TakeLineSum();
  ShowLines();
  Recalc(false);
  tblView->setFocus();
}

bool TfrmPaydet::CheckBeforeSave() {
  // Saving from the keyboard can leave the focus in an edit whose text has not reached the row. It
  // is committed first, so that SaveCheck sees what is on screen; a value that cannot be committed
  // stops the save.
  if (auto* control = dynamic_cast<ui::TFieldControl*>(focusWidget()))
    if (!control->CommitEdit()) return false;
  const std::string message = Entry_->SaveCheck();
  if (message.empty()) {
    // The next added row starts in the month of this one.
    MonthText_ = Pending()->FieldByName("monthyear")->AsString();
    return true;
  }
  ui::ShowWarning(this, QString::fromStdString(message));
  FocusFirstField();
  return false;
}

// Duplicate_ is replaced on each attempt, so SaveFailedText speaks of the latest one. The save
// result itself goes back to the base class unchanged.
TSaveResult TfrmPaydet::SaveRow() {
  const TPayEntry::TResult result = Entry_->Save(staEname->text().toStdString());
  // A save refused during a run elsewhere says so, like a duplicate.
  Duplicate_ =
      result.Save.Error == kProcessingInProgressText ? result.Save.Error : result.Duplicate;
  if (result.Save.Outcome == TSaveOutcome::Saved) ShowLines();
  return result.Save;
}

// Gives the specific reason kept by SaveRow, or the general text when there was none.
QString TfrmPaydet::SaveFailedText() const {
  return QString::fromStdString(Duplicate_.empty() ? kPaySaveFailedText : Duplicate_);
}

}  // namespace lumen
