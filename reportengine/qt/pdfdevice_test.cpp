/*
 * Prints reports through the PDFFile device and examines the files with pdftotext, pdfinfo and
 * pdffonts. The fixture prints a layout to one path in its temporary directory and keeps the
 * component, so a test can compare the file with the document it came from. Golden cases compare
 * the extracted text, paper cases the page size and embedded fonts, and the last test makes a
 * rename fail to see that an older file survives.
 */
#include "reportengine/qt/pdfdevice.h"
#include "reportengine/qt/qtdevices.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "engine/storage/filefaults.h"
#include "reportengine/component.h"
#include "reportengine/report_fixture.h"

namespace lumen::report::testing {
namespace {

using ::testing::HasSubstr;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so it shows up as
// a failed comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PdfDeviceTest : public ReportTest {
 protected:
  // The Qt devices are registered before a test prints, since Print picks its device by the name
  // "PDFFile".
  void SetUp() override {
    ReportTest::SetUp();
    RegisterQtReportDevices();
  }
  // Makes a fresh component for each call, replacing the one in Report, whose document stays
  // readable after printing. A second call in one test writes to the same path again.
  TPrintResult Print(const TReportLayout& layout) {
    Report = std::make_unique<TReportComponent>("ppTest", layout, "", Pipelines, Hooks);
    Report->SetDeviceType("PDFFile");
    Report->SetTextFileName(Output.string());
    // A fixed print date keeps anything printed from it the same from run to run.
    tolvan::TryEncodeDate(2026, 12, 13, Report->Options().PrintDate);
    return Report->Print();
  }
  // Returns the value pdfinfo prints after a key: the line "Pages:   2" gives "2" for "Pages". The
  // colon is part of the search and the padding spaces are skipped; a key that is not there gives
  // an empty string.
  std::string Info(const std::string& key) {
    TProgramRun info = RunProgram({"pdfinfo", Output.string()});
    size_t at = info.Output.find(key + ":");
    if (at == std::string::npos) return {};
    size_t value = info.Output.find_first_not_of(' ', at + key.size() + 1);
    return info.Output.substr(value, info.Output.find('\n', value) - value);
  }
  std::filesystem::path Output = Dir.Path() / "report.pdf";
  std::unique_ptr<TReportComponent> Report;
};

// A report printed to PDF and read back by pdftotext -layout, against the
// text kept in golden/<name>.txt (LUMEN_WRITE_GOLDEN=1 writes it afresh).
struct TGoldenCase {
  const char* Name;
  // Fills the fixture's table as well as building the layout, so it has to run inside the test and
  // not when the cases are listed.
  std::function<TReportLayout(ReportTest&)> Make;
};

class PdfGoldenTest : public PdfDeviceTest, public ::testing::WithParamInterface<TGoldenCase> {
 public:
  // Gives the layout functions, which are not members, a public way to fill the table.
  void Rows(const std::vector<TEmp>& rows) { EmpTable(rows); }
};

TEST_P(PdfGoldenTest, TheTextReadsBackAsTheGoldenText) {
  TReportLayout layout = GetParam().Make(*this);
  TPrintResult result = Print(layout);
  ASSERT_EQ(result.Outcome, TPrintOutcome::Written) << result.Reason;
  TProgramRun text = RunProgram({"pdftotext", "-layout", Output.string(), "-"});
  ASSERT_EQ(text.Exit, 0);
  std::string golden = std::string(LUMEN_REPORT_GOLDEN_DIR) + "/" + GetParam().Name + ".txt";
  // The stream is a temporary and closes at the end of this statement, so the read below sees the
  // complete file; in such a run the output is compared with itself.
  if (std::getenv("LUMEN_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text.Output;
  EXPECT_EQ(text.Output, ReadFile(golden));
}

TReportLayout NamedList(ReportTest& test) {
  // The cast holds because the test body passes itself as the ReportTest. The byte E9 alone is not
  // valid UTF-8, and the amounts cover a positive value, a negative fraction and zero.
  static_cast<PdfGoldenTest&>(test).Rows({{"E0001", "Jos\xE9 Tan", "D01", 1234.5},
                                          {"E0002", "Siti", "D01", -0.5},
                                          {"E0003", "Kumar", "D02", 0, true}});
  TReportLayout layout = ListLayout();
  layout.Detail.Stacks[0].Rows[0].Elements.push_back(DBText("name", "pEmp", "name", 100));
  layout.Detail.Stacks[0].Rows[0].Elements[1].Align = TAlign::Right;
  layout.Detail.Stacks[0].Rows[0].Elements[1].Width = Mm(30);
  layout.PageFooter = Band("footer", {Row(6, {Kind(TElementKind::PageNofN, "nofn", 0)})});
  return layout;
}

// Half-letter pages of departments, each with its total, and a grand total.
TReportLayout DepartmentTotals(ReportTest& test) {
  std::vector<ReportTest::TEmp> rows;
  for (int i = 1; i <= 30; ++i) {
    char eno[16];
    std::snprintf(eno, sizeof eno, "E%04d", i);
    // Rows 1 to 12 go to D01 and 13 to 30 to D02, so the amounts add up to 78,007.80 and
    // 387,038.70, together 465,046.50.
    rows.push_back({eno, "n", i <= 12 ? "D01" : "D02", 1000.10 * i});
  }
  static_cast<PdfGoldenTest&>(test).Rows(rows);
  TReportLayout layout = ListLayout();
  layout.Paper.Height = 139700;
  TReportGroup group;
  group.Name = "grpDept";
  group.Field = "dept";
  group.Header =
      Band("deptHeader",
           {Row(6, {Label("lblDept", "Department", 0, 25), DBText("dept", "pEmp", "dept", 25)})});
  // This sum carries the group's name; the grand total below, built the same way, carries none.
  TReportElement sum = Calc("deptSum", "pEmp", "amount", 60, "#,0.00;-#,0.00", "grpDept");
  sum.Align = TAlign::Right;
  group.Footer = Band("deptFooter", {Row(6, {Label("lblSum", "Department total", 0), sum})});
  layout.Groups.push_back(group);
  TReportElement total = Calc("total", "pEmp", "amount", 60, "#,0.00;-#,0.00");
  total.Align = TAlign::Right;
  layout.Summary = Band("summary", {Row(6, {Label("lblTotal", "Grand total", 0), total})});
  layout.Detail.Stacks[0].Rows[0].Elements[1].Align = TAlign::Right;
  layout.PageFooter = Band("footer", {Row(6, {Kind(TElementKind::PageNofN, "nofn", 0)})});
  return layout;
}

// The case name becomes part of the test name and also picks the golden file, so renaming a case
// means renaming its file.
INSTANTIATE_TEST_SUITE_P(Reports, PdfGoldenTest,
                         ::testing::Values(TGoldenCase{"list", NamedList},
                                           TGoldenCase{"departments", DepartmentTotals}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Width and Height are given in micrometres before any turning: the landscape case has the numbers
// of the portrait one and expects the sides swapped. Size is the text pdfinfo prints in points, as
// in 215,900 / 25,400 * 72 = 612.
struct TPaperCase {
  const char* Name;
  int32_t Width, Height;
  TOrientation Orientation;
  const char* Size;
};

class PdfPaperTest : public PdfDeviceTest, public ::testing::WithParamInterface<TPaperCase> {};

TEST_P(PdfPaperTest, PagesHaveTheLayoutsPaperAndEmbeddedFonts) {
  Employees(60);
  TReportLayout layout = ListLayout();
  layout.Paper.Width = GetParam().Width;
  layout.Paper.Height = GetParam().Height;
  layout.Paper.Orientation = GetParam().Orientation;
  TPrintResult result = Print(layout);
  ASSERT_EQ(result.Outcome, TPrintOutcome::Written) << result.Reason;
  EXPECT_EQ(Info("Pages"), std::to_string(Report->Document().Pages.size()));
  EXPECT_THAT(Info("Page size"), HasSubstr(GetParam().Size));
  TProgramRun fonts = RunProgram({"pdffonts", Output.string()});
  ASSERT_EQ(fonts.Exit, 0);
  EXPECT_THAT(fonts.Output, HasSubstr("LiberationSans"));
  std::istringstream lines(fonts.Output);
  std::string line;
  int listed = 0;
  while (std::getline(lines, line)) {
    if (line.find("Liberation") == std::string::npos) continue;
    ++listed;
    // The columns emb, sub and uni stand side by side, and the pattern needs a yes followed by two
    // more of them. A row reading "no yes yes" does not match.
    EXPECT_THAT(line, ::testing::ContainsRegex("yes +(yes|no) +(yes|no)")) << line;  // emb first
  }
  // Without this, a listing with no matching font would pass with nothing checked.
  EXPECT_GT(listed, 0);
}

INSTANTIATE_TEST_SUITE_P(Papers, PdfPaperTest,
                         ::testing::Values(TPaperCase{"Letter", 215900, 279400,
                                                      TOrientation::Portrait, "612 x 792 pts"},
                                           TPaperCase{"LetterLandscape", 215900, 279400,
                                                      TOrientation::Landscape, "792 x 612 pts"},
                                           TPaperCase{"HalfLetter", 215900, 139700,
                                                      TOrientation::Portrait, "612 x 396 pts"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PdfDeviceTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  Employees(3);
  std::ofstream(Output, std::ios::binary) << "old pdf";
  {
    // The fault lasts as long as this object, so the block ends before the final print, which has
    // to succeed.
    tolvan::TFileFaultScope fault(tolvan::TFileOp::Rename, 1);
    TPrintResult result = Print(ListLayout());
    EXPECT_EQ(result.Outcome, TPrintOutcome::Failed);
    EXPECT_THAT(result.Reason, HasSubstr("could not be written"));
  }
  EXPECT_EQ(ReadFile(Output), "old pdf");
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
  EXPECT_EQ(Print(ListLayout()).Outcome, TPrintOutcome::Written);
  // The PDF signature shows that the later print did replace the old text.
  EXPECT_EQ(ReadFile(Output).substr(0, 5), "%PDF-");
}

}  // namespace
}  // namespace lumen::report::testing
