// The to-do item form: adds, changes or shows one item of the to-do list (a
// description, a due date, grace days). A new item's row carries the
// session's negative number until it is saved; every save tells the main
// window to rebuild its to-do panel.
#pragma once

#include <QGroupBox>
#include <QLabel>

#include "core/forms/recordform.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/navigator.h"

namespace lumen {

class TfrmTodod : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmTodod(QWidget* parent = nullptr);

  QGroupBox* grpData = new QGroupBox(this);
  QLabel* lblDesc = new QLabel("&Description:", grpData);
  ui::TDBEdit* edtDesc = new ui::TDBEdit(grpData);
  QLabel* lblDuedate = new QLabel("D&ue Date:", grpData);
  ui::TDBDateEdit* datDuedate = new ui::TDBDateEdit(grpData);
  QLabel* lblGrace = new QLabel("&Grace Days:", grpData);
  ui::TDBSpinEdit* spnGrace = new ui::TDBSpinEdit(grpData);
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  TMode ModeFromTag(int tag) const override;
  void StartRow() override;
  QString EntityWords() const override { return "To-Do List"; }
  QWidget* FirstField() const override { return edtDesc; }
  TRecordStatement Statement() const override;
  TPendingAfterSave AfterSave() const override { return TPendingAfterSave::Cancel; }
  TSaveResult SaveRow() override;
  bool AsksDiscardQuestion() const override { return false; }

 private:
  void edtDescExit(QWidget* control);
};

}  // namespace lumen
