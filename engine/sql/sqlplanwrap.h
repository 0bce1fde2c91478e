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

// The notes written before conditions that hold TEXTSEARCH or NOT.
inline constexpr const char* TextSearchPlanNote =
    "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
    "any I/O costs";
inline constexpr const char* NotOperatorPlanNote =
    "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due "
    "to the need for an additional record scan to remove deleted records";

// The name of a condition's optimisation level (0, 1, 2) in plan sentences.
inline const char* FilterLevelName(int level) {
  switch (level) {
    case 2: return "OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    default: return "UN-OPTIMIZED";
  }
}

}  // namespace tolvan
