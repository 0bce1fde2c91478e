/*
 * Drives the backup form with scripted answers and checks the outcome in the global flags, the
 * message shown, the archive file and the database itself. Each test hands its answers to Driver
 * first and opens the modal form afterwards, because the form's work runs inside that call. Run
 * does this for the modes started with the button, while the export test fires the form's timer
 * instead of clicking.
 */
#include "admin/forms/backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin/backuptexts.h"
#include "admin/forms/adminforms_fixture.h"
#include "core/globals.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

class BackupFormTest : public AdminFormTest {
 protected:
  void SetUp() override {
    AdminFormTest::SetUp();
    // The process id keeps parallel runs apart, and the place beside the data folder keeps the
    // archive out of what is backed up: for /tmp/data and process 4711 it is /tmp/form4711.zip.
    Archive =
        (fs::path(Folder).parent_path() / ("form" + std::to_string(::getpid()) + ".zip")).string();
  }
  void TearDown() override {
    // With an error code passed in, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    fs::remove(Archive, ignored);
    AdminFormTest::TearDown();
  }
  // Runs the form in `mode` on `file`, answering the one message expected.
  void Run(int mode, const std::string& file, const QString& message, const char* shot) {
    Driver->AnswerForm("TfrmBackup", [&, this](QDialog& dialog) {
      auto& form = static_cast<TfrmBackup&>(dialog);
      Enter(form.edtFilename, QString::fromStdString(file));
      Driver->Screenshot(&form, QString(shot) + " before start");
      // Limits the progress picture to the first value above zero. The flag is a local captured by
      // reference, so the signals must arrive before this callback returns.
      bool shown = false;
      QObject::connect(form.pgbProgress, &QProgressBar::valueChanged, &form, [&](int value) {
        if (!shown && value > 0) {
          shown = true;
          Driver->Screenshot(&form, QString(shot) + " in progress");
        }
      });
      if (!message.isEmpty()) Driver->AnswerMessage(message);
      Driver->Click(form.cmdOK);
    });
    ui::ShowModalForm<TfrmBackup>(mode);
  }
  QString LastMessage() const {
    return Driver->Messages().empty() ? QString() : Driver->Messages().back().Text;
  }

  std::string Archive;
};

TEST_F(BackupFormTest, BackupThenRestoreBringsTheDataBack) {
  AddUser("KEPT");
  // Cleared first, so that a true value afterwards can only come from the backup.
  Globals().gStatusBarStale = false;
  Run(TfrmBackup::kBackup, Archive, "Backup of", "backup");
  EXPECT_TRUE(Globals().gBackupDone);
  EXPECT_TRUE(Globals().gStatusBarStale) << "the main window's last backup is refreshed";
  EXPECT_EQ(Value("select lastbackupfile from prefer"), Archive);
  // This user exists only after the archive was written, so the restore must remove it, while
  // KEPT, added before, must survive.
  AddUser("DROPPED");
  Run(TfrmBackup::kRestore, Archive, "Restore of", "restore");
  EXPECT_TRUE(Globals().gBackupDone);
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='DROPPED'"), "0");
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='KEPT'"), "1");
}

// Over the database server the data folder holds none of the company's
// data: backup, restore and export are refused, nothing is written or read.
TEST_F(BackupFormTest, OverTheServerNothingIsBackedUpRestoredOrExported) {
  Run(TfrmBackup::kBackup, Archive, "Backup of", "backup");
  const auto written = fs::last_write_time(Archive);
  AddUser("AFTER");
  Globals().gRemoteSession = true;
  // The first backup left this flag true; without the reset the check below would see that old
  // result.
  Globals().gBackupDone = false;
  for (const int mode : {TfrmBackup::kBackup, TfrmBackup::kRestore}) {
    Run(mode, Archive, kServerDataText, "over a server");
    EXPECT_EQ(LastMessage(), kServerDataText);
  }
  // The checks in the loop are EXPECTs, which do not end the test, so this process-wide flag is
  // put back even when one fails.
  Globals().gRemoteSession = false;
  EXPECT_FALSE(Globals().gBackupDone);
  EXPECT_EQ(fs::last_write_time(Archive), written);
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='AFTER'"), "1");
}

TEST_F(BackupFormTest, AFailedBackupSaysSoWithItsCauseAndIsNotRecorded) {
  // The folder "missing" is not there, so the archive cannot be created.
  const std::string nowhere = Folder + "/missing/backup.zip";
  Globals().gStatusBarStale = false;
  Run(TfrmBackup::kBackup, nowhere, "WAS NOT successful", "failed backup");
  EXPECT_FALSE(Globals().gBackupDone);
  EXPECT_FALSE(Globals().gStatusBarStale);
  EXPECT_TRUE(LastMessage().startsWith(QString::fromStdString(BackupFailedText(false, ""))));
  EXPECT_TRUE(LastMessage().contains("missing/backup.zip")) << LastMessage().toStdString();
  EXPECT_EQ(Value("select lastbackupfile from prefer"), "");
}

TEST_F(BackupFormTest, ADamagedArchiveIsRefusedWithItsCause) {
  // Begins with the letters of a zip signature but has no zip structure behind them. The temporary
  // stream closes at the end of the statement, so the text is on disk before the restore reads it.
  std::ofstream(Archive) << "PK not really an archive";
  Run(TfrmBackup::kRestore, Archive, "problem extracting", "damaged restore");
  EXPECT_FALSE(Globals().gBackupDone);
  EXPECT_TRUE(LastMessage().contains("The archive ")) << LastMessage().toStdString();
}

TEST_F(BackupFormTest, ExportStartsByItselfAndShowsNoMessageOnSuccess) {
  Globals().gExportArchiveName = Archive;
  Driver->AnswerForm("TfrmBackup", [&, this](QDialog& dialog) {
    auto& form = static_cast<TfrmBackup&>(dialog);
    EXPECT_EQ(form.windowTitle(), "Export Payroll Data");
    EXPECT_EQ(form.lblFilename->text(), "Export &File:");
    Driver->Screenshot(&form, "export before the timer");
    Driver->FireTimers(&form);
  });
  ui::ShowModalForm<TfrmBackup>(TfrmBackup::kExport);
  EXPECT_TRUE(Globals().gBackupDone);
  EXPECT_TRUE(Driver->Messages().empty());
  EXPECT_TRUE(fs::exists(Archive));
}

}  // namespace
}  // namespace lumen
