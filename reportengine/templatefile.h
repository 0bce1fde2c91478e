// Report templates: a layout saved as JSON. A template holds data only; it
// names pipelines and hooks that the program registers, never code.
//
//   {
//     "format": "lumen-report-template",
//     "version": 1,
//     "layout": LAYOUT
//   }
//   LAYOUT   { "name", "paper": PAPER, "pipeline", "beforeGenerate", "previewFormCreate",
//              "outlineAndSearch", "pageHeader": BAND, "detail": BAND, "summary": BAND,
//              "pageFooter": BAND, "groups": [GROUP], "subReports": [LAYOUT] }
//   PAPER    { "width", "height", "orientation": "portrait"|"landscape",
//              "marginLeft", "marginTop", "marginRight", "marginBottom" }
//   GROUP    { "name", "pipeline", "field", "newPage", "keepTogether", "header": BAND,
//              "footer": BAND }
//   BAND     { "name", "visible", "height", "stacks": [{ "rows": [ROW] }], "overlays": [ELEMENT],
//              "beforeGenerate", "beforePrint", "afterPrint" }
//   ROW      { "name", "height", "visible", "elements": [ELEMENT] }
//   ELEMENT  { "name", "kind", "left", "top", "width", "height", "visible", "text",
//              "font": { "name", "size", "bold", "italic" }, "align": "left"|"center"|"right",
//              "pipeline", "field", "mask", "blankWhenZero", "calc": "sum"|"count",
//              "resetGroup", "lineStyle": "single"|"double", "vertical", "subReport",
//              "onGetText", "onPrint" }
//
// Lengths are whole micrometres. Every key is written, in sorted order, two
// spaces of indent, so a load and save gives the same bytes. Missing keys
// read as their defaults. Loading checks the whole file before the layout
// is used: size, nesting depth, counts, text lengths and lengths are bounded;
// unknown keys, kinds, fonts, pipelines and hooks, duplicate names, elements
// off the page and a sub-report inside itself are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "reportengine/layout.h"

namespace lumen::report {

struct TTemplateLimits {
  static constexpr int Version = 1;
  static constexpr size_t FileBytes = 4 * 1024 * 1024;
  static constexpr int Depth = 40;  // JSON nesting
  static constexpr size_t TextBytes = 4096;
  static constexpr size_t NameBytes = 64;
  static constexpr size_t Elements = 5000;  // in the whole template
  static constexpr size_t Groups = 16;
  static constexpr int SubReportDepth = 4;
  static constexpr int32_t Length = 2000000;  // 2 m
  static constexpr int FontSize = 200;
};

// What a template may name: pipelines and hooks the program offers.
struct TTemplateNames {
  std::function<bool(std::string_view)> Pipeline;
  std::function<bool(std::string_view)> Hook;
};

// Raises TReportError "Report file <path> cannot be used: <reason>".
TReportLayout LoadTemplate(const std::string& path, const TTemplateNames& names);
// The same checks on text in memory; the reason alone in the error.
TReportLayout ParseTemplate(std::string_view text, const TTemplateNames& names);
std::string TemplateText(const TReportLayout& layout);
// Written whole through a temporary file; raises TReportError on failure.
void SaveTemplate(const TReportLayout& layout, const std::string& path);

}  // namespace lumen::report
