// Registers the forms of employees and the lookup lists by class name, so
// the main window opens them by the names its menus hold.
#pragma once

void RegisterHrForms();
