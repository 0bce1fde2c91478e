/*
 * Edits one other-income line in a working copy, Pending_, which goes into the pay record's
 * TPayLines only when OK finds no error marks. The tag must be set before the form is shown:
 * 200075 adds, 200080 changes, and another value only displays. Each edit is checked on leaving
 * and again on OK. When adding, the form stays open for line after line until the limit is
 * reached, and LastSaved_ records that at least one was stored.
 */
#include "payroll/forms/paydet2.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/datatemp.h"
#include "core/forms/picklist.h"
#include "core/forms/recordform.h"
#include "core/globals.h"
#include "ui/dialogs.h"

namespace lumen {

TfrmPaydet2::TfrmPaydet2(TPayLines& lines, int32_t number, QWidget* parent)
    : ui::TForm(parent), Lines_(lines) {
  setWindowTitle("Other Income");
  // Takes a copy of the line, so cancelling a change leaves the stored one as it was.
  for (const TPayLine& line : Lines_.Lines())
    if (line.Number == number) Pending_ = line;
  auto* fields = new QFormLayout;
  auto* code = new QHBoxLayout;
  code->addWidget(edtCode);
  code->addWidget(dbtName, 1);
  fields->addRow(lblCode, code);
  fields->addRow(lblDesc, edtDesc);
  fields->addRow(lblAmt, edtAmt);
  lblCode->setBuddy(edtCode);
  lblDesc->setBuddy(edtDesc);
  lblAmt->setBuddy(edtAmt);
  ShowReadOnlyLime(dbtName);
  dbtName->setAutoFillBackground(true);
  UpperCaseTyping(edtCode);
  PickListOnF2(edtCode, 1140);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  Marks_.AddButton(cmdOK);
  for (QLineEdit* edit : {edtCode, edtDesc, edtAmt})
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] { edtCodeExit(edit); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmPaydet2::FormShow() {
  Adding_ = Tag() == 200075;
  if (Adding_) {
    ModeWord_ = "Adding";
    // Must come before ShowLine, which fills the edits from Pending_.
    StartLine();
  } else if (Tag() == 200080) {
    ModeWord_ = "Changing";
  } else {
    ModeWord_ = "Displaying";
    for (QLineEdit* field : {edtCode, edtDesc, edtAmt}) field->setReadOnly(true);
    cmdOK->hide();
    cmdCancel->setText("Close");
  }
  ShowLine();
  UpdateCaption();
  if (ModeWord_ != "Displaying") edtCode->setFocus();
}

void TfrmPaydet2::StartLine() {
  // The amount of 1.00 already passes the check for more than zero, while the code starts blank
  // and has to be filled in.
  Pending_ = TPayLine{0, 0, "", "*Change Me", tolvan::Currency(int32_t{1}), ""};
}

void TfrmPaydet2::ShowLine() {
  edtCode->setText(QString::fromStdString(Pending_.Code));
  dbtName->setText(QString::fromStdString(Pending_.Name));
  edtDesc->setText(QString::fromStdString(Pending_.Desc));
  edtAmt->setText(QString::fromStdString(Pending_.Amt.ToFixed(2)));
}

void TfrmPaydet2::UpdateCaption() {
  QString caption = ModeWord_ + " Other Income Details";
  if (Adding_) caption += QString(" (Count: %1)").arg(Added_);
  setWindowTitle(caption);
}

void TfrmPaydet2::edtCodeExit(QLineEdit* edit) {
  if (ModeWord_ == "Displaying") return;
  std::string message;
  const std::string text = edit->text().trimmed().toStdString();
  if (edit == edtCode) {
    // The check works on Pending_ itself, so the description and name are copied back to the
    // screen afterwards.
    message = Lines_.CheckCode(dtaTemp->dbaData, text, Pending_);
    edtDesc->setText(QString::fromStdString(Pending_.Desc));
    dbtName->setText(QString::fromStdString(Pending_.Name));
  } else if (edit == edtDesc) {
    Pending_.Desc = text;
    if (text.empty()) message = "Field cannot be blank";
  } else {
    // A blank amount is turned into 1.00 without a complaint, while a typed 0 or a negative amount
    // is marked.
    if (text.empty()) edtAmt->setText("1.00");
    Pending_.Amt = text.empty() ? tolvan::Currency(int32_t{1}) : MoneyFromText(text);
    if (!(Pending_.Amt > tolvan::Currency())) message = "Amount must be more than 0.00";
  }
  Marks_.Set(edit, QString::fromStdString(message));
}

void TfrmPaydet2::cmdOKClick() {
  // An edit the user never entered has not been checked yet, so all three are run again before the
  // marks are counted.
  for (QLineEdit* edit : {edtCode, edtDesc, edtAmt}) edtCodeExit(edit);
  if (Marks_.Count() > 0) return;
  // The list can still refuse the line; the form then stays open with the complaint on the code.
  const std::string message = Lines_.Put(Pending_);
  if (!message.empty()) {
    Marks_.Set(edtCode, QString::fromStdString(message));
    edtCode->setFocus();
    return;
  }
  Globals().gFieldsChanged = true;
  LastSaved_ = Pending_.Code;
  if (!Adding_) {
    accept();
    return;
  }
  // The count already includes the line just put, so the form closes as soon as the last free
  // place is used.
  if (static_cast<int>(Lines_.Lines().size()) >= kMaxPayLines) {
    ui::ShowWarning(this, "The maximum number of other income details has been reached");
    accept();
    return;
  }
  ++Added_;
  StartLine();
  ShowLine();
  UpdateCaption();
  edtCode->setFocus();
}

}  // namespace lumen
