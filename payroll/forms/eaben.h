// The benefits-in-kind browser: the eaben rows of the payroll date's year,
// from which rows are added, changed, shown and deleted.
#pragma once

#include <cstdint>
#include <functional>

#include "payroll/forms/taxbrowser.h"
#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace lumen {

class TfrmEaben : public TTaxBrowser {
  Q_OBJECT

 public:
  explicit TfrmEaben(QWidget* parent = nullptr);

  ui::TDBGrid* tblView = new ui::TDBGrid(this);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", this);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  // Reads the year's rows again and stands on the first row of
  // gSavedRecordNo's employee when above 0.
  void Reload();
  void cmdAddClick(int tag);
  void cmdDeleteClick() override;
};

}  // namespace lumen
