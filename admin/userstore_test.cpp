// The user checks, the module text and storing a user on a new company
// folder: names unique in any letter case, quotes in names and numbers, one
// super user after every save, nothing stored when part of a save fails, and
// which users are in use.
#include "admin/userstore.h"

#include <gtest/gtest.h>

#include "admin/admin_fixture.h"
#include "core/datamodu.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"

namespace lumen {
namespace {

using UserStore = AdminTest;

// Each case gives a typed name and the record being edited, 0 while adding. A user's own record
// does not count as a clash: "ADMIN" passes for the record of "admin", while "Admin" typed on
// O'NEIL's record is refused. The name x' or 'a'='a must come back as free, which shows that a
// quote is compared as part of the name and does not change the condition. A name of spaces counts
// as blank, even on an existing record.
TEST_F(UserStore, NamesAreUniqueWithoutRegardToLetterCase) {
  const int32_t admin = AddUser("admin");
  const int32_t oneil = AddUser("O'NEIL");
  struct TCase {
    const char* Name;
    int32_t ThisRecord;  // 0: adding
    const char* Hint;
  } const cases[] = {
      {"ADMIN", 0, kDuplicateUserName},
      {"admin", 0, kDuplicateUserName},
      {"ADMIN", admin, ""},
      {"Admin", oneil, kDuplicateUserName},
      {"o'neil", 0, kDuplicateUserName},
      {"o'neil", oneil, ""},
      {"x' or 'a'='a", 0, ""},
      {"CLERK", 0, ""},
      {"", 0, "Field cannot be blank"},
      {"  ", admin, "Field cannot be blank"},
  };
  for (const TCase& c : cases) EXPECT_EQ(UserNameRule(c.Name, c.ThisRecord), c.Hint) << c.Name;
}

// Unlike user names, passwords are compared with their letter case, so "pw" does not match "Pw".
// An empty retyped password gets the blank message, not the mismatch one.
TEST_F(UserStore, PasswordsMustBeTypedAndRetypedAlike) {
  EXPECT_EQ(PasswordRule(""), "Field cannot be blank");
  EXPECT_EQ(PasswordRule("Pw"), "");
  EXPECT_EQ(RetypeRule("", "Pw"), "Field cannot be blank");
  EXPECT_EQ(RetypeRule("pw", "Pw"), "Retyped password is not the same as the new password");
  EXPECT_EQ(RetypeRule("Pw", "Pw"), "");
}

// The rule gives back a message, whether a lookup was made, and the employee's record. E2 is
// refused for a new user because LINKED already holds it, yet accepted when LINKED's own record is
// the one edited. A refused E2 still returns the employee found.
TEST_F(UserStore, EmployeeNumbersLinkOneUserEach) {
  const int32_t quoted = AddRow("empdata", {{"eno", "O'1"}, {"ename", "SITI O'HARA"}});
  const int32_t other = AddRow("empdata", {{"eno", "E2"}, {"ename", "LIM"}});
  const int32_t user = AddUser("LINKED");
  Sql("update mnpsmain set erecno=" + std::to_string(other) +
      " where record=" + std::to_string(user));
  // LookedUp tells two cases of Record 0 apart: X9 was searched for and not found, while an empty
  // number is accepted without a search and so means no employee.
  struct TCase {
    const char* Eno;
    int32_t ThisRecord;
    const char* Hint;
    bool LookedUp;
    int32_t Record;
  } const cases[] = {
      {"O'1", 0, "", true, quoted},
      {"E2", 0, "Employee number is has already been assigned to another user", true, other},
      {"E2", user, "", true, other},
      {"X9", 0, "Code is not valid", true, 0},
      {"", user, "", false, 0},
  };
  for (const TCase& c : cases) {
    const TEmployeeLink link = EmployeeRule(c.Eno, c.ThisRecord);
    EXPECT_EQ(link.Message, c.Hint) << c.Eno;
    EXPECT_EQ(link.LookedUp, c.LookedUp) << c.Eno;
    EXPECT_EQ(link.Record, c.Record) << c.Eno;
  }
  EXPECT_EQ(EmployeeRule("O'1", 0).Name, "SITI O'HARA");
  EXPECT_EQ(EmployeeOf(quoted), (std::pair<std::string, std::string>{"O'1", "SITI O'HARA"}));
  EXPECT_EQ(EmployeeOf(0), (std::pair<std::string, std::string>{}));
}

// Follows one list through opening, ticking from a stored text, selecting all and closing. The
// rows come up unticked and in strictly rising module order, so no code can appear twice.
TEST_F(UserStore, TheModuleListLeavesOutTheBranchExchangeAndTicksWhatTheUserHolds) {
  TModuleList list;
  EXPECT_FALSE(list.IsOpen());
  list.Open();
  ASSERT_TRUE(list.IsOpen());
  ASSERT_FALSE(list.Rows().empty());
  // Shows that mdaccess does hold a row for 200055, so the list leaves a module out by choice and
  // not because the table lacks it.
  EXPECT_EQ(Value("select count(*) from mdaccess where module='200055'"), "1");
  for (size_t i = 0; i < list.Rows().size(); ++i) {
    EXPECT_NE(list.Rows()[i].Module, kUnofferedModule);
    EXPECT_FALSE(list.Rows()[i].Selected);
    if (i > 0) {
      EXPECT_LT(list.Rows()[i - 1].Module, list.Rows()[i].Module);
    }
  }
  // The text names two modules. Counting the ticks as well as checking their codes catches both a
  // missing tick and an extra one.
  list.TickFrom("__100000__800000_");
  int ticked = 0;
  for (const TModuleRow& row : list.Rows()) {
    ticked += row.Selected;
    if (row.Selected) {
      EXPECT_TRUE(row.Module == "100000" || row.Module == "800000");
    }
  }
  EXPECT_EQ(ticked, 2);
  list.SelectAll(true);
  size_t coded = 0;
  for (const TModuleRow& row : list.Rows()) coded += !row.Module.empty();
  // The built text is one leading underscore plus eight characters a code, the six digits with an
  // underscore on both sides: two codes make 1 + 2 * 8 = 17, as in "__100000__100005_". Rows
  // without a code add nothing, even when selected.
  EXPECT_EQ(BuildModuleList(list.Rows(), "").size(), 1 + coded * 8);
  list.Close();
  EXPECT_FALSE(list.IsOpen());
}

// For a code among the rows the tick decides; a code in the old text that no row offers is carried
// over. From "__200055__800000_" the unticked 800000 goes and 200055 stays, beside the ticked
// 100000 and 100005. The result is in code order, which puts 000001 in front. Old text with single
// underscores between codes is read too, and 100000 is not written twice when it is both old and
// ticked.
TEST(ModuleText, BuildKeepsTheCodesTheListDoesNotOffer) {
  const std::vector<TModuleRow> rows{{"100000", "Payroll", true},
                                     {"100005", "   Browse", true},
                                     {"800000", "Admin", false},
                                     {"999999", "Program", false}};
  struct TCase {
    const char* Old;
    const char* Built;
  } const cases[] = {
      {"", "__100000__100005_"},
      {"_", "__100000__100005_"},
      {"__800000_", "__100000__100005_"},
      {"__200055__800000_", "__100000__100005__200055_"},
      {"_200055_999999_100000_", "__100000__100005__200055_"},
      {"__000001_", "__000001__100000__100005_"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BuildModuleList(rows, c.Old), c.Built) << c.Old;
  std::vector<TModuleRow> none = rows;
  for (TModuleRow& row : none) row.Selected = false;
  // With nothing ticked and nothing carried over, the text is a lone underscore, not an empty
  // string.
  EXPECT_EQ(BuildModuleList(none, "__100000_"), "_");
  EXPECT_EQ(BuildModuleList(none, "__100000__200055_"), "__200055_");
  EXPECT_TRUE(HoldsModule("__100000__100005_", "100005"));
  // A code has to match between its underscores: 100000 is the start of 1000000 but is not held by
  // it.
  EXPECT_FALSE(HoldsModule("__1000000_", "100000"));
}

// Starts each test with two stored users, "a" the super user and "b" an ordinary one, and with
// mnpsmain open for editing. SaveUser judges who may move the flag by the logged-in record in
// Globals(), so a test changes gUserRecord to act as somebody else.
class UserSave : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    First = AddUser("a", "_999999_", true);
    Second = AddUser("b", "_100000_", false);
    OpenTables("mnpsmain", true, false);
    Globals().gUserRecord = First;  // the super user is logged in
  }
  void TearDown() override {
    // Globals() outlives the test, so the login is taken back here, and the table is closed before
    // the base fixture is torn down.
    Globals().gUserRecord = 0;
    OpenTables("mnpsmain", false, false);
    AdminTest::TearDown();
  }
  tolvan::TTOLVANTable& Users() { return Mod->tblMnpsmain; }
  void Stand(int32_t record) {
    ASSERT_TRUE(Users().Locate("record", tolvan::TVariant(record), {}));
  }
  // Reads the stored flags through a query of its own, so values typed into the open table but not
  // yet saved do not show. Each name ends in a semicolon: "b;" means that b is the one super user,
  // and "a;b;" would mean two.
  std::string SuperUsers() {
    std::string names;
    tolvan::TTOLVANQuery query;
    query.SetSessionName("Default");
    query.SetDatabaseName("MyData");
    query.SetSQLText("select name from mnpsmain where superuser=True order by name");
    query.Open();
    for (; !query.Eof(); query.Next()) names += query.Fields()[0]->AsString() + ";";
    return names;
  }
  int32_t First = 0, Second = 0;
};

// Saving a row with the flag set also clears it on the previous holder, for an edited row and for
// an appended one. The quotes in the new name and password must survive the save unchanged.
TEST_F(UserSave, ASuperUserSavedIsTheOnlyOne) {
  Stand(Second);
  Users().Edit();
  Users().FieldByName("superuser")->SetAsBoolean(true);
  SaveUser(Users());
  EXPECT_EQ(SuperUsers(), "b;");
  // b, now the super user, hands the flag on to a new user.
  Globals().gUserRecord = Second;
  Users().Append();
  Users().FieldByName("name")->SetAsString("O'NEIL");
  Users().FieldByName("password")->SetAsString("x'y");
  Users().FieldByName("superuser")->SetAsBoolean(true);
  SaveUser(Users());
  EXPECT_EQ(SuperUsers(), "O'NEIL;");
  EXPECT_EQ(UserNameRule("o'neil", 0), kDuplicateUserName);
  EXPECT_EQ(Value("select password from mnpsmain where name='O''NEIL'"), "x'y");
}

// The right to move the flag belongs to the current super user, not to whoever can edit users.
// Both directions are tried as b: setting it on his own row and clearing it on a's row, which
// would leave no super user.
TEST_F(UserSave, OnlyTheSuperUserHandsOnTheFlag) {
  // A user who may change users ticks the flag on himself, or clears the
  // super user's: refused, nothing stored, the typed row kept.
  Globals().gUserRecord = Second;
  for (const auto& [user, flag] : {std::pair{Second, true}, std::pair{First, false}}) {
    SCOPED_TRACE(user);
    Stand(user);
    Users().Edit();
    Users().FieldByName("superuser")->SetAsBoolean(flag);
    try {
      SaveUser(Users());
      ADD_FAILURE() << "saved";
    } catch (const tolvan::EDatabaseError& error) {
      EXPECT_STREQ(error.what(), kSuperUserOnly);
    }
    // The refusal leaves the row in edit mode with what was typed, so it has to be cancelled
    // before the next pass moves to another row.
    EXPECT_EQ(Users().State(), tolvan::dsEdit);
    Users().Cancel();
    EXPECT_EQ(SuperUsers(), "a;");
  }
  // Other changes of his own row are his to make.
  Stand(Second);
  Users().Edit();
  Users().FieldByName("realname")->SetAsString("Bee");
  SaveUser(Users());
  EXPECT_EQ(Value("select realname from mnpsmain where name='b'"), "Bee");
  // Nor may a new user be made super by him.
  Users().Append();
  Users().FieldByName("name")->SetAsString("c");
  Users().FieldByName("superuser")->SetAsBoolean(true);
  EXPECT_THROW(SaveUser(Users()), tolvan::EDatabaseError);
  Users().Cancel();
  EXPECT_EQ(SuperUsers(), "a;");
}

// "B" clashes with the stored "b", and SaveUser itself makes that check, so a name taken after the
// form's own check is still refused. The row stays in insert mode with its typed values, and the
// count stays at the two users of SetUp.
TEST_F(UserSave, ANameTakenMeanwhileStoresNothing) {
  Users().Append();
  Users().FieldByName("name")->SetAsString("B");
  Users().FieldByName("realname")->SetAsString("Typed");
  EXPECT_THROW(SaveUser(Users()), tolvan::EDatabaseError);
  EXPECT_EQ(Users().State(), tolvan::dsInsert);
  EXPECT_EQ(Users().FieldByName("realname")->AsString(), "Typed");
  EXPECT_EQ(UserCount(), 2);
}

// Passing the flag to b also has to change a's row, which another process holds, so the save must
// fail as a whole. Neither b's new real name nor the flag may be stored, while the open row keeps
// both for another try.
TEST_F(UserSave, AFailingSuperUserChangeStoresNeitherChange) {
  THolder other;
  Hold(other, "mnpsmain", First);  // the super user's row, held elsewhere
  Stand(Second);
  Users().Edit();
  Users().FieldByName("realname")->SetAsString("Changed Name");
  Users().FieldByName("superuser")->SetAsBoolean(true);
  std::string error;
  try {
    SaveUser(Users());
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error, "");
  EXPECT_EQ(SuperUsers(), "a;");
  EXPECT_EQ(Value("select realname from mnpsmain where name='b'"), "b Real");
  EXPECT_EQ(Users().State(), tolvan::dsEdit);
  EXPECT_EQ(Users().FieldByName("realname")->AsString(), "Changed Name");
  EXPECT_TRUE(Users().FieldByName("superuser")->AsBoolean());
  // Once the other process lets go of the row, the same pending edit is saved without typing
  // anything again.
  ASSERT_EQ(other.Process.Ask("release"), "ok");
  SaveUser(Users());
  EXPECT_EQ(SuperUsers(), "b;");
}

// A user is in use when logged in, as First is, or when a claim names him as verifier or approver
// or a planner row refers to him. Each of the first four users meets a different one of these
// conditions; the fifth meets none.
TEST_F(UserSave, UsersInUse) {
  const int32_t third = AddUser("c");
  const int32_t fourth = AddUser("d");
  const int32_t fifth = AddUser("e");
  AddRow("claim", {{"verifyrecno", std::to_string(Second)}});
  AddRow("claim", {{"approverecno", std::to_string(third)}});
  AddRow("planner", {{"userrecno", std::to_string(fourth)}});
  Globals().gUserRecord = First;
  struct TCase {
    int32_t Record;
    bool InUse;
  } const cases[] = {{First, true}, {Second, true}, {third, true}, {fourth, true}, {fifth, false}};
  for (const TCase& c : cases) EXPECT_EQ(UserInUse(c.Record), c.InUse) << c.Record;
  EXPECT_EQ(UserCount(), 5);
}

}  // namespace
}  // namespace lumen
