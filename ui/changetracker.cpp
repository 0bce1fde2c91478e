/*
 * Hooks into controls to note edits and decides whether closing needs a question.
 */
#include "ui/changetracker.h"

#include "ui/dialogs.h"
#include "ui/fieldcontrol.h"
#include "ui/fieldmarks.h"

namespace lumen::ui {

void TChangeTracker::Watch(TFieldControl& control) {
  // The capture copies the old handler before it is replaced.
  control.OnChange = [this, handler = control.OnChange] {
    if (handler) handler();
    NoteChange();
  };
}

bool TChangeTracker::MayClose(QWidget* form, const TFieldMarks& marks) const {
  if (!Changed() || marks.Count() > 0) return true;
  return Confirm(form, DiscardQuestion);
}

}  // namespace lumen::ui
