// IMPORT TABLE reads text files whatever their line ends: a file made with
// LF line ends, or mixed ones, or without a last line end, imports exactly
// as its CR LF twin, names line included; a CR alone and a line end inside
// quotes are refused with the import error that points at them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

struct TLineEndCase {
  const char* Name;
  std::string Text;     // the file, with a names line
  std::string Refusal;  // empty: imports as the CR LF file
};

class SqlImportLineEndTest : public SqlExecTest, public testing::WithParamInterface<TLineEndCase> {
 protected:
  SqlImportLineEndTest() { Run("CREATE TABLE staff (eno INTEGER, name VARCHAR(20), pay FLOAT)"); }
};

// The rows of every file that imports.
const std::vector<std::string> kRows = {"1 | Ali | 1500.5", "2 | Siti | 2100", "3 | Tan | NULL"};

TEST_P(SqlImportLineEndTest, ImportsAsTheCRLFFileDoes) {
  const TLineEndCase& c = GetParam();
  const std::string file = Path("staff.txt");
  std::ofstream(file, std::ios::binary) << c.Text;
  const std::string import = "IMPORT TABLE staff FROM \"" + file + "\" WITH HEADERS";
  if (c.Refusal.empty()) {
    EXPECT_EQ(Run(import), 3);
    EXPECT_EQ(Query("SELECT eno, name, pay FROM staff"), kRows);
    return;
  }
  uint16_t code = 0;
  const std::string message = ErrorOf([&] { Run(import); }, &code);
  EXPECT_EQ(code, TOLVAN_IMPORTERROR) << message;
  EXPECT_NE(message.find(c.Refusal), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SqlImportLineEndTest,
    testing::Values(
        TLineEndCase{"CRLF", "eno,name,pay\r\n1,Ali,1500.5\r\n2,Siti,2100\r\n3,Tan,\r\n", ""},
        TLineEndCase{"LF", "eno,name,pay\n1,Ali,1500.5\n2,Siti,2100\n3,Tan,\n", ""},
        TLineEndCase{"Mixed", "eno,name,pay\n1,Ali,1500.5\r\n2,Siti,2100\n3,Tan,\r\n", ""},
        TLineEndCase{"NoFinalLineEndAfterCRLF",
                     "eno,name,pay\r\n1,Ali,1500.5\r\n2,Siti,2100\r\n3,Tan,", ""},
        TLineEndCase{"NoFinalLineEndAfterLF", "eno,name,pay\n1,Ali,1500.5\n2,Siti,2100\n3,Tan,",
                     ""},
        TLineEndCase{"EmptyLinesBetweenLF",
                     "eno,name,pay\n\n1,Ali,1500.5\n\n2,Siti,2100\n3,Tan,\n\n", ""},
        TLineEndCase{"QuotedNamesAndValuesLF",
                     "\"eno\",\"name\",\"pay\"\n1,\"Ali\",1500.5\n2,'Siti',2100\n3,\"Tan\",\n", ""},
        TLineEndCase{"QuotedValueWithLF", "eno,name,pay\n1,\"Al\ni\",1500.5\n", "Missing \""},
        TLineEndCase{"QuotedValueWithCRLF", "eno,name,pay\r\n1,\"Al\r\ni\",1500.5\r\n",
                     "Missing \""},
        TLineEndCase{"CROnly", "eno,name,pay\r1,Ali,1500.5\r", "Expected LF but instead found 1"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
