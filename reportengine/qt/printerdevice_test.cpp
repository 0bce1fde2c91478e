/*
 * Runs whole reports through the "Printer" device, with a registered step standing in for the
 * print dialog that points the printer at a PDF file in the scratch directory. The results are
 * judged from outside, by reading the file with pdftotext and pdfinfo or by checking that it is
 * absent or unchanged. The step stays registered after a print and refers to the test's state, so
 * TearDown has to take it away.
 */
#include "reportengine/qt/printerdevice.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "engine/storage/filefaults.h"
#include "reportengine/component.h"
#include "reportengine/qt/qtdevices.h"
#include "reportengine/report_fixture.h"

namespace lumen::report::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Prints to a PDF-file printer, as a user would pick one in the print dialog.
class PrinterDeviceTest : public ReportTest {
 protected:
  // The registered dialog step refers to this test's state.
  void TearDown() override {
    RegisterReportDevice("Printer", nullptr);
    ReportTest::TearDown();
  }
  // Zeros leave the print range alone, so all pages print; `accept` is the dialog's answer. The
  // numbers are captured by value because the registered step outlives this call.
  TPrintResult Print(int from, int to, bool accept = true) {
    RegisterQtReportDevices([=, this](QPrinter& printer, const TReportDocument&) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(Output.string()));
      if (from > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from, to);
      }
      return accept;
    });
    Report = std::make_unique<TReportComponent>("ppTest", ListLayout(), "", Pipelines, Hooks);
    Report->SetDeviceType("Printer");
    return Report->Print();
  }
  std::filesystem::path Output = Dir.Path() / "printed.pdf";
  std::unique_ptr<TReportComponent> Report;
};

TEST_F(PrinterDeviceTest, OnlyTheChosenPagesArePrinted) {
  // At 49 rows a page, 197 employees put one row on a fifth page.
  Employees(49 * 4 + 1);  // five pages
  TPrintResult result = Print(2, 3);
  ASSERT_EQ(result.Outcome, TPrintOutcome::Written) << result.Reason;
  TProgramRun text = RunProgram({"pdftotext", "-layout", Output.string(), "-"});
  EXPECT_THAT(text.Output, HasSubstr("Page: 2"));
  EXPECT_THAT(text.Output, HasSubstr("Page: 3"));
  EXPECT_THAT(text.Output, Not(HasSubstr("Page: 1")));
  EXPECT_THAT(text.Output, Not(HasSubstr("Page: 4")));
  EXPECT_THAT(RunProgram({"pdfinfo", Output.string()}).Output,
              ::testing::ContainsRegex("Pages: +2\n"));
}

TEST_F(PrinterDeviceTest, ADeclinedDialogPrintsNothing) {
  Employees(3);
  EXPECT_EQ(Print(0, 0, false).Outcome, TPrintOutcome::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(Output));
}

TEST_F(PrinterDeviceTest, ACancelMidPrintAbortsAndLeavesNoFile) {
  Employees(49 * 4);
  ReportTest::Run(ListLayout());  // warm the fonts
  // Generation takes 49 * 4 + 4 = 200 polls, and two more let pages 1 and 2 print. Poll 203,
  // before page 3, is the first to answer true.
  int polls = 0;
  // Shows that the cancel came after the printer was chosen and not during generation.
  bool printing = false;
  RegisterQtReportDevices([&](QPrinter& printer, const TReportDocument&) {
    printing = true;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(Output.string()));
    return true;
  });
  TReportComponent report("ppTest", ListLayout(), "", Pipelines, Hooks);
  report.SetDeviceType("Printer");
  // Generation polls once per row and page; the printer once per page.
  report.Options().Cancelled = [&] { return ++polls > 49 * 4 + 4 + 2; };
  TPrintResult result = report.Print();
  EXPECT_EQ(result.Outcome, TPrintOutcome::Cancelled);
  EXPECT_TRUE(printing);
  EXPECT_FALSE(std::filesystem::exists(Output));
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
}

TEST_F(PrinterDeviceTest, AFailedPrintToAnExistingPdfFileKeepsIt) {
  Employees(3);
  std::ofstream(Output, std::ios::binary) << "kept";
  {
    // Fails the first rename inside these braces. The fault is gone again before the file is read
    // back.
    tolvan::TFileFaultScope fault(tolvan::TFileOp::Rename, 1);
    EXPECT_EQ(Print(0, 0).Outcome, TPrintOutcome::Failed);
  }
  std::ifstream in(Output, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

}  // namespace
}  // namespace lumen::report::testing
