/*
 * Checks the reset form from both ends: what must happen before Start is enabled, and what the
 * database and globals hold after a reset that works and one that fails. The tests make a real
 * backup through the nested backup form, using the shared Backup helper, because the form accepts
 * no other. They type the number and make the backup in opposite orders, so both ways to enable
 * Start are run.
 */
#include "admin/forms/myreset.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "admin/forms/adminforms_fixture.h"
#include "admin/forms/backup.h"
#include "core/globals.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

class ResetFormTest : public AdminFormTest {
 protected:
  void SetUp() override {
    AdminFormTest::SetUp();
    Login("a", "a");
    Archive =
        (fs::path(Folder).parent_path() / ("reset" + std::to_string(::getpid()) + ".zip")).string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(Archive, ignored);
    AdminFormTest::TearDown();
  }
  // Must be called while the reset form is open. The answer is queued before the click, which
  // returns only after the backup form has closed.
  void Backup(TfrmReset& form) {
    Driver->AnswerForm("TfrmBackup", [this](QDialog& dialog) {
      auto& backup = static_cast<TfrmBackup&>(dialog);
      Enter(backup.edtFilename, QString::fromStdString(Archive));
      Driver->AnswerMessage("Backup of");
      Driver->Click(backup.cmdOK);
    });
    Driver->Click(form.cmdBackup);
  }
  std::string Archive;
};

TEST_F(ResetFormTest, StartNeedsTheNumberAndABackupFromTheFormThenEmptiesTheData) {
  AddUser("CLERK");
  Globals().gBackupDone = true;  // a backup made elsewhere does not count
  Driver->AnswerForm("TfrmReset", [this](QDialog& dialog) {
    auto& form = static_cast<TfrmReset&>(dialog);
    // A short number would show that the zero padding is lost; ASSERT leaves only this lambda, not
    // the test.
    ASSERT_EQ(form.Number().size(), 6);
    Driver->Type(form.edtNumber, form.Number());
    EXPECT_FALSE(form.cmdOK->isEnabled());
    Driver->Screenshot(&form, "number typed, no backup");
    Backup(form);
    EXPECT_TRUE(form.cmdOK->isEnabled());
    EXPECT_FALSE(form.cmdBackup->font().bold());
    Driver->AnswerMessage("has completed successfully");
    Driver->Click(form.cmdOK);
  });
  ui::ShowModalForm<TfrmReset>(0);
  EXPECT_TRUE(Globals().gDataSaved);
  EXPECT_FALSE(Globals().gShowReset);
  // The added user is gone, and the line after shows that the hidden reset menu is stored too, not
  // just held in the global.
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='CLERK'"), "0");
  EXPECT_EQ(Value("select showreset from prefer"), "False");
}

TEST_F(ResetFormTest, AFailedResetChangesNothingAndSaysWhy) {
  const int32_t claim = AddRow("claim", {});
  AddUser("CLERK");
  THolder holder;
  // A second holder keeps the claim row, so the reset cannot empty that table and must fail.
  Hold(holder, "claim", claim);
  Driver->AnswerForm("TfrmReset", [this](QDialog& dialog) {
    auto& form = static_cast<TfrmReset&>(dialog);
    Backup(form);
    Driver->Type(form.edtNumber, form.Number());
    Driver->AnswerMessage("could not be carried out");
    Driver->Click(form.cmdOK);
    // No tick may remain, even for groups reported done before the failure.
    EXPECT_FALSE(form.chkClaims->isChecked());
    EXPECT_TRUE(form.edtNumber->text().isEmpty());
    Driver->Screenshot(&form, "after a failed reset");
    Driver->Click(form.cmdCancel);
  });
  ui::ShowModalForm<TfrmReset>(0);
  EXPECT_FALSE(Globals().gDataSaved);
  // The user survives although only the claim row was held: the groups go together or not at all.
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='CLERK'"), "1");
  EXPECT_EQ(Value("select count(*) from claim"), "1");
}

}  // namespace
}  // namespace lumen
