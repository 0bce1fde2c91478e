/*
 * Edits one TP3 row through controls bound to the shared qryTp3 query, so the form works on
 * whatever row is current there. The exit handlers check a field, write looked-up or parsed values
 * into the row and mark the field with a message when it is refused. Write then copies the row
 * into a TTp3Row for SaveTp3, and TellOpener passes the employee and year back to the browser. The
 * claims button opens the TP1 form on the January header of the chosen year, using the shared
 * qryTp1 query.
 */
#include "payroll/forms/tp3d.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/datehelpers.h"
#include "core/forms/picklist.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/tp3data.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

// The order follows kTp3Employers, by index: a name at each even position and its tax file
// reference right after it. EmployerExit relies on the same pairing. The ampersands mark the
// shortcut letters.
constexpr const char* kEmployerLabels[] = {
    "Name &1:",          "&Tax File Ref. 1:", "Name &2:",
    "Ta&x File Ref. 2:", "Name &3:",          "Tax &File Ref. 3:"};
// Matched by index with kTp3Amounts, so a change of order in one needs the same change in the
// other.
constexpr const char* kAmountLabels[] = {
    "Taxable &Income:", "Travel Allo&wance:", "C&hild Care:", "F&ree Samples:",
    "&Service Awards:", "&Others:",           "E&PF:",        "&Zakat:",
    "Tr&avel Levy:",    "PCB (excl. CP3&8):"};

// Returns the query itself, so a field set through it changes the current row that the bound
// controls show.
tolvan::TDataSet& Row() { return dtaQry->qryTp3; }

}  // namespace

TfrmTp3d::TfrmTp3d(QWidget* parent) : TTaxRecordForm(parent) {
  setWindowTitle("Previous Employer Details (TP3)");
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQrytp3");
  auto* employee = new QFormLayout(grpEmployee);
  employee->addRow("N&umber (F2):", edtEno);
  employee->addRow("&Year:", spnYear);
  employee->addRow("Name:", lblEname);
  employee->addRow("I/C No.:", lblIcno);
  employee->addRow("Tax No.:", lblEitaxno);
  employee->addRow("Passport No.:", lblEpassport);
  const std::pair<ui::TFieldControl*, const char*> shown[] = {
      {edtEno, "eno"},   {spnYear, "year"},       {lblEname, "ename"},
      {lblIcno, "icno"}, {lblEitaxno, "eitaxno"}, {lblEpassport, "epassport"}};
  // Name, I/C, tax and passport numbers are bound to the row as well, so setting those fields in
  // edtEnoExit is enough to update the labels.
  for (const auto& [control, field] : shown) {
    control->SetDataSource(source);
    control->SetDataField(field);
  }
  UpperCaseTyping(edtEno);
  PickListOnF2(edtEno, 1100, [this] { edtEnoExit(); });
  spnYear->SetRange(2022, 2999);
  spnYear->SetIncrement(1);
  BlankSpinTakesMinimum(spnYear, 2022);
  auto* employers = new QFormLayout(grpEmployers);
  for (size_t i = 0; i < edtEmployers.size(); ++i) {
    edtEmployers[i] = new ui::TDBEdit(grpEmployers);
    edtEmployers[i]->SetDataSource(source);
    edtEmployers[i]->SetDataField(kTp3Employers[i]);
    employers->addRow(kEmployerLabels[i], edtEmployers[i]);
    // The index is captured by value, because the handler runs long after the loop variable is
    // gone.
    edtEmployers[i]->OnExit = [this, i] { EmployerExit(i); };
    Tracker.Watch(*edtEmployers[i]);
  }
  auto* pay = new QFormLayout(grpPay);
  for (size_t i = 0; i < edtAmounts.size(); ++i) {
    edtAmounts[i] = new ui::TDBEdit(grpPay);
    edtAmounts[i]->SetDataSource(source);
    edtAmounts[i]->SetDataField(kTp3Amounts[i]);
    edtAmounts[i]->setAlignment(Qt::AlignRight);
    // The heading goes in just before index 1, below the taxable income, which is not one of the
    // exempt amounts.
    if (i == 1) pay->addRow(new QLabel("Tax Exempt Allowances, Perquisites, Gifts, Benefits:-"));
    pay->addRow(kAmountLabels[i], edtAmounts[i]);
    edtAmounts[i]->OnExit = [this, i] { AmountExit(i); };
    Tracker.Watch(*edtAmounts[i]);
  }
  edtEno->OnExit = [this] { edtEnoExit(); };
  spnYear->OnExit = [this] { spnYearExit(); };
  Tracker.Watch(*edtEno);
  Tracker.Watch(*spnYear);
  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  dbNav->SetDataSource(source);
  auto* left = new QVBoxLayout;
  left->addWidget(grpEmployee);
  left->addWidget(grpEmployers);
  auto* groups = new QHBoxLayout;
  groups->addLayout(left);
  groups->addWidget(grpPay);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dbNav);
  buttons->addStretch();
  buttons->addWidget(cmdDednclaim);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  auto* data = new QWidget(this);
  data->hide();
  SetFrame(cmdOK, cmdCancel, data, dbNav);
  SetPending(&dtaQry->qryTp3);
  connect(cmdDednclaim, &QPushButton::clicked, this, [this] { cmdDednclaimClick(); });
}

TRecordForm::TMode TfrmTp3d::ModeFromTag(int tag) const {
  // A tag other than the adding and changing ones falls to displaying, so an unexpected tag cannot
  // open the row for editing.
  return tag == 800775 ? TMode::Adding : tag == 800780 ? TMode::Changing : TMode::Displaying;
}

void TfrmTp3d::StartRow() {
  tolvan::TDataSet& row = Row();
  // The session key is a placeholder number for the row being added; DuplicateCheck therefore does
  // not use it as a stored record's number.
  row.FieldByName("record")->SetAsInteger(Globals().gSessionRecordKey);
  row.FieldByName("eno")->SetAsString("*CHANGE ME*");
  row.FieldByName("erecno")->SetAsInteger(0);
  // The year follows the payroll date, so a payroll date in March 2024 starts the row at 2024.
  row.FieldByName("year")->SetAsInteger(YearOfDate(Globals().gPayrollDate));
  row.FieldByName("prevemp1")->SetAsString("* Employer Name");
  row.FieldByName("prevemp1itaxno")->SetAsString("* Tax File Reference");
  // The first amount starts at 1 and the others at 0.
  for (size_t i = 0; i < kTp3Amounts.size(); ++i)
    row.FieldByName(kTp3Amounts[i])->SetAsCurrency(tolvan::Currency(i == 0 ? 1 : 0));
  // A new row names nobody until a valid employee is given.
  Marks().Set(edtEno, kTp3EmployeeInvalidText);
}

void TfrmTp3d::FormShow() {
  // The formats are set on the query's fields, not on the edits, so 1500 shows as 1,500.00 while
  // the field keeps its plain value.
  for (ui::TDBEdit* amount : edtAmounts)
    Row().FieldByName(amount->DataField())->SetDisplayFormat("#,0.00");
  // The controls show the row again, in the formats.
  Row().DisableControls();
  Row().EnableControls();
  TTaxRecordForm::FormShow();
}

void TfrmTp3d::PrepareMode() {
  if (Mode() == TMode::Displaying) {
    for (QGroupBox* group : {grpEmployee, grpEmployers, grpPay}) group->setEnabled(false);
  }
}

// Looks up the typed number and copies the result into the row before testing whether the employee
// was found, so the labels do not go on showing the previous employee. The duplicate check needs
// the new erecno and so comes last.
void TfrmTp3d::edtEnoExit() {
  if (Mode() == TMode::Displaying) return;
  const std::string eno = edtEno->text().toStdString();
  if (eno.empty()) {
    Marks().Set(edtEno, "Field cannot be blank");
    return;
  }
  const TTaxEmployee employee = FindTaxEmployee(dtaTemp->dbaData, eno);
  tolvan::TDataSet& row = Row();
  row.FieldByName("eno")->SetAsString(eno);
  row.FieldByName("erecno")->SetAsInteger(employee.Record);
  row.FieldByName("ename")->SetAsString(employee.Ename);
  row.FieldByName("icno")->SetAsString(employee.Icno);
  row.FieldByName("epassport")->SetAsString(employee.Epassport);
  row.FieldByName("eitaxno")->SetAsString(employee.Eitaxno);
  if (!employee.Found) {
    Marks().Set(edtEno, kTp3EmployeeInvalidText);
    return;
  }
  DuplicateCheck(edtEno);
}

void TfrmTp3d::spnYearExit() {
  if (Mode() == TMode::Displaying || Marks().IsMarked(edtEno)) return;
  DuplicateCheck(spnYear);
}

// Employee and year are judged as a pair, so both marks are cleared before the message goes to the
// field just left. A clash shown at the year, for example, disappears when another employee
// resolves it.
void TfrmTp3d::DuplicateCheck(QWidget* field) {
  Marks().Clear(edtEno);
  Marks().Clear(spnYear);
  tolvan::TDataSet& row = Row();
  // A changed row passes its own record number so that it is not taken for its own duplicate; an
  // added row passes 0, having no stored record yet. The year comes from the spin box.
  const bool duplicate =
      Tp3Duplicate(dtaTemp->dbaData, row.FieldByName("erecno")->AsInteger(), spnYear->Value(),
                   Mode() == TMode::Adding ? 0 : row.FieldByName("record")->AsInteger());
  Marks().Set(field, duplicate ? kTp3DuplicateText : "");
}

void TfrmTp3d::EmployerExit(size_t index) {
  if (Mode() == TMode::Displaying) return;
  std::array<std::string, 6> texts;
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = edtEmployers[i]->text().toStdString();
  // Rounds down to the even index of the pair: index 3 gives 2, so positions 2 and 3 belong
  // together, while 0 and 1 give 0.
  const size_t first = index - index % 2;
  // The second and third employers may be left blank, which just removes the mark. A blank in the
  // first pair goes on to the check.
  if (texts[index].empty() && first > 0) {
    Marks().Clear(edtEmployers[index]);
    return;
  }
  const std::string message = CheckTp3Employer(index, texts);
  // A filled field clears the marks of both halves of its pair first; its own message, if there is
  // one, is then set below.
  if (!texts[index].empty()) {
    Marks().Clear(edtEmployers[first]);
    Marks().Clear(edtEmployers[first + 1]);
  }
  Marks().Set(edtEmployers[index], QString::fromStdString(message));
}

// CheckTp3Amount returns the message and hands the parsed value back through amount.
void TfrmTp3d::AmountExit(size_t index) {
  if (Mode() == TMode::Displaying) return;
  tolvan::Currency amount;
  const std::string message =
      CheckTp3Amount(index, edtAmounts[index]->text().toStdString(), amount);
  tolvan::TField* field = Row().FieldByName(kTp3Amounts[index]);
  // The field is written just when the value differs, so merely passing through it does not alter
  // the row.
  if (field->AsCurrency() != amount) field->SetAsCurrency(amount);
  Marks().Set(edtAmounts[index], QString::fromStdString(message));
}

// The values come from the row and not from the controls, so what the exit handlers wrote is what
// gets saved. The last argument tells SaveTp3 whether the row is new.
TTaxWriteResult TfrmTp3d::Write() {
  tolvan::TDataSet& row = Row();
  TTp3Row values;
  values.Record = row.FieldByName("record")->AsInteger();
  values.Erecno = row.FieldByName("erecno")->AsInteger();
  values.Year = row.FieldByName("year")->AsInteger();
  for (size_t i = 0; i < kTp3Employers.size(); ++i)
    values.Employers[i] = row.FieldByName(kTp3Employers[i])->AsString();
  for (size_t i = 0; i < kTp3Amounts.size(); ++i)
    values.Amounts[i] = row.FieldByName(kTp3Amounts[i])->AsCurrency();
  return SaveTp3(dtaTemp->dbaData, values, Mode() == TMode::Adding);
}

// TfrmTp3b::ReloadOnSaved searches its list for this pair, such as E001 and 2024, to stand on the
// saved row.
void TfrmTp3d::TellOpener() {
  TGlobals& g = Globals();
  g.gLocateKey = edtEno->text().toStdString();
  g.gTaxRecordKey = Row().FieldByName("year")->AsInteger();
}

// A refusal that comes from the save itself is shown at the employee number, whichever value
// caused it.
void TfrmTp3d::Refused(const std::string& message) {
  Marks().Set(edtEno, QString::fromStdString(message));
}

void TfrmTp3d::cmdDednclaimClick() {
  tolvan::TDataSet& row = Row();
  const int32_t erecno = row.FieldByName("erecno")->AsInteger();
  const int32_t year = spnYear->Value();
  const bool marked = Marks().IsMarked(edtEno) || Marks().IsMarked(spnYear);
  // With no employee chosen erecno is 0 and the lookup is skipped.
  const bool nonResident =
      erecno > 0 &&
      FindTaxEmployee(dtaTemp->dbaData, row.FieldByName("eno")->AsString()).NonResident;
  const TPrevEmployerHeader header = OpenPrevEmployerHeader(
      dtaTemp->dbaData, erecno, year, nonResident, marked, Globals().gSessionRecordKey);
  // Record 0 means that no header could be opened, and the message says why; the claims list has
  // not been touched at this point.
  if (header.Record == 0) {
    ui::ShowError(this, QString::fromStdString(header.Message));
    return;
  }
  // Placeholders of one session share its number: the header is the one of
  // this employee and month.
  tolvan::TTOLVANQuery& claims = dtaQry->qryTp1;
  // The list is closed before opening so that it is read afresh and includes a header that was
  // only just made.
  claims.Close();
  OpenQueries("tp1", true);
  // Claims with earlier employers are kept under January: 2024 gives 202401.
  const std::string month = std::to_string(year) + "01";
  // Leaving the loop early keeps the query on the matching header, the row the TP1 form will work
  // on. Reaching the end means there is none, and the form is not opened.
  for (claims.First(); !claims.Eof(); claims.Next()) {
    if (claims.FieldByName("record")->AsInteger() == header.Record &&
        claims.FieldByName("erecno")->AsInteger() == erecno &&
        claims.FieldByName("monthyear")->AsString() == month)
      break;
  }
  TGlobals& g = Globals();
  // The flag tells the TP1 form that it was opened from here. An error is caught and shown below
  // so that the flag is still dropped and the list closed; left set, it would affect the next
  // opening from the browser.
  g.gPrevEmployerClaims = true;
  try {
    // A TP3 row that is only displayed opens its claims for display too; otherwise they open for
    // changing, even while the TP3 row is being added, because the header already exists.
    if (!claims.Eof() && ui::FormClassRegistered("TfrmTp1d"))
      ui::ShowFormByClass("TfrmTp1d", Mode() == TMode::Displaying ? 801015 : 801010);
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromStdString(error.what()));
  }
  g.gPrevEmployerClaims = false;
  OpenQueries("tp1", false);
}

}  // namespace lumen
