// Form E's export from the run: the gathered year written as the employer
// and employee files instead of the printed list, refused or failed runs
// that keep the earlier files byte for byte, and one person under several
// employee records joined into one line.
#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>
#include <tuple>

#include "engine/base/helperprocess.h"
#include "engine/base/testsupport.h"
#include "reports/statutorylists_fixture.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class FormEExport : public StatutoryListsTest {
 protected:
  void SetUp() override {
    StatutoryListsTest::SetUp();
    if (HasFatalFailure()) return;
    Sql("update empdata set epassport='K 123-4567' where eno in ('B002', 'C003', 'E005')");
  }
  TReportResult Export() {
    TReportCriteria c;
    c.Tag = 800110;
    c.Year = 2024;
    c.ExportRequested = true;
    return Run->Run(c);
  }
  std::string Read(const std::string& name) const {
    const std::vector<uint8_t> bytes = tolvan::ReadFileBytes(fs::path(Folder) / name);
    return std::string(bytes.begin(), bytes.end());
  }
  // The fields of the employee file's line of `name`.
  std::vector<std::string> FieldsOf(const std::string& name) const {
    std::istringstream lines(Read(kPFile));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(name + "|")) continue;
      if (line.ends_with("\r")) line.pop_back();
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
      return fields;
    }
    return {};
  }
  void WriteEarlierFiles() {
    tolvan::WriteFileBytes(fs::path(Folder) / kMFile, {'o', 'l', 'd', '\r', '\n'});
    tolvan::WriteFileBytes(fs::path(Folder) / kPFile, {'o', 'l', 'd', 'P', '\n'});
  }
  void ExpectEarlierFilesKept() {
    EXPECT_EQ(Read(kMFile), "old\r\n");
    EXPECT_EQ(Read(kPFile), "oldP\n");
  }
  // No temporary file of the export is left beside the data.
  void ExpectNoStrayFile() {
    for (const auto& entry : fs::directory_iterator(Folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with("M123456708_2024.TXT") && name != kMFile) << name;
      EXPECT_FALSE(name.starts_with("P123456708_2024.TXT") && name != kPFile) << name;
    }
  }

  static constexpr const char* kMFile = "M123456708_2024.TXT";
  static constexpr const char* kPFile = "P123456708_2024.TXT";
};

TEST_F(FormEExport, WritesBothFilesInsteadOfPrinting) {
  WriteEarlierFiles();
  const TReportResult result = Export();
  ASSERT_EQ(result.Outcome, TRunOutcome::Exported) << result.Message;
  EXPECT_TRUE(Printed.empty());
  EXPECT_EQ(Read(kMFile), "123456708|Syarikat Maju|2024\r\n");
  EXPECT_THAT(Read(kPFile), HasSubstr("\r\nDevi|20345678090|900202101111|"));
  EXPECT_EQ(FieldsOf("Aminah binti Hassan").size(), 22u);
  EXPECT_EQ(result.Message, "The files " + std::string(kMFile) + " and " + kPFile +
                                " have been created successfully in " + Folder +
                                ".\r\nIf you are submitting manually, copy both files to a CD or "
                                "upload just the second file if submitting online.");
  EXPECT_EQ(Shown->Status, "Completed");
  ExpectNoStrayFile();
  // Without Export the same Tag prints the list and leaves the files alone.
  TReportCriteria print;
  print.Tag = 800110;
  print.Year = 2024;
  EXPECT_EQ(Run->Run(print).Outcome, TRunOutcome::Printed);
  EXPECT_EQ(Read(kMFile), "123456708|Syarikat Maju|2024\r\n");
  // With File chosen and no file name, Export still writes its own files.
  TReportCriteria toFile = print;
  toFile.ExportRequested = true;
  toFile.Output = TReportOutput::File;
  EXPECT_EQ(Run->Run(toFile).Outcome, TRunOutcome::Exported);
}

// A value the files cannot carry refuses the export before either file is
// touched; after the correction the files are written.
TEST_F(FormEExport, RefusedValuesKeepTheEarlierFiles) {
  const struct {
    const char* Name;
    const char* Change;
    const char* Undo;
    const char* Message;
  } cases[] = {
      {"bar in a name", "update empdata set ename='Chong|Wei' where eno='C003'",
       "update empdata set ename='Chong Wei' where eno='C003'",
       "Employee C003: the name holds a character the Form E file cannot carry"},
      {"no tax digits", "update prefer set coitaxno='SG -'",
       "update prefer set coitaxno='SG 1234567-08'",
       "The company's income tax number in Preferences has no digits"},
  };
  WriteEarlierFiles();
  for (const auto& c : cases) {
    Sql(c.Change);
    const TReportResult result = Export();
    EXPECT_EQ(result.Outcome, TRunOutcome::Failed) << c.Name;
    EXPECT_EQ(result.Message, c.Message) << c.Name;
    EXPECT_EQ(Shown->Status, "Error") << c.Name;
    ExpectEarlierFilesKept();
    ExpectNoStrayFile();
    Sql(c.Undo);
  }
  EXPECT_EQ(Export().Outcome, TRunOutcome::Exported);
  EXPECT_EQ(Read(kMFile), "123456708|Syarikat Maju|2024\r\n");
}

// A table another workstation holds, or a file that cannot be replaced,
// stops the export with the reason; nothing changes, and once the obstacle
// is gone the export works.
TEST_F(FormEExport, ObstaclesKeepTheEarlierFiles) {
  WriteEarlierFiles();
  {
    tolvan::THelper other(LUMEN_HELPER_SESSIONDRIVER_HELPER);
    ASSERT_EQ(other.Ask("open " + Folder), "ok");
    ASSERT_EQ(other.Ask("exclusive tp1d"), "ok");
    const TReportResult result = Export();
    EXPECT_EQ(result.Outcome, TRunOutcome::Failed);
    EXPECT_THAT(result.Message, HasSubstr("'tp1d'"));
    EXPECT_EQ(Shown->Status, "Error");
    ExpectEarlierFilesKept();
    other.Ask("quit");
  }
  // A folder in the employee file's place: the file cannot be replaced.
  fs::remove(fs::path(Folder) / kPFile);
  fs::create_directory(fs::path(Folder) / kPFile);
  const TReportResult result = Export();
  EXPECT_EQ(result.Outcome, TRunOutcome::Failed);
  EXPECT_THAT(result.Message,
              HasSubstr("The export process did not complete successfully. Please check that "
                        "you have enough disk space and try again\r\n"));
  EXPECT_EQ(Shown->Status, "Error");
  EXPECT_EQ(Read(kMFile), "old\r\n");
  ExpectNoStrayFile();
  fs::remove(fs::path(Folder) / kPFile);
  EXPECT_EQ(Export().Outcome, TRunOutcome::Exported);
  EXPECT_EQ(Read(kMFile), "123456708|Syarikat Maju|2024\r\n");
  EXPECT_EQ(FieldsOf("Devi").size(), 22u);
}

// The year of one employee gathered from his pay rows, monthly benefits and
// TP1 declarations gives the line of the golden employee file, and the
// employer file as golden.
TEST_F(FormEExport, TheGatheredYearGivesTheGoldenLines) {
  Sql("update prefer set coitaxno='E 9123456-07', coname='Syarikat Ujian Sdn. Bhd.'");
  const int32_t worker = Append("empdata", {{"eno", "W001"},
                                            {"ename", "Worker A"},
                                            {"eitaxno", "SG10234567080"},
                                            {"enewicno", "850101-14-5678"},
                                            {"emstatus", "Married"},
                                            {"ewifework", "False"},
                                            {"estatus", "2"},
                                            {"enumchild", "2"},
                                            {"enumchildamt", "4000"},
                                            {"ejoin", "2019-02-01"}});
  for (int month = 1; month <= 12; ++month) {
    TFields pay = {{"basic", "2750"},
                   {"zakat", "50"},
                   {"pcbdeduct", "100"},
                   {"eeepf", "330"},
                   {"eesocso", "19.75"}};
    if (month == 6) pay["comm"] = "1000";
    if (month == 12) pay["bonus"] = "2000";
    Pay(worker, std::to_string(202300 + month), pay);
  }
  const std::string erecno = std::to_string(worker);
  Append("eaben", {{"erecno", erecno},
                   {"year", "2023"},
                   {"monthyear", "202301"},
                   {"carnfuel", "500"},
                   {"residence", "600"},
                   {"residadd", "No. 5 Jalan Mawar"}});
  Append("eaben", {{"erecno", erecno},
                   {"year", "2023"},
                   {"monthyear", "202302"},
                   {"carnfuel", "500"},
                   {"vola", "150"}});
  auto code = [this](const std::string& which) {
    const std::string found = Value("select min(record) from taxallow where code='" + which + "'");
    if (!found.empty() && found != "NULL") return found;
    return std::to_string(Append("taxallow", {{"code", which}}));
  };
  auto tp1 = [this, &erecno](const char* type) {
    return std::to_string(
        Append("tp1", {{"erecno", erecno}, {"monthyear", "202312"}, {"type", type}}));
  };
  const std::string reliefs = tp1("tp1"), exempt = tp1("taxex");
  for (const auto& [declaration, allowance, amount] :
       {std::tuple{reliefs, code("LIFEINSURANCE"), "1000"},
        std::tuple{reliefs, code("ZAKATREBATE"), "120"},
        std::tuple{exempt, code("PARKING"), "300"}})
    Append("tp1d", {{"tp1recno", declaration}, {"allowrecno", allowance}, {"amt", amount}});

  TReportCriteria c;
  c.Tag = 800110;
  c.Year = 2023;
  c.ExportRequested = true;
  const TReportResult result = Run->Run(c);
  ASSERT_EQ(result.Outcome, TRunOutcome::Exported) << result.Message;
  const auto golden = [](const std::string& name) {
    const std::vector<uint8_t> bytes =
        tolvan::ReadFileBytes(fs::path(LUMEN_REPORTS_GOLDEN_DIR) / name);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(Read("M912345607_2023.TXT"), golden("M912345607_2023.TXT"));
  const std::string workerA = golden("P912345607_2023.TXT");
  EXPECT_EQ(Read("P912345607_2023.TXT"), workerA.substr(0, workerA.find("\r\n") + 2));
}

// One person under several employee records becomes one line: the largest
// number of children and child relief (not their sum), no end date while
// one of the records is still employed, else the latest leaving date; the
// benefits of every month of the year and the zakat of every pay row add up.
TEST_F(FormEExport, JoinedRecordsAndMonthlyBenefits) {
  Sql("update empdata set emstatus='Married', enumchild=2, enumchildamt=4000 where eno='D004'");
  const int32_t devi = std::stoi(Value("select record from empdata where eno='D004'"));
  const int32_t deviAgain = Append("empdata", {{"eno", "F006"},
                                               {"ename", "Devi"},
                                               {"enewicno", "900202-10-1111"},
                                               {"emstatus", "Married"},
                                               {"enumchild", "1"},
                                               {"enumchildamt", "2000"},
                                               {"eleft", "2024-03-31"}});
  Pay(deviAgain, "202403", {{"basic", "500"}, {"zakat", "20.25"}});
  Sql("update payin set zakat=30 where erecno=" + std::to_string(devi));
  // Gopal left both records, the second later.
  for (const auto& [eno, left, month] :
       {std::tuple{"G007", "2024-02-29", "202401"}, std::tuple{"H008", "2024-08-15", "202404"}}) {
    const int32_t gopal = Append("empdata", {{"eno", eno},
                                             {"ename", "Gopal"},
                                             {"enewicno", "770303-07-7777"},
                                             {"ejoin", "2023-01-02"},
                                             {"eleft", left}});
    Pay(gopal, month, {{"basic", "1000"}});
  }
  const std::string aminah = Value("select record from empdata where eno='A001'");
  Append("eaben", {{"erecno", aminah},
                   {"year", "2024"},
                   {"monthyear", "202401"},
                   {"carnfuel", "500"},
                   {"residence", "600"}});
  Append("eaben", {{"erecno", aminah},
                   {"year", "2024"},
                   {"monthyear", "202402"},
                   {"carnfuel", "500"},
                   {"vola", "150"}});
  ASSERT_EQ(Export().Outcome, TRunOutcome::Exported);

  const std::vector<std::string> devis = FieldsOf("Devi");
  ASSERT_EQ(devis.size(), 22u);
  EXPECT_EQ(devis[5], "31-12-2025");
  EXPECT_EQ(devis[7], "2");
  EXPECT_EQ(devis[8], "4000");
  EXPECT_EQ(devis[9], "6500");
  EXPECT_EQ(devis[17], "50.25");  // 30 in May and 20.25 in March
  const std::vector<std::string> gopal = FieldsOf("Gopal");
  ASSERT_EQ(gopal.size(), 22u);
  EXPECT_EQ(gopal[5], "15-08-2024");
  EXPECT_EQ(gopal[9], "2000");
  const std::vector<std::string> aminahs = FieldsOf("Aminah binti Hassan");
  ASSERT_EQ(aminahs.size(), 22u);
  EXPECT_EQ(aminahs[10], "1000");  // car and fuel of January and February
  EXPECT_EQ(aminahs[11], "750");   // living accommodation of both months
}

}  // namespace
}  // namespace lumen
