#include "admin/forms/uppercase.h"

#include <QLineEdit>

namespace lumen {

void MakeUpperCase(QLineEdit* edit) {
  // After the edit's own handling of the typed text, so that a data-aware
  // edit has begun its change before the text is replaced.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    const int cursor = edit->cursorPosition();
    edit->setText(upper);
    edit->setCursorPosition(cursor);
  });
}

}  // namespace lumen
