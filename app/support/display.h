// Whether the program has a display to show its windows on.
#pragma once

#include <string>

namespace lumen {

inline constexpr const char* kNoDisplayMessage =
    "No display found: start it in a desktop session, or under xvfb-run -a ./run";

// True when QT_QPA_PLATFORM names a platform, when WAYLAND_DISPLAY is set,
// or when DISPLAY names an X server that answers.
bool DisplayAvailable();

}  // namespace lumen
