// Deleting advances (Tag 500025) or leave (600025) of all employees by date
// range: two dates, the recomputation of the entitlements for leave, and
// Start enabled only with "YES" typed. The work is TLeaveRangeDelete's.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/button.h"
#include "ui/dbdateedit.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"

namespace lumen {

class TfrmDelrange : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmDelrange(QWidget* parent = nullptr);

  QGroupBox* grpDates = new QGroupBox("Dates", this);
  QLabel* lblDate1 = new QLabel("St&arting:", grpDates);
  ui::TDBDateEdit* datDate1 = new ui::TDBDateEdit(grpDates);
  QLabel* lblDate2 = new QLabel("&Ending:", grpDates);
  ui::TDBDateEdit* datDate2 = new ui::TDBDateEdit(grpDates);
  QGroupBox* grpRecompute = new QGroupBox(this);
  QCheckBox* chkRecompute = new QCheckBox("Re-&Compute Leave Entitlement", grpRecompute);
  QLabel* lblYes = new QLabel("&Type YES to Confirm:", this);
  QLineEdit* edtYes = new QLineEdit(this);
  ui::TButton* cmdOK = new ui::TButton("&Start", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  QLabel* staStatus = new QLabel(this);
  QLabel* staMsg = new QLabel("Deleted Branch Data Can Be Restored By Imported Data", this);

 protected:
  void FormShow() override;

 private:
  void datDate1Exit();
  void edtYesChange();
  void cmdOKClick();
  bool Advances() const { return Tag() != 600025; }

  ui::TFieldMarks Marks_;
};

}  // namespace lumen
