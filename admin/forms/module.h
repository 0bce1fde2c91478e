// The module rights of the user being edited: every module with a tick,
// ticked one by one, all or none, or copied from another user; read-only
// when the caption begins with "Display". The ticks stay in the module
// list the user editor hands in, which stores them on its Save.
#pragma once

#include <QComboBox>
#include <QStatusBar>
#include <QTableWidget>
#include <map>
#include <string>

#include "admin/userstore.h"
#include "ui/button.h"
#include "ui/forms.h"

namespace lumen {

class TfrmModule : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmModule(QWidget* parent = nullptr);

  // The list to tick and the user whose modules tick it when it is opened
  // here; without a list the form keeps one of its own for the current
  // user row.
  void SetList(TModuleList* list) { List_ = list; }

  QTableWidget* tblView = new QTableWidget(this);
  ui::TButton* cmdSeleall = new ui::TButton("Select &All", this);
  ui::TButton* cmdSelenone = new ui::TButton("Select &None", this);
  QComboBox* cboUsers = new QComboBox(this);
  ui::TButton* cmdClone = new ui::TButton("&Clone", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);
  QStatusBar* staBar = new QStatusBar(this);

 protected:
  void FormShow() override;

 private:
  void Fill();
  void tblViewSelectedPropertiesEditValueChanged(QTableWidgetItem* item);
  void cmdSeleallClick(bool selected);
  void cmdCloneClick();
  bool DisplayMode() const;

  TModuleList Own_;
  TModuleList* List_ = nullptr;
  std::map<std::string, std::string> UserModules_;  // name -> module text
  bool Filling_ = false;
};

}  // namespace lumen
