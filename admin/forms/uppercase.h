// Fields that hold upper case only: every letter typed into the edit is
// shown and stored in upper case, the cursor staying where it was.
#pragma once

class QLineEdit;

namespace lumen {

void MakeUpperCase(QLineEdit* edit);

}  // namespace lumen
