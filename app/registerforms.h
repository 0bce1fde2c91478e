// The program's one place where each form library registers its forms by
// class name (the linker would drop self-registering objects of a static
// library), and where the report container's factory is registered.
#pragma once

namespace lumen {

// Registers every form library's forms, the report devices and the
// factory of the report container start-up makes once the tables are open.
void RegisterForms();

// Installs the access seam core routines go through: the login's module
// check, and a module's form opened by the class of its code.
void InstallModuleAccess();

}  // namespace lumen
