// The PCB table display: every row of the monthly tax deduction table, the
// salary range kept in view at the left while the categories scroll.
#pragma once

#include <QLabel>

#include "payroll/forms/ratedisplay.h"
#include "ui/frozenband.h"

namespace lumen {

class TfrmPcbtbl : public TRateDisplay {
  Q_OBJECT

 public:
  explicit TfrmPcbtbl(QWidget* parent = nullptr);

  QLabel* lblLegend = new QLabel(
      "Cat1: Single     Cat2: Married, wife not working     Cat3: Married, wife working", this);
  ui::TFrozenBand* Band = nullptr;

 protected:
  void OpenRows() override;
  void CloseRows() override;
};

}  // namespace lumen
