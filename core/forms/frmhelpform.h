// The pick list: a modal list of employees, codes or names chosen by its
// Tag, which the edit forms open with a key to choose one. It starts on the
// key in gHelpFormResult and hands the chosen key back there; Close leaves
// it as it was. The list's table or query gets back its index and its
// open or closed state when the list closes.
#pragma once

#include <string>

#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace tolvan {
class TDataSet;
class TTOLVANTable;
class TTOLVANQuery;
}  // namespace tolvan

namespace lumen {

class TfrmHelpform : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmHelpform(QWidget* parent = nullptr);
  ~TfrmHelpform() override;

  ui::TDBGrid* grdGrid = new ui::TDBGrid(this);
  ui::TButton* cmdOK = new ui::TButton("&Select", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  void Select();
  void Restore();

  tolvan::TDataSource Source_;
  tolvan::TDataSet* Data_ = nullptr;
  tolvan::TTOLVANTable* Table_ = nullptr;
  tolvan::TTOLVANQuery* Query_ = nullptr;
  std::string KeyField_;
  std::string SavedIndex_;
  bool WasOpen_ = true;
  bool KeepOpen_ = false;
};

}  // namespace lumen
