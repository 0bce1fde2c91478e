// The keyboard's way into a main window's menu bar. Qt's own Alt handling
// follows the style: Fusion (the style on a desktop without a theme, under
// xvfb and on the offscreen platform) leaves SH_MenuBar_AltKeyNavigation
// off, and no style binds F10. So Alt alone does nothing and F10 does
// nothing unless the window asks for both, which this does.
#pragma once

class QMainWindow;

namespace lumen::ui {

// Alt pressed and released alone puts the menu bar into keyboard mode (the
// first title highlighted; arrows move, Enter or Down opens, Esc leaves);
// F10 opens the first menu. Alt+letter reaches the titles through their
// "&" captions as in every style.
void EnableMenuBarKeys(QMainWindow& window);

}  // namespace lumen::ui
