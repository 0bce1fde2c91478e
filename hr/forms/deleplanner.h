// Deleting the planner items of a range of days: two dates, whether public
// holidays go too, and Delete enabled only once the six-digit number shown
// is typed. The delete is TPlannerStore's: all the items or, when one is
// held at another workstation, none, with a warning.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "ui/button.h"
#include "ui/dbdateedit.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"
#include "ui/htmllabel.h"

namespace lumen {

class TfrmDeleplanner : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmDeleplanner(QWidget* parent = nullptr);

  QGroupBox* grpCriteria = new QGroupBox("Criteria", this);
  QLabel* lblStart = new QLabel("&Starting Date:", grpCriteria);
  ui::TDBDateEdit* datStart = new ui::TDBDateEdit(grpCriteria);
  QLabel* lblEnd = new QLabel("&Ending Date:", grpCriteria);
  ui::TDBDateEdit* datEnd = new ui::TDBDateEdit(grpCriteria);
  QCheckBox* chkPublichols = new QCheckBox("Include Public &Holidays", grpCriteria);
  ui::THtmlLabel* lblNumber = new ui::THtmlLabel(this);
  QLineEdit* edtNumber = new QLineEdit(this);
  ui::TButton* cmdOK = new ui::TButton("&Delete", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  QLabel* staStatus = new QLabel("Ready", this);

  // The number to type, six digits; drawn once when the form is first shown.
  const std::string& Confirmation() const { return Confirmation_; }

 protected:
  void FormShow() override;

 private:
  void datStartExit(ui::TDBDateEdit* date);
  void edtNumberChange();
  void cmdOKClick();

  std::string Confirmation_;
  ui::TFieldMarks Marks_;
};

}  // namespace lumen
