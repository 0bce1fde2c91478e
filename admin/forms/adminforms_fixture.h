// The fixture of the admin form tests: a new company folder whose start-up
// made the default account, the scripted driver, and the login through the
// real login dialog. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "admin/admin_fixture.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/forms/frmaccess.h"
#include "core/openlists.h"
#include "ui/overwritetyping.h"
#include "ui/testing/driver.h"

namespace lumen {

class AdminFormTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    ui::SetInsertToggle(true);
    // The start-up of a new company: the default account holds every module.
    OpenTables("all", true, false);
    OpenTables("all", false, false);
    SetModuleAccess(std::make_unique<TLoginModuleAccess>(nullptr));
  }
  void TearDown() override {
    Driver.reset();
    SetModuleAccess(nullptr);
    AdminTest::TearDown();
  }
  // Types into the field as a user does (the old text deleted first) and
  // leaves it.
  void Enter(QWidget* field, const QString& text) {
    Driver->Clear(field);
    if (!text.isEmpty()) Driver->Type(field, text);
    Driver->Leave(field);
  }
  void Login(const char* name, const char* password) {
    Driver->AnswerForm("TfrmAccess", [=, this](QDialog& dialog) {
      auto& form = static_cast<TfrmAccess&>(dialog);
      Enter(form.edtName, name);
      Enter(form.edtPassword, password);
      Driver->Click(form.cmdOK);
    });
    ASSERT_TRUE(CheckModuleAccess(kProgramModule, true));
  }

  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
};

}  // namespace lumen
