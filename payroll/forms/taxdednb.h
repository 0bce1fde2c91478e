// The relief and claim codes: the browser of every taxallow row by category
// and code, and the form that shows one row (read-only; the navigator moves
// the browser's list).
#pragma once

#include "ui/button.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"
#include "ui/navigator.h"

namespace lumen {

class TfrmTaxdedn : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmTaxdedn(QWidget* parent = nullptr);

  ui::TDBGrid* tblView = new ui::TDBGrid(this);
  ui::TButton* cmdAdd = new ui::TButton("&Display", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  void cmdAddClick();
};

class TfrmTaxdednd : public ui::TForm {
  Q_OBJECT

 public:
  static constexpr int kDisplayTag = 800760;
  explicit TfrmTaxdednd(QWidget* parent = nullptr);

  ui::TDBEdit* cboCat = new ui::TDBEdit(this);
  ui::TDBEdit* edtCode = new ui::TDBEdit(this);
  ui::TDBEdit* edtShortdesc = new ui::TDBEdit(this);
  ui::TDBMemo* memFulldesc = new ui::TDBMemo(this);
  ui::TDBEdit* cboLimittype = new ui::TDBEdit(this);
  ui::TDBEdit* edtLimitamt = new ui::TDBEdit(this);
  ui::TDBEdit* datExpdate = new ui::TDBEdit(this);
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  void FormShow() override;
  void FormClose() override;
};

}  // namespace lumen
