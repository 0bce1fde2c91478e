/*
 * Prints small reports through the component and checks what reaches the disk or the device. The
 * spreadsheet tests unzip the written workbook and compare its cells by address, value and number
 * format. The failure and cancel tests check that no new or half-written file is left, then print
 * again with the same component to show that nothing of the bad run remains. The device tests
 * register their own types in the process-wide table and empty those entries when done.
 */
#include "reportengine/component.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "engine/storage/filefaults.h"
#include "reportengine/device.h"
#include "reportengine/report_fixture.h"

namespace lumen::report::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reads in binary so that the comparison is byte for byte; a file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A cell of the first sheet as "s:text", "n:value@format" (format code of
// its style, empty for none).
using TSheet = std::map<std::string, std::string>;

// Resolves a cell through the workbook's indirections: a text cell holds an index into the shared
// strings, and a number cell holds a style index that leads to a format id and from there to the
// format code. Needs the unzip program.
TSheet ReadSheet(const std::string& path) {
  TProgramRun sheet = RunProgram({"unzip", "-p", path, "xl/worksheets/sheet1.xml"});
  TProgramRun strings = RunProgram({"unzip", "-p", path, "xl/sharedStrings.xml"});
  TProgramRun styles = RunProgram({"unzip", "-p", path, "xl/styles.xml"});
  EXPECT_EQ(sheet.Exit, 0);
  std::vector<std::string> shared;
  std::regex si("<si><t(?: [^>]*)?>([^<]*)</t></si>");
  for (std::sregex_iterator it(strings.Output.begin(), strings.Output.end(), si), end; it != end;
       ++it)
    shared.push_back((*it)[1]);
  std::map<std::string, std::string> numFmts;  // numFmtId -> code
  std::regex fmt("<numFmt numFmtId=\"(\\d+)\" formatCode=\"([^\"]*)\"");
  // Quotes inside the formatCode attribute are written as &quot; and are turned back here, so that
  // tests can compare plain masks.
  for (std::sregex_iterator it(styles.Output.begin(), styles.Output.end(), fmt), end; it != end;
       ++it)
    numFmts[(*it)[1]] = std::regex_replace(std::string((*it)[2]), std::regex("&quot;"), "\"");
  std::vector<std::string> xfFormats;  // style index -> format code
  // The search starts at cellXfs because the cellStyleXfs list before it also holds xf elements.
  // Counting those would shift the indexes that the cells' s attributes refer to.
  size_t cellXfs = styles.Output.find("<cellXfs");
  std::regex xf("<xf numFmtId=\"(\\d+)\"");
  // A format id without a numFmt entry, such as a built-in one, still adds an empty string, so
  // that positions stay equal to style indexes.
  for (std::sregex_iterator it(styles.Output.begin() + long(cellXfs), styles.Output.end(), xf), end;
       it != end; ++it)
    xfFormats.push_back(numFmts.count((*it)[1]) ? numFmts[(*it)[1]] : "");
  TSheet cells;
  // Matches only cells that hold a value, so an empty styled cell does not count towards the size
  // of the sheet.
  std::regex cell("<c r=\"([A-Z]+\\d+)\"(?: s=\"(\\d+)\")?(?: t=\"(\\w+)\")?><v>([^<]*)</v></c>");
  for (std::sregex_iterator it(sheet.Output.begin(), sheet.Output.end(), cell), end; it != end;
       ++it) {
    std::string style = (*it)[2];
    if ((*it)[3] == "s") {
      // at() throws on an index past the shared strings, which fails the test instead of inventing
      // a text.
      cells[(*it)[1]] = "s:" + shared.at(std::stoul((*it)[4]));
    } else {
      std::string format = style.empty() ? "" : xfFormats.at(std::stoul(style));
      cells[(*it)[1]] = "n:" + std::string((*it)[4]) + "@" + format;
    }
  }
  return cells;
}

class ComponentTest : public ReportTest {
 protected:
  // Replaces the component of an earlier call, so a reference returned before is dead afterwards.
  // The component keeps references to the fixture's Pipelines and Hooks, so hooks registered after
  // this call are still found. The fixed print date makes the expected date cell the same on any
  // day.
  TReportComponent& Component(TReportLayout layout, const std::string& device = "ExcelFile") {
    Report = std::make_unique<TReportComponent>("ppTest", std::move(layout), "", Pipelines, Hooks);
    Report->SetDeviceType(device);
    Report->SetTextFileName(Output.string());
    tolvan::TryEncodeDate(2026, 12, 13, Report->Options().PrintDate);
    return *Report;
  }
  // Looks for names containing ".tmp-" in the output's own folder.
  bool NoTemporaryFiles() const {
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
    return true;
  }
  std::filesystem::path Output = Dir.Path() / "report.xlsx";
  std::unique_ptr<TReportComponent> Report;
};

TEST_F(ComponentTest, TheSpreadsheetHasARowPerPrintedRowNumbersWithTheirMaskAndDates) {
  Employees(60);
  TReportLayout layout = ListLayout();
  layout.PageFooter = Band("footer", {Row(6, {Kind(TElementKind::PageNofN, "nofn", 0)})});
  TReportElement var = Kind(TElementKind::Variable, "hookText", 120);
  var.OnGetText = "Rm";
  layout.Summary =
      Band("summary", {Row(6, {Calc("total", "pEmp", "amount", 60, "#,0.00;-#,0.00"), var})});
  // The hook reads the total while the summary is generated, so D62 shows that the calculation is
  // complete by then.
  Hooks.RegisterText("Rm", [](TReportContext& ctx, std::string& text) {
    text = "RM" + ctx.CalcValue("total").ToFixed(2);
  });
  TPrintResult result = Component(layout).Print();
  ASSERT_EQ(result.Outcome, TPrintOutcome::Written) << result.Reason;
  TSheet sheet = ReadSheet(Output.string());
  // Columns by X position: 0 mm A, 12 mm B, 60 mm C, 120 mm D.
  EXPECT_EQ(sheet["A1"], "s:Date:");
  // Dates are stored as spreadsheet day numbers: 1 January 2026 is 46023, and 13 December is 346
  // days later, 46369.
  EXPECT_EQ(sheet["B1"], "n:46369@dd/mm/yyyy");
  EXPECT_EQ(sheet["D1"], "s:Page: 1");
  EXPECT_EQ(sheet["A2"], "s:E0001");
  EXPECT_EQ(sheet["C2"], "n:0.1@#,##0.00");
  // Row 1 is the header and rows 2 to 61 are the 60 employees, which puts the summary in row 62.
  EXPECT_EQ(sheet["A61"], "s:E0060");  // the second page's header is not repeated
  EXPECT_EQ(sheet["C62"], "n:6@#,##0.00;-#,##0.00");
  EXPECT_EQ(sheet["D62"], "s:RM6.00");
  // Three header cells, two for each of 60 employees and two in the summary. The exact count would
  // also catch a repeated header or a stray footer.
  EXPECT_EQ(sheet.size(), 3u + 120u + 2u);  // no page footers
  EXPECT_TRUE(NoTemporaryFiles());
}

// Both stacks start at the top of the band, so their first rows share sheet row 1 and their second
// rows share row 2. The X positions 0 and 80 mm become columns A and B.
TEST_F(ComponentTest, TheSpreadsheetKeepsStacksSideBySide) {
  EmpTable({{"E1", "n", "D", 9.8}});
  TReportLayout layout = Layout("pEmp");
  TReportBand band;
  band.Name = "detail";
  band.Stacks = {
      {{Row(5, {Label("basic", "Basic", 0, 30)}), Row(5, {Label("allow", "Allow", 0, 30)})}},
      {{Row(5, {Label("epf", "EPF", 80, 30)}),
        Row(5, {DBText("amount", "pEmp", "amount", 80, "#,0.00")})}}};
  layout.Detail = band;
  TPrintResult result = Component(layout).Print();
  ASSERT_EQ(result.Outcome, TPrintOutcome::Written) << result.Reason;
  TSheet sheet = ReadSheet(Output.string());
  EXPECT_EQ(sheet["A1"], "s:Basic");
  EXPECT_EQ(sheet["B1"], "s:EPF");
  EXPECT_EQ(sheet["A2"], "s:Allow");
  // The amount is the number nearest 9.80, with its mask as number format.
  ASSERT_EQ(sheet["B2"].substr(0, 2), "n:");
  // Compared as a number because the digits written for 9.8 may be longer; stod stops at the "@"
  // before the format.
  EXPECT_EQ(std::stod(sheet["B2"].substr(2)), 9.8);
  EXPECT_EQ(sheet["B2"].substr(sheet["B2"].find('@')), "@#,##0.00");
  EXPECT_EQ(sheet.size(), 4u);
}

// Spoil changes the layout or the hooks so that the print must fail, and Reason is the whole
// message expected.
struct TFailCase {
  const char* Name;
  std::function<void(TReportLayout&, TReportHooks&)> Spoil;
  const char* Reason;
};

class ComponentFailTest : public ComponentTest, public ::testing::WithParamInterface<TFailCase> {};

// The same component prints the spoiled layout and then the good one, so a leftover of the failure
// would show in the second print.
TEST_P(ComponentFailTest, AFailedPrintWritesNoFileAndTheNextPrintWorks) {
  Employees(3);
  TReportLayout good = ListLayout();
  // Spoiled as a copy, so that the good layout is there for the second print.
  TReportLayout bad = good;
  GetParam().Spoil(bad, Hooks);
  TReportComponent& report = Component(bad);
  TPrintResult result = report.Print();
  EXPECT_EQ(result.Outcome, TPrintOutcome::Failed);
  EXPECT_EQ(result.Reason, GetParam().Reason);
  EXPECT_FALSE(std::filesystem::exists(Output));
  EXPECT_TRUE(NoTemporaryFiles());
  report.SetLayout(good);
  report.Reset();
  EXPECT_EQ(report.Print().Outcome, TPrintOutcome::Written);
  EXPECT_TRUE(std::filesystem::exists(Output));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ComponentFailTest,
    ::testing::Values(TFailCase{"ThrowingHook",
                                [](TReportLayout& l, TReportHooks& h) {
                                  // Element 1 of the detail row is "amount", which the message
                                  // must name together with the hook and the text of its
                                  // exception.
                                  l.Detail.Stacks[0].Rows[0].Elements[1].OnGetText = "Boom";
                                  h.RegisterText("Boom", [](TReportContext&, std::string&) {
                                    throw std::runtime_error("division by zero");
                                  });
                                },
                                "Hook \"Boom\" of element \"amount\" failed: division by zero"},
                      TFailCase{"MissingField",
                                [](TReportLayout& l, TReportHooks&) {
                                  l.Detail.Stacks[0].Rows[0].Elements[0].Field = "enoo";
                                },
                                "Element \"eno\": no field \"enoo\" in pipeline \"pEmp\""},
                      TFailCase{"BandFitsNoPage",
                                [](TReportLayout& l, TReportHooks&) {
                                  l.Detail.Stacks[0].Rows[0].Height = Mm(300);
                                },
                                "Band \"detail\" is taller than the page"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ComponentTest, AFailedWriteKeepsTheOldFileByteForByte) {
  Employees(3);
  TReportComponent& report = Component(ListLayout());
  std::ofstream(Output, std::ios::binary) << "the old report";
  // Two points of failure: the flush of the new content, and the rename that would put it in the
  // old file's place.
  for (tolvan::TFileOp op : {tolvan::TFileOp::Flush, tolvan::TFileOp::Rename}) {
    // The fault lasts for one pass of the loop, so the print after the loop can succeed.
    tolvan::TFileFaultScope fault(op, 1);
    TPrintResult result = report.Print();
    EXPECT_EQ(result.Outcome, TPrintOutcome::Failed);
    EXPECT_THAT(result.Reason, HasSubstr("File " + Output.string() + " could not be written"));
    EXPECT_EQ(ReadFile(Output), "the old report");
    EXPECT_TRUE(NoTemporaryFiles());
  }
  EXPECT_EQ(report.Print().Outcome, TPrintOutcome::Written);
  EXPECT_NE(ReadFile(Output), "the old report");
}

TEST_F(ComponentTest, ACancelledPrintWritesNothing) {
  // Enough rows for a second page, since the cancel is given when the progress call reports page
  // 2.
  Employees(200);
  TReportComponent& report = Component(ListLayout());
  report.Options().OnProgress = [&](int, int page) {
    if (page == 2) report.Cancel();
  };
  TPrintResult result = report.Print();
  EXPECT_EQ(result.Outcome, TPrintOutcome::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(Output));
  // Without this the next print would cancel itself again. Reset is not called: Print must have
  // cleared the request on its own.
  report.Options().OnProgress = nullptr;
  EXPECT_EQ(report.Print().Outcome, TPrintOutcome::Written);
}

// A device that counts the pages it is given, with the cap it asks for.
struct TCountingDevice : TReportDevice {
  // The count goes to a variable of the test, because Print destroys the device before it returns.
  TCountingDevice(int cap, size_t& pages) : Cap(cap), Pages(pages) {}
  void Output(const TReportDocument& document, const TDeviceJob&) override {
    Pages = document.Pages.size();
  }
  int MaxPages() const override { return Cap; }
  int Cap;
  size_t& Pages;
};

TEST_F(ComponentTest, OnlyADeviceThatAsksForACapHasOne) {
  // A page per row: more pages than the old fixed cap of 10,000.
  Employees(10001);
  TReportLayout layout = Layout("pEmp");
  // Rows of 200 mm leave room for one on a page, so 10,001 employees give 10,001 pages.
  layout.Detail = Band("detail", {Row(200, {DBText("eno", "pEmp", "eno", 0)})});
  size_t pages = 0;
  RegisterReportDevice("Counting", [&] { return std::make_unique<TCountingDevice>(0, pages); });
  TReportComponent& report = Component(layout, "Counting");
  TPrintResult result = report.Print();
  EXPECT_EQ(result.Outcome, TPrintOutcome::Written) << result.Reason;
  EXPECT_EQ(pages, 10001u);
  // Registering again replaces the factory. The new cap of 3 applies because the first print left
  // MaxPages in the component's options at 0.
  RegisterReportDevice("Counting", [&] { return std::make_unique<TCountingDevice>(3, pages); });
  result = report.Print();
  EXPECT_EQ(result.Outcome, TPrintOutcome::Failed);
  EXPECT_EQ(result.Reason, "The report has more than 3 pages");
  // The table outlives the test, and the factory holds a reference to the local `pages`.
  RegisterReportDevice("Counting", nullptr);
}

// A device that keeps the pages with the report, as the screen does.
struct TKeepingDevice : TReportDevice {
  void Output(const TReportDocument&, const TDeviceJob&) override {}
};

TEST_F(ComponentTest, PrintingTwiceGivesEqualPagesAndAnUnknownDeviceFails) {
  Employees(80, 30);
  RegisterReportDevice("Keeping", [] { return std::make_unique<TKeepingDevice>(); });
  TReportComponent& report = Component(ListLayout(), "Keeping");
  report.SetPasses(2);
  ASSERT_EQ(report.Print().Outcome, TPrintOutcome::Written);
  // A copy, because Document() returns a reference to what the next print overwrites.
  TReportDocument first = report.Document();
  ASSERT_FALSE(first.Pages.empty());
  ASSERT_EQ(report.Print().Outcome, TPrintOutcome::Written);
  EXPECT_EQ(report.Document(), first);
  // The spreadsheet takes the pages apart as it writes: the report keeps
  // none beside the workbook.
  report.SetDeviceType("ExcelFile");
  ASSERT_EQ(report.Print().Outcome, TPrintOutcome::Written);
  EXPECT_TRUE(std::filesystem::exists(Output));
  EXPECT_TRUE(report.Document().Pages.empty());
  RegisterReportDevice("Keeping", nullptr);
  report.SetDeviceType("Plotter");
  TPrintResult result = report.Print();
  EXPECT_EQ(result.Outcome, TPrintOutcome::Failed);
  EXPECT_EQ(result.Reason, "No output device \"Plotter\"");
}

}  // namespace
}  // namespace lumen::report::testing
