// The editor of one EPF part: the employee's and employer's rates above the
// schedule's maximum, the wage cut-off and the employer's rate when bonus
// and wage pass it. Stored at once on Save, whatever the settings form that
// opened it does afterwards.
#pragma once

#include "ui/button.h"
#include "ui/changetracker.h"
#include "ui/dbedit.h"
#include "ui/dbtext.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"

namespace lumen {

class TfrmEpfctrld : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmEpfctrld(QWidget* parent = nullptr);

  ui::TDBText* staEpfpart = new ui::TDBText(this);
  ui::TDBText* staMaxamt = new ui::TDBText(this);
  ui::TDBEdit* edtEerate4max = new ui::TDBEdit(this);
  ui::TDBEdit* edtErrate4max = new ui::TDBEdit(this);
  ui::TDBEdit* edtWagecutoff = new ui::TDBEdit(this);
  ui::TDBEdit* edtErrate4bonuswage = new ui::TDBEdit(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  ui::TFieldMarks Marks;

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;

 private:
  void edtEerate4maxExit(ui::TDBEdit* field);
  void cmdOKClick();
  bool BeginEdit();

  ui::TChangeTracker Tracker_;
};

}  // namespace lumen
