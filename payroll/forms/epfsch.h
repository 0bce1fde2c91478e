// The EPF schedule display: the schedule the contributions are computed
// from (epfsch21 at the 9% employee rate when the preference says so, else
// epfsch19 at 11%), every row, parts A to E.
#pragma once

#include "payroll/forms/ratedisplay.h"

namespace lumen {

class TfrmEpfsch : public TRateDisplay {
  Q_OBJECT

 public:
  explicit TfrmEpfsch(QWidget* parent = nullptr);

 protected:
  void OpenRows() override;
  void CloseRows() override;
};

}  // namespace lumen
