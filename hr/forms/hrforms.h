// The employee and lookup-list forms registered by class name, so the main
// window opens them by the names its menus hold.
#pragma once

namespace lumen {

// Registers every form of this folder; called once at start-up.
void RegisterHrForms();

}  // namespace lumen
