// The income tax table display: by its tag the table of resident and
// non-resident employees (taxtbl) or, for 800745, the table of REP, IME and
// C-Suite employees (taxtbl2), every row by the lower end of its band.
#pragma once

#include "payroll/forms/ratedisplay.h"

namespace lumen {

class TfrmTaxtbl : public TRateDisplay {
  Q_OBJECT

 public:
  static constexpr int kSpecialTag = 800745;

  explicit TfrmTaxtbl(QWidget* parent = nullptr);

 protected:
  void OpenRows() override;
  void CloseRows() override;
};

}  // namespace lumen
