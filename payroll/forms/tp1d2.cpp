/*
 * Edits a copy of one claim line, Line_, and puts it into the opener's list, which is held by
 * reference and must outlive the form. The last two digits of the tag pick adding (25), changing
 * (30) or displaying (35), and FormShow fills the controls to suit. Leaving the code field loads
 * Code_ and Ytd_, which the amount check reads, so the code has to be handled before the amount.
 * Marks_ holds back the save while a field has a message, and Tracker_ notes edits for the
 * question asked on closing.
 */
#include "payroll/forms/tp1d2.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/datatemp.h"
#include "core/forms/picklist.h"
#include "engine/base/formatmask.h"
#include "payroll/payentry.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

QString Money(tolvan::Currency amount) {
  return QString::fromStdString(tolvan::FormatNumberMask("#,0.00", amount));
}

}  // namespace

TfrmTp1d2::TfrmTp1d2(TTp1Lines& lines, const TTp1Header& header, int32_t number, QWidget* parent)
    : ui::TForm(parent), Lines_(lines), Header_(header) {
  // The line is copied, so cancelling leaves the list as it was. Number 0 keeps the empty Line_
  // for adding.
  for (const TTp1Line& line : lines.Lines())
    if (line.Number == number && number != 0) Line_ = line;
  auto* fields = new QFormLayout;
  fields->addRow("&Code (F2):", edtCode);
  fields->addRow("Current &Amount:", edtAmt);
  fields->addRow("Annual Limit:", lblAnnual);
  fields->addRow("Limit Type:", lblLimittype);
  fields->addRow("Expiry Date:", lblExpdate);
  fields->addRow("YTD Amount:", lblYtdamt);
  fields->addRow("YTD Count:", lblYtdcount);
  fields->addRow("Full Description:", memFulldesc);
  fields->addRow("", chkIsmedins);
  fields->addRow(chkRemarks, memRemarks);
  memFulldesc->setReadOnly(true);
  memFulldesc->setFocusPolicy(Qt::NoFocus);
  memRemarks->setEnabled(false);
  edtAmt->setAlignment(Qt::AlignRight);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  resize(480, 420);
  Marks_.AddButton(cmdOK);
  // textEdited comes from typing and not from setText, so writing the upper-case text back does
  // not call this handler again. setText moves the cursor to the end, hence the saved position:
  // without it, typing in the middle of a code would jump.
  connect(edtCode, &QLineEdit::textEdited, this, [this](const QString& text) {
    const int pos = edtCode->cursorPosition();
    edtCode->setText(text.toUpper());
    edtCode->setCursorPosition(pos);
    chkIsmedins->setVisible(edtCode->text() == "EDUMEDINS");
    Tracker_.NoteChange();
  });
  connect(edtAmt, &QLineEdit::textEdited, this, [this] { Tracker_.NoteChange(); });
  connect(edtCode, &QLineEdit::editingFinished, this, [this] { edtCodeExit(); });
  connect(edtAmt, &QLineEdit::editingFinished, this, [this] { edtAmtExit(); });
  connect(chkIsmedins, &QCheckBox::clicked, this, [this] { Tracker_.NoteChange(); });
  connect(chkRemarks, &QCheckBox::toggled, this, [this](bool on) {
    memRemarks->setEnabled(on);
    if (on) memRemarks->setFocus();
  });
  connect(memRemarks, &QPlainTextEdit::textChanged, this, [this] { Tracker_.NoteChange(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmTp1d2::FormShow() {
  // Read-only fields still let the text be selected. The remarks box is enabled here because the
  // constructor disabled it and its check box cannot be ticked in this mode.
  if (SubCode() == 35) {
    for (QLineEdit* edit : {edtCode, edtAmt}) edit->setReadOnly(true);
    chkRemarks->setEnabled(false);
    chkIsmedins->setEnabled(false);
    memRemarks->setEnabled(true);
    memRemarks->setReadOnly(true);
    cmdOK->hide();
    cmdCancel->setText("Close");
  }
  // F2 lists the codes of the header's kind.
  PickListOnF2(edtCode, TaxExempt() ? 1135 : 1130, [this] { edtCodeExit(); });
  if (SubCode() == 25)
    StartLine();
  else
    ShowLine();
  UpdateCaption();
  // Filling the remarks fires textChanged, which notes a change, so the reset has to follow the
  // filling; otherwise an untouched form would count as changed.
  Tracker_.Reset();
  if (SubCode() != 35) edtCode->setFocus();
}

void TfrmTp1d2::UpdateCaption() {
  static const char* const words[] = {"Adding", "Changing", "Displaying"};
  QString caption = QString(words[SubCode() == 25   ? 0
                                  : SubCode() == 30 ? 1
                                                    : 2]) +
                    " " +
                    (TaxExempt() ? "Tax Exempt Amount Details" : "Deduction Claim Details (TP1)");
  if (SubCode() == 25) caption += " (Count: " + QString::number(Added_) + ")";
  setWindowTitle(caption);
}

// Code_ and Ytd_ are emptied here because ShowLine looks them up just for a line with a code; the
// previous line's limits would otherwise stay on show. The amount starts at 1.00.
void TfrmTp1d2::StartLine() {
  Line_ = TTp1Line();
  Line_.Amt = tolvan::Currency(1);
  Code_ = TTaxCode();
  Ytd_ = TCodeYearToDate();
  ShowLine();
}

void TfrmTp1d2::ShowLine() {
  edtCode->setText(QString::fromStdString(Line_.Code));
  edtAmt->setText(Money(Line_.Amt));
  memRemarks->setPlainText(QString::fromStdString(Line_.Remarks));
  chkIsmedins->setChecked(Line_.Ismedins);
  chkIsmedins->setVisible(Line_.Code == "EDUMEDINS");
  if (!Line_.Code.empty()) {
    Code_ = FindTaxCode(dtaTemp->dbaData, Line_.Code);
    Ytd_ = CodeYearToDate(dtaTemp->dbaData, Code_.Record, Header_);
  }
  memFulldesc->setPlainText(QString::fromStdString(Code_.Fulldesc));
  lblAnnual->setText(Money(Code_.Limitamt));
  lblLimittype->setText(QString::fromStdString(Code_.Limittype));
  lblExpdate->setText("");
  lblYtdamt->setText(Money(Ytd_.YtdAmt));
  lblYtdcount->setText(QString::number(Ytd_.YtdCount));
}

void TfrmTp1d2::edtCodeExit() {
  // Leaving a field also happens while the form closes, and Closing_ keeps that from checking and
  // marking again.
  if (SubCode() == 35 || Closing_) return;
  const std::string typed = edtCode->text().toStdString();
  if (typed.empty()) {
    Marks_.Set(edtCode, "Field cannot be blank");
    return;
  }
  Code_ = FindTaxCode(dtaTemp->dbaData, typed);
  // An empty message is set too, so a corrected code loses its earlier hint.
  const std::string message = CheckTp1Code(Code_, typed, Lines_, Line_);
  Ytd_ = CodeYearToDate(dtaTemp->dbaData, Code_.Record, Header_);
  memFulldesc->setPlainText(QString::fromStdString(Code_.Fulldesc));
  lblAnnual->setText(Money(Code_.Limitamt));
  lblLimittype->setText(QString::fromStdString(Code_.Limittype));
  lblYtdamt->setText(Money(Ytd_.YtdAmt));
  lblYtdcount->setText(QString::number(Ytd_.YtdCount));
  Marks_.Set(edtCode, QString::fromStdString(message));
}

void TfrmTp1d2::edtAmtExit() {
  if (SubCode() == 35 || Closing_) return;
  // A blank amount becomes 1.00, while a typed 0 goes on to the check and is refused.
  if (edtAmt->text().trimmed().isEmpty()) edtAmt->setText("1.00");
  Line_.Amt = MoneyFromText(edtAmt->text().toStdString());
  edtAmt->setText(Money(Line_.Amt));
  // The check needs the limits of the current code: with LIFESPORTS and nothing stored for the
  // year, 500 passes and 500.01 is refused.
  Marks_.Set(edtAmt, QString::fromStdString(CheckTp1Amount(Line_.Amt, Code_, Ytd_, TaxExempt())));
}

void TfrmTp1d2::cmdOKClick() {
  // Both checks run again, code first, since a field may never have been entered and the amount
  // depends on the code's limits.
  edtCodeExit();
  edtAmtExit();
  if (Marks_.Count() > 0) return;
  Line_.Ismedins = chkIsmedins->isChecked();
  Line_.Remarks = memRemarks->toPlainText().toStdString();
  // Put may still refuse the line; its message then goes to the code field and the form stays open
  // with the typed values.
  const std::string refused = Lines_.Put(Line_);
  if (!refused.empty()) {
    Marks_.Set(edtCode, QString::fromStdString(refused));
    return;
  }
  Tracker_.Reset();
  if (SubCode() != 25) {
    Closing_ = true;
    accept();
    return;
  }
  // Adding keeps the form open for the next line. Added_ starts at 1, so the caption shows Count:
  // 2 after the first line is put.
  ++Added_;
  StartLine();
  UpdateCaption();
  Tracker_.Reset();
  edtCode->setFocus();
}

// Displaying closes without a question. Otherwise Closing_ is set once closing is agreed, before
// the fields lose the focus.
bool TfrmTp1d2::FormCloseQuery() {
  if (SubCode() == 35) return true;
  if (!Tracker_.MayClose(this, Marks_)) return false;
  Closing_ = true;
  return true;
}

}  // namespace lumen
