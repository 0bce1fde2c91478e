// What the tax record browsers share: an action's error is shown, not
// passed on, and the focus goes back to the grid; on the grid Delete deletes
// the current row and Escape closes the browser.
#pragma once

#include <functional>

#include "ui/forms.h"

namespace lumen {

class TTaxBrowser : public ui::TForm {
  Q_OBJECT

 protected:
  using ui::TForm::TForm;

  void WatchGrid(QWidget* grid);
  void Guarded(const std::function<void()>& action);
  virtual void cmdDeleteClick() = 0;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* Grid_ = nullptr;
};

}  // namespace lumen
