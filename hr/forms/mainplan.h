// The planner items of a day, or of a range of days after Filter: a list of
// the items with an edit group below it in which one item at a time is added
// or changed, the delete of one item and the range delete. Each write is one
// transaction of TPlannerStore; a write that fails (the item held at another
// workstation) warns and keeps the values typed. After a save the list is
// read again and stands on the item saved, so Change and Delete act on the
// stored item.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <vector>

#include "hr/planner.h"
#include "ui/button.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"

namespace lumen {

class TfrmMainplan : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmMainplan(QWidget* parent = nullptr);

  QLabel* lblFrom = new QLabel("&From:", this);
  ui::TDBDateEdit* datFrom = new ui::TDBDateEdit(this);
  QLabel* lblTo = new QLabel("&To", this);
  ui::TDBDateEdit* datTo = new ui::TDBDateEdit(this);
  ui::TButton* cmdFilter = new ui::TButton("F&ilter", this);
  QTableWidget* tblView = new QTableWidget(this);
  QGroupBox* grpData = new QGroupBox(this);
  QLabel* lblStarttime = new QLabel("&Start Date:", grpData);
  ui::TDBDateEdit* datStarttime = new ui::TDBDateEdit(grpData);
  QLabel* lblEndtime = new QLabel("&End Date:", grpData);
  ui::TDBDateEdit* datEndtime = new ui::TDBDateEdit(grpData);
  QLabel* lblSubject = new QLabel("Desc&ription:", grpData);
  ui::TDBEdit* edtSubject = new ui::TDBEdit(grpData);
  QCheckBox* chkNotes = new QCheckBox("N&otes", grpData);
  QPlainTextEdit* memNotes = new QPlainTextEdit(grpData);
  QCheckBox* chkPh = new QCheckBox("Public &Holiday", grpData);
  QLabel* lblColour = new QLabel("Co&lour:", grpData);
  QComboBox* cboColour = new QComboBox(grpData);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDelete = new ui::TButton("&Delete", this);
  ui::TButton* cmdDelrange = new ui::TButton("Del. Range", this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

  // The items listed, in the list's order.
  const std::vector<TPlannerItem>& Items() const { return Items_; }
  bool Editing() const { return Editing_; }

 protected:
  void FormShow() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Reload(int32_t standOn);
  void cmdFilterClick();
  void cmdAddClick();
  void cmdChangeClick();
  void cmdDeleteClick();
  void cmdDelrangeClick();
  void cmdOKClick();
  void cmdCancelClick();
  void datFromExit(ui::TDBDateEdit* date);
  void FieldExit(QWidget* field);
  void chkNotesClick();
  void EnterEditMode(const TPlannerItem& item, const char* caption);
  void LeaveEditMode();
  void ShowColour(int32_t colour);
  int32_t CurrentRecord() const;
  TDateTime FilterDate(ui::TDBDateEdit* date) const;

  std::vector<TPlannerItem> Items_;
  TPlannerItem Item_;  // the item in the edit group
  bool Editing_ = false;
  ui::TFieldMarks Marks_;
};

}  // namespace lumen
