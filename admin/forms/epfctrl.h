// The list of the EPF parts with their limits and rates, each changed
// through the part editor after its module access check.
#pragma once

#include <QLabel>

#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace lumen {

inline constexpr int32_t kChangeEpfParts = 800703;

class TfrmEpfctrl : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmEpfctrl(QWidget* parent = nullptr);

  QLabel* lblCaution = new QLabel(
      "CAUTION: Changes should only be made on the advice of EPF or technical support", this);
  ui::TDBGrid* grdEpfctrl = new ui::TDBGrid(this);
  ui::TButton* cmdChange = new ui::TButton("Change", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  void FormShow() override;

 private:
  void cmdChangeClick();
};

}  // namespace lumen
