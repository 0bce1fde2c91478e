// The backup form "Backup Data Files": by its Tag it writes the data folder
// into an archive (700000), writes the branch export archive without a
// question (200060), or restores the data folder from an archive (700005),
// showing each member's progress. The work is done by TDataBackup and
// TDataRestore; every failure is shown with its cause and never passes on.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <string>

#include "ui/button.h"
#include "ui/forms.h"

namespace lumen {

class TfrmBackup : public ui::TForm {
  Q_OBJECT

 public:
  static constexpr int kBackup = 700000;
  static constexpr int kRestore = 700005;
  static constexpr int kExport = 200060;

  explicit TfrmBackup(QWidget* parent = nullptr);

  QLabel* lblFilename = new QLabel("Backup &File:", this);
  QLineEdit* edtFilename = new QLineEdit(this);
  QLabel* lblWarning = new QLabel(this);
  QLabel* lblStatus = new QLabel(this);
  QLabel* staFilename = new QLabel(this);
  QProgressBar* pgbProgress = new QProgressBar(this);
  ui::TButton* cmdOK = new ui::TButton("&Start", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  QTimer* tmrStart = new QTimer(this);

  // The outcome of the run (gBackupDone is set to it as well).
  bool Result() const { return Result_; }
  // Runs the form's work at once, as Start does.
  void cmdOKClick();

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  void edtFilenameExit();
  void MemberProgress(const std::string& member, int percent);
  void RunBackup(bool exportMode, const std::string& target);
  void RunRestore(const std::string& target);
  void RecordLastBackup(const std::string& target);
  std::string DefaultName() const;

  bool Result_ = false;
  int Processed_ = 0;
};

}  // namespace lumen
