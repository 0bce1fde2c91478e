// The income type form: adds, changes or shows one income type of the
// browser's list. The program's own types (codes beginning with "*") keep
// their code, name and category; every save marks the open payroll for
// processing in the same transaction.
#pragma once

#include <QGroupBox>
#include <QLabel>

#include "core/forms/recordform.h"
#include "ui/dbchoice.h"
#include "ui/dbedit.h"
#include "ui/navigator.h"

namespace lumen {

class TfrmInctyped : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmInctyped(QWidget* parent = nullptr);

  QGroupBox* grpData = new QGroupBox(this);
  QLabel* lblCode = new QLabel("&Code:", grpData);
  ui::TDBEdit* edtCode = new ui::TDBEdit(grpData);
  QLabel* lblName = new QLabel("&Name:", grpData);
  ui::TDBEdit* edtName = new ui::TDBEdit(grpData);
  QLabel* lblType = new QLabel("Cate&gory:", grpData);
  ui::TDBComboBox* cboType = new ui::TDBComboBox(grpData);
  QLabel* lblSubject = new QLabel("Subject To:", grpData);
  ui::TDBCheckBox* chkEpfyes = new ui::TDBCheckBox(grpData);
  ui::TDBCheckBox* chkSocsoyes = new ui::TDBCheckBox(grpData);
  ui::TDBCheckBox* chkPcbyes = new ui::TDBCheckBox(grpData);
  ui::TDBCheckBox* chkHrdfyes = new ui::TDBCheckBox(grpData);
  QLabel* lblMapfield = new QLabel("Map Field:", grpData);
  ui::TDBEdit* edtMapfield = new ui::TDBEdit(grpData);
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  TMode ModeFromTag(int tag) const override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override { return "Income Types"; }
  QWidget* FirstField() const override;
  TRecordStatement Statement() const override;
  TPendingAfterSave AfterSave() const override { return TPendingAfterSave::Cancel; }
  void AlsoInTransaction() override;
  TSaveResult SaveRow() override;
  bool AsksDiscardQuestion() const override { return false; }

 private:
  void edtCodeEnter(ui::TDBEdit* edit);
  void edtCodeExit(ui::TDBEdit* edit);
  QString CheckField(ui::TDBEdit* edit) const;
  bool ProgramType_ = false;
};

}  // namespace lumen
