/*
 * Shows and edits one employee's PCB and CP38 record for a year: twelve months of amounts with
 * references and dates, plus three lines for the previous year's income. The controls are bound to
 * the current row of the shared query qryPcb2, so typing, lookups and checks meet in that row.
 * Leaving the employee field fills the month amounts from the pay rows and rechecks the fields
 * that depend on them; leaving a changed year can do the same. The checks put marks on fields, and
 * Write copies the row into a TPcb2Row for SavePcb2.
 */
#include "payroll/forms/pcb2.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/datehelpers.h"
#include "core/forms/picklist.h"
#include "core/globals.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/payentry.h"
#include "payroll/pcb2data.h"

namespace lumen {

namespace {

// Column name prefixes, indexed from 0 for January; they have to match the column names of
// qryPcb2.
constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kMonthNames[] = {
    "January:", "February:", "March:",     "April:",   "May:",      "June:",
    "July:",    "August:",   "September:", "October:", "November:", "December:"};

tolvan::TDataSet& Row() { return dtaQry->qryPcb2; }
// The argument order picks the overload: a month first gives a month column, so Col(0, "pcbamt")
// is "janpcbamt", while a name first gives a line column counted from 1, so Col("pcbamt", i) with
// i = 0 is "pcbamt1".
std::string Col(int month, const char* kind) { return std::string(kMonths[month]) + kind; }
std::string Col(const char* field, int line) { return field + std::to_string(line + 1); }
// Reads an amount with null taken as zero, so that rows with unfilled amounts can be compared and
// saved like others.
tolvan::Currency Money(const char* field) {
  const tolvan::TField* f = Row().FieldByName(field);
  return f->IsNull() ? tolvan::Currency() : f->AsCurrency();
}

}  // namespace

// Builds the controls, binds them to their columns and attaches the exit handlers. Month and line
// controls sit in arrays whose index also gives the column name, so handlers need only the index.
TfrmPcb2::TfrmPcb2(QWidget* parent) : TTaxRecordForm(parent) {
  setWindowTitle("PCB 2 Data");
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQrypcb2");
  auto bind = [&](ui::TFieldControl* control, const std::string& field) {
    control->SetDataSource(source);
    control->SetDataField(field);
  };
  auto* header = new QFormLayout(grpHeader);
  header->addRow("Year:", spnYear);
  header->addRow("Emp. (F2):", edtEno);
  header->addRow("", lblEname);
  bind(spnYear, "year");
  bind(edtEno, "eno");
  bind(lblEname, "ename");
  spnYear->SetRange(2000, 2999);
  spnYear->SetIncrement(1);
  UpperCaseTyping(edtEno);
  // A pick from the list runs the same handler as leaving the field, so the name and amounts are
  // looked up either way.
  PickListOnF2(edtEno, 1100, [this] { edtEnoExit(); });
  edtEno->OnExit = [this] { edtEnoExit(); };
  spnYear->OnExit = [this] { spnYearExit(); };
  Tracker.Watch(*edtEno);
  Tracker.Watch(*spnYear);

  auto* months = new QWidget;
  auto* grid = new QGridLayout(months);
  const char* heads[] = {"PCB Amt.",       "CP38 Amt.", "PCB Doc. Ref.",
                         "CP38 Doc. Ref.", "PCB Date",  "CP38 Date"};
  for (int c = 0; c < 6; ++c) grid->addWidget(new QLabel(heads[c]), 0, c + 1);
  for (int m = 0; m < 12; ++m) {
    grid->addWidget(new QLabel(kMonthNames[m]), m + 1, 0);
    // The month amounts are display texts, not edits: they are filled by edtEnoExit, and only
    // references and dates are typed.
    lblPcbamt[m] = new ui::TDBText(months);
    lblCp38amt[m] = new ui::TDBText(months);
    edtPcbrct[m] = new ui::TDBEdit(months);
    edtCp38rct[m] = new ui::TDBEdit(months);
    datPcbdate[m] = new ui::TDBDateEdit(months);
    datCp38date[m] = new ui::TDBDateEdit(months);
    bind(lblPcbamt[m], Col(m, "pcbamt"));
    bind(lblCp38amt[m], Col(m, "cp38amt"));
    bind(edtPcbrct[m], Col(m, "pcbrct"));
    bind(edtCp38rct[m], Col(m, "cp38rct"));
    bind(datPcbdate[m], Col(m, "pcbdate"));
    bind(datCp38date[m], Col(m, "cp38date"));
    QWidget* row[] = {lblPcbamt[m],  lblCp38amt[m], edtPcbrct[m],
                      edtCp38rct[m], datPcbdate[m], datCp38date[m]};
    for (int c = 0; c < 6; ++c) grid->addWidget(row[c], m + 1, c + 1);
    for (QLabel* amount : {static_cast<QLabel*>(lblPcbamt[m]), static_cast<QLabel*>(lblCp38amt[m])})
      amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The flags are cp38 and then date. The month index is captured by value, since the handlers
    // run long after the loop variable is gone.
    edtPcbrct[m]->OnExit = [this, m] { MonthExit(m, false, false); };
    edtCp38rct[m]->OnExit = [this, m] { MonthExit(m, true, false); };
    datPcbdate[m]->OnExit = [this, m] { MonthExit(m, false, true); };
    datCp38date[m]->OnExit = [this, m] { MonthExit(m, true, true); };
    for (ui::TFieldControl* control : std::initializer_list<ui::TFieldControl*>{
             edtPcbrct[m], edtCp38rct[m], datPcbdate[m], datCp38date[m]})
      Tracker.Watch(*control);
  }
  lblPcbtotal = new ui::TDBText(months);
  lblCp38total = new ui::TDBText(months);
  bind(lblPcbtotal, "pcbtotal");
  bind(lblCp38total, "cp38total");
  grid->addWidget(new QLabel("Totals:"), 13, 0);
  grid->addWidget(lblPcbtotal, 13, 1);
  grid->addWidget(lblCp38total, 13, 2);
  lblPcbtotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblCp38total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* lines = new QWidget;
  auto* lineGrid = new QGridLayout(lines);
  const char* lineHeads[] = {"Income Type", "Month",          "Year",
                             "PCB Amount",  "Doc. Reference", "Date"};
  for (int c = 0; c < 6; ++c) lineGrid->addWidget(new QLabel(lineHeads[c]), 0, c + 1);
  for (int i = 0; i < 3; ++i) {
    lineGrid->addWidget(new QLabel(QString::number(i + 1) + ":"), i + 1, 0);
    edtInctype[i] = new ui::TDBEdit(lines);
    spnMonth[i] = new ui::TDBSpinEdit(lines);
    spnLineYear[i] = new ui::TDBSpinEdit(lines);
    edtPcbamt[i] = new ui::TDBEdit(lines);
    edtRct[i] = new ui::TDBEdit(lines);
    datDate[i] = new ui::TDBDateEdit(lines);
    bind(edtInctype[i], Col("inctype", i));
    bind(spnMonth[i], Col("month", i));
    bind(spnLineYear[i], Col("year", i));
    bind(edtPcbamt[i], Col("pcbamt", i));
    bind(edtRct[i], Col("rct", i));
    bind(datDate[i], Col("date", i));
    spnMonth[i]->SetRange(1, 12);
    // Starts one year below the header's minimum, because these fields hold the header year less
    // one: 2000 gives 1999.
    spnLineYear[i]->SetRange(1999, 2999);
    edtPcbamt[i]->setAlignment(Qt::AlignRight);
    QWidget* row[] = {edtInctype[i], spnMonth[i], spnLineYear[i],
                      edtPcbamt[i],  edtRct[i],   datDate[i]};
    for (int c = 0; c < 6; ++c) lineGrid->addWidget(row[c], i + 1, c + 1);
    // The four fields share one handler because the amount decides whether the other three may be
    // blank; a change in one can settle or raise a mark on another.
    edtInctype[i]->OnExit = edtPcbamt[i]->OnExit = edtRct[i]->OnExit =
        datDate[i]->OnExit = [this, i] { LineExit(i); };
    // The line year is derived, not chosen: leaving either spin edit puts the header year less one
    // back.
    spnMonth[i]->OnExit = spnLineYear[i]->OnExit = [this] { SyncPreviousYear(); };
    for (ui::TFieldControl* control : std::initializer_list<ui::TFieldControl*>{
             edtInctype[i], spnMonth[i], spnLineYear[i], edtPcbamt[i], edtRct[i], datDate[i]})
      Tracker.Watch(*control);
  }
  lineGrid->setRowStretch(4, 1);
  pagCtrl->addTab(months, "PCB / CP38");
  pagCtrl->addTab(lines, "Deductions Made This Year For Previous Year's Income");

  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  dbNav->SetDataSource(source);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dbNav);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpHeader);
  layout->addWidget(pagCtrl);
  layout->addLayout(buttons);
  // SetFrame gets an empty hidden widget as its data area. The header and pages lie outside it, so
  // PrepareMode disables them itself.
  auto* data = new QWidget(this);
  data->hide();
  SetFrame(cmdOK, cmdCancel, data, dbNav);
  SetPending(&dtaQry->qryPcb2);
}

TRecordForm::TMode TfrmPcb2::ModeFromTag(int tag) const {
  // Tags other than these two open the form for display.
  return tag == 803005 ? TMode::Adding : tag == 803010 ? TMode::Changing : TMode::Displaying;
}

// Sets the money formats on the query's fields before the base class shows the form. The formats
// belong to the fields, so the bound controls have to be made to read the row once more.
void TfrmPcb2::FormShow() {
  for (int m = 0; m < 12; ++m)
    for (const char* kind : {"pcbamt", "cp38amt"})
      Row().FieldByName(Col(m, kind))->SetDisplayFormat("#,0.00");
  for (const char* total : {"pcbtotal", "cp38total", "pcbamt1", "pcbamt2", "pcbamt3"})
    Row().FieldByName(total)->SetDisplayFormat("#,0.00");
  // The controls show the row again, in the formats.
  Row().DisableControls();
  Row().EnableControls();
  TTaxRecordForm::FormShow();
}

// Gives a new row its starting values. An erecno of 0 means that no employee is chosen yet, which
// spnYearExit relies on.
void TfrmPcb2::StartRow() {
  tolvan::TDataSet& row = Row();
  const int32_t year = YearOfDate(Globals().gPayrollDate);
  row.FieldByName("year")->SetAsInteger(year);
  row.FieldByName("erecno")->SetAsInteger(0);
  for (int m = 0; m < 12; ++m)
    for (const char* kind : {"pcbamt", "cp38amt"}) row.FieldByName(Col(m, kind))->SetAsCurrency({});
  for (int i = 0; i < 3; ++i) {
    // The lines start at the last three months of the previous year: with a payroll date in 2024
    // they are months 10, 11 and 12 of 2023.
    row.FieldByName(Col("month", i))->SetAsInteger(10 + i);
    row.FieldByName(Col("year", i))->SetAsInteger(year - 1);
    row.FieldByName(Col("pcbamt", i))->SetAsCurrency({});
  }
  row.FieldByName("pcbtotal")->SetAsCurrency({});
  row.FieldByName("cp38total")->SetAsCurrency({});
  // A new row names nobody until a valid employee is given.
  Marks().Set(edtEno, "Field cannot be blank");
}

void TfrmPcb2::PrepareMode() {
  if (Mode() == TMode::Displaying) {
    grpHeader->setEnabled(false);
    // Disables the pages and not the tab control, so both tabs can still be opened while
    // displaying.
    for (int i = 0; i < pagCtrl->count(); ++i) pagCtrl->widget(i)->setEnabled(false);
    return;
  }
  // Remembers the year the row's amounts stand for, so that leaving an unchanged year does not
  // fetch them again. It has to be set before the user can leave the year field.
  FilledYear_ = Row().FieldByName("year")->AsInteger();
  SyncPreviousYear();
  if (Mode() == TMode::Changing) DuplicateCheck(edtEno);
}

// A date edit counts as blank when it holds no date, a text edit when it holds nothing but spaces.
// Other kinds of widget are never reported blank.
bool TfrmPcb2::Blank(QWidget* field) const {
  if (auto* date = qobject_cast<ui::TDBDateEdit*>(field)) return !date->Date().has_value();
  if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text().trimmed().isEmpty();
  return false;
}

// Keeps the three line years at the header year less one. The row's field is set even when the
// spin edit already shows the right value, because Write reads the row and not the control.
void TfrmPcb2::SyncPreviousYear() {
  if (Mode() == TMode::Displaying) return;
  const int previous = spnYear->Value() - 1;
  for (int i = 0; i < 3; ++i) {
    if (spnLineYear[i]->Value() != previous) spnLineYear[i]->SetValue(previous);
    Row().FieldByName(Col("year", i))->SetAsInteger(previous);
  }
}

// Looks for another record of this employee and year and marks the field the caller names. Both
// marks are cleared first, so the message never stays on the other field; callers must therefore
// not come here while edtEno carries a mark that has to remain.
void TfrmPcb2::DuplicateCheck(QWidget* field) {
  Marks().Clear(edtEno);
  Marks().Clear(spnYear);
  tolvan::TDataSet& row = Row();
  const bool duplicate =
      Pcb2Duplicate(dtaTemp->dbaData, row.FieldByName("erecno")->AsInteger(), spnYear->Value(),
                    Mode() == TMode::Adding ? 0 : row.FieldByName("record")->AsInteger());
  Marks().Set(field, duplicate ? kPcb2DuplicateText : "");
}

// Looks up the employee, then refills the row in a fixed order: employee, amounts, month checks,
// and last the marks on the number itself. An empty number is marked at once and leaves the row as
// it was.
void TfrmPcb2::edtEnoExit() {
  if (Mode() == TMode::Displaying) return;
  const std::string eno = edtEno->text().toStdString();
  if (eno.empty()) {
    Marks().Set(edtEno, "Field cannot be blank");
    return;
  }
  const TTaxEmployee employee = FindTaxEmployee(dtaTemp->dbaData, eno);
  tolvan::TDataSet& row = Row();
  row.FieldByName("erecno")->SetAsInteger(employee.Record);
  row.FieldByName("ename")->SetAsString(employee.Ename);
  // The months' amounts come from the pay rows of the employee and year.
  const TPcb2Months months = FillFromPayin(dtaTemp->dbaData, employee.Record, spnYear->Value());
  for (int m = 0; m < 12; ++m) {
    row.FieldByName(Col(m, "pcbamt"))->SetAsCurrency(months.Pcb[m]);
    row.FieldByName(Col(m, "cp38amt"))->SetAsCurrency(months.Cp38[m]);
  }
  row.FieldByName("pcbtotal")->SetAsCurrency(months.PcbTotal);
  row.FieldByName("cp38total")->SetAsCurrency(months.Cp38Total);
  FilledYear_ = spnYear->Value();
  // The new amounts can make references and dates required or forbidden, so all 2 x 2 x 12 = 48
  // month fields are checked again.
  for (bool date : {false, true})
    for (bool cp38 : {false, true})
      for (int m = 0; m < 12; ++m) MonthExit(m, cp38, date);
  // Tested only now, so that an unknown code also replaces the previous employee's name and
  // amounts. The return matters: DuplicateCheck would clear the mark just set.
  if (!employee.Found) {
    Marks().Set(edtEno, kPcb2CodeInvalidText);
    return;
  }
  DuplicateCheck(edtEno);
}

void TfrmPcb2::spnYearExit() {
  if (Mode() == TMode::Displaying) return;
  SyncPreviousYear();
  if (Row().FieldByName("erecno")->AsInteger() <= 0 || Marks().IsMarked(edtEno)) return;
  // Another year: its amounts, not the earlier year's.
  if (spnYear->Value() != FilledYear_) edtEnoExit();
  if (!Marks().IsMarked(edtEno)) DuplicateCheck(spnYear);
}

// Checks one reference or date against its month's amount: an amount above zero needs both, a zero
// amount allows neither. `cp38` and `date` choose which of the month's four fields is meant.
void TfrmPcb2::MonthExit(int month, bool cp38, bool date) {
  if (Mode() == TMode::Displaying) return;
  const tolvan::Currency amount = Money(Col(month, cp38 ? "cp38amt" : "pcbamt").c_str());
  QWidget* field = date ? (cp38 ? static_cast<QWidget*>(datCp38date[month]) : datPcbdate[month])
                        : (cp38 ? static_cast<QWidget*>(edtCp38rct[month]) : edtPcbrct[month]);
  std::string message;
  if (date) {
    message = cp38 ? CompanionCheck(Blank(field), amount,
                                    "Date cannot be blank if CP38 amount is more than 0.00",
                                    "Date must be blank if the CP38 amount is 0.00")
                   : CompanionCheck(Blank(field), amount,
                                    "Date cannot be blank if the PCB amount is more than 0.00",
                                    "Date must be blank if the PCB amount is 0.00");
    const auto* edit = static_cast<ui::TDBDateEdit*>(field);
    // The year is compared only when a date is present and the amount check has passed, so the
    // first message is not overwritten. With 2024 in the header, a date in January 2025 is marked.
    if (message.empty() && edit->Date() && YearOfDate(*edit->Date()) != spnYear->Value())
      message = "Year of date must be the same as the year field";
  } else {
    message = cp38 ? CompanionCheck(Blank(field), amount,
                                    "Reference cannot be blank if CP38 amount is more than 0.00",
                                    "Reference must be blank if the CP38 amount is 0.00")
                   : CompanionCheck(Blank(field), amount,
                                    "Reference cannot be blank if the PCB amount is more than 0.00",
                                    "Reference must be blank if the PCB amount is 0.00");
  }
  Marks().Set(field, QString::fromStdString(message));
}

void TfrmPcb2::LineExit(int line) {
  if (Mode() == TMode::Displaying) return;
  // Takes the amount from the edit's text, unlike MonthExit, which reads the row.
  const tolvan::Currency amount = MoneyFromText(edtPcbamt[line]->text().toStdString());
  if (amount < tolvan::Currency()) {
    Marks().Set(edtPcbamt[line], "Amount cannot be negative");
    // A negative amount stops the checks here, so the marks on the type, reference and date stay
    // as they were.
    return;
  }
  Marks().Clear(edtPcbamt[line]);
  Marks().Set(edtInctype[line],
              QString::fromStdString(
                  CompanionCheck(Blank(edtInctype[line]), amount,
                                 "income type cannot be blank if the PCB amount is more than 0.00",
                                 "Income type must be blank if the PCB amount is 0.00")));
  Marks().Set(edtRct[line], QString::fromStdString(CompanionCheck(
                                Blank(edtRct[line]), amount,
                                "Reference cannot be blank if the PCB amount is more than 0.00",
                                "Reference must be blank if the PCB amount is 0.00")));
  Marks().Set(datDate[line], QString::fromStdString(CompanionCheck(
                                 Blank(datDate[line]), amount,
                                 "Date cannot be blank if the PCB amount is more than 0.00",
                                 "Date must be blank if the PCB amount is 0.00")));
}

// Copies the row into plain values and saves them, as a new record only when adding. Null amounts
// become zero and null dates 0.0. The marks are not consulted here.
TTaxWriteResult TfrmPcb2::Write() {
  tolvan::TDataSet& row = Row();
  auto date = [&](const std::string& field) {
    const tolvan::TField* f = row.FieldByName(field);
    return f->IsNull() ? 0.0 : f->AsDateTime();
  };
  TPcb2Row values;
  values.Record = row.FieldByName("record")->AsInteger();
  values.Erecno = row.FieldByName("erecno")->AsInteger();
  values.Year = row.FieldByName("year")->AsInteger();
  for (int m = 0; m < 12; ++m) {
    values.Months.Pcb[m] = Money(Col(m, "pcbamt").c_str());
    values.Months.Cp38[m] = Money(Col(m, "cp38amt").c_str());
    values.PcbRct[m] = row.FieldByName(Col(m, "pcbrct"))->AsString();
    values.Cp38Rct[m] = row.FieldByName(Col(m, "cp38rct"))->AsString();
    values.PcbDate[m] = date(Col(m, "pcbdate"));
    values.Cp38Date[m] = date(Col(m, "cp38date"));
  }
  values.Months.PcbTotal = Money("pcbtotal");
  values.Months.Cp38Total = Money("cp38total");
  for (int i = 0; i < 3; ++i) {
    TPcb2Line& line = values.Lines[i];
    line.Inctype = row.FieldByName(Col("inctype", i))->AsString();
    line.Month = row.FieldByName(Col("month", i))->AsInteger();
    line.Year = row.FieldByName(Col("year", i))->AsInteger();
    line.Pcbamt = Money(Col("pcbamt", i).c_str());
    line.Rct = row.FieldByName(Col("rct", i))->AsString();
    line.Date = date(Col("date", i));
  }
  return SavePcb2(dtaTemp->dbaData, values, Mode() == TMode::Adding);
}

// Leaves the employee number and year in the globals, the two values that identify this record to
// the opener.
void TfrmPcb2::TellOpener() {
  TGlobals& g = Globals();
  g.gLocateKey = edtEno->text().toStdString();
  g.gTaxRecordKey = spnYear->Value();
}

// A refusal is shown as a mark on the employee field, whatever its cause.
void TfrmPcb2::Refused(const std::string& message) {
  Marks().Set(edtEno, QString::fromStdString(message));
}

}  // namespace lumen
