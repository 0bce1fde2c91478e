#include "reportengine/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "reportengine/reporterror.h"

namespace lumen::report {

namespace {

constexpr const char* FontFolder = "/usr/share/fonts/truetype/liberation/";
// Metrics are taken at 20 pixels per point, so one pixel is 25,400 / 1,440
// micrometres, fine enough that rounding never moves a text.
constexpr double PixelsPerPoint = 20.0;
constexpr double MicronsPerPixel = 25400.0 / 72.0 / PixelsPerPoint;

struct TFace {
  const char* Name;
  const char* Stem;
  const char* Family;
};
constexpr std::array<TFace, 3> Faces = {
    {{"Arial", "LiberationSans", "Liberation Sans"},
     {"Courier New", "LiberationMono", "Liberation Mono"},
     {"Times New Roman", "LiberationSerif", "Liberation Serif"}}};

const TFace& FaceOf(std::string_view name) {
  for (const TFace& face : Faces)
    if (name == face.Name) return face;
  return Faces[0];
}

}  // namespace

bool IsKnownFont(std::string_view name) {
  for (const TFace& face : Faces)
    if (name == face.Name) return true;
  return false;
}

namespace {

std::string FontFileIn(const std::string& folder, const TReportFont& font) {
  const char* style =
      font.Bold ? (font.Italic ? "-BoldItalic" : "-Bold") : (font.Italic ? "-Italic" : "-Regular");
  return folder + FaceOf(font.Name).Stem + style + ".ttf";
}

}  // namespace

std::string ReportFontFile(const TReportFont& font) { return FontFileIn(FontFolder, font); }

void LoadReportFontsFrom(const std::string& folder) {
  for (const TFace& face : Faces)
    for (int style = 0; style < 4; ++style) {
      TReportFont font{face.Name, 10, (style & 1) != 0, (style & 2) != 0};
      std::string path = FontFileIn(folder, font);
      if (!std::filesystem::exists(path) ||
          QFontDatabase::addApplicationFont(QString::fromStdString(path)) < 0)
        throw TReportError("Font file " + path +
                           " cannot be loaded; install the package fonts-liberation");
    }
}

void LoadReportFonts() {
  static std::mutex lock;
  static bool loaded = false;
  std::lock_guard guard(lock);
  if (loaded) return;
  LoadReportFontsFrom(FontFolder);
  loaded = true;
}

QFont ReportQFont(const TReportFont& font) {
  QFont qfont(QString::fromUtf8(FaceOf(font.Name).Family));
  qfont.setPointSizeF(font.Size);
  qfont.setBold(font.Bold);
  qfont.setItalic(font.Italic);
  qfont.setHintingPreference(QFont::PreferNoHinting);
  qfont.setKerning(false);
  return qfont;
}

namespace {

QFont MeasureFont(const TReportFont& font) {
  LoadReportFonts();
  QFont qfont = ReportQFont(font);
  qfont.setPixelSize(static_cast<int>(font.Size * PixelsPerPoint));
  return qfont;
}

// The measures of one font at the measuring size: the advances of its ASCII
// characters and its line height, in pixels. Without kerning a text of ASCII
// characters is as wide as the sum of its characters, so that the generator
// measures most texts without building the font's metrics each time.
struct TMeasures {
  std::array<double, 128> Advances{};
  double LineHeight = 0;
};

const TMeasures& MeasuresOf(const TReportFont& font) {
  static std::mutex lock;
  // A report uses a handful of fonts: a list is found faster than a key is made.
  static std::vector<std::pair<TReportFont, std::unique_ptr<TMeasures>>> fonts;
  std::lock_guard guard(lock);
  for (const auto& [known, measures] : fonts)
    if (known == font) return *measures;
  auto measures = std::make_unique<TMeasures>();
  QFontMetricsF metrics(MeasureFont(font));
  for (int c = 32; c < 127; ++c) measures->Advances[c] = metrics.horizontalAdvance(QChar(c));
  measures->LineHeight = metrics.height();
  fonts.emplace_back(font, std::move(measures));
  return *fonts.back().second;
}

bool PlainAscii(std::string_view text) {
  for (char c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

}  // namespace

int32_t TextWidth(const TReportFont& font, std::string_view utf8) {
  if (PlainAscii(utf8)) {
    const auto& advances = MeasuresOf(font).Advances;
    double width = 0;
    for (char c : utf8) width += advances[static_cast<unsigned char>(c)];
    return static_cast<int32_t>(std::lround(width * MicronsPerPixel));
  }
  QFontMetricsF metrics(MeasureFont(font));
  double width = metrics.horizontalAdvance(
      QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  return static_cast<int32_t>(std::lround(width * MicronsPerPixel));
}

int32_t LineHeight(const TReportFont& font) {
  return static_cast<int32_t>(std::lround(MeasuresOf(font).LineHeight * MicronsPerPixel));
}

}  // namespace lumen::report
