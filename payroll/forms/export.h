// The export form: writes the statutory submission file(s) of the open
// payroll month (EPF, SOCSO and EIS, or PCB and CP38, by its tag) into the
// folder the user names, and keeps that folder for the next time.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <functional>

#include "payroll/forms/exportwork.h"
#include "ui/button.h"
#include "ui/diredit.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"
#include "ui/statuspanels.h"

namespace lumen {

class TfrmExport : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmExport(QWidget* parent = nullptr);

  QGroupBox* grpCriteria = new QGroupBox("Criteria", this);
  QLabel* lblFilename = new QLabel("File Name:", grpCriteria);
  QLabel* staFilename = new QLabel(grpCriteria);
  QLabel* lblFilename2 = new QLabel("and", grpCriteria);
  QLabel* staFilename2 = new QLabel(grpCriteria);
  QLabel* lblDir = new QLabel("&Export To:", grpCriteria);
  ui::TDirectoryEdit* dirEdit = new ui::TDirectoryEdit(grpCriteria);
  QLabel* lblMonthyear = new QLabel("Payroll For:", grpCriteria);
  QLabel* staMonthyear = new QLabel(grpCriteria);
  ui::TButton* cmdOK = new ui::TButton("C&reate", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  ui::TStatusPanels* staBar = new ui::TStatusPanels(this);
  QProgressBar* gauPrg = staBar->Gauge();

  // Hears every status text and gauge position the form shows.
  std::function<void(const QString& status, int gauge)> OnProgress;

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  void dirEditEnter();
  void dirEditExit();
  void cmdOKClick();
  // The folder of the data, as the OS names it.
  QString DataFolder() const;
  void SetStatus(const QString& text);
  void SetGauge(int position);
  // Puts back what a creation changed: gauge, controls, status, cursor.
  void RestoreControls();

  TExportMode Mode_ = ExportModeOf(0);
  ui::TFieldMarks Marks_;
  static constexpr int kStatusPanel = 0;
};

}  // namespace lumen
