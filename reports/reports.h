// The report form: opened with a catalogue Tag, it shows that report's
// caption and criteria, and Print runs the report with them (TReportRun).
// A Tag the program cannot print yet is refused with a message before any
// table is touched.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>

#include "reports/catalogue.h"
#include "reports/reportrun.h"
#include "ui/dbspinedit.h"
#include "ui/forms.h"

namespace lumen {

class TfrmReports : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmReports(QWidget* parent = nullptr);
  ~TfrmReports() override;

  // The catalogue entry of the Tag, once shown; null when refused.
  const TCatalogueEntry* Entry() const { return Entry_; }
  // The criteria the controls hold now.
  TReportCriteria Criteria() const;
  // Set by Export for the run it starts, cleared when that run ends.
  bool ExportRequested = false;

  QGroupBox* grpEmp;
  QLineEdit* edtStarting;
  QLineEdit* edtEnding;
  QGroupBox* grpYearmonth;
  QSpinBox* spnYearmonth1;
  QSpinBox* spnYearmonth2;
  QRadioButton* rdbWithdedn;
  QRadioButton* rdbWithoutdedn;
  QRadioButton* rdbAllemp;
  QGroupBox* grpEa;
  QSpinBox* spnYear;
  QLabel* lblCheckyr;
  QComboBox* cboCategory;      // Form EA: every form or one serial group
  ui::TDBSpinEdit* spnCutoff;  // Form EA: the least gross pay; empty becomes 12000
  QGroupBox* grpDates;
  QDateEdit* datStarting;
  QDateEdit* datEnding;
  QGroupBox* grpAddcrit;
  QSpinBox* spnYearmonth;
  QDateEdit* datDatetaken;
  QCheckBox* chkSummary;
  QCheckBox* chkSeparate;
  QCheckBox* chkEpf;
  QCheckBox* chkSocso;
  QGroupBox* grpOutput;
  QRadioButton* rdbScreen;
  QRadioButton* rdbPrinter;
  QRadioButton* rdbFile;
  QLineEdit* edtFilename;
  QPushButton* cmdFormat;
  QPushButton* cmdExport;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;
  QStatusBar* staBar;
  QProgressBar* gauPrg;

 protected:
  void FormShow() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void cmdOKClick();
  void cmdFormatClick();
  void cmdExportClick();
  void FocusFirstCriterion();
  void ShowPayRow(bool processed);
  void ShowAdvanceRow();
  // The period's end may not come before its start.
  void datEndingExit();
  // The salary list's choice between the list and the summary: the
  // component, the template loaded into it, the output caption and the
  // separate-page box follow chkSummary.
  void ApplySummaryRule();
  // With File chosen, a blank file name is marked and Print disabled.
  void MarkFileName();

  const TCatalogueEntry* Entry_ = nullptr;
  bool FileNameBlank_ = false;
  bool Running_ = false, CancelRequested_ = false;
  bool Unprocessed_ = false;  // payslips of a payroll never processed
  QWidget* YearMonthLabel_ = nullptr;
  QWidget* DateLabel_ = nullptr;
};

}  // namespace lumen
