// The fixture of the Form EA tests: a company whose 2023 is archived and
// whose January 2024 is open, with six workers who joined and left at the
// edges of the year's serial groups; Worker A has the year's benefits in
// two monthly rows and TP1 reliefs, zakat and a tax-exempt amount. Prints
// through the report run (reportprint_fixture.h). Included by tests only.
#pragma once

#include <string>
#include <vector>

#include "reports/reportprint_fixture.h"

namespace lumen {

class FormEaTest : public ReportPrintTest {
 protected:
  void SetUp() override {
    ReportPrintTest::SetUp();
    if (HasFatalFailure()) return;
    Globals().gPayrollDate = EncodeDate(2024, 1, 31);
    Globals().gTempTables[0] = "ea1.dat";
    Globals().gTempTables[1] = "ea2.dat";
    Sql("update prefer set coname='Syarikat Ujian Sdn. Bhd.', coitaxno='E 9123456-07', "
        "coitaxbranch='Kuala Lumpur', cocontact='Tan Mei Ling', coposition='Pengurus', "
        "coadd1='No. 1 Jalan Ampang', coadd2='50450 Kuala Lumpur', coadd3='Wilayah Persekutuan', "
        "cotel1='03-2161 0000'");
    Worker(1, "W001", "Worker A", "2019-02-01", "", 2750, "202301", 12);
    Sql("update empdata set emstatus='Married', estatus=2, eitaxno='SG10234567080', "
        "enewicno='850101-14-5678', enumchild=2, enumchildamt=4000, eposition='Kerani', "
        "eepfno='12345678', esocsono='850101145678' where record=1");
    Sql("update payin set zakat=50, pcbdeduct=100, eeepf=330, eesocso=19.75 where erecno=1");
    Sql("update payin set comm=1000, ttlincome=ttlincome+1000 where erecno=1 and "
        "monthyear='202306'");
    Sql("update payin set bonus=2000, ttlincome=ttlincome+2000 where erecno=1 and "
        "monthyear='202312'");
    Worker(2, "W002", "Worker B", "2023-03-06", "", 2500, "202303", 10);
    Worker(3, "W003", "Worker C", "2020-01-02", "2023-06-15", 2500, "202301", 6);
    Worker(4, "W004", "Worker D", "2018-05-02", "2024-01-31", 4000, "202301", 10);
    Worker(5, "W005", "Worker E", "2020-07-01", "2022-12-31", 3000, "202301", 1);
    Worker(6, "W006", "Worker F", "2023-04-03", "2023-09-30", 1500, "202304", 6);
    // The open month is not of the year.
    for (int worker : {1, 4})
      Sql("insert into payin (monthyear, erecno, basic, ttlincome, monthend) values ('202401', " +
          std::to_string(worker) + ", 9000, 9000, false)");
    Sql("insert into eaben (erecno, year, monthyear, carnfuel, residence, residadd) values (1, "
        "2023, '202301', 500, 600, 'No. 5 Jalan Mawar')");
    Sql("insert into eaben (erecno, year, monthyear, carnfuel, vola) values (1, 2023, '202302', "
        "500, 150)");
    Tp1(1, "tp1", "202306", {{"LIFEINSURANCE", "1000"}, {"ZAKATREBATE", "120"}});
    Tp1(1, "taxex", "202306", {{"PARKING", "300"}});
  }

  // An employee paid `pay` a month for `months` months from `first`, all
  // archived.
  void Worker(int record, const std::string& eno, const std::string& name,
              const std::string& joined, const std::string& left, int pay, const std::string& first,
              int months) {
    auto date = [](const std::string& d) {
      return d.empty() ? std::string("null") : "'" + d + "'";
    };
    Sql("insert into empdata (record, eno, ename, ejoin, eleft) values (" + std::to_string(record) +
        ", '" + eno + "', '" + name + "', " + date(joined) + ", " + date(left) + ")");
    int month = std::stoi(first);
    for (int i = 0; i < months; ++i, ++month)
      Sql("insert into payin (monthyear, erecno, basic, ttlincome, monthend) values ('" +
          std::to_string(month) + "', " + std::to_string(record) + ", " + std::to_string(pay) +
          ", " + std::to_string(pay) + ", true)");
  }

  // A TP1 header of the worker with its lines, each a relief code and an
  // amount.
  void Tp1(int worker, const std::string& type, const std::string& month,
           const std::vector<std::pair<std::string, std::string>>& lines) {
    Sql("insert into tp1 (erecno, monthyear, type) values (" + std::to_string(worker) + ", '" +
        month + "', '" + type + "')");
    const std::string header = Value("select max(record) as r from tp1");
    for (const auto& [code, amount] : lines)
      Sql("insert into tp1d (tp1recno, allowrecno, amt) select " + header + ", record, " + amount +
          " from taxallow where code='" + code + "'");
  }

  // Form EA of 2023 with the forms of `category` at or above `cutoff`.
  static TReportCriteria Forms(int category = 0, int cutoff = 1, const std::string& employee = "") {
    TReportCriteria c;
    c.Tag = 800040;
    c.Year = 2023;
    c.Category = category;
    c.Cutoff = cutoff;
    c.StartNumber = c.EndNumber = employee;
    return c;
  }

  // The text `element` printed on `page` of the last document; "" when it
  // printed nothing there.
  std::string TextOf(const std::string& element, size_t page = 0) const {
    for (const report::TPageText& text : Printed.back().Pages.at(page).Texts)
      if (text.Element == element) return text.Text;
    return "";
  }
};

}  // namespace lumen
