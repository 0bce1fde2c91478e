// The application object of the GUI tests: created once, on first use, on
// the offscreen platform with the Fusion style and one Liberation font, so
// that every run draws alike.
#pragma once

class QApplication;

namespace lumen::ui::testing {

QApplication& TestApp();

}  // namespace lumen::ui::testing
