// The employee form on a company database: a new employee's defaults, every
// bound field typed in Add, saved, and read back from the row and from the
// controls in Change and Display; the field marks with their texts; the
// refusals of a save; the record lock held while changing; the processing
// mark saved with the employee or not at all; the rehired copy dropped by
// its own form only; Taken and Balance at each navigator move.
#include "hr/forms/empdet.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>

#include "core/datamodu.h"
#include "core/globals.h"
#include "hr/forms/hrform_fixture.h"

namespace lumen {
namespace {

// Gives each test two employees with different entitlements and marital status, so that a value
// read from the wrong row shows up. Leave is entered for the first one only. The form under test
// works on the current row of tblEmpdata, which a test positions with StandOn.
class EmployeeForm : public HrFormTest {
 protected:
  void SetUp() override {
    HrFormTest::SetUp();
    // The weights used for the children's total. The counts typed later, 2, 1 and 1 disabled, give
    // 2 x 1 + 1 x 4 + 1 x 3 = 9.
    Sql("update prefer set childeqlt18=1, childmt18study=4, childmt18dip=4, childmt18deg=4, "
        "childdis=3, childdisdipdeg=7");
    Sql("insert into empdata (eno, ename, enewicno, ejoin, ebasic, monthlyrate, ums, emstatus, "
        "emedical, eannual) values ('E100', 'Aminah', '900101-14-5678', '2020-01-02', 3000, "
        "3000, 'MONTHLY', 'Single', 14, 16)");
    Sql("insert into empdata (eno, ename, enewicno, ejoin, ebasic, monthlyrate, ums, emstatus, "
        "emedical, eannual) values ('E200', 'Bala', '880202-10-1234', '2019-05-01', 2500, 2500, "
        "'MONTHLY', 'Married', 18, 20)");
    // The record number is assigned by the database, so it is read back rather than assumed; leave
    // and pay rows refer to the employee by it.
    Aminah = std::stoi(Value("select record from empdata where eno='E100'"));
    // Two and a half days against an entitlement of 14 should show as 2.50 taken and 11.50 left.
    Sql("insert into leaveadv (erecno, trantype, datetaken, daystaken) values (" +
        std::to_string(Aminah) + ", 'MC', '2024-02-01', 2.5)");
    Mod->tblEmpdata.Open();
  }
  // tblEmpdata on the employee numbered `eno`.
  void StandOn(const std::string& eno) {
    // A failed ASSERT leaves this helper only, not the test that called it.
    ASSERT_TRUE(Mod->tblEmpdata.Locate("eno", tolvan::TVariant(eno), 0));
  }
  std::string Column(const std::string& eno, const std::string& column) {
    // Reads by SQL, so it gives what has been saved and not what is still being edited in
    // tblEmpdata. The tests rely on that to prove that a refused save wrote nothing.
    return Value("select " + column + " from empdata where eno='" + eno + "'");
  }
  int Aminah = 0;
};

TEST_F(EmployeeForm, NewEmployeeStartsWithTheDefaults) {
  TfrmEmpdet form;
  // The tag must be set before the form is shown, because it decides the mode the form opens in.
  form.SetTag(TfrmEmpdet::kAddTag);
  Driver->Show(form);
  // The count is that of the employee being added: it is 1 here and becomes 2 after a first save.
  EXPECT_EQ(form.windowTitle(), "Adding Employee Data (Count : 1)");
  EXPECT_EQ(form.edtEno->text(), "NEW NUMBER");
  EXPECT_EQ(form.edtEname->text(), "New Name");
  EXPECT_EQ(form.cboEsex->currentText(), "Male");
  EXPECT_EQ(form.cboEmstatus->currentText(), "Single");
  // The tests run with 5 March 2024 as today; the loan's starting month below, 202403, comes from
  // the same date.
  EXPECT_EQ(form.datEjoin->text(), "05/03/2024");
  EXPECT_EQ(form.edtEbasic->text(), form.edtMonthlyrate->text());
  EXPECT_EQ(Mod->tblEmpdata.FieldByName("ebasic")->AsFloat(), 1.0);
  EXPECT_TRUE(form.chkEepfyes->isChecked());
  EXPECT_TRUE(form.chkEsocsoyes->isChecked());
  EXPECT_TRUE(form.chkEpcbyes->isChecked());
  EXPECT_EQ(form.spnEloanyearmonth->Value(), 202403);
  EXPECT_EQ(form.cboRacerecno->currentText(), "Unknown");
  EXPECT_EQ(form.cboReligionrecno->currentText(), "Unknown");
  EXPECT_EQ(form.cboEcountryrecno->currentText(), "MY - Malaysia");
  EXPECT_EQ(Mod->tblEmpdata.FieldByName("brrecno")->AsInteger(), 0);
  // One on the personal page, six on payroll, four on deductions, seven on PCB and three on the
  // spouse's page. A new bound check box has to be added to CheckBoxes, and this count raised with
  // it.
  EXPECT_EQ(form.CheckBoxes().size(), 21u);
  EXPECT_TRUE(form.edtEno->hasFocus());
  // The placeholder is selected whole, so the first key typed replaces it.
  EXPECT_EQ(form.edtEno->selectedText(), "NEW NUMBER");
  // Names for the screenshots only, in the order of the tabs; a page moved or added must be moved
  // or added here too.
  const char* pages[] = {"personal", "payroll",  "deduction", "pcb",
                         "spouse",   "children", "employer"};
  for (int page = 0; page < 7; ++page) {
    form.pagControl->setCurrentIndex(page);
    Driver->Settle();
    Driver->Screenshot(&form, QString("adding, page ") + pages[page]);
  }
  // No answer is queued before this click: an untouched new row closes without the discard
  // question, and the count below shows that it left nothing behind.
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select count(*) from empdata"), "2");
}

// One bound control: what is typed (or clicked), the column and what it
// holds afterwards as the table's text.
struct TTyped {
  // The member's name in TfrmEmpdet. It is not looked up on the widget itself: ControlNamed
  // translates it to Column and searches by that.
  const char* Control;
  const char* Typed;  // "click" ticks or unticks a check box
  const char* Column;
  // Numbers lose their trailing zeros (2800.50 is kept as 2800.5), check boxes read True or False,
  // and dates read day/month/year.
  const char* Stored;
};

// The rows are typed from top to bottom into one form, and no field may be marked after any of
// them, so the order counts: a value must already be valid beside those above it. The clicks
// toggle, so a stored False means the box starts ticked in a new row and True that it starts
// empty. The EPF initials are typed in small letters to show that they are stored in capitals.
const TTyped kTyped[] = {
    {"edtEno", "E300", "eno", "E300"},
    {"edtEname", "Chong Wei", "ename", "Chong Wei"},
    {"edtEadd1", "12 Jalan Satu", "eadd1", "12 Jalan Satu"},
    {"edtEadd2", "Taman Dua", "eadd2", "Taman Dua"},
    {"edtEadd3", "Ipoh", "eadd3", "Ipoh"},
    {"datEbdate", "14/07/1985", "ebdate", "14/07/1985"},
    {"edtEnewicno", "850714-08-5511", "enewicno", "850714-08-5511"},
    {"edtEpassport", "A1234567", "epassport", "A1234567"},
    {"edtEoldicno", "A654321", "eoldicno", "A654321"},
    {"edtEhsetel", "05-2531234", "ehsetel", "05-2531234"},
    {"edtEhphone", "012-3456789", "ehphone", "012-3456789"},
    {"edtEbankname", "Maybank", "ebankname", "Maybank"},
    {"edtEbankacno", "1140-2233-44", "ebankacno", "1140-2233-44"},
    {"edtEposition", "Clerk", "eposition", "Clerk"},
    {"datEjoin", "01/02/2024", "ejoin", "01/02/2024"},
    {"datEconenddate", "31/12/2025", "econenddate", "31/12/2025"},
    {"edtEbasic", "2800.50", "ebasic", "2800.5"},
    {"edtEallow", "150", "eallow", "150"},
    {"edtMonthlyrate", "2800.50", "monthlyrate", "2800.5"},
    {"edtDailyrate", "107.70", "dailyrate", "107.7"},
    {"edtHourlyrate", "13.46", "hourlyrate", "13.46"},
    {"edtUnitrate", "2", "unitrate", "2"},
    {"edtEmedical", "14", "emedical", "14"},
    {"edtEannual", "12", "eannual", "12"},
    {"edtEepfno", "EPF778899", "eepfno", "EPF778899"},
    {"spnEepfnk", "3", "eepfnk", "3"},
    {"edtEepfinit", "cw", "eepfinit", "CW"},
    {"edtEeepfrate", "11", "eeepfrate", "11"},
    {"edtErepfrate", "13", "erepfrate", "13"},
    {"edtEsocsono", "SOC123", "esocsono", "SOC123"},
    {"spnEsocsorate", "2", "esocsorate", "2"},
    {"spnEloanmonths", "10", "eloanmonths", "10"},
    {"edtEloanamt", "1000", "eloanamt", "1000"},
    {"edtEitaxno", "SG1234567", "eitaxno", "SG1234567"},
    {"edtCp38", "100", "cp38", "100"},
    {"spnEwifecode", "2", "ewifecode", "2"},
    {"edtEhbname", "Lim Mei", "ehbname", "Lim Mei"},
    {"edtEhbadd1", "12 Jalan Satu", "ehbadd1", "12 Jalan Satu"},
    {"edtEhbadd2", "Taman Dua", "ehbadd2", "Taman Dua"},
    {"edtEhbadd3", "Ipoh", "ehbadd3", "Ipoh"},
    {"edtEhboldicno", "A112233", "ehboldicno", "A112233"},
    {"edtEhbnewicno", "870101-08-2222", "ehbnewicno", "870101-08-2222"},
    {"edtEhbitaxno", "SG7654321", "ehbitaxno", "SG7654321"},
    {"edtEhbitaxbranch", "Ipoh", "ehbitaxbranch", "Ipoh"},
    {"edtEwifelocalincome", "24000", "ewifelocalincome", "24000"},
    {"edtEwifeovsincome", "500", "ewifeovsincome", "500"},
    {"edtEchildeqlt18", "2", "echildeqlt18", "2"},
    {"edtEchildmt18study", "1", "echildmt18study", "1"},
    {"edtEchilddis", "1", "echilddis", "1"},
    {"edtEpempname", "Syarikat Lama", "epempname", "Syarikat Lama"},
    {"edtEpempadd1", "1 Jalan Lama", "epempadd1", "1 Jalan Lama"},
    {"edtEpempadd2", "Kampar", "epempadd2", "Kampar"},
    {"edtEpempadd3", "Perak", "epempadd3", "Perak"},
    {"edtEnempname", "Syarikat Baru", "enempname", "Syarikat Baru"},
    {"edtEnempadd1", "2 Jalan Baru", "enempadd1", "2 Jalan Baru"},
    {"edtEnempadd2", "Klang", "enempadd2", "Klang"},
    {"edtEnempadd3", "Selangor", "enempadd3", "Selangor"},
    {"chkEpayviabank", "click", "epayviabank", "False"},
    {"chkOtpayable", "click", "otpayable", "False"},
    {"chkEomit", "click", "eomit", "True"},
    {"chkMancalc", "click", "mancalc", "True"},
    {"chkEusemedical", "click", "eusemedical", "True"},
    {"chkEuseannual", "click", "euseannual", "True"},
    {"chkEepfyes", "click", "eepfyes", "False"},
    {"chkEsocsoyes", "click", "esocsoyes", "False"},
    {"chkEeisyes", "click", "eeisyes", "False"},
    {"chkEpcbyes", "click", "epcbyes", "False"},
    {"chkEdisabled", "click", "edisabled", "True"},
    {"chkErep", "click", "erep", "True"},
    {"chkEwifework", "click", "ewifework", "True"},
    {"chkEwifedisabled", "click", "ewifedisabled", "True"},
    {"chkEwifejointassess", "click", "ewifejointassess", "True"},
    {"chkFixedotrate", "click", "fixedotrate", "True"},
};

// What follows from the values typed: the loan instalments, the children,
// the CP38 follow-ups and the residency boxes.
const TTyped kComputed[] = {
    {"", "", "eloanmonth", "100"},  {"", "", "eloanlast", "100"},
    {"", "", "enumchild", "9"},     {"", "", "enumchildamt", "18000"},
    {"", "", "cp38lastamt", "100"}, {"", "", "cp38lastdate", "31/03/2024"},
    {"", "", "eresid", "False"},    {"", "", "ebasic4ot", "0"},
};

// The control of that name: the one bound to the column the tables give it.
QWidget* ControlNamed(TfrmEmpdet& form, const char* name) {
  std::string column;
  for (const TTyped& t : kTyped)
    if (std::string(t.Control) == name) column = t.Column;
  // These two controls appear in the mark cases but not in kTyped, so their columns are given
  // here. A name found in neither place would leave the column empty.
  if (std::string(name) == "datEleft") column = "eleft";
  if (std::string(name) == "edtCp38lastamt") column = "cp38lastamt";
  // The search goes through all levels below the form, so it reaches controls on pages that are
  // not showing.
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    auto* bound = dynamic_cast<ui::TFieldControl*>(widget);
    // Labels are passed over because one may be bound to the same column as an edit box, and a
    // label cannot be typed into. The dynamic_cast gives null for widgets that are not bound
    // controls.
    if (bound != nullptr && qobject_cast<QLabel*>(widget) == nullptr &&
        bound->DataField() == column)
      return widget;
  }
  return nullptr;
}

TEST_F(EmployeeForm, EveryFieldTypedInAddIsSavedAndReadBack) {
  // A pay row of the current month that is not yet closed, for the check on needtoproc after the
  // save.
  Sql("insert into payin (erecno, monthyear, monthend) values (" + std::to_string(Aminah) +
      ", '202403', False)");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kAddTag);
  Driver->Show(form);
  // The spouse's working box is set by the table's own default; the rest
  // start as the new row leaves them.
  Driver->Key(form.cboEmstatus, Qt::Key_Down);
  // The new row starts as Single, and one key down moves it to Married. The later rows need this:
  // a single person with children is refused at the save.
  ASSERT_EQ(Mod->tblEmpdata.FieldByName("emstatus")->AsString(), "Married");
  for (const TTyped& t : kTyped) {
    QWidget* control = ControlNamed(form, t.Control);
    ASSERT_NE(control, nullptr) << t.Control;
    form.pagControl->setCurrentWidget(control->parentWidget()->parentWidget() == form.pagControl
                                          ? control->parentWidget()
                                          : control->window());
    // A control on a hidden page cannot take the focus, so the page that contains it is brought up
    // first, however deeply the control is nested.
    for (int page = 0; page < form.pagControl->count(); ++page)
      if (form.pagControl->widget(page)->isAncestorOf(control))
        form.pagControl->setCurrentIndex(page);
    Driver->Settle();
    if (std::string(t.Typed) == "click") {
      Driver->Click(control);
    } else {
      // Clearing first keeps a default such as NEW NUMBER from mixing with what is typed.
      Driver->Clear(control);
      Driver->Type(control, t.Typed);
      // Leaving the control is what runs its rule and the calculations that depend on it, so it
      // cannot be dropped.
      Driver->Leave(control);
    }
    // Checked after each control, so a failure names the entry that caused the mark; the tooltip
    // holds the mark's text.
    EXPECT_EQ(form.Marks().Count(), 0) << t.Control << ": " << control->toolTip().toStdString();
  }
  form.pagControl->setCurrentWidget(form.tabPersonal);
  Driver->Settle();
  Driver->Screenshot(&form, "adding, every field typed");
  Driver->Click(form.cmdOK);
  // Saving in Add keeps the form open and starts the next employee, which is why it still has to
  // be cancelled below.
  EXPECT_EQ(form.windowTitle(), "Adding Employee Data (Count : 2)");
  EXPECT_EQ(Globals().gLocateKey, "E300");
  EXPECT_TRUE(Globals().gRefreshEmployeePanel);
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  for (const TTyped& t : kTyped) EXPECT_EQ(Column("E300", t.Column), t.Stored) << t.Column;
  // These were never typed. The loan of 1000 over 10 months gives 100 a month with a last
  // instalment of 100, the children weigh 9 for an amount of 18000, and a CP38 of 100 brings a
  // last amount of 100 and the end of the current month as its date.
  for (const TTyped& t : kComputed) EXPECT_EQ(Column("E300", t.Column), t.Stored) << t.Column;
  Driver->Click(form.cmdCancel);

  // Read back in Change and in Display: the controls show what was saved.
  for (int tag : {TfrmEmpdet::kChangeTag, TfrmEmpdet::kDisplayTag}) {
    // The table is positioned again for each mode, before the form is created, since adding and
    // the previous pass may have left it elsewhere.
    StandOn("E300");
    TfrmEmpdet again;
    again.SetTag(tag);
    Driver->Show(again);
    for (const TTyped& t : kTyped) {
      QWidget* control = ControlNamed(again, t.Control);
      const tolvan::TField* field = dynamic_cast<ui::TFieldControl*>(control)->Field();
      ASSERT_NE(field, nullptr) << t.Control;
      // Compares the value behind the control, whatever format the control displays it in.
      EXPECT_EQ(field->AsString(), t.Stored) << t.Control;
      if (auto* box = qobject_cast<QCheckBox*>(control)) {
        EXPECT_EQ(box->isChecked(), std::string(t.Stored) == "True") << t.Control;
      } else if (auto* edit = qobject_cast<QLineEdit*>(control);
                 edit != nullptr && std::string(t.Column) != "ebasic" &&
                 std::string(t.Column).find("rate") == std::string::npos &&
                 std::string(t.Column).find("all") == std::string::npos &&
                 std::string(t.Column).find("loan") == std::string::npos &&
                 std::string(t.Column).find("cp38") == std::string::npos &&
                 std::string(t.Column).find("medical") == std::string::npos &&
                 std::string(t.Column).find("annual") == std::string::npos) {
        // Amounts and rates are left out because their display may be formatted, as 3000 is shown
        // as 3,000.00; their field values have been compared above. The other edit boxes must show
        // the stored text unchanged.
        EXPECT_EQ(edit->text().toStdString(), t.Stored) << t.Control;
      }
    }
    Driver->Screenshot(&again, tag == TfrmEmpdet::kChangeTag ? "changing" : "displaying");
    Driver->Click(again.cmdCancel);
  }
}

struct TMarkCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores only.
  const char* Name;
  const char* Control;
  const char* Typed;  // "" empties the field
  // An empty hint means the value is accepted: no mark, and saving stays possible.
  const char* Hint;
};

class EmployeeMarks : public EmployeeForm, public ::testing::WithParamInterface<TMarkCase> {};

// Each case gets its own fixture and form, so a mark from one cannot disturb the next.
TEST_P(EmployeeMarks, ShowTheirTextsOnLeaving) {
  const TMarkCase& c = GetParam();
  StandOn("E100");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kChangeTag);
  Driver->Show(form);
  QWidget* control = ControlNamed(form, c.Control);
  ASSERT_NE(control, nullptr) << c.Control;
  for (int page = 0; page < form.pagControl->count(); ++page)
    if (form.pagControl->widget(page)->isAncestorOf(control))
      form.pagControl->setCurrentIndex(page);
  Driver->Clear(control);
  if (*c.Typed != 0) Driver->Type(control, c.Typed);
  Driver->Leave(control);
  EXPECT_EQ(control->toolTip().toStdString(), c.Hint);
  // One marked field is enough to disable Save.
  EXPECT_EQ(form.cmdOK->isEnabled(), *c.Hint == 0);
  if (*c.Hint != 0) Driver->Screenshot(&form, QString("mark: ") + c.Name);
  // A marked field closes without the discard question.
  if (*c.Hint == 0) Driver->AnswerMessage("discard these changes", ui::mbYes);
  Driver->Click(form.cmdCancel);
}

// With 5 March 2024 as today, a birth date of 06/03/2008 is one day short of sixteen and
// 05/03/2008 just reaches it. The I/C digits are counted without dashes: 850101-14-5678 has 12.
// The number e200 clashes with E200, so case is ignored, while E100 is the employee's own. A birth
// date after the joining date is answered by the age rule. The blank bank account is refused
// because the row pays via bank without having been told to.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmployeeMarks,
    ::testing::Values(
        TMarkCase{"NumberBlank", "edtEno", "", "Field cannot be blank"},
        TMarkCase{"NumberRehire", "edtEno", "*REHIRE", "This employee number is not allowed"},
        TMarkCase{"NumberOfAnother", "edtEno", "e200", "Duplicate employee number found"},
        TMarkCase{"NumberOwn", "edtEno", "E100", ""},
        TMarkCase{"NameBlank", "edtEname", "", "Name must be entered"},
        TMarkCase{"NewIcOfEightDigits", "edtEnewicno", "85010114",
                  "A new I/C number has 12 digits"},
        TMarkCase{"NewIcWithDashes", "edtEnewicno", "850101-14-5678", ""},
        TMarkCase{"BasicNegative", "edtEbasic", "-5", "Value must be greater than or equal 0.00"},
        TMarkCase{"EpfRateNegative", "edtEeepfrate", "-1", "Value must be greater than or equal 0"},
        TMarkCase{"ChildrenNegative", "edtEchildeqlt18", "-1",
                  "Value must be greater than or equal 0"},
        TMarkCase{"TooYoung", "datEbdate", "06/03/2008",
                  "The employee must be more than or equal to 16 years old"},
        TMarkCase{"SixteenToday", "datEbdate", "05/03/2008", ""},
        TMarkCase{"JoinedBlank", "datEjoin", "", "Date joined must be entered"},
        TMarkCase{"JoinedBeforeBirth", "datEbdate", "01/01/2021",
                  "The employee must be more than or equal to 16 years old"},
        TMarkCase{"LeftBeforeJoined", "datEleft", "01/01/2019",
                  "The date left must be later than or equal to the date joined"},
        TMarkCase{"ContractBeforeJoined", "datEconenddate", "01/01/2019",
                  "The contract end date must be later than or equal to the date joined"},
        TMarkCase{"LastCp38Negative", "edtCp38lastamt", "-1",
                  "Amount must be greater than or equal 0.00"},
        TMarkCase{"BankAccountBlank", "edtEbankacno", "",
                  "Field cannot be blank if payment is via bank"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EmployeeForm, Cp38AndLoanFollowTheAmountsTyped) {
  StandOn("E100");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kChangeTag);
  Driver->Show(form);
  form.pagControl->setCurrentWidget(form.tabPcb);
  Driver->Clear(form.edtCp38);
  Driver->Type(form.edtCp38, "100");
  Driver->Leave(form.edtCp38);
  // The date was never typed: entering the CP38 amount fills in the end of the current month, and
  // the last amount follows the same way.
  EXPECT_EQ(form.datCp38lastdate->text(), "31/03/2024");
  EXPECT_EQ(Mod->tblEmpdata.FieldByName("cp38lastamt")->AsFloat(), 100.0);
  Driver->Type(form.datCp38lastdate, "15/03/2024");
  Driver->Leave(form.datCp38lastdate);
  // A day within the month is moved to the month's end, so 15/03/2024 becomes 31/03/2024.
  EXPECT_EQ(form.datCp38lastdate->text(), "31/03/2024");
  Driver->Clear(form.datCp38lastdate);
  Driver->Leave(form.datCp38lastdate);
  EXPECT_EQ(form.datCp38lastdate->toolTip(),
            "Date cannot be blank if the CP38 amount is more than 0.00");
  Driver->Clear(form.edtCp38lastamt);
  Driver->Type(form.edtCp38lastamt, "0");
  Driver->Leave(form.edtCp38lastamt);
  // Zero is refused here because a CP38 amount of 100 is in force. Without one, the mark case for
  // this field asks only for zero or more.
  EXPECT_EQ(form.edtCp38lastamt->toolTip(), "Amount must be greater than 0.00");
  Driver->Screenshot(&form, "changing, CP38 marks");

  form.pagControl->setCurrentWidget(form.tabDeduction);
  Driver->Clear(form.edtEloanamt);
  Driver->Type(form.edtEloanamt, "1000");
  Driver->Leave(form.edtEloanamt);
  Driver->Clear(form.spnEloanmonths);
  Driver->Type(form.spnEloanmonths, "3");
  Driver->Leave(form.spnEloanmonths);
  EXPECT_EQ(form.edtEloanmonth->text(), "333.33");
  // Two instalments of 333.33 make 666.66, and the last one takes the remaining 333.34 so that the
  // total is 1000 again.
  EXPECT_EQ(form.edtEloanlast->text(), "333.34");
  Driver->Clear(form.spnEloanrepaidcnt);
  Driver->Type(form.spnEloanrepaidcnt, "5");
  Driver->Leave(form.spnEloanrepaidcnt);
  Driver->Clear(form.spnEloanmonths);
  // Five instalments are already repaid, so a loan of four months is too short. The mark falls on
  // the months, the field being left.
  Driver->Type(form.spnEloanmonths, "4");
  Driver->Leave(form.spnEloanmonths);
  EXPECT_EQ(form.spnEloanmonths->toolTip(), "Number of months cannot be less than repaid count");
  Driver->Screenshot(&form, "changing, loan marks");
  Driver->Click(form.cmdCancel);  // marked fields: no discard question
}

TEST_F(EmployeeForm, SaveRefusalsSayWhyAndWriteNothing) {
  StandOn("E100");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kChangeTag);
  Driver->Show(form);
  form.pagControl->setCurrentWidget(form.tabPayroll);
  // E100 was inserted with a monthly rate only, so moving from MONTHLY to DAILY leaves the chosen
  // method without a rate.
  Driver->Key(form.cboUms, Qt::Key_Down);  // DAILY, without a daily rate
  Driver->AnswerMessage("The rate for the pay method of DAILY must be more than 0.00");
  Driver->Click(form.cmdOK);
  // The refusal also leads the user to the field at fault: its page is brought up and the daily
  // rate gets the focus.
  EXPECT_EQ(form.pagControl->currentWidget(), form.tabPayroll);
  EXPECT_TRUE(form.edtDailyrate->hasFocus());
  Driver->Clear(form.edtDailyrate);
  // Each fault is mended before the next is made, so that the message which follows can come only
  // from the new one.
  Driver->Type(form.edtDailyrate, "120");
  Driver->Leave(form.edtDailyrate);
  form.pagControl->setCurrentWidget(form.tabChildren);
  Driver->Clear(form.edtEchildeqlt18);
  Driver->Type(form.edtEchildeqlt18, "1");
  Driver->Leave(form.edtEchildeqlt18);
  Driver->AnswerMessage("A single person cannot have children");
  Driver->Click(form.cmdOK);
  Driver->Clear(form.edtEchildeqlt18);
  Driver->Type(form.edtEchildeqlt18, "0");
  Driver->Leave(form.edtEchildeqlt18);
  form.pagControl->setCurrentWidget(form.tabPersonal);
  // Leaving the number blank is not refused until the save, because a passport number would do
  // instead; E100 has neither now.
  Driver->Clear(form.edtEnewicno);
  Driver->Leave(form.edtEnewicno);
  Driver->AnswerMessage("Either the new I/C or passport number must be entered");
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  // The form holds DAILY by this time, but the saved row is unchanged.
  EXPECT_EQ(Column("E100", "ums"), "MONTHLY");
  Driver->AnswerMessage("discard these changes", ui::mbYes);
  Driver->Click(form.cmdCancel);
}

// First this form holds the lock and another process is refused; then the other process holds it
// and the form is refused.
TEST_F(EmployeeForm, ChangingHoldsTheRecordLockAndShowsTheNewestValues) {
  StandOn("E100");
  // The update goes past tblEmpdata, which already stands on the row. The form must therefore
  // fetch the row afresh when it opens, or it would show and later save the old name.
  Sql("update empdata set ename='Aminah Ali' where eno='E100'");  // another workstation
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kChangeTag);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Employee Data");
  EXPECT_EQ(form.edtEname->text(), "Aminah Ali");
  // The rfind from position 0 tests whether the reply begins with err, which is how the other
  // process reports that it could not get the lock.
  EXPECT_EQ(OtherProcess().Ask("hold empdata " + std::to_string(Aminah)).rfind("err", 0), 0u);
  Driver->Click(form.cmdCancel);
  // Can succeed only if cancelling the form above released its lock.
  HoldLock("empdata", Aminah);
  // Held elsewhere: the engine's reason, and nothing opens.
  TfrmEmpdet refused;
  refused.SetTag(TfrmEmpdet::kChangeTag);
  Driver->AnswerMessage("");
  Driver->Show(refused);
  Driver->Settle();
  EXPECT_FALSE(refused.isVisible());
  EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Warning);
  ReleaseLock();
}

TEST_F(EmployeeForm, PreferRowHeldElsewhereKeepsTheEmployeeUnsavedUntilReleased) {
  Sql("insert into payin (erecno, monthyear, monthend) values (" + std::to_string(Aminah) +
      ", '202403', False)");
  StandOn("E100");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kChangeTag);
  Driver->Show(form);
  Driver->Clear(form.edtEname);
  Driver->Type(form.edtEname, "Aminah Binti Ali");
  Driver->Leave(form.edtEname);
  // The save has to write needtoproc in this row as well as the employee, so holding it makes the
  // second half of the save impossible.
  HoldLock("prefer", std::stoi(Value("select record from prefer")));
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.edtEname->text(), "Aminah Binti Ali");
  // The table is still in edit state and the typed name still on the form, so the user can save
  // again without retyping. The two checks below show that neither half was written.
  EXPECT_EQ(Mod->tblEmpdata.State(), tolvan::dsEdit);
  EXPECT_EQ(Column("E100", "ename"), "Aminah");
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
  Driver->Screenshot(&form, "save refused: preferences held elsewhere");
  ReleaseLock();
  Driver->Click(form.cmdOK);
  // Unlike Add, a successful save in Change closes the form.
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Column("E100", "ename"), "Aminah Binti Ali");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
}

TEST_F(EmployeeForm, RehiredCopyClosedUnsavedDropsOnlyItself) {
  for (const char* name : {"Aminah copy", "Other copy"})
    Sql("insert into empdata (eno, ename, enewicno, ejoin, eleft, eomit, ebasic, monthlyrate, "
        "ums, emstatus) values ('*REHIRE', '" +
        std::string(name) +
        "', '900101-14-5678', "
        "'2020-01-02', '2023-01-31', True, 3000, 3000, 'MONTHLY', 'Single')");
  // Located by name because the employee number would not tell the two copies apart.
  ASSERT_TRUE(Mod->tblEmpdata.Locate("ename", tolvan::TVariant(std::string("Aminah copy")), 0));
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kRehireTag);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Rehired Employee Data");
  // Rehiring starts a new period of service: the joining date becomes today, the date left is
  // emptied and the omit mark is taken off, all before anything is typed.
  EXPECT_EQ(form.datEjoin->text(), "05/03/2024");
  EXPECT_EQ(form.datEleft->text(), "");
  EXPECT_FALSE(form.chkEomit->isChecked());
  Driver->Screenshot(&form, "rehiring");
  Driver->Click(form.cmdCancel);
  // Cancelling deletes the copy this form was opened on and leaves the other one.
  EXPECT_EQ(Value("select count(*) from empdata where eno='*REHIRE'"), "1");
  EXPECT_EQ(Value("select ename from empdata where eno='*REHIRE'"), "Other copy");

  ASSERT_TRUE(Mod->tblEmpdata.Locate("ename", tolvan::TVariant(std::string("Other copy")), 0));
  TfrmEmpdet saved;
  saved.SetTag(TfrmEmpdet::kRehireTag);
  Driver->Show(saved);
  Driver->Clear(saved.edtEno);
  // The copy needs a real number before it can be saved, since the number rule refuses *REHIRE.
  Driver->Type(saved.edtEno, "E900");
  Driver->Leave(saved.edtEno);
  Driver->Click(saved.cmdOK);
  EXPECT_FALSE(saved.isVisible());
  EXPECT_EQ(Column("E900", "eomit"), "False");
  // A blank date reads back as empty text.
  EXPECT_EQ(Column("E900", "eleft"), "");
  EXPECT_EQ(Column("E900", "ejoin"), "05/03/2024");
}

TEST_F(EmployeeForm, DisplayNavigatorShowsEachEmployeesLeave) {
  Qry->qryEmpdata.Open();
  Qry->qryEmpdata.First();
  StandOn(Qry->qryEmpdata.FieldByName("eno")->AsString());
  // The moves below expect E100 first and E200 next, so the test stops here if the list is in
  // another order.
  ASSERT_EQ(Mod->tblEmpdata.FieldByName("eno")->AsString(), "E100");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kDisplayTag);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying Employee Data");
  EXPECT_FALSE(form.cmdOK->isVisible());
  EXPECT_EQ(form.cmdCancel->text(), "Close");
  EXPECT_TRUE(form.dbNav->isVisible());
  // Read-only, not disabled: the values keep the normal text colour.
  EXPECT_TRUE(form.tabPersonal->isEnabled());
  EXPECT_TRUE(form.edtEno->isEnabled());
  EXPECT_TRUE(form.edtEno->isReadOnly());
  form.pagControl->setCurrentWidget(form.tabPayroll);
  EXPECT_EQ(form.lblMedtaken->text(), "2.50");
  EXPECT_EQ(form.lblMedbalance->text(), "11.50");
  for (int page = 0; page < 7; ++page) {
    form.pagControl->setCurrentIndex(page);
    Driver->Settle();
    Driver->Screenshot(&form, QString("displaying, page %1").arg(page + 1));
  }
  form.pagControl->setCurrentWidget(form.tabPayroll);
  // The leave labels are not bound to the row, so this shows that they are worked out again at a
  // move. E200 has taken no leave and keeps all 18 days.
  Driver->Click(form.dbNav->Button(ui::nbNext));
  EXPECT_EQ(form.edtEno->text(), "E200");
  EXPECT_EQ(form.lblMedtaken->text(), "0.00");
  EXPECT_EQ(form.lblMedbalance->text(), "18.00");
  Driver->Click(form.cmdNext);
  // Next turns the page and not the employee: the move above stayed on the payroll page, and this
  // one goes to the page after it.
  EXPECT_EQ(form.pagControl->currentWidget(), form.tabDeduction);
  Driver->Click(form.cmdCancel);
}

TEST_F(EmployeeForm, BasicSalaryRetypedAsTheSameAmountIsNoChange) {
  StandOn("E100");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kChangeTag);
  Driver->Show(form);
  form.pagControl->setCurrentWidget(form.tabPayroll);
  Driver->Clear(form.edtEbasic);
  Driver->Type(form.edtEbasic, "3000");
  Driver->Leave(form.edtEbasic);
  // The typed 3000 is reformatted on leaving, so the text differs from what was typed although the
  // amount is the same.
  EXPECT_EQ(form.edtEbasic->text(), "3,000.00");
  EXPECT_FALSE(Globals().gFieldsChanged);
  Driver->Clear(form.edtEbasic);
  Driver->Type(form.edtEbasic, "3100");
  Driver->Leave(form.edtEbasic);
  // A different amount does count as a change, which is why the discard question comes up below.
  EXPECT_TRUE(Globals().gFieldsChanged);
  Driver->AnswerMessage("discard these changes", ui::mbYes);
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Column("E100", "ebasic"), "3000");
}

// A long race or religion name: the box shows the chosen name whole, and
// its list opens wide enough for the longest name even where the box is
// narrower than the name.
TEST_F(EmployeeForm, RaceAndReligionListsAreAsWideAsTheirLongestNames) {
  const std::string race = "KADAZAN-DUSUN-MURUT", religion = "KONFUSIANISME/TAO";
  Sql("insert into race (name) values ('" + race + "')");
  Sql("insert into religion (name) values ('" + religion + "')");
  // Takes the highest record number as the row just inserted, which holds as long as new rows are
  // numbered upwards.
  Sql("update empdata set eracerecno=" + Value("select max(record) from race") +
      ", ereligionrecno=" + Value("select max(record) from religion") + " where eno='E100'");
  StandOn("E100");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kChangeTag);
  Driver->Show(form);
  Driver->Screenshot(&form, "changing an employee of a long race and religion name");
  for (const auto& [combo, name] :
       {std::pair{form.cboRacerecno, race}, std::pair{form.cboReligionrecno, religion}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(combo->currentText().toStdString(), name);
    const int textWidth = combo->fontMetrics().horizontalAdvance(QString::fromStdString(name));
    // Measures the edit part and not the whole box, because the drop-down arrow takes some of the
    // box's width.
    EXPECT_GE(combo->lineEdit()->width(), textWidth);
    // However narrow the box, its list shows the names whole.
    combo->setFixedWidth(textWidth / 2);
    combo->showPopup();
    Driver->Settle();
    // The viewport is the area in which the names are drawn, without the frame or a scroll bar.
    EXPECT_GE(combo->view()->viewport()->width(),
              combo->view()->fontMetrics().horizontalAdvance(QString::fromStdString(name)));
    combo->hidePopup();
  }
  Driver->Click(form.cmdCancel);
}

TEST_F(EmployeeForm, MissingDefaultsAreCreatedWhereTheListsReadThem) {
  // Adding needs these rows for its defaults, so the form has to put them back when they are gone.
  Sql("delete from race where name='Unknown'");
  Sql("delete from country where code='Z!'");
  TfrmEmpdet form;
  form.SetTag(TfrmEmpdet::kAddTag);
  Driver->Show(form);
  // Counted while the form is still open: the row is written on opening, not with the employee,
  // and only once.
  EXPECT_EQ(Value("select count(*) from race where name='Unknown'"), "1");
  EXPECT_EQ(Value("select name from country where code='Z!'"), "Unknown or not applicable");
  // Finding the row in the table is not enough: the box must show it too, so the list it reads has
  // to include the new row.
  EXPECT_EQ(form.cboRacerecno->currentText(), "Unknown");
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
