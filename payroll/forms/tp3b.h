// The tax records browser: by its tag the TP3 previous-employer records,
// the TP1 deduction claims, the tax exempt amounts or the PCB 2 records,
// from which rows are added, changed, shown and deleted, and in the PCB 2
// mode the year's PCB and CP38 amounts refreshed from the pay rows.
#pragma once

#include <cstdint>
#include <functional>

#include "payroll/forms/taxbrowser.h"
#include "payroll/taxrecords.h"
#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"
#include "ui/statuspanels.h"

namespace tolvan {
class TTOLVANQuery;
}

namespace lumen {

class TfrmTp3b : public TTaxBrowser {
  Q_OBJECT

 public:
  explicit TfrmTp3b(QWidget* parent = nullptr);

  ui::TDBGrid* grdGrid = new ui::TDBGrid(this);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", this);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", this);
  ui::TButton* cmdRefresh = new ui::TButton("Refresh", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);
  ui::TStatusPanels* staBar = new ui::TStatusPanels(this);

  const TTaxRecordMode& Mode() const { return *Mode_; }

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  struct TRow {
    int32_t Record = 0;
    int32_t Erecno = 0;
    int32_t Year = 0;
  };
  tolvan::TTOLVANQuery& List() const;
  TRow CurrentRow() const;
  // Reads the list again and stands on the row of `record`, else the
  // first row.
  void Reload(int32_t record);
  // Reads the list again and stands on the row a record form saved.
  void ReloadOnSaved();
  void cmdAddClick(int code);
  void cmdDeleteClick() override;
  void cmdRefreshClick();

  const TTaxRecordMode* Mode_ = &TaxRecordMode(0);
};

}  // namespace lumen
