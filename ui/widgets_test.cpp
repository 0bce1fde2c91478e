// The status panels with their gauge and the HTML label.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "ui/dialogs.h"
#include "ui/htmllabel.h"
#include "ui/statuspanels.h"
#include "ui/testing/driver.h"

namespace lumen::ui {
namespace {

TEST(StatusPanels, TheGaugeStaysHiddenUntilAProgressIsReported) {
  testing::TDriver driver;
  QWidget window;
  window.resize(500, 40);
  auto* bar = new TStatusPanels(&window);
  bar->resize(500, 24);
  const int user = bar->AddPanel(120, "User: ADMIN");
  const int folder = bar->AddPanel(0);
  bar->SetPanelText(folder, "/data/pay");
  // isVisible() is false while an ancestor is hidden, so the window must be shown before the
  // gauge's own state can be told.
  driver.Show(window);
  EXPECT_FALSE(bar->Gauge()->isVisible());
  bar->SetProgress(40);
  EXPECT_TRUE(bar->Gauge()->isVisible());
  EXPECT_EQ(bar->Gauge()->value(), 40);
  // A value past the end of the range is held at 100.
  bar->SetProgress(140);
  EXPECT_EQ(bar->Gauge()->value(), 100);
  EXPECT_EQ(bar->Panel(user)->width(), 120);
  EXPECT_EQ(bar->Panel(folder)->text(), "/data/pay");
  driver.Screenshot(&window, "progress shown");
  bar->HideProgress();
  EXPECT_FALSE(bar->Gauge()->isVisible());
}

// Inserted replaces the placeholder, and Html is the whole label text expected afterwards.
struct TEscapeCase {
  const char* Name;
  const char* Inserted;
  const char* Html;
};

class HtmlLabel : public ::testing::TestWithParam<TEscapeCase> {};

TEST_P(HtmlLabel, InsertedTextsAreEscaped) {
  testing::TDriver driver;
  THtmlLabel label;
  // Only the inserted text is escaped: the template's bold tags stay markup, while an ampersand in
  // the insert becomes an entity.
  label.SetHtmlWith("<b>MESSAGE</b>", "MESSAGE", GetParam().Inserted);
  EXPECT_EQ(label.text(), GetParam().Html);
}

// The generator returns Name as the test's suffix, which gtest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlLabel,
    ::testing::Values(TEscapeCase{"Plain", "Please wait", "<b>Please wait</b>"},
                      TEscapeCase{"Markup", "<i>x</i> & y", "<b>&lt;i&gt;x&lt;/i&gt; &amp; y</b>"},
                      TEscapeCase{"Quotes", "\"a\"", "<b>&quot;a&quot;</b>"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace lumen::ui

namespace lumen::ui {
namespace {

TEST(MessageBoxTitle, TheBoxIsWideEnoughForItsTitle) {
  testing::TDriver driver;
  QMessageBox box(QMessageBox::Warning, "LUMEN Payroll+", "Field cannot be blank", QMessageBox::Ok);
  // Measured before KeepTitleWhole() so that the assertion below can prove the box was too narrow
  // without it.
  const int before = box.sizeHint().width();
  KeepTitleWhole(box);
  // The title is measured in the box's font made bold. If it came to 110 pixels, the box would
  // have to start below 270 and end at 270 or more.
  QFont bold = box.font();
  bold.setBold(true);
  const int title = QFontMetrics(bold).horizontalAdvance("LUMEN Payroll+");
  ASSERT_LT(before, title + 160);  // the title would be cut without it
  EXPECT_GE(box.sizeHint().width(), title + 160);
}

}  // namespace
}  // namespace lumen::ui
