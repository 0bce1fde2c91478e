/*
 * Edits one row of the shared user table in a mode taken from the form's Tag, which has to be set
 * before the form is shown. FormShow starts the insert or edit and fills the controls, leaving a
 * field runs its rule and marks the control, and cmdOKClick gathers branches and modules into the
 * row before SaveUser. The employee number, the retyped password and the branch ticks are not
 * bound to fields, so they are loaded by hand. An edit still pending at the end is cancelled in
 * FormClose.
 */
#include "admin/forms/userdet.h"

#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "admin/forms/module.h"
#include "admin/forms/uppercase.h"
#include "admin/preferrules.h"
#include "admin/statements.h"
#include "core/datamodu.h"
#include "core/forms/dialogwrappers.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/overwritetyping.h"
#include "ui/readonlyview.h"
#include "ui/text.h"

namespace lumen {

namespace {

// A popup or another window taking the focus also sends FocusOut, and the exit rules should not
// run then. The cast is valid for focus events alone, so callers test the type first.
bool LeftWithinForm(const QEvent* event) {
  const auto reason = static_cast<const QFocusEvent*>(event)->reason();
  return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

tolvan::TTOLVANTable& Users() { return dtaMod->tblMnpsmain; }

}  // namespace

// Tag is still unset here, so whatever depends on the mode waits for FormShow.
TfrmUserdet::TfrmUserdet(QWidget* parent) : TForm(parent), Tracker_(&Globals().gFieldsChanged) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  edtPassword->setEchoMode(QLineEdit::Password);
  edtRetype->setEchoMode(QLineEdit::Password);
  edtRetype->setMaxLength(10);
  edtEno->setMaxLength(10);
  MakeUpperCase(edtEno);
  chkOverride->setText("&Override:");
  chkSuperuser->setText("S&uper User:");
  chkOverride->setLayoutDirection(Qt::RightToLeft);
  chkSuperuser->setLayoutDirection(Qt::RightToLeft);
  chkChangepw->setLayoutDirection(Qt::RightToLeft);

  auto* passwords = new QFormLayout(grpPasswords);
  passwords->addRow("N&ew:", edtPassword);
  passwords->addRow("Retype:", edtRetype);
  auto* data = new QFormLayout(grpData);
  data->addRow("User &Name:", edtName);
  data->addRow("&Real Name:", edtRealname);
  data->addRow("Em&p. No. (F2):", edtEno);
  data->addRow("Emp. Name:", staEname);
  auto* flags = new QHBoxLayout;
  flags->addWidget(chkOverride);
  flags->addWidget(chkSuperuser);
  flags->addWidget(new QLabel("(Only one user can be designated as a super user)", grpData));
  flags->addStretch();
  data->addRow(flags);
  auto* pw = new QHBoxLayout;
  pw->addWidget(chkChangepw);
  pw->addStretch();
  pw->addWidget(cmdReset);
  data->addRow(pw);
  data->addRow(grpPasswords);
  grdBranch->setColumnCount(3);
  grdBranch->setHorizontalHeaderLabels({"Code", "Name", "Selected"});
  grdBranch->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  grdBranch->verticalHeader()->hide();
  grdBranch->setMinimumHeight(120);
  grdBranch->verticalHeader()->setDefaultSectionSize(20);
  auto* branch = new QVBoxLayout(grpBranch);
  branch->addWidget(grdBranch);
  auto* ticks = new QHBoxLayout;
  ticks->addWidget(chkAll);
  ticks->addWidget(chkNone);
  ticks->addStretch();
  branch->addLayout(ticks);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(navUsers);
  buttons->addStretch();
  buttons->addWidget(cmdModules);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  // The dialog follows its size hint, so it shrinks when FormShow hides the branch group.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(grpData);
  layout->addWidget(grpBranch);
  layout->addLayout(buttons);
  grpData->setMinimumWidth(460);

  if (dtaMod != nullptr) {
    tolvan::TDataSource* source = &dtaMod->dtsMnpsmain;
    const std::pair<ui::TFieldControl*, const char*> bound[] = {{edtName, "name"},
                                                                {edtRealname, "realname"},
                                                                {edtPassword, "password"},
                                                                {chkOverride, "override"},
                                                                {chkSuperuser, "superuser"}};
    for (const auto& [control, field] : bound) {
      control->SetDataSource(source);
      control->SetDataField(field);
      Tracker_.Watch(*control);
    }
    navUsers->SetDataSource(source);
  }
  navUsers->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  // Branch ticks and employee have no data binding, so they must be fetched again for the row
  // moved to.
  for (QToolButton* move : {navUsers->Button(ui::nbFirst), navUsers->Button(ui::nbPrior),
                            navUsers->Button(ui::nbNext), navUsers->Button(ui::nbLast)})
    connect(move, &QToolButton::clicked, this, [this] {
      LoadBranchTicks();
      ShowEmployeeLink();
    });
  // The tracker does not watch these two plain edits. textEdited fires for typing but not for
  // setText, so loading them does not count as a change.
  connect(edtRetype, &QLineEdit::textEdited, this, [this] { Tracker_.NoteChange(); });
  connect(edtEno, &QLineEdit::textEdited, this, [this] { Tracker_.NoteChange(); });

  ui::TEnterMovesOn::Install(this);
  ui::TOverwriteTyping::Install(this);
  // Both buttons are disabled while a field is marked.
  Marks.AddButton(cmdOK);
  Marks.AddButton(cmdModules);
  for (QWidget* w : {static_cast<QWidget*>(edtName), static_cast<QWidget*>(edtRealname),
                     static_cast<QWidget*>(edtPassword), static_cast<QWidget*>(edtRetype),
                     static_cast<QWidget*>(edtEno)})
    w->installEventFilter(this);
  // clicked is emitted for the user's clicks and not for setChecked, so code can set these boxes
  // without running the handlers.
  connect(chkChangepw, &QCheckBox::clicked, this, [this] { chkChangepwClick(); });
  connect(chkAll, &QCheckBox::clicked, this, [this] { TickAllBranches(true); });
  connect(chkNone, &QCheckBox::clicked, this, [this] { TickAllBranches(false); });
  connect(cmdReset, &QPushButton::clicked, this, [this] { cmdResetClick(); });
  connect(cmdModules, &QPushButton::clicked, this, [this] { cmdModulesClick(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmUserdet::~TfrmUserdet() = default;

QString TfrmUserdet::ModeText() const {
  return Tag() == kAddUser ? "Adding" : Tag() == kChangeUser ? "Changing" : "Displaying";
}

// The record number handed to the name and employee rules: 0 while the row is being inserted,
// otherwise the row's own.
int32_t TfrmUserdet::ThisRecord() const {
  return Users().State() == tolvan::dsInsert ? 0 : Users().FieldByName("record")->AsInteger();
}

void TfrmUserdet::SetCaption() {
  QString caption = ModeText() + " Users And Module Access";
  if (Tag() == kAddUser) caption += QString(" (Count: %1)").arg(Count_);
  setWindowTitle(caption);
}

void TfrmUserdet::FormShow() {
  Count_ = 1;
  const bool branches = Globals().gBranchSupport;
  grpBranch->setVisible(branches);
  chkAll->setVisible(branches);
  cmdReset->setVisible(Tag() == kChangeUser);
  navUsers->setVisible(Tag() == kDisplayUser);
  // Only the super user hands the flag on.
  chkSuperuser->setEnabled(IsSuperUser(Globals().gUserRecord));
  {
    // The controls are filled under the guard, and the Reset below makes the loaded state the
    // starting point for tracking changes.
    ui::TChangeTracker::TGuard loading(Tracker_);
    if (Tag() == kAddUser) {
      Users().Append();
      staEname->clear();
      chkChangepw->setChecked(true);
    } else if (Tag() == kChangeUser) {
      try {
        // If this throws, the table stays in dsBrowse, the state edtEnoExit and cmdOKClick look
        // for before they call Edit again.
        Users().Edit();
      } catch (const std::exception& error) {
        // Another workstation holds the user: say so; Save tries again.
        ui::ShowWarning(this, ui::ToQt(error.what()));
      }
      // The pair has to agree from the start, or an untouched password would be marked as wrongly
      // retyped.
      edtRetype->setText(edtPassword->text());
    } else {
      chkAll->setVisible(false);
      ui::ShowReadOnly(grpData);
      cmdOK->setVisible(false);
      cmdCancel->setText("Close");
    }
    grpPasswords->setEnabled(chkChangepw->isChecked());
    LoadBranchTicks();
    if (Tag() != kAddUser) ShowEmployeeLink();
  }
  // A new user starts with blank passwords; marking them at once keeps Save disabled until both
  // are typed.
  if (Tag() == kAddUser) PasswordRules();
  SetCaption();
  Tracker_.Reset();
  if (Tag() != kDisplayUser) edtName->setFocus();
}

bool TfrmUserdet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && LeftWithinForm(event)) {
    if (watched == edtEno)
      edtEnoExit();
    else
      edtNameExit(static_cast<QWidget*>(watched));
  } else if (event->type() == QEvent::FocusIn && Tag() == kAddUser &&
             (watched == edtName || watched == edtRealname || watched == edtEno)) {
    auto* edit = static_cast<QLineEdit*>(watched);
    // The filter runs before the edit handles the focus event, so the selection is queued to come
    // after that handling. With the edit as context, the call is dropped if the edit is destroyed
    // first.
    QMetaObject::invokeMethod(
        edit, [edit] { edit->selectAll(); }, Qt::QueuedConnection);
  } else if (event->type() == QEvent::KeyPress && watched == edtEno && !edtEno->isReadOnly() &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
    // The pick list of employees: the number chosen replaces the text.
    const std::string before = ui::FromQt(edtEno->text());
    // The global is both input and answer: it starts as the current text, so an unchanged value
    // means nothing new was picked. After a pick the change is noted by hand, because setText
    // emits no textEdited; the employee rule runs when the field is left.
    Globals().gHelpFormResult = before;
    ShowHelpForm(1100);
    if (Globals().gHelpFormResult != before) {
      edtEno->setText(ui::ToQt(Globals().gHelpFormResult));
      Tracker_.NoteChange();
    }
    return true;
  }
  return TForm::eventFilter(watched, event);
}

void TfrmUserdet::edtNameExit(QWidget* field) {
  const auto text = [](QLineEdit* edit) { return ui::FromQt(edit->text()); };
  if (field == edtName) {
    Marks.Set(edtName, ui::ToQt(UserNameRule(text(edtName), ThisRecord())));
  } else if (field == edtRealname) {
    const std::string name = text(edtRealname);
    // A name of spaces alone counts as blank, just as an empty one does.
    Marks.Set(edtRealname,
              name.find_first_not_of(' ') == std::string::npos ? kFieldBlank : QString());
  } else if (field == edtPassword || field == edtRetype) {
    PasswordRules();
  }
}

// Both rules run together because the second compares the two texts: after "Pw123" and "Pw12",
// correcting either field can clear the mark on the retyped one. An empty message removes a mark.
void TfrmUserdet::PasswordRules() {
  Marks.Set(edtPassword, ui::ToQt(PasswordRule(ui::FromQt(edtPassword->text()))));
  Marks.Set(edtRetype,
            ui::ToQt(RetypeRule(ui::FromQt(edtRetype->text()), ui::FromQt(edtPassword->text()))));
}

void TfrmUserdet::edtEnoExit() {
  const TEmployeeLink link = EmployeeRule(ui::FromQt(edtEno->text()), ThisRecord());
  // The link goes into the row whenever a lookup was made, even if the number is refused. A number
  // taken by another user still shows its employee's name, and the mark set below stops the save.
  if (link.LookedUp) {
    if (Users().State() == tolvan::dsBrowse) Users().Edit();
    Users().FieldByName("erecno")->SetAsInteger(link.Record);
    staEname->setText(ui::ToQt(link.Name));
  }
  Marks.Set(edtEno, ui::ToQt(link.Message));
}

void TfrmUserdet::chkChangepwClick() {
  grpPasswords->setEnabled(chkChangepw->isChecked());
  PasswordRules();
}

void TfrmUserdet::cmdResetClick() {
  if (!ui::Confirm(this, "Are you sure you want to reset the password?")) return;
  // A field can be written only in edit or insert state, so without one the password is left as it
  // is.
  if (Users().State() != tolvan::dsEdit && Users().State() != tolvan::dsInsert) return;
  Users().FieldByName("password")->SetAsString("");
  edtRetype->clear();
  chkChangepw->setChecked(true);
  // setChecked emits no clicked, so the handler is called directly. It enables the group and marks
  // the blank passwords; the reset reaches the table when the user is saved.
  chkChangepwClick();
  chkChangepw->setFocus();
}

void TfrmUserdet::cmdModulesClick() {
  if (!ModuleAccess().CheckModuleAccess(kUserModules)) return;
  TfrmModule form(this);
  // The dialog works on the editor's own list, so ticks survive its closing and wait in memory for
  // Save.
  form.SetList(&Modules_);
  form.setWindowTitle((Tag() == kDisplayUser ? "Display" : "Manage") +
                      QString(" Module Access For User ") + edtName->text());
  ui::ShowModal(form);
  if (Tag() == kDisplayUser)
    Modules_.Close();  // the next user's list is built afresh
  else
    edtName->setFocus();
}

void TfrmUserdet::LoadBranchTicks() {
  // Rows are cleared before the early return, so a reload does not add to the previous user's
  // rows.
  grdBranch->setRowCount(0);
  if (!Globals().gBranchSupport) return;
  const std::string brlist = Users().FieldByName("brlist")->AsString();
  tolvan::TTOLVANQuery branches;
  branches.SetSessionName("Default");
  branches.SetDatabaseName("MyData");
  branches.SetSQLText(adminsql::kBranchList);
  branches.Open();
  for (int row = 0; !branches.Eof(); branches.Next(), ++row) {
    grdBranch->insertRow(row);
    const int32_t record = branches.FieldByName("record")->AsInteger();
    auto* code = new QTableWidgetItem(ui::ToQt(branches.FieldByName("code")->AsString()));
    // The record number travels hidden with the code, because brlist stores record numbers and
    // cmdOKClick reads them back from here.
    code->setData(Qt::UserRole, record);
    code->setFlags(Qt::ItemIsEnabled);
    auto* name = new QTableWidgetItem(ui::ToQt(branches.FieldByName("name")->AsString()));
    name->setFlags(Qt::ItemIsEnabled);
    auto* tick = new QTableWidgetItem;
    tick->setFlags(Tag() == kDisplayUser ? Qt::ItemIsEnabled
                                         : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // The underscores on both sides keep numbers apart: in "_12__3_" a search for "_3_" succeeds,
    // while "_1_" is not found inside 12.
    tick->setCheckState(brlist.find("_" + std::to_string(record) + "_") != std::string::npos
                            ? Qt::Checked
                            : Qt::Unchecked);
    grdBranch->setItem(row, 0, code);
    grdBranch->setItem(row, 1, name);
    grdBranch->setItem(row, 2, tick);
  }
}

void TfrmUserdet::TickAllBranches(bool ticked) {
  for (int row = 0; row < grdBranch->rowCount(); ++row)
    grdBranch->item(row, 2)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  // The two boxes act as buttons.
  chkAll->setChecked(false);
  chkNone->setChecked(false);
  grdBranch->setFocus();
}

void TfrmUserdet::ShowEmployeeLink() {
  const auto [eno, name] = EmployeeOf(Users().FieldByName("erecno")->AsInteger());
  edtEno->setText(ui::ToQt(eno));
  staEname->setText(ui::ToQt(name));
}

bool TfrmUserdet::FormCloseQuery() {
  // Displaying closes without a question. Otherwise the tracker decides, and it gets the marks
  // too, since with marked fields it asks nothing.
  return Tag() == kDisplayUser || Tracker_.MayClose(this, Marks);
}

void TfrmUserdet::FormClose() {
  // In add mode a fresh row is already appended after each save; cancelling here keeps that
  // unfinished row out of the table.
  if (Users().State() == tolvan::dsEdit || Users().State() == tolvan::dsInsert) Users().Cancel();
  Modules_.Close();
}

void TfrmUserdet::cmdOKClick() {
  // The name may have been taken since the field was left.
  edtNameExit(edtName);
  // Save is disabled while marks exist, but the name check just above may have set a new one.
  if (Marks.Count() > 0) return;
  // Ticked records 3 and 7 give "_3__7_", the form LoadBranchTicks searches. The list is complete
  // before the table is touched, so an empty one stops the save with the row unchanged.
  std::string brlist;
  if (Globals().gBranchSupport) {
    for (int row = 0; row < grdBranch->rowCount(); ++row)
      if (grdBranch->item(row, 2)->checkState() == Qt::Checked)
        brlist += "_" + std::to_string(grdBranch->item(row, 0)->data(Qt::UserRole).toInt()) + "_";
    if (brlist.empty()) {
      ui::ShowWarning(this, "At least one branch must be assigned to the user");
      edtName->setFocus();
      return;
    }
  }
  tolvan::TTOLVANTable& users = Users();
  try {
    if (users.State() == tolvan::dsBrowse) users.Edit();
    // The list is open only if the module dialog was used; otherwise the stored modules stay as
    // they are. The old text is passed in as well, so that codes the dialog does not offer are
    // kept.
    if (Modules_.IsOpen())
      users.FieldByName("modules")->SetAsString(
          BuildModuleList(Modules_.Rows(), users.FieldByName("modules")->AsString()));
    if (Globals().gBranchSupport) users.FieldByName("brlist")->SetAsString(brlist);
    SaveUser(users);
  } catch (const std::exception& error) {
    // Nothing was stored; the row keeps what was typed.
    ui::ShowWarning(this, ui::ToQt(error.what()));
    edtName->setFocus();
    return;
  }
  // Closed so that the next user added does not inherit this one's ticks.
  Modules_.Close();
  Tracker_.Reset();
  if (Tag() == kChangeUser) {
    accept();
    return;
  }
  ++Count_;
  {
    ui::TChangeTracker::TGuard loading(Tracker_);
    // Add mode stays open for another user. The unbound controls must be cleared by hand, as
    // Append affects only bound ones.
    users.Append();
    LoadBranchTicks();
    edtRetype->clear();
    edtEno->clear();
    staEname->clear();
  }
  PasswordRules();
  Tracker_.Reset();
  SetCaption();
  edtName->setFocus();
}

}  // namespace lumen
