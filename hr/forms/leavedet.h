// The leave and advance entry form: adds, changes or shows one row of the
// table module's leave table (changing holds the row's record lock while
// the form is open). In leave mode it shows the employee's entitlement,
// leave taken in the year of the row's date and the balance. The rules are
// TLeaveEntry's.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "core/forms/recordform.h"
#include "hr/leaveentry.h"
#include "ui/dbchoice.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/navigator.h"

namespace lumen {

class TfrmLeavedet : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmLeavedet(QWidget* parent = nullptr);
  ~TfrmLeavedet() override;

  QGroupBox* grpData = new QGroupBox(this);
  QLabel* lblEno = new QLabel("&Emp. No. (F2):", grpData);
  QLineEdit* edtEno = new QLineEdit(grpData);
  QLabel* staEname = new QLabel(grpData);
  QLabel* lblDatetaken = new QLabel("&Date:", grpData);
  ui::TDBDateEdit* datDatetaken = new ui::TDBDateEdit(grpData);
  QLabel* lblTrantype = new QLabel("&Leave Type:", grpData);
  ui::TDBComboBox* cboTrantype = new ui::TDBComboBox(grpData);
  QLabel* lblDaystaken = new QLabel("Da&ys Taken:", grpData);
  ui::TDBEdit* edtDaystaken = new ui::TDBEdit(grpData);
  QCheckBox* chkEditremarks = new QCheckBox("&Remarks:", grpData);
  ui::TDBMemo* memRemarks = new ui::TDBMemo(grpData);
  QLabel* lblTabexit = new QLabel("(Tab to exit)", grpData);

  QGroupBox* grpLeave = new QGroupBox("Leave Information", this);
  QLineEdit* edtAnent = new QLineEdit(grpLeave);
  QLineEdit* edtMcent = new QLineEdit(grpLeave);
  QLineEdit* edtAntaken = new QLineEdit(grpLeave);
  QLineEdit* edtMctaken = new QLineEdit(grpLeave);
  QLineEdit* edtUptaken = new QLineEdit(grpLeave);
  QLineEdit* edtAnbal = new QLineEdit(grpLeave);
  QLineEdit* edtMcbal = new QLineEdit(grpLeave);

  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  TMode ModeFromTag(int tag) const override;
  void ShowMode() override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override;
  QString CaptionText() const override;
  QWidget* FirstField() const override { return edtEno; }
  TRecordStatement Statement() const override { return {}; }
  bool CheckBeforeSave() override;
  TSaveResult SaveRow() override;
  void SaveFailed() override;
  QString SaveFailedText() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void edtEnoExit();
  void datDatetakenExit();
  void cboTrantypeExit();
  void edtDaystakenExit();
  void chkEditremarksClick();
  void memRemarksExit();
  void dbNavFirstRowChanged();
  // The employee number and name of the row, then every check once.
  void ShowRowChecks();
  void ShowLeaveInformation();
  void ShowName();

  std::unique_ptr<TLeaveEntry> Entry_;
  std::string LastError_;
};

}  // namespace lumen
