// The frame the rate table displays share: a read-only grid over one rate
// table (incremental search on the focused column, columns neither sorted
// nor moved) and a Close button that is the form's cancel button, so that
// Escape closes the form. The grid has the focus once the form shows. A
// table that cannot be read is told and the form closes.
#pragma once

#include <QVBoxLayout>
#include <vector>

#include "engine/datasets/datasource.h"
#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace lumen {

class TRateDisplay : public ui::TForm {
  Q_OBJECT

 public:
  explicit TRateDisplay(QWidget* parent = nullptr);

  ui::TDBGrid* tblView = new ui::TDBGrid(this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  // Opens the display's rows (at the first show) and closes them.
  virtual void OpenRows() = 0;
  virtual void CloseRows() = 0;
  void FormShow() final;
  void FormClose() final;
  // Shows the rows of `source` in the columns given.
  void ShowRows(tolvan::TDataSource* source, std::vector<ui::TGridColumn> columns);
  // The form's layout, for what a display puts above its grid.
  QVBoxLayout* Layout() const { return Layout_; }

 private:
  QVBoxLayout* Layout_;
};

// A grid column of `field` captioned `caption`, `width` pixels wide.
ui::TGridColumn RateColumn(const char* field, const char* caption, int width,
                           const char* format = "");

}  // namespace lumen
