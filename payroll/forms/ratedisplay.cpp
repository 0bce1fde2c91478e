/*
 * Runs the open and close sequence of a rate display around the rows its subclass supplies.
 * FormShow calls OpenRows, which is expected to end in ShowRows; FormClose undoes both. Errors
 * from either hook are shown here and go no further.
 */
#include "payroll/forms/ratedisplay.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTimer>
#include <exception>

#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen {

TRateDisplay::TRateDisplay(QWidget* parent) : TForm(parent), Layout_(new QVBoxLayout(this)) {
  tblView->setSortingEnabled(false);
  tblView->horizontalHeader()->setSectionsMovable(false);
  tblView->horizontalHeader()->setSectionsClickable(false);
  cmdCancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  Layout_->addWidget(tblView);
  Layout_->addLayout(buttons);
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TRateDisplay::FormShow() {
  try {
    OpenRows();
  } catch (const std::exception& error) {
    ui::ShowError(this, ui::ToQt(error.what()));
    // The close is queued for the event loop, so the form is rejected only after FormShow has
    // returned.
    QTimer::singleShot(0, this, [this] { reject(); });
  }
}

void TRateDisplay::FormClose() {
  // The grid lets go of its source before the rows behind it are closed.
  tblView->SetDataSource(nullptr);
  try {
    CloseRows();
  } catch (const std::exception& error) {
    ui::ShowError(this, ui::ToQt(error.what()));
  }
}

void TRateDisplay::ShowRows(tolvan::TDataSource* source, std::vector<ui::TGridColumn> columns) {
  tblView->SetColumns(std::move(columns));
  tblView->SetDataSource(source);
  tblView->setFocus();
}

ui::TGridColumn RateColumn(const char* field, const char* caption, int width, const char* format) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  column.Width = width;
  column.DisplayFormat = format;
  return column;
}

}  // namespace lumen
