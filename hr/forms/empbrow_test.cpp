// The master-list browser on a company folder, offscreen: each list's
// caption, columns and buttons; refusals with their texts; colours; the
// incremental search; the row forms opened by class with their modes and
// the list standing on the saved row; deletes; the branch choice; rehire;
// the paged employee list.
#include <QColor>
#include <QHeaderView>

#include "hr/forms/empbrow_fixture.h"
#include "hr/masterlist.h"

namespace lumen {
namespace {

using ui::TForm;

// Employees, lookup rows and a branch used throughout.
class Browser : public EmpbrowTest {
 protected:
  // Both the inserts here and the tests lean on one another's exact rows: the tests count five
  // employees, three income types and three to-do items, so a row added here changes their
  // expected numbers.
  void SetUp() override {
    EmpbrowTest::SetUp();
    // A fatal failure in the base set-up only ends that function, not this one. Without the return
    // the inserts below would run on a set-up that did not finish.
    if (HasFatalFailure()) return;
    Sql("insert into branch (code, name) values ('MAIN', 'Main Branch');"
        "insert into branch (code, name) values ('ALL', 'All Branches');"
        "insert into branch (code, name) values ('KL', 'Kuala Lumpur')");
    // Read back before the employees go in, because E03 is stored with this record number as its
    // branch.
    Kl = Record("branch", "code='KL'");
    AddEmployee("E01", "ALI BIN ABU");
    AddEmployee("E02", "SMART LEE");
    AddEmployee("E03", "SMITH JOHN", Kl);
    // The one employee given a leaving date: the list shows him as L, and the rehire test starts
    // from him.
    AddEmployee("E04", "BAKAR", 0, "2023-12-31");
    AddEmployee("E05", "TAN AH KOW");
    // The leading * marks an income type made by the program: the tests expect it on lime and
    // refuse its deletion. BONUS is put in use by the refusal cases. COMM stays free, so it serves
    // where a delete must get as far as the access check or the question.
    Sql("insert into inctype (code, name) values ('*FOODALLOW', 'Food allowance');"
        "insert into inctype (code, name) values ('BONUS', 'Bonus');"
        "insert into inctype (code, name) values ('COMM', 'Commission')");
    const QDate today = QDate::currentDate();  // the list's day count reads the system date
    // Offsets in days from today: one item due now, one two days overdue, one five days ahead.
    // They go in out of date order, so a list that shows CP39 first has really sorted them. The
    // first pair spells out its type so that the braced ones after it can take it.
    for (auto [desc, days] : {std::pair{"Pay EPF", 0}, {"File CP39", -2}, {"Renew permit", 5}}) {
      // "desc" is a reserved word in SQL, so the column name is quoted here and in the other to-do
      // statements.
      Sql(std::string("insert into todo (\"desc\", duedate) values ('") + desc + "', '" +
          today.addDays(days).toString("yyyy-MM-dd").toStdString() + "')");
    }
  }
  int32_t Kl = 0;
};

// One list and what it must look like. Name becomes the end of the test's name, so it has to be
// unique within the suite and made of letters and digits. Columns and Buttons are compared whole
// and in order, so an extra column fails as surely as a missing one.
struct TTagCase {
  const char* Name;
  int32_t Tag;
  const char* Caption;
  std::vector<const char*> Columns;
  std::vector<const char*> Buttons;  // shown, besides Close
};

class BrowserTags : public Browser, public ::testing::WithParamInterface<TTagCase> {};

// Opens the list by its tag and reads caption, headers and buttons back from the live widgets.
// Each case runs on its own freshly filled company folder, as SetUp runs again for every
// parameter.
TEST_P(BrowserTags, CaptionColumnsAndButtons) {
  const TTagCase& c = GetParam();
  auto form = Open(c.Tag);
  Driver->Screenshot(form.get(), QString("tag %1").arg(c.Tag));
  EXPECT_EQ(form->windowTitle().toStdString(), c.Caption);
  std::vector<std::string> headers;
  for (int i = 0; i < form->grdGrid->model()->columnCount(); ++i) {
    headers.push_back(
        form->grdGrid->model()->headerData(i, Qt::Horizontal).toString().toStdString());
  }
  // The literals are turned into strings so that texts are compared and not pointers.
  EXPECT_EQ(headers, std::vector<std::string>(c.Columns.begin(), c.Columns.end()));
  std::vector<std::string> shown;
  // The visible buttons are gathered in this fixed order, which is therefore the order a case must
  // list them in. The texts are read from the buttons, so a button shown under another caption
  // fails too.
  for (ui::TButton* button : {form->cmdAdd, form->cmdSelect, form->cmdChange, form->cmdDisplay,
                              form->cmdDelete, form->cmdRehire}) {
    if (button->isVisible()) shown.push_back(button->text().toStdString());
  }
  EXPECT_EQ(shown, std::vector<std::string>(c.Buttons.begin(), c.Buttons.end()));
  EXPECT_TRUE(form->cmdCancel->isVisible());
  // The find box and the page label belong to the paged list; opened without paging, a list must
  // show neither.
  EXPECT_FALSE(form->edtFind->isVisible());
  EXPECT_FALSE(form->lblPage->isVisible());
  // SetUp in this class adds no races or religions, so those two lists count on rows that are
  // there already.
  EXPECT_GT(form->grdGrid->model()->rowCount(), 0);
  Driver->Click(form->cmdCancel);
  EXPECT_FALSE(form->isVisible());
}

// Tags 100300 and 100320 show the same branches in the same columns, but the second only offers a
// choice, so Select stands there in place of the editing buttons. The & in a button's caption
// marks its shortcut letter and is part of the text compared.
INSTANTIATE_TEST_SUITE_P(
    Lists, BrowserTags,
    ::testing::Values(
        TTagCase{"Employees",
                 100000,
                 "Manage Employees",
                 {"Name", "Number", "Status"},
                 {"&Add", "&Change", "&Display", "De&lete", "&Rehire"}},
        TTagCase{"Races", 100100, "Manage Races", {"Name"}, {"&Add", "&Change", "De&lete"}},
        TTagCase{"Religions", 100200, "Manage Religions", {"Name"}, {"&Add", "&Change", "De&lete"}},
        TTagCase{"Branches",
                 100300,
                 "Manage Branches",
                 {"Name", "Code"},
                 {"&Add", "&Change", "De&lete"}},
        TTagCase{"BranchSelect", 100320, "Select Branch", {"Name", "Code"}, {"&Select"}},
        TTagCase{"IncomeTypes",
                 100400,
                 "Manage Income Types",
                 {"Code", "Name", "E", "S", "P", "H"},
                 {"&Add", "&Change", "&Display", "De&lete"}},
        TTagCase{"Todo",
                 100500,
                 "Manage To-Do List",
                 {"Description", "Due Date"},
                 {"&Add", "&Change", "&Display", "De&lete"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The employee list gives the measure for the other two. It is closed and destroyed at the end of
// the inner block, before the next list opens, and only its height and width are carried on.
TEST_F(Browser, ShortListsAreShorterAndIncomeTypesWider) {
  int height = 0, width = 0;
  {
    auto employees = Open(100000);
    height = employees->height();
    width = employees->width();
    Driver->Click(employees->cmdCancel);
  }
  auto races = Open(100100);
  EXPECT_LT(races->height(), height);
  Driver->Click(races->cmdCancel);
  auto income = Open(100400);
  // The extra width is exact: an employee list 600 wide asks for income types at 800.
  EXPECT_EQ(income->width(), width + 200);
  Driver->Click(income->cmdCancel);
}

TEST_F(Browser, EmployeeListShowsNameNumberAndStatusInNameOrder) {
  // Gives TAN AH KOW the third status: O for omitted, beside L for BAKAR, who has left, and A for
  // the rest.
  Sql("update empdata set eomit=True where eno='E05'");
  auto form = Open(100000);
  // The names are sorted while the numbers are not: BAKAR is E04 but stands second. A list left in
  // number order would fail here.
  EXPECT_EQ(Column(*form, 0), (std::vector<std::string>{"ALI BIN ABU", "BAKAR", "SMART LEE",
                                                        "SMITH JOHN", "TAN AH KOW"}));
  EXPECT_EQ(Column(*form, 2), (std::vector<std::string>{"A", "L", "A", "A", "O"}));
  Driver->Click(form->cmdCancel);
  // Closing must leave the shared data modules as they were for the next user: the query closed
  // and the table no longer on the name index.
  EXPECT_FALSE(dtaQry->qryEmpdata.Active());
  EXPECT_NE(dtaMod->tblEmpdata.IndexName(), "ename") << "the table's index is put back";
}

// One row, the button pressed on it and the text that must refuse it. Query goes into ListQuery;
// Field and Value pick the row; Name ends the test's name and the screenshot's.
struct TRefusalCase {
  const char* Name;
  int32_t Tag;
  const char* Query;
  const char* Field;
  const char* Value;
  const char* Button;  // "change", "delete", "rehire"
  const char* Text;
};

class BrowserRefusals : public Browser, public ::testing::WithParamInterface<TRefusalCase> {};

// Runs one refusal from start to end: make the rows used, open the list, stand on the row, press
// the button, then compare the text, the icon, the access codes and the number of rows.
TEST_P(BrowserRefusals, RefusedWithItsTextAndNothingChanges) {
  const TRefusalCase& c = GetParam();
  const int32_t tan = Record("empdata", "eno='E05'");
  // All the references are made for every case, though each serves one: religion 9 for
  // ReligionInUse, payin for EmployeeWithPay, tp3 for EmployeeWithTp3Only, payin2 for
  // IncomeTypeInUse and brrecno 2 for BranchRaceChange. BranchInUse needs none, as SetUp already
  // puts E03 on KL.
  Sql("update empdata set ereligionrecno=9 where eno='E01';"
      "insert into payin (erecno) values (" +
      std::to_string(Record("empdata", "eno='E01'")) +
      ");"
      "insert into tp3 (erecno) values (" +
      std::to_string(tan) +
      ");"
      "insert into payin2 (increcno) values (" +
      std::to_string(Record("inctype", "code='BONUS'")) +
      ");"
      "update race set brrecno=2 where name='Iban'");
  // Set before the list opens, to the query behind the list under test.
  ListQuery = c.Query;
  // The table's name comes from the list's own definition, so the count is taken from the table
  // that a delete on this list would touch.
  const std::string countSql = std::string("select count(*) from ") + FindMasterList(c.Tag)->Table;
  const std::string before = Value(countSql);
  auto form = Open(c.Tag);
  PickRow(*form, c.Field, c.Value);
  // The answer is queued before the click, because the message comes up while the click is still
  // being handled.
  Driver->AnswerMessage(c.Text);
  const std::string button = c.Button;
  // Any word other than "change" and "delete" presses Rehire, so a misspelt Button in a case would
  // end up there.
  Driver->Click(button == "change"   ? form->cmdChange
                : button == "delete" ? form->cmdDelete
                                     : form->cmdRehire);
  Driver->Screenshot(form.get(), QString("refused: ") + c.Name);
  // An assertion that stops the test, since back() on an empty list of messages is undefined.
  ASSERT_FALSE(Driver->Messages().empty());
  EXPECT_EQ(Driver->Messages().back().Text.toStdString(), c.Text);
  // Refused changes and deletes come as warnings; a refused rehire comes as an error.
  EXPECT_EQ(Driver->Messages().back().Icon,
            button == "rehire" ? ui::TMsgIcon::Error : ui::TMsgIcon::Warning);
  EXPECT_TRUE(Access->Codes.empty()) << "refused before the access check";
  EXPECT_EQ(Value(countSql), before);
  Driver->Click(form->cmdCancel);
}

// The Unknown rows are refused under an upper-case name, although the row is stored as "Unknown".
// ALL and MAIN share one text that names both codes. E01 and E05 get the same text for different
// reasons: E01 has a payin row, E05 only a tp3 row.
INSTANTIATE_TEST_SUITE_P(
    Rows, BrowserRefusals,
    ::testing::Values(
        TRefusalCase{"UnknownRaceChange", 100100, "qryRace", "name", "Unknown", "change",
                     "The name 'UNKNOWN' cannot be changed"},
        TRefusalCase{"UnknownRaceDelete", 100100, "qryRace", "name", "Unknown", "delete",
                     "The name 'UNKNOWN' cannot be deleted"},
        TRefusalCase{"BranchRaceChange", 100100, "qryRace", "name", "Iban", "change",
                     "Race data from a branch cannot be changed"},
        TRefusalCase{"UnknownReligionDelete", 100200, "qryReligion", "name", "Unknown", "delete",
                     "The name 'UNKNOWN' cannot be deleted"},
        TRefusalCase{"ReligionInUse", 100200, "qryReligion", "name", "Islam", "delete",
                     "This religion data cannot be deleted because it is being used"},
        TRefusalCase{"BranchAll", 100300, "qryBranch", "code", "ALL", "delete",
                     "The branch codes of \"ALL\" and \"MAIN\" cannot be deleted"},
        TRefusalCase{"BranchMain", 100300, "qryBranch", "code", "MAIN", "delete",
                     "The branch codes of \"ALL\" and \"MAIN\" cannot be deleted"},
        TRefusalCase{"BranchInUse", 100300, "qryBranch", "code", "KL", "delete",
                     "This branch data cannot be deleted because it is being used"},
        TRefusalCase{"ProgramIncomeType", 100400, "qryInctype", "code", "*FOODALLOW", "delete",
                     "Program generated income types cannot be deleted"},
        TRefusalCase{"IncomeTypeInUse", 100400, "qryInctype", "code", "BONUS", "delete",
                     "This income type data cannot be deleted because it is being used"},
        TRefusalCase{"EmployeeWithPay", 100000, "qryEmpdata", "eno", "E01", "delete",
                     "This employee data cannot be deleted because it is being used"},
        TRefusalCase{"EmployeeWithTp3Only", 100000, "qryEmpdata", "eno", "E05", "delete",
                     "This employee data cannot be deleted because it is being used"},
        TRefusalCase{"BranchEmployeeChange", 100000, "qryEmpdata", "eno", "E03", "change",
                     "Employee data from a branch cannot be changed"},
        TRefusalCase{"RehireActive", 100000, "qryEmpdata", "eno", "E01", "rehire",
                     "Re-hiring can only be carried out for employees who have left"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every reference that keeps a row in use, one at a time on a row used
// only there.
TEST_F(Browser, EachReferenceKeepsItsRow) {
  struct TCase {
    int32_t Tag;
    const char* Query;
    const char* Field;
    const char* Value;
    std::string Reference;  // the statement that makes the row used; "%" its record
    const char* Entity;
  };
  // brlist holds branch record numbers between underscores: with KL at record 3 the first
  // statement writes '_2_3_'. The six employee cases differ only in the table that refers to E01.
  const TCase cases[] = {
      {100300, "qryBranch", "code", "KL", "update mnpsmain set brlist='_2_%_'", "branch"},
      {100100, "qryRace", "name", "Malay", "update empdata set eracerecno=% where eno='E05'",
       "race"},
      {100000, "qryEmpdata", "eno", "E01", "insert into claim (erecno) values (%)", "employee"},
      {100000, "qryEmpdata", "eno", "E01", "insert into clmtype2 (erecno) values (%)", "employee"},
      {100000, "qryEmpdata", "eno", "E01", "insert into eaben (erecno) values (%)", "employee"},
      {100000, "qryEmpdata", "eno", "E01", "insert into leaveadv (erecno) values (%)", "employee"},
      {100000, "qryEmpdata", "eno", "E01", "insert into tp1 (erecno) values (%)", "employee"},
      {100000, "qryEmpdata", "eno", "E01", "insert into pcb2 (erecno) values (%)", "employee"},
  };
  // The branch case updates this row; without a row in mnpsmain its statement would change nothing
  // and KL would be free.
  Sql("insert into mnpsmain (name, brlist) values ('a', '')");
  Sql("update empdata set brrecno=0");  // KL is used by no employee
  for (const TCase& c : cases) {
    ListQuery = c.Query;
    const std::string table = FindMasterList(c.Tag)->Table;
    const std::string record =
        std::to_string(Record(table, std::string(c.Field) + "='" + c.Value + "'"));
    std::string reference = c.Reference;
    // Only the first % is replaced, and find must succeed, so each Reference needs exactly one.
    // For record 12 "values (%)" becomes "values (12)".
    reference.replace(reference.find('%'), 1, record);
    Sql(reference);
    auto form = Open(c.Tag);
    PickRow(*form, c.Field, c.Value);
    Driver->AnswerMessage(
        QString("This %1 data cannot be deleted because it is being used").arg(c.Entity));
    Driver->Click(form->cmdDelete);
    // The row is looked for by its record, and the statement that should have kept it is printed
    // when it is gone.
    EXPECT_EQ(Value("select count(*) from " + table + " where record=" + record), "1") << reference;
    Driver->Click(form->cmdCancel);
    // Free the row again for the next case.
    for (const char* t : {"claim", "clmtype2", "eaben", "leaveadv", "tp1", "pcb2"}) {
      // Otherwise the claim row would go on keeping E01 in use, and the later cases would pass
      // whatever their own table did.
      Sql(std::string("delete from ") + t);
    }
    Sql("update mnpsmain set brlist=''; update empdata set eracerecno=0");
  }
}

TEST_F(Browser, RowColoursByList) {
  // A row without a colour gives an empty value, which turns into an invalid QColor; that is what
  // the isValid checks below look for.
  auto background = [](TfrmEmpbrow& form, int row) {
    return form.grdGrid->model()->index(row, 0).data(Qt::BackgroundRole).value<QColor>();
  };
  const QColor lime(158, 218, 71), yellow(255, 255, 0), red(255, 0, 0);
  {
    ListQuery = "qryTodo";
    auto form = Open(100500);
    Driver->Screenshot(form.get(), "to-do colours");
    // In due-date order: overdue, today, later.
    EXPECT_EQ(Column(*form, 0), (std::vector<std::string>{"File CP39", "Pay EPF", "Renew permit"}));
    EXPECT_EQ(background(*form, 0), yellow);
    EXPECT_EQ(background(*form, 1), lime);
    EXPECT_EQ(background(*form, 2), red);
    EXPECT_EQ(form->grdGrid->model()->index(2, 0).data(Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::white));
    EXPECT_EQ(form->grdGrid->model()->index(0, 1).data(Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignCenter))
        << "the due date is centred";
    Driver->Click(form->cmdCancel);
  }
  {
    auto form = Open(100400);
    Driver->Screenshot(form.get(), "program income types on lime");
    EXPECT_EQ(background(*form, 0), lime) << "*FOODALLOW";
    EXPECT_FALSE(background(*form, 1).isValid());
    Driver->Click(form->cmdCancel);
  }
  {
    auto form = Open(100000);
    Driver->Screenshot(form.get(), "branch employee on lime");
    // Rows are counted in name order: 3 is SMITH JOHN, whose branch is KL, and 2 is SMART LEE, who
    // has none and so gets no colour.
    EXPECT_EQ(background(*form, 3), lime) << "SMITH JOHN, of a branch";
    EXPECT_FALSE(background(*form, 2).isValid());
    Driver->Click(form->cmdCancel);
  }
}

TEST_F(Browser, TypingSearchesTheSortedColumn) {
  auto form = Open(100000);
  Driver->Key(form->grdGrid, Qt::Key_S);
  Driver->Key(form->grdGrid, Qt::Key_M);
  EXPECT_EQ(Current("ename"), "SMART LEE");
  Driver->Key(form->grdGrid, Qt::Key_I);
  EXPECT_EQ(Current("ename"), "SMITH JOHN");
  EXPECT_EQ(form->grdGrid->currentIndex().row(), 3);
  Driver->Click(form->cmdCancel);
}

TEST_F(Browser, ChangeOpensTheEmployeeFormOnTheRowAndTheListStandsOnTheSavedRow) {
  auto form = Open(100000);
  PickRow(*form, "eno", "E05");
  // A leftover key from an earlier form must not decide where the list stands, so one is planted
  // here and must be gone when the form opens.
  Globals().gLocateKey = "stale";
  // The handler plays the user and the form in one: it runs when the dialog comes up, looks at
  // what the list prepared, and closes it. It is queued before the click that opens the dialog.
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    EXPECT_EQ(static_cast<TForm&>(dialog).Tag(), 100010);
    EXPECT_EQ(Globals().gLocateKey, "") << "cleared before the form opens";
    EXPECT_EQ(dtaMod->tblEmpdata.FieldByName("eno")->AsString(), "E05");
    // The form saves the employee under a new name that sorts first.
    Sql("update empdata set ename='AARON TAN' where eno='E05'");
    // The key tells the list which row to stand on; the real employee form sets it to the saved
    // number in the same way.
    Globals().gLocateKey = "E05";
    dialog.accept();
  });
  // Lowered first, so that the check after the click proves that this save raised it.
  Globals().gRefreshEmployeePanel = false;
  Driver->Click(form->cmdChange);
  EXPECT_TRUE(Globals().gRefreshEmployeePanel);
  // The access code asked for is the same number as the tag the form opens under.
  EXPECT_EQ(Access->Codes, std::vector<int32_t>{100010});
  EXPECT_EQ(Current("eno"), "E05");
  // E05 was last, in row 4; under its new name it sorts first. Standing on row 0 proves that the
  // list was read again and then searched by number, not left on the old position.
  EXPECT_EQ(form->grdGrid->currentIndex().row(), 0);
  EXPECT_EQ(Column(*form, 0).front(), "AARON TAN");

  // Add: a new row is saved and stood on; Display by double click.
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    EXPECT_EQ(static_cast<TForm&>(dialog).Tag(), 100005);
    AddEmployee("E06", "ZAINAL");
    Globals().gLocateKey = "E06";
    dialog.accept();
  });
  Driver->Click(form->cmdAdd);
  EXPECT_EQ(Current("eno"), "E06");
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    EXPECT_EQ(static_cast<TForm&>(dialog).Tag(), 100015);
    EXPECT_EQ(dtaMod->tblEmpdata.FieldByName("eno")->AsString(), "E06");
    dialog.reject();
  });
  Driver->Click(form->cmdDisplay);
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    EXPECT_EQ(static_cast<TForm&>(dialog).Tag(), 100010) << "Enter or a double click: Change";
    dialog.reject();
  });
  // Row 1 only has to be some row: the point is that a double click opens the form under the
  // Change tag, 100010, not the Display tag, 100015.
  Driver->DoubleClickRow(form->grdGrid, 1);
  Driver->Click(form->cmdCancel);
}

TEST_F(Browser, IncomeTypesAndTodoItemsStandOnTheSavedKey) {
  // Each list has its own key for the way back: income types are found again by code, to-do items
  // by their description.
  ListQuery = "qryInctype";
  {
    auto form = Open(100400);
    Driver->AnswerForm("TForm", [&](QDialog& dialog) {
      EXPECT_EQ(static_cast<TForm&>(dialog).Tag(), 100405);
      Sql("insert into inctype (code, name) values ('ARREARS', 'Arrears')");
      Globals().gLocateKey = "ARREARS";
      dialog.accept();
    });
    Driver->Click(form->cmdAdd);
    EXPECT_EQ(Current("code"), "ARREARS");
    Driver->Click(form->cmdCancel);
  }
  ListQuery = "qryTodo";
  auto form = Open(100500);
  PickRow(*form, "desc", "Renew permit");
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    EXPECT_EQ(static_cast<TForm&>(dialog).Tag(), 100510);
    Sql("update todo set \"desc\"='Renew work permit' where \"desc\"='Renew permit'");
    // The new description, not the old one: the key must name the row as it is stored after the
    // save.
    Globals().gLocateKey = "Renew work permit";
    dialog.accept();
  });
  Driver->Click(form->cmdChange);
  EXPECT_EQ(Current("desc"), "Renew work permit");
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    EXPECT_EQ(static_cast<TForm&>(dialog).Tag(), 100515);
    dialog.reject();  // nothing saved: the list is not read again
  });
  Driver->Click(form->cmdDisplay);
  EXPECT_EQ(Current("desc"), "Renew work permit");
  Driver->Click(form->cmdCancel);
}

// COMM is neither made by the program nor in use, so both clicks get past the refusals and reach
// the access check. No answer is queued, as neither a form nor a question may come up.
TEST_F(Browser, RefusedAccessOpensNothing) {
  Access->Grant = false;
  ListQuery = "qryInctype";
  auto form = Open(100400);
  PickRow(*form, "code", "COMM");
  Driver->Click(form->cmdChange);
  Driver->Click(form->cmdDelete);
  // The codes are the list's tag plus 10 for Change and plus 20 for Delete. Both are noted
  // although access was refused.
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{100410, 100420}));
  EXPECT_EQ(Value("select count(*) from inctype"), "3");
  Driver->Click(form->cmdCancel);
}

// Goes through the delete twice on one row: answered No, which must leave everything alone, then
// answered Yes through the keyboard.
TEST_F(Browser, DeletingAnEmployeeAsksAndStandsOnTheNextRow) {
  auto form = Open(100000);
  PickRow(*form, "eno", "E03");  // a branch row: the caution line
  Globals().gRefreshEmployeePanel = false;
  // The text breaks off inside the caution, so only this much of the message is pinned down.
  Driver->AnswerMessage("Are you sure you want to delete this employee data?\n(CAUTION!", ui::mbNo);
  Driver->Click(form->cmdDelete);
  EXPECT_EQ(Driver->Messages().back().Caption, "Confirm");
  // No is the default button, so a hasty Enter deletes nothing.
  EXPECT_EQ(Driver->Messages().back().Default, ui::mbNo);
  EXPECT_EQ(Value("select count(*) from empdata"), "5");
  EXPECT_FALSE(Globals().gRefreshEmployeePanel);

  Driver->AnswerMessage("Are you sure you want to delete this employee data?", ui::mbYes);
  // The Delete key must go the same way as the button: access check, question, then the delete.
  Driver->Key(form->grdGrid, Qt::Key_Delete);
  // Two codes, because the first attempt passed the access check before it was answered No.
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{100020, 100020}));
  EXPECT_EQ(Value("select count(*) from empdata where eno='E03'"), "0");
  EXPECT_EQ(Value("select count(*) from empdata"), "4");
  EXPECT_EQ(Current("eno"), "E05") << "the row after SMITH JOHN";
  EXPECT_TRUE(Globals().gRefreshEmployeePanel);
  Driver->Click(form->cmdCancel);
}

TEST_F(Browser, DeletingATodoItemSetsTheTodoFlag) {
  ListQuery = "qryTodo";
  auto form = Open(100500);
  PickRow(*form, "desc", "Pay EPF");
  // To-do items have a refresh flag of their own, apart from the one for employees.
  Globals().gRefreshTodoPanel = false;
  Driver->AnswerMessage("Are you sure you want to delete this to-do item data?", ui::mbYes);
  Driver->Click(form->cmdDelete);
  EXPECT_EQ(Value("select count(*) from todo where \"desc\"='Pay EPF'"), "0");
  EXPECT_EQ(Column(*form, 0), (std::vector<std::string>{"File CP39", "Renew permit"}));
  EXPECT_TRUE(Globals().gRefreshTodoPanel);
  Driver->Click(form->cmdCancel);
}

TEST_F(Browser, DeletingAnItemAnotherUserDeletedSaysSoAndRereads) {
  ListQuery = "qryInctype";
  auto form = Open(100400);
  PickRow(*form, "code", "COMM");
  // Deleted behind the list's back: the open list still shows COMM, so the question comes up
  // before the loss is noticed.
  Sql("delete from inctype where code='COMM'");
  Driver->AnswerMessage("Are you sure you want to delete this income type data?", ui::mbYes);
  // The second message follows the first, so the answers are queued in that order.
  Driver->AnswerMessage(kDeletedByAnotherUser);
  Driver->Click(form->cmdDelete);
  EXPECT_EQ(Column(*form, 0), (std::vector<std::string>{"*FOODALLOW", "BONUS"}));
  EXPECT_EQ(Value("select count(*) from inctype"), "2");
  Driver->Click(form->cmdCancel);
}

TEST_F(Browser, SelectingABranchNeedsItInTheUsersList) {
  // The user's list names KL alone, between underscores, so MAIN must be refused and KL accepted.
  Sql("insert into mnpsmain (name, brlist) values ('a', '_" + std::to_string(Kl) + "_')");
  Globals().gUserRecord = Record("mnpsmain", "name='a'");
  Globals().gBranchCode = "ALL";
  ListQuery = "qryBranch";
  auto form = Open(100320);
  PickRow(*form, "code", "MAIN");
  Driver->AnswerMessage("You have not been authorised to select this branch");
  Driver->Click(form->cmdSelect);
  EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Error);
  // A refused choice leaves the list open and the old branch in force, so the user can pick
  // another.
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Globals().gBranchCode, "ALL");
  PickRow(*form, "code", "KL");
  // Return chooses like the Select button, and a choice that is allowed closes the list.
  Driver->Key(form->grdGrid, Qt::Key_Return);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Globals().gBranchCode, "KL");
}

TEST_F(Browser, RehireOpensTheFormOnACopyThatClosingWithoutSaveRemoves) {
  const int32_t bakar = Record("empdata", "eno='E04'");
  auto form = Open(100000);
  PickRow(*form, "eno", "E04");
  int32_t copy = 0;
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    EXPECT_EQ(static_cast<TForm&>(dialog).Tag(), kRehireFormMode);
    copy = dtaMod->tblEmpdata.FieldByName("record")->AsInteger();
    // A higher record than BAKAR's shows that the form stands on a new row and not on the
    // original.
    EXPECT_GT(copy, bakar);
    // Until it is saved under a real number the copy carries the rehire number, which is how an
    // abandoned copy can be told from an employee.
    EXPECT_EQ(dtaMod->tblEmpdata.FieldByName("eno")->AsString(), kRehireEno);
    EXPECT_EQ(dtaMod->tblEmpdata.FieldByName("ename")->AsString(), "BAKAR");
    EXPECT_EQ(Current("record"), std::to_string(copy)) << "the list stands on the copy";
    // Closed without saving: the form drops its own copy.
    EXPECT_TRUE(DropRehireCopy(dtaTemp->dbaData, copy));
    dialog.reject();
  });
  Driver->Click(form->cmdRehire);
  EXPECT_EQ(Access->Codes, std::vector<int32_t>{100025});
  // Five again: the copy came and went, and E04 itself is still there.
  EXPECT_EQ(Value("select count(*) from empdata"), "5");
  EXPECT_EQ(Column(*form, 1), (std::vector<std::string>{"E01", "E04", "E02", "E03", "E05"}))
      << "the list was read again";
  Driver->Click(form->cmdCancel);
}

TEST_F(Browser, MonthlyRatesAreRepairedUnderThePleaseWaitWindow) {
  // A monthly rate of 0 with a basic salary of 2222 is what the repair looks for; opening the list
  // must fill the rate from the salary.
  Sql("update empdata set monthlyrate=0, ebasic=2222 where eno='E05'");
  auto form = Open(100000);
  EXPECT_EQ(Value("select monthlyrate from empdata where eno='E05'"), "2222");
  EXPECT_EQ(Value("select monthlyrate from empdata where eno='E01'"), "1000");
  // The window's texts in order: it came up with this message and was taken away again.
  EXPECT_EQ(Shown->Texts("pleasewait"),
            (std::vector<std::string>{"Updating Monthly Rates...Please Wait", "closed"}));
  Driver->Click(form->cmdCancel);
}

// ---- The paged list ----

class PagedBrowser : public EmpbrowTest {
 protected:
  void SetUp() override {
    EmpbrowTest::SetUp();
    if (HasFatalFailure()) return;
    // Twenty-eight is one more than a page of 27 holds. The numbers are padded to two digits, so
    // name order and number order agree and P28 falls alone on page 2.
    for (int i = 1; i <= 28; ++i) {
      char eno[8], name[16];
      std::snprintf(eno, sizeof eno, "P%02d", i);
      std::snprintf(name, sizeof name, "PERSON %02d", i);
      AddEmployee(eno, name);
    }
  }
};

TEST_F(PagedBrowser, TwentyEightEmployeesMakeTwoPages) {
  auto form = Open(100000, true);
  EXPECT_TRUE(form->edtFind->isVisible());
  EXPECT_EQ(form->lblFind->text(), "Emp. No.");
  EXPECT_EQ(form->lblPage->text(), "Page: 1/2");
  EXPECT_EQ(form->grdGrid->model()->rowCount(), 27);
  Driver->Screenshot(form.get(), "paged, page 1");
  Driver->Key(form->grdGrid, Qt::Key_PageDown);
  EXPECT_EQ(form->lblPage->text(), "Page: 2/2");
  EXPECT_EQ(Column(*form, 1), std::vector<std::string>{"P28"});
  Driver->Key(form->grdGrid, Qt::Key_PageDown);
  EXPECT_EQ(form->Page(), 2) << "not beyond the last page";
  // With Ctrl the page keys go to the first and the last page; without it they move by one and
  // stop at either end.
  Driver->Key(form->grdGrid, Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(form->Page(), 1);
  Driver->Key(form->grdGrid, Qt::Key_PageUp);
  EXPECT_EQ(form->Page(), 1) << "not below the first";
  Driver->Key(form->grdGrid, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(form->Page(), 2);
  // Back to page 1, so that the search below has to change the page to reach P28.
  Driver->Key(form->grdGrid, Qt::Key_PageUp);

  // Typed in small letters: the box itself turns them into capitals. The search runs only when the
  // box is left.
  Driver->Type(form->edtFind, "p28");
  EXPECT_EQ(form->edtFind->text(), "P28");
  Driver->Leave(form->edtFind);
  EXPECT_EQ(form->Page(), 2);
  EXPECT_EQ(Current("eno"), "P28");
  Driver->Screenshot(form.get(), "paged, found on page 2");

  Driver->Clear(form->edtFind);
  // The apostrophe would end a quoted text in SQL, so this also shows that such input is reported
  // as not found and does not break the statement.
  Driver->Type(form->edtFind, "X'9");
  Driver->AnswerMessage("Employee code not found");
  Driver->Leave(form->edtFind);
  // A failed search leaves the list on the page it was on.
  EXPECT_EQ(form->Page(), 2);
  Driver->Click(form->cmdCancel);
  // The paged list runs a statement of its own on the shared query; once it is closed, no trace of
  // that may stay in the query's text.
  EXPECT_EQ(dtaQry->qryEmpdata.SQL().Text().find("nc1f"), std::string::npos)
      << "the list's own statement is put back";
}

TEST_F(PagedBrowser, OneBranchPagesOnlyItsRowsAndAfterASaveTheListStandsOnThePage) {
  Sql("insert into branch (code, name) values ('KL', 'Kuala Lumpur');"
      "insert into branch (code, name) values ('PG', 'Penang')");
  // P01 to P09 go to PG, which leaves 28 - 9 = 19 employees for the list under KL, few enough for
  // a single page.
  Sql("update empdata set brrecno=" + std::to_string(Record("branch", "code='PG'")) +
      " where eno<'P10'");
  Globals().gBranchSupport = true;
  Globals().gBranchCode = "KL";
  auto form = Open(100000, true);
  EXPECT_EQ(form->lblPage->text(), "Page: 1/1") << "19 rows: counted in the work table";
  EXPECT_EQ(form->grdGrid->model()->rowCount(), 19);
  Driver->Click(form->cmdCancel);

  // Under ALL the branch no longer narrows the list, so the 28 rows take two pages again.
  Globals().gBranchCode = "ALL";
  auto all = Open(100000, true);
  EXPECT_EQ(all->lblPage->text(), "Page: 1/2");
  Driver->AnswerForm("TForm", [&](QDialog& dialog) {
    // ZZ NEW sorts behind the PERSON names and becomes the 29th row, so the list opened on page 1
    // has to turn to page 2 to stand on it.
    AddEmployee("Z01", "ZZ NEW");
    Globals().gLocateKey = "Z01";
    dialog.accept();
  });
  Driver->Click(all->cmdAdd);
  EXPECT_EQ(all->Page(), 2);
  EXPECT_EQ(Current("eno"), "Z01");
  Driver->Click(all->cmdCancel);
}

}  // namespace
}  // namespace lumen
