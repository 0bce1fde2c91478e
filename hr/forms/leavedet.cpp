/*
 * Puts one leave or advance row on screen and carries what is typed to TLeaveEntry, which judges
 * and saves it. ShowMode creates Entry_ and binds the controls to the shared leave table, so it
 * has to run before the methods that use Entry_. Leaving a field runs its check, and the outcome
 * is kept as a mark on that field. Saving goes ahead only when no marks are left. The employee
 * number box is not bound to the table, so its text, change flag and exit are handled by hand.
 */
#include "hr/forms/leavedet.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/forms/picklist.h"
#include "core/globals.h"
#include "engine/base/formatmask.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen {

namespace {

// Gives two decimals with grouped thousands: 12.5 becomes 12.50 and 1234.5 becomes 1,234.50.
QString Days(double value) {
  return QString::fromStdString(tolvan::FormatNumberMask("#,0.00", value));
}

// Changes a copy of the box's own palette, so only the background colour differs and the text
// colour stays.
void Paint(QLineEdit* box, const QColor& colour) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, colour);
  box->setPalette(palette);
}

// Opening a popup or switching to another window also takes the focus away, but the user has not
// finished with the field then. Counting those would run the checks, or close the remarks, too
// early.
bool LeftForAnotherControl(QEvent* event) {
  if (event->type() != QEvent::FocusOut) return false;
  const auto reason = static_cast<QFocusEvent*>(event)->reason();
  return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

}  // namespace

TfrmLeavedet::TfrmLeavedet(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("Leave Data");
  auto* fields = new QGridLayout(grpData);
  fields->addWidget(lblEno, 0, 0);
  fields->addWidget(edtEno, 0, 1);
  fields->addWidget(staEname, 0, 2, 1, 2);
  fields->addWidget(lblDatetaken, 1, 0);
  fields->addWidget(datDatetaken, 1, 1);
  fields->addWidget(lblTrantype, 2, 0);
  fields->addWidget(cboTrantype, 2, 1);
  fields->addWidget(lblDaystaken, 3, 0);
  fields->addWidget(edtDaystaken, 3, 1);
  fields->addWidget(chkEditremarks, 4, 0);
  fields->addWidget(lblTabexit, 4, 1);
  fields->addWidget(memRemarks, 5, 0, 1, 4);
  fields->setColumnStretch(3, 1);
  lblEno->setBuddy(edtEno);
  lblDatetaken->setBuddy(datDatetaken);
  lblTrantype->setBuddy(cboTrantype);
  lblDaystaken->setBuddy(edtDaystaken);
  staEname->setMinimumWidth(220);
  memRemarks->setFixedHeight(60);
  // Tab has to leave the memo instead of typing a tab, because leaving it is what closes the
  // remarks again.
  memRemarks->setTabChangesFocus(true);
  memRemarks->setEnabled(false);
  lblTabexit->hide();
  cboTrantype->SetItems({{"Annual", "AN"}, {"Medical", "MC"}, {"Unpaid", "UP"}});

  auto* leave = new QGridLayout(grpLeave);
  const char* columns[] = {"Entitled", "Taken-To-Date", "Balance"};
  // Row 0 holds the headings and column 0 the row names, so the figures start at row 1, column 1.
  for (int c = 0; c < 3; ++c) leave->addWidget(new QLabel(columns[c], grpLeave), 0, c + 1);
  const char* rows[] = {"Annual:", "Medical:", "Unpaid:"};
  for (int r = 0; r < 3; ++r) leave->addWidget(new QLabel(rows[r], grpLeave), r + 1, 0);
  leave->addWidget(edtAnent, 1, 1);
  leave->addWidget(edtAntaken, 1, 2);
  leave->addWidget(edtAnbal, 1, 3);
  leave->addWidget(edtMcent, 2, 1);
  leave->addWidget(edtMctaken, 2, 2);
  leave->addWidget(edtMcbal, 2, 3);
  // Unpaid leave has only a taken figure; its entitled and balance cells stay empty.
  leave->addWidget(edtUptaken, 3, 2);
  for (QLineEdit* box :
       {edtAnent, edtMcent, edtAntaken, edtMctaken, edtUptaken, edtAnbal, edtMcbal}) {
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setAlignment(Qt::AlignRight);
    box->setText("0.00");
  }

  auto* buttons = new QHBoxLayout;
  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  buttons->addWidget(dbNav);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpData);
  layout->addWidget(grpLeave);
  layout->addLayout(buttons);
  SetFrame(cmdOK, cmdCancel, grpData, dbNav);

  UpperCaseTyping(edtEno);
  // These two controls have their exits detected in eventFilter, while the date, type and days
  // controls report theirs through OnExit.
  edtEno->installEventFilter(this);
  memRemarks->installEventFilter(this);
  PickListOnF2(edtEno, 1100, [this] { edtEnoExit(); });
  // Tracker watches the bound controls only, so a typed number raises the flag here. textEdited is
  // not sent for setText, so filling the box from the row does not count as a change.
  connect(edtEno, &QLineEdit::textEdited, this, [] { Globals().gFieldsChanged = true; });
  datDatetaken->OnExit = [this] { datDatetakenExit(); };
  cboTrantype->OnExit = [this] { cboTrantypeExit(); };
  edtDaystaken->OnExit = [this] { edtDaystakenExit(); };
  // The list type is spelled out because the controls are of different classes and share only this
  // base.
  for (ui::TFieldControl* control : std::initializer_list<ui::TFieldControl*>{
           datDatetaken, cboTrantype, edtDaystaken, memRemarks})
    Tracker.Watch(*control);
  connect(chkEditremarks, &QCheckBox::clicked, this, [this] { chkEditremarksClick(); });
  for (ui::TNavigateBtn which : {ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast})
    connect(dbNav->Button(which), &QToolButton::clicked, this, [this] { dbNavFirstRowChanged(); });
}

TfrmLeavedet::~TfrmLeavedet() = default;

// The Tag alone is not enough; the transaction type set by the browser is needed as well. Whatever
// is neither adding nor changing is shown read-only. ModeOf is called on the class, so this works
// before Entry_ exists.
TRecordForm::TMode TfrmLeavedet::ModeFromTag(int tag) const {
  switch (TLeaveEntry::ModeOf(tag, Globals().gLeaveTranType)) {
    case TLeaveEntry::TMode::Adding: return TMode::Adding;
    case TLeaveEntry::TMode::Changing: return TMode::Changing;
    default: return TMode::Displaying;
  }
}

// Entry_ is empty until ShowMode has run, and the word is Leave until then.
QString TfrmLeavedet::EntityWords() const {
  return Entry_ && Entry_->Advance() ? "Advance" : "Leave";
}

QString TfrmLeavedet::CaptionText() const {
  QString caption = ModeWord() + " " + EntityWords();
  if (Mode() == TMode::Adding) caption += QString(" (Count : %1)").arg(AddedCount());
  return caption;
}

void TfrmLeavedet::ShowMode() {
  tolvan::TTOLVANTable& row = dtaMod->tblLeaveadv;
  // A new entry object is made for each showing, over the data module's shared table, which it
  // does not own. It comes first because Advance decides the binding below.
  Entry_ = std::make_unique<TLeaveEntry>(row);
  Entry_->Start(Tag(), Globals().gLeaveTranType);
  SetPending(&row);
  // Days and money show with two decimals, set before the controls bind.
  row.FieldByName("daystaken")->SetDisplayFormat("#,0.00");
  row.FieldByName("amount")->SetDisplayFormat("#,0.00");
  tolvan::TDataSource* source = &dtaMod->dtsLeaveadv;
  datDatetaken->SetDataSource(source);
  datDatetaken->SetDataField("datetaken");
  cboTrantype->SetDataSource(source);
  cboTrantype->SetDataField("trantype");
  edtDaystaken->SetDataSource(source);
  memRemarks->SetDataSource(source);
  memRemarks->SetDataField("remarks");
  // The navigator moves the browser's query, not the table the controls are bound to.
  // dbNavFirstRowChanged brings the table to the same row.
  dbNav->SetDataSource(dtaQry->FindDataSource("dtsQryleaveadv"));
  if (Entry_->Advance()) {
    // The same box serves both modes, bound to amount for an advance and to daystaken for leave.
    lblDaystaken->setText("&Advance:");
    edtDaystaken->SetDataField("amount");
    lblTrantype->hide();
    cboTrantype->hide();
    grpLeave->hide();
  } else {
    edtDaystaken->SetDataField("daystaken");
  }
  // Sized after the hiding, so that an advance gets a smaller window without the leave group.
  adjustSize();
  TRecordForm::ShowMode();
}

void TfrmLeavedet::StartRow() {
  // The row is filled first, because the checks that follow read its employee number and date.
  Entry_->FillNewRow();
  ShowRowChecks();
}

void TfrmLeavedet::PrepareMode() {
  if (Mode() == TMode::Displaying) {
    // Cancel is given a focus policy here so that it can be reached by keyboard when the row is
    // only shown.
    cmdCancel->setFocusPolicy(Qt::StrongFocus);
    cmdCancel->setFocus();
  }
  // Adding is left out because StartRow has the checks run for a new row.
  if (Mode() != TMode::Adding) ShowRowChecks();
}

void TfrmLeavedet::ShowRowChecks() {
  try {
    edtEno->setText(ui::ToQt(Entry_->RowEmployeeNumber()));
  } catch (const std::exception& error) {
    ui::ShowWarning(this, QString::fromStdString(error.what()));
  }
  // The employee check must come first: it clears the marks of the date and type as well, and
  // would wipe out their results if it ran after them. Days are not checked here but when the box
  // is left and before saving.
  edtEnoExit();
  datDatetakenExit();
  if (!Entry_->Advance()) cboTrantypeExit();
}

void TfrmLeavedet::ShowName() { staEname->setText(ui::ToQt(Entry_->EmployeeName())); }

void TfrmLeavedet::ShowLeaveInformation() {
  // An advance has no entitlement and its group is hidden, so the figures are not worked out.
  if (Entry_->Advance()) return;
  const TLeaveFigures figures = Entry_->Figures();
  if (!figures.found) {
    staEname->setText("Unknown Employee");
    for (QLineEdit* box :
         {edtAnent, edtMcent, edtAntaken, edtMctaken, edtUptaken, edtAnbal, edtMcbal})
      box->setText("0.00");
  } else {
    staEname->setText(ui::ToQt(figures.name));
    edtAnent->setText(Days(figures.anEntitled));
    edtMcent->setText(Days(figures.mcEntitled));
    edtAntaken->setText(Days(figures.anTaken));
    edtMctaken->setText(Days(figures.mcTaken));
    edtUptaken->setText(Days(figures.upTaken));
    edtAnbal->setText(Days(figures.AnBalance()));
    edtMcbal->setText(Days(figures.McBalance()));
  }
  // Only a balance above zero is green: 0.5 is green, while 0, a negative balance and an unknown
  // employee are yellow.
  const double an = figures.found ? figures.AnBalance() : 0;
  const double mc = figures.found ? figures.McBalance() : 0;
  Paint(edtAnbal, an > 0 ? QColor(Qt::green) : QColor(Qt::yellow));
  Paint(edtMcbal, mc > 0 ? QColor(Qt::green) : QColor(Qt::yellow));
}

// Every check reports a failure of the data as the check's reason, so that
// no error leaves a handler.
static QString Checked(const std::function<std::string()>& check) {
  try {
    return ui::ToQt(check());
  } catch (const std::exception& error) {
    return QString::fromStdString(error.what());
  }
}

void TfrmLeavedet::edtEnoExit() {
  if (Mode() == TMode::Displaying) {
    ShowName();
    ShowLeaveInformation();
    return;
  }
  Marks().Clear(edtEno);
  Marks().Clear(datDatetaken);
  Marks().Clear(cboTrantype);
  const std::string eno = ui::FromQt(edtEno->text().trimmed());
  // The check is handed the typed text because the box is not bound. ShowName and
  // ShowLeaveInformation take no number themselves, so they come after it.
  Marks().Set(edtEno, Checked([&] { return Entry_->EmployeeCheck(eno); }));
  try {
    ShowName();
    ShowLeaveInformation();
  } catch (const std::exception& error) {
    ui::ShowWarning(this, QString::fromStdString(error.what()));
  }
}

// The figures belong to the year of the row's date, so they are worked out again on each exit:
// going from a 2023 date to a 2024 one changes the leave taken and the balance.
void TfrmLeavedet::datDatetakenExit() {
  if (Mode() != TMode::Displaying)
    Marks().Set(datDatetaken, Checked([&] { return Entry_->DateCheck(); }));
  try {
    ShowLeaveInformation();
  } catch (const std::exception& error) {
    ui::ShowWarning(this, QString::fromStdString(error.what()));
  }
}

void TfrmLeavedet::cboTrantypeExit() {
  if (Mode() != TMode::Displaying)
    Marks().Set(cboTrantype, Checked([&] { return Entry_->TypeCheck(); }));
}

void TfrmLeavedet::edtDaystakenExit() {
  if (Mode() == TMode::Displaying) return;
  const std::string text = ui::FromQt(edtDaystaken->text());
  // The text is passed as it stands in the box. In advance mode it is the amount, not days.
  Marks().Set(edtDaystaken, Checked([&] { return Entry_->DaysCheck(text); }));
}

void TfrmLeavedet::chkEditremarksClick() {
  if (!chkEditremarks->isChecked()) return;
  // The memo must be enabled before it can take the focus. Unticking by hand does nothing here, as
  // leaving the memo does the closing.
  memRemarks->setEnabled(true);
  lblTabexit->show();
  memRemarks->setFocus();
}

void TfrmLeavedet::memRemarksExit() {
  // setChecked does not send clicked, so chkEditremarksClick is not run by this.
  chkEditremarks->setChecked(false);
  lblTabexit->hide();
  memRemarks->setEnabled(false);
}

bool TfrmLeavedet::eventFilter(QObject* watched, QEvent* event) {
  if (LeftForAnotherControl(event)) {
    if (watched == edtEno) edtEnoExit();
    if (watched == memRemarks) memRemarksExit();
  }
  // When adding, the whole number is selected on entry, so typing replaces it.
  if (watched == edtEno && event->type() == QEvent::FocusIn && Mode() == TMode::Adding)
    edtEno->selectAll();
  return TRecordForm::eventFilter(watched, event);
}

void TfrmLeavedet::dbNavFirstRowChanged() {
  // In the other modes the table stands on the row being entered or changed, and moving it would
  // leave that row.
  if (Mode() != TMode::Displaying) return;
  try {
    const tolvan::TField* record = dtaQry->qryLeaveadv.FindField("record");
    if (record == nullptr) return;
    // If the table has no such row, the form goes on showing the previous one.
    if (!dtaMod->tblLeaveadv.FindKey({tolvan::TVariant(record->AsInteger())})) return;
    // The bound controls follow the table by themselves; the number, name and figures have to be
    // refreshed by hand.
    edtEno->setText(ui::ToQt(Entry_->RowEmployeeNumber()));
    ShowName();
    ShowLeaveInformation();
  } catch (const std::exception& error) {
    ui::ShowWarning(this, QString::fromStdString(error.what()));
  }
}

bool TfrmLeavedet::CheckBeforeSave() {
  // The days box may never have been left, for instance when a new row is saved as filled, so its
  // check is run once more. With any mark left the save is refused, and the focus goes to the
  // employee number whichever field is marked.
  edtDaystakenExit();
  if (Marks().Count() == 0) return true;
  edtEno->setFocus();
  return false;
}

TSaveResult TfrmLeavedet::SaveRow() {
  // Cleared before each attempt, so that SaveFailed and SaveFailedText cannot act on an earlier
  // error.
  LastError_.clear();
  TSaveResult result = Entry_->Save();
  if (result.Outcome == TSaveOutcome::Failed) LastError_ = result.Error;
  return result;
}

void TfrmLeavedet::SaveFailed() {
  // A duplicate date is the one failure tied to a field, so the date is marked, and the mark
  // blocks saving until it is cleared.
  if (LastError_ == kDuplicateDateText) Marks().Set(datDatetaken, kDuplicateDateText);
}

QString TfrmLeavedet::SaveFailedText() const {
  // Errors are told apart by their exact text; all but the duplicate date give the general
  // message.
  return LastError_ == kDuplicateDateText ? QString(kDuplicateDateText) : QString(kSaveFailedText);
}

}  // namespace lumen
