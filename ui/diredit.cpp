/*
 * Lays a child button over the right end of the edit, moves it along on each resize, and sends its
 * click through Browse to the dialog service.
 */
#include "ui/diredit.h"

#include <QStyle>

#include "ui/dialogs.h"

namespace lumen::ui {

TDirectoryEdit::TDirectoryEdit(QWidget* parent) : TDBEdit(parent), Browse_(new QToolButton(this)) {
  Browse_->setText("...");
  Browse_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  Browse_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  Browse_->setCursor(Qt::ArrowCursor);
  Browse_->setFocusPolicy(Qt::NoFocus);  // the text keeps the focus, and its field stays entered
  Browse_->setAutoRaise(true);
  connect(Browse_, &QToolButton::clicked, this, [this] { Browse(); });
}

void TDirectoryEdit::Browse() {
  const QString folder = ChooseFile(this, {TFileRequest::Folder, DialogText_, text(), QString()});
  if (folder.isEmpty()) return;
  setText(folder);
  if (OnPicked) OnPicked();
}

void TDirectoryEdit::resizeEvent(QResizeEvent* event) {
  TDBEdit::resizeEvent(event);
  // At 200 by 24 pixels the button is 20 square and starts at 178, and the text margin of 22 keeps
  // typed text from running beneath it.
  const int side = height() - 4;
  Browse_->setGeometry(width() - side - 2, 2, side, side);
  setTextMargins(0, 0, side + 2, 0);
}

}  // namespace lumen::ui
