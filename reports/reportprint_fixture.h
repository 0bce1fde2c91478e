// The fixture of the tests that print a report through the report run into
// the page model: a company folder whose preferences name Syarikat Maju,
// the payroll date 31/03/2024, a work table for the data steps, and the
// printed documents with their lines; the PDF text of a run compared with a
// golden file, a run's spreadsheet read back. Included by tests only.
#pragma once

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "reportengine/device.h"
#include "reportengine/qt/qtdevices.h"
#include "reportengine/report_fixture.h"
#include "reports/repcon.h"
#include "reports/reports_fixture.h"

namespace lumen {

class ReportPrintTest : public ReportsDataTest {
 protected:
  void SetUp() override {
    ReportsDataTest::SetUp();
    if (HasFatalFailure()) return;
    Globals().gDataFolderVar = Folder;
    Globals().gPayrollDate = EncodeDate(2024, 3, 31);
    Globals().gTempTables[0] = "rptwork.dat";
    Sql("delete from prefer");
    Sql("insert into prefer (coname, conumber) values ('Syarikat Maju', '12345-A')");
  }
  void TearDown() override {
    Run.reset();
    Container.reset();
    if (Mod) Mod->tblPrefer.Close();
    report::RegisterReportDevice("Screen", nullptr);
    ReportsDataTest::TearDown();
  }
  struct TModel : report::TReportDevice {
    explicit TModel(std::vector<report::TReportDocument>& to) : To(to) {}
    void Output(const report::TReportDocument& document, const report::TDeviceJob&) override {
      To.push_back(document);
    }
    std::vector<report::TReportDocument>& To;
  };
  // Prints through the report run as the report form does.
  bool Print(const TReportCriteria& c) {
    if (!Container) {
      report::RegisterReportDevice("Screen", [this] { return std::make_unique<TModel>(Printed); });
      Mod->tblPrefer.Open();
      Container = std::make_unique<TfrmRepcon>(*Mod, *Qry, [](const std::string&) { return true; });
      Run = std::make_unique<TReportRun>(*Container);
    }
    const TReportResult result = Run->Run(c);
    EXPECT_EQ(result.Outcome, TRunOutcome::Printed)
        << result.Message << " " << testing::PrintToString(Shown->Texts("message"));
    return result.Outcome == TRunOutcome::Printed;
  }
  // The lines of the last printed document, all pages.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const auto& page : Printed.back().Pages)
      for (const std::string& line : report::testing::PageLines(page)) lines.push_back(line);
    return lines;
  }
  // Prints `c` into the PDF file `name` of the folder and compares its text
  // with the golden file `golden` (written anew with LUMEN_WRITE_GOLDEN).
  void ExpectPdfText(TReportCriteria c, const std::string& name, const std::string& golden) {
    report::RegisterQtReportDevices();
    c.Output = TReportOutput::File;
    c.FileName = Folder + "/" + name;
    ASSERT_TRUE(Print(c));
    const report::testing::TProgramRun text =
        report::testing::RunProgram({"pdftotext", "-layout", Folder + "/" + name + ".PDF", "-"});
    ASSERT_EQ(text.Exit, 0);
    const std::string path = std::string(LUMEN_REPORTS_GOLDEN_DIR) + "/" + golden;
    if (std::getenv("LUMEN_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << text.Output;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(text.Output, std::string(std::istreambuf_iterator<char>(in), {}));
  }

  // Prints `c` into the spreadsheet `name` of the folder: the XML of its
  // sheet and of its shared strings.
  struct TSheetXml {
    std::string Cells, Strings;
  };
  TSheetXml SpreadsheetOf(TReportCriteria c, const std::string& name) {
    c.Output = TReportOutput::File;
    c.FileName = Folder + "/" + name;
    EXPECT_EQ(Run->Run(c).Message, c.FileName + " created successfully");
    auto part = [&](const char* member) {
      const report::testing::TProgramRun run =
          report::testing::RunProgram({"unzip", "-p", c.FileName, member});
      EXPECT_EQ(run.Exit, 0) << member;
      return run.Output;
    };
    return {part("xl/worksheets/sheet1.xml"), part("xl/sharedStrings.xml")};
  }

  std::unique_ptr<TfrmRepcon> Container;
  std::unique_ptr<TReportRun> Run;
  std::vector<report::TReportDocument> Printed;
};

}  // namespace lumen
