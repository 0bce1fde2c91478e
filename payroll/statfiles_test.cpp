// The statutory files written from pay records of a seeded company folder,
// compared byte for byte with the golden files in golden/ (LUMEN_WRITE_GOLDEN=1
// writes them anew; they are then checked by eye against the layouts).
#include "payroll/statfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/filehelpers.h"
#include "engine/storage/filefaults.h"
#include "payroll/statfiles_fixture.h"

namespace lumen {
namespace {

// Eight lines are records 0 and 1, five employees and record 3. The second line is "1", the
// employer number 123456 in nine digits, then month 09 and year 2024.
TEST_F(StatFilesTest, EpfFileMatchesGolden) {
  EmployEpfStaff();
  const TStatFileResult result = WriteEpfFile(Out.string());
  EXPECT_EQ(result.Lines, 5);
  EXPECT_EQ(result.Paths, std::vector<std::string>{(Out / "EPFFORMA").string()});
  EXPECT_EQ(Listing(), std::vector<std::string>{"EPFFORMA"});
  ExpectGolden("EPFFORMA", "EPFFORMA");
  const std::vector<std::string> lines = Lines(ReadAll(Out / "EPFFORMA"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "1000123456092024");
  EXPECT_EQ(lines.back().size(), 33u);
}

TEST_F(StatFilesTest, SocsoAndEisFilesMatchGolden) {
  EmploySocsoStaff();
  const TStatFileResult result = WriteSocsoEisFiles(Out.string());
  EXPECT_EQ(result.Lines, 6);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"BRG8A.TXT", "BRG8ASIP.TXT"}));
  ExpectGolden("BRG8A.TXT", "BRG8A.TXT");
  ExpectGolden("BRG8ASIP.TXT", "BRG8ASIP.TXT");
  for (const char* name : {"BRG8A.TXT", "BRG8ASIP.TXT"}) {
    const std::vector<std::string> lines = Lines(ReadAll(Out / name));
    // The header, six employees and the trailer make eight lines in both files; the loop below
    // passes over the first and last, whose widths differ.
    ASSERT_EQ(lines.size(), 8u);
    for (size_t i = 1; i < 7; ++i) EXPECT_EQ(lines[i].size(), 245u) << name << i;
    EXPECT_EQ(lines.back().substr(0, 8), "T0000006") << name;
  }
}

TEST_F(StatFilesTest, SocsoRefusesMissingEmployerNumber) {
  // The pay row gives the writer something to write, so the missing number alone must be what
  // stops it. Two blanks stand for a number that is filled in but empty once blanks are removed.
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"eesocso", "100"}});
  Sql("update prefer set cosocsono='  '");
  try {
    WriteSocsoEisFiles(Out.string());
    ADD_FAILURE();
  } catch (const EStatFileError& e) {
    EXPECT_STREQ(e.what(), "The company Socso number field in Preferences must be filled");
  }
  EXPECT_TRUE(Listing().empty());
}

// A failure on the EIS file leaves both earlier files and no temporary file.
TEST_F(StatFilesTest, FailureOnEisFileKeepsBothEarlierFiles) {
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"eesocso", "100"}});
  for (const char* name : {"BRG8A.TXT", "BRG8ASIP.TXT"}) std::ofstream(Out / name) << name;
  // Planned before the fault is set, so only the writes of Commit() are counted. With one employee
  // a file has three lines: writes 1 to 3 are the SOCSO file, 4 the EIS header and 5 the EIS
  // employee line. By then the first file is complete, yet it must not replace its earlier
  // version.
  TStatFilePlan plan = PlanSocsoEisFiles(Out.string());
  {
    tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, 5);  // the EIS file's second line
    try {
      plan.Files.Commit();
      ADD_FAILURE();
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find("BRG8ASIP.TXT"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"BRG8A.TXT", "BRG8ASIP.TXT"}));
  for (const char* name : {"BRG8A.TXT", "BRG8ASIP.TXT"}) EXPECT_EQ(ReadAll(Out / name), name);
}

TEST_F(StatFilesTest, PcbFileMatchesGolden) {
  EmployPcbStaff();
  const TStatFileResult result = WritePcbFile(Out.string());
  EXPECT_EQ(result.Lines, 4);
  // The name is the tax number "SG 1234567-08" as ten digits, 0123456708, then month 09, "_" and
  // the year.
  EXPECT_EQ(Listing(), std::vector<std::string>{"012345670809_2024.txt"});
  ExpectGolden("012345670809_2024.txt", "012345670809_2024.txt");
  const std::vector<std::string> lines = Lines(ReadAll(Out / "012345670809_2024.txt"));
  ASSERT_EQ(lines.size(), 5u);
  // After "H" come ten zeros for the empty head office number, 0123456708, 2024 and 09, then 2550
  // sen on 3 lines and 86 sen on 2.
  EXPECT_EQ(lines[0], "H00000000000123456708202409000000255000003000000008600002");
}

// Every detail line of the tax deduction file has its full width, a short
// employee number padded like every other column.
TEST_F(StatFilesTest, PcbDetailLinesAreAll136Characters) {
  EmployPcbStaff();
  Employ({{"eno", "E1"}, {"ename", "Short Number"}}, {{"pcbdeduct", "100"}});
  WritePcbFile(Out.string());
  const std::vector<std::string> lines = Lines(ReadAll(Out / "012345670809_2024.txt"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].size(), 57u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 136u) << lines[i];
  // Looks for the padded number in any line, so the test does not depend on the order of the
  // employees.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.ends_with("E1        "); }),
            lines.end());
}

// A tax number of more than 10 digits would shift the header's columns: it
// is refused before anything is written.
TEST_F(StatFilesTest, PcbRefusesATaxNumberOfMoreThanTenDigits) {
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"pcbdeduct", "100"}});
  const struct {
    const char* update;
    const char* message;
  } cases[] = {
      {"coitaxno='SG 12345678901'", "The employer's tax number must have at most 10 digits"},
      {"cohqitaxno='E 12345678901'", "The head office's tax number must have at most 10 digits"},
  };
  for (const auto& c : cases) {
    // Both numbers are put back to good ones first, so each case has just one that is too long.
    Sql("update prefer set coitaxno='SG 1234567-08', cohqitaxno=''");
    Sql(std::string("update prefer set ") + c.update);
    try {
      WritePcbFile(Out.string());
      ADD_FAILURE() << c.update;
    } catch (const EStatFileError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(Listing().empty()) << c.update;
  }
  // Exactly ten digits must still pass, the head office number standing first. This comes last
  // because it writes a file, and the cases above expect an empty folder.
  Sql("update prefer set coitaxno='SG 1234567890', cohqitaxno='E 1234567890'");
  WritePcbFile(Out.string());
  ASSERT_EQ(Listing().size(), 1u);
  const std::vector<std::string> lines = Lines(ReadAll(Out / Listing()[0]));
  EXPECT_EQ(lines[0].substr(0, 21), "H12345678901234567890");
  EXPECT_EQ(lines[0].size(), 57u);
}

// Blanks before and after an identity card number are no part of it, as in
// the SOCSO and tax deduction files.
TEST_F(StatFilesTest, EpfFileTakesTheIdentityCardWithoutBlanksAroundIt) {
  Employ({{"eno", "E01"}, {"ename", "A"}, {"enewicno", " 850101-14-5678  "}}, {{"eeepf", "1"}});
  Employ({{"eno", "E02"}, {"ename", "B"}, {"enewicno", "   "}, {"eoldicno", " A1234567 "}},
         {{"eeepf", "1"}});
  WriteEpfFile(Out.string());
  const std::vector<std::string> lines = Lines(ReadAll(Out / "EPFFORMA"));
  ASSERT_EQ(lines.size(), 5u);
  // The card starts at position 9, after the record type and eight digits of member number, and
  // takes 13 characters with its letter column. The second employee's new card is blank only, so
  // the old one is used.
  EXPECT_EQ(lines[2].substr(9, 13), " 850101145678");
  EXPECT_EQ(lines[3].substr(9, 13), "     A1234567");
}

TEST_F(StatFilesTest, PcbRefusesMissingTaxNumber) {
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"pcbdeduct", "100"}});
  for (const char* field : {"coitaxno", "coitaxbranch"}) {
    // Both fields are filled again before one is emptied, so each of them is shown to be required
    // by itself.
    Sql("update prefer set coitaxno='SG 1234567-08', coitaxbranch='KL'");
    Sql(std::string("update prefer set ") + field + "=''");
    try {
      WritePcbFile(Out.string());
      ADD_FAILURE() << field;
    } catch (const EStatFileError& e) {
      EXPECT_STREQ(e.what(),
                   "The company income tax number and income tax branch fields in Preferences must "
                   "be filled");
    }
  }
  EXPECT_TRUE(Listing().empty());
}

TEST_F(StatFilesTest, EpfRefusesBadEmployerNumber) {
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"eeepf", "1"}});
  // "" and " " are empty once trimmed; "12A" and "1-2" hold a character that is not a digit, and
  // must be refused instead of being reduced to 12.
  for (const char* number : {"", "12A", " ", "1-2"}) {
    Sql(std::string("update prefer set coepfno='") + number + "'");
    try {
      WriteEpfFile(Out.string());
      ADD_FAILURE() << number;
    } catch (const EStatFileError& e) {
      EXPECT_STREQ(e.what(),
                   "The company EPF number field in Preferences must be filled with a number");
    }
    EXPECT_TRUE(Listing().empty()) << number;
  }
}

TEST_F(StatFilesTest, EmptyMonthWritesNothingAndWarns) {
  // There is an open pay row, but with SOCSO only: what counts as empty is the lack of EPF
  // amounts, not of payroll.
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"ersocso", "100"}});
  const TStatFileResult result = WriteEpfFile(Out.string());
  EXPECT_TRUE(result.Paths.empty());
  EXPECT_EQ(result.Warning, "There is no open payroll with EPF contributions available");
  EXPECT_TRUE(Listing().empty());
}

TEST_F(StatFilesTest, SeveralOpenMonthsAreRefusedNamingThem) {
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"eeepf", "1"}});
  Append("payin", {{"erecno", "1"}, {"monthyear", "202408"}, {"eeepf", "2"}});
  EXPECT_THROW(
      {
        try {
          WriteEpfFile(Out.string());
        } catch (const EStatFileError& e) {
          EXPECT_NE(std::string(e.what()).find("202408, 202409"), std::string::npos) << e.what();
          // The text is checked inside, then the exception goes on so that EXPECT_THROW can check
          // its type.
          throw;
        }
      },
      EStatFileError);
  EXPECT_TRUE(Listing().empty());
}

// Texts longer than a column that is not cut are refused before anything is
// written, naming the employee or field.
struct TTooLongCase {
  const char* Name;
  TStatFileResult (*Write)(const std::string&);
  Fields Employee;
  // An assignment for "update prefer set", or "" to leave the preferences as they are.
  const char* PreferUpdate;
  // A part of the message that must name the employee or field at fault.
  const char* Named;
};

class StatFilesTooLongTest : public StatFilesTest,
                             public ::testing::WithParamInterface<TTooLongCase> {};

TEST_P(StatFilesTooLongTest, IsRefusedAndNothingWritten) {
  const TTooLongCase& c = GetParam();
  Fields employee = c.Employee;
  // Set here for all cases, since the expected messages name employee E07. The pay row below has
  // EPF, SOCSO and PCB amounts, so each of the three writers finds a row to refuse.
  employee["eno"] = "E07";
  employee["ename"] = "Long Text";
  Employ(employee, {{"eeepf", "1"}, {"eesocso", "100"}, {"pcbdeduct", "100"}});
  if (*c.PreferUpdate != '\0') Sql(std::string("update prefer set ") + c.PreferUpdate);
  try {
    c.Write(Out.string());
    ADD_FAILURE();
  } catch (const EStatFileError& e) {
    EXPECT_NE(std::string(e.what()).find(c.Named), std::string::npos) << e.what();
  }
  EXPECT_TRUE(Listing().empty());
}

// The EPF card has 14 characters because only outer blanks and dashes are removed there. The SOCSO
// card and the PCB card without its dashes have 13 digits. The registration number has 22
// characters and no "(" at which it could be cut.
const TTooLongCase kTooLong[] = {
    {"EpfCardWithBlanks",
     WriteEpfFile,
     {{"enewicno", "8501 0114 5678"}},
     "",
     "identity card of employee E07"},
    {"SocsoCardOver12",
     WriteSocsoEisFiles,
     {{"enewicno", "8501011456789"}},
     "",
     "identity card of employee E07"},
    {"RegistrationOver20",
     WriteSocsoEisFiles,
     {},
     "conumber='201901000005-1312525-A'",
     "company registration number"},
    {"PcbCardOver12Digits",
     WritePcbFile,
     {{"enewicno", "850101-14-56789"}},
     "",
     "identity card of employee E07"},
};

// The case names become part of the test names, so they must be unique and hold no blanks or
// dashes.
INSTANTIATE_TEST_SUITE_P(Cases, StatFilesTooLongTest, ::testing::ValuesIn(kTooLong),
                         [](const auto& info) { return std::string(info.param.Name); });

// A failing write (after the first record), flush or rename leaves the
// earlier file byte for byte and no temporary file, and the error names the
// file.
TEST_F(StatFilesTest, FailedWriteKeepsEarlierFile) {
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"eeepf", "1"}});
  std::ofstream(Out / "EPFFORMA", std::ios::binary) << "earlier\r\n";
  for (const tolvan::TFileOp op :
       {tolvan::TFileOp::Write, tolvan::TFileOp::Flush, tolvan::TFileOp::Rename}) {
    // Each round plans anew, before the fault is set, so that the fault strikes only in Commit().
    TStatFilePlan plan = PlanEpfFile(Out.string());
    {
      tolvan::TFileFaultScope fault(op, op == tolvan::TFileOp::Write ? 2 : 1);
      try {
        plan.Files.Commit();
        ADD_FAILURE() << static_cast<int>(op);
      } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find(Out / "EPFFORMA"), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(ReadAll(Out / "EPFFORMA"), "earlier\r\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{"EPFFORMA"});
  }
  // Without a fault the same file is replaced: records 0 and 1, one employee and record 3.
  WriteEpfFile(Out.string());
  EXPECT_EQ(Lines(ReadAll(Out / "EPFFORMA")).size(), 4u);
}

TEST_F(StatFilesTest, MissingFolderIsReportedAndNothingWritten) {
  Employ({{"eno", "E01"}, {"ename", "A"}}, {{"eeepf", "1"}});
  EXPECT_THROW(WriteEpfFile((Out / "missing").string()), EInOutError);
  ::chmod(Out.c_str(), 0555);
  // A privileged user can write in spite of the mode, so the second case runs only where the
  // folder really refuses.
  if (::access(Out.c_str(), W_OK) != 0) {
    EXPECT_THROW(WriteEpfFile(Out.string()), EInOutError);
  }
  ::chmod(Out.c_str(), 0755);
  EXPECT_TRUE(Listing().empty());
}

}  // namespace
}  // namespace lumen
