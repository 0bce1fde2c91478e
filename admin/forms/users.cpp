/*
 * Lists the users in a grid on the shared user table and adds, changes, displays or deletes them.
 * The commands act on the row the table stands on, and the editor works on that same row, so the
 * table must stay open while an editor is shown. FormShow opens it and FormClose closes it, and
 * the grid is reloaded after an editor closes or a row is deleted.
 */
#include "admin/forms/users.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "admin/forms/userdet.h"
#include "admin/userstore.h"
#include "core/datamodu.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"
#include "ui/dialogs.h"

namespace lumen {

TfrmUsers::TfrmUsers(QWidget* parent) : TForm(parent) {
  setWindowTitle("Manage Users And Module Access");
  grdUsers->setMinimumSize(420, 300);
  auto* buttons = new QVBoxLayout;
  for (QWidget* b : {cmdAdd, cmdChange, cmdDisplay, cmdDelete}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(grdUsers);
  layout->addLayout(buttons);
  if (dtaMod != nullptr) grdUsers->SetDataSource(&dtaMod->dtsMnpsmain);
  grdUsers->SetColumns({{"name", "User", 110, true, "", false},
                        {"realname", "Real Name", 260, true, "", false},
                        {"modules", "", 0, false, "", false}});
  grdUsers->SetSearchField("name");
  // A user whose modules text is empty has no rights at all; the column is hidden and its value
  // serves to colour the row.
  grdUsers->SetRowStyle(
      [](const std::function<std::string(const std::string&)>& value, ui::TRowStyle& style) {
        if (value("modules").empty()) style.Background = Qt::yellow;  // YellowOnBlack
      });
  grdUsers->OnSelect = [this] { OpenEditor(kChangeUser); };
  grdUsers->installEventFilter(this);
  connect(cmdAdd, &QPushButton::clicked, this, [this] { OpenEditor(kAddUser); });
  connect(cmdChange, &QPushButton::clicked, this, [this] { OpenEditor(kChangeUser); });
  connect(cmdDisplay, &QPushButton::clicked, this, [this] { OpenEditor(kDisplayUser); });
  connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmUsers::FormShow() {
  OpenTables("mnpsmain", true, false);
  grdUsers->Model().Reload();
  grdUsers->setFocus();
}

void TfrmUsers::FormClose() {
  tolvan::TTOLVANTable& users = dtaMod->tblMnpsmain;
  // A pending insert or edit is dropped before the table is closed.
  if (users.Active() && users.State() != tolvan::dsBrowse) users.Cancel();
  OpenTables("mnpsmain", false, false);
}

bool TfrmUsers::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grdUsers && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cmdDeleteClick();
    return true;
  }
  return TForm::eventFilter(watched, event);
}

// Gives 0 when the table is closed or empty, which callers treat as no user selected.
int32_t TfrmUsers::CurrentRecord() const {
  tolvan::TTOLVANTable& users = dtaMod->tblMnpsmain;
  return users.Active() && !users.IsEmpty() ? users.FieldByName("record")->AsInteger() : 0;
}

void TfrmUsers::OpenEditor(int32_t code) {
  // Adding works on an empty table; the other modes need a current row.
  if (code != kAddUser && CurrentRecord() <= 0) return;
  if (!ModuleAccess().CheckModuleAccess(code)) return;
  {
    TfrmUserdet editor(this);
    // The access code just checked becomes the editor's mode, and it must be set before the form
    // is shown.
    editor.SetTag(code);
    ui::ShowModal(editor);
  }
  grdUsers->Model().Reload();
  grdUsers->setFocus();
}

void TfrmUsers::cmdDeleteClick() {
  // The last user is protected first, before access rights or use are looked at.
  if (UserCount() == 1) {
    ui::ShowWarning(this, kOnlyOneUser);
    return;
  }
  const int32_t record = CurrentRecord();
  if (record <= 0 || !ModuleAccess().CheckModuleAccess(kDeleteUser)) return;
  if (UserInUse(record)) {
    ui::ShowWarning(this, kUserInUse);
    return;
  }
  if (!ui::Confirm(this, "Are you sure you want to delete this user's data?")) return;
  // Qt stacks override cursors, so both the failing and the normal path must restore it once,
  // before any message appears.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    dtaMod->tblMnpsmain.Delete();
  } catch (const std::exception&) {
    QApplication::restoreOverrideCursor();
    ui::ShowWarning(this, "Unable to delete user's data");
    return;
  }
  QApplication::restoreOverrideCursor();
  grdUsers->Model().Reload();
}

}  // namespace lumen
