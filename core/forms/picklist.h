// F2 in a text field opens a pick list (the shared help form of a list
// code) from the text typed; a key chosen there replaces the text.
#pragma once

#include <functional>

class QLineEdit;

namespace lumen {

// `picked` runs after a chosen key replaced the text.
void PickListOnF2(QLineEdit* edit, int listTag, std::function<void()> picked = {});

}  // namespace lumen
