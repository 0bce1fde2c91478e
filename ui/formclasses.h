// The names of the registered form classes (ui/forms.h), for checks that
// open every form the program can open.
#pragma once

#include <string>
#include <vector>

namespace lumen::ui {

// Every registered class name, in name order.
std::vector<std::string> RegisteredFormClasses();

}  // namespace lumen::ui
