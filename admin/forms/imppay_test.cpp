/*
 * Drives the import form through its real dialog and checks the messages it gives and the state of
 * its buttons and data. The reactions to a dialog or message are queued on Driver first, because
 * ShowModalForm and the Start click return only once these are closed. The import tests share
 * Import, which types the confirmation, starts the run and leaves the form; two of them feed it an
 * archive made from the test database itself.
 */
#include "admin/forms/imppay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin/databackup.h"
#include "admin/forms/adminforms_fixture.h"
#include "engine/datasets/tolvansession.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

class ImportFormTest : public AdminFormTest {
 protected:
  void SetUp() override {
    AdminFormTest::SetUp();
    // The process id keeps test runs going on side by side from sharing one archive.
    Archive = (fs::path(Folder).parent_path() / ("import" + std::to_string(::getpid()) + ".zip"))
                  .string();
  }
  void TearDown() override {
    // With an error_code, remove does not throw, and an archive that was not made counts as no
    // error.
    std::error_code ignored;
    fs::remove(Archive, ignored);
    AdminFormTest::TearDown();
  }
  // Runs an import of `file`, answering the one message expected.
  void Import(const std::string& file, const QString& message, const char* shot) {
    Driver->AnswerForm("TfrmImppay", [&, this](QDialog& dialog) {
      auto& form = static_cast<TfrmImppay&>(dialog);
      Enter(form.edtFilename, QString::fromStdString(file));
      Driver->Type(form.edtYes, "yes");
      EXPECT_EQ(form.edtYes->text(), "YES");
      EXPECT_TRUE(form.cmdOK->isEnabled());
      // Queued before the click, since the message opens while Click is still running.
      Driver->AnswerMessage(message);
      Driver->Click(form.cmdOK);
      // A run that ended well and one that was refused both leave Start disabled.
      EXPECT_FALSE(form.cmdOK->isEnabled());
      Driver->Screenshot(&form, shot);
      Driver->Click(form.cmdCancel);
    });
    ui::ShowModalForm<TfrmImppay>(0);
  }
  std::string Archive;
};

TEST_F(ImportFormTest, BackupNeedsTheBackupRight) {
  // A clerk who may import but not back up: the backup form stays shut.
  AddUser("CLERK", "__999999_");
  Login("CLERK", "pw");
  Driver->AnswerForm("TfrmImppay", [this](QDialog& dialog) {
    auto& form = static_cast<TfrmImppay&>(dialog);
    Driver->AnswerMessage("You have not been given access rights to this module");
    Driver->Click(form.cmdBackup);
    // Bold marks a backup still to be made, so the refusal must leave it.
    EXPECT_TRUE(form.cmdBackup->font().bold());
    Driver->Click(form.cmdCancel);
  });
  ui::ShowModalForm<TfrmImppay>(0);
}

TEST_F(ImportFormTest, AnOwnEmployeeCodeInTheBranchIsRefusedWithTheCode) {
  AddRow("empdata", {{"eno", "M7"}});
  tolvan::DefaultSession().DropConnections();
  TDataBackup().Run(Archive);  // the main office's own data as a branch's
  Import(Archive, "Import process aborted", "refused");
  EXPECT_TRUE(Driver->Messages().back().Text.contains("Duplicate employee code M7"));
  // One row before and after: the refused merge left no second M7 behind.
  EXPECT_EQ(Value("select count(*) from empdata"), "1");
}

TEST_F(ImportFormTest, ABranchWithoutEmployeesImportsAndSaysSo) {
  tolvan::DefaultSession().DropConnections();
  TDataBackup().Run(Archive);
  Import(Archive, "Branch data import successfully completed", "completed");
}

TEST_F(ImportFormTest, AFileThatIsNoArchiveIsRefusedAsDamaged) {
  const std::string text = Folder + "/notes.zip";
  // The temporary stream is flushed and closed at the end of the statement, before the import
  // opens the file.
  std::ofstream(text) << "text";
  Import(text, "problem extracting the backup file", "damaged");
}

}  // namespace
}  // namespace lumen
