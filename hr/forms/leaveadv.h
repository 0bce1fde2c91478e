// The leave and advance browser: every advance (Tag 500000) or every leave
// row (any other Tag) of all employees and years by date, the starting
// point for adding, changing, showing and deleting rows, deleting a date
// range, printing an advance voucher and recomputing the entitlements.
// The list's work is TLeaveList's.
#pragma once

#include <QLabel>
#include <memory>

#include "hr/leavelist.h"
#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace lumen {

class TfrmLeaveadv : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmLeaveadv(QWidget* parent = nullptr);
  ~TfrmLeaveadv() override;

  ui::TDBGrid* tblView = new ui::TDBGrid(this);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", this);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", this);
  ui::TButton* cmdDeleterange = new ui::TButton("Del. &Range", this);
  ui::TButton* cmdPrint = new ui::TButton("Vo&ucher", this);
  ui::TButton* cmdRecalc = new ui::TButton("Recalc", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);
  QLabel* staStatus = new QLabel("Ready", this);

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  enum class TOpen { Add, Change, Display };
  void cmdAddClick(TOpen which);
  void cmdDeleteClick();
  void cmdDeleterangeClick();
  void cmdPrintClick();
  void cmdRecalcClick();
  // The current row still stored; otherwise the warning and the list read
  // again.
  bool RowStillThere(int32_t record);
  void Reread(int32_t record);
  void SetUpColumns();

  std::unique_ptr<TLeaveList> List_;
};

}  // namespace lumen
