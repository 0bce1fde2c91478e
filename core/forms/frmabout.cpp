/*
 * Builds the white fixed-size window of the splash and about box, fills in the version when the
 * form is shown and moves the gauge as progress is reported.
 */
#include "core/forms/frmabout.h"

#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>

#include "core/globals.h"
#include "ui/text.h"

namespace lumen {

TfrmAbout::TfrmAbout(QWidget* parent) : TForm(parent) {
  setWindowTitle("About This Program");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  lblTitle->setAlignment(Qt::AlignCenter);
  lblTitle->setStyleSheet("font-size: 20pt; font-weight: bold; color: navy;");
  lblVersion->setAlignment(Qt::AlignCenter);
  lblVersion->setStyleSheet("color: green;");
  gauPrg->setRange(0, 100);
  gauPrg->hide();
  lblCompanyName->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(lblTitle);
  layout->addWidget(lblVersion);
  layout->addStretch();
  layout->addWidget(gauPrg);
  layout->addWidget(lblCompanyName);
  setFixedSize(420, 240);
}

void TfrmAbout::FormShow() {
  // The version text is padded with NULs: show what comes before them.
  const std::string& version = Globals().gProgramVersion;
  // Without a NUL, find gives npos and substr keeps the whole text.
  lblVersion->setText(ui::ToQt(version.substr(0, version.find('\0'))).trimmed());
  // Paints at once instead of waiting for the event loop.
  repaint();
}

void TfrmAbout::TableProgress(uint16_t percent) {
  // QProgressBar ignores a value outside its range, so 120 would leave the old position; cut to
  // 100 it shows a full bar.
  gauPrg->setValue(std::min<int>(percent, 100));
  gauPrg->show();
  gauPrg->repaint();
}

void TfrmAbout::TableStepProgress(const std::string& /*step*/, uint16_t percent) {
  TableProgress(percent);
}

}  // namespace lumen
