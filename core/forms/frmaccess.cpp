#include "core/forms/frmaccess.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/dataqry.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "engine/datasets/dataset.h"
#include "ui/entermoveson.h"
#include "ui/overwritetyping.h"
#include "ui/text.h"

namespace lumen {

namespace {

constexpr const char* kBlank = "Field cannot be blank";

// Only the focus moving to another control of the dialog counts as leaving.
bool LeftWithinForm(const QEvent* event) {
  const auto reason = static_cast<const QFocusEvent*>(event)->reason();
  return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

}  // namespace

std::function<void()>& TfrmAccess::OnUserChanged() {
  static std::function<void()> hook;
  return hook;
}

TfrmAccess::TfrmAccess(QWidget* parent) : TForm(parent) {
  setWindowTitle("Module Access Verification");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  edtName->setMaxLength(10);
  edtPassword->setMaxLength(10);
  edtPassword->setEchoMode(QLineEdit::Password);

  auto* user = new QFormLayout(grpAccess);
  user->addRow("&ID:", edtName);
  user->addRow("&Password:", edtPassword);
  auto* branch = new QFormLayout(grpBranch);
  branch->addRow("C&ode:", cboBrcode);
  branch->addRow(QString(), staBrname);
  auto* module = new QVBoxLayout(grpModule);
  module->addWidget(staModule);
  staModule->setAlignment(Qt::AlignCenter);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdDefault);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(grpAccess);
  layout->addWidget(grpBranch);
  layout->addWidget(grpModule);
  layout->addLayout(buttons);
  grpModule->setMinimumWidth(320);

  ui::TEnterMovesOn::Install(this);
  ui::TOverwriteTyping::Install(this);
  Marks.AddButton(cmdOK);
  // Login is the default button: Enter in the last field logs in (see
  // eventFilter), Alt+L from anywhere.
  cmdOK->setDefault(true);
  cmdOK->setAutoDefault(false);
  // The dialog watches its edits' focus and keys on the application, so
  // that it sees Enter ahead of Enter-moves-on.
  qApp->installEventFilter(this);
  cboBrcode->OnEnter = [this] { cboBrcodeEnter(); };
  cboBrcode->OnExit = [this] { cboBrcodeExit(); };
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(cmdDefault, &QPushButton::clicked, this, [this] { cmdDefaultClick(); });
}

TfrmAccess::~TfrmAccess() { CloseBranchList(); }

void TfrmAccess::FormShow() {
  TGlobals& g = Globals();
  g.gModuleDescription = "Unknown";
  // Without branches the module box takes the branch box's place and the
  // dialog is shorter by it.
  grpBranch->setVisible(g.gBranchSupport);
  if (dtaQry != nullptr && !dtaQry->qryBranch.Active()) {
    BranchWasClosed_ = OpenQueries("branch", true);
  }
  if (dtaQry != nullptr) cboBrcode->SetListSource(&dtaQry->qryBranch, "code", "code;name");
  g.gModuleDescription = TAccessChecks::ModuleDescription(Tag());
  Account_ = TAccount{};
  edtName->clear();
  edtPassword->clear();
  staModule->setText(Tag() != 0 ? ui::ToQt(g.gModuleDescription) : QString("User Login"));
  Marks.Mark(edtName, kBlank);
  Marks.Mark(edtPassword, kBlank);
  if (g.gBranchSupport) cboBrcodeExit();
  edtName->setFocus();
}

void TfrmAccess::FormClose() { CloseBranchList(); }

void TfrmAccess::CloseBranchList() {
  if (!BranchWasClosed_) return;
  BranchWasClosed_ = false;
  OpenQueries("branch", false);
}

bool TfrmAccess::eventFilter(QObject* watched, QEvent* event) {
  // Enter elsewhere moves on to the next field; in the last field it
  // presses the default button. Watched on the application, ahead of
  // Enter-moves-on.
  if (event->type() == QEvent::KeyPress && watched == LastField() &&
      watched == QApplication::focusWidget()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (cmdOK->isEnabled()) cmdOK->click();
      return true;
    }
  }
  if (watched != edtName && watched != edtPassword) return false;
  if (event->type() == QEvent::FocusIn && watched == edtPassword) {
    edtPasswordEnter();
  } else if (event->type() == QEvent::FocusOut && LeftWithinForm(event)) {
    if (watched == edtName) edtNameExit();
    if (watched == edtPassword) edtPasswordExit();
  }
  return TForm::eventFilter(watched, event);
}

QWidget* TfrmAccess::LastField() const { return grpBranch->isVisible() ? nullptr : edtPassword; }

void TfrmAccess::edtNameExit() {
  Marks.Set(edtName, ui::ToQt(TAccessChecks::CheckId(ui::FromQt(edtName->text()), Account_)));
  if (Account_.Record > 0 && !edtPassword->text().isEmpty()) edtPasswordExit();
  // The branch was checked against the ID typed then: check it for this one.
  if (Globals().gBranchSupport) cboBrcodeExit();
}

void TfrmAccess::edtPasswordEnter() {
  if (!Globals().gBranchSupport) Marks.Clear(edtPassword);
}

void TfrmAccess::edtPasswordExit() {
  Marks.Set(edtPassword, ui::ToQt(TAccessChecks::CheckPassword(ui::FromQt(edtPassword->text()),
                                                               Account_.Password)));
}

void TfrmAccess::cboBrcodeEnter() { Marks.Clear(cboBrcode); }

void TfrmAccess::cboBrcodeExit() {
  const std::string code = cboBrcode->KeyValue();
  Marks.Set(cboBrcode, ui::ToQt(TAccessChecks::CheckBranch(ui::FromQt(edtName->text()), code)));
  QString name;
  if (!code.empty() && dtaQry != nullptr && dtaQry->qryBranch.Active()) {
    const tolvan::TVariant found = dtaQry->qryBranch.Lookup("code", tolvan::TVariant(code), "name");
    if (!found.IsNull()) name = ui::ToQt(found.AsString());
  }
  staBrname->setText(name);
}

void TfrmAccess::cmdDefaultClick() {
  edtName->setText(kDefaultUserName);
  edtPassword->setText(kDefaultUserName);
  edtNameExit();
  edtPasswordExit();
  if (Marks.Count() > 0) {
    if (edtName->isEnabled()) edtName->setFocus();
  } else {
    cmdOKClick();
  }
}

void TfrmAccess::cmdOKClick() {
  TGlobals& g = Globals();
  // The tables may have changed since the fields were left: all three
  // checks again, on the texts as they stand now.
  edtNameExit();
  edtPasswordExit();
  if (Marks.Count() > 0) return;
  g.gAccessGranted = true;
  if (g.gBranchSupport) {
    g.gBranchCode = cboBrcode->KeyValue();
    g.gBranchName = ui::FromQt(staBrname->text());
  }
  if (g.gLoginSetsUser) {
    g.gUserName = ui::FromQt(edtName->text());
    g.gUserRecord = Account_.Record;
    g.gUserAccess = Account_.Access;
    if (OnUserChanged()) OnUserChanged()();
  }
  accept();
}

}  // namespace lumen
