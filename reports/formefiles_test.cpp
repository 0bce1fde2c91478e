// Form E's employer and employee files: the exact lines against golden
// files, the field rules, the checks that refuse before any file is touched,
// and failed writes that keep the earlier files byte for byte.
#include "reports/defs/formefiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <locale>

#include "core/filehelpers.h"
#include "engine/base/testsupport.h"
#include "engine/storage/filefaults.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using tolvan::Currency;
using tolvan::EncodedDate;

// Amounts are given as decimal text, so the tests state the exact sen and hold no floating-point
// literals.
Currency Rm(const char* text) { return Currency::Parse(text); }

// A complete record that raises no problem. Other tests copy it and alter the field under test, so
// the message they expect has a single cause. The golden files are compared with an export of this
// record too, so a changed value here needs matching golden files.
TFormEEmployee WorkerA() {
  TFormEEmployee e;
  e.Eno = "E01";
  e.Ename = "Worker A";
  e.Eitaxno = "SG10234567080";
  e.Enewicno = "850101-14-5678";
  e.Empcat = "2";
  e.Estatus = "2";
  e.Enumchild = 2;
  e.Enumchildamt = Rm("4000");
  e.Grossamt = Rm("36000");
  e.Bik = Rm("1000");
  e.Vola = Rm("750");
  e.Taxfreeallow = Rm("300");
  e.Tp1relief = Rm("1000");
  e.Tp1zakat = Rm("120");
  e.Eeepf = Rm("3960");
  e.Zakat = Rm("600");
  e.Pcb = Rm("1200");
  e.Eesocso = Rm("237");
  return e;
}

// A leaver without a tax number whose tax the employer bears.
TFormEEmployee WorkerC() {
  TFormEEmployee e;
  e.Eno = "E03";
  e.Ename = "Worker C";
  e.Enewicno = "880202-08-5432";
  e.Empcat = "1";
  e.Estatus = "1";
  e.Eleft = EncodedDate(2023, 6, 15);
  e.Etaxbyer = true;
  e.Enumchildamt = Rm("2000");  // no child: written 0
  e.Grossamt = Rm("35998.50");
  e.Eeepf = Rm("1650");
  e.Zakat = Rm("150.50");
  e.Pcb = Rm("75.25");
  e.Eesocso = Rm("98.50");
  return e;
}

// The digits of the tax number and the year make up the file names: "E 9123456-07" and 2023 give
// M912345607_2023.TXT and P912345607_2023.TXT, the names spelled out through these tests.
const TFormEEmployer kEmployer = {"E 9123456-07", "Syarikat Ujian Sdn. Bhd.", 2023};

class FormEFilesTest : public ::testing::Test {
 protected:
  // Builds an exporter over the scratch folder without writing anything. The defaults are the data
  // behind the golden files; a test passes its own employees or employer to depart from them.
  TFormEFiles Files(std::vector<TFormEEmployee> employees = {WorkerA(), WorkerC()},
                    TFormEEmployer employer = kEmployer) {
    return TFormEFiles(Dir.Path().string(), std::move(employer), std::move(employees));
  }
  // Sorted because a directory iterator promises no order. Comparing the whole list with the two
  // expected names also exposes a temporary file left behind.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Reads raw bytes, so carriage returns and line feeds are compared as they stand on disk, with
  // no newline translation.
  std::string Read(const std::string& name) const {
    const std::vector<uint8_t> bytes = tolvan::ReadFileBytes(Dir.Path() / name);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string Golden(const std::string& name) const {
    const std::vector<uint8_t> bytes =
        tolvan::ReadFileBytes(fs::path(LUMEN_REPORTS_GOLDEN_DIR) / name);
    return std::string(bytes.begin(), bytes.end());
  }
  // Earlier files of both names, which a refused or failed export keeps.
  void WriteEarlierFiles() {
    // The two old contents differ from each other and from any export, so a swapped, truncated or
    // half-replaced file shows up in the comparison.
    tolvan::WriteFileBytes(Dir.Path() / "M912345607_2023.TXT", {'o', 'l', 'd', '\r', '\n'});
    tolvan::WriteFileBytes(Dir.Path() / "P912345607_2023.TXT", {'o', 'l', 'd', 'P', '\n'});
  }
  void ExpectEarlierFilesKept() {
    EXPECT_EQ(Read("M912345607_2023.TXT"), "old\r\n");
    EXPECT_EQ(Read("P912345607_2023.TXT"), "oldP\n");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"M912345607_2023.TXT", "P912345607_2023.TXT"}));
  }

  // The framework builds a new fixture for each test, so no test sees the files of another.
  tolvan::ScratchDir Dir{"formefiles"};
};

TEST_F(FormEFilesTest, WritesBothFilesAsTheGoldenFiles) {
  // Old files are put in place first, so the export has to replace existing files and not merely
  // create new ones.
  WriteEarlierFiles();
  const TFormEFiles files = Files();
  EXPECT_EQ(files.Problems(), "");
  files.Write();
  EXPECT_EQ(Listing(), (std::vector<std::string>{"M912345607_2023.TXT", "P912345607_2023.TXT"}));
  EXPECT_EQ(Read("M912345607_2023.TXT"), Golden("M912345607_2023.TXT"));
  EXPECT_EQ(Read("P912345607_2023.TXT"), Golden("P912345607_2023.TXT"));
  EXPECT_EQ(files.EmployerPath(), (Dir.Path() / "M912345607_2023.TXT").string());
  EXPECT_EQ(files.SuccessMessage(),
            "The files M912345607_2023.TXT and P912345607_2023.TXT have been created successfully "
            "in " +
                Dir.Path().string() +
                ".\r\nIf you are submitting manually, copy both files to a CD or upload just the "
                "second file if submitting online.");
}

TEST(FormEFieldsTest, AmountsAreWholeRinggitOrShortDecimals) {
  // Whole ringgit round to the nearest, and an exact half goes to the even neighbour: 35999.50
  // gives 36000 but 35998.50 gives 35998, and 0.50 gives 0 while 1.50 gives 2. 2.5001 lies above
  // the half and gives 3. The decimal form drops trailing zeros, yet zero and negative amounts
  // become "0.00", and "0" in the whole form.
  const struct {
    const char* Amount;
    const char* Whole;
    const char* Decimal;
  } cases[] = {
      {"35999.50", "36000", "35999.5"},
      {"35998.50", "35998", "35998.5"},
      {"0.40", "0", "0.4"},
      {"0.50", "0", "0.5"},
      {"0.60", "1", "0.6"},
      {"1.50", "2", "1.5"},
      {"2.5001", "3", "2.5001"},
      {"100", "100", "100"},
      {"150.50", "150", "150.5"},
      {"0", "0", "0.00"},
      {"-20.75", "0", "0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormEWholeRinggit(Rm(c.Amount)), c.Whole) << c.Amount;
    EXPECT_EQ(FormEDecimal(Rm(c.Amount)), c.Decimal) << c.Amount;
  }
}

// A comma as the locale's decimal separator changes nothing in the files.
TEST(FormEFieldsTest, DecimalsUseAPointWhateverTheLocale) {
  struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The locale takes ownership of the facet created with new, so nothing here deletes it. The
  // former global locale is kept to be put back.
  const std::locale previous = std::locale::global(std::locale(std::locale(), new CommaDecimals));
  const std::string text = FormEDecimal(Rm("150.50"));
  // Put back before the check, because the global locale is shared by the whole process and later
  // tests would format under it.
  std::locale::global(previous);
  EXPECT_EQ(text, "150.5");
}

TEST_F(FormEFilesTest, EndOfEmploymentAndChildrenFields) {
  TFormEEmployee contract = WorkerA();
  // Both dates are set, and the contract's end is the one expected in the line: 30-11-2023, not
  // the leaving date 31-12-2023.
  contract.Econenddate = EncodedDate(2023, 11, 30);
  contract.Eleft = EncodedDate(2023, 12, 31);
  // This copy has neither date, and the line is expected to carry the last day of the year after
  // the form's: 31-12-2024 for 2023. Its child relief is still 4000, but with no children the
  // amount must be written as 0.
  TFormEEmployee childless = WorkerA();
  childless.Enumchild = 0;
  const std::vector<std::string> lines = Files({contract, childless}).EmployeeLines();
  // Stops the test on a wrong count, since the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("|30-11-2023|2|2|4000|"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("|31-12-2024|2|0|0|36000|"), std::string::npos) << lines[1];
}

// Each problem is refused with its own message before any file is touched:
// the earlier files stay byte for byte and no temporary file is left.
TEST_F(FormEFilesTest, RefusesBeforeTouchingAnyFile) {
  // The number E05 differs from the E01 of the other spoiled records, so a message shows which
  // employee it was raised for.
  const auto named = [](const char* name) {
    TFormEEmployee e = WorkerA();
    e.Eno = "E05";
    e.Ename = name;
    return e;
  };
  TFormEEmployee noNumber = WorkerA();
  // Letters and dashes do not count as an identity number; at least one digit is required.
  noNumber.Enewicno = "A-";
  TFormEEmployee badDate = WorkerA();
  badDate.Econenddate = -5;
  TFormEEmployee badCategory = WorkerA();
  badCategory.Empcat = "";
  // The last row has three faults at once and fixes the order of the report: the employer's
  // problem first, then the employees in the order given, joined by carriage return and line feed
  // with none at the end.
  const struct {
    const char* Name;
    std::vector<TFormEEmployee> Employees;
    TFormEEmployer Employer;
    const char* Message;
  } cases[] = {
      {"bar",
       {named("Worker|E")},
       kEmployer,
       "Employee E05: the name holds a character the Form E file cannot carry"},
      {"line feed",
       {named("Worker\nE")},
       kEmployer,
       "Employee E05: the name holds a character the Form E file cannot carry"},
      {"carriage return",
       {named("Worker E\r")},
       kEmployer,
       "Employee E05: the name holds a character the Form E file cannot carry"},
      {"no tax digits",
       {WorkerA()},
       {"E -", "Syarikat", 2023},
       "The company's income tax number in Preferences has no digits"},
      {"company name",
       {WorkerA()},
       {"E 9123456-07", "Syarikat|Ujian", 2023},
       "The company name in Preferences holds a character the Form E file cannot carry"},
      {"identity", {noNumber}, kEmployer, "Employee E01: the I/C or passport number has no digits"},
      {"date", {badDate}, kEmployer, "Employee E01: the end of employment is not a valid date"},
      {"category", {badCategory}, kEmployer, "Employee E01: the category must be 1, 2 or 3"},
      {"two problems",
       {named("A|B"), noNumber},
       {"", "Syarikat", 2023},
       "The company's income tax number in Preferences has no digits\r\n"
       "Employee E05: the name holds a character the Form E file cannot carry\r\n"
       "Employee E01: the I/C or passport number has no digits"},
  };
  WriteEarlierFiles();
  for (const auto& c : cases) {
    const TFormEFiles files = Files(c.Employees, c.Employer);
    // Problems and Write must agree: the text returned here is also the text of the exception that
    // Write throws.
    EXPECT_EQ(files.Problems(), c.Message) << c.Name;
    try {
      files.Write();
      // Reached only when Write returns normally, which would mean that bad data was accepted.
      ADD_FAILURE() << c.Name;
    } catch (const EFormEFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message) << c.Name;
    }
    // Checked after each case, so a file touched by one refusal is not blamed on a later one.
    ExpectEarlierFilesKept();
  }
}

// A write, flush or rename that fails on either file leaves both earlier
// files byte for byte and no temporary file; the next export works.
TEST_F(FormEFilesTest, FailedWriteKeepsBothEarlierFiles) {
  // Nth picks which operation of its kind fails. The second rename is the hardest row: one rename
  // has already succeeded by then, and both earlier files must still end up with their old bytes.
  const struct {
    tolvan::TFileOp Op;
    int64_t Nth;
  } faults[] = {{tolvan::TFileOp::Write, 1},  {tolvan::TFileOp::Write, 2},
                {tolvan::TFileOp::Flush, 1},  {tolvan::TFileOp::Flush, 2},
                {tolvan::TFileOp::Rename, 1}, {tolvan::TFileOp::Rename, 2}};
  WriteEarlierFiles();
  for (const auto& f : faults) {
    {
      // The inner braces limit the fault to this one export, so it is gone before the files are
      // read back.
      tolvan::TFileFaultScope fault(f.Op, f.Nth);
      EXPECT_THROW(Files().Write(), EInOutError) << static_cast<int>(f.Op) << " " << f.Nth;
    }
    ExpectEarlierFilesKept();
  }
  // After six failed attempts the same export must succeed, which shows that a failure leaves
  // nothing behind to block the next one.
  Files().Write();
  EXPECT_EQ(Read("P912345607_2023.TXT"), Golden("P912345607_2023.TXT"));
}

TEST_F(FormEFilesTest, MissingFolderWritesNothing) {
  // The folder is never created, so the export fails on opening its output and not on its data.
  const TFormEFiles files((Dir.Path() / "missing").string(), kEmployer, {WorkerA()});
  try {
    files.Write();
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    // The error has to name the employer file, so the user can tell which path failed.
    EXPECT_NE(std::string(e.what()).find("M912345607_2023.TXT"), std::string::npos) << e.what();
    EXPECT_EQ(TFormEFiles::FailureMessage(e.what()),
              "The export process did not complete successfully. Please check that you have "
              "enough disk space and try again\r\n" +
                  std::string(e.what()));
  }
  // The listing covers folders as well as files, so this also shows that the missing folder was
  // not created on the way.
  EXPECT_TRUE(Listing().empty());
}

}  // namespace
}  // namespace lumen
