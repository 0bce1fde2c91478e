// The user browser, the user editor and the module list driven through
// their real widgets on a new company folder: the first user a new company
// adds, the field hints, deleting as a table, module texts kept, and a save
// that another workstation blocks.
#include "admin/forms/users.h"

#include <gtest/gtest.h>

#include <memory>

#include "admin/forms/adminforms_fixture.h"
#include "admin/forms/module.h"
#include "admin/forms/userdet.h"
#include "core/globals.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {
namespace {

class UserForms : public AdminFormTest {
 protected:
  // Stands the browser on the user of that name.
  void Pick(TfrmUsers& form, const std::string& name) {
    // Moves the shared table rather than the grid, since the browser's commands act on the table's
    // current row. A failed ASSERT leaves this helper but not the calling test.
    ASSERT_TRUE(Mod->tblMnpsmain.Locate("name", tolvan::TVariant(name), {}));
    Driver->Settle();
    (void)form;
  }
  // Returns the stored text unparsed, so tests compare its exact form. The name goes into the SQL
  // as it is and must not contain an apostrophe.
  std::string Modules(const std::string& name) {
    return Value("select modules from mnpsmain where name='" + name + "'");
  }
};

TEST_F(UserForms, ANewCompanyAddsAClerkWhoGetsOnlyTheModulesTicked) {
  Login("a", "a");
  TfrmUsers browser;
  Driver->Show(browser);
  Driver->Screenshot(&browser, "browser with the default account");
  // The script for the dialog is set up before the click that opens it, because a modal form holds
  // up the click until it closes. The other tests and the nested module list follow the same
  // order.
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    EXPECT_EQ(editor.windowTitle(), "Adding Users And Module Access (Count: 1)");
    EXPECT_FALSE(editor.cmdOK->isEnabled());  // the passwords are marked
    Driver->Screenshot(&editor, "add mode, opened");
    Enter(editor.edtName, "clerk");
    Enter(editor.edtRealname, "Nur Aisyah");
    Enter(editor.edtPassword, "Pw123");
    // One character short of "Pw123", so the retyped field is marked and both Save and Modules
    // stay disabled until it is corrected.
    Enter(editor.edtRetype, "Pw12");
    EXPECT_EQ(editor.edtRetype->toolTip(), "Retyped password is not the same as the new password");
    EXPECT_FALSE(editor.cmdModules->isEnabled());
    Enter(editor.edtRetype, "Pw123");
    ASSERT_TRUE(editor.cmdOK->isEnabled());
    Driver->AnswerForm("TfrmModule", [&](QDialog& dialog2) {
      auto& modules = static_cast<TfrmModule&>(dialog2);
      EXPECT_EQ(modules.windowTitle(), "Manage Module Access For User clerk");
      // Clearing first makes the result independent of the ticks a new user's list starts with.
      Driver->Click(modules.cmdSelenone);
      // The list the form shows is the editor's: tick through the grid.
      for (int row = 0; row < modules.tblView->rowCount(); ++row) {
        const QString text = modules.tblView->item(row, 0)->text();
        if (text == "Access program" || text == "Print employee list")
          modules.tblView->item(row, 1)->setCheckState(Qt::Checked);
      }
      Driver->Screenshot(&modules, "manage mode, two ticked");
      // Cancel closes the list without undoing the ticks; they are held by the editor and stored
      // by its Save.
      Driver->Click(modules.cmdCancel);
    });
    Driver->Click(editor.cmdModules);
    Driver->Click(editor.cmdOK);
    // After a save the editor stays open on a fresh row, counted as the second, with blank
    // passwords marked again.
    EXPECT_EQ(editor.windowTitle(), "Adding Users And Module Access (Count: 2)");
    EXPECT_EQ(editor.edtName->text(), "*New Name*");
    EXPECT_FALSE(editor.cmdOK->isEnabled());
    Driver->Screenshot(&editor, "add mode, after the first save");
    Driver->Click(editor.cmdCancel);
  });
  Driver->Click(browser.cmdAdd);
  // One leading underscore, then each code between its own pair: "_" + "_800000_" + "_999999_".
  EXPECT_EQ(Modules("clerk"), "__800000__999999_");
  EXPECT_EQ(Value("select password from mnpsmain where name='clerk'"), "Pw123");
  EXPECT_EQ(Value("select realname from mnpsmain where name='clerk'"), "Nur Aisyah");
  // The default account and the clerk. The row begun after the save was cancelled with the editor
  // and is not counted.
  EXPECT_EQ(Value("select count(*) from mnpsmain"), "2");
  Driver->Screenshot(&browser, "browser with the clerk");
  Driver->Click(browser.cmdCancel);

  // The login name is accepted in another letter case than the one stored.
  Login("CLERK", "Pw123");
  EXPECT_EQ(Globals().gUserName, "CLERK");
  EXPECT_TRUE(CheckModuleAccess(800000, false));
  // 800000 was ticked and passes without a message; 800900 was not, so a refusal has to be
  // answered.
  Driver->AnswerMessage("You have not been given access rights to this module");
  EXPECT_FALSE(CheckModuleAccess(800900, false));
}

TEST_F(UserForms, NamesAreDuplicatesInAnyLetterCaseInAddAndChangeMode) {
  AddUser("admin");
  // The apostrophe checks that the duplicate search copes with quotes in a name.
  AddUser("O'NEIL", "");
  Login("a", "a");
  TfrmUsers browser;
  Driver->Show(browser);
  // Shared by both modes. It goes through duplicates in another letter case, a blank name and
  // finally a free name with an apostrophe, which must clear the mark.
  auto nameHints = [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    Enter(editor.edtName, "ADMIN");
    EXPECT_EQ(editor.edtName->toolTip(), "Duplicate user name found");
    EXPECT_FALSE(editor.cmdOK->isEnabled());
    Driver->Screenshot(&editor, editor.windowTitle().startsWith("Adding")
                                    ? "add mode, duplicate name"
                                    : "change mode, duplicate name");
    Enter(editor.edtName, "o'neil");
    EXPECT_EQ(editor.edtName->toolTip(), "Duplicate user name found");
    Enter(editor.edtName, "");
    EXPECT_EQ(editor.edtName->toolTip(), "Field cannot be blank");
    Enter(editor.edtName, "ZED'S");
    EXPECT_EQ(editor.edtName->toolTip(), "");
    // Adding, the blank passwords are still marked: no discard question.
    if (editor.Marks.Count() == 0)
      Driver->AnswerMessage("One or more fields have been updated", ui::mbYes);
    Driver->Click(editor.cmdCancel);
  };
  Driver->AnswerForm("TfrmUserdet", nameHints);
  Driver->Click(browser.cmdAdd);
  Pick(browser, "a");
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    EXPECT_EQ(editor.windowTitle(), "Changing Users And Module Access");
    EXPECT_TRUE(editor.cmdReset->isVisible());
    Driver->Screenshot(&editor, "change mode, opened");
    nameHints(dialog);
  });
  Driver->Click(browser.cmdChange);
  // The default account and the two added above: cancelling the add left no row behind.
  EXPECT_EQ(Value("select count(*) from mnpsmain"), "3");
  // "ZED'S" was typed over this name in change mode, and the discard must leave the stored one.
  EXPECT_EQ(Value("select name from mnpsmain where record=1"), "a");
}

TEST_F(UserForms, DeletingAsATable) {
  Login("a", "a");
  TfrmUsers browser;
  Driver->Show(browser);
  // The only user.
  Driver->AnswerMessage("Deletion is not allowed if there is only one user present");
  Driver->Click(browser.cmdDelete);
  // The record numbers are kept because claim and planner rows refer to users by number.
  const int32_t verifier = AddUser("VERIFIER");
  const int32_t approver = AddUser("APPROVER");
  const int32_t planner = AddUser("PLANNER");
  AddUser("SPARE");
  // Each of the three users is referred to through a different column, so each check is proved
  // separately.
  AddRow("claim", {{"verifyrecno", std::to_string(verifier)}});
  AddRow("claim", {{"approverecno", std::to_string(approver)}});
  AddRow("planner", {{"userrecno", std::to_string(planner)}});
  // The rows were added behind the open table, so the table is refreshed first and the grid
  // reloaded from it.
  Mod->tblMnpsmain.Refresh();
  browser.grdUsers->Model().Reload();
  const char* inUse = "User cannot be deleted because it is currently being used";
  // "a" is refused as well, although no claim or planner row names it; it is the account logged
  // in.
  for (const char* name : {"a", "VERIFIER", "APPROVER", "PLANNER"}) {
    SCOPED_TRACE(name);
    Pick(browser, name);
    Driver->AnswerMessage(inUse);
    Driver->Click(browser.cmdDelete);
  }
  Pick(browser, "SPARE");
  // Answering No must leave the row, which the count confirms before the same deletion is tried
  // with Yes.
  Driver->AnswerMessage("Are you sure you want to delete this user's data?", ui::mbNo);
  Driver->Click(browser.cmdDelete);
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='SPARE'"), "1");
  Pick(browser, "SPARE");
  Driver->AnswerMessage("Are you sure you want to delete this user's data?", ui::mbYes);
  Driver->Click(browser.cmdDelete);
  EXPECT_EQ(Value("select count(*) from mnpsmain where name='SPARE'"), "0");
  // Five users less SPARE: the refused deletions removed nobody.
  EXPECT_EQ(Value("select count(*) from mnpsmain"), "4");
}

TEST_F(UserForms, OnlyTheSuperUserMayTickSuperUser) {
  // 800910 is the right to change users; without it the editor would not open for KEEPER at all.
  AddUser("KEEPER", "__800900__800910__999999_");
  for (const char* user : {"KEEPER", "a"}) {
    SCOPED_TRACE(user);
    Login(user, std::string(user) == "a" ? "a" : "pw");
    TfrmUsers browser;
    Driver->Show(browser);
    Pick(browser, "KEEPER");
    Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
      auto& editor = static_cast<TfrmUserdet&>(dialog);
      // The same row is edited by both users, so the difference comes from who is logged in.
      EXPECT_EQ(editor.chkSuperuser->isEnabled(), std::string(user) == "a");
      if (std::string(user) == "KEEPER")
        Driver->Screenshot(&editor, "change mode, not the super user");
      Driver->Click(editor.cmdCancel);
    });
    Driver->Click(browser.cmdChange);
    Driver->Click(browser.cmdCancel);
  }
}

TEST_F(UserForms, ModulesTheListDoesNotOfferAreKept) {
  // The list offers 100000 but not 200055, so the two codes show what happens to each kind.
  AddUser("BRANCHER", "__100000__200055_");
  Login("a", "a");
  TfrmUsers browser;
  Driver->Show(browser);
  Pick(browser, "BRANCHER");
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    Driver->AnswerForm("TfrmModule", [&](QDialog& d) {
      auto& modules = static_cast<TfrmModule&>(d);
      Driver->Click(modules.cmdCancel);
    });
    // Opening the list and saving without touching a tick must give back the same text.
    Driver->Click(editor.cmdModules);
    Driver->Click(editor.cmdOK);
  });
  Driver->Click(browser.cmdChange);
  EXPECT_EQ(Modules("BRANCHER"), "__100000__200055_");
  Pick(browser, "BRANCHER");
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    Driver->AnswerForm("TfrmModule", [&](QDialog& d) {
      auto& modules = static_cast<TfrmModule&>(d);
      // Clearing all ticks removes 100000, while 200055 cannot be unticked here and so must
      // survive.
      Driver->Click(modules.cmdSelenone);
      Driver->Click(modules.cmdCancel);
    });
    Driver->Click(editor.cmdModules);
    Driver->Click(editor.cmdOK);
  });
  Driver->Click(browser.cmdChange);
  EXPECT_EQ(Modules("BRANCHER"), "__200055_");
  // A user with no module at all is drawn in yellow.
  Sql("update mnpsmain set modules='' where name='BRANCHER'");
  Mod->tblMnpsmain.Refresh();
  browser.grdUsers->Model().Reload();
  Driver->Screenshot(&browser, "a user without modules in yellow");
  // Display mode: read-only, clone controls absent.
  Pick(browser, "a");
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    EXPECT_EQ(editor.windowTitle(), "Displaying Users And Module Access");
    EXPECT_FALSE(editor.cmdOK->isVisible());
    EXPECT_EQ(editor.cmdCancel->text(), "Close");
    Driver->Screenshot(&editor, "display mode");
    Driver->AnswerForm("TfrmModule", [&](QDialog& d) {
      auto& modules = static_cast<TfrmModule&>(d);
      EXPECT_FALSE(modules.cmdClone->isVisible());
      // Column 1 holds the ticks, which are shown in display mode but cannot be switched.
      EXPECT_FALSE(modules.tblView->item(0, 1)->flags().testFlag(Qt::ItemIsUserCheckable));
      Driver->Screenshot(&modules, "display mode");
      Driver->Click(modules.cmdCancel);
    });
    Driver->Click(editor.cmdModules);
    Driver->Click(editor.cmdCancel);
  });
  Driver->Click(browser.cmdDisplay);
}

TEST_F(UserForms, ASaveAnotherWorkstationBlocksShowsTheEngineTextAndKeepsTheEditorOpen) {
  const int32_t second = AddUser("SECOND", "_100000_");
  Login("a", "a");
  THolder other;
  // Holding this row rather than SECOND's lets the editor open normally. The save fails because
  // making SECOND the super user also has to take the flag from this row.
  Hold(other, "mnpsmain", 1);  // the super user's row
  TfrmUsers browser;
  Driver->Show(browser);
  Pick(browser, "SECOND");
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    Enter(editor.edtRealname, "Typed Name");
    Driver->Click(editor.chkSuperuser);
    Driver->AnswerMessage("TOLVAN Engine Error");
    Driver->Click(editor.cmdOK);
    // A refused save must leave the editor open with both the typed text and the tick, so that
    // Save can simply be pressed again.
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.edtRealname->text(), "Typed Name");
    EXPECT_TRUE(editor.chkSuperuser->isChecked());
    Driver->Screenshot(&editor, "change mode, save refused by another workstation");
    // Once the row is free, the second click stores everything without retyping.
    ASSERT_EQ(other.Process.Ask("release"), "ok");
    Driver->Click(editor.cmdOK);
    EXPECT_FALSE(editor.isVisible());
  });
  Driver->Click(browser.cmdChange);
  EXPECT_EQ(Value("select realname from mnpsmain where record=" + std::to_string(second)),
            "Typed Name");
  // The flag has moved: one super user remains, and it is SECOND instead of the default account.
  EXPECT_EQ(Value("select count(*) from mnpsmain where superuser=True"), "1");
  EXPECT_EQ(Value("select name from mnpsmain where superuser=True"), "SECOND");
}

TEST_F(UserForms, TheEmployeeAndTheBranchesOfAUser) {
  const int32_t employee = AddRow("empdata", {{"eno", "O'1"}, {"ename", "SITI O'HARA"}});
  // This employee is linked to OTHER below, which makes the number a taken one for the new user.
  const int32_t taken = AddRow("empdata", {{"eno", "E2"}, {"ename", "LIM"}});
  const int32_t other = AddUser("OTHER");
  Sql("update mnpsmain set erecno=" + std::to_string(taken) +
      " where record=" + std::to_string(other));
  AddRow("branch", {{"code", "KL"}, {"name", "Kuala Lumpur"}});
  Login("a", "a");
  // Set before the editor opens, since FormShow reads it to show the branch group and
  // LoadBranchTicks to fill it.
  Globals().gBranchSupport = true;
  TfrmUsers browser;
  Driver->Show(browser);
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    EXPECT_TRUE(editor.grpBranch->isVisible());
    Enter(editor.edtName, "CLERK2");
    Enter(editor.edtRealname, "Siti");
    Enter(editor.edtPassword, "x");
    Enter(editor.edtRetype, "x");
    // Typed in lower case and turned into "X9" at once, a number no employee has.
    Enter(editor.edtEno, "x9");
    EXPECT_EQ(editor.edtEno->text(), "X9");
    EXPECT_EQ(editor.edtEno->toolTip(), "Code is not valid");
    // Becomes "E2", an existing but taken number: the field is marked, yet the employee's name is
    // shown.
    Enter(editor.edtEno, "e2");
    EXPECT_EQ(editor.edtEno->toolTip(),
              "Employee number is has already been assigned to another user");
    EXPECT_EQ(editor.staEname->text(), "LIM");
    Enter(editor.edtEno, "o'1");
    EXPECT_EQ(editor.edtEno->toolTip(), "");
    EXPECT_EQ(editor.staEname->text(), "SITI O'HARA");
    // The fields are all valid by now, so Save is enabled and the empty branch list is what stops
    // it.
    Driver->AnswerMessage("At least one branch must be assigned to the user");
    Driver->Click(editor.cmdOK);
    EXPECT_TRUE(editor.isVisible());
    Driver->Click(editor.chkAll);
    // The box acts as a button: it ticks the grid and springs back itself.
    EXPECT_FALSE(editor.chkAll->isChecked());
    Driver->Screenshot(&editor, "add mode with branches, all ticked");
    Driver->Click(editor.cmdOK);
    // The save has already moved the editor to a new row, so this just abandons that row.
    Driver->Click(editor.cmdCancel);
  });
  Driver->Click(browser.cmdAdd);
  EXPECT_EQ(Value("select erecno from mnpsmain where name='CLERK2'"), std::to_string(employee));
  // The expected text is built in code order, because saving walks the grid's rows from top to
  // bottom.
  std::string all;
  tolvan::TTOLVANQuery branches;
  branches.SetSessionName("Default");
  branches.SetDatabaseName("MyData");
  branches.SetSQLText("select record, code from branch order by code");
  branches.Open();
  for (; !branches.Eof(); branches.Next()) all += "_" + branches.Fields()[0]->AsString() + "_";
  EXPECT_EQ(Value("select brlist from mnpsmain where name='CLERK2'"), all);
}

TEST_F(UserForms, CloningCopiesAnotherUsersTicks) {
  // SOURCE has two codes the list offers and one it does not; TARGET starts with a different one,
  // so replacing can be told from adding.
  AddUser("SOURCE", "__100000__800000__200055_");
  AddUser("TARGET", "__300000_");
  Login("a", "a");
  TfrmUsers browser;
  Driver->Show(browser);
  Pick(browser, "TARGET");
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    Driver->AnswerForm("TfrmModule", [&](QDialog& d) {
      auto& modules = static_cast<TfrmModule&>(d);
      Driver->Click(modules.cmdClone);  // the blank entry: nothing happens
      // TARGET is the user being edited, so cloning from it is refused with a message.
      modules.cboUsers->setCurrentText("TARGET");
      Driver->AnswerMessage("Cannot clone the same user");
      Driver->Click(modules.cmdClone);
      modules.cboUsers->setCurrentText("SOURCE");
      Driver->Click(modules.cmdClone);
      Driver->Screenshot(&modules, "manage mode, cloned");
      Driver->Click(modules.cmdCancel);
    });
    Driver->Click(editor.cmdModules);
    Driver->Click(editor.cmdOK);
  });
  Driver->Click(browser.cmdChange);
  // The unoffered module is the target's own to keep, not the source's to give.
  EXPECT_EQ(Modules("TARGET"), "__100000__800000_");
  EXPECT_EQ(Modules("SOURCE"), "__100000__800000__200055_");
}

TEST_F(UserForms, AUserAnotherWorkstationHoldsIsSaidSoAndSavesOnceFree) {
  const int32_t held = AddUser("HELD", "_100000_");
  Login("a", "a");
  THolder other;
  // Here the edited row itself is held, so the editor's first attempt to edit it fails while it
  // opens.
  Hold(other, "mnpsmain", held);
  TfrmUsers browser;
  Driver->Show(browser);
  Pick(browser, "HELD");
  Driver->AnswerForm("TfrmUserdet", [&](QDialog& dialog) {
    auto& editor = static_cast<TfrmUserdet&>(dialog);
    EXPECT_TRUE(editor.isVisible());
    // The row is still held, so Save tries to take it again and fails with the engine's message.
    Driver->AnswerMessage("TOLVAN Engine Error");
    Driver->Click(editor.cmdOK);
    EXPECT_TRUE(editor.isVisible());
    ASSERT_EQ(other.Process.Ask("release"), "ok");
    Driver->Click(editor.cmdOK);  // now the row can be taken
    EXPECT_FALSE(editor.isVisible());
  });
  Driver->AnswerMessage("TOLVAN Engine Error");  // as the editor opens
  Driver->Click(browser.cmdChange);
  // No field was typed into, so the late save must leave the name AddUser gave.
  EXPECT_EQ(Value("select realname from mnpsmain where name='HELD'"), "HELD Real");
}

}  // namespace
}  // namespace lumen
