// Text helpers of the plan writer.
#pragma once

#include <string>

namespace tolvan {

// Inserts CR LF after the last blank, comma or hyphen that keeps a line
// within `width` characters; an existing CR or LF starts a new line, and
// text inside single or double quotes is never broken.
std::string WrapPlanText(const std::string& text, size_t width = 80);
// Seconds as the shortest text (at most 15 significant digits).
std::string FormatPlanSeconds(double seconds);

}  // namespace tolvan
