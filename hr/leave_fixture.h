// The company of the leave tests: payroll 202403 open and 202402 archived,
// unpaid leave counted to the 25th; E001 paid monthly (basic 2,600.00),
// E002 paid daily, "O'K1" paid monthly, B01 an employee of a branch, each
// entitled to 12 days of annual and 14 of medical leave; and the fixture
// on a company folder with that company. Included by tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/coredata_fixture.h"

namespace lumen {

struct TLeaveCompany {
  int32_t e001 = 0, e002 = 0, ok1 = 0, b01 = 0;
};

// `sql` runs a statement, `value` answers the first field of a select.
inline TLeaveCompany MakeLeaveCompany(const std::function<void(const std::string&)>& sql,
                                      const std::function<std::string(const std::string&)>& value) {
  sql("update prefer set lastday4unpaid=25, needtoproc=False");
  const char* employees[][4] = {{"E001", "Ahmad", "MONTHLY", "0"},
                                {"E002", "Beng", "DAILY", "0"},
                                {"O''K1", "Okafor", "MONTHLY", "0"},
                                {"B01", "Branch Person", "MONTHLY", "1"}};
  for (const auto& e : employees) {
    sql(std::string("insert into empdata (eno, ename, ums, ebasic, monthlyrate, dailyrate, "
                    "eannual, emedical, brrecno, ejoin) values ('") +
        e[0] + "', '" + e[1] + "', '" + e[2] + "', 2600, 2600, 100, 12, 14, " + e[3] +
        ", '2020-01-02')");
  }
  auto record = [&](const char* eno) {
    return std::stoi(value(std::string("select record from empdata where eno='") + eno + "'"));
  };
  TLeaveCompany company{record("E001"), record("E002"), record("O''K1"), record("B01")};
  sql("insert into payin (monthyear, erecno, monthend) values ('202402', " +
      std::to_string(company.e001) + ", True)");
  sql("insert into payin (monthyear, erecno, monthend) values ('202403', " +
      std::to_string(company.e001) + ", False)");
  return company;
}

// The leave company on a company folder with its preferences row.
class LeaveDataTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    if (HasFatalFailure()) return;
    Sql("insert into prefer (needtoproc) values (False)");
    Company = MakeLeaveCompany([this](const std::string& s) { Sql(s); },
                               [this](const std::string& s) { return Value(s); });
  }
  TLeaveCompany Company;
};

}  // namespace lumen
