// The form's push button: pressed by its accelerator it first takes the
// focus, so the field being edited is left (written, its rule run); a
// button that rule disabled is then not pressed. A mouse press takes the
// focus the same way before the click.
#pragma once

#include <QPushButton>

namespace lumen::ui {

class TButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TButton(const QString& caption, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
};

}  // namespace lumen::ui
