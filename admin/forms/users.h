// The user browser: the users in name order (a user without any module in
// yellow), adding, changing, displaying and deleting them through the user
// editor, each after its module access check.
#pragma once

#include "ui/button.h"
#include "ui/dbgrid.h"
#include "ui/forms.h"

namespace lumen {

class TfrmUsers : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmUsers(QWidget* parent = nullptr);

  ui::TDBGrid* grdUsers = new ui::TDBGrid(this);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", this);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

 protected:
  void FormShow() override;
  void FormClose() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenEditor(int32_t code);
  void cmdDeleteClick();
  int32_t CurrentRecord() const;
};

}  // namespace lumen
