// The SOCSO and EIS schedule display: the schedule of the payroll date's
// month (socsch up to August 2022, socsch22 from September 2022, socsch24
// from October 2024), every row by category and salary range.
#pragma once

#include "payroll/forms/ratedisplay.h"

namespace lumen {

class TfrmSocsch : public TRateDisplay {
  Q_OBJECT

 public:
  explicit TfrmSocsch(QWidget* parent = nullptr);

 protected:
  void OpenRows() override;
  void CloseRows() override;
};

}  // namespace lumen
