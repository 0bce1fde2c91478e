// Display mode of a form's data controls: read-only, not disabled. A
// disabled control draws its text in the disabled colour (light grey, on
// the lime of a read-only field hardly readable); a read-only one keeps
// the normal text colour, and its text can still be selected and copied.
#pragma once

class QWidget;

namespace lumen::ui {

// Every data control inside `area` (the area itself included) becomes
// read-only: edits, spin and date editors and memos refuse typing; lists
// and check boxes take neither the mouse nor the focus, so they cannot be
// changed; grids do not edit; buttons inside the area (they change data)
// are disabled. Bound controls' field links turn read-only as well.
void ShowReadOnly(QWidget* area);

}  // namespace lumen::ui
