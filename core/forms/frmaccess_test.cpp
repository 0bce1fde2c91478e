// The login dialog on a seeded company folder, driven through its real
// widgets: what each field shows (colour, hint) and whether Login is
// enabled after each step, with and without branches; the module access
// check around it; the Default button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <memory>

#include "core/coredata_fixture.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/forms/frmaccess.h"
#include "engine/datasets/tolvantable.h"
#include "ui/overwritetyping.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ui::testing::TDriver;

constexpr const char* kBlank = "Field cannot be blank";
constexpr const char* kBadId = "ID is not valid";
constexpr const char* kBadPassword = "Password is not correct";
constexpr const char* kBadBranch = "You have not been authorised to select this branch";

// Base of the dialog suites below: the same four users and two branches are added before each
// test. CheckSteps stands outside the class, so the helpers it calls are public.
class Login : public CoreDataTest {
 public:
  void SetUp() override {
    CoreDataTest::SetUp();
    ui::SetInsertToggle(false);
    // Users: name, password, modules, branches.
    AddUser("LEE", "Secret1", "_999999_100000_", "_1_");
    AddUser("Tan", "Pw2", "_100000_", "_2_");
    // The quote checks that such an ID reaches the lookup whole: o'neil must find this account.
    AddUser("O'NEIL", "q", "_999999_", "_1_2_");
    // With no stored password neither q nor an empty field gets in: the first gives kBadPassword,
    // the second kBlank.
    AddUser("NOPASS", "", "_999999_", "_1_");
    // The users' branch lists name branches by record number. MAIN is added first and is the _1_
    // that LEE may select, KL second and the _2_ of Tan, so swapping these rows would turn the
    // branch expectations round.
    AddRow("branch", {{"code", "MAIN"}, {"name", "Main Office"}});
    AddRow("branch", {{"code", "KL"}, {"name", "Kuala Lumpur"}});
  }
  void TearDown() override {
    Driver.reset();
    CoreDataTest::TearDown();
  }

  // Appends one row and closes the table again. Values are given as text whatever the field holds:
  // access goes in as "3" and a login later reads it back as the number 3.
  void AddRow(const std::string& table,
              const std::vector<std::pair<std::string, std::string>>& values) {
    tolvan::TTOLVANTable t;
    t.SetSessionName("Default");
    t.SetDatabaseName("MyData");
    t.SetTableName(table);
    t.Open();
    t.Append();
    for (const auto& [field, value] : values) t.FieldByName(field)->SetAsString(value);
    t.Post();
    t.Close();
  }
  void AddUser(const std::string& name, const std::string& password, const std::string& modules,
               const std::string& branches) {
    AddRow("mnpsmain", {{"name", name},
                        {"password", password},
                        {"modules", modules},
                        {"brlist", branches},
                        {"access", "3"}});
  }

  // Types into the field as a user does (the old text deleted first) and
  // leaves it.
  void Enter(QWidget* field, const char* text) {
    // The steps reuse one open form, so the text of the step before has to go first. An empty text
    // types nothing, which is how a step leaves a field blank.
    Driver->Clear(field);
    if (*text != 0) Driver->Type(field, text);
    Driver->Leave(field);
  }
  static bool Yellow(QWidget* w) { return w->palette().color(QPalette::Base) == ui::MarkColour; }

  std::unique_ptr<TDriver> Driver = std::make_unique<TDriver>();
};

// One step of a login: text typed into a field and the field left by Tab
// (Login pressed, for fLogin), then what each field shows and whether Login
// is enabled. Entering the password field (without branches) or the branch
// field clears its mark until it is left again.
enum TField { fId, fPassword, fBranch, fLogin };
// The hints describe the state of all the fields after the step, not just of the one typed into,
// because one entry can change another field's mark: a new ID can bring a new check of the
// password and the branch. An empty hint means an unmarked field.
struct TStep {
  const char* State;  // the screenshot's state
  TField Field;
  const char* Typed;
  const char* IdHint;
  const char* PasswordHint;
  const char* BranchHint;  // nullptr: no branches
  bool LoginEnabled;
};

// Runs the steps in order on a form that is already shown. A step that logged in would close the
// dialog and fail the visibility check, so a successful login belongs after this call.
void CheckSteps(Login& test, TDriver& driver, TfrmAccess& form, const std::vector<TStep>& steps) {
  auto check = [&](const char* state, const char* id, const char* password, const char* branch,
                   bool login) {
    SCOPED_TRACE(state);
    driver.Screenshot(&form, state);
    const std::pair<QWidget*, const char*> fields[] = {
        {form.edtName, id}, {form.edtPassword, password}, {form.cboBrcode, branch}};
    for (const auto& [field, hint] : fields) {
      if (hint == nullptr) continue;
      EXPECT_EQ(field->toolTip().toStdString(), hint) << field->metaObject()->className();
      EXPECT_EQ(Login::Yellow(field), *hint != 0);
    }
    EXPECT_EQ(form.cmdOK->isEnabled(), login);
    EXPECT_TRUE(form.isVisible());
  };
  const bool branches = form.grpBranch->isVisible();
  check("opened", kBlank, kBlank, branches ? kBlank : nullptr, false);
  for (const TStep& s : steps) {
    if (s.Field == fLogin) {
      driver.Click(form.cmdOK);
    } else {
      QWidget* field = s.Field == fId         ? static_cast<QWidget*>(form.edtName)
                       : s.Field == fPassword ? static_cast<QWidget*>(form.edtPassword)
                                              : static_cast<QWidget*>(form.cboBrcode);
      test.Enter(field, s.Typed);
    }
    check(s.State, s.IdHint, s.PasswordHint, s.BranchHint, s.LoginEnabled);
  }
}

// Leaving the ID moves the focus to the password, whose mark is cleared on entry when branches are
// not in use. So after lee Login is enabled with the password still empty, and after TAN the old
// Secret1 is marked wrong and unmarked again at once. Pressing Login repeats the checks and brings
// the mark back, hence the pairs of steps where an ID passes and Login then reports kBadPassword.
TEST_F(Login, FieldsAreCheckedAsTheyAreLeftWithoutBranches) {
  TfrmAccess form;
  form.SetTag(kProgramModule);
  Driver->Show(form);
  EXPECT_FALSE(form.grpBranch->isVisible());
  EXPECT_EQ(form.staModule->text(), "Access program");
  CheckSteps(
      *this, *Driver, form,
      {
          {"ID in another case", fId, "lee", "", "", nullptr, true},
          {"password in another case", fPassword, "secret1", "", kBadPassword, nullptr, false},
          {"right password", fPassword, "Secret1", "", "", nullptr, true},
          {"another valid ID", fId, "TAN", "", "", nullptr, true},
          {"Login with the old password", fLogin, "", "", kBadPassword, nullptr, false},
          {"that ID's password", fPassword, "Pw2", "", "", nullptr, true},
          {"ID quoting SQL", fId, "x' or 'a'='a", kBadId, "", nullptr, false},
          {"ID with a quote", fId, "o'neil", "", "", nullptr, true},
          {"Login with another's password", fLogin, "", "", kBadPassword, nullptr, false},
          {"its password", fPassword, "q", "", "", nullptr, true},
          {"ID emptied", fId, "", kBlank, "", nullptr, false},
          {"account without password", fId, "nopass", "", "", nullptr, true},
          {"Login without password", fLogin, "", "", kBadPassword, nullptr, false},
          {"password emptied", fPassword, "", "", kBlank, nullptr, false},
      });
  EXPECT_EQ(Globals().gUserRecord, 0);
}

// With branches in use, entering the password keeps its mark, while entering the branch box clears
// the branch's. After lee both are still kBlank; after Secret1 the focus is in the branch box, so
// Login is enabled without a branch until the click checks it again. Typing tan checks Secret1 and
// main against the new account at once, which marks both.
TEST_F(Login, TheBranchIsCheckedAgainstTheIdTypedLast) {
  Globals().gBranchSupport = true;
  TfrmAccess form;
  form.SetTag(kProgramModule);
  Driver->Show(form);
  EXPECT_TRUE(form.grpBranch->isVisible());
  CheckSteps(
      *this, *Driver, form,
      {
          {"ID with branches", fId, "lee", "", kBlank, kBlank, false},
          {"password with branches", fPassword, "Secret1", "", "", "", true},
          {"Login without branch", fLogin, "", "", "", kBlank, false},
          {"branch not the user's", fBranch, "KL", "", "", kBadBranch, false},
          {"the user's branch", fBranch, "main", "", "", "", true},
          {"ID of a user without that branch", fId, "tan", "", kBadPassword, kBadBranch, false},
          {"that user's password", fPassword, "Pw2", "", "", "", true},
          {"Login with another's branch", fLogin, "", "", "", kBadBranch, false},
          {"that user's branch", fBranch, "KL", "", "", "", true},
      });
  EXPECT_EQ(form.staBrname->text(), "Kuala Lumpur");
  // Needed for the login to replace the current user; the branch code and name are stored without
  // it.
  Globals().gLoginSetsUser = true;
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Globals().gBranchCode, "KL");
  EXPECT_EQ(Globals().gBranchName, "Kuala Lumpur");
  // The name is kept as typed, not as the Tan stored in the table.
  EXPECT_EQ(Globals().gUserName, "tan");
  EXPECT_EQ(Globals().gUserAccess, 3);
}

TEST_F(Login, WithoutBranchesTheDialogIsShorterByTheBranchBox) {
  // Builds a new form for each height, since FormShow decides from gBranchSupport whether the
  // branch box is visible.
  auto height = [this](bool branches) {
    Globals().gBranchSupport = branches;
    TfrmAccess form;
    Driver->Show(form);
    Driver->Settle();
    Driver->Screenshot(&form, branches ? "with branches" : "without branches");
    // Hiding the box also removes one gap between the layout's items, so the spacing counts along
    // with the box's own height.
    const int box = form.grpBranch->sizeHint().height() + form.layout()->spacing();
    return std::pair{form.height(), box};
  };
  const auto [with, box] = height(true);
  const auto [without, unused] = height(false);
  EXPECT_EQ(with - without, box);
}

// The click runs the ID check first, which reads the account again, and then compares the typed
// password with the one just read. Secret1 was right when the field was left but no longer equals
// Other, so the login stops before a user is set.
TEST_F(Login, LoginChecksAgainWhatChangedSinceTheFieldsWereLeft) {
  TfrmAccess form;
  Driver->Show(form);
  Enter(form.edtName, "LEE");
  Enter(form.edtPassword, "Secret1");
  ASSERT_TRUE(form.cmdOK->isEnabled());
  ExecSqlOnce("update mnpsmain set password='Other' where name='LEE'", "Default", "MyData");
  // Set so that a login would change gUserRecord; otherwise the 0 expected below would prove
  // nothing.
  Globals().gLoginSetsUser = true;
  Driver->Click(form.cmdOK);
  EXPECT_EQ(form.edtPassword->toolTip(), kBadPassword);
  EXPECT_FALSE(form.cmdOK->isEnabled());
  EXPECT_EQ(Globals().gUserRecord, 0);
  EXPECT_TRUE(form.isVisible());
}

// Login by keys alone: the ID typed and left by Tab, the password typed,
// then Enter in the password field (Login is the default button) or Alt
// and Login's access key. A wrong password keeps the dialog open with the
// field marked.
struct TKeyLoginCase {
  const char* Name;
  const char* Password;
  int Key;
  // The keypad's Enter carries KeypadModifier, which the dialog masks out when it looks for a
  // plain Enter.
  Qt::KeyboardModifiers Modifiers;
  bool LoggedIn;
};

class KeyLogin : public Login, public ::testing::WithParamInterface<TKeyLoginCase> {};

// Tabbing into the password clears its mark and so enables Login. The password has not been
// checked when the key arrives; the click that the key causes does that, and with a wrong one it
// marks the field and leaves the dialog open.
TEST_P(KeyLogin, EnterInThePasswordOrAltLLogsIn) {
  const TKeyLoginCase& c = GetParam();
  Globals().gLoginSetsUser = true;
  TfrmAccess form;
  Driver->Show(form);
  ASSERT_TRUE(form.cmdOK->isDefault());
  Driver->Type(form.edtName, "LEE");
  Driver->Key(form.edtName, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form.edtPassword);
  Driver->Type(form.edtPassword, c.Password);
  Driver->Screenshot(&form, QString("before the key, ") + c.Name);
  Driver->Key(form.edtPassword, c.Key, c.Modifiers);
  EXPECT_EQ(Globals().gUserName == "LEE", c.LoggedIn);
  EXPECT_EQ(form.isVisible(), !c.LoggedIn);
  if (!c.LoggedIn) {
    EXPECT_EQ(form.edtPassword->toolTip(), kBadPassword);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyLogin,
    ::testing::Values(
        TKeyLoginCase{"Enter", "Secret1", Qt::Key_Return, Qt::NoModifier, true},
        TKeyLoginCase{"KeypadEnter", "Secret1", Qt::Key_Enter, Qt::KeypadModifier, true},
        TKeyLoginCase{"AltL", "Secret1", Qt::Key_L, Qt::AltModifier, true},
        TKeyLoginCase{"EnterWrongPassword", "wrong", Qt::Key_Return, Qt::NoModifier, false}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TDefaultCase {
  const char* Name;
  const char* Password;  // of the default account "a"
  bool LoggedIn;
};

class DefaultButton : public Login, public ::testing::WithParamInterface<TDefaultCase> {};

// The Default button fills both fields with the same default name, runs their checks and goes on
// to the login only if no field is marked. A stored password of a passes; with z the password is
// marked and the focus returns to the ID.
TEST_P(DefaultButton, LogsInAtOnceOnlyWithTheInitialPassword) {
  AddUser("a", GetParam().Password, "_999999_", "");
  Globals().gLoginSetsUser = true;
  TfrmAccess form;
  Driver->Show(form);
  Driver->Click(form.cmdDefault);
  Driver->Screenshot(&form, QString("Default, ") + GetParam().Name);
  EXPECT_EQ(Globals().gUserName == "a", GetParam().LoggedIn);
  EXPECT_EQ(form.isVisible(), !GetParam().LoggedIn);
  if (!GetParam().LoggedIn) {
    EXPECT_EQ(form.edtPassword->toolTip(), kBadPassword);
    EXPECT_EQ(QApplication::focusWidget(), form.edtName);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultButton,
                         ::testing::Values(TDefaultCase{"InitialPassword", "a", true},
                                           TDefaultCase{"PasswordChanged", "z", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The module access check: who is logged in before, the module asked for,
// what the dialog does (nothing queued: no dialog may open), the answer,
// the message shown and who is logged in after.
struct TAccessCase {
  const char* Name;
  const char* LoggedIn;  // "" nobody
  int32_t Module;
  const char* LoginAs;  // nullptr: no dialog; "": the dialog is cancelled
  const char* Password;
  bool Granted;
  const char* Message;  // "" none
  ui::TMsgIcon Icon;
  const char* UserAfter;
};

class ModuleAccess : public Login, public ::testing::WithParamInterface<TAccessCase> {};

// Answers to the dialog and the message are queued before the call, because a modal window holds
// the call until it is closed.
TEST_P(ModuleAccess, AnswersAndShowsAsTheUserAndModuleSay) {
  const TAccessCase& c = GetParam();
  // Puts the user in place without a dialog; CheckId supplies the record number that goes with the
  // name.
  if (*c.LoggedIn != 0) {
    TAccount account;
    ASSERT_EQ(TAccessChecks::CheckId(c.LoggedIn, account), "");
    Globals().gUserRecord = account.Record;
    Globals().gUserName = c.LoggedIn;
  }
  if (c.LoginAs != nullptr) {
    Driver->AnswerForm("TfrmAccess", [&](QDialog& dialog) {
      auto& form = static_cast<TfrmAccess&>(dialog);
      if (*c.LoginAs == 0) return Driver->Click(form.cmdCancel);
      Enter(form.edtName, c.LoginAs);
      Enter(form.edtPassword, c.Password);
      Driver->Click(form.cmdOK);
    });
  }
  if (*c.Message != 0) Driver->AnswerMessage(c.Message);
  EXPECT_EQ(CheckModuleAccess(c.Module, c.Module == kProgramModule), c.Granted);
  EXPECT_EQ(Globals().gAccessGranted, c.Granted);
  EXPECT_EQ(Globals().gUserName, c.UserAfter);
  if (*c.Message != 0) {
    ASSERT_EQ(Driver->Messages().size(), 1u);
    EXPECT_EQ(Driver->Messages()[0].Text, c.Message);
    EXPECT_EQ(Driver->Messages()[0].Icon, c.Icon);
  }
  EXPECT_EQ(Driver->Messages().empty(), *c.Message == 0);
}

// Fills the icon column where no message is expected; it is not compared then.
constexpr auto kNone = ui::TMsgIcon::None;
constexpr auto kWarn = ui::TMsgIcon::Warning;
// LEE's list holds 100000 but not 100005, so the first opens without a dialog and the second is
// refused. Tan logs in but lacks the program: access is refused, yet tan is the current user
// afterwards. Cancelling depends on who was there before: with nobody it refuses without a
// message, with LEE it grants access and LEE stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleAccess,
    ::testing::Values(
        TAccessCase{"UnknownModule", "LEE", 123456, nullptr, "", false,
                    "Module not found in module access table", ui::TMsgIcon::Error, "LEE"},
        TAccessCase{"HeldModuleNoDialog", "LEE", 100000, nullptr, "", true, "", kNone, "LEE"},
        TAccessCase{"ModuleNotHeld", "LEE", 100005, nullptr, "", false,
                    "You have not been given access rights to this module", kWarn, "LEE"},
        TAccessCase{"ProgramAlwaysShowsTheDialog", "LEE", kProgramModule, "O'NEIL", "q", true, "",
                    kNone, "O'NEIL"},
        TAccessCase{"UserWithoutTheProgram", "", kProgramModule, "tan", "Pw2", false,
                    "You have not been given access rights to this program", kWarn, "tan"},
        TAccessCase{"CancelledWithNobody", "", 100000, "", "", false, "", kNone, ""},
        TAccessCase{"CancelledKeepsTheUser", "LEE", kProgramModule, "", "", true, "", kNone,
                    "LEE"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace lumen
