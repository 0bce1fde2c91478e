/*
 * Deletes planner items between two dates once the user has typed a confirmation number. The date
 * exits set or clear marks, the number's text changes are compared with Confirmation_, and both
 * paths end in edtNumberChange, which alone decides whether Delete is enabled while the user fills
 * in the form. The click then runs the store's delete and clears the number, so a further delete
 * needs it typed again.
 */
#include "hr/forms/deleplanner.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/forms/recordform.h"
#include "core/globals.h"
#include "hr/planner.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/text.h"

namespace lumen {

TfrmDeleplanner::TfrmDeleplanner(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Delete Planner Items By Date Range");
  auto* criteria = new QFormLayout(grpCriteria);
  criteria->addRow(lblStart, datStart);
  criteria->addRow(lblEnd, datEnd);
  criteria->addRow(chkPublichols);
  lblStart->setBuddy(datStart);
  lblEnd->setBuddy(datEnd);
  auto* number = new QHBoxLayout;
  number->addWidget(lblNumber);
  number->addWidget(edtNumber);
  lblNumber->setBuddy(edtNumber);
  lblNumber->setWordWrap(false);
  edtNumber->setMaxLength(6);
  edtNumber->setFixedWidth(90);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpCriteria);
  layout->addLayout(number);
  layout->addLayout(buttons);
  layout->addWidget(staStatus);
  staStatus->setFrameShape(QFrame::Panel);
  staStatus->setFrameShadow(QFrame::Sunken);
  cmdOK->setEnabled(false);
  ui::TEnterMovesOn::Install(this);
  UpperCaseTyping(edtNumber);
  // Both dates share one handler, which is told which of them was left so that the mark lands
  // there.
  datStart->OnExit = [this] { datStartExit(datStart); };
  datEnd->OnExit = [this] { datStartExit(datEnd); };
  connect(edtNumber, &QLineEdit::textChanged, this, [this] { edtNumberChange(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmDeleplanner::FormShow() {
  // The whole part of the date value is the day, so 45000.75 becomes 45000 and the time is
  // dropped.
  const TDateTime today = std::floor(Environment().Now());
  datStart->SetDate(today);
  datEnd->SetDate(today);
  // Kept for the form's comparison as well as for the label, so the number shown and the number
  // expected can't differ.
  Confirmation_ = PlannerConfirmationNumber(Environment());
  lblNumber->SetHtmlWith("Type The Number <B><FONT color=\"#FF0000\">NUMBER</FONT></B> To Confirm:",
                         "NUMBER", ui::ToQt(Confirmation_));
  adjustSize();
  datStart->setFocus();
}

void TfrmDeleplanner::datStartExit(ui::TDBDateEdit* date) {
  // A date left empty falls back to the payroll date, not to today as on opening.
  if (!date->Date()) date->SetDate(std::floor(Globals().gPayrollDate));
  const TDateTime start = *datStart->Date(), end = *datEnd->Date();
  // Both marks go first, because correcting either date can cure a range that was refused at the
  // other one.
  Marks_.Clear(datStart);
  Marks_.Clear(datEnd);
  // Equal days pass, giving a range of one day. With start 45010 and end 45009 the date just left
  // is marked.
  if (std::floor(start) > std::floor(end)) {
    Marks_.Set(date, date == datStart
                         ? "Starting date must be earlier than or equal to the ending date"
                         : "Ending date must be later than or equal to the starting date");
  }
  edtNumberChange();
}

void TfrmDeleplanner::edtNumberChange() {
  cmdOK->setEnabled(ui::FromQt(edtNumber->text()) == Confirmation_ && Marks_.Count() == 0);
}

void TfrmDeleplanner::cmdOKClick() {
  if (!datStart->Date() || !datEnd->Date()) return;
  TPlannerRangeResult result;
  {
    THourglass hourglass(Feedback());
    // cmdOK is missing from the list enabled again below: its state depends on the number, and
    // clearing that runs edtNumberChange, which leaves it disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{grpCriteria, edtNumber, cmdOK, cmdCancel})
      w->setEnabled(false);
    staStatus->setText("Deleting Items...");
    result = TPlannerStore(dtaTemp->dbaData)
                 .DeleteRange(*datStart->Date(), *datEnd->Date(), chkPublichols->isChecked());
    // The flag is raised only when rows went, and is never lowered here, so a later run that
    // deletes nothing keeps it.
    if (result.Deleted > 0) Globals().gRecordSaved = true;
    for (QWidget* w : std::initializer_list<QWidget*>{grpCriteria, edtNumber, cmdCancel})
      w->setEnabled(true);
    staStatus->setText(result.Done ? "Completed" : "Ready");
  }
  if (result.Done) {
    ui::ShowInformation(this, ui::ToQt(PlannerDeletedText(result.Deleted)));
  } else {
    // Nothing was deleted (an item held at another workstation).
    ui::ShowWarning(this, kPlannerDeleteFailedText);
  }
  // Done after the message on success and failure alike.
  edtNumber->clear();
  datStart->setFocus();
}

}  // namespace lumen
