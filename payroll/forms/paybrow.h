// The payroll browser: the pay records of the open or the archived payroll,
// from which records are added, changed, shown and deleted, the open
// payroll removed, and the payroll run, vouchers and un-archiving started.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace lumen {
class TPaybrowGroup;
}

namespace lumen {

// How the browser takes the last archived month back; set by the program
// (the payroll run's un-archive). Answers whether anything changed. Unset,
// the Un-Archive button is disabled.
using TPayrollUnarchive = std::function<bool(QWidget* parent)>;
void SetPayrollUnarchive(TPayrollUnarchive unarchive);

class TfrmPaybrow : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmPaybrow(QWidget* parent = nullptr);
  ~TfrmPaybrow() override;

  bool OpenMode() const { return OpenMode_; }

  ui::TDBGrid* grdGrid = new ui::TDBGrid(this);
  ui::TButton* cmdCreate = new ui::TButton("C&reate", this);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", this);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", this);
  ui::TButton* cmdRemove = new ui::TButton("Re&move", this);
  ui::TButton* cmdProcess = new ui::TButton("Proce&ss", this);
  ui::TButton* cmdPayvr = new ui::TButton("&Pay Vr.", this);
  ui::TButton* cmdOtvr = new ui::TButton("&OT Vr.", this);
  ui::TButton* cmdAllowvr = new ui::TButton("Allo&w. Vr.", this);
  ui::TButton* cmdArchive = new ui::TButton("Arc&hive", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);
  // The archived list's group-by box and its grouped view.
  TPaybrowGroup* Grouping;

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  struct TRow {
    int32_t Record = 0;
    int32_t Erecno = 0;
    int32_t Brrecno = 0;
    std::string Monthyear;
  };
  // The list's row; CurrentRow is none while a group's header row is the
  // current one.
  TRow ListRow() const;
  TRow CurrentRow() const;
  void RefreshCaption();
  // Reads the list again: -1 the last row, 0 the first, else the row of
  // that record.
  void Reload(int32_t position);
  // Stands tblPayin on `record`; false when another user deleted it.
  bool LocatePayin(int32_t record);
  void cmdCreateClick();
  void cmdAddClick(int tag);
  void cmdDeleteClick();
  void cmdRemoveClick();
  void cmdProcessClick();
  void cmdOtvrClick(int code);
  void cmdArchiveClick();
  // Runs a handler; an engine error it raises is shown, not passed on.
  void Guarded(const std::function<void()>& action);

  bool OpenMode_ = true;
  std::string SavedIndex_;
};

}  // namespace lumen
