// The main window's texts and checks without the window: the menu table,
// the caption and status texts, the backup age on a fixed clock, the to-do
// styles, the Form E year and counts, the export and clearing messages, the
// branch selection, deleting a to-do item.
#include "core/mainlogic.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/coredata_fixture.h"
#include "core/openlists.h"
#include "core/workqueries.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {
namespace {

// One expected row of the menu table. The code and the tag are compared separately because they
// can differ: mnuClmtype has code 600100 with tag 0, while spdDate has code 0 with tag 800715.
struct TMenuCase {
  const char* name;
  int32_t code;
  const char* className;
  int32_t tag;
  TMenuRule rule;
  TMenuVisibility visibility;
};

class MenuTable : public ::testing::TestWithParam<TMenuCase> {};

// Finds the item by name and compares its other columns with the row. The ASSERT ends the test
// when the name is missing, since the lines after it dereference the pointer; the EXPECTs let one
// run report each column that differs.
TEST_P(MenuTable, HoldsTheItem) {
  const TMenuCase& c = GetParam();
  const TMenuItemDef* item = FindMenuItem(c.name);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->code, c.code);
  EXPECT_STREQ(item->className, c.className);
  EXPECT_EQ(item->tag, c.tag);
  EXPECT_EQ(item->rule, c.rule);
  EXPECT_EQ(item->visibility, c.visibility);
}

using R = TMenuRule;
using V = TMenuVisibility;
// The lambda at the end names each test after its row, so the names must stay unique and use only
// characters GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Items, MenuTable,
    ::testing::Values(
        TMenuCase{"spdEmp", 100000, "TfrmEmpbrow", 100000, R::Employees, V::Always},
        TMenuCase{"mnuBranch", 100300, "TfrmEmpbrow", 100300, R::Branches, V::BranchSupport},
        TMenuCase{"mnuClmtype", 600100, "TfrmClmtype", 0, R::None, V::Always},
        TMenuCase{"spdPay", 200000, "TfrmPaybrow", 200000, R::Payroll, V::Always},
        TMenuCase{"mnuArcpay", 300000, "TfrmPaybrow", 300000, R::ArchivedPayroll, V::Always},
        TMenuCase{"mnuLeave", 600000, "TfrmLeaveadv", 600000, R::Dashboard, V::Always},
        TMenuCase{"mnuRestore", 700005, "TfrmBackup", 700005, R::Backup, V::Always},
        TMenuCase{"mnuReset", 999990, "TfrmReset", 0, R::Reset, V::ShowReset},
        TMenuCase{"spdExit", 0, "", 0, R::Exit, V::Always},
        TMenuCase{"mnuHrdf", 800105, "TfrmReports", 800105, R::PayrollProcessed, V::Hrdf},
        TMenuCase{"mnuExppcb", 800095, "TfrmExport", 800095, R::ExportCheck, V::Always},
        TMenuCase{"mnuEcp8d", 800110, "TfrmReports", 800110, R::FormE, V::Always},
        TMenuCase{"spdPrefer", 800700, "TfrmPrefer", 0, R::Prefer, V::Always},
        TMenuCase{"mnuTaxdedn", 800745, "TfrmTaxdedn", 0, R::None, V::Always},
        TMenuCase{"mnuClearpay", 800705, "TfrmMonend", 800705, R::ClearPayroll, V::Always},
        TMenuCase{"spdDate", 0, "TfrmPaydate", 800715, R::PayrollDate, V::Always},
        TMenuCase{"mnuLogin", 999999, "", 0, R::Login, V::Always},
        TMenuCase{"mnuDispprg", 0, "TfrmAbout", 1, R::About, V::Always},
        TMenuCase{"spdSelebranch", 100320, "TfrmEmpbrow", 100320, R::SelectBranch,
                  V::BranchSupport}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry without a menu name is known by its button's name, so both kinds share one set and may
// not clash. insert().second is false for a name already present, which is how a duplicate shows.
TEST(MenuItems, NamesAreUniqueAndEveryItemHasACaption) {
  std::set<std::string> names;
  for (const TMenuItemDef& item : MainMenuItems()) {
    const std::string name = *item.name ? item.name : item.button;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(*item.caption || *item.buttonCaption) << name;
  }
  EXPECT_EQ(FindMenuItem("mnuNothing"), nullptr);
}

// A caption with the letters in use before and after the call. The letters are kept in lower case,
// in the order they were taken.
struct TAccessKeyCase {
  const char* caption;
  const char* takenBefore;
  const char* marked;
  const char* takenAfter;
};

class AccessKeyTable : public ::testing::TestWithParam<TAccessKeyCase> {};

// WithAccessKey both returns the marked caption and appends the chosen letter to its second
// argument, so successive calls with one string hand out different letters. For "Help" with "frhs"
// taken, h is in use and e is free: the result is "H&elp" and the string grows to "frhse".
TEST_P(AccessKeyTable, MarksTheFirstFreeLetter) {
  const TAccessKeyCase& c = GetParam();
  std::string taken = c.takenBefore;
  EXPECT_EQ(WithAccessKey(c.caption, taken), c.marked);
  EXPECT_EQ(taken, c.takenAfter);
}

// The rows also cover characters that are not letters: the parenthesis in "(TP3) List" is skipped
// and T is marked, and "123" stays unmarked. When "Prefer" falls back to its first letter, the
// taken string does not get a second p.
INSTANTIATE_TEST_SUITE_P(Captions, AccessKeyTable,
                         ::testing::Values(TAccessKeyCase{"File", "", "&File", "f"},
                                           TAccessKeyCase{"Help", "frhs", "H&elp", "frhse"},
                                           TAccessKeyCase{"Manage Races", "m", "M&anage Races",
                                                          "ma"},
                                           TAccessKeyCase{"(TP3) List", "", "(&TP3) List", "t"},
                                           // No free letter: the first letter is marked again.
                                           TAccessKeyCase{"Prefer", "pref", "&Prefer", "pref"},
                                           TAccessKeyCase{"123", "", "123", ""}));

// The access key of a caption: the letter after its one "&" (0 when none
// or more than one).
char AccessKey(const std::string& caption) {
  // A "&" at the very end has no letter after it and gives 0 as well. The cast to unsigned char is
  // needed because std::tolower is undefined for negative char values.
  const size_t at = caption.find('&');
  if (at == std::string::npos || at + 1 >= caption.size()) return 0;
  if (caption.find('&', at + 1) != std::string::npos) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[at + 1])));
}

// Collects the access keys by scope, a scope being one menu or the window itself, and requires
// them to differ within each scope. The same letter may recur in different menus. Titles and items
// are entered first, then the bar buttons, which compete with the top-level titles.
TEST(MenuItems, EveryTitleItemAndButtonHasAnAccessKeyOfItsOwn) {
  std::map<std::string, std::map<char, std::string>> keys;  // by menu; "" the window
  std::vector<std::string> shared;
  // `what` has the form "identifier=plain caption". Taking the "&" out of the marked caption must
  // give back the text after the "=", so marking may not alter the wording. A letter already
  // present in the scope makes emplace fail, and the later holder goes into `shared`.
  auto add = [&](const std::string& scope, const std::string& what, const std::string& caption) {
    const char key = AccessKey(caption);
    EXPECT_NE(key, 0) << what << ": " << caption;
    EXPECT_EQ(caption.substr(0, caption.find('&')) + caption.substr(caption.find('&') + 1),
              what.substr(what.find('=') + 1))
        << "the caption is kept";
    if (!keys[scope].emplace(key, what).second) shared.push_back(what);
  };
  std::set<std::string> menus;
  for (const TMenuItemDef& item : MainMenuItems()) {
    if (!*item.name) continue;
    const std::string path = item.menu;
    // Each prefix of the path is a menu with a title of its own. "Reports/Leave Reports" yields
    // "Reports" from the loop and then the full path, so parents come before their submenus.
    std::vector<std::string> chain;  // "Reports", "Reports/Leave Reports"
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      chain.push_back(path.substr(0, slash));
    chain.push_back(path);
    for (const std::string& menu : chain) {
      // Many items lie in the same menu; without this check its title would be entered again and
      // collide with itself.
      if (!menus.insert(menu).second) continue;
      // A submenu's title competes in the scope of its parent, and a title without a slash
      // competes in the window's scope "". Only the part after the last slash is the visible text.
      const size_t last = menu.rfind('/');
      add(last == std::string::npos ? "" : menu.substr(0, last),
          "menu " + menu + "=" + (last == std::string::npos ? menu : menu.substr(last + 1)),
          MenuTitleCaption(menu));
    }
    // Items share the scope of their menu with the titles of the submenus directly inside it, so
    // an item and a submenu side by side may not use the same letter.
    add(item.menu, std::string(item.name) + "=" + item.caption, MenuItemCaption(item));
  }
  EXPECT_TRUE(menus.count("Reports/Salary Reports"));
  EXPECT_EQ(MenuTitleCaption("File"), "&File");
  // The bar buttons share the window's letters with the titles and the
  // to-do page's buttons; one without a free letter has none (its menu item
  // has one).
  for (const char key : std::string("acld")) keys[""].emplace(key, "the to-do page");
  std::vector<std::string> without;
  for (const TMenuItemDef& item : MainMenuItems()) {
    if (!*item.button) continue;
    const std::string caption = ButtonCaption(item);
    // A button without a key must show its caption unchanged. It skips add(), which demands a key,
    // and is recorded by name so that the exact list can be checked at the end.
    if (caption.find('&') == std::string::npos) {
      EXPECT_EQ(caption, item.buttonCaption);
      without.push_back(item.button);
      continue;
    }
    add("", std::string(item.button) + "=" + item.buttonCaption, caption);
  }
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(shared.empty()) << shared.front();
  // The comparison includes the order, which is that of MainMenuItems(). Changing a caption or
  // adding an item can shift the free letters and so change this list.
  EXPECT_EQ(without, (std::vector<std::string>{"spdLeave", "spdPrefer"}));
}

// With false as the third argument the fallback to the first letter is off: the same input gives
// "&Prefer" in the table above and plain "Prefer" here.
TEST(MenuItems, AButtonWithoutAFreeLetterHasNoAccessKey) {
  std::string taken = "pref";
  EXPECT_EQ(WithAccessKey("Prefer", taken, false), "Prefer");
  EXPECT_EQ(taken, "pref");
}

// 800715 is the tag of spdDate, whose own code is 0, and still has to lead to that item's class.
// An unknown code gives an empty name rather than an error.
TEST(MenuItems, ModuleCodesFindTheClassOfTheirForm) {
  EXPECT_EQ(ModuleFormClass(200033), "TfrmMonend");  // re-processing, opened by the checks
  EXPECT_EQ(ModuleFormClass(800705), "TfrmMonend");  // Clear Payroll, a menu item
  EXPECT_EQ(ModuleFormClass(800715), "TfrmPaydate");
  EXPECT_EQ(ModuleFormClass(123), "");
}

// `backup` is a date and time in days, with the time of day as the fraction. The test turns 0 into
// an absent value.
struct TBackupCase {
  const char* name;
  double backup;  // 0: none
  const char* text;
  const char* colour;
};

class BackupTable : public ::testing::TestWithParam<TBackupCase> {};

// Today is 05/03/2024 (45356) at 14:30.
TEST_P(BackupTable, GivesTextAndColour) {
  const TBackupCase& c = GetParam();
  const std::optional<TDateTime> last =
      c.backup > 0 ? std::optional<TDateTime>(c.backup) : std::nullopt;
  const TBackupAge age = BackupAge(last, 45356.6042);
  EXPECT_EQ(age.text, c.text);
  EXPECT_EQ(age.colour, c.colour);
}

// Five past two in the afternoon as a fraction of a day: 14/24 + 5/1440 is about 0.5868.
constexpr double k1405 = 14.0 / 24 + 5.0 / 1440;
// The colour is green for today, amber from one to six days and red from seven days or when no
// backup is known; SixDays and SevenDays pin that limit. A backup dated after today counts as
// today, so a clock that was set back gives no negative age.
INSTANTIATE_TEST_SUITE_P(
    Ages, BackupTable,
    ::testing::Values(TBackupCase{"None", 0, "UNKNOWN", "#FF0000"},
                      TBackupCase{"Today", 45356 + k1405, "TODAY AT 2:05PM", "#00FF00"},
                      TBackupCase{"Tomorrow", 45357 + k1405, "TODAY AT 2:05PM", "#00FF00"},
                      TBackupCase{"Yesterday", 45355 + 0.25, "YESTERDAY AT 6:00AM", "#FDD604"},
                      TBackupCase{"TwoDays", 45354 + k1405, "2 DAYS AGO AT 2:05PM", "#FDD604"},
                      TBackupCase{"SixDays", 45350 + k1405, "6 DAYS AGO AT 2:05PM", "#FDD604"},
                      TBackupCase{"SevenDays", 45349 + k1405, "7 DAYS AGO AT 2:05PM", "#FF0000"}),
    [](const auto& info) { return std::string(info.param.name); });

// `days` counts from today to the due date and is negative once the date has passed; `grace` is
// how many days ahead the warning begins.
struct TTodoCase {
  const char* name;
  int32_t days, grace;
  const char* style;
};

class TodoStyleTable : public ::testing::TestWithParam<TTodoCase> {};

TEST_P(TodoStyleTable, ColoursTheRow) {
  EXPECT_STREQ(TodoRowStyle(GetParam().days, GetParam().grace), GetParam().style);
}

// A row turns yellow when the days left do not exceed the grace, so 3 with grace 3 is yellow and 3
// with grace 1 is aqua. Overdue and due today take precedence over that comparison: -1 and 0 both
// lie within a grace of 0 but give red and lime.
INSTANTIATE_TEST_SUITE_P(Rows, TodoStyleTable,
                         ::testing::Values(TTodoCase{"InThreeGraceFive", 3, 5, "YellowOnBlack"},
                                           TTodoCase{"InThreeGraceThree", 3, 3, "YellowOnBlack"},
                                           TTodoCase{"InThreeGraceOne", 3, 1, "AquaOnBlack"},
                                           TTodoCase{"Yesterday", -1, 0, "RedOnBlack"},
                                           TTodoCase{"Today", 0, 0, "LimeOnBlack"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Works on a local TGlobals, so the changes made step by step here do not reach the object that
// Globals() returns. With branch support on, the caption says "All Branches" until a branch name
// is set.
TEST(MainTexts, CaptionStatusAndClock) {
  TGlobals g(45356.6042);
  g.gCompanyName = "KEDAI MAJU";
  g.gDataFolderVar = "/srv/pay";
  g.gUserName = "a";
  g.gPayrollDate = 45382;  // 31/03/2024
  EXPECT_EQ(MainCaption(g), "LUMEN Payroll+ 2024.2.05 - KEDAI MAJU");
  g.gBranchSupport = true;
  EXPECT_EQ(MainCaption(g), "LUMEN Payroll+ 2024.2.05 - KEDAI MAJU (All Branches)");
  g.gBranchName = "Kuala Lumpur";
  EXPECT_EQ(MainCaption(g), "LUMEN Payroll+ 2024.2.05 - KEDAI MAJU (Kuala Lumpur)");
  EXPECT_EQ(MainStatusText(g), "Directory: /srv/pay, User: a (Payroll Date: 31/03/2024)");
  // Over a server the folder holds no data in use: where the data is.
  g.gRemoteSession = true;
  for (const auto& [server, location] : std::vector<std::pair<std::string, std::string>>{
           {"192.168.1.20", "Client/Server"}, {"10.0.0.5", "Cloud"}, {"db.example", "Cloud"}}) {
    tolvan::DefaultSession().SetRemoteAddress(server);
    EXPECT_EQ(MainStatusText(g), location + ", User: a (Payroll Date: 31/03/2024)") << server;
  }
  // The session is shared beyond this test, so the last server name must not stay in it.
  tolvan::DefaultSession().SetRemoteAddress("127.0.0.1");
  g.gRemoteSession = false;
  EXPECT_EQ(StatusDateTimeText(45356 + k1405), "05/03/2024 14:05:00");
  EXPECT_EQ(FormEMissingIdentityMessage(1),
            "There are 1 employee with payroll but no identity card or passport number "
            "details.\nPlease fill in the missing data in the Manage Employees module.");
  EXPECT_EQ(FormENotSingleQuestion(2),
            "There are 2 employees who are not single and have no eligible children entitled to "
            "tax claims. Is this correct?");
}

class MainData : public CoreDataTest {
 protected:
  // Runs one statement against the database the fixture provides, under the same names the queries
  // further down use.
  void Sql(const std::string& sql) { ExecSqlOnce(sql, "Default", "MyData"); }
  // Adds an open payroll month for employee record 1. `extra` names one more column, which gets
  // 100: Payin("202403", "pcbdeduct") inserts (1, '202403', false, 100), and without it both the
  // column and the value are left out.
  void Payin(const char* month, const char* extra = "") {
    Sql(std::string("insert into payin (erecno, monthyear, monthend") + (*extra ? ", " : "") +
        extra + ") values (1, '" + month + "', false" + (*extra ? ", 100" : "") + ")");
  }
};

// The argument stays 45356, in March 2024, so only the payroll rows move the result. A latest
// month of March 2024 gives the year before, and November 2024 gives 2024 itself; these two months
// do not show where between them the change lies.
TEST_F(MainData, FormEYearFollowsTheLatestPayrollMonth) {
  OpenTables("all", true, false);
  OpenTables("all", false, false);
  EXPECT_EQ(FormEYear(45356), 2024);  // no payroll: the payroll date's year
  Payin("202403");
  EXPECT_EQ(FormEYear(45356), 2023);
  Payin("202411");
  EXPECT_EQ(FormEYear(45356), 2024);
}

// Record 1 is married without an identity number, record 2 is single with one, and both have
// payroll in 2024. The count for 2023 is 0 although the number is still missing, because an
// employee counts only with payroll in that year. Marrying record 2 raises the second count from 1
// to 2.
TEST_F(MainData, FormECountsEmployeesWithPayrollInTheYear) {
  OpenTables("all", true, false);
  OpenTables("all", false, false);
  Sql("insert into empdata (record, eno, ename, enewicno, emstatus, enumchild) values (1, 'E1', "
      "'Ali', '', 'Married', 0)");
  Sql("insert into empdata (record, eno, ename, enewicno, emstatus, enumchild) values (2, 'E2', "
      "'Siti', '880101-14-5566', 'Single', 0)");
  Sql("insert into payin (erecno, monthyear, monthend) values (1, '202411', false)");
  Sql("insert into payin (erecno, monthyear, monthend) values (2, '202411', false)");
  EXPECT_EQ(FormEMissingIdentityCount(2024), 1);
  EXPECT_EQ(FormEMissingIdentityCount(2023), 0);
  EXPECT_EQ(FormENotSingleWithoutChildrenCount(2024), 1);
  Sql("update empdata set emstatus='Married' where record=2");
  EXPECT_EQ(FormENotSingleWithoutChildrenCount(2024), 2);
}

// An empty message means the action may go ahead. The one open row with a PCB amount of 100 lifts
// both the clearing refusal and the missing payroll refusal for mnuExppcb, after which the two tax
// fields in prefer decide.
TEST_F(MainData, ExportAndClearingMessages) {
  OpenTables("all", true, false);
  OpenTables("all", false, false);
  EXPECT_EQ(ClearPayrollMessage(), "There are no payroll records available to clear");
  EXPECT_EQ(ExportCheckMessage("mnuExpepf"),
            "There is no open payroll with EPF contributions available");
  EXPECT_EQ(ExportCheckMessage("mnuExpsoc"),
            "There is no open payroll with Socso contributions available");
  EXPECT_EQ(ExportCheckMessage("mnuExppcb"),
            "There is no open payroll with PCB and/or CP38 contributions available");
  Payin("202403", "pcbdeduct");
  EXPECT_EQ(ClearPayrollMessage(), "");
  Sql("update prefer set coitaxno='', coitaxbranch=''");
  EXPECT_EQ(ExportCheckMessage("mnuExppcb"),
            "The company income tax number and income tax branch fields in Preferences must be "
            "filled");
  Sql("update prefer set coitaxno='1234567890', coitaxbranch='KL'");
  EXPECT_EQ(ExportCheckMessage("mnuExppcb"), "");
}

// Without branch support the call returns false; with it, the empty list is replaced by the main
// branch and written back. The list holds branch record numbers between underscores, so record 5
// would be stored as "_5_".
TEST_F(MainData, AnEmptyBranchListBecomesMain) {
  OpenTables("all", true, false);
  OpenTables("all", false, false);
  Sql("insert into branch (code, name) values ('KL', 'Kuala Lumpur')");
  Sql("update mnpsmain set brlist=''");
  TGlobals& g = Globals();
  // The user's record is read from the table, as are the name and record of MAIN below, so the
  // test does not depend on the numbers the database assigns.
  g.gUserRecord = QueryInt("select record from mnpsmain", "record", "Default", "MyData");
  EXPECT_FALSE(RefreshBranchSelection(g));
  g.gBranchSupport = true;
  EXPECT_TRUE(RefreshBranchSelection(g));
  EXPECT_EQ(g.gBranchCode, "MAIN");
  EXPECT_EQ(g.gBranchName,
            QueryString("select name from branch where code='MAIN'", "name", "Default", "MyData"));
  const std::string main =
      QueryString("select record from branch where code='MAIN'", "record", "Default", "MyData");
  EXPECT_EQ(QueryString("select brlist from mnpsmain", "brlist", "Default", "MyData"),
            "_" + main + "_");
}

TEST_F(MainData, DeletingAToDoItemRecountsAndAFailureRollsBack) {
  OpenTables("all", true, false);
  OpenTables("all", false, false);
  // The due date equals 45356, the day passed to RefreshDashboard, so the item counts as due
  // today.
  Sql("insert into todo (record, desc, duedate, grace) values (7, 'Pay EPF', '2024-03-05', 0)");
  Globals().gRefreshTodoPanel = true;
  TDashboard tiles;
  RefreshDashboard(Globals(), tiles, 45356, true);
  EXPECT_NE(tiles.todo.find("<b>Due Today:</b> 1"), std::string::npos) << tiles.todo;
  EXPECT_TRUE(DeleteTodoItem(7));
  // The flag is set again so that the second count comes from a fresh panel whether or not the
  // delete asked for one.
  Globals().gRefreshTodoPanel = true;
  RefreshDashboard(Globals(), tiles, 45356, true);
  EXPECT_NE(tiles.todo.find("<b>Due Today:</b> 0"), std::string::npos) << tiles.todo;
  // With no payroll or employee rows added, the other tiles must still be filled, with "N/A" and a
  // total of 0.
  EXPECT_NE(tiles.payroll.find("N/A"), std::string::npos);
  EXPECT_NE(tiles.employees.find("<b>Total:</b> 0"), std::string::npos);
}

// Items of whole days: one of a day, one of three days, one of a day inside
// those three, one from February into March, one on the last afternoon,
// one with an end before its start, one in April. Each month marks the days
// its items cover, the day of the item starting last on a shared day.
TEST_F(MainData, ThePlannerMonthMarksEveryDayAnItemCovers) {
  OpenTables("all", true, false);
  OpenTables("all", false, false);
  const struct {
    const char* start;
    const char* end;  // null: blank
    int32_t colour;
  } items[] = {{"2024-03-05 09:00", nullptr, 255},        {"2024-03-10", "2024-03-12", 0},
               {"2024-03-11 14:00", "2024-03-11", 65535}, {"2024-02-25", "2024-03-02 08:00", 128},
               {"2024-03-31 18:00", "2024-03-31", 0},     {"2024-03-20", "2024-03-19", 16711680},
               {"2024-04-01 09:00", "2024-04-01", 65280}};
  // A missing end must be written as NULL without quotes; every other end is quoted as text.
  for (const auto& item : items) {
    Sql(std::string("insert into planner (starttime, endtime, subject, colour) values ('") +
        item.start + "', " + (item.end ? std::string("'") + item.end + "'" : "NULL") +
        ", 'Meeting', " + std::to_string(item.colour) + ")");
  }
  // Writes each marked day as "day>start day of its item:colour", so one string comparison checks
  // the days, their order and which item won.
  auto text = [](TDateTime inMonth) {
    std::string days;
    for (const TPlannerDay& d : PlannerMonth(inMonth))
      days += DateToSqlDate(d.day) + ">" + DateToSqlDate(d.itemDay) + ":" +
              std::to_string(d.colour) + " ";
    return days;
  };
  // On 11 March the item starting that day at 14:00 beats the one running from the 10th, which
  // shows again on the 12th. The item ending before it starts marks only its start day, the 20th.
  // Colour 0 is a real colour and still marks its day.
  EXPECT_EQ(text(EncodeDate(2024, 3, 20)),
            "2024-03-01>2024-02-25:128 2024-03-02>2024-02-25:128 2024-03-05>2024-03-05:255 "
            "2024-03-10>2024-03-10:0 2024-03-11>2024-03-11:65535 2024-03-12>2024-03-10:0 "
            "2024-03-20>2024-03-20:16711680 2024-03-31>2024-03-31:0 ");
  // The item running into March is cut at the month's end, which is the 29th in 2024.
  EXPECT_EQ(text(EncodeDate(2024, 2, 1)),
            "2024-02-25>2024-02-25:128 2024-02-26>2024-02-25:128 2024-02-27>2024-02-25:128 "
            "2024-02-28>2024-02-25:128 2024-02-29>2024-02-25:128 ");
  // Any day selects its whole month: 30 April finds the item of the 1st.
  EXPECT_EQ(text(EncodeDate(2024, 4, 30)), "2024-04-01>2024-04-01:65280 ");
  EXPECT_EQ(text(EncodeDate(2024, 5, 1)), "");
}

}  // namespace
}  // namespace lumen
