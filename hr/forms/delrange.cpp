/*
 * Deletes leave or advance records between two dates, with Advances() choosing which of the two
 * the form handles. TLeaveRangeDelete supplies the default dates, the reasons to refuse a date,
 * the rule for enabling the button and the delete itself, while the form carries values and marks
 * between them. Date exits and typing in edtYes both lead to edtYesChange, so the button follows
 * the marks as well as the text.
 */
#include "hr/forms/delrange.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>

#include "core/dataqry.h"
#include "core/feedback.h"
#include "core/forms/recordform.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "hr/leaverange.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/overwritetyping.h"
#include "ui/text.h"

namespace lumen {

TfrmDelrange::TfrmDelrange(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Delete Range of Advance Data");
  auto* dates = new QFormLayout(grpDates);
  dates->addRow(lblDate1, datDate1);
  dates->addRow(lblDate2, datDate2);
  lblDate1->setBuddy(datDate1);
  lblDate2->setBuddy(datDate2);
  auto* recompute = new QVBoxLayout(grpRecompute);
  recompute->addWidget(chkRecompute);
  chkRecompute->setChecked(true);
  auto* yes = new QHBoxLayout;
  yes->addWidget(lblYes);
  yes->addWidget(edtYes);
  lblYes->setBuddy(edtYes);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpDates);
  layout->addWidget(grpRecompute);
  layout->addLayout(yes);
  layout->addLayout(buttons);
  layout->addWidget(staStatus);
  layout->addWidget(staMsg);
  staMsg->setFrameShape(QFrame::Panel);
  staMsg->setFrameShadow(QFrame::Sunken);
  cmdOK->setEnabled(false);
  ui::TEnterMovesOn::Install(this);
  ui::TOverwriteTyping::Install(this);
  UpperCaseTyping(edtYes);
  datDate1->OnExit = [this] { datDate1Exit(); };
  datDate2->OnExit = [this] { datDate1Exit(); };
  connect(edtYes, &QLineEdit::textChanged, this, [this] { edtYesChange(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmDelrange::FormShow() {
  bool branchRows = false;
  try {
    tolvan::TTOLVANQuery& list = dtaQry->qryLeaveadv;
    // Active() is tested first, so HasBranchRecords is asked only about an open list. An exception
    // here merely hides staMsg and doesn't stop the form from opening.
    branchRows = list.Active() && HasBranchRecords(list);
  } catch (const std::exception&) {
    branchRows = false;
  }
  staMsg->setVisible(branchRows);
  if (Advances()) {
    // Hiding the group leaves its box as the constructor set it, checked, and cmdOKClick still
    // reads it for advances.
    grpRecompute->hide();
  } else {
    // The constructor's title is the one for advances, so only leave needs another.
    setWindowTitle("Delete Range of Leave");
  }
  const TDateTime payrollDate = Globals().gPayrollDate;
  datDate1->SetDate(TLeaveRangeDelete::DefaultStart(payrollDate));
  datDate2->SetDate(TLeaveRangeDelete::DefaultEnd(payrollDate));
  adjustSize();
  datDate1->setFocus();
}

void TfrmDelrange::datDate1Exit() {
  // Both dates follow their current values, whichever was left.
  const auto start = datDate1->Date();
  const auto end = datDate2->Date();
  // Each date is judged against the same pair, so changing one can set or clear the mark on the
  // other.
  for (ui::TDBDateEdit* date : {datDate1, datDate2})
    Marks_.Set(date, ui::ToQt(TLeaveRangeDelete::DateRefusal(date->Date(), start, end)));
  // The count of marks may have changed without a key typed in edtYes, so the button is worked out
  // again.
  edtYesChange();
}

void TfrmDelrange::edtYesChange() {
  cmdOK->setEnabled(TLeaveRangeDelete::StartEnabled(ui::FromQt(edtYes->text()), Marks_.Count()));
}

void TfrmDelrange::cmdOKClick() {
  const auto start = datDate1->Date();
  const auto end = datDate2->Date();
  // The dates are dereferenced below, so an empty one ends the click before anything is disabled
  // or deleted.
  if (!start || !end) return;
  const bool recompute = chkRecompute->isChecked();
  TRangeDeleteResult result;
  {
    THourglass hourglass(Feedback());
    staStatus->setText("Deleting ... ");
    // The whole form is disabled during the run, so no second click or changed date can reach it
    // until Run returns.
    setEnabled(false);
    result = TLeaveRangeDelete(Advances()).Run(*start, *end, recompute);
    setEnabled(true);
    staStatus->setText(result.ok ? "Completed" : "");
  }
  if (result.ok) {
    ui::ShowInformation(this, ui::ToQt(result.message));
  } else {
    ui::ShowWarning(this, ui::ToQt(result.message));
  }
  staStatus->clear();
  // Clearing fires textChanged, so edtYesChange judges the button again on an empty text.
  edtYes->clear();
  datDate1->setFocus();
}

}  // namespace lumen
