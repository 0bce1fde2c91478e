/*
 * Runs the dialog that adds, changes or displays one claim on the current row of the shared claim
 * query. The boxes are bound to the row's fields, and leaving a box runs a check that sets or
 * clears a mark on it. The checks also write looked-up record numbers into the row, so the type
 * must be settled before the employee, and both before the amount. CheckBeforeSave repeats the
 * checks and lets Save go on only when no mark is left. SaveRow then hands a copy of the row to
 * TClaimSave and keeps the answer in LastSave_, from which the steps after a save take their
 * messages and marks.
 */
#include "hr/forms/clmdet.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/forms/dialogwrappers.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "hr/claimrules.h"
#include "hr/forms/viewsrc.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/text.h"

namespace lumen {

namespace {

constexpr const char* kBlankText = "Field cannot be blank";

tolvan::TTOLVANQuery& Row() { return dtaQry->qryClaim; }
tolvan::TField* Field(const char* name) { return Row().FieldByName(name); }
bool Editing() { return Row().State() == tolvan::dsEdit || Row().State() == tolvan::dsInsert; }

// A popup menu or another window taking the focus does not count as leaving. Without this, opening
// the file dialog from the source memo would run the memo's exit and disable it in the middle of
// the edit.
bool LeftForAnotherControl(QEvent* event) {
  if (event->type() != QEvent::FocusOut) return false;
  const auto reason = static_cast<QFocusEvent*>(event)->reason();
  return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

// A check's message, or the failure of the data as the reason, so that no
// error leaves a handler.
QString Checked(const std::function<std::string()>& check) {
  // An empty text means the check passed. An error's text lands in the same place, so a check that
  // could not run marks its box and holds Save back.
  try {
    return ui::ToQt(check());
  } catch (const std::exception& error) {
    return QString::fromStdString(error.what());
  }
}

void Paint(QWidget* box, const QColor& colour) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, colour);
  box->setPalette(palette);
}

}  // namespace

TfrmClmdet::TfrmClmdet(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("Claims");
  auto* fields = new QGridLayout(grpData);
  const std::pair<QLabel*, QWidget*> rows[] = {{lblDate, datDate}, {lblTranno, edtTranno},
                                               {lblCode, edtCode}, {lblEno, edtEno},
                                               {lblDesc, edtDesc}, {lblAmt, edtAmt}};
  int r = 0;
  for (const auto& [label, field] : rows) {
    fields->addWidget(label, r, 0);
    fields->addWidget(field, r, 1);
    label->setBuddy(field);
    ++r;
  }
  // The row numbers here follow the order of the array above: 0 date, 1 number, 2 code, 3
  // employee, 4 description, 5 amount. A row put in above means renumbering everything below it.
  fields->addWidget(lblAuto, 1, 2, 1, 2);
  fields->addWidget(dbtName, 2, 2, 1, 2);
  fields->addWidget(dbtEname, 3, 2, 1, 2);
  // The loop placed this box in a single column; adding it again moves it to the same row across
  // three columns.
  fields->addWidget(edtDesc, 4, 1, 1, 3);
  fields->addWidget(chkSrcdoc, 6, 0);
  fields->addWidget(lblTabsrcdoc, 6, 1, 1, 3);
  fields->addWidget(memSrcdoc, 7, 0, 1, 4);
  fields->addWidget(chkRemarks, 8, 0);
  fields->addWidget(lblTabremarks, 8, 1, 1, 3);
  fields->addWidget(memRemarks, 9, 0, 1, 4);
  fields->addWidget(lblVerifyname, 10, 0);
  fields->addWidget(dbtVerifyname, 10, 1, 1, 3);
  fields->addWidget(lblApprovename, 11, 0);
  fields->addWidget(dbtApprovename, 11, 1, 1, 3);
  fields->setColumnStretch(3, 1);
  for (QWidget* name : {static_cast<QWidget*>(dbtName), static_cast<QWidget*>(dbtEname)})
    name->setMinimumWidth(260);
  // A taller window gives its room to the two memos.
  memSrcdoc->setMinimumHeight(70);
  memRemarks->setMinimumHeight(60);
  fields->setRowStretch(7, 1);
  fields->setRowStretch(9, 1);
  // Both memos start disabled. Their check boxes open them and leaving them closes them again.
  for (ui::TDBMemo* memo : {memSrcdoc, memRemarks}) {
    memo->setEnabled(false);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  lblTabsrcdoc->hide();
  lblTabremarks->hide();
  edtAmt->setAlignment(Qt::AlignRight);

  auto* buttons = new QHBoxLayout;
  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  buttons->addWidget(dbNav);
  buttons->addStretch();
  buttons->addWidget(cmdView);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpData);
  layout->addLayout(buttons);
  SetFrame(cmdOK, cmdCancel, grpData, dbNav);

  for (QLineEdit* edit : {static_cast<QLineEdit*>(edtTranno), static_cast<QLineEdit*>(edtCode),
                          static_cast<QLineEdit*>(edtEno)})
    UpperCaseTyping(edit);
  // These boxes need more than OnExit: F2 on the code, the employee and the source memo, the
  // closing of both memos when left, and the selecting of the default description.
  for (QWidget* watched : {static_cast<QWidget*>(edtCode), static_cast<QWidget*>(edtEno),
                           static_cast<QWidget*>(memSrcdoc), static_cast<QWidget*>(memRemarks),
                           static_cast<QWidget*>(edtDesc)})
    watched->installEventFilter(this);
  datDate->OnExit = [this] { datDateExit(); };
  edtTranno->OnExit = [this] { edtTrannoExit(); };
  edtCode->OnExit = [this] { edtCodeExit(); };
  edtEno->OnExit = [this] { edtEnoExit(); };
  edtDesc->OnExit = [this] { edtDescExit(); };
  edtAmt->OnExit = [this] { edtAmtExit(); };
  for (ui::TFieldControl* control : std::initializer_list<ui::TFieldControl*>{
           datDate, edtTranno, edtCode, edtEno, edtDesc, edtAmt, memSrcdoc, memRemarks})
    Tracker.Watch(*control);
  // The box is disabled once ticked, so it cannot be unticked by hand; memSrcdocExit resets it.
  // That reset does not come back here, because clicked is not sent for setChecked. The memo must
  // be enabled before setFocus, since a disabled widget takes no focus.
  connect(chkSrcdoc, &QCheckBox::clicked, this, [this] {
    if (!chkSrcdoc->isChecked()) return;
    memSrcdoc->setEnabled(true);
    chkSrcdoc->setEnabled(false);
    lblTabsrcdoc->show();
    memSrcdoc->setFocus();
  });
  connect(chkRemarks, &QCheckBox::clicked, this, [this] {
    if (!chkRemarks->isChecked()) return;
    memRemarks->setEnabled(true);
    chkRemarks->setEnabled(false);
    lblTabremarks->show();
    memRemarks->setFocus();
  });
  connect(cmdView, &QPushButton::clicked, this, [this] { cmdViewClick(); });
}

TfrmClmdet::~TfrmClmdet() = default;

void TfrmClmdet::CloseExtra() {
  // Only a list this form opened itself is closed; the browser's list stays open. Clearing the
  // flag makes a second call harmless.
  if (OwnsList_) OpenQueries("claim", false);
  OwnsList_ = false;
}

void TfrmClmdet::ShowMode() {
  // Opened without its list (not from the browser): the form reads the
  // list itself and closes it again.
  if (!Row().Active()) {
    OwnsList_ = OpenQueries("claim", true);
    // Without the list there is no row to bind, so the form closes as rejected and skips the rest
    // of the set-up.
    if (!OwnsList_) {
      CloseWithoutQuestion(QDialog::Rejected);
      return;
    }
  }
  SetPending(&Row());
  Field("amt")->SetDisplayFormat("#,0.00");
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQryclaim");
  const std::pair<ui::TFieldControl*, const char*> bound[] = {{datDate, "date"},
                                                              {edtTranno, "tranno"},
                                                              {edtCode, "code"},
                                                              {dbtName, "name"},
                                                              {edtEno, "eno"},
                                                              {dbtEname, "ename"},
                                                              {edtDesc, "desc"},
                                                              {edtAmt, "amt"},
                                                              {memSrcdoc, "srcdoc"},
                                                              {memRemarks, "remarks"},
                                                              {dbtVerifyname, "verifyname"},
                                                              {dbtApprovename, "approvename"}};
  for (const auto& [control, field] : bound) {
    control->SetDataSource(source);
    control->SetDataField(field);
  }
  datDate->SetPivotYear(1950);
  dbNav->SetDataSource(source);
  // The base step runs last, when the list is open and the controls are bound to it.
  TRecordForm::ShowMode();
}

void TfrmClmdet::StartRow() {
  Field("date")->SetAsDateTime(Globals().gPayrollDate);
  for (const char* zero : {"erecno", "clmrecno", "verifyrecno", "approverecno"})
    Field(zero)->SetAsInteger(0);
  Field("desc")->SetAsString("*New Description");
  // An amount of 1 passes the above-zero test in CheckAmount, where 0 would be refused.
  Field("amt")->SetAsCurrency(tolvan::Currency(1));
  for (const char* no : {"cancelled", "lVerified", "lApproved"}) Field(no)->SetAsBoolean(false);
  // On a new row both boxes are still blank, so these calls mark them at once. Save is held back
  // until a type and an employee have been entered.
  CheckEmployee();
  CheckCode();
}

void TfrmClmdet::PrepareMode() {
  lblAuto->setVisible(Mode() == TMode::Adding);
  if (Mode() == TMode::Displaying) {
    // The viewer's button takes the place of Save.
    cmdCancel->setFocusPolicy(Qt::StrongFocus);
    cmdCancel->setFocus();
    return;
  }
  if (Mode() == TMode::Changing) {
    // The copy has to be taken before the two checks, because they may write record numbers and
    // names into the row. SaveRow passes it on as the state before the change.
    Before_ = Entry();
    CheckEmployee();
    CheckCode();
  }
}

// Takes the values from the row's fields, not from the boxes, so edits must be committed first.
// Record is 0 while adding, as the claim has no stored record yet. The verify, approve and
// cancelled marks are not filled in.
TClaimEntry TfrmClmdet::Entry() const {
  TClaimEntry claim;
  claim.Record = Mode() == TMode::Adding ? 0 : Field("record")->AsInteger();
  claim.Date = Field("date")->AsDateTime();
  claim.Tranno = Field("tranno")->AsString();
  claim.Clmrecno = Field("clmrecno")->AsInteger();
  claim.Erecno = Field("erecno")->AsInteger();
  claim.Desc = Field("desc")->AsString();
  claim.Amt = Field("amt")->AsCurrency();
  claim.Srcdoc = Field("srcdoc")->AsString();
  claim.Remarks = Field("remarks")->AsString();
  return claim;
}

void TfrmClmdet::CheckDate() {
  Marks().Set(datDate, Checked([&] {
                // An emptied date turns into the payroll date before the check, so a blank date is
                // replaced and not refused.
                if (Field("date")->IsNull() && Editing())
                  Field("date")->SetAsDateTime(Globals().gPayrollDate);
                return ClaimDateCheck(Field("date")->AsDateTime());
              }));
}

// Looks up the typed code and stores the result in the row as well as judging it. An unknown code
// such as XYZ leaves no valid number in clmrecno and an empty name, and the box is marked;
// CheckEmployee then answers that the type must be specified first.
void TfrmClmdet::CheckCode() {
  Marks().Set(edtCode, Checked([&] {
                const std::string code = Field("code")->AsString();
                const TNamedRow type = code.empty() ? TNamedRow{} : ClaimTypeOfCode(code);
                // The row takes what was found, nothing for an empty or
                // unknown code, so that no later check passes on a type
                // the field no longer shows.
                Globals().gHelpClaimType = type.Record;
                Globals().gHelpClaimTypeName = type.Name;
                if (Editing()) {
                  Field("clmrecno")->SetAsInteger(type.Record);
                  Field("name")->SetAsString(type.Name);
                }
                if (code.empty()) return std::string(kBlankText);
                return type.Record > 0 ? std::string() : std::string("Claim type is not valid");
              }));
}

void TfrmClmdet::CheckEmployee() {
  Marks().Set(edtEno, Checked([&] {
                const std::string eno = Field("eno")->AsString();
                const TNamedRow employee = eno.empty() ? TNamedRow{} : EmployeeOfNumber(eno);
                // The row takes the result before any refusal below, so a blank or unknown number
                // also clears the employee found earlier.
                if (Editing()) {
                  Field("erecno")->SetAsInteger(employee.Record);
                  Field("ename")->SetAsString(employee.Name);
                }
                if (eno.empty()) return std::string(kBlankText);
                if (employee.Record <= 0) return std::string("Employee number is not valid");
                // The type is read from the row, where CheckCode puts it. After a change of code,
                // CheckCode must therefore run before this check, or entitlement is tested against
                // the old type.
                const int32_t type = Field("clmrecno")->AsInteger();
                if (type <= 0) return std::string("The claim type must be specified first");
                return ClaimEntitled(type, employee.Record) ? std::string()
                                                            : std::string(kNotEntitledText);
              }));
}

void TfrmClmdet::CheckAmount() {
  Marks().Set(edtAmt, Checked([&] {
                if (Field("amt")->IsNull() && Editing())
                  Field("amt")->SetAsCurrency(tolvan::Currency(1));
                const tolvan::Currency amount = Field("amt")->AsCurrency();
                // Zero and negative amounts are refused before any limit is looked up.
                if (amount <= tolvan::Currency()) return std::string(kClaimAmountText);
                // The limits are the employee's for the type: without a
                // valid pair the fields concerned are marked already.
                const TClaimEntry claim = Entry();
                // Returning an empty text clears only the amount's own mark. The mark on the type,
                // employee or date still holds Save back.
                if (claim.Clmrecno <= 0 || claim.Erecno <= 0 || Marks().IsMarked(edtEno) ||
                    Marks().IsMarked(datDate))
                  return std::string();
                return CheckClaimLimits(claim.Record, claim.Clmrecno, claim.Erecno, claim.Date,
                                        amount);
              }));
}

void TfrmClmdet::datDateExit() {
  if (Mode() == TMode::Displaying) return;
  CheckDate();
  // The limits depend on the date too, so a new date can make an unchanged amount fail or pass.
  // CheckDate goes first because CheckAmount looks at the date's mark.
  CheckAmount();
}

void TfrmClmdet::edtTrannoExit() {
  if (Mode() == TMode::Displaying) return;
  Marks().Set(edtTranno, Checked([&] {
                const std::string tranno = ui::FromQt(edtTranno->text().trimmed());
                // A blank number is fine while adding, since saving then assigns one, but an
                // existing claim may not lose its number.
                if (tranno.empty())
                  return Mode() == TMode::Adding ? std::string() : std::string(kBlankText);
                // The claim's own record goes along so that keeping its number does not count as a
                // clash with itself; 0 stands for a claim not stored yet.
                const int32_t own = Mode() == TMode::Adding ? 0 : Field("record")->AsInteger();
                return TClaimSave(dtaTemp->dbaData).NumberTaken(tranno, own)
                           ? std::string(kTrannoTakenText)
                           : std::string();
              }));
}

// A changed claim type repeats the checks that depend on it.
void TfrmClmdet::edtCodeExit() {
  if (Mode() == TMode::Displaying) return;
  CheckCode();
  // A blank employee box is skipped here and keeps whatever mark it has until it is left or Save
  // checks it.
  if (!edtEno->text().trimmed().isEmpty()) CheckEmployee();
  CheckAmount();
}

void TfrmClmdet::edtEnoExit() {
  if (Mode() == TMode::Displaying) return;
  CheckEmployee();
  CheckAmount();
}

void TfrmClmdet::edtDescExit() {
  if (Mode() == TMode::Displaying) return;
  Marks().Set(edtDesc, edtDesc->text().trimmed().isEmpty() ? kBlankText : "");
}

void TfrmClmdet::edtAmtExit() {
  if (Mode() == TMode::Displaying) return;
  CheckAmount();
}

void TfrmClmdet::memSrcdocExit() {
  // Closing the memo comes before the mode test, so it happens when displaying too; only the check
  // of the lines is left out then.
  chkSrcdoc->setEnabled(true);
  chkSrcdoc->setChecked(false);
  lblTabsrcdoc->hide();
  memSrcdoc->setEnabled(false);
  if (Mode() == TMode::Displaying) return;
  const std::string text = ui::FromQt(memSrcdoc->toPlainText());
  Marks().Set(memSrcdoc, Checked([&] { return CheckSourceLines(text); }));
}

void TfrmClmdet::memRemarksExit() {
  chkRemarks->setEnabled(true);
  chkRemarks->setChecked(false);
  lblTabremarks->hide();
  memRemarks->setEnabled(false);
}

void TfrmClmdet::PickSourceFile() {
  ui::TFileRequest request;
  request.Caption = "Open";
  request.Directory = ui::ToQt(Globals().gDataFolderVar);
  request.Filter = "JPG image files (*.jpg *.JPG);;PNG image files (*.png *.PNG)";
  const QString path = ui::ChooseFile(this, request);
  if (path.isEmpty()) return;
  const std::string text = ui::FromQt(memSrcdoc->toPlainText());
  const std::string added = AddSourceLine(text, ui::FromQt(path));
  // Unchanged text means no line was added, and the memo is left alone. Otherwise setPlainText
  // replaces the whole text and puts the cursor at the start, hence the move to the end.
  if (added == text) return;
  memSrcdoc->setPlainText(ui::ToQt(added));
  memSrcdoc->moveCursor(QTextCursor::End);
}

// The list and this form talk through gHelpFormResult: it goes in holding the box's text and comes
// back holding the choice. With TAXI in the box, an empty result or TAXI again changes nothing.
void TfrmClmdet::PickFromList(ui::TDBEdit* edit, int listTag) {
  TGlobals& g = Globals();
  const std::string before = ui::FromQt(edit->text());
  g.gHelpFormResult = before;
  ShowHelpForm(listTag);
  if (g.gHelpFormResult.empty() || g.gHelpFormResult == before || !Editing()) return;
  edit->Field()->SetAsString(g.gHelpFormResult);
  // The choice went straight into the field and the focus never left the box, so the exit checks
  // have to be called by hand.
  if (edit == edtCode)
    edtCodeExit();
  else
    edtEnoExit();
}

void TfrmClmdet::PickEmployee() {
  // The list shows the employees of the claim type the row holds.
  TGlobals& g = Globals();
  g.gHelpClaimType = Field("clmrecno")->AsInteger();
  g.gHelpClaimTypeName = Field("name")->AsString();
  // Without a valid type there are no employees to list, so the user gets a warning instead of the
  // list.
  if (g.gHelpClaimType <= 0) {
    ui::ShowWarning(this, kEmployeeListRefusedText);
    return;
  }
  PickFromList(edtEno, 1125);
}

void TfrmClmdet::cmdViewClick() {
  // The mark dates from the last time the memo was left or Save was tried; the lines are not
  // checked again here.
  if (Marks().IsMarked(memSrcdoc)) {
    ui::ShowWarning(this, kSourceErrorsText);
    return;
  }
  if (memSrcdoc->toPlainText().trimmed().isEmpty()) return;
  try {
    // The viewer shows the lines as they stand in the memo, saved or not.
    TfrmViewsrc viewer(this);
    viewer.SetTag(Tag());
    viewer.SetClaim(memSrcdoc->toPlainText().toStdString(), Field("date")->AsDateTime(),
                    edtTranno->text().toStdString(), dbtEname->text().toStdString());
    ui::ShowModal(viewer);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, QString::fromStdString(error.what()));
  }
}

bool TfrmClmdet::eventFilter(QObject* watched, QEvent* event) {
  // The exits run, but the event goes on to the base filter, so the memo can still handle its own
  // loss of focus.
  if (LeftForAnotherControl(event)) {
    if (watched == memSrcdoc) memSrcdocExit();
    if (watched == memRemarks) memRemarksExit();
  }
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2 &&
      Mode() != TMode::Displaying) {
    // F2 is used up once a list or file dialog has been shown, so the box does not see the key as
    // well.
    if (watched == memSrcdoc) {
      PickSourceFile();
      return true;
    }
    if (watched == edtEno) {
      PickEmployee();
      return true;
    }
    if (watched == edtCode) {
      PickFromList(edtCode, 1105);
      return true;
    }
  }
  // Selecting the default text lets the first key typed replace it.
  if (watched == edtDesc && event->type() == QEvent::FocusIn && Mode() == TMode::Adding)
    edtDesc->selectAll();
  return TRecordForm::eventFilter(watched, event);
}

bool TfrmClmdet::CheckBeforeSave() {
  // The checks of the fields left before are repeated on the row as it is
  // now: a type, employee or date changed since, or an amount never left.
  for (ui::TFieldControl* control : std::initializer_list<ui::TFieldControl*>{
           datDate, edtTranno, edtCode, edtEno, edtDesc, edtAmt, memSrcdoc, memRemarks})
    if (!control->CommitEdit()) return false;
  // The order matters: type before employee, and date, type and employee before amount, because
  // each later check reads the numbers or marks the earlier ones leave behind.
  CheckDate();
  edtTrannoExit();
  CheckCode();
  CheckEmployee();
  edtDescExit();
  CheckAmount();
  memSrcdocExit();
  if (Marks().Count() == 0) return true;
  // The first field refused, in the order of the form, says why.
  for (QWidget* field : std::initializer_list<QWidget*>{datDate, edtTranno, edtCode, edtEno,
                                                        edtDesc, edtAmt, memSrcdoc})
    if (Marks().IsMarked(field)) {
      // The reason shown is the box's tooltip, so this relies on the mark keeping its message
      // there.
      ui::ShowWarning(this, field->toolTip());
      field->setFocus();
      break;
    }
  return false;
}

TSaveResult TfrmClmdet::SaveRow() {
  // The copy from before the change goes along only when changing; an added claim has none and
  // passes null. The full answer is kept because Refusal and NumberAssigned are not copied into
  // the result returned below.
  LastSave_ = TClaimSave(dtaTemp->dbaData)
                  .Save(Entry(), Mode() == TMode::Changing ? &Before_ : nullptr, Pending());
  TSaveResult result;
  result.Outcome = LastSave_.Outcome;
  result.Record = LastSave_.Record;
  result.Error = LastSave_.Error;
  return result;
}

void TfrmClmdet::RowSaved(const TSaveResult& /*result*/) {
  // The stored row becomes the new starting point, so another save from the same window compares
  // with what was just written.
  Before_ = Entry();
  if (!LastSave_.NumberAssigned) return;
  // The number box is green while the message is up and goes back to the usual colour afterwards.
  Paint(edtTranno, QColor(Qt::green));
  ui::ShowInformation(this, kNumberAssignedText);
  Paint(edtTranno, QApplication::palette(edtTranno).color(QPalette::Base));
}

void TfrmClmdet::SaveFailed() {
  const std::string& refusal = LastSave_.Refusal;
  if (refusal.empty()) return;
  // A refusal can come even though the form's own checks passed, for example when another
  // workstation has taken the number in between. Two refusals are known by their text; any other
  // one is put on the amount, so a new kind of refusal needs its own case here.
  QWidget* field = refusal == kNotEntitledText   ? static_cast<QWidget*>(edtEno)
                   : refusal == kTrannoTakenText ? static_cast<QWidget*>(edtTranno)
                                                 : static_cast<QWidget*>(edtAmt);
  Marks().Set(field, ui::ToQt(refusal));
}

QString TfrmClmdet::SaveFailedText() const {
  // A refusal is shown in its own words; the general text is left for failures that give none.
  return LastSave_.Refusal.empty() ? QString(kSaveFailedText) : ui::ToQt(LastSave_.Refusal);
}

}  // namespace lumen
