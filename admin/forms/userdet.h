// The editor of one user: name, full name, password typed twice, the
// employee the user is, the super-user and override flags, the branches
// the user may manage and (through the module list) the modules. Adds,
// changes or displays the current row of the user table by its Tag.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "admin/userstore.h"
#include "ui/button.h"
#include "ui/changetracker.h"
#include "ui/dbchoice.h"
#include "ui/dbedit.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"
#include "ui/navigator.h"

namespace lumen {

// These codes are both the editor's Tag and the numbers given to CheckModuleAccess. Users' stored
// module lists contain them, so changing a value would break rights already granted.
inline constexpr int32_t kAddUser = 800905;
inline constexpr int32_t kChangeUser = 800910;
inline constexpr int32_t kDisplayUser = 800915;
// This and kUserModules serve as access codes and are not used as a Tag.
inline constexpr int32_t kDeleteUser = 800920;
inline constexpr int32_t kUserModules = 800925;

class TfrmUserdet : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmUserdet(QWidget* parent = nullptr);
  ~TfrmUserdet() override;

  // Members are initialised in the order declared, so each group must stand before the controls
  // that take it as parent. Qt's parent ownership deletes them with the form.
  QGroupBox* grpData = new QGroupBox(this);
  ui::TDBEdit* edtName = new ui::TDBEdit(grpData);
  ui::TDBEdit* edtRealname = new ui::TDBEdit(grpData);
  // Shows the employee's number, while the row stores the employee's record in erecno; hence a
  // plain edit.
  QLineEdit* edtEno = new QLineEdit(grpData);
  QLabel* staEname = new QLabel(grpData);
  ui::TDBCheckBox* chkOverride = new ui::TDBCheckBox(grpData);
  ui::TDBCheckBox* chkSuperuser = new ui::TDBCheckBox(grpData);
  QCheckBox* chkChangepw = new QCheckBox("Change Pass&word:", grpData);
  ui::TButton* cmdReset = new ui::TButton("Re&set Password", grpData);
  QGroupBox* grpPasswords = new QGroupBox("Passwords", grpData);
  ui::TDBEdit* edtPassword = new ui::TDBEdit(grpPasswords);
  QLineEdit* edtRetype = new QLineEdit(grpPasswords);
  QGroupBox* grpBranch = new QGroupBox("Branches This User Can Manage", this);
  QTableWidget* grdBranch = new QTableWidget(grpBranch);
  QCheckBox* chkAll = new QCheckBox("All Branches", grpBranch);
  QCheckBox* chkNone = new QCheckBox("No Branches", grpBranch);
  ui::TDBNavigator* navUsers = new ui::TDBNavigator(this);
  ui::TButton* cmdModules = new ui::TButton("&Modules", this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  // A message set here marks its control and holds back Save and Modules until it is cleared.
  ui::TFieldMarks Marks;

  int Count() const { return Count_; }

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void edtNameExit(QWidget* field);
  void edtEnoExit();
  void PasswordRules();
  void chkChangepwClick();
  void cmdResetClick();
  void cmdModulesClick();
  void cmdOKClick();
  void LoadBranchTicks();
  void ShowEmployeeLink();
  void SetCaption();
  void TickAllBranches(bool ticked);
  int32_t ThisRecord() const;
  QString ModeText() const;

  ui::TChangeTracker Tracker_;
  // Opened through the module dialog and held until Save merges it into the row. It must be closed
  // before another user is edited.
  TModuleList Modules_;
  // Number of the user now being added, shown in the caption; it rises after each successful save.
  int Count_ = 1;
};

}  // namespace lumen
