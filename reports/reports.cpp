/*
 * Builds one form that holds the criteria controls of all the reports and shows the part of them
 * that the report behind its Tag asks for. The constructor makes every control once; FormShow then
 * reads the catalogue entry and definition, hides what is not asked, fills in defaults and loads
 * the template. The Tag must therefore be set before the form is shown. Print gathers the controls
 * into a TReportCriteria and hands it to a TReportRun on the same thread, with the form's own
 * feedback in place of the program's. That feedback lets window events through, which is how
 * Cancel reaches a run. Export and Format share the same entry and components.
 */
#include "reports/reports.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/feedback.h"
#include "core/forms/dialogwrappers.h"
#include "core/forms/picklist.h"
#include "core/globals.h"
#include "core/mainlogic.h"
#include "core/moduleaccess.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "reports/repcon.h"
#include "reports/reportdefaults.h"
#include "reports/reportdefinition.h"
#include "reports/reporttemplates.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

// The least gross pay of the year for a Form EA whose cut-off is left
// empty.
constexpr int kDefaultEaCutoff = 12000;

// A year/month edit whose arrows step from December to January and back.
class TYearMonthSpin : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  // Qt calls this for the arrow buttons and the arrow keys. The plain sum may be no real month,
  // and StepYearMonth turns it into one: 202312 + 1 = 202313 becomes 202401, and 202401 - 1 =
  // 202400 becomes 202312.
  void stepBy(int steps) override {
    setValue(StepYearMonth(value() + steps, minimum(), maximum()));
  }
};

QSpinBox* YearMonthEdit(QWidget* parent, const char* name) {
  auto* edit = new TYearMonthSpin(parent);
  edit->setObjectName(name);
  // A spin box starts with the range 0 to 99, which could hold no year/month. These wide bounds
  // serve until FormShow sets the ones read for the report.
  edit->setRange(190001, 299912);
  return edit;
}

// Hands the widget back with its own type, so that a control is made, named and stored in one
// expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// While a report runs, its status line and gauge show in the form's status
// bar; messages and the hourglass stay the program's.
class TFormFeedback : public IFeedback {
 public:
  // Keeps references and owns nothing: the bar, the gauge and the program's feedback must all
  // outlive this object. TFormFeedbackScope sees to that for the length of a run.
  TFormFeedback(QStatusBar& bar, QProgressBar& gauge, IFeedback& program)
      : Bar_(bar), Gauge_(gauge), Program_(program) {}
  std::string StatusText() const override { return Bar_.currentMessage().toStdString(); }
  void ShowProgress(const std::string& text) override {
    Bar_.showMessage(QString::fromStdString(text));
    // The run holds the thread, so a normal update would wait for the event loop; repaint() draws
    // the text at once.
    Bar_.repaint();
  }
  void RestoreStatus(const std::string& text) override { ShowProgress(text); }
  // Besides drawing, this is the point where a run lets the window answer. A click on Cancel is
  // delivered inside processEvents() and sets CancelRequested_, which the run asks for through its
  // Cancelled callback. Since other events arrive here too, cmdOKClick disables Print, Export and
  // the criteria groups it lists before it starts.
  void ShowGauge(int percent) override {
    Gauge_.setTextVisible(true);
    // A percentage outside the gauge's range of 0 to 100 is pulled to the nearer end; QProgressBar
    // would otherwise ignore the value.
    Gauge_.setValue(std::clamp(percent, 0, 100));
    Gauge_.repaint();
    // Cancel is the one control that works during a run.
    QCoreApplication::processEvents();
  }
  void HideGauge() override {
    Gauge_.setValue(0);
    Gauge_.setTextVisible(false);
  }
  // Message boxes go to the program's feedback, as do the hourglass, the please-wait window and
  // the splash below, so a run's errors look the same as anywhere else.
  TMessageResult ShowMessage(const std::string& text, TMessageIcon icon,
                             TMessageButtons buttons) override {
    return Program_.ShowMessage(text, icon, buttons);
  }
  void SetHourglass(bool on) override { Program_.SetHourglass(on); }
  void ShowPleaseWait(const std::string& text) override { Program_.ShowPleaseWait(text); }
  void ClosePleaseWait() override { Program_.ClosePleaseWait(); }
  void ShowSplash() override { Program_.ShowSplash(); }
  void HideSplash() override { Program_.HideSplash(); }

 private:
  QStatusBar& Bar_;
  QProgressBar& Gauge_;
  IFeedback& Program_;
};

// Puts the form's feedback in place for its life, the program's back after.
class TFormFeedbackScope {
 public:
  // Takes the current feedback out first, because the form's feedback needs a reference to it to
  // pass messages on. The scope owns the program's feedback meanwhile, so the reference stays good
  // as long as the scope lives.
  TFormFeedbackScope(QStatusBar& bar, QProgressBar& gauge) : Program_(ExchangeFeedback(nullptr)) {
    ExchangeFeedback(std::make_unique<TFormFeedback>(bar, gauge, *Program_));
  }
  // Runs on an exception as well. In cmdOKClick the scope stands inside the try block, so the
  // program's feedback is back before the handler shows the error.
  ~TFormFeedbackScope() { ExchangeFeedback(std::move(Program_)); }
  // A copy would put the program's feedback back a second time; one scope, one exchange.
  TFormFeedbackScope(const TFormFeedbackScope&) = delete;
  TFormFeedbackScope& operator=(const TFormFeedbackScope&) = delete;

 private:
  std::unique_ptr<IFeedback> Program_;
};

}  // namespace

// The Tag is not known yet here, so nothing below depends on the report. The widgets are children
// of the form or of a group box, which delete them.
TfrmReports::TfrmReports(QWidget* parent) : ui::TForm(parent) {
  setObjectName("frmReports");
  grpEmp = Named(new QGroupBox("Employee Numbers (F2 To Select)", this), "grpEmp");
  edtStarting = Named(new QLineEdit(grpEmp), "edtStarting");
  edtEnding = Named(new QLineEdit(grpEmp), "edtEnding");
  // Employee numbers are turned to capitals while they are typed. textEdited comes from the user's
  // typing and not from setText, so the handler does not call itself. setText moves the cursor to
  // the end, hence the saved position: without it, a letter typed in the middle would throw the
  // cursor to the end.
  for (QLineEdit* edit : {edtStarting, edtEnding}) {
    edit->setMaxLength(10);
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
      const int at = edit->cursorPosition();
      edit->setText(text.toUpper());
      edit->setCursorPosition(at);
    });
  }
  auto* emp = new QFormLayout(grpEmp);
  emp->addRow("&Starting:", edtStarting);
  emp->addRow("&Ending:", edtEnding);

  grpYearmonth = Named(new QGroupBox("Year / Month", this), "grpYearmonth");
  spnYearmonth1 = YearMonthEdit(grpYearmonth, "spnYearmonth1");
  spnYearmonth2 = YearMonthEdit(grpYearmonth, "spnYearmonth2");
  // Radio buttons with the same parent exclude each other. These three belong to grpYearmonth and
  // the output buttons to grpOutput, so the two choices stay independent.
  rdbWithdedn = Named(new QRadioButton("&With Deductions", grpYearmonth), "rdbWithdedn");
  rdbWithoutdedn = Named(new QRadioButton("With&out Deductions", grpYearmonth), "rdbWithoutdedn");
  rdbAllemp = Named(new QRadioButton("All Emplo&yees", grpYearmonth), "rdbAllemp");
  // Criteria() reads this group even when it is hidden, so a report without the choice passes
  // TDeductionChoice::With.
  rdbWithdedn->setChecked(true);
  auto* range = new QGridLayout(grpYearmonth);
  auto* months = new QFormLayout;
  months->addRow("S&tarting:", spnYearmonth1);
  months->addRow("E&nding:", spnYearmonth2);
  // The two month rows span three grid rows, which leaves a row beside them for each radio button.
  range->addLayout(months, 0, 0, 3, 1);
  range->addWidget(rdbWithdedn, 0, 1);
  range->addWidget(rdbWithoutdedn, 1, 1);
  range->addWidget(rdbAllemp, 2, 1);

  grpEa = Named(new QGroupBox("Additional Criteria", this), "grpEa");
  spnYear = Named(new QSpinBox(grpEa), "spnYear");
  spnYear->setRange(1980, 2999);
  lblCheckyr = Named(new QLabel("(Check that this is correct)", grpEa), "lblCheckyr");
  lblCheckyr->setStyleSheet("font-weight: bold; color: maroon;");
  auto* yearRow = new QHBoxLayout;
  yearRow->addWidget(spnYear);
  yearRow->addWidget(lblCheckyr);
  yearRow->addStretch();
  auto* yearLabel = new QLabel("&Year:", grpEa);
  // The field of this row is a layout, and QFormLayout ties a label to a single widget only;
  // without the buddy, the label's shortcut would lead nowhere.
  yearLabel->setBuddy(spnYear);
  auto* ea = new QFormLayout(grpEa);
  ea->addRow(yearLabel, yearRow);
  // Form EA's choice of forms: a serial group and the least gross pay.
  cboCategory = Named(new QComboBox(grpEa), "cboCategory");
  // Criteria() passes the index of the chosen item as the category, so the order of the items must
  // agree with the digits in their texts.
  cboCategory->addItems({"0 = All", "1 = Joined Last Year", "2 = Joined This Year", "3 = Left"});
  spnCutoff = Named(new ui::TDBSpinEdit(grpEa), "spnCutoff");
  spnCutoff->SetRange(1, 999999);
  spnCutoff->SetValue(1);
  // An edit left empty takes the default cut-off of 12000, which differs from the 1 it starts
  // with. Criteria() makes the same substitution for an edit that is still empty when it is read.
  spnCutoff->OnExit = [this] {
    if (spnCutoff->Text().trimmed().isEmpty()) spnCutoff->SetValue(kDefaultEaCutoff);
  };
  ea->addRow("&Category:", cboCategory);
  ea->addRow("Cut-O&ff Salary:", spnCutoff);

  grpDates = Named(new QGroupBox("Dates", this), "grpDates");
  datStarting = Named(new QDateEdit(grpDates), "datStarting");
  datEnding = Named(new QDateEdit(grpDates), "datEnding");
  for (QDateEdit* date : {datStarting, datEnding}) date->setDisplayFormat("dd/MM/yyyy");
  datEnding->setCalendarPopup(true);
  // The period always starts on 1 January: shown, not changed.
  datStarting->setReadOnly(true);
  datStarting->setButtonSymbols(QAbstractSpinBox::NoButtons);
  datStarting->setFocusPolicy(Qt::NoFocus);
  {
    // The tooltip's background marks the date as one that is only shown. FormShow takes this
    // colour, the read-only state and the missing buttons back for the claims reports.
    QPalette palette = datStarting->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    datStarting->setPalette(palette);
  }
  auto* dates = new QFormLayout(grpDates);
  dates->addRow("St&arting:", datStarting);
  dates->addRow("En&ding:", datEnding);
  // Both signals are needed: dateChanged answers to the calendar and to dates set by code,
  // editingFinished to leaving the edit with the date unchanged.
  connect(datEnding, &QDateEdit::editingFinished, this, [this] { datEndingExit(); });
  connect(datEnding, &QDateEdit::dateChanged, this, [this] { datEndingExit(); });

  grpAddcrit = Named(new QGroupBox("Additional Criteria", this), "grpAddcrit");
  spnYearmonth = YearMonthEdit(grpAddcrit, "spnYearmonth");
  chkSummary = Named(new QCheckBox("S&ummary Report", grpAddcrit), "chkSummary");
  chkSeparate = Named(new QCheckBox("Separate Pa&ge For Employee", grpAddcrit), "chkSeparate");
  chkEpf = Named(new QCheckBox("&With EPF Only", grpAddcrit), "chkEpf");
  chkSocso = Named(new QCheckBox("Wit&h Socso/EIS Only", grpAddcrit), "chkSocso");
  auto* add = new QGridLayout(grpAddcrit);
  auto* monthRow = new QFormLayout;
  monthRow->addRow("&Year / Month:", spnYearmonth);
  // Hiding a field in a QFormLayout leaves its label standing, so the labels of the two optional
  // rows are kept and are shown or hidden with their fields.
  YearMonthLabel_ = monthRow->labelForField(spnYearmonth);
  datDatetaken = Named(new QDateEdit(grpAddcrit), "datDatetaken");
  datDatetaken->setDisplayFormat("dd/MM/yyyy");
  datDatetaken->setCalendarPopup(true);
  monthRow->addRow("&Date:", datDatetaken);
  DateLabel_ = monthRow->labelForField(datDatetaken);
  datDatetaken->hide();
  DateLabel_->hide();
  add->addLayout(monthRow, 0, 0, 1, 2);
  add->addWidget(chkSummary, 1, 0);
  add->addWidget(chkEpf, 1, 1);
  add->addWidget(chkSeparate, 2, 0);
  add->addWidget(chkSocso, 2, 1);

  grpOutput = Named(new QGroupBox("Output Options", this), "grpOutput");
  rdbScreen = Named(new QRadioButton("Sc&reen", grpOutput), "rdbScreen");
  rdbPrinter = Named(new QRadioButton("Pr&inter", grpOutput), "rdbPrinter");
  rdbFile = Named(new QRadioButton("Fi&le", grpOutput), "rdbFile");
  edtFilename = Named(new QLineEdit(grpOutput), "edtFilename");
  rdbScreen->setChecked(true);
  edtFilename->setEnabled(false);
  // toggled comes when File is chosen and again when it is given up, so the name edit and its
  // blank mark follow in both directions.
  connect(rdbFile, &QRadioButton::toggled, edtFilename, &QLineEdit::setEnabled);
  connect(rdbFile, &QRadioButton::toggled, this, [this] { MarkFileName(); });
  connect(edtFilename, &QLineEdit::textChanged, this, [this] { MarkFileName(); });
  auto* output = new QGridLayout(grpOutput);
  output->addWidget(rdbScreen, 0, 0);
  output->addWidget(rdbPrinter, 0, 1);
  output->addWidget(rdbFile, 1, 0);
  output->addWidget(edtFilename, 1, 1);

  cmdFormat = Named(new QPushButton("For&mat", this), "cmdFormat");
  // Without focus, a click on the button does not leave the edit being typed in, and Tab passes
  // over it. Cancel is set up alike, so cancelling does not first correct a half-typed month.
  cmdFormat->setFocusPolicy(Qt::NoFocus);
  cmdFormat->hide();
  cmdExport = Named(new QPushButton("E&xport", this), "cmdExport");
  cmdExport->hide();
  cmdOK = Named(new QPushButton("&Print", this), "cmdOK");
  cmdCancel = Named(new QPushButton("Cancel", this), "cmdCancel");
  cmdCancel->setFocusPolicy(Qt::NoFocus);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdFormat);
  buttons->addStretch();
  buttons->addWidget(cmdExport);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  staBar = Named(new QStatusBar(this), "staBar");
  staBar->showMessage("Ready");
  gauPrg = Named(new QProgressBar(staBar), "gauPrg");
  gauPrg->setRange(0, 100);
  gauPrg->setValue(0);
  gauPrg->setTextVisible(false);
  gauPrg->setFixedWidth(300);
  // A permanent widget stands at the right end and is not covered by the bar's messages, so the
  // gauge and the progress text show together.
  staBar->addPermanentWidget(gauPrg);

  // The groups stand in one column; a hidden group leaves no gap.
  auto* column = new QVBoxLayout(this);
  column->setSpacing(7);
  // Keeps the window at the size its contents ask for, so it shrinks when FormShow hides groups.
  column->setSizeConstraint(QLayout::SetFixedSize);
  for (QGroupBox* group : {grpEmp, grpDates, grpYearmonth, grpEa, grpAddcrit, grpOutput}) {
    group->setFixedWidth(401);
    column->addWidget(group);
  }
  column->addLayout(buttons);
  column->addWidget(staBar);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  // The same button has two meanings. During a run it raises a flag and the form stays open, since
  // the run still works with its controls; otherwise it closes the form.
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    if (Running_)
      CancelRequested_ = true;
    else
      reject();
  });
  connect(cmdFormat, &QPushButton::clicked, this, [this] { cmdFormatClick(); });
  connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExportClick(); });
  // A typed year/month becomes a real month when the edit is left.
  for (QSpinBox* edit : {spnYearmonth, spnYearmonth1, spnYearmonth2})
    connect(edit, &QSpinBox::editingFinished, this, [this, edit] {
      // For these three Tags the typed number skips NormalizeYearMonth and goes straight to
      // StepYearMonth. For the others 202324 is month 12 of the next year, 202412, and 202400 is
      // 202312.
      const bool archived = Tag() == 300025 || Tag() == 300030 || Tag() == 300035;
      // Months 13 to 24 roll into the next year, for the archived vouchers
      // a month above 12 is January; month 00 is December of the year before.
      const int32_t typed = archived ? edit->value() : NormalizeYearMonth(edit->value());
      // StepYearMonth also holds the result between the edit's bounds. Setting the value here does
      // not raise editingFinished again, so the handler runs once.
      edit->setValue(StepYearMonth(typed, edit->minimum(), edit->maximum()));
    });
  for (QCheckBox* box : {chkSummary, chkEpf, chkSocso})
    connect(box, &QCheckBox::clicked, this, [this] {
      // clicked comes from the user and not from setChecked. Entry_ is null until FormShow has
      // accepted the Tag, and the second test passes when the entry names a summary component.
      if (Entry_ && *Entry_->SummaryReport) ApplySummaryRule();
    });
}

// Works in an order that matters: refuse the Tag, read the caption, show the groups, set defaults,
// copy the browser's row over them, load the template, place the focus. Where it gives up,
// reject() is left to a zero timer, so the form closes after it has finished showing rather than
// in the middle of it.
void TfrmReports::FormShow() {
  const TCatalogueEntry* entry = FindCatalogueEntry(Tag());
  const TReportDefinition* definition = FindReportDefinition(Tag());
  if (!entry || !entry->Available || !definition || !frmRepcon) {
    ui::ShowInformation(this, kReportNotAvailable);
    QTimer::singleShot(0, this, [this] { reject(); });
    return;
  }
  // Set only past the refusal, so a refused form keeps a null entry, which the handler of the
  // check boxes relies on.
  Entry_ = entry;
  // F2 picks the starting or ending key from its list: claim types for the
  // claims analysis by claim type, employees for every other report.
  for (QLineEdit* edit : {edtStarting, edtEnding})
    PickListOnF2(edit, Tag() == 800060 ? 1105 : 1100);
  if (Tag() == 800060) grpEmp->setTitle("Claim Types (F2 To Select)");
  const TCriteriaShown& shown = definition->Criteria;
  const bool payRow = shown.Browser == TBrowserRow::PayRow;
  try {
    // The preference is read just for reports that start from the pay row; the short circuit
    // spares the others the query, and their caption is made with food as false.
    const bool food = payRow && QueryString("select foodb4salary from prefer", "foodb4salary",
                                            "Default", "MyData") == "True";
    setWindowTitle(QString::fromUtf8(CatalogueCaption(*entry, food).c_str()));
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromUtf8(error.what()));
    QTimer::singleShot(0, this, [this] { reject(); });
    return;
  }
  // The groups and rows the report asks for; the column closes up over the
  // rest.
  grpEmp->setVisible(shown.EmployeeRange);
  grpYearmonth->setVisible(shown.MonthRange);
  for (QRadioButton* choice : {rdbWithdedn, rdbWithoutdedn, rdbAllemp})
    choice->setVisible(shown.DeductionChoice);
  grpEa->setVisible(shown.Year);
  grpEa->setTitle(shown.YearChecked ? "Criteria" : "Additional Criteria");
  lblCheckyr->setVisible(shown.YearChecked || shown.EaChoices);
  for (QWidget* choice : {static_cast<QWidget*>(cboCategory), static_cast<QWidget*>(spnCutoff)}) {
    choice->setVisible(shown.EaChoices);
    // The cast relies on grpEa having the QFormLayout the constructor gave it. Each label must go
    // with its field, or it would stand alone in the group.
    if (QWidget* label = static_cast<QFormLayout*>(grpEa->layout())->labelForField(choice))
      label->setVisible(shown.EaChoices);
  }
  int32_t payYear = 0, payMonth = 0, payDay = 0;
  DecodeDate(Globals().gPayrollDate, payYear, payMonth, payDay);
  // A first proposal from the payroll date. The month defaults below replace it where the year is
  // to be checked, and Form E's year replaces both.
  spnYear->setValue(payYear);
  for (QCheckBox* box : {chkSeparate, chkEpf, chkSocso}) box->setVisible(shown.ListChoices);
  const bool statement = shown.Summary == TSummaryBox::StatementFormat;
  chkSummary->setVisible(shown.Summary != TSummaryBox::Hidden);
  // The group shows if at least one of its rows or boxes does; a new control in it needs its flag
  // in this condition, or it would stay hidden with the group.
  grpAddcrit->setVisible(shown.ReportMonth || shown.DateTaken || shown.ListChoices ||
                         shown.Summary != TSummaryBox::Hidden);
  // The statement format is asked caption first.
  chkSummary->setText(statement ? "State&ment Format:" : "S&ummary Report");
  chkSummary->setLayoutDirection(statement ? Qt::RightToLeft : Qt::LeftToRight);
  if (statement) chkSummary->setMinimumWidth(140);
  spnYearmonth->setVisible(shown.ReportMonth);
  YearMonthLabel_->setVisible(shown.ReportMonth);
  datDatetaken->setVisible(shown.DateTaken);
  DateLabel_->setVisible(shown.DateTaken);
  // The payroll date is the proposal; ShowAdvanceRow replaces it when the advance has a date of
  // its own.
  datDatetaken->setDate(QDate(payYear, payMonth, payDay));
  grpDates->setVisible(shown.Dates || shown.ClaimDates);
  // With a payroll date of 31 May 2024 the period starts on 1 January 2024, or on 1 May 2024 for
  // the claims reports.
  datStarting->setDate(QDate(payYear, shown.ClaimDates ? payMonth : 1, 1));
  if (shown.ClaimDates) {
    // The claims reports' period starts where the clerk chooses.
    datStarting->setReadOnly(false);
    datStarting->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    datStarting->setCalendarPopup(true);
    datStarting->setFocusPolicy(Qt::StrongFocus);
    // The ending date's palette has the normal background, which removes the read-only tint.
    datStarting->setPalette(datEnding->palette());
    connect(datStarting, &QDateEdit::dateChanged, this, [this] { datEndingExit(); });
  }
  // A change of date here already runs datEndingExit, so the group's visibility must be set before
  // this line.
  datEnding->setDate(QDate(payYear, payMonth, payDay));
  rdbPrinter->setText(shown.WidePaper ? "Pr&inter (Wide Paper Required)" : "Pr&inter");
  try {
    // With pay rows in 202303 and 202405 and a payroll date in May 2024, the salary list gets the
    // bounds 202301 and 202412 and the default 202405.
    const TYearMonthDefaults months = ReadYearMonthDefaults(Tag(), Globals().gPayrollDate);
    for (QSpinBox* edit : {spnYearmonth, spnYearmonth1, spnYearmonth2}) {
      edit->setRange(months.Lower, months.Upper);
      edit->setValue(months.Default);
    }
    if (shown.FromEarliestMonth) spnYearmonth1->setValue(months.Lower);
    // The year alone is proposed from the latest pay month; Form E's is the
    // year the main window checked the employees for.
    if (shown.YearChecked) spnYear->setValue(months.Default / 100);
    if (definition->Export) spnYear->setValue(FormEYear(Globals().gPayrollDate));
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromUtf8(error.what()));
    QTimer::singleShot(0, this, [this] { reject(); });
    return;
  }
  // Must come after the ranges and defaults above: they would overwrite the row's month, and the
  // spin box holds a value to the range it has at that moment.
  if (payRow) ShowPayRow(shown.NeedsProcessedPayroll);
  if (shown.Browser == TBrowserRow::AdvanceRow) ShowAdvanceRow();
  cmdFormat->setVisible(Globals().gReportFormatAccess);
  cmdExport->setVisible(definition->Export != nullptr);
  // The report's template replaces its built-in layout now; a missing or
  // refused one has been reported, and the form closes once shown.
  report::TReportComponent* report = frmRepcon->FindReport(entry->Report);
  // Without its component or template the report cannot print, so the form closes itself. The rest
  // of the set-up still runs, because the timer fires later.
  if (!report || !LoadReportTemplate(*report, entry->Template, true))
    QTimer::singleShot(0, this, [this] { reject(); });
  grpOutput->setTitle("Output Options (" + QString(entry->Template).toUpper() + ")");
  edtFilename->setText(QString::fromStdString(Globals().gDataFolderVar + "/" + entry->DefaultFile));
  // Comes last because the choice depends on which groups are hidden and on whether the starting
  // date accepts focus.
  FocusFirstCriterion();
}

// The pickers leave the focus as the form goes: nothing of the form may
// answer then.
TfrmReports::~TfrmReports() {
  // The child widgets are deleted by the base class, after this class's own part has ended. A date
  // edit that loses the focus then could still call datEndingExit through its connection.
  for (QDateEdit* date : {datStarting, datEnding}) date->blockSignals(true);
}

// Answers each change of the period: it may move the start, then marks a wrong end in yellow and
// disables Print. Equal dates are valid and give a period of one day.
void TfrmReports::datEndingExit() {
  // Only the reports that ask the period have a say over Print here.
  if (grpDates->isHidden()) return;
  // The employee analysis counts from 1 January of the ending date's year;
  // the leave reports keep the payroll year's.
  if (Tag() == 800065) datStarting->setDate(QDate(datEnding->date().year(), 1, 1));
  const bool valid = datEnding->date() >= datStarting->date();
  QPalette palette = datEnding->palette();
  palette.setColor(QPalette::Base,
                   valid ? QApplication::palette().color(QPalette::Base) : QColor(Qt::yellow));
  datEnding->setPalette(palette);
  datEnding->setToolTip(valid ? QString() : "Ending date must be later than the starting date");
  cmdOK->setEnabled(valid);
}

// The payroll browser's pay row: its employee at both ends, its month.
// With `processed`, a payroll never processed is refused.
void TfrmReports::ShowPayRow(bool processed) {
  try {
    // With no open browser or no row in it, the edits keep the defaults from FormShow.
    if (dtaMod && dtaMod->tblPayin.Active() && !dtaMod->tblPayin.IsEmpty()) {
      const QString eno =
          QString::fromStdString(dtaMod->tblPayin.FieldByName("Eno")->AsString()).trimmed();
      edtStarting->setText(eno);
      edtEnding->setText(eno);
      const std::string month = dtaMod->tblPayin.FieldByName("monthyear")->AsString();
      // A month that is not six characters long, an empty one for instance, leaves the default in
      // place.
      if (month.size() == 6) spnYearmonth->setValue(std::atoi(month.c_str()));
    }
    if (processed &&
        QueryInt("select count(*) as n from prefer where uplvedate1 is not null and uplvedate2 "
                 "is not null",
                 "n", "Default", "MyData") == 0) {
      ui::ShowWarning(this, "Please process the payroll first");
      // Remembered apart from the button's state, because cmdOKClick and MarkFileName both enable
      // Print again and must take this refusal into account.
      Unprocessed_ = true;
      cmdOK->setEnabled(false);
    }
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromUtf8(error.what()));
  }
}

// The advances browser's row: its employee at both ends, its date; the
// voucher prints the advances query.
void TfrmReports::ShowAdvanceRow() {
  // Done before the row is looked at, so the voucher is bound even when the advances query is
  // closed or empty.
  frmRepcon->BindAdvanceVoucher();
  try {
    tolvan::TTOLVANQuery& advances = dtaQry->qryLeaveadv;
    if (!advances.Active() || advances.IsEmpty()) return;
    const QString eno = QString::fromStdString(advances.FieldByName("eno")->AsString()).trimmed();
    edtStarting->setText(eno);
    edtEnding->setText(eno);
    tolvan::TField* taken = advances.FieldByName("datetaken");
    // An advance without a date keeps the payroll date already proposed.
    if (!taken->IsNull()) {
      int32_t year = 0, month = 0, day = 0;
      DecodeDate(taken->AsDateTime(), year, month, day);
      datDatetaken->setDate(QDate(year, month, day));
    }
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromUtf8(error.what()));
  }
}

// Reads the hidden controls as well as the shown ones and changes nothing. Months become six-digit
// text, such as "202405", while the year, category and cut-off stay numbers.
TReportCriteria TfrmReports::Criteria() const {
  TReportCriteria c;
  c.Tag = Tag();
  c.StartNumber = edtStarting->text().trimmed().toStdString();
  c.EndNumber = edtEnding->text().trimmed().toStdString();
  c.ReportMonth = std::to_string(spnYearmonth->value());
  c.FirstMonth = std::to_string(spnYearmonth1->value());
  c.LastMonth = std::to_string(spnYearmonth2->value());
  c.Summary = chkSummary->isChecked();
  c.SeparatePage = chkSeparate->isChecked();
  c.Epf = chkEpf->isChecked();
  c.Socso = chkSocso->isChecked();
  c.Deductions = rdbWithdedn->isChecked()      ? TDeductionChoice::With
                 : rdbWithoutdedn->isChecked() ? TDeductionChoice::Without
                                               : TDeductionChoice::All;
  c.Year = spnYear->value();
  c.Category = cboCategory->currentIndex();
  const QString cutoff = spnCutoff->Text().trimmed();
  // The edit may still be empty when Print is pressed, as its OnExit has not run until it is left.
  c.Cutoff = cutoff.isEmpty() ? kDefaultEaCutoff : cutoff.toInt();
  const QDate taken = datDatetaken->date();
  c.DateTaken = EncodeDate(taken.year(), taken.month(), taken.day());
  const QDate from = datStarting->date(), to = datEnding->date();
  c.DateFrom = EncodeDate(from.year(), from.month(), from.day());
  c.DateTo = EncodeDate(to.year(), to.month(), to.day());
  c.Output = rdbFile->isChecked()      ? TReportOutput::File
             : rdbPrinter->isChecked() ? TReportOutput::Printer
                                       : TReportOutput::Screen;
  c.FileName = edtFilename->text().toStdString();
  c.ExportRequested = ExportRequested;
  return c;
}

// The run is finished when this returns. Everything after the try block happens on success, on
// cancelling and after a reported error alike, so the form is usable again in each case.
void TfrmReports::cmdOKClick() {
  // While the report runs only Cancel works: it stops the run.
  const QList<QGroupBox*> groups = {grpEmp, grpYearmonth, grpEa, grpAddcrit, grpOutput};
  cmdOK->setEnabled(false);
  cmdExport->setEnabled(false);
  for (QGroupBox* group : groups) group->setEnabled(false);
  Running_ = true;
  CancelRequested_ = false;
  try {
    // Declared before the run, so it is destroyed after it: the run has the form's status bar and
    // gauge to the end of its life.
    TFormFeedbackScope progress(*staBar, *gauPrg);
    TReportRun run(*frmRepcon);
    run.Cancelled = [this] { return CancelRequested_; };
    run.Run(Criteria());
  } catch (const std::exception& error) {
    staBar->showMessage("Error");
    ui::ShowError(this, QString::fromUtf8(error.what()));
  }
  // Cleared even after an error, otherwise the next Print would export again.
  ExportRequested = false;
  Running_ = false;
  cmdExport->setEnabled(true);
  for (QGroupBox* group : groups) group->setEnabled(true);
  // Print comes back only if neither standing reason against it holds: an unprocessed payroll or a
  // blank file name.
  cmdOK->setEnabled(!Unprocessed_ && !FileNameBlank_);
  // Disabling the groups took the focus from the control that had it, so it is placed anew.
  FocusFirstCriterion();
}

// Writes the report's files instead of printing it, through the same run.
void TfrmReports::cmdExportClick() {
  // Set before the call because cmdOKClick reads it through Criteria().
  ExportRequested = true;
  cmdOKClick();
}

// A name of spaces counts as blank, and with Screen or Printer chosen no name is needed. The early
// return leaves the tooltip, colour and Print alone while the answer stays the same, as with each
// further letter of a good name.
void TfrmReports::MarkFileName() {
  const bool blank = rdbFile->isChecked() && edtFilename->text().trimmed().isEmpty();
  if (blank == FileNameBlank_) return;
  FileNameBlank_ = blank;
  edtFilename->setToolTip(blank ? QString(kBlankFileName) : QString());
  edtFilename->setStyleSheet(blank ? "background-color: yellow;" : "");
  cmdOK->setEnabled(!blank && !Unprocessed_);
}

// Opens the report's template in the editor; the next Print reads it again.
void TfrmReports::cmdFormatClick() {
  // Chooses the component and the template together, as ApplySummaryRule does, so the editor opens
  // the layout that is selected for printing.
  const bool summary = chkSummary->isChecked() && *Entry_->SummaryReport;
  report::TReportComponent* report =
      frmRepcon->FindReport(summary ? Entry_->SummaryReport : Entry_->Report);
  const std::string templ = summary ? Entry_->SummaryTemplate : Entry_->Template;
  report->SetTemplateFile(ReportTemplatePath(Globals().gDataFolderVar, templ));
  // The file on disk may differ in upper and lower case from the catalogue's name. If one is found
  // its path is used, otherwise the path built above stays.
  const std::string found = FindFileAnyCase(report->TemplateFile());
  if (!found.empty()) report->SetTemplateFile(found);
  try {
    frmRepcon->ppDesigner.SetReport(report);
    frmRepcon->ppDesigner.ShowModal();
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromUtf8(error.what()));
  }
}

// Shift with the function key the preferences name (F9 to F12) asks for the
// designer's access code; with it the Format button shows.
void TfrmReports::keyPressEvent(QKeyEvent* event) {
  const int n = QueryInt("select key4rep from prefer", "key4rep", "Default", "MyData");
  // Qt numbers its function keys in a row, so n = 10 gives Key_F1 + 9, which is F10. The modifiers
  // must equal Shift exactly; Ctrl held as well does not match.
  if (n >= 9 && n <= 12 && event->key() == Qt::Key_F1 + n - 1 &&
      event->modifiers() == Qt::ShiftModifier) {
    // The code is asked once: access already given skips the question, and the module check comes
    // before the dialog.
    if (!Globals().gReportFormatAccess && ModuleAccess().CheckModuleAccess(999995))
      ShowReportFormatAccess();
    // The flag is read again after the dialog, which decides whether access was given.
    cmdFormat->setVisible(Globals().gReportFormatAccess);
    event->accept();
    return;
  }
  ui::TForm::keyPressEvent(event);
}

// Goes by the order of the groups on the form. Where the starting date is only shown it takes no
// focus, so the ending date gets it.
void TfrmReports::FocusFirstCriterion() {
  if (!grpEmp->isHidden())
    edtStarting->setFocus();
  else if (!grpDates->isHidden())
    (datStarting->focusPolicy() != Qt::NoFocus ? datStarting : datEnding)->setFocus();
  else
    spnYear->setFocus();
}

// Needs an entry that names a summary component, which the caller has checked. For Tag 800025 a
// tick changes ppPaylst with repPayls.rtm to ppPaysum with repPaysm.rtm, and the output title
// reads REPPAYSM.RTM.
void TfrmReports::ApplySummaryRule() {
  const bool summary = chkSummary->isChecked();
  // Disabling alone would not do: Criteria() reads the tick of a disabled box too.
  if (summary) chkSeparate->setChecked(false);
  chkSeparate->setEnabled(!summary);
  const std::string templ = summary ? Entry_->SummaryTemplate : Entry_->Template;
  grpOutput->setTitle("Output Options (" + QString::fromStdString(templ).toUpper() + ")");
  report::TReportComponent* report =
      frmRepcon->FindReport(summary ? Entry_->SummaryReport : Entry_->Report);
  // A missing template has been reported; the form cannot print without it.
  if (!LoadReportTemplate(*report, templ, true)) QTimer::singleShot(0, this, [this] { reject(); });
}

}  // namespace lumen
