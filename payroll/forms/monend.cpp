/*
 * Runs one dialog as five payroll operations (create, process, re-process, month end and clear),
 * chosen by the form's tag. FormShow sets texts, ranges and visible groups for the tag; the exit
 * handlers then check the editors and count the invalid ones, and ApplyStartRule enables the start
 * button from that count, the typed YES, the backup flag and the open payroll. cmdOKClick locks
 * the buttons and calls RunBody, which hands the work to TPayrollRun and hears its progress
 * through TFormProgress. Un-archiving needs no form and runs from a free function at the end.
 */
#include "payroll/forms/monend.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/amountwords.h"
#include "core/datamodu.h"
#include "core/datehelpers.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "core/payrecord.h"
#include "core/workqueries.h"
#include "payroll/forms/formstatements.h"
#include "payroll/payrollrun.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"

namespace lumen {

namespace {

constexpr const char* kYellow = "background: yellow;";
constexpr int kRepaintEveryMs = 50;

// "dd/mm/yyyy" to a date; 0 when the text is no date.
double DateOfText(const std::string& text) {
  int day = 0, month = 0, year = 0;
  // All three numbers must be read: "25/08/2024" gives day 25, month 8, year 2024, while "25/08"
  // gives 0. Numbers that EncodeDate rejects by raising also end as 0, so callers have one value
  // to expect for a bad text.
  if (std::sscanf(text.c_str(), "%d/%d/%d", &day, &month, &year) != 3) return 0;
  try {
    return EncodeDate(year, month, day);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string Sql1(const std::string& sql, const std::string& field) {
  return QueryString(sql, field, "Default", "MyData");
}

// The run's progress on the form's status panel and gauge.
class TFormProgress : public TRunProgress {
 public:
  explicit TFormProgress(TfrmMonend& form) : Form_(form) {}
  void Status(const std::string& text) override { Form_.ShowStatus(QString::fromStdString(text)); }
  void Position(int32_t position, int32_t maximum) override { Form_.ShowGauge(position, maximum); }

 private:
  TfrmMonend& Form_;
};

}  // namespace

TfrmMonend::TfrmMonend(TRowCalculationFactory makeCalculation, QWidget* parent)
    : TForm(parent), MakeCalculation_(std::move(makeCalculation)) {
  setWindowTitle("Payroll");
  memMessage->setReadOnly(true);
  memMessage->setPlainText(
      "This module archives any open payroll and stores it as historical data. Once the process "
      "is completed, no processing the payroll will be allowed. You can however, change all data "
      "manually. This process should be carried out just before you create payroll for the next "
      "month.");
  memMessage->setFixedHeight(96);
  memMessage->setFocusPolicy(Qt::NoFocus);
  QFont bold = staStatus->font();
  bold.setBold(true);
  staStatus->setFont(bold);
  staStatus->setAlignment(Qt::AlignCenter);
  staStatus->setAutoFillBackground(true);
  lblProcdate->setFont(bold);
  lblProcdate->setStyleSheet(kYellow);
  lblProcdate->setAlignment(Qt::AlignCenter);
  lblProcdate->hide();
  tmrTimer->setInterval(1000);  // a blink a second
  for (ui::TDBSpinEdit* editor : {spnStarting, spnEnding}) {
    // A wide starting range; FormShow narrows it to the months that suit the tag once the tag and
    // the stored payroll are known.
    editor->SetRange(198001, 299912);
    editor->SetIncrement(1);
  }
  lblStarting->setBuddy(spnStarting);
  lblEnding->setBuddy(spnEnding);
  auto* crit = new QFormLayout(grpCrit);
  crit->addRow(lblStarting, spnStarting);
  crit->addRow(lblEnding, spnEnding);
  auto* unpaidStart = new QLabel("St&arting:", grpUnpaid);
  auto* unpaidEnd = new QLabel("&Ending:", grpUnpaid);
  unpaidStart->setBuddy(datUnpaid1);
  unpaidEnd->setBuddy(datUnpaid2);
  auto* unpaid = new QFormLayout(grpUnpaid);
  unpaid->addRow(unpaidStart, datUnpaid1);
  unpaid->addRow(unpaidEnd, datUnpaid2);
  auto* clear = new QHBoxLayout(grpCleardata);
  for (QCheckBox* box : {chkAdvance, chkLeave, chkClaims}) {
    box->setChecked(true);
    clear->addWidget(box);
  }
  lblYes->setBuddy(edtYes);
  auto* yes = new QHBoxLayout;
  yes->addWidget(lblYes);
  yes->addWidget(edtYes);
  cmdBackup->hide();
  // Stays disabled until ApplyStartRule finds every condition met, which needs at least the typed
  // YES.
  cmdOK->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdBackup);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  gauPrg->setRange(0, 100);
  gauPrg->setValue(0);
  gauPrg->setTextVisible(false);
  staBar->setSizeGripEnabled(false);
  staBar->AddPanel(0, "Waiting To Process");
  auto* layout = new QVBoxLayout(this);
  // The dialog keeps to its layout's size hint, so it shrinks when FormShow hides the groups a
  // mode does not use.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(memMessage);
  layout->addWidget(staStatus);
  layout->addWidget(grpCrit);
  layout->addWidget(grpUnpaid);
  layout->addWidget(lblProcdate);
  layout->addWidget(grpCleardata);
  layout->addLayout(yes);
  layout->addLayout(buttons);
  layout->addWidget(gauPrg);
  layout->addWidget(staBar);
  memMessage->setMinimumWidth(460);

  ui::TEnterMovesOn::Install(this);
  for (ui::TDBSpinEdit* editor : {spnStarting, spnEnding}) {
    editor->OnEnter = [editor] { editor->selectAll(); };
    // Both month editors share one handler, which is told the editor being left: that is the one
    // marked when the two months contradict each other.
    editor->OnExit = [this, editor] { spnStartingExit(editor); };
    editor->OnChange = [this, editor] { spnStartingChange(editor); };
  }
  for (ui::TDBDateEdit* picker : {datUnpaid1, datUnpaid2})
    picker->OnExit = [this, picker] { datUnpaid1Exit(picker); };
  connect(edtYes, &QLineEdit::textChanged, this, [this] { edtYesChange(); });
  connect(tmrTimer, &QTimer::timeout, this, [this] { tmrTimerTimer(); });
  connect(cmdBackup, &QPushButton::clicked, this, [this] { cmdBackupClick(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

bool TfrmMonend::IsTag(std::initializer_list<int> tags) const {
  for (int tag : tags)
    if (Tag() == tag) return true;
  return false;
}

void TfrmMonend::FormShow() {
  // Each opening starts without a backup, so one made during an earlier opening does not unlock
  // month end or clearing.
  Globals().gBackupDone = false;
  InvalidCount_ = BlinkCount_ = 0;
  int32_t year = YearOfDate(Globals().gPayrollDate);
  const int32_t month = MonthOfDate(Globals().gPayrollDate);
  if (Tag() != kCreateTag) {
    const std::string latest = Sql1(kSqlLatestMonth, "cMonth");
    // Outside creation the year follows the latest payroll month, while the month still comes from
    // the payroll date. With "202312" stored and a payroll date in January 2024 the default is
    // 202301. With no payroll rows the payroll date supplies both.
    if (latest.size() == 6) year = std::stoi(latest.substr(0, 4));
  }
  DefaultYearMonth_ = year * 100 + month;
  for (ui::TDBSpinEdit* editor : {spnStarting, spnEnding}) {
    // Clearing may reach back to 200001; the other modes stay within the twelve months of one
    // year, for example 202301 to 202312.
    editor->SetRange(Tag() == kClearTag ? 200001 : year * 100 + 1, year * 100 + 12);
    editor->SetValue(DefaultYearMonth_);
  }
  grpCleardata->setVisible(Tag() == kClearTag);

  if (IsTag({kProcessTag, kReprocessTag, kMonthEndTag})) {
    grpCrit->hide();
    // Has to run before the unpaid period is chosen below, because that choice reads OpenPayroll_
    // and OpenMonth_.
    SetOpenPayrollStatus();
  }
  if (IsTag({kCreateTag, kProcessTag, kReprocessTag})) {
    const bool create = Tag() == kCreateTag;
    const std::string monthyear =
        create || !OpenPayroll_ ? std::to_string(DefaultYearMonth_) : OpenMonth_;
    SetUnpaidPeriod(monthyear, true);
    // Creation shows the payroll date itself, the others the last day of the month: "202409"
    // becomes 1 September 2024 and then 30 September 2024.
    const double date = create ? Globals().gPayrollDate
                               : LastDayOfMonth(EncodeDate(std::stoi(monthyear.substr(0, 4)),
                                                           std::stoi(monthyear.substr(4, 2)), 1));
    QString caption = lblProcdate->text();
    caption.replace("99/99/9999", QString::fromStdString(ShortDateText(date)));
    if (Tag() == kReprocessTag) {
      caption.replace("Processing", "Re-Processing");
      tmrTimer->start();
    }
    lblProcdate->setText(caption);
    lblProcdate->show();
  } else {
    grpUnpaid->hide();
  }

  switch (Tag()) {
    case kMonthEndTag:
      setWindowTitle("Archive Payroll");
      edtYes->setFocus();
      break;
    case kCreateTag: {
      memMessage->setPlainText(
          "This module creates payroll for the year/month specified below for employees who are "
          "still employed for at least 1 day within the year/month and who have not been omitted "
          "from processing. Open payroll already created will be removed first before the "
          "payroll is created. Make sure that you really want to overwrite existing data!");
      setWindowTitle("Create Payroll");
      // The open payroll that the creation replaces, whatever month it is.
      const std::string open = Sql1(kSqlOpenMonth, "cMonth");
      if (!open.empty()) {
        staStatus->setStyleSheet(kYellow);
        staStatus->setText(QString::fromStdString("WARNING: Open Payroll For " +
                                                  YearMonthName(open) + " WILL BE REMOVED FIRST"));
      } else {
        staStatus->hide();
      }
      grpCrit->setTitle("Payroll Creation Criteria");
      lblStarting->setText("Year/&Month:");
      lblEnding->hide();
      spnEnding->hide();
      // Without a focus policy, a click on Cancel does not pull the focus out of the month editor.
      cmdCancel->setFocusPolicy(Qt::NoFocus);
      spnStarting->setFocus();
      break;
    }
    case kProcessTag:
    case kReprocessTag: {
      const std::string re = Tag() == kReprocessTag ? "re-" : "";
      memMessage->setPlainText(QString::fromStdString(
          "This module " + re +
          "processes open payroll and calculates the EPF, Socso, PCB, HRDF, advances, unpaid "
          "leave, overtime, total income, total deductions, total employer contributions and net "
          "pay. Employees who are not entitled for payroll will be removed."));
      setWindowTitle(Tag() == kReprocessTag
                         ? "Process Payroll (Re-Processing After Employee/Payroll/Preferences "
                           "Changes)"
                         : "Process Payroll");
      // The alternate EPF rate changes no amount, so the status claims none.
      datUnpaid1->setFocus();
      break;
    }
    case kClearTag: {
      memMessage->setStyleSheet("background: #ffffe1;");
      memMessage->setPlainText(
          "This module clears open and archived payroll for the year/month range specified "
          "below. You will be required to create a backup of the data files BEFORE carrying out "
          "the process. Cleared payroll data files cannot be recovered. Clearing of payroll data "
          "files may be carried out because you already have backups and do not wish to see the "
          "data.");
      staStatus->hide();
      setWindowTitle("Clear Payroll (Open And Archived)");
      cmdCancel->setFocusPolicy(Qt::NoFocus);
      // The first row is the latest archived month, or the latest open one when nothing is
      // archived. With 202407 and 202408 archived and 202409 open, both editors start at 202408, a
      // range of a single month.
      const std::string latest = Sql1(kSqlMonthsArchivedFirst, "monthyear");
      if (latest.size() == 6) {
        spnStarting->SetValue(std::stoi(latest));
        spnEnding->SetValue(std::stoi(latest));
      }
      spnStarting->setFocus();
      break;
    }
    default: break;
  }
  if (IsTag({kClearTag, kMonthEndTag})) {
    QFont font = cmdBackup->font();
    font.setBold(true);
    cmdBackup->setFont(font);
    cmdBackup->show();
  }
  // Comes last because it depends on the open payroll state and the reset counters set above.
  ApplyStartRule();
}

void TfrmMonend::FormClose() {
  tmrTimer->stop();
  // Closes the tax queries that cmdOKClick opens. They stay open between two runs of the same
  // showing, as in clear mode, where the form remains after a run.
  OpenQueries("taxtbl, taxtbl2, taxallow", false);
}

void TfrmMonend::SetOpenPayrollStatus() {
  OpenMonth_ = Sql1(kSqlOpenMonth, "cMonth");
  OpenPayroll_ = !OpenMonth_.empty();
  if (OpenPayroll_) {
    // Comparing text works because both sides are six digits with the year first: "202208" is
    // below the limit and "202209" meets it. Without an open month the flag keeps its earlier
    // value.
    Globals().gUseSocsch22 = OpenMonth_ >= "202209";
    staStatus->setStyleSheet(QString());
    staStatus->setText(
        QString::fromStdString("Open Payroll Available: " + YearMonthName(OpenMonth_)));
  } else {
    staStatus->setStyleSheet(kYellow);
    staStatus->setText("Open Payroll Available: None");
  }
}

void TfrmMonend::SetUnpaidPeriod(const std::string& monthyear, bool asDefaults) {
  const TUnpaidLeavePeriod period = GetUnpaidLeavePeriod(monthyear);
  const double from = DateOfText(period.fromDate), to = DateOfText(period.toDate);
  // FormShow asks for the defaults to be stored; leaving the month editor moves the two pickers
  // alone. The stored dates are what datUnpaid1Exit puts back into an emptied picker.
  if (asDefaults) {
    DefaultUnpaid1_ = from;
    DefaultUnpaid2_ = to;
  }
  datUnpaid1->SetDate(from);
  datUnpaid2->SetDate(to);
}

void TfrmMonend::SetFieldValid(QWidget* control, bool valid, const QString& message) {
  // A control that was never marked has no such property, which reads as false and so counts as
  // valid.
  const bool wasValid = control->property("invalid").toBool() == false;
  // The counter moves on a change of state alone. Marking a control invalid twice counts it once
  // and merely renews the message, so a single correction brings the count back to 0.
  if (valid == wasValid) {
    if (!valid) control->setToolTip(message);
    return;
  }
  control->setProperty("invalid", !valid);
  control->setStyleSheet(valid ? QString() : QString(kYellow));
  control->setToolTip(valid ? QString() : message);
  if (!valid) {
    ++InvalidCount_;
    cmdOK->setEnabled(false);
    return;
  }
  if (InvalidCount_ > 0) --InvalidCount_;
  // The last correction does not enable the button by itself: the YES, the backup and the open
  // payroll are tested again.
  if (InvalidCount_ == 0) ApplyStartRule();
}

void TfrmMonend::ApplyStartRule() {
  // The comparison is exact; edtYesChange has already raised typed lower-case letters, so "yes"
  // passes as well.
  bool enabled = InvalidCount_ == 0 && edtYes->text() == "YES";
  if (IsTag({kMonthEndTag, kClearTag})) enabled = enabled && Globals().gBackupDone;
  // Nothing to process or archive is nothing to start.
  if (IsTag({kProcessTag, kReprocessTag, kMonthEndTag})) enabled = enabled && OpenPayroll_;
  cmdOK->setEnabled(enabled);
}

void TfrmMonend::spnStartingExit(ui::TDBSpinEdit* editor) {
  // An emptied editor gets the default month, so the steps below have a number to work on.
  if (editor->Text().isEmpty()) editor->SetValue(DefaultYearMonth_);
  editor->SetValue(NormalizeYearMonth(editor->Value()));
  // Read back from the editor, so the checks judge the value it now holds and not the one that was
  // typed.
  const int32_t yearMonth = editor->Value();
  if (Tag() == kCreateTag && editor == spnStarting) {
    // Another month has another unpaid leave period, so the pickers follow the month, even one
    // that the check below refuses.
    SetUnpaidPeriod(std::to_string(yearMonth), false);
    const std::string message = TPayrollRun().CheckCreateMonth(yearMonth);
    SetFieldValid(editor, message.empty(), QString::fromStdString(message));
  } else if (Tag() == kClearTag) {
    // Both marks are lifted first because changing either end can cure the range. With 202409 to
    // 202408 the editor just left is marked; lowering the start to 202408 then clears both, as
    // equal months are allowed.
    SetFieldValid(spnStarting, true);
    SetFieldValid(spnEnding, true);
    if (spnEnding->Value() < spnStarting->Value()) {
      SetFieldValid(editor, false,
                    editor == spnEnding
                        ? "Ending year/month must be later than or equal to the starting year/month"
                        : "Starting year/month must be earlier than or equal to the ending "
                          "year/month");
    }
  } else {
    SetFieldValid(editor, true);
  }
}

void TfrmMonend::spnStartingChange(ui::TDBSpinEdit* editor) {
  // Clear mode alone has a range across years, where a step can leave the months 01 to 12. The
  // length test skips half-typed values: "2013", on the way to 201305, would otherwise look like
  // month 13.
  if (Tag() != kClearTag || editor->Text().size() != 6) return;
  const int32_t value = editor->Value();
  const int32_t month = value % 100;
  // One step up from 202312 gives 202313 and one down from 202301 gives 202300; neither is a
  // month, so StepYearMonth supplies the replacement. Its bounds lie one step outside the months,
  // at 200000 and 299913.
  if (month == 0 || month == 13) editor->SetValue(StepYearMonth(value, 200000, 299913));
}

void TfrmMonend::datUnpaid1Exit(ui::TDBDateEdit* picker) {
  if (!picker->Date()) picker->SetDate(picker == datUnpaid1 ? DefaultUnpaid1_ : DefaultUnpaid2_);
  // The two dates are judged as a pair, so both marks go before the comparison and the picker just
  // left takes the blame. Equal dates pass as a period of one day.
  SetFieldValid(datUnpaid1, true);
  SetFieldValid(datUnpaid2, true);
  if (datUnpaid1->Date().value_or(0) > datUnpaid2->Date().value_or(0)) {
    SetFieldValid(picker, false,
                  picker == datUnpaid1 ? "Starting date must be earlier than or equal to the "
                                         "ending date"
                                       : "Ending date must be later than or equal to the starting "
                                         "date");
  }
}

void TfrmMonend::edtYesChange() {
  const QString upper = edtYes->text().toUpper();
  if (upper != edtYes->text()) {
    // setText moves the cursor to the end, so its place is kept for someone typing in the middle
    // of the word.
    const int position = edtYes->cursorPosition();
    edtYes->setText(upper);
    edtYes->setCursorPosition(position);
    return;  // the change of the upper-case text applies the rule
  }
  ApplyStartRule();
}

void TfrmMonend::tmrTimerTimer() {
  ++BlinkCount_;
  lblProcdate->setVisible(!lblProcdate->isVisible());
  // Ten ticks of one second each. The label is shown explicitly at the end, since cmdOKClick may
  // also have shown it and upset the alternation.
  if (BlinkCount_ >= 10) {
    tmrTimer->stop();
    lblProcdate->show();
  }
}

void TfrmMonend::cmdBackupClick() {
  // The YES has to be typed again after any press of this button, even when the access check then
  // refuses the backup.
  edtYes->clear();
  // The backup writes every table, the users among them: it needs its own
  // right whichever form offers it.
  if (!ModuleAccess().CheckModuleAccess(700000)) return;
  try {
    ui::ShowFormByClass("TfrmBackup", 700000);
  } catch (const std::out_of_range&) {
    ui::ShowError(this, "The backup is not available");
  }
  // Read after the backup form returns. The bold type set by FormShow marks the backup as still to
  // be done, so it goes once the flag is set.
  if (Globals().gBackupDone) {
    QFont font = cmdBackup->font();
    font.setBold(false);
    cmdBackup->setFont(font);
  }
  if (Tag() == kClearTag) {
    spnStarting->setFocus();
  } else if (Tag() == kMonthEndTag) {
    // The backup closes the tables.
    if (dtaMod != nullptr && !dtaMod->tblEmpdata.Active()) {
      OpenTables(std::string("empdata, payin, prefer, ") +
                     (Globals().gEpfSchedule21 ? "epfsch21" : "epfsch19") +
                     ", socsch, socsch22, pcbtbl",
                 true, false);
    }
    edtYes->setFocus();
  }
  ApplyStartRule();
}

void TfrmMonend::Repaint(bool always) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Limits repainting to one in 50 ms, so a run that reports for every row is not slowed by it:
  // after a repaint at 1000 ms, a call at 1030 returns at once and one at 1050 goes through. A
  // negative LastRepaint_ lets the first call pass.
  if (!always && LastRepaint_ >= 0 && now - LastRepaint_ < kRepaintEveryMs) return;
  LastRepaint_ = now;
  // The run occupies this thread, so painting happens here. Keys and clicks are held back, so they
  // cannot reach the form in the middle of a run.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmMonend::ShowStatus(const QString& text) {
  staBar->SetPanelText(0, text);
  Repaint(false);
}

void TfrmMonend::ShowGauge(int position, int maximum) {
  // A range of 0 to 0 would turn the bar into a busy indicator, so an empty job gets 1 as its
  // maximum. The range goes first because the bar ignores a value outside it.
  gauPrg->setRange(0, maximum > 0 ? maximum : 1);
  gauPrg->setValue(position);
  Repaint(false);
}

void TfrmMonend::cmdOKClick() {
  if (Tag() == kReprocessTag) lblProcdate->show();
  if (Tag() == kClearTag) {
    // Asked before the buttons are locked or any query is opened, so a refusal has nothing to undo
    // beyond the typed YES.
    const std::string refusal =
        TPayrollRun().CheckClear({spnStarting->Value(), spnEnding->Value()});
    if (!refusal.empty()) {
      ui::ShowWarning(this, QString::fromStdString(refusal));
      edtYes->clear();
      spnStarting->setFocus();
      return;
    }
  }
  OpenQueries("taxtbl, taxtbl2, taxallow", true);
  cmdOK->setEnabled(false);
  cmdCancel->setEnabled(false);
  gauPrg->setTextVisible(true);
  // Kept so that the panel shows its earlier text again after the run, whatever the run reported.
  const QString status = staBar->Panel(0)->text();
  ShowStatus("Creating data ... ");
  ShowGauge(0, 100);
  // Stays true when RunBody raises, so after the error message the form closes, except in clear
  // mode. A refusal returns false and keeps it open.
  bool close = true;
  try {
    close = RunBody();
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromStdString(error.what()));
  }
  gauPrg->setTextVisible(false);
  gauPrg->setRange(0, 100);
  gauPrg->setValue(0);
  staBar->SetPanelText(0, status);
  cmdCancel->setEnabled(true);
  if (Tag() == kClearTag) {
    // Clear mode stays open for another range. Emptying the field disables the start button
    // through edtYesChange, so each clearing needs its own YES, while the backup flag remains set.
    edtYes->clear();
    spnStarting->setFocus();
  } else if (close) {
    accept();
  } else {
    // The typed YES is still there after a refusal, so this normally enables the button again for
    // another try.
    ApplyStartRule();
  }
}

bool TfrmMonend::RunBody() {
  TFormProgress progress(*this);
  // Holds a pointer to progress, which is declared first and so outlives it.
  TPayrollRun run(&progress);
  TRunResult result;
  switch (Tag()) {
    case kCreateTag:
      result = run.Create(
          {spnStarting->Value(), datUnpaid1->Date().value_or(0), datUnpaid2->Date().value_or(0)});
      break;
    case kProcessTag:
    case kReprocessTag:
      result = run.Process(datUnpaid1->Date().value_or(0), datUnpaid2->Date().value_or(0),
                           MakeCalculation_, Tag() == kReprocessTag);
      break;
    case kMonthEndTag: result = run.MonthEnd(); break;
    case kClearTag:
      result = run.Clear({spnStarting->Value(), spnEnding->Value(), chkAdvance->isChecked(),
                          chkLeave->isChecked(), chkClaims->isChecked()});
      break;
    // A tag without an operation runs nothing and lets the form close.
    default: return true;
  }
  if (!result.done) {
    // A refusal (another workstation's run, a month archived meanwhile)
    // changed nothing: the form stays for another try.
    ui::ShowWarning(this, QString::fromStdString(result.message));
    return false;
  }
  ShowStatus("Completed");
  // Re-processing ends without a success message, but a warning from the run is shown in every
  // mode.
  if (Tag() != kReprocessTag) ui::ShowInformation(this, QString::fromStdString(result.message));
  if (!result.warning.empty()) ui::ShowWarning(this, QString::fromStdString(result.warning));
  return true;
}

void ShowClearPayroll(QWidget* parent) {
  // The count arrives as text. An empty payroll is told before the access check, so that message
  // does not depend on the user's rights.
  if (Sql1(kSqlPayrollRowCount, "nCount") == "0") {
    ui::ShowWarning(parent, "There are no payroll records available to clear");
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(TfrmMonend::kClearTag)) return;
  ui::ShowFormByClass("TfrmMonend", TfrmMonend::kClearTag);
}

bool ShowUnarchivePayroll(QWidget* parent) {
  TPayrollRun run;
  // The check names the month, and that same month is put in the question and handed to Unarchive,
  // so the user confirms exactly what is changed.
  const TPayrollRun::TUnarchiveCheck check = run.CheckUnarchive();
  if (!check.refusal.empty()) {
    ui::ShowError(parent, QString::fromStdString(check.refusal));
    return false;
  }
  if (!ui::Confirm(parent, QString::fromStdString("Are you sure you want to un-archive payroll "
                                                  "data for " +
                                                  check.monthyear + "?")))
    return false;
  const TRunResult result = run.Unarchive(check.monthyear);
  // The run can still refuse after the confirmation. True is returned solely when it reports done;
  // a refusal, a declined question and a failed run all give false.
  if (!result.done) {
    ui::ShowError(parent, QString::fromStdString(result.message));
    return false;
  }
  ui::ShowInformation(parent, QString::fromStdString(result.message));
  return true;
}

}  // namespace lumen
