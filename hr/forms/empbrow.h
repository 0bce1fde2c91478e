// The master-list browser: one modal list, chosen by its Tag, of employees,
// races, religions, branches (to manage or to choose the working branch),
// income types or to-do items, from which rows are added, changed, shown,
// deleted and (employees) rehired through their row forms. The employee
// list can be shown a page at a time through a work table.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>

#include "hr/masterlist.h"
#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace tolvan {
class TDataSource;
class TTOLVANQuery;
}  // namespace tolvan

namespace lumen {

class TfrmEmpbrow : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmEmpbrow(QWidget* parent = nullptr);
  ~TfrmEmpbrow() override;

  // Employees a page at a time; set before the form is shown. Starts as
  // gRemoteSession.
  void SetPagedMode(bool paged) { Paged_ = paged; }
  bool PagedMode() const { return Paged_; }
  int32_t Page() const { return Page_; }
  int32_t PageCount() const { return Pages_ ? Pages_->Pages() : 1; }

  ui::TDBGrid* grdGrid = new ui::TDBGrid(this);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", this);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", this);
  ui::TButton* cmdRehire = new ui::TButton("&Rehire", this);
  ui::TButton* cmdSelect = new ui::TButton("&Select", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);
  QLabel* lblFind = new QLabel("Emp. No.", this);
  QLineEdit* edtFind = new QLineEdit(this);
  QLabel* lblPage = new QLabel("Page: 1/1", this);

 protected:
  void FormShow() override;
  void FormClose() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cmdAddClick(int32_t mode);
  void cmdDeleteClick();
  void cmdSelectClick();
  void edtFindExit();
  void tblViewKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void tblViewDblClick();

  // Runs a handler; an engine error it raises is shown, not passed on.
  void Guarded(const std::function<void()>& action);
  void OpenEverything();
  void ShowButtons();
  void SetUpColumns();
  void OpenList();
  tolvan::TDataSource* ListSource() const;
  void LoadPage(int32_t page, const std::string& eno = {});
  // Reads the list again and stands on the row whose key is `key`.
  void RereadAndLocate(const std::string& key);
  void RepairMonthlyRates();
  // The list's current row; Record 0 when there is none.
  TMasterRow CurrentRow();
  // Stands dtaMod.tblEmpdata on the list row's employee; when another user
  // deleted it, says so and reads the list again.
  bool LocateEmployee(int32_t record);
  void DeletedByAnotherUser();

  QVBoxLayout* Left_ = nullptr;
  const TMasterList* List_ = nullptr;
  tolvan::TTOLVANQuery* Query_ = nullptr;
  bool Paged_;
  int32_t Page_ = 1;
  std::unique_ptr<TEmployeePages> Pages_;
  std::string SavedSql_;
  std::string SavedIndex_;
  bool Opened_ = false;
};

}  // namespace lumen
