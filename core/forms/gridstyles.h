// The row styles of the data module (kGridStyles) on the grids: a list row
// takes the named style's background, text colour and weight.
#pragma once

#include <QColor>
#include <cstdint>

#include "ui/gridmodel.h"

namespace lumen {

// A style colour number (blue-green-red); kWindowText is `windowText`.
QColor StyleColour(uint32_t number, const QColor& windowText);
// Gives `row` the style `name`; a name not among the styles changes nothing.
void ApplyGridStyle(const char* name, const QColor& windowText, ui::TRowStyle& row);

}  // namespace lumen
