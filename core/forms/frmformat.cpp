/*
 * Asks for the pass phrase that opens report formats and leaves the answer in gReportFormatAccess,
 * cleared at each showing and set when Enter is pressed.
 */
#include "core/forms/frmformat.h"

#include <QHBoxLayout>

#include "core/globals.h"
#include "ui/text.h"

namespace lumen {

TfrmFormat::TfrmFormat(QWidget* parent) : TForm(parent) {
  setWindowTitle("Report Format Access Control");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  edtFormatpassword->setEchoMode(QLineEdit::Password);
  edtFormatpassword->setStyleSheet("lineedit-password-character: 42;");  // "*"
  lblPassword->setBuddy(edtFormatpassword);
  auto* layout = new QHBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(lblPassword);
  layout->addWidget(edtFormatpassword);
  edtFormatpassword->setMinimumWidth(160);
  connect(edtFormatpassword, &QLineEdit::returnPressed, this, [this] { edtFormatpasswordEnter(); });
}

void TfrmFormat::FormShow() {
  // A grant from an earlier showing must not outlive an Escape now.
  Globals().gReportFormatAccess = false;
  edtFormatpassword->setFocus();
}

// The text must equal gPassPhrase exactly, letter case included. The dialog closes as accepted
// whether or not it matches, so callers learn the outcome from gReportFormatAccess, not from the
// dialog's result.
void TfrmFormat::edtFormatpasswordEnter() {
  TGlobals& g = Globals();
  g.gReportFormatAccess = edtFormatpassword->text() == ui::ToQt(g.gPassPhrase);
  accept();
}

}  // namespace lumen
