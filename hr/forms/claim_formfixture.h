// The fixture of the claim form tests: the record form fixture with two
// claim types (TAXI, MEAL), three employees (E001 entitled to TAXI with the
// limits 50 a claim, 100 a day, 150 a week, 180 a month; E002 to both
// without limits; B01 a branch employee entitled to TAXI), two users, the
// numbers CLM-nnnnn from 8, the claims period 2024, the program's Qt
// feedback and module access granted but for the codes refused. Included
// by tests only.
#pragma once

#include <set>
#include <string>

#include "core/dataqry.h"
#include "core/forms/qtfeedback.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"
#include "engine/datasets/variant.h"
#include "hr/forms/hrform_fixture.h"

namespace lumen {

class TClaimAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t code) override {
    Codes.push_back(code);
    return Refused.count(code) == 0;
  }
  void ShowModuleForm(int32_t) override {}
  std::vector<int32_t> Codes;
  std::set<int32_t> Refused;
};

class ClaimFormTest : public HrFormTest {
 protected:
  void SetUp() override {
    HrFormTest::SetUp();
    if (HasFatalFailure()) return;
    SetFeedback(std::make_unique<TQtFeedback>());
    auto access = std::make_unique<TClaimAccess>();
    Access = access.get();
    SetModuleAccess(std::move(access));
    Sql("update prefer set CLMprefix='CLM-', CLMnextno=8, CLMlpad=5, CLMsuffix=''");
    Sql("insert into clmtype (code, name) values ('TAXI', 'Taxi fares')");
    Sql("insert into clmtype (code, name) values ('MEAL', 'Meals with clients')");
    const char* employees[][3] = {
        {"E001", "Ahmad", "0"}, {"E002", "Beng", "0"}, {"B01", "Branch Person", "1"}};
    for (const auto& e : employees)
      Sql(std::string("insert into empdata (eno, ename, brrecno) values ('") + e[0] + "', '" +
          e[1] + "', " + e[2] + ")");
    Taxi = Record("select record from clmtype where code='TAXI'");
    Meal = Record("select record from clmtype where code='MEAL'");
    E001 = Record("select record from empdata where eno='E001'");
    E002 = Record("select record from empdata where eno='E002'");
    B01 = Record("select record from empdata where eno='B01'");
    Entitle(Taxi, E001, "50, 100, 150, 180, 999999");
    Entitle(Taxi, E002, "999999, 999999, 999999, 999999, 999999");
    Entitle(Meal, E002, "999999, 999999, 999999, 999999, 999999");
    Entitle(Taxi, B01, "999999, 999999, 999999, 999999, 999999");
    Sql("insert into mnpsmain (name) values ('aminah')");
    Sql("insert into mnpsmain (name) values ('Bob')");
    Aminah = Record("select record from mnpsmain where name='aminah'");
    Globals().gUserRecord = Record("select record from mnpsmain where name='Bob'");
    Globals().gUserName = "Bob";
    Globals().gClaimPeriodFrom = EncodeDate(2024, 1, 1);
    Globals().gClaimPeriodTo = EncodeDate(2024, 12, 31);
    Globals().gDataFolderVar = Folder;
  }
  void TearDown() override {
    OpenQueries("clmtype,claim", false);
    SetModuleAccess(nullptr);
    HrFormTest::TearDown();
  }

  int32_t Record(const std::string& select) { return std::stoi(Value(select)); }
  void Entitle(int32_t type, int32_t employee, const std::string& maxima) {
    Sql("insert into clmtype2 (clmrecno, erecno, allow, maxperclaim, maxperday, maxperweek, "
        "maxpermonth, maxperyear) values (" +
        std::to_string(type) + ", " + std::to_string(employee) + ", True, " + maxima + ")");
  }
  // A stored claim of `employee` under `type`; its record.
  int32_t AddClaim(const std::string& tranno, int32_t type, int32_t employee, const char* date,
                   const char* amount, const std::string& marks = "0, 0, False") {
    Sql("insert into claim (tranno, clmrecno, erecno, date, \"desc\", amt, verifyrecno, "
        "approverecno, cancelled) values ('" +
        tranno + "', " + std::to_string(type) + ", " + std::to_string(employee) + ", '" + date +
        "', 'Taxi', " + amount + ", " + marks + ")");
    return Record("select record from claim where tranno='" + tranno + "'");
  }
  // The claims list open, standing on the claim of `record`.
  void OpenListOn(int32_t record) {
    OpenQueries("clmtype,claim", false);
    ASSERT_TRUE(OpenQueries("clmtype,claim", true));
    ASSERT_TRUE(Qry->qryClaim.Locate("record", tolvan::TVariant(record), 0));
  }
  std::string Stored(const std::string& column, int32_t record) {
    return Value("select " + column + " from claim where record=" + std::to_string(record));
  }
  std::string Counter() { return Value("select CLMnextno from prefer"); }

  TClaimAccess* Access = nullptr;
  int32_t Taxi = 0, Meal = 0, E001 = 0, E002 = 0, B01 = 0, Aminah = 0;
};

}  // namespace lumen
