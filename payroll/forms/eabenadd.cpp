/*
 * Edits one row of the eaben table through data-bound edits, while the employee number and the
 * month sit in unbound fields that the exit handlers check and copy into the row. Erecno_ links
 * the two: it holds the accepted employee's record number, or -1 after a refusal, and the month is
 * checked only when it is above 0. StartRow prepares a new row, PrepareMode sets the fields up for
 * the mode, and SaveRow hands the row to SaveBenefits. When displaying, the exit handlers return
 * at once and dbNavClick makes the table follow the browser's query.
 */
#include "payroll/forms/eabenadd.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/datehelpers.h"
#include "core/forms/picklist.h"
#include "core/globals.h"
#include "core/recordsave.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "payroll/benefits.h"
#include "payroll/payentry.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

// The table belongs to the data module and is not private to the form: moving its cursor changes
// what the bound edits show.
tolvan::TTOLVANTable& Row() { return dtaMod->tblEaben; }

// The field name must match an entry of kBenefitAmounts exactly. Otherwise the edit is still
// built, but gets no amount check and Amount() cannot find it.
struct TPageField {
  const char* field;
  const char* label;
};

// The order is the order on the page. The first entry must stay the residence value, because the
// constructor places it by index above the address and the BIK heading.
constexpr TPageField kPage1[] = {{"residence", "Value of Re&sidence (refer to note 6):"},
                                 {"housekeep", "&Housekeepers and Gardeners:"},
                                 {"electric", "&Electricity, Water, Telephone and Others:"},
                                 {"partfurn", "&Partly Furnished:"},
                                 {"partfurn2", "Partly &Furnished With Aircond, etc.:"},
                                 {"fullfurn", "F&ully Furnished With Extras:"},
                                 {"furnfitt", "Furniture and Fittin&gs:"},
                                 {"kitcuten", "&Kitchen Utensils:"},
                                 {"entertain", "En&tertainment and Recreation:"}};
// The constructor splits this list after the third entry to put the car's details there, so a
// field inserted among the first three shifts that split.
constexpr TPageField kPage2[] = {{"itaxbyer", "&Income Tax Paid By Employer:"},
                                 {"carnfuel", "Va&lue Of Car and Fuel Provided:"},
                                 {"driver", "Value Of &Driver Provided:"},
                                 {"travelfare", "&Holiday Fare:"},
                                 {"foodnclot", "&Others (e.g. Food and Clothing):"},
                                 {"returns", "Ret&urns from Approved Provident Funds:"},
                                 {"lossofemp", "Reim&bursement for Loss of Employment:"},
                                 {"pension", "P&ensions:"},
                                 {"annuity", "&Annuity and Other Periodic Payments:"}};
constexpr TPageField kPage3[] = {{"esos", "E&SOS:"}, {"gratuity", "&Gratuity:"}};

}  // namespace

TfrmEabenadd::TfrmEabenadd(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("BIK/VOLA");
  tolvan::TDataSource* source = &dtaMod->dtsEaben;
  // Sized before the pages are built, because addAmount fills it by index. An amount field that is
  // on no page keeps a null entry.
  edtAmounts.resize(std::size(kBenefitAmounts), nullptr);
  auto addAmount = [&](QFormLayout* form, const TPageField& f) {
    auto* edit = new ui::TDBEdit(this);
    edit->SetDataSource(source);
    edit->SetDataField(f.field);
    edit->setAlignment(Qt::AlignRight);
    form->addRow(f.label, edit);
    // The position in kBenefitAmounts, not the position on the page, is what the exit handler
    // captures, so AmountExit can look up both the edit and the field name with one index.
    for (size_t i = 0; i < edtAmounts.size(); ++i)
      if (std::string(kBenefitAmounts[i]) == f.field) {
        edtAmounts[i] = edit;
        edit->OnExit = [this, i] { AmountExit(i); };
      }
    Tracker.Watch(*edit);
  };
  auto textEdit = [&](const char* field) {
    auto* edit = new ui::TDBEdit(this);
    edit->SetDataSource(source);
    edit->SetDataField(field);
    Tracker.Watch(*edit);
    return edit;
  };
  auto dateEdit = [&](const char* field) {
    auto* edit = new ui::TDBDateEdit(this);
    edit->SetDataSource(source);
    edit->SetDataField(field);
    Tracker.Watch(*edit);
    return edit;
  };
  auto* page1 = new QWidget;
  auto* form1 = new QFormLayout(page1);
  form1->addRow(new QLabel("Value Of Living Accommodation (VOLA):-"));
  addAmount(form1, kPage1[0]);
  edtResidadd = textEdit("residadd");
  form1->addRow("A&ddress of Residence:", edtResidadd);
  form1->addRow(new QLabel("Benefits-In-Kind (BIK):-"));
  for (size_t i = 1; i < std::size(kPage1); ++i) addAmount(form1, kPage1[i]);
  auto* page2 = new QWidget;
  auto* form2 = new QFormLayout(page2);
  for (size_t i = 0; i < 3; ++i) addAmount(form2, kPage2[i]);
  datCardate = dateEdit("cardate");
  edtCartype = textEdit("cartype");
  edtCaryear = textEdit("caryear");
  edtCarmodel = textEdit("carmodel");
  form2->addRow("Date P&rovided:", datCardate);
  form2->addRow("T&ype:", edtCartype);
  form2->addRow("Year Of Mf&g.:", edtCaryear);
  form2->addRow("&Model:", edtCarmodel);
  for (size_t i = 3; i < std::size(kPage2); ++i) addAmount(form2, kPage2[i]);
  auto* page3 = new QWidget;
  auto* form3 = new QFormLayout(page3);
  for (const TPageField& f : kPage3) addAmount(form3, f);
  datGratuityfrom = dateEdit("gratuityfrom");
  datGratuityto = dateEdit("gratuityto");
  edtBikdesc = textEdit("bikdesc");
  form3->addRow("Gratuity Paid Fr&om:", datGratuityfrom);
  form3->addRow("&To", datGratuityto);
  form3->addRow("&Benefits-In-Kind Desc.:", edtBikdesc);
  datGratuityfrom->OnExit = [this] { GratuityDatesExit(true); };
  datGratuityto->OnExit = [this] { GratuityDatesExit(false); };
  pagCtrl->addTab(page1, "VOLA/BIK");
  pagCtrl->addTab(page2, "BIK 2");
  pagCtrl->addTab(page3, "BIK 3");
  // The same two limits are repeated in the StepYearMonth calls here and in spnMonthyearExit, and
  // must change together.
  spnMonthyear->SetRange(202201, 299912);
  spnMonthyear->SetIncrement(1);
  // The box counts by one, so a step up from 202412 gives 202413, which is no month. The value is
  // passed through StepYearMonth and written back only when that changes it. The box is not among
  // the watched edits, so the change is noted by hand.
  spnMonthyear->OnAfterUp = spnMonthyear->OnAfterDown = [this] {
    const int stepped = StepYearMonth(spnMonthyear->Value(), 202201, 299912);
    if (stepped != spnMonthyear->Value()) spnMonthyear->SetValue(stepped);
    Tracker.NoteChange();
  };
  spnMonthyear->OnExit = [this] { spnMonthyearExit(); };
  UpperCaseTyping(edtEno);
  PickListOnF2(edtEno, 1100, [this] { edtEnoExit(); });
  // textEdited fires for typing but not for setText, so the number that ShowRowKeys fills in does
  // not count as a change by the user.
  connect(edtEno, &QLineEdit::textEdited, this, [this] { Tracker.NoteChange(); });
  connect(edtEno, &QLineEdit::editingFinished, this, [this] { edtEnoExit(); });
  auto* top = new QFormLayout;
  top->addRow("Emp. No. (F2):", edtEno);
  top->addRow("", lblEname);
  top->addRow("YearMonth:", spnMonthyear);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dbNav);
  buttons->addStretch();
  buttons->addWidget(cmdNext);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pagCtrl);
  layout->addLayout(buttons);
  auto* data = new QWidget(this);
  data->hide();
  SetFrame(cmdOK, cmdCancel, data, dbNav);
  SetPending(&dtaMod->tblEaben);
  // Shown, the form moves over the browser's rows.
  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  // The navigator moves the browser's query and not the table the edits are bound to. dbNavClick
  // has to bring the table to the same record afterwards.
  dbNav->SetDataSource(dtaQry->FindDataSource("dtsQryeaben"));
  for (ui::TNavigateBtn which : {ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast})
    connect(dbNav->Button(which), &QToolButton::clicked, this, [this] { dbNavClick(); });
  // Wraps around: on the last of the three pages (2 + 1) % 3 gives 0, the first page.
  connect(cmdNext, &QPushButton::clicked, this,
          [this] { pagCtrl->setCurrentIndex((pagCtrl->currentIndex() + 1) % pagCtrl->count()); });
}

// Returns null for a name outside kBenefitAmounts and for an amount without an edit.
// GratuityDatesExit uses the result unchecked, so gratuity must keep its edit.
ui::TDBEdit* TfrmEabenadd::Amount(const std::string& field) const {
  for (size_t i = 0; i < edtAmounts.size(); ++i)
    if (kBenefitAmounts[i] == field) return edtAmounts[i];
  return nullptr;
}

// A tag other than these two gives Displaying, so an action that may write needs its tag added
// here.
TRecordForm::TMode TfrmEabenadd::ModeFromTag(int tag) const {
  return tag == 800825 ? TMode::Adding : tag == 800830 ? TMode::Changing : TMode::Displaying;
}

// Erecno_ is not reset, so after a save the next new row starts with the same employee. The month
// box must be set before CheckMonth, which reads the month from the box and not from the row.
void TfrmEabenadd::StartRow() {
  tolvan::TTOLVANTable& row = Row();
  const TDateTime date = Globals().gPayrollDate;
  // A payroll date in March 2024 gives 2024 * 100 + 3 = 202403.
  const int32_t month = YearOfDate(date) * 100 + MonthOfDate(date);
  row.FieldByName("year")->SetAsInteger(YearOfDate(date));
  row.FieldByName("monthyear")->SetAsString(std::to_string(month));
  row.FieldByName("erecno")->SetAsInteger(Erecno_);
  for (const char* field : kBenefitAmounts) row.FieldByName(field)->SetAsCurrency({});
  spnMonthyear->SetValue(month);
  pagCtrl->setCurrentIndex(0);
  // Each new row is checked at once: its employee and month must be valid.
  if (Erecno_ > 0) CheckMonth(edtEno);
}

void TfrmEabenadd::FormShow() {
  for (const char* field : kBenefitAmounts) Row().FieldByName(field)->SetDisplayFormat("#,0.00");
  // The controls show the row again, in the formats.
  Row().DisableControls();
  Row().EnableControls();
  TRecordForm::FormShow();
}

void TfrmEabenadd::ShowRowKeys() {
  // When adding, Erecno_ and the box are the source and StartRow has already written them to the
  // row. In the other modes the row is the source.
  if (Mode() != TMode::Adding) {
    Erecno_ = Row().FieldByName("erecno")->AsInteger();
    const std::string month = Row().FieldByName("monthyear")->AsString();
    // std::stoi throws on an empty string, so a row without a month shows the lowest month of the
    // box's range.
    spnMonthyear->SetValue(month.empty() ? 202201 : std::stoi(month));
  }
  if (Erecno_ > 0) {
    // Refreshed first, so that an employee added or renamed at another workstation is found under
    // the current name.
    dtaMod->tblEmpdataref.Refresh();
    if (dtaMod->tblEmpdataref.Locate("record", tolvan::TVariant(Erecno_), 0)) {
      edtEno->setText(QString::fromStdString(dtaMod->tblEmpdataref.FieldByName("eno")->AsString()));
      lblEname->setText(
          QString::fromStdString(dtaMod->tblEmpdataref.FieldByName("ename")->AsString()));
    }
  }
}

void TfrmEabenadd::dbNavClick() {
  if (Mode() != TMode::Displaying) return;
  // FindField gives null when the query has no such field to offer, and the form then stays where
  // it is.
  const tolvan::TField* record = dtaQry->qryEaben.FindField("record");
  if (record == nullptr) return;
  // Without the refresh the table could still find a row that has been deleted elsewhere.
  Row().Refresh();
  // A row another workstation deleted meanwhile is said so; the form stays
  // on the row it showed.
  if (!Row().Locate("record", tolvan::TVariant(record->AsInteger()), 0)) {
    ui::ShowWarning(this, kRecordDeletedText);
    return;
  }
  // The bound edits follow the table's cursor by themselves. Only the employee and the month have
  // to be filled in again.
  ShowRowKeys();
}

void TfrmEabenadd::PrepareMode() {
  ShowRowKeys();
  if (Mode() == TMode::Displaying) {
    edtEno->setReadOnly(true);
    spnMonthyear->setEnabled(false);
    // The pages are disabled one by one and not through pagCtrl, so the tabs and the Next button
    // still turn them.
    for (int i = 0; i < pagCtrl->count(); ++i) pagCtrl->widget(i)->setEnabled(false);
    cmdNext->setFocus();
  } else {
    // Checks the employee before anything is typed, so a blank new form already carries its mark
    // and cannot be saved.
    edtEnoExit();
  }
}

// Runs on leaving the field, after a pick with F2 and from PrepareMode. On success the old mark on
// edtEno is removed by CheckMonth, not here.
void TfrmEabenadd::edtEnoExit() {
  if (Mode() == TMode::Displaying) return;
  const std::string eno = edtEno->text().toStdString();
  const TTaxEmployee employee = FindTaxEmployee(dtaTemp->dbaData, eno);
  const std::string message = CheckBenefitsEmployee(employee, eno.empty());
  lblEname->setText(QString::fromStdString(employee.Ename));
  // The -1 keeps a refused employee from reaching the month check and replaces the previous
  // employee's number in the row.
  Erecno_ = message.empty() ? employee.Record : -1;
  if (Row().State() == tolvan::dsEdit || Row().State() == tolvan::dsInsert)
    Row().FieldByName("erecno")->SetAsInteger(Erecno_);
  // A mark on the month was made for the employee held before. CheckMonth judges the month again
  // for the new one.
  Marks().Clear(spnMonthyear);
  if (!message.empty()) {
    Marks().Set(edtEno, QString::fromStdString(message));
    return;
  }
  CheckMonth(edtEno);
}

// Corrects a typed month before it reaches the row: 202413 becomes 202501. A value still ending in
// 00 after NormalizeYearMonth is passed on to StepYearMonth.
void TfrmEabenadd::spnMonthyearExit() {
  if (Mode() == TMode::Displaying) return;
  int value = NormalizeYearMonth(spnMonthyear->Value());
  if (value % 100 == 0) value = StepYearMonth(value, 202201, 299912);
  if (value != spnMonthyear->Value()) spnMonthyear->SetValue(value);
  Row().FieldByName("monthyear")->SetAsString(std::to_string(spnMonthyear->Value()));
  if (Erecno_ > 0) CheckMonth(spnMonthyear);
}

// Needs an accepted employee in Erecno_. The complaint concerns employee and month together, so
// both marks are cleared first and the message goes to the field the caller names. An empty
// message leaves both unmarked.
void TfrmEabenadd::CheckMonth(QWidget* field) {
  Marks().Clear(edtEno);
  Marks().Clear(spnMonthyear);
  Row().FieldByName("monthyear")->SetAsString(std::to_string(spnMonthyear->Value()));
  // A row being changed may already be stored under this employee and month, so its own record
  // number goes along. A new row passes 0.
  const std::string message =
      CheckBenefitsMonth(dtaTemp->dbaData, Erecno_, std::to_string(spnMonthyear->Value()),
                         Mode() == TMode::Adding ? 0 : Row().FieldByName("record")->AsInteger());
  Marks().Set(field, QString::fromStdString(message));
}

void TfrmEabenadd::AmountExit(size_t index) {
  if (Mode() == TMode::Displaying) return;
  const tolvan::Currency amount = MoneyFromText(edtAmounts[index]->text().toStdString());
  Marks().Set(edtAmounts[index], QString::fromStdString(CheckBenefitAmount(amount)));
  if (std::string(kBenefitAmounts[index]) == "gratuity") {
    // A gratuity of 5 with no dates marks the From date as blank. A gratuity of 0 or less empties
    // both dates and removes their marks, so leftover dates cannot block the save.
    if (amount > tolvan::Currency()) {
      GratuityDatesExit(true);
      GratuityDatesExit(false);
    } else {
      datGratuityfrom->SetDate(std::nullopt);
      datGratuityto->SetDate(std::nullopt);
      Marks().Clear(datGratuityfrom);
      Marks().Clear(datGratuityto);
    }
  }
}

// Both dates are passed whichever one was left, and fromLeft decides which is judged and marked. A
// blank date is passed as 0.
void TfrmEabenadd::GratuityDatesExit(bool fromLeft) {
  if (Mode() == TMode::Displaying) return;
  const tolvan::Currency gratuity = MoneyFromText(Amount("gratuity")->text().toStdString());
  const TDateTime from = datGratuityfrom->Date().value_or(0);
  const TDateTime to = datGratuityto->Date().value_or(0);
  Marks().Set(fromLeft ? static_cast<QWidget*>(datGratuityfrom) : datGratuityto,
              QString::fromStdString(CheckGratuityDates(gratuity, from, to, fromLeft)));
}

// Writes the month once more, so the row holds what the box shows at the moment of saving. A
// refusal from SaveBenefits becomes the failure text and marks the employee; without one the text
// is the general one, which SaveFailedText hands out.
TSaveResult TfrmEabenadd::SaveRow() {
  Row().FieldByName("monthyear")->SetAsString(std::to_string(spnMonthyear->Value()));
  const TBenefitsSaveResult saved = SaveBenefits(dtaTemp->dbaData, Row());
  FailText_ =
      saved.Refusal.empty() ? QString(kSaveFailedText) : QString::fromStdString(saved.Refusal);
  if (!saved.Refusal.empty()) Marks().Set(edtEno, FailText_);
  return saved.Save;
}

// The number left for the browser is the employee's record, not that of the eaben row: the browser
// looks for the employee's first row.
void TfrmEabenadd::RowSaved(const TSaveResult& /*result*/) {
  TGlobals& g = Globals();
  g.gTaxRecordSaved = true;
  g.gSavedRecordNo = Erecno_;
}

}  // namespace lumen
