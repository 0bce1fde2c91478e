#include "payroll/forms/ratedisplay.h"

#include <QHBoxLayout>
#include <QHeaderView>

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
