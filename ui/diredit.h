// A folder edit: a text edit with a browse button inside its right end that
// asks for a folder through the dialog service (the folder typed so far is
// where the dialog starts). A folder picked replaces the text and runs
// OnPicked; cancelling the dialog changes nothing.
#pragma once

#include <QToolButton>
#include <functional>

#include "ui/dbedit.h"

namespace lumen::ui {

class TDirectoryEdit : public TDBEdit {
  Q_OBJECT

 public:
  explicit TDirectoryEdit(QWidget* parent = nullptr);

  // The dialog's caption.
  void SetDialogText(const QString& text) { DialogText_ = text; }
  QToolButton* BrowseButton() const { return Browse_; }
  // Asks for a folder, as the browse button does.
  void Browse();

  std::function<void()> OnPicked;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* Browse_;
  QString DialogText_;
};

}  // namespace lumen::ui
