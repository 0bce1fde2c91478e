/*
 * Edits the header of a set of claims together with its lines. The header's fields live in the
 * pending row of qryTp1 and the lines in the working list Lines_; neither is stored until Write
 * hands both to SaveTp1. Leaving the employee or month field checks the header and marks what is
 * wrong, and while a mark stands the line buttons refuse to work. The same form serves tax exempt
 * amounts and the claims made with an earlier employer.
 */
#include "payroll/forms/tp1d.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/datehelpers.h"
#include "core/forms/picklist.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "engine/base/formatmask.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/forms/tp1d2.h"
#include "payroll/tp3data.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

// The one header row that the bound controls, the navigator and the save all share.
tolvan::TDataSet& Row() { return dtaQry->qryTp1; }

constexpr const char* kDeleteHeaderErrorText =
    "Deletion of deduction claim details cannot be carried out if one or more header fields has "
    "an error";

}  // namespace

TfrmTp1d::TfrmTp1d(QWidget* parent) : TTaxRecordForm(parent) {
  setWindowTitle("Deduction Claims (TP1)");
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQrytp1");
  auto* header = new QFormLayout(grpHeader);
  header->addRow("N&umber (F2):", edtEno);
  header->addRow("&YearMonth:", spnMonthyear);
  header->addRow("Name:", lblEname);
  header->addRow("I/C No.:", lblIcno);
  header->addRow("Tax No.:", lblEitaxno);
  header->addRow("Passport No.:", lblEpassport);
  const std::pair<ui::TFieldControl*, const char*> shown[] = {{edtEno, "eno"},
                                                              {lblEname, "ename"},
                                                              {lblIcno, "icno"},
                                                              {lblEitaxno, "eitaxno"},
                                                              {lblEpassport, "epassport"}};
  for (const auto& [control, field] : shown) {
    control->SetDataSource(source);
    control->SetDataField(field);
  }
  UpperCaseTyping(edtEno);
  // Choosing from the pick list runs the same check as leaving the field.
  PickListOnF2(edtEno, 1100, [this] { edtEnoExit(); });
  // To the control these are plain integers, so its range alone does not keep out values such as
  // 202213.
  spnMonthyear->SetRange(202201, 299912);
  spnMonthyear->SetIncrement(1);
  tblView->setHorizontalHeaderLabels({"Code", "Short Description", "Amount"});
  tblView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblView->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblView->setSelectionMode(QAbstractItemView::SingleSelection);
  tblView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  tblView->verticalHeader()->hide();
  tblView->installEventFilter(this);
  auto* lineButtons = new QHBoxLayout;
  for (QWidget* button : {cmdAdd, cmdChange, cmdDisplay, cmdDelete}) lineButtons->addWidget(button);
  lineButtons->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dbNav);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpHeader);
  auto* details = new QLabel("De&tails:", this);
  details->setBuddy(tblView);
  layout->addWidget(details);
  layout->addWidget(tblView, 1);
  layout->addLayout(lineButtons);
  layout->addLayout(buttons);
  resize(520, 480);
  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  dbNav->SetDataSource(source);
  auto* data = new QWidget(this);
  // SetFrame takes an area widget, but this form lays out its own fields, so the one it gets is
  // empty and hidden.
  data->hide();
  SetFrame(cmdOK, cmdCancel, data, dbNav);
  SetPending(&dtaQry->qryTp1);
  edtEno->OnExit = [this] { edtEnoExit(); };
  spnMonthyear->OnExit = [this] { spnMonthyearExit(); };
  // A step up from 202412 gives 202413, which is no month, so StepYearMonth corrects the value
  // after each step. The change is noted here by hand.
  spnMonthyear->OnAfterUp = spnMonthyear->OnAfterDown = [this] {
    const int stepped = StepYearMonth(spnMonthyear->Value(), 202201, 299912);
    if (stepped != spnMonthyear->Value()) spnMonthyear->SetValue(stepped);
    Tracker.NoteChange();
  };
  Tracker.Watch(*edtEno);
  // The numbers 25, 30 and 35 stand for adding, changing and displaying a line. They complete the
  // access code in cmdAddClick.
  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(25); });
  connect(cmdChange, &QPushButton::clicked, this, [this] { cmdAddClick(30); });
  connect(cmdDisplay, &QPushButton::clicked, this, [this] { cmdAddClick(35); });
  connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
  connect(tblView, &QTableWidget::cellDoubleClicked, this, [this] {
    // The button is hidden when the form only displays, so its visibility decides whether a double
    // click may change a line.
    if (cmdChange->isVisible()) cmdAddClick(30);
  });
}

// The last two digits decide: 801005 gives 5 and adds, 801010 gives 10 and changes, and any other
// ending displays.
TRecordForm::TMode TfrmTp1d::ModeFromTag(int tag) const {
  const int sub = tag % 100;
  return sub == 5 ? TMode::Adding : sub == 10 ? TMode::Changing : TMode::Displaying;
}

QString TfrmTp1d::EntityWords() const {
  return TaxExempt() ? "Tax Exempt Amounts" : "Deduction Claims (TP1)";
}

// PrevEmployer_ is set in PrepareMode, so the caption is right only once that has run.
QString TfrmTp1d::CaptionText() const {
  if (PrevEmployer_) {
    return QString(Mode() == TMode::Displaying ? "Displaying" : "Managing") +
           " Deduction Claims From Previous Employer(s)";
  }
  return TTaxRecordForm::CaptionText();
}

// With an earlier employer's claims the header group is hidden and its field cannot take the
// focus.
QWidget* TfrmTp1d::FirstField() const {
  return PrevEmployer_ ? static_cast<QWidget*>(tblView) : edtEno;
}

void TfrmTp1d::StartRow() {
  tolvan::TDataSet& row = Row();
  const TDateTime date = Globals().gPayrollDate;
  // A payroll date in March 2024 gives 2024 * 100 + 3 = 202403.
  const int32_t month = YearOfDate(date) * 100 + MonthOfDate(date);
  row.FieldByName("record")->SetAsInteger(Globals().gSessionRecordKey);
  row.FieldByName("eno")->SetAsString("*CHANGE ME*");
  // Stands for no employee until edtEnoExit stores the one it found.
  row.FieldByName("erecno")->SetAsInteger(0);
  row.FieldByName("monthyear")->SetAsString(std::to_string(month));
  row.FieldByName("prevemp")->SetAsBoolean(false);
  row.FieldByName("type")->SetAsString(TaxExempt() ? "taxex" : "tp1");
  // The control is not bound to the row, so wherever the month changes, control and field are set
  // separately.
  spnMonthyear->SetValue(month);
  // The next header starts with no lines, and names nobody until a valid
  // employee is given.
  Lines_.Clear();
  ShowLines();
  // The mark also keeps lines from being added before there is an employee, since cmdAddClick
  // refuses while the header is marked.
  Marks().Set(edtEno, kTp1EmployeeInvalidText);
}

void TfrmTp1d::PrepareMode() {
  // Read first, because the steps below and later methods go by this copy and not by the global.
  PrevEmployer_ = Globals().gPrevEmployerClaims;
  if (PrevEmployer_) grpHeader->hide();
  // A new header already has its month and its empty list from StartRow; a stored one brings them
  // from its row.
  if (Mode() != TMode::Adding) {
    const std::string month = Row().FieldByName("monthyear")->AsString();
    // An empty month falls back to the lowest allowed one, as std::stoi would throw on empty text.
    spnMonthyear->SetValue(month.empty() ? 202201 : std::stoi(month));
    Lines_.Load(dtaTemp->dbaData, Row().FieldByName("record")->AsInteger());
    ShowLines();
  }
  if (Mode() == TMode::Displaying) {
    grpHeader->setEnabled(false);
    // Hiding them also switches off the double click and the keys, which test the buttons'
    // visibility.
    for (QWidget* button : {cmdAdd, cmdChange, cmdDelete}) button->hide();
    if (PrevEmployer_) dbNav->hide();
  }
}

// Rebuilds the grid from the working list. The sort works on a copy, so the list keeps its own
// order, and a stable sort leaves lines of equal code in the order they had.
void TfrmTp1d::ShowLines() {
  tblView->setRowCount(0);
  std::vector<TTp1Line> lines = Lines_.Lines();
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TTp1Line& a, const TTp1Line& b) { return a.Code < b.Code; });
  for (const TTp1Line& line : lines) {
    const int row = tblView->rowCount();
    tblView->insertRow(row);
    auto* code = new QTableWidgetItem(QString::fromStdString(line.Code));
    // Sorting separates the grid's rows from the list's positions, so each row carries its line's
    // number for CurrentLine to read back.
    code->setData(Qt::UserRole, line.Number);
    tblView->setItem(row, 0, code);
    tblView->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(line.Shortdesc)));
    auto* amount =
        new QTableWidgetItem(QString::fromStdString(tolvan::FormatNumberMask("#,0.00", line.Amt)));
    amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tblView->setItem(row, 2, amount);
  }
  // Makes a line current at once, so that the line buttons have something to act on.
  if (tblView->rowCount() > 0) tblView->setCurrentCell(0, 0);
}

// Returns 0 when no line is current. Callers rely on that, so no line may have the number 0.
int32_t TfrmTp1d::CurrentLine() const {
  const int row = tblView->currentRow();
  if (row < 0 || tblView->item(row, 0) == nullptr) return 0;
  return tblView->item(row, 0)->data(Qt::UserRole).toInt();
}

// Gathers the header from the pending row at the moment of the call, so a check sees only what the
// exit handlers have already written there.
TTp1Header TfrmTp1d::Header() const {
  tolvan::TDataSet& row = Row();
  TTp1Header header;
  header.Record = row.FieldByName("record")->AsInteger();
  header.Erecno = row.FieldByName("erecno")->AsInteger();
  header.Monthyear = row.FieldByName("monthyear")->AsString();
  header.Type = TaxExempt() ? "taxex" : "tp1";
  // A header keeps its flag; one opened from the TP3 form has it.
  header.Prevemp = PrevEmployer_ || row.FieldByName("prevemp")->AsBoolean();
  return header;
}

void TfrmTp1d::edtEnoExit() {
  if (Mode() == TMode::Displaying) return;
  const std::string eno = edtEno->text().toStdString();
  if (eno.empty()) {
    Marks().Set(edtEno, "Field cannot be blank");
    return;
  }
  // Both marks go, because employee and month are checked as a pair: a duplicate may have been
  // marked at either field.
  Marks().Clear(edtEno);
  Marks().Clear(spnMonthyear);
  const TTaxEmployee employee = FindTaxEmployee(dtaTemp->dbaData, eno);
  tolvan::TDataSet& row = Row();
  // Written before the check, so the details of an employee who is then refused are shown as well.
  row.FieldByName("ename")->SetAsString(employee.Ename);
  row.FieldByName("icno")->SetAsString(employee.Icno);
  row.FieldByName("epassport")->SetAsString(employee.Epassport);
  row.FieldByName("eitaxno")->SetAsString(employee.Eitaxno);
  // A local copy, from which the employee's record number is written back to the row. Later calls
  // of Header, and with them the save, depend on that.
  TTp1Header header = Header();
  const std::string message =
      CheckTp1Employee(dtaTemp->dbaData, employee, header, Mode() == TMode::Adding);
  row.FieldByName("erecno")->SetAsInteger(header.Erecno);
  Marks().Set(edtEno, QString::fromStdString(message));
}

void TfrmTp1d::spnMonthyearExit() {
  if (Mode() == TMode::Displaying) return;
  // A blank field counts as the lowest month.
  int value = spnMonthyear->Text().trimmed().isEmpty() ? 202201 : spnMonthyear->Value();
  value = NormalizeYearMonth(value);
  // A value such as 202400 has no month part and is stepped to a real month.
  if (value % 100 == 0) value = StepYearMonth(value, 202201, 299912);
  if (value != spnMonthyear->Value()) spnMonthyear->SetValue(value);
  Row().FieldByName("monthyear")->SetAsString(std::to_string(value));
  // Clearing the employee's mark as well is why the employee is looked up again below: an invalid
  // one is still reported, now at the month.
  Marks().Clear(edtEno);
  Marks().Clear(spnMonthyear);
  const TTaxEmployee employee = FindTaxEmployee(dtaTemp->dbaData, edtEno->text().toStdString());
  // The first check that fails gives the message. The duplicate check reads the row through
  // Header, so the month has to be stored above before it runs.
  std::string message;
  if (!employee.Found) {
    message = "Employee code is not valid";
  } else if (employee.NonResident) {
    message = "Deduction claims are not allowed for non-residents";
  } else if (Tp1Duplicate(dtaTemp->dbaData, Header(), Mode() == TMode::Adding)) {
    message = kTp1DuplicateText;
  }
  Marks().Set(spnMonthyear, QString::fromStdString(message));
}

void TfrmTp1d::cmdAddClick(int subCode) {
  // Adding needs no current line; changing and displaying do.
  if (subCode != 25 && CurrentLine() == 0) return;
  if (HeaderMarked()) {
    ui::ShowError(this, kHeaderFieldsErrorText);
    tblView->setFocus();
    return;
  }
  // The code is 801025 for adding a TP1 claim and 802030 for changing an exempt amount. It serves
  // both as the access right and as the line form's code.
  const int code = (TaxExempt() ? 802000 : 801000) + subCode;
  if (!ModuleAccess().CheckModuleAccess(code)) return;
  // The user may add lines and then leave the line form with Cancel, so the result alone does not
  // tell whether the list changed; the count is compared too.
  const size_t before = Lines_.Lines().size();
  const int result =
      ui::ShowModalForm<TfrmTp1d2>(code, Lines_, Header(), subCode == 25 ? 0 : CurrentLine(), this);
  if (subCode != 35 && (result == QDialog::Accepted || Lines_.Lines().size() != before)) {
    Tracker.NoteChange();
  }
  ShowLines();
  tblView->setFocus();
}

void TfrmTp1d::cmdDeleteClick() {
  const int32_t line = CurrentLine();
  if (line == 0) return;
  if (HeaderMarked()) {
    ui::ShowError(this, kDeleteHeaderErrorText);
    return;
  }
  // The right is checked before the question, so a user without it is not asked to confirm.
  if (!ModuleAccess().CheckModuleAccess(TaxExempt() ? 802040 : 801040)) return;
  if (!ui::Confirm(this, "Are you sure you want to delete this record?")) return;
  // Only the working list changes; the header's save stores it.
  Lines_.Remove(line);
  Tracker.NoteChange();
  ShowLines();
  tblView->setFocus();
}

// Header and lines go in one call, and the mode says whether the header is new.
TTaxWriteResult TfrmTp1d::Write() {
  return SaveTp1(dtaTemp->dbaData, Header(), Lines_, Mode() == TMode::Adding);
}

// Reads the month from the pending row, so it has to run before SaveRow cancels that row.
void TfrmTp1d::TellOpener() {
  TGlobals& g = Globals();
  g.gLocateKey = edtEno->text().toStdString();
  g.gPayrollFormText = Row().FieldByName("monthyear")->AsString();
}

void TfrmTp1d::Refused(const std::string& message) {
  // Compares the whole text, so the refusal must use this same constant. Other refusals concern no
  // single field and are left unmarked.
  if (message == kTp1DuplicateText) Marks().Set(edtEno, QString::fromStdString(message));
}

bool TfrmTp1d::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tblView && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && cmdChange->isVisible()) {
      cmdAddClick(30);
      // Taking the key here keeps it from the dialog, where Return could press the default button.
      return true;
    }
    if (key == Qt::Key_Delete && cmdDelete->isVisible()) {
      cmdDeleteClick();
      return true;
    }
  }
  return TTaxRecordForm::eventFilter(watched, event);
}

}  // namespace lumen
