/*
 * Checks the font mapping, the error for a missing font file and the text measures against the
 * installed Liberation fonts. The measures are compared as ratios or within a tolerance, since
 * widths are rounded to whole micrometres.
 */
#include "reportengine/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "reportengine/report_fixture.h"
#include "reportengine/reporterror.h"

namespace lumen::report::testing {
namespace {

class FontsTest : public ::testing::Test {
 protected:
  // Qt needs its application object before fonts are loaded or measured.
  static void SetUpTestSuite() { EnsureGuiApplication(); }
};

TEST_F(FontsTest, LayoutFontsMapToLiberationFiles) {
  EXPECT_EQ(ReportFontFile({"Arial", 10, false, false}),
            "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
  EXPECT_EQ(ReportFontFile({"Courier New", 10, true, true}),
            "/usr/share/fonts/truetype/liberation/LiberationMono-BoldItalic.ttf");
  EXPECT_EQ(ReportFontFile({"Times New Roman", 10, false, true}),
            "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf");
  EXPECT_FALSE(IsKnownFont("Comic Sans"));
}

TEST_F(FontsTest, AMissingFontNamesItsFileAndThePackage) {
  tolvan::ScratchDir empty("fonts");
  try {
    // This loader does not look at the flag of LoadReportFonts, so it fails even when the fonts
    // are already loaded. The folder is joined as plain text and needs its closing slash. Arial
    // regular is tried first, hence the file named below.
    LoadReportFontsFrom(empty.Path().string() + "/");
    ADD_FAILURE() << "loaded";
  } catch (const TReportError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Font file " + empty.Path().string() +
                  "/LiberationSans-Regular.ttf cannot be loaded; install the package "
                  "fonts-liberation");
  }
}

TEST_F(FontsTest, WidthsGrowWithTheTextAndTheSize) {
  TReportFont small{"Arial", 10, false, false}, large{"Arial", 20, false, false};
  EXPECT_GT(TextWidth(small, "WWWW"), TextWidth(small, "iiii"));
  EXPECT_NEAR(TextWidth(large, "Payroll"), 2 * TextWidth(small, "Payroll"), 50);
  TReportFont mono{"Courier New", 10, false, false};
  EXPECT_EQ(TextWidth(mono, "WWWW"), TextWidth(mono, "iiii"));  // 6 points a character
  // Four characters of 6 points are 24 points, and 24 * 25400 / 72 gives 8466 micrometres in whole
  // numbers.
  EXPECT_NEAR(TextWidth(mono, "iiii"), 4 * 6 * 25400 / 72, 10);
  EXPECT_GT(LineHeight(large), LineHeight(small));
}

}  // namespace
}  // namespace lumen::report::testing
