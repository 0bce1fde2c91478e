/*
 * Judges by environment variables first, and tries a connection only when DISPLAY is the one
 * variable left to go by.
 */
#include "app/support/display.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace lumen {

namespace {
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}
}  // namespace

bool DisplayAvailable() {
  if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY")) return true;
  if (!Set("DISPLAY")) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  // xcb_connect returns a connection object even when it fails, so it must be released on both
  // outcomes.
  xcb_disconnect(connection);
  return answers;
}

}  // namespace lumen
