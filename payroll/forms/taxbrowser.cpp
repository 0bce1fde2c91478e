/*
 * Gives derived browsers a common guard for their actions and filters the watched grid's key
 * presses before the grid sees them.
 */
#include "payroll/forms/taxbrowser.h"

#include <QEvent>
#include <QKeyEvent>
#include <exception>

#include "ui/dialogs.h"

namespace lumen {

void TTaxBrowser::WatchGrid(QWidget* grid) {
  Grid_ = grid;
  grid->installEventFilter(this);
}

void TTaxBrowser::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    ui::ShowError(this, QString::fromStdString(error.what()));
  }
  // Reached after success and failure alike; Grid_ is null until WatchGrid has been called.
  if (Grid_ != nullptr) Grid_->setFocus();
}

bool TTaxBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Grid_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete) {
      Guarded([this] { cmdDeleteClick(); });
      // Returning true ends the event here, so the grid does not handle the key too.
      return true;
    }
    if (key == Qt::Key_Escape) {
      reject();
      return true;
    }
  }
  return ui::TForm::eventFilter(watched, event);
}

}  // namespace lumen
