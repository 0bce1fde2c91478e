// The payroll date dialog: the working payroll date, always the last day
// of a month. Leaving the date field moves a date to its month's end (an
// empty field to the end of this month), and Save applies the same rule.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <functional>

#include "ui/button.h"
#include "ui/dbdateedit.h"
#include "ui/forms.h"

namespace lumen {

class TfrmPaydate : public ui::TForm {
  Q_OBJECT

 public:
  // The Tag that asks for the date rather than changing it.
  static constexpr int kEnterTag = 800710;

  explicit TfrmPaydate(QWidget* parent = nullptr);

  // Run after Save changed the payroll date: the main window rebuilds its
  // status bar.
  static std::function<void()>& OnPayrollDateChanged();

  QLabel* staNote = new QLabel("Payroll date will be at the end of the month", this);
  QGroupBox* grpDate = new QGroupBox("Payroll Date", this);
  QLabel* staCurrdate = new QLabel(grpDate);
  ui::TDBDateEdit* datPaydate = new ui::TDBDateEdit(grpDate);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  void FormShow() override;

 private:
  // The picker's date moved to its month's end; this month's end when empty.
  double MonthEnd() const;
  void datPaydateExit();
  void cmdOKClick();
};

}  // namespace lumen
