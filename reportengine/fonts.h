// The report fonts: the layouts' Arial, Courier New and Times New Roman are
// drawn and measured as Liberation Sans, Mono and Serif, loaded by path so
// that what is measured is what every device draws. Needs a QGuiApplication.
#pragma once

#include <QFont>
#include <cstdint>
#include <string>
#include <string_view>

#include "reportengine/layout.h"

namespace lumen::report {

// Whether a layout may name this font.
bool IsKnownFont(std::string_view name);
// The Liberation file for a font, bold and italic applied.
std::string ReportFontFile(const TReportFont& font);
// Loads every Liberation face once; a missing file raises TReportError
// naming the file and the package fonts-liberation.
void LoadReportFonts();
// The same for the faces in `folder` (the system's font folder by default).
void LoadReportFontsFrom(const std::string& folder);
// The Qt font for a report font, sized in points.
QFont ReportQFont(const TReportFont& font);

// Text widths and line heights in micrometres, from Qt's font metrics.
int32_t TextWidth(const TReportFont& font, std::string_view utf8);
int32_t LineHeight(const TReportFont& font);

}  // namespace lumen::report
