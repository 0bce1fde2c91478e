// Form E's employee file lines from the rows of a gathered year on the
// fixture company: each column of the work table reaches its field.
#include <gtest/gtest.h>

#include "reports/defs/formefiles.h"
#include "reports/statutorylists_fixture.h"

namespace lumen {
namespace {

// Feeds the line builder from a direct query on the pay rows, with aliases matching the work
// table's columns, so the gathering step is not involved.
TEST_F(StatutoryListsTest, FormEEmployeeLinesFromTheGatheredRows) {
  // Different statuses for the two employees show up as 2 and 3 in the fifth field.
  Sql("update empdata set estatus=2 where eno='A001'");
  Sql("update empdata set estatus=3, eleft='2024-06-15' where eno='D004'");
  tolvan::TTOLVANQuery rows;
  rows.SetSessionName("Default");
  rows.SetDatabaseName("MyData");
  rows.SetSQLText(
      "select b.eno, b.ename, b.eitaxno, b.enewicno, '1' as empcat, b.estatus, b.econenddate, "
      "b.eleft, b.eno='D004' as etaxbyer, b.enumchild, b.enumchildamt, sum(a.basic) as grossamt, "
      "sum(a.allow) as bik, sum(a.allow) as vola, sum(a.allow) as esos, sum(a.allow) as "
      "taxfreeallow, sum(a.allow) as tp1relief, sum(a.allow) as tp1zakat, sum(a.eeepf) as eeepf, "
      "sum(a.eesocso) as eesocso, sum(a.allow) as medins, sum(a.allow) as zakat, "
      "sum(a.pcbdeduct) as pcb, sum(a.cp38) as cp38 from payin a left join empdata b on "
      "(a.erecno=b.record) where left(a.monthyear,4)='2024' and b.eno in ('A001', 'D004') "
      "group by b.ename order by b.ename");
  rows.Open();
  const std::vector<TFormEEmployee> employees = FormEEmployeesOf(rows);
  rows.Close();
  // Stops here on a wrong count, since the next check indexes the first employee.
  ASSERT_EQ(employees.size(), 2u);
  EXPECT_EQ(employees[0].Eno, "A001");
  const TFormEFiles files(Folder, {"SG 1234567-08", "Syarikat Maju", 2024}, employees);
  EXPECT_EQ(files.Problems(), "");
  // Devi's leaving date comes out day first, and her 120.5 and 50 stand in the pcb and cp38
  // places.
  EXPECT_EQ(files.EmployeeLines(),
            (std::vector<std::string>{
                "Aminah binti Hassan|10234567080|850101145678|1|2|31-12-2025|2|0|0|12000|0|0|0|0|"
                "0|0.00|2200|0.00|0.00|0.00|0|59",
                "Devi|20345678090|900202101111|1|3|15-06-2024|1|0|0|6000|0|0|0|0|0|0.00|0|0.00|"
                "120.5|50|0|0"}));
  // Only the digits of the tax number remain: "SG 1234567-08" becomes 123456708.
  EXPECT_EQ(files.EmployerLine(), "123456708|Syarikat Maju|2024");
}

}  // namespace
}  // namespace lumen
