// The fixture of the claim type form tests: the record form fixture with
// three employees (E3 a branch employee), the claim types MEALS and TRAVEL,
// E1 and E3 entitled to TRAVEL, a module access seam that grants and
// records each code asked, and the browser's two lists opened on a type.
// Included by tests only.
#pragma once

#include <QLineEdit>
#include <functional>
#include <memory>
#include <string>

#include "core/dataqry.h"
#include "core/moduleaccess.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"
#include "hr/forms/empbrow_fixture.h"
#include "hr/forms/hrform_fixture.h"

namespace lumen {

// A record form with another workstation storing rows between the form's
// checks at Save and its write.
template <class TForm>
class TRacedForm : public TForm {
 public:
  std::function<void()> Meanwhile;

 protected:
  bool CheckBeforeSave() override {
    const bool passed = TForm::CheckBeforeSave();
    if (Meanwhile) Meanwhile();
    return passed;
  }
};

class ClaimTypeFormTest : public HrFormTest {
 protected:
  void SetUp() override {
    HrFormTest::SetUp();
    if (HasFatalFailure()) return;
    auto access = std::make_unique<TRecordingAccess>();
    Access = access.get();
    SetModuleAccess(std::move(access));
    Sql("insert into empdata (eno, ename) values ('E1', 'ALI'); "
        "insert into empdata (eno, ename) values ('E2', 'BALA'); "
        "insert into empdata (eno, ename, brrecno) values ('E3', 'CHONG', 2); "
        "insert into clmtype (code, name) values ('TRAVEL', 'Travelling'); "
        "insert into clmtype (code, name) values ('MEALS', 'Meals')");
    Travel = Record("select record from clmtype where code='TRAVEL'");
    for (const char* eno : {"E1", "E3"})
      Sql("insert into clmtype2 (clmrecno, erecno) values (" + std::to_string(Travel) + ", " +
          std::to_string(Employee(eno)) + ")");
  }
  void TearDown() override {
    SetModuleAccess(nullptr);
    HrFormTest::TearDown();
  }
  // Clears `edit`, types `text` (none: left empty) and leaves it.
  void Retype(QLineEdit* edit, const QString& text) {
    Driver->Clear(edit);
    if (!text.isEmpty()) Driver->Type(edit, text);
    Driver->Leave(edit);
  }
  int32_t Record(const std::string& select) { return std::stoi(Value(select)); }
  int32_t Employee(const std::string& eno) {
    return Record("select record from empdata where eno='" + eno + "'");
  }
  // The entitlement of employee `eno` to TRAVEL.
  int32_t Entitlement(const std::string& eno) {
    return Record("select record from clmtype2 where clmrecno=" + std::to_string(Travel) +
                  " and erecno=" + std::to_string(Employee(eno)));
  }
  std::string Entitled(const std::string& where = "True") {
    return Value("select count(*) from clmtype2 where " + where);
  }
  // The browser's lists as it leaves them for its record forms: the claim
  // type `code` current and its employees listed, on `eno` when given.
  void OpenLists(const std::string& code, const std::string& eno = "") {
    tolvan::TTOLVANQuery& types = Qry->qryClmtype;
    types.Close();
    types.Open();
    ASSERT_TRUE(types.Locate("code", tolvan::TVariant(code), 0)) << code;
    tolvan::TTOLVANQuery& employees = Qry->qryClmemp;
    employees.Close();
    employees.ParamByName("nClmrecno")->SetAsInteger(types.FieldByName("record")->AsInteger());
    employees.Open();
    if (!eno.empty()) {
      ASSERT_TRUE(employees.Locate("eno", tolvan::TVariant(eno), 0)) << eno;
    }
  }

  TRecordingAccess* Access = nullptr;
  int32_t Travel = 0;
};

}  // namespace lumen
