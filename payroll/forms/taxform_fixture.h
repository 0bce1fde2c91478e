// The fixture of the tax record form tests: the pay form fixture with a
// module access that grants every code but those the test denies (and
// records the codes asked), and typing into a field and leaving it. Included
// by tests only.
#pragma once

#include <QWidget>
#include <memory>
#include <set>
#include <vector>

#include "core/moduleaccess.h"
#include "payroll/forms/payform_fixture.h"

namespace lumen {

class TTaxTestAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t moduleCode) override {
    Codes.push_back(moduleCode);
    return Denied.count(moduleCode) == 0;
  }
  void ShowModuleForm(int32_t) override {}
  std::vector<int32_t> Codes;
  std::set<int32_t> Denied;
};

class TaxFormTest : public PayFormTest {
 protected:
  void SetUp() override {
    PayFormTest::SetUp();
    if (HasFatalFailure()) return;
    auto access = std::make_unique<TTaxTestAccess>();
    Access = access.get();
    SetModuleAccess(std::move(access));
    Globals().gSessionRecordKey = -321;
  }
  void TearDown() override {
    SetModuleAccess(nullptr);
    PayFormTest::TearDown();
  }
  // Types `text` over the field's text and leaves it; its window is made
  // active first, as it is again once a form it opened has closed.
  void TypeAndLeave(QWidget* field, const QString& text) {
    field->window()->activateWindow();
    Driver->Settle();
    Driver->Clear(field);
    Driver->Type(field, text);
    Driver->Leave(field);
  }

  TTaxTestAccess* Access = nullptr;
};

}  // namespace lumen
