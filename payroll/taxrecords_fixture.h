// The fixture of the tax record tests: a company folder with the tables the
// tax records and the run use (the seeded reliefs and tax bands), an EPF
// schedule with the band of a 5,000.00 wage, the basic pay income type, and
// helpers that add employees and pay rows. Included by tests only.
#pragma once

#include <string>

#include "core/foldertemplate_fixture.h"
#include "core/payfolder_fixture.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {

class TaxRecordsTest : public PayFolderTest {
 protected:
  void SetUp() override {
    PayFolderTest::SetUp();
    if (HasFatalFailure()) return;
    // Built once per test program, copied after that.
    if (CopyFolderTemplate("taxrecords", Folder)) return;
    MakeTables({"empdata", "payin",    "payin2",   "prefer", "leaveadv", "inctype", "tp1",
                "tp1d",    "tp3",      "eaben",    "pcb2",   "taxtbl",   "taxtbl2", "taxallow",
                "epfctrl", "epfsch21", "epfsch19", "socsch", "socsch22", "pcbtbl"});
    Sql("INSERT INTO prefer (coname, needtoproc, nonresidtaxprct, useepf20) VALUES ('SAMPLE', "
        "FALSE, 30, TRUE)");
    for (const char* table : {"epfctrl", "epfsch21", "epfsch19", "pcbtbl"})
      Sql(std::string("DELETE FROM ") + table);
    Sql("INSERT INTO epfctrl (epfpart, maxamt, eerate4max, errate4max, wagecutoff, "
        "errate4bonuswage) VALUES ('A', 20000, '11%', '12%', '5000', '0%')");
    for (const char* table : {"epfsch21", "epfsch19"}) {
      Sql(std::string("INSERT INTO ") + table +
          " (fromamt, toamt, eepa, erpa) VALUES (4000.01, 5000, 550, 650)");
    }
    Sql("INSERT INTO inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
        "mapfield) VALUES ('*BASIC', 'Basic', 'Normal', TRUE, TRUE, TRUE, TRUE, TRUE, 'basic')");
    KeepFolderTemplate("taxrecords", Folder);
  }

  // A resident single employee paid 5,000.00 a month since 2020, with EPF
  // and PCB on; answers his record number.
  int32_t Employee(const std::string& eno, const std::string& columns = "",
                   const std::string& values = "") {
    Sql("INSERT INTO empdata (eno, ename, ums, ebasic, ejoin, emstatus, esex, eepfyes, epcbyes" +
        columns + ") VALUES ('" + Quoted(eno) + "', 'WORKER', 'MONTHLY', 5000, '2020-01-01', " +
        "'Single', 'M', TRUE, TRUE" + values + ")");
    return std::stoi(Value("SELECT record FROM empdata WHERE eno='" + Quoted(eno) + "'"));
  }
  // An archived (or open) pay row of the month.
  void PayRow(int32_t erecno, const std::string& monthyear, bool archived,
              const std::string& pcb = "300", const std::string& cp38 = "0") {
    Sql("INSERT INTO payin (monthyear, erecno, monthend, qty, basic, unitamt, ttlincome, eeepf, "
        "pcbdeduct, cp38) VALUES ('" +
        monthyear + "', " + std::to_string(erecno) + ", " + (archived ? "TRUE" : "FALSE") +
        ", 1, 5000, 5000, 5000, 550, " + pcb + ", " + cp38 + ")");
  }
  bool NeedToProcess() { return Value("SELECT needtoproc FROM prefer") == "True"; }
  void ClearNeedToProcess() { Sql("UPDATE prefer SET needtoproc=FALSE"); }
  std::string Count(const std::string& table, const std::string& where = "") {
    return Value("SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
  }

 private:
  static std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
  }
};

}  // namespace lumen
