// The fixture of the payroll run tests and of the payroll run form's tests:
// the program's modules on a scratch company folder (the tables the runs
// use, the default preference row), with helpers that add employees and pay rows and
// read single values back. Included by tests only.
#pragma once

#include <string>
#include <vector>

#include <memory>

#include "core/coredata_fixture.h"
#include "core/foldertemplate_fixture.h"
#include "core/openlists.h"
#include "engine/datasets/tolvantable.h"
#include "schema/referencerows.h"

namespace lumen {

class PayRunTest : public TDataFolderTest<TFixedEnvironment> {
 protected:
  PayRunTest() : TDataFolderTest("payrun") {}

  void SetUp() override {
    TDataFolderTest::SetUp();
    if (HasFatalFailure()) return;
    Temp = std::make_unique<TdtaTemp>(Folder);
    // Only the tables the runs and the form touch (race, religion and
    // country for the employee fixes of the first open of empdata, the rate
    // tables that the form reopens after a backup): quicker than a whole
    // company database, and the same tables.
    // Built once per test program, copied after that.
    if (CopyFolderTemplate("payrun", Folder)) {
      Temp->dbaData.Open();  // connected as building the tables leaves it
    } else {
      tolvan::TTOLVANTable table;
      table.SetSessionName("Default");
      for (const char* name :
           {"empdata", "payin", "payin2", "prefer", "leaveadv", "claim", "inctype", "taxtbl",
            "taxtbl2", "taxallow", "race", "religion", "country", "epfsch19", "epfsch21", "socsch",
            "socsch22", "socsch24", "pcbtbl"}) {
        const TableDef* def = FindTableDef(name);
        ASSERT_NE(def, nullptr) << name;
        const ReferenceRows rows = ReferenceSeedRows(def->name);
        const SeedRows view = rows.View();
        CreateTableIfMissing(table, "MyData", *def, view.columns == 0 ? nullptr : &view);
      }
      KeepFolderTemplate("payrun", Folder);
    }
    Mod = std::make_unique<TdtaMod>();
    Qry = std::make_unique<TdtaQry>();
    OpenTables("prefer", true, false);  // the default preference row
    OpenTables("prefer", false, false);
    Sql("UPDATE prefer SET needtoproc=FALSE");
    Globals().gPayrollDate = tolvan::EncodedDate(2022, 9, 30);
    Shown->Events.clear();
  }
  void TearDown() override {
    FreeWorkQueries();
    Qry.reset();
    Mod.reset();
    Temp.reset();
    TDataFolderTest::TearDown();
  }

  void Sql(const std::string& text) { Temp->dbaData.Execute(text); }
  std::string Value(const std::string& select) {
    tolvan::TTOLVANQuery query;
    query.SetDatabaseName("MyData");
    query.SetSQLText(select);
    query.Open();
    return query.Eof() ? std::string() : query.Fields()[0]->AsString();
  }
  // Every row of a one-column select, joined by ",".
  std::string Column(const std::string& select) {
    tolvan::TTOLVANQuery query;
    query.SetDatabaseName("MyData");
    query.SetSQLText(select);
    query.Open();
    std::string values;
    for (; !query.Eof(); query.Next())
      values += (values.empty() ? "" : ",") + query.Fields()[0]->AsString();
    return values;
  }

  // A monthly head-office employee from 2020, with `columns` and `values`
  // (each starting with ", ") added; answers his record number.
  int32_t Employee(const std::string& eno, const std::string& columns = "",
                   const std::string& values = "") {
    Sql("INSERT INTO empdata (eno, ename, ums, ebasic, eallow, monthlyrate, ejoin" + columns +
        ") VALUES ('" + eno + "', 'WORKER " + eno + "', 'MONTHLY', 3000.00, 0, 3000.00, " +
        "'2020-01-01'" + values + ")");
    return Record(eno);
  }
  int32_t Record(const std::string& eno) {
    return std::stoi(Value("SELECT record FROM empdata WHERE eno='" + eno + "'"));
  }
  // A pay row of the employee with one other-income line; answers its record.
  int32_t PayRow(const std::string& eno, const std::string& monthyear, bool archived,
                 const std::string& loanrepay = "0") {
    Sql("INSERT INTO payin (monthyear, erecno, monthend, basic, loanrepay) VALUES ('" + monthyear +
        "', " + std::to_string(Record(eno)) + ", " + (archived ? "TRUE" : "FALSE") + ", 3000, " +
        loanrepay + ")");
    const std::string record = Value("SELECT max(record) FROM payin");
    Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" + record + ", 1, 10)");
    return std::stoi(record);
  }
  // What the loan fields of an employee read: "repaid/count".
  std::string Loan(const std::string& eno) {
    return Value("SELECT eloanrepaid FROM empdata WHERE eno='" + eno + "'") + "/" +
           Value("SELECT eloanrepaidcnt FROM empdata WHERE eno='" + eno + "'");
  }

  std::unique_ptr<TdtaTemp> Temp;
  std::unique_ptr<TdtaMod> Mod;
  std::unique_ptr<TdtaQry> Qry;
};

}  // namespace lumen
