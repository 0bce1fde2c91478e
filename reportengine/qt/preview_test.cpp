// The preview form on twelve generated pages, driven as a user would: paging,
// zoom, keys, wheel, outline, search and printing from it.
#include "reportengine/qt/preview.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <functional>

#include "reportengine/qt/qtdevices.h"
#include "reportengine/report_fixture.h"
#include "ui/testing/app.h"
#include "ui/testing/driver.h"

namespace lumen::report {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using ui::testing::TDriver;

// The widgets' application must come before the report fixture's plain one.
class TWidgetsApp : public ::testing::Environment {
 public:
  // Runs before the first suite starts, so EnsureGuiApplication in the report fixture finds an
  // application instance and returns without making a QGuiApplication, on which widgets could not
  // run.
  void SetUp() override { ui::testing::TestApp(); }
};
// The initialiser does the work while statics are set up, ahead of RUN_ALL_TESTS. GoogleTest takes
// ownership of the environment, so it must not be deleted here.
[[maybe_unused]] const auto* const WidgetsApp =
    ::testing::AddGlobalTestEnvironment(new TWidgetsApp);

// The cases below spell this count out ("12", "Page 1 of 12"), so a change here means changing
// them too.
constexpr int Pages = 12;

// Twelve A4 pages, each titled "Page: n" with a rule under it; the outline
// names every page.
TReportDocument TwelvePages(bool outlineAndSearch) {
  // Lengths are in thousandths of a millimetre: 210000 by 297000 is 210 by 297 mm.
  TReportDocument document;
  document.PaperWidth = 210000;
  document.PaperHeight = 297000;
  document.OutlineAndSearch = outlineAndSearch;
  for (int n = 1; n <= Pages; ++n) {
    TReportPage page;
    TPageText title;
    title.Left = 20000, title.Top = 20000, title.Width = 80000, title.Height = 6000;
    title.Text = "Page: " + std::to_string(n);
    title.Font.Size = 12;
    page.Texts.push_back(title);
    // The title's box ends at 20000 + 6000 = 26000, so the rule at 28000 runs 2 mm below it.
    page.Lines.push_back({20000, 28000, 190000, 28000, TLineStyle::Single});
    document.Pages.push_back(page);
    // Entry n - 1 points to page n, which the outline case relies on when it clicks a row.
    document.Outline.push_back({"Section " + std::to_string(n), n});
  }
  return document;
}

// Built from the viewer's own zoom, because the page-width and whole-page zooms depend on the size
// of the window and have no fixed number to compare with.
QString PercentText(const TfrmMyprevue& f) {
  return QString("%1 %").arg(f.ppViewer1->ZoomPercent());
}

// Replaces the box's text and commits it with Return. With an empty `text` nothing is typed, so
// Return lands on an empty box, which is a case of its own for the page and percentage boxes.
void EnterIn(TDriver& driver, QLineEdit* edit, const QString& text) {
  driver.Clear(edit);
  if (!text.isEmpty()) driver.Type(edit, text);
  driver.Key(edit, Qt::Key_Return);
}

// Hands the event straight to `target` and returns once it is handled. A notch is 120 in the angle
// delta, positive for scrolling up; the pixel delta is left null, so only the angle can move the
// view.
void WheelOn(QWidget* target, int delta) {
  const QPointF at(0, 0);
  QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
}

// The process id keeps test processes that run side by side from printing to, or removing, each
// other's file.
const std::filesystem::path PrintedFile =
    std::filesystem::temp_directory_path() / ("lumen_preview_" + std::to_string(getpid()) + ".pdf");

struct TPreviewCase {
  const char* Name;
  bool OutlineAndSearch;
  std::function<void(TDriver&, TfrmMyprevue&)> Script;
};

// GoogleTest finds this by argument lookup and shows the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const TPreviewCase& c, std::ostream* os) { *os << c.Name; }

class PreviewForm : public ::testing::TestWithParam<TPreviewCase> {
 protected:
  // Cases that expect no file depend on the one before having left none. Removing a file that does
  // not exist is no error.
  void TearDown() override { std::filesystem::remove(PrintedFile); }
};

// Output shows the form modally and returns only when it closes, so the script has to be handed to
// the driver beforehand and runs while Output is still waiting. The Escape at its end closes the
// form; the close is refused while a print is running, so a script must not finish in the middle
// of one.
TEST_P(PreviewForm, Behaves) {
  TDriver driver;
  // Without an argument the Print button gets the real dialog step, which the printing cases
  // answer through the driver.
  RegisterQtReportDevices();
  const TReportDocument document = TwelvePages(GetParam().OutlineAndSearch);
  driver.AnswerForm("TfrmMyprevue", [&](QDialog& dialog) {
    // The cast rests on the form name given to AnswerForm, as nothing else checks the type.
    auto& form = static_cast<TfrmMyprevue&>(dialog);
    GetParam().Script(driver, form);
    driver.Screenshot(&form, GetParam().Name);
    driver.Key(form.KeyEdit, Qt::Key_Escape);
  });
  std::unique_ptr<TReportDevice> screen = MakeReportDevice("Screen");
  ASSERT_NE(screen, nullptr);
  screen->Output(document, {});
}

// Each name also becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
const TPreviewCase Cases[] = {
    {"MaximisedAtPageWidth", false,
     [](TDriver&, TfrmMyprevue& f) {
       EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
       EXPECT_EQ(f.windowTitle(), "Print Preview");
       EXPECT_TRUE(f.spbPreviewWidth->isChecked());
       EXPECT_FALSE(f.spbPreviewWhole->isChecked());
       EXPECT_FALSE(f.spbPreview100Percent->isChecked());
       EXPECT_FALSE(f.spbAutoSearch->isVisible());
       EXPECT_FALSE(f.tvOutline->isVisible());
       EXPECT_EQ(f.mskPreviewPage->text(), "1");
       EXPECT_EQ(f.mskPreviewPercentage->text(), PercentText(f));
       // The page's width fills the area: no sideways scrolling, little spare.
       EXPECT_EQ(f.ppViewer1->horizontalScrollBar()->maximum(), 0);
       // Millimetres to inches to screen pixels, then scaled by the zoom: at 96 dpi and 100 % the
       // page is 210 / 25.4 * 96, about 794 pixels wide. Up to 40 pixels may stay unused beside
       // it.
       const double pagePixels = 210 / 25.4 * f.logicalDpiX() * f.ppViewer1->ZoomPercent() / 100;
       EXPECT_GT(pagePixels, f.ppViewer1->viewport()->width() - 40);
       EXPECT_EQ(f.StatusBar->currentMessage(), "Page 1 of 12");
     }},
    {"ZoomButtonsShowTheirPercentage", false,
     [](TDriver& d, TfrmMyprevue& f) {
       // Kept so that the last click can be shown to return to exactly the zoom the form opened
       // with.
       const int width = f.ppViewer1->ZoomPercent();
       d.Click(f.spbPreviewWhole);
       EXPECT_TRUE(f.spbPreviewWhole->isChecked());
       EXPECT_FALSE(f.spbPreviewWidth->isChecked());
       EXPECT_LT(f.ppViewer1->ZoomPercent(), width);
       EXPECT_EQ(f.mskPreviewPercentage->text(), PercentText(f));
       EXPECT_EQ(f.ppViewer1->verticalScrollBar()->maximum(), 0);  // all of the page shows
       d.Screenshot(&f, "whole page");
       d.Click(f.spbPreview100Percent);
       EXPECT_EQ(f.mskPreviewPercentage->text(), "100 %");
       EXPECT_TRUE(f.spbPreview100Percent->isChecked());
       EXPECT_FALSE(f.spbPreviewWhole->isChecked());
       d.Click(f.spbPreviewWidth);
       EXPECT_EQ(f.ppViewer1->ZoomPercent(), width);
       EXPECT_EQ(f.mskPreviewPercentage->text(), QString("%1 %").arg(width));
     }},
    {"KeysPageThrough", false,
     [](TDriver& d, TfrmMyprevue& f) {
       d.Key(f.KeyEdit, Qt::Key_End, Qt::ControlModifier);
       EXPECT_EQ(f.ppViewer1->Page(), 12);
       EXPECT_EQ(f.mskPreviewPage->text(), "12");
       d.Key(f.KeyEdit, Qt::Key_PageUp, Qt::ControlModifier);
       EXPECT_EQ(f.ppViewer1->Page(), 11);
       d.Key(f.KeyEdit, Qt::Key_Home, Qt::ControlModifier);
       EXPECT_EQ(f.mskPreviewPage->text(), "1");
       d.Key(f.KeyEdit, Qt::Key_PageDown, Qt::ControlModifier);
       EXPECT_EQ(f.mskPreviewPage->text(), "2");
       d.Key(f.KeyEdit, Qt::Key_PageDown);  // scrolls down by the visible height
       // The scroll starts from the top of page 2 and stops at the bar's end when less than a full
       // viewport is left, hence the smaller of the two. It must not turn the page.
       EXPECT_EQ(f.ppViewer1->verticalScrollBar()->value(),
                 std::min(f.ppViewer1->viewport()->height(),
                          f.ppViewer1->verticalScrollBar()->maximum()));
       EXPECT_EQ(f.ppViewer1->Page(), 2);
     }},
    {"PageButtons", false,
     [](TDriver& d, TfrmMyprevue& f) {
       d.Click(f.spbPreviewLast);
       EXPECT_EQ(f.mskPreviewPage->text(), "12");
       d.Click(f.spbPreviewNext);  // stays on the last
       EXPECT_EQ(f.mskPreviewPage->text(), "12");
       d.Click(f.spbPreviewPrior);
       EXPECT_EQ(f.mskPreviewPage->text(), "11");
       d.Click(f.spbPreviewFirst);
       d.Click(f.spbPreviewPrior);  // stays on the first
       EXPECT_EQ(f.mskPreviewPage->text(), "1");
     }},
    {"PageZeroGoesToTheFirst", false,
     [](TDriver& d, TfrmMyprevue& f) {
       EnterIn(d, f.mskPreviewPage, "5");
       EXPECT_EQ(f.ppViewer1->Page(), 5);
       EnterIn(d, f.mskPreviewPage, "0");
       EXPECT_EQ(f.ppViewer1->Page(), 1);
       EXPECT_EQ(f.mskPreviewPage->text(), "1");
     }},
    {"PageBeyondTheLastGoesToTheLast", false,
     [](TDriver& d, TfrmMyprevue& f) {
       EnterIn(d, f.mskPreviewPage, "99999");
       EXPECT_EQ(f.ppViewer1->Page(), 12);
       EXPECT_EQ(f.mskPreviewPage->text(), "12");
       EnterIn(d, f.mskPreviewPage, "");  // an empty box keeps the page
       EXPECT_EQ(f.mskPreviewPage->text(), "12");
     }},
    {"TypedPercentageRaisesTheZoomButtons", false,
     [](TDriver& d, TfrmMyprevue& f) {
       EnterIn(d, f.mskPreviewPercentage, "250");
       EXPECT_EQ(f.ppViewer1->ZoomPercent(), 250);
       EXPECT_EQ(f.mskPreviewPercentage->text(), "250 %");
       EXPECT_FALSE(f.spbPreviewWhole->isChecked());
       EXPECT_FALSE(f.spbPreviewWidth->isChecked());
       EXPECT_FALSE(f.spbPreview100Percent->isChecked());
       EXPECT_GT(f.ppViewer1->horizontalScrollBar()->maximum(), 0);
     }},
    {"PercentageHeldToItsLimits", false,
     [](TDriver& d, TfrmMyprevue& f) {
       // Zero is a number and is raised to the lower limit of 10, unlike the empty box below,
       // which falls back to 100.
       EnterIn(d, f.mskPreviewPercentage, "0");
       EXPECT_EQ(f.mskPreviewPercentage->text(), "10 %");
       EnterIn(d, f.mskPreviewPercentage, "");  // not a number: 100 %
       EXPECT_EQ(f.mskPreviewPercentage->text(), "100 %");
       EnterIn(d, f.mskPreviewPercentage, "999");
       EXPECT_EQ(f.ppViewer1->ZoomPercent(), 999);
     }},
    {"WheelNotchScrolls24Pixels", false,
     [](TDriver& d, TfrmMyprevue& f) {
       EnterIn(d, f.mskPreviewPercentage, "250");
       // Starting at 100 leaves room to move up: one notch gives 100 - 24 = 76, and the opposite
       // notch brings it back to 100. The 250 % zoom makes the page tall enough to scroll that
       // far.
       f.ppViewer1->verticalScrollBar()->setValue(100);
       WheelOn(f.KeyEdit, 120);
       EXPECT_EQ(f.ppViewer1->verticalScrollBar()->value(), 76);
       // The second notch goes to the viewport instead of KeyEdit, so both ways in must scroll by
       // the same amount.
       WheelOn(f.ppViewer1->viewport(), -120);
       EXPECT_EQ(f.ppViewer1->verticalScrollBar()->value(), 100);
     }},
    {"OutlineAndSearchGoToTheirPages", true,
     [](TDriver& d, TfrmMyprevue& f) {
       ASSERT_TRUE(f.tvOutline->isVisible());
       // Rows count from zero, so row 6 is "Section 7".
       d.ClickRow(f.tvOutline, 6);
       EXPECT_EQ(f.ppViewer1->Page(), 7);
       // The pages say "Page: 3", so the search has to ignore case. It also has to reach a page
       // before the current one, which is 7 here.
       EnterIn(d, f.edtSearch, "page: 3");
       EXPECT_EQ(f.ppViewer1->Page(), 3);
       EnterIn(d, f.edtSearch, "nowhere");
       EXPECT_EQ(f.ppViewer1->Page(), 3);
       EXPECT_THAT(f.StatusBar->currentMessage().toStdString(), HasSubstr("not found"));
     }},
    {"PrintsTheChosenPagesOnly", false,
     [](TDriver& d, TfrmMyprevue& f) {
       d.AnswerPrint(QString::fromStdString(PrintedFile.string()), 2, 3);
       d.Click(f.spbPreviewPrint);
       // The button reads "Cancel" during a print, so this and the enabled page box show that the
       // form has left its busy state.
       EXPECT_EQ(f.spbPreviewClose->text(), "Close");
       EXPECT_TRUE(f.mskPreviewPage->isEnabled());
       const std::string text =
           testing::RunProgram({"pdftotext", "-layout", PrintedFile.string(), "-"}).Output;
       EXPECT_THAT(text, HasSubstr("Page: 2"));
       EXPECT_THAT(text, HasSubstr("Page: 3"));
       // As a substring this would also match pages 10, 11 and 12, so one check rules out four
       // pages.
       EXPECT_THAT(text, Not(HasSubstr("Page: 1")));
       EXPECT_THAT(text, Not(HasSubstr("Page: 4")));
       EXPECT_THAT(testing::RunProgram({"pdfinfo", PrintedFile.string()}).Output,
                   ContainsRegex("Pages: +2\n"));
     }},
    {"CancelledPrintDialogPrintsNothing", false,
     [](TDriver& d, TfrmMyprevue& f) {
       d.AnswerPrint({});
       d.Click(f.spbPreviewPrint);
       EXPECT_FALSE(std::filesystem::exists(PrintedFile));
       EXPECT_EQ(f.spbPreviewClose->text(), "Close");
       EXPECT_TRUE(f.isVisible());
     }},
    {"EscapeMidPrintAborts", false,
     [](TDriver& d, TfrmMyprevue& f) {
       d.AnswerPrint(QString::fromStdString(PrintedFile.string()));
       // Both wait in the queue until the printing form looks for events.
       QString closeWhilePrinting;
       // Both variables start with values the checks below reject, so the case fails if the queued
       // call never runs.
       bool pageBoxWhilePrinting = true;
       // Queued ahead of the key, since events of equal priority are delivered in posting order:
       // the call reads the controls while the job is running, and only then does Escape cancel
       // it.
       QMetaObject::invokeMethod(
           &f,
           [&] {
             closeWhilePrinting = f.spbPreviewClose->text();
             pageBoxWhilePrinting = f.mskPreviewPage->isEnabled();
           },
           Qt::QueuedConnection);
       // The event queue takes ownership of the event and deletes it after delivery, so it has to
       // come from `new`.
       QCoreApplication::postEvent(f.KeyEdit,
                                   new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
       d.Click(f.spbPreviewPrint);
       EXPECT_EQ(closeWhilePrinting, "Cancel");
       EXPECT_FALSE(pageBoxWhilePrinting);
       EXPECT_FALSE(std::filesystem::exists(PrintedFile));
       EXPECT_TRUE(f.isVisible());  // Escape cancelled the job, not the form
       EXPECT_EQ(f.StatusBar->currentMessage(), "Printing cancelled");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, PreviewForm, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace lumen::report
