#include "reports/reports.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialogs.h"

namespace lumen {

TfrmReports::TfrmReports(QWidget* parent) : ui::TForm(parent) {
  setObjectName("frmReports");
  cmdPrint = new QPushButton("&Print", this);
  cmdPrint->setObjectName("cmdPrint");
  cmdCancel = new QPushButton("&Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdPrint);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmReports::FormShow() {
  const TCatalogueEntry* entry = FindCatalogueEntry(Tag());
  if (!entry || !entry->Available) {
    ui::ShowInformation(this, kReportNotAvailable);
    QTimer::singleShot(0, this, [this] { reject(); });
    return;
  }
  Entry_ = entry;
  setWindowTitle(QString::fromUtf8(CatalogueCaption(*entry, false).c_str()));
}

}  // namespace lumen
