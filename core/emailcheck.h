// The e-mail address syntax check of the employee and company forms.
#pragma once

#include <string>

namespace lumen {

// True for a local part of atoms joined by dots (or quoted text), an at sign
// and a domain of two labels or more, each starting with a letter and not
// ending with a hyphen. Characters 128..255 count as atom characters;
// control characters and DEL are refused everywhere, quoted text included.
bool IsValidEmail(const std::string& address);

}  // namespace lumen
