// The fixture of the statutory file tests: a seeded company folder with
// preferences filled, helpers appending employees and their open pay rows of
// 202409, an export folder, and golden file comparison. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/coredata_fixture.h"
#include "engine/base/dateutils.h"
#include "engine/sql/tolvanquery.h"
#include "statutory/schedules/sen.h"

namespace lumen {

namespace fs = std::filesystem;
using Fields = std::map<std::string, std::string>;

// Read in binary so that CR LF reaches the comparison unchanged. A file that cannot be opened
// reads as "".
inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits at CR LF only. After the last pair `start` equals the size when nothing follows it; a
// tail without CR LF fails the check and is not among the lines returned.
inline std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
  return lines;
}

class StatFilesTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    // The folder starts empty, so Listing() shows just what a writer or the test itself put there.
    Out = Dir.Path() / "Exports";
    fs::create_directory(Out);
    // One known row replaces the seeded preferences. The blanks in the SOCSO number, the letters
    // and dash in the tax number and the empty head office number are there to exercise the
    // cleaning of these fields.
    Sql("delete from prefer");
    Sql("insert into prefer (conumber, cosocsono, coitaxno, cohqitaxno, coitaxbranch, coepfno, "
        "epfformname, cocontact, cnbranch, expsocfile, expeisfile, expepffile) values "
        "('201901000005 (1312525-A)', 'E 1234 5678', 'SG 1234567-08', '', 'KL', '123456', "
        "'EPF MTHLY FORM A', 'Tan Mei Ling', 'MAIN', 'BRG8A.TXT', 'BRG8ASIP.TXT', 'EPFFORMA')");
    // The open payroll as the files find it: processed.
    Sql("update prefer set needtoproc=False");
  }

  void Sql(const std::string& text) { ExecSqlOnce(text, "Default", "MyData"); }

  // Appends a row to `table` with the given texts, dates (ddmmyyyy keys
  // ejoin/eleft) and money (payin amounts); answers its record number.
  int32_t Append(const char* table, const Fields& fields) {
    tolvan::TTOLVANTable data;
    data.SetSessionName("Default");
    data.SetDatabaseName("MyData");
    data.SetTableName(table);
    data.Open();
    data.Append();
    for (const auto& [name, value] : fields) {
      tolvan::TField* field = data.FieldByName(name);
      EXPECT_NE(field, nullptr) << name;
      // Values are texts turned into the field's type by column name: "05092024" is cut into 2024,
      // 09 and 05, and "435" in a money column is 435 sen. Other columns, eeepf and erepf among
      // them, are set as plain text, so a new money or date column must be added to these lists.
      if (name == "ejoin" || name == "eleft") {
        double date = 0;
        EXPECT_TRUE(tolvan::TryEncodeDate(std::stoi(value.substr(4)), std::stoi(value.substr(2, 2)),
                                          std::stoi(value.substr(0, 2)), date));
        field->SetAsDateTime(date);
      } else if (name == "eesocso" || name == "ersocso" || name == "eeeis" || name == "ereis" ||
                 name == "pcbdeduct" || name == "cp38") {
        field->SetAsCurrency(MoneyFromSen(std::stoll(value)));
      } else {
        field->SetAsString(value);
      }
    }
    data.Post();
    const int32_t record = data.FieldByName("record")->AsInteger();
    data.Close();
    return record;
  }

  // An employee and the employee's open pay row of 202409.
  void Employ(const Fields& employee, Fields pay) {
    // The employee is appended first because the pay row refers to it by record number. The month
    // is set here over any given one; a test needing another month appends its pay row itself.
    pay["erecno"] = std::to_string(Append("empdata", employee));
    pay["monthyear"] = "202409";
    Append("payin", pay);
  }

  // The employees of the golden files (golden/), each set covering the
  // cases of its file; one of each comes from a branch, which changes
  // nothing in the files.
  void EmployEpfStaff() {
    // E02 has a short old card and a member number that is not a number, E03 no card at all, and
    // E04 a 12-character card with a small letter in front. E000000005 has a name to be cut at 34
    // and the largest amount five digits hold. E06 has no EPF and must not appear, which leaves
    // five lines.
    Employ({{"eno", "E01"},
            {"ename", "Ahmad bin Ali"},
            {"enewicno", "850101-14-5678"},
            {"eepfno", "1234567"},
            {"eepfinit", "AA"}},
           {{"eeepf", "440"}, {"erepf", "520"}});
    Employ(
        {{"eno", "E02"}, {"ename", "Lim Ah Kow"}, {"eoldicno", "A1234567"}, {"eepfno", "12A45678"}},
        {{"eeepf", "0"}, {"erepf", "65"}});
    Employ({{"eno", "E03"},
            {"ename", "John Smith"},
            {"brrecno", "1"},
            {"epassport", "SG9988776655443"},
            {"eepfno", "87654321"}},
           {{"eeepf", "11"}, {"erepf", "13"}});
    Employ(
        {{"eno", "E04"}, {"ename", "Kumar"}, {"enewicno", "b12345678901"}, {"eepfno", "00000001"}},
        {{"eeepf", "1"}, {"erepf", "2"}});
    Employ({{"eno", "E000000005"}, {"ename", std::string(50, 'z')}, {"enewicno", "900202-10-1111"}},
           {{"eeepf", "99999"}, {"erepf", "1"}});
    Employ({{"eno", "E06"}, {"ename", "No Epf"}}, {{"pcbdeduct", "1000"}});
  }
  void EmploySocsoStaff() {
    // Joining and leaving are varied around 202409: E01 joins in it, E02 leaves in it, E03 does
    // both and E04 neither. E03 has EIS amounts only but still gets a line in both files, and E07
    // has neither contribution and gets none. E01's SOCSO number has 11 digits for a column of 9.
    Employ({{"eno", "E01"},
            {"ename", "Ahmad bin Ali"},
            {"enewicno", "850101-14-5678"},
            {"esocsono", "12345678901"},
            {"ejoin", "05092024"}},
           {{"eesocso", "435"}, {"ersocso", "1615"}, {"eeeis", "29"}, {"ereis", "29"}});
    Employ({{"eno", "E02"},
            {"ename", "Lim Ah Kow"},
            {"eoldicno", "A1234567"},
            {"ejoin", "01012020"},
            {"eleft", "20092024"}},
           {{"eesocso", "57"}, {"ersocso", "115"}});
    Employ({{"eno", "E03"},
            {"ename", "Both In Month"},
            {"brrecno", "1"},
            {"enewicno", "900202 10 1111"},
            {"ejoin", "02092024"},
            {"eleft", "28092024"}},
           {{"eeeis", "820"}, {"ereis", "820"}});
    Employ({{"eno", "E04"},
            {"ename", "Other Months"},
            {"enewicno", "B12345678901"},
            {"ejoin", "01082024"},
            {"eleft", "01102024"}},
           {{"eesocso", "1"}});
    Employ({{"eno", "E05"}, {"ename", "John Smith"}, {"epassport", "SG9988776655443"}},
           {{"ersocso", "29"}});
    Employ({{"eno", "E000000006"}, {"ename", std::string(50, 'z')}, {"enewicno", "910303-08-2222"}},
           {{"eesocso", "1615"}, {"ereis", "435"}});
    Employ({{"eno", "E07"}, {"ename", "No Socso"}}, {{"eeepf", "10"}});
  }
  void EmployPcbStaff() {
    // An employee points to a country by record number, so the number is looked up by code instead
    // of being fixed here.
    const std::string singapore = [&] {
      auto query = std::make_unique<tolvan::TTOLVANQuery>();
      query->SetSessionName("Default");
      query->SetDatabaseName("MyData");
      query->SetSQLText("select record from country where code='SG'");
      query->Open();
      return query->Fields()[0]->AsString();
    }();
    // The PCB amounts are 820, 1615 and 115 sen, together 2550 on three lines; CP38 is 57 and 29,
    // together 86 on two. E05 has neither and gets no line.
    Employ({{"eno", "E01"},
            {"ename", "Ahmad bin Ali"},
            {"enewicno", "850101-14-5678"},
            {"eitaxno", "SG 10234567080 (KL)"},
            {"ewifecode", ""}},
           {{"pcbdeduct", "820"}});
    Employ({{"eno", "E02"},
            {"ename", "John Smith"},
            {"epassport", "SG9988776655443"},
            {"eitaxno", "OG 123"},
            {"ewifecode", "2"},
            {"ecountryrecno", singapore}},
           {{"pcbdeduct", "1615"}, {"cp38", "57"}});
    Employ({{"eno", "E03"}, {"ename", "Jos\xE9 Tan"}, {"brrecno", "1"}, {"eoldicno", "A1234567"}},
           {{"cp38", "29"}});
    Employ({{"eno", "E000000004"}, {"ename", std::string(50, 'z')}}, {{"pcbdeduct", "115"}});
    Employ({{"eno", "E05"}, {"ename", "No Tax"}}, {{"eesocso", "100"}});
  }

  void ExpectGolden(const std::string& written, const std::string& golden) {
    const fs::path path = fs::path(LUMEN_PAYROLL_GOLDEN) / golden;
    const std::string bytes = ReadAll(Out / written);
    // Any value of the variable, even an empty one, rewrites the golden file. The stream is closed
    // at the end of the statement, so the comparison below then reads the new bytes.
    if (std::getenv("LUMEN_WRITE_GOLDEN") != nullptr)
      std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(bytes, ReadAll(path)) << golden;
  }

  // The names in the export folder.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Out)) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order, so the names are sorted to compare with a written
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Out;
};

}  // namespace lumen
