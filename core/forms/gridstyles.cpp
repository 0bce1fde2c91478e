/*
 * Finds a row style by name in kGridStyles and turns its packed colour numbers into the colours of
 * a grid row.
 */
#include "core/forms/gridstyles.h"

#include <string_view>

#include "core/datatemp.h"

namespace lumen {

QColor StyleColour(uint32_t number, const QColor& windowText) {
  if (number == kWindowText) return windowText;
  // Red is the lowest byte: 0x0000FF gives pure red, 0xFF0000 pure blue.
  return QColor(static_cast<int>(number & 0xFF), static_cast<int>((number >> 8) & 0xFF),
                static_cast<int>((number >> 16) & 0xFF));
}

void ApplyGridStyle(const char* name, const QColor& windowText, ui::TRowStyle& row) {
  for (const TGridStyle& style : kGridStyles) {
    // The string_view makes this compare characters; two char pointers would compare addresses.
    if (std::string_view(style.name) != name) continue;
    row.Background = StyleColour(style.background, windowText);
    row.Foreground = StyleColour(style.text, windowText);
    row.Bold = style.bold;
    return;
  }
}

}  // namespace lumen
