// File names that a client gives for files on the server (backups, imports,
// exports) are relative to one folder and must stay inside it: the name is
// resolved beneath the folder with openat2(RESOLVE_BENEATH), or, on a kernel
// without it, by a walk that follows no link at all. Absolute names, ".."
// that climbs out, and links that lead out are refused with 11013.
#pragma once

#include <string>

namespace tolvan {

// The full path of `name` inside `folder`, its folder part resolved (it must
// exist); the last part may be missing, but must not be a link.
std::string ConfinedPath(const std::string& folder, const std::string& name);

}  // namespace tolvan
