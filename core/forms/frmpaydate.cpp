/*
 * Lets the user set gPayrollDate, bringing the date to its month's end through MonthEnd() both
 * when the picker is left and on Save. FormShow() fills the fields from the globals and the
 * environment's clock. Saving writes the global, runs the shared hook and accepts; Cancel only
 * rejects.
 */
#include "core/forms/frmpaydate.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/datehelpers.h"
#include "core/globals.h"
#include "ui/entermoveson.h"

namespace lumen {

namespace {

QString DateText(double date) {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return QString::asprintf("%02d/%02d/%04d", day, month, year);
}

}  // namespace

// The static is made on the first call and shared by all instances, so the hook can be set before
// any dialog exists.
std::function<void()>& TfrmPaydate::OnPayrollDateChanged() {
  static std::function<void()> hook;
  return hook;
}

TfrmPaydate::TfrmPaydate(QWidget* parent) : TForm(parent) {
  setWindowTitle("Change Payroll Date");
  staNote->setAutoFillBackground(true);
  staNote->setStyleSheet("background: lime; padding: 4px;");
  staNote->setAlignment(Qt::AlignCenter);
  datPaydate->SetLimits(EncodeDate(1980, 1, 1), EncodeDate(2999, 12, 31));
  datPaydate->SetPivotYear(1950);
  auto* fields = new QFormLayout(grpDate);
  fields->addRow("Current:", staCurrdate);
  fields->addRow("&New:", datPaydate);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(staNote);
  layout->addWidget(grpDate);
  layout->addLayout(buttons);
  ui::TEnterMovesOn::Install(this);
  datPaydate->OnExit = [this] { datPaydateExit(); };
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmPaydate::FormShow() {
  if (Tag() == kEnterTag) setWindowTitle("Enter Payroll Date");
  staCurrdate->setText(DateText(Globals().gPayrollDate));
  // Proposes the end of the current month, not the stored date: on 05/03/2024 it offers 31/03/2024
  // even while Current reads 31/01/2024.
  datPaydate->SetDate(LastDayOfMonth(Environment().Now()));
  datPaydate->setFocus();
}

double TfrmPaydate::MonthEnd() const {
  // An empty picker has no value, so today's month stands in for it.
  return LastDayOfMonth(datPaydate->Date().value_or(Environment().Now()));
}

void TfrmPaydate::datPaydateExit() { datPaydate->SetDate(MonthEnd()); }

void TfrmPaydate::cmdOKClick() {
  // Also when the date was never left (typed, then saved at once).
  Globals().gPayrollDate = MonthEnd();
  // Runs after the global is written, so the hook reads the new date; an unset hook is skipped.
  if (OnPayrollDateChanged()) OnPayrollDateChanged()();
  accept();
}

}  // namespace lumen
