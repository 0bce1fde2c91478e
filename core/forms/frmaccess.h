// The login dialog "Module Access Verification": the user's ID and
// password, checked as they are left, and with branches in use the branch
// the user will manage. Login stays disabled while a field is marked and
// checks all three again before it logs the user in.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "core/forms/accesschecks.h"
#include "ui/button.h"
#include "ui/dbchoice.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"

namespace lumen {

class TfrmAccess : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmAccess(QWidget* parent = nullptr);
  ~TfrmAccess() override;

  // Run after a login made its user the current one: the main window
  // rebuilds its status bar.
  static std::function<void()>& OnUserChanged();

  QGroupBox* grpAccess = new QGroupBox("User", this);
  QLineEdit* edtName = new QLineEdit(grpAccess);
  QLineEdit* edtPassword = new QLineEdit(grpAccess);
  QGroupBox* grpBranch = new QGroupBox("Select Branch To Manage", this);
  ui::TDBLookupComboBox* cboBrcode = new ui::TDBLookupComboBox(grpBranch);
  QLabel* staBrname = new QLabel(grpBranch);
  QGroupBox* grpModule = new QGroupBox(this);
  QLabel* staModule = new QLabel(grpModule);
  ui::TButton* cmdOK = new ui::TButton("&Login", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  ui::TButton* cmdDefault = new ui::TButton("&Default", this);
  ui::TFieldMarks Marks;

 protected:
  void FormShow() override;
  void FormClose() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void edtNameExit();
  void edtPasswordEnter();
  void edtPasswordExit();
  void cboBrcodeEnter();
  void cboBrcodeExit();
  void cmdDefaultClick();
  void cmdOKClick();
  void CloseBranchList();
  // The field Enter logs in from: the password when branches are not in
  // use (with branches Enter moves on to the branch, then to Login).
  QWidget* LastField() const;

  TAccount Account_;
  bool BranchWasClosed_ = false;
};

}  // namespace lumen
