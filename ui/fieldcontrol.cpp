#include "ui/fieldcontrol.h"

#include <QTimer>
#include <exception>

#include "engine/datasets/dataset.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen::ui {

namespace {

bool LeavesTheWindow(Qt::FocusReason reason) {
  return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

}  // namespace

TFieldControl::TFieldControl(QWidget* widget) : Widget_(widget) {
  Link_.OnDataChange = [this] { Load(); };
  Link_.OnActiveChange = [this] { Load(); };
  Link_.OnUpdateData = [this] { StoreToField(); };
}

TFieldControl::~TFieldControl() {
  Link_.OnDataChange = nullptr;
  Link_.OnActiveChange = nullptr;
  Link_.OnUpdateData = nullptr;
  Link_.SetDataSource(nullptr);
}

void TFieldControl::Load() {
  Loading_ = true;
  try {
    LoadFromField();
  } catch (...) {
    Loading_ = false;
    throw;
  }
  Loading_ = false;
}

bool TFieldControl::BeginChange() {
  if (Loading_) return false;
  if (Link_.Field() == nullptr) return true;  // an unbound control edits freely
  if (!Link_.CanModify() || !Link_.Edit()) return false;
  Link_.SetModified();
  return true;
}

bool TFieldControl::CommitEdit() {
  try {
    Link_.UpdateRecord();
    return true;
  } catch (const std::exception& error) {
    ShowError(Widget_, ToQt(error.what()));
    return false;
  }
}

void TFieldControl::FocusIn(Qt::FocusReason) {
  // Coming back from a pop-up or another window is no entry; the first
  // focus a shown window gives is.
  if (Focused_) return;
  Focused_ = true;
  if (!Link_.Modified()) Load();
  if (OnEnter) OnEnter();
}

bool TFieldControl::FocusOut(Qt::FocusReason reason) {
  if (LeavesTheWindow(reason) || !Focused_) return true;  // still entered
  if (!CommitEdit()) {
    // The text stays for the user to mend; the focus comes back once the
    // move that took it away has ended.
    QTimer::singleShot(0, Widget_, [w = Widget_] { w->setFocus(Qt::OtherFocusReason); });
    return false;
  }
  Focused_ = false;
  Load();
  if (OnExit) OnExit();
  return true;
}

}  // namespace lumen::ui
