// The settings form and the EPF part dialogs driven through their real
// widgets on a new company folder: the first settings a new company types,
// the field hints page by page, the leave-range check at Save, the child
// relief with an employee another workstation holds, and the part editor.
#include "admin/forms/prefer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <map>

#include "admin/forms/adminforms_fixture.h"
#include "admin/forms/epfctrl.h"
#include "admin/forms/epfctrld.h"
#include "core/datamodu.h"
#include "core/globals.h"
#include "core/mainlogic.h"
#include "engine/datasets/field.h"

namespace lumen {
namespace {

// Logs in and gives the settings row a tax number before each test. Tests type through the real
// widgets, then compare three things that can differ until a Save: what the widgets show, what the
// dataset in edit holds and what the tables store.
class PreferForm : public AdminFormTest {
 protected:
  void SetUp() override {
    AdminFormTest::SetUp();
    Login("a", "a");
    // An empty tax number is marked at the first show and keeps Save disabled, so tests that press
    // Save would otherwise have to fill it in first. The new company test empties it again to
    // check exactly that.
    Sql("update prefer set coitaxno='E 1234567-08'");
  }
  // Reads the stored row and not the form's edits, so a value typed but not saved does not appear
  // here. No condition is needed because the table holds one settings row. Logical columns come
  // back as "True" or "False".
  std::string Prefer(const std::string& column) {
    return Value("select " + column + " from prefer");
  }
  // Compares the field's own background role with the mark colour, so the colouring is checked
  // apart from the hint, which the tests read from the tool tip.
  static bool Yellow(QWidget* w) { return w->palette().color(QPalette::Base) == ui::MarkColour; }
  // Changes part A's employee rate through the part list and its editor.
  void ChangePartA(TfrmPrefer& form, const char* rate) {
    // Answers are set up before the click that needs them, because a modal dialog does not return
    // until it is closed. For the same reason the list's answer sets up the editor's answer before
    // it presses Change. Capturing by reference holds because both dialogs open and close within
    // this call.
    Driver->AnswerForm("TfrmEpfctrl", [&](QDialog& dialog) {
      auto& list = static_cast<TfrmEpfctrl&>(dialog);
      Driver->Screenshot(&list, "part list");
      Driver->AnswerForm("TfrmEpfctrld", [&](QDialog& d) {
        auto& editor = static_cast<TfrmEpfctrld&>(d);
        // Row 0 of the grid must be part A. A changed row order is reported here, not just as a
        // wrong stored rate later.
        EXPECT_EQ(editor.staEpfpart->text(), "A");
        Enter(editor.edtEerate4max, rate);
        Driver->Screenshot(&editor, "part A changed");
        Driver->Click(editor.cmdOK);
      });
      Driver->ClickRow(list.grdEpfctrl, 0);
      Driver->Click(list.cmdChange);
      // Cancel only closes the list; the editor's own Save has already stored the rate.
      Driver->Click(list.cmdCancel);
    });
    Driver->Click(form.cmdCtrl);
    Reactivate(form);
  }
  // The window the modal dialogs closed over gets the keyboard again.
  void Reactivate(QWidget& form) {
    form.activateWindow();
    Driver->Settle();
  }
};

TEST_F(PreferForm, ANewCompanyTypesItsParticularsAndSavesThem) {
  Sql("update prefer set coitaxno=''");  // as a new company has it
  // Cleared after the login, so that the true value expected at the end can only come from what
  // the form does.
  Globals().gDataSaved = false;
  {
    TfrmPrefer form;
    Driver->Show(form);
    EXPECT_EQ(form.pagCtrl->currentWidget(), form.tabCompany);
    EXPECT_FALSE(form.pnlEpfFixed->isVisible());
    // A new company has no income tax number yet: marked from the start.
    EXPECT_EQ(form.edtCoitaxno->toolTip(), "Field cannot be blank");
    // One marked field is enough to disable Save, even on a page that is not in front: the tax
    // number is two pages further on.
    EXPECT_FALSE(form.cmdOK->isEnabled());
    Enter(form.edtConumber, "123456-A");
    Enter(form.edtCnbranch, "kl");
    EXPECT_EQ(form.edtCnbranch->text(), "KL");
    Driver->Screenshot(&form, "company page typed");
    Driver->Click(form.cmdNext);
    EXPECT_EQ(form.pagCtrl->currentWidget(), form.tabOT);
    Enter(form.edtCoepfno, "12345678");
    // Typed without a percent sign; the table is expected to hold "11%" afterwards.
    ChangePartA(form, "11");
    Driver->Screenshot(&form, "overtime and EPF page typed");
    Driver->Click(form.cmdNext);
    Enter(form.edtCosocsono, "a1234567b");
    // A valid number removes the mark set at the first show. The letter is typed small and stored
    // as a capital, as are the Socso number and the two export file names.
    Enter(form.edtCoitaxno, "e 1234567-08");
    Enter(form.edtExpsocfile, "brg8a.txt");
    Enter(form.edtExpeisfile, "sip.txt");
    EXPECT_EQ(form.edtCoitaxbranch->text(), "Kuala Lumpur");
    // A mark left on any page would keep Save disabled at the end of the test.
    EXPECT_EQ(form.Marks.Count(), 0);
    Driver->Screenshot(&form, "socso, PCB and leave page typed");
    Driver->Click(form.cmdNext);
    Driver->Screenshot(&form, "PCB children page");
    Driver->Click(form.cmdNext);
    // The rate goes in before the box is ticked, since ticking it while the rate is 0 marks the
    // rate at once.
    Enter(form.edtHrdfprct, "1");
    Driver->Click(form.chkHrdfyes);
    Driver->Screenshot(&form, "miscellaneous page typed");
    // The branch box sits on the first page, which has to be in front again before the box can be
    // clicked.
    form.pagCtrl->setCurrentWidget(form.tabCompany);
    Driver->Click(form.chkBranchyes);
    Driver->Click(form.cmdOK);
    EXPECT_FALSE(form.isVisible());
  }
  // Expected text of the stored columns. The values are in the form the Save leaves them, so small
  // letters typed above appear here as capitals. needtoproc is not typed anywhere: the Save has to
  // leave it True.
  const std::pair<const char*, const char*> stored[] = {{"conumber", "123456-A"},
                                                        {"coepfno", "12345678"},
                                                        {"cosocsono", "A1234567B"},
                                                        {"coitaxno", "E 1234567-08"},
                                                        {"coitaxbranch", "Kuala Lumpur"},
                                                        {"expsocfile", "BRG8A.TXT"},
                                                        {"expeisfile", "SIP.TXT"},
                                                        {"cnbranch", "KL"},
                                                        {"needtoproc", "True"},
                                                        {"hrdfyes", "True"},
                                                        {"hrdfprct", "1"},
                                                        {"useepf20", "False"},
                                                        {"foodb4salary", "False"}};
  for (const auto& [column, value] : stored) EXPECT_EQ(Prefer(column), value) << column;
  EXPECT_EQ(Value("select eerate4max from epfctrl where epfpart='A'"), "11%");
  EXPECT_TRUE(Globals().gDataSaved);
  EXPECT_FALSE(Globals().gEpfSchedule21) << "a new company's employees pay 11%";
  EXPECT_TRUE(Globals().gBranchSupport);
  EXPECT_FALSE(Globals().gShowReset);
  // Reopened, the form shows what was stored.
  TfrmPrefer again;
  Driver->Show(again);
  EXPECT_EQ(again.edtCosocsono->text(), "A1234567B");
  EXPECT_EQ(again.edtCnbranch->text(), "KL");
  Driver->Click(again.cmdCancel);
}

TEST_F(PreferForm, OpenedAndClosedWithoutChangesAsksNothingAndStoresNothing) {
  // A Save leaves this column True, so starting from False would expose a store made by a plain
  // Cancel.
  Sql("update prefer set needtoproc=False");
  TfrmPrefer form;
  Driver->Show(form);
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Prefer("needtoproc"), "False");
}

// One field left with a text, the hint it shows and whether Save is enabled.
struct TFieldStep {
  // Key into the test's map of widgets, named after the settings column; a name that is not in the
  // map makes the lookup throw.
  const char* Field;
  const char* Typed;
  // Empty means that the field must carry neither a hint nor the mark colour.
  const char* Hint;
  // State of Save for the whole form, so it can be false on a step whose own field is valid.
  bool SaveEnabled;
};

TEST_F(PreferForm, FieldsAreMarkedAsTheyAreLeft) {
  TfrmPrefer form;
  Driver->Show(form);
  const std::map<std::string, QWidget*> fields = {{"lastday4unpaid", form.edtLastday4unpaid},
                                                  {"otratenorm", form.edtOtratenorm},
                                                  {"otrateprctsat", form.edtOtrateprctsat},
                                                  {"expepffile", form.edtExpepffile},
                                                  {"coitaxno", form.edtCoitaxno},
                                                  {"cohqitaxno", form.edtCohqitaxno},
                                                  {"coitaxbranch", form.edtCoitaxbranch},
                                                  {"expsocfile", form.edtExpsocfile},
                                                  {"expeisfile", form.edtExpeisfile},
                                                  {"nonresidtaxprct", form.edtNonresidtaxprct},
                                                  {"medlveent21", form.edtMedlveent[2]},
                                                  {"annlveent32", form.edtAnnlveent[5]},
                                                  {"childdis", form.edtChild[4]},
                                                  {"hrdfprct", form.edtHrdfprct}};
  // The steps run in order on one form and marks carry over. Last day 29 and rate -1 mark two
  // fields; 28 clears the first, yet Save waits until the rate is emptied. Medical range 1 ends at
  // 23, so range 2 may start at 24 but not at 25. The two export names are compared without regard
  // to case, and the EIS mark goes only when that field itself is left again.
  const TFieldStep steps[] = {
      {"lastday4unpaid", "29", "Value must be less than or equal to 28 or 0", false},
      {"otratenorm", "-1", "Field cannot be negative", false},  // another page: still disabled
      {"lastday4unpaid", "28", "", false},
      {"otratenorm", "", "", true},
      {"otrateprctsat", "100.5", "Value cannot exceed 100.00%", false},
      {"otrateprctsat", "100", "", true},
      {"expepffile", "", "Field cannot be blank", false},
      {"expepffile", "epf1", "", true},
      {"coitaxno", "SG1234",
       "The first character must be a letter and the remainder digits or "
       "the field contains all digits",
       false},
      {"coitaxno", "1234 5678-9", "", true},
      {"cohqitaxno", "", "", true},
      {"coitaxbranch", " ", "Field cannot be blank", false},
      {"coitaxbranch", "Johor", "", true},
      {"expsocfile", "SAME.TXT", "", true},
      {"expeisfile", "same.txt", "The Socso and EIS export file names cannot be the same", false},
      {"expsocfile", "OTHER.TXT", "", false},  // the EIS field keeps its mark
      {"expeisfile", "SAME.TXT", "", true},
      {"nonresidtaxprct", "0", "Value must be more than 0.00", false},
      {"nonresidtaxprct", "28", "", true},
      {"medlveent21", "25",
       "Medical leave entitlement: The month for month range 2's \"From\" field is not higher "
       "than month range 1's \"To\" field + 1",
       false},
      {"medlveent21", "24", "", true},
      {"annlveent32", "-5", "Field cannot be negative", false},
      {"annlveent32", "999", "", true},
      {"childdis", "", "", true},  // an emptied multiplier becomes 1
      {"hrdfprct", "100.01", "Value cannot exceed 100.00", false},
      {"hrdfprct", "0", "", true},
  };
  for (const TFieldStep& s : steps) {
    SCOPED_TRACE(std::string(s.Field) + " <- '" + s.Typed + "'");
    QWidget* field = fields.at(s.Field);
    // Climbs from the field to the tab page that holds it; indexOf gives -1 for a widget that is
    // not a page. The page must come to the front before typing, because a field on a hidden page
    // cannot take the focus.
    QWidget* page = field;
    while (page != nullptr && form.pagCtrl->indexOf(page) < 0) page = page->parentWidget();
    if (page != nullptr) form.pagCtrl->setCurrentWidget(page);
    Enter(field, s.Typed);
    EXPECT_EQ(field->toolTip().toStdString(), s.Hint);
    // Hint and colour must come and go together, so a step with an empty hint also shows that an
    // earlier mark was removed.
    EXPECT_EQ(Yellow(field), *s.Hint != 0);
    EXPECT_EQ(form.cmdOK->isEnabled(), s.SaveEnabled);
    if (*s.Hint != 0) Driver->Screenshot(&form, QString("marked: ") + s.Field);
  }
  // Read from the dataset in edit, as nothing has been saved yet. An emptied multiplier counts as
  // 1, an emptied overtime rate as 0.
  EXPECT_EQ(Mod->tblPrefer.FieldByName("childdis")->AsInteger(), 1);
  EXPECT_EQ(Mod->tblPrefer.FieldByName("otratenorm")->AsFloat(), 0.0);
  // With HRDF enabled a rate of 0 is marked at once; unticked it is valid.
  Driver->Click(form.chkHrdfyes);
  // The last step left the rate at 0, which is valid while the box is unticked. Ticking has to
  // mark it without the rate field being entered or left.
  EXPECT_EQ(form.edtHrdfprct->toolTip(), "Value cannot be 0.00 if HRDF is enabled");
  Driver->Click(form.chkHrdfyes);
  EXPECT_EQ(form.edtHrdfprct->toolTip(), "");
  // A marked field closes the form without the discard question.
  form.pagCtrl->setCurrentWidget(form.tabCompany);
  Enter(form.edtLastday4unpaid, "-1");
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  // 25 is the value from before the form was opened: neither the valid 28 nor the marked -1
  // reached the table.
  EXPECT_EQ(Prefer("lastday4unpaid"), "25");
}

// The company's name is typed on the company page: required, at most 50
// characters, and the window caption follows a save at once.
TEST_F(PreferForm, TheCompanyNameIsRequiredAndTheCaptionFollowsASave) {
  Globals().gRecordSaved = false;
  TfrmPrefer form;
  Driver->Show(form);
  EXPECT_EQ(form.edtConame->text().toStdString(), Prefer("coname"));
  EXPECT_EQ(form.edtConame->maxLength(), 50);
  EXPECT_TRUE(form.edtConame->hasFocus());
  Enter(form.edtConame, "");
  EXPECT_EQ(form.edtConame->toolTip(), "Field cannot be blank");
  EXPECT_TRUE(Yellow(form.edtConame));
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "company name blank");
  Enter(form.edtConame, "Kedai Runcit Maju Sdn Bhd");
  EXPECT_FALSE(Yellow(form.edtConame));
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "company name typed");
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Prefer("coname"), "Kedai Runcit Maju Sdn Bhd");
  // The Save refreshes the global name as well. The caption is built from the globals, so it
  // changes without a new login.
  EXPECT_EQ(Globals().gCompanyName, "Kedai Runcit Maju Sdn Bhd");
  EXPECT_TRUE(Globals().gRecordSaved) << "the main window reads the settings again";
  EXPECT_NE(MainCaption(Globals()).find("Kedai Runcit Maju Sdn Bhd"), std::string::npos);
}

// Each check box's text says what its ticked state does.
TEST_F(PreferForm, CheckBoxesSayWhatTheirTickedStateDoes) {
  TfrmPrefer form;
  Driver->Show(form);
  EXPECT_EQ(form.chkFoodb4salary->text().toStdString(),
            "Overtime and food allowance were paid before the salary");
  form.pagCtrl->setCurrentWidget(form.tabOT);
  EXPECT_EQ(form.chkUseepf20->text().toStdString(), "&Employee EPF at 9% (2021 rate)");
  Driver->Screenshot(&form, "overtime and EPF page");
  Driver->Click(form.cmdCancel);
}

TEST_F(PreferForm, OvertimeRatesShowTheirTwoDecimals) {
  // Whole numbers are stored on purpose beside 1.5 and 6.41: 2 has to show as 2.00, which a
  // display that drops trailing zeros would fail.
  Sql("update prefer set otrateprctnorm=1.5, otrateprctsat=2, otrateprctsun=3, otratenorm=6.41");
  TfrmPrefer form;
  Driver->Show(form);
  form.pagCtrl->setCurrentWidget(form.tabOT);
  Driver->Screenshot(&form, "overtime rates");
  EXPECT_EQ(form.edtOtrateprctnorm->text(), "1.50");
  EXPECT_EQ(form.edtOtrateprctsat->text(), "2.00");
  EXPECT_EQ(form.edtOtrateprctsun->text(), "3.00");
  EXPECT_EQ(form.edtOtratenorm->text(), "6.41");
  Driver->Click(form.cmdCancel);
}

TEST_F(PreferForm, EmptiedDatesTakeThePayrollYearsEnds) {
  // The payroll date picks the year: 30 April 2025 turns an emptied start into 1 January 2025 and
  // an emptied end into 31 December 2025.
  Globals().gPayrollDate = tolvan::EncodedDate(2025, 4, 30);
  TfrmPrefer form;
  Driver->Show(form);
  Enter(form.datAllowdate1, "");
  Enter(form.datAllowdate2, "");
  EXPECT_EQ(Mod->tblPrefer.FieldByName("allowdate1")->AsDateTime(),
            tolvan::EncodedDate(2025, 1, 1));
  EXPECT_EQ(Mod->tblPrefer.FieldByName("allowdate2")->AsDateTime(),
            tolvan::EncodedDate(2025, 12, 31));
  Enter(form.datAllowdate1, "01/01/2026");
  EXPECT_EQ(form.datAllowdate1->toolTip(), "Starting date must be earlier than the ending date");
  // The start now equals the end, and that is accepted; 01/01/2026, one day later, was marked.
  Enter(form.datAllowdate1, "31/12/2025");
  EXPECT_EQ(form.datAllowdate1->toolTip(), "");
  // The dates have changed and no field is marked, so closing asks first. With a marked field it
  // would close unasked.
  Driver->AnswerMessage("One or more fields have been updated", ui::mbYes);
  Driver->Click(form.cmdCancel);
}

// A date typed and left by keyboard (Tab, Shift+Tab, Enter) is checked as
// it is left: an impossible date is refused with its message and the stored
// one shown again, a range out of order is marked.
TEST_F(PreferForm, AllowedDatesAreCheckedWhenLeftByKeyboard) {
  Globals().gPayrollDate = tolvan::EncodedDate(2025, 4, 30);
  TfrmPrefer form;
  Driver->Show(form);
  // Both ends first get valid dates, so that a refused entry has a known date to go back to.
  Enter(form.datAllowdate1, "01/01/2025");
  Enter(form.datAllowdate2, "31/12/2025");
  struct TCase {
    QWidget* Date;
    const char* Typed;
    Qt::Key Leave;
    const char* Message;  // the refusal, or empty
    const char* Shown;    // the text after leaving
    const char* Mark;     // the field's hint after leaving
  };
  // Dates are read day first, so 1/13/2025 has month 13 and is refused like 31 February. A refusal
  // puts the earlier date back, so the first three cases leave the range as it was. The last is a
  // real date and stays; lying before 01/01/2025, it marks the end field, the one just left.
  const TCase cases[] = {
      {form.datAllowdate1, "31/02/2025", Qt::Key_Tab, "'31/02/2025' is not a valid date",
       "01/01/2025", ""},
      {form.datAllowdate2, "xx", Qt::Key_Backtab, "'xx' is not a valid date", "31/12/2025", ""},
      {form.datAllowdate1, "1/13/2025", Qt::Key_Return, "'1/13/2025' is not a valid date",
       "01/01/2025", ""},
      {form.datAllowdate2, "31/12/2024", Qt::Key_Tab, "", "31/12/2024",
       "Starting date must be earlier than the ending date"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    if (*c.Message != 0) Driver->AnswerMessage(c.Message);
    Driver->Clear(c.Date);
    Driver->Type(c.Date, c.Typed);
    Driver->Key(c.Date, c.Leave);
    // Even a refused date does not hold the focus: the key still moves on to another widget.
    EXPECT_NE(QApplication::focusWidget(), c.Date);
    EXPECT_EQ(static_cast<ui::TDBDateEdit*>(c.Date)->text(), c.Shown);
    EXPECT_EQ(c.Date->toolTip(), c.Mark);
  }
  Driver->Screenshot(&form, "allowed dates out of order");
  Driver->Click(form.cmdCancel);
}

TEST_F(PreferForm, AStoredLeaveRangeOutOfStepStopsSave) {
  // Written straight to the table, past the check made when a field is left. Range 1 ends at 23,
  // so 25 leaves a gap where 24 would follow on.
  Sql("update prefer set medlveent21=25");
  TfrmPrefer form;
  Driver->Show(form);
  // Opening the form does not mark the stored value, so Save stays enabled and has to check the
  // ranges itself.
  EXPECT_FALSE(Yellow(form.edtMedlveent[2]));
  Enter(form.edtConumber, "TYPED");
  Driver->AnswerMessage(
      "The \"From\" months for the second and third lines must be equal to the prior \"To\" "
      "months plus 1 for medical leave entitlement");
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  // The refusal brings the leave page to the front and puts the focus in the first medical month,
  // while the typed company number stays in the form unsaved.
  EXPECT_EQ(form.pagCtrl->currentWidget(), form.tabOthers);
  EXPECT_EQ(QApplication::focusWidget(), form.edtMedlveent[0]);
  EXPECT_EQ(form.edtConumber->text(), "TYPED");
  Driver->Screenshot(&form, "leave ranges refused at save");
  EXPECT_NE(Prefer("conumber"), "TYPED");
  // Leaving the month field marks it by the month rule, so Cancel asks
  // nothing.
  Driver->Click(form.cmdCancel);
  EXPECT_TRUE(Yellow(form.edtMedlveent[0]));
  EXPECT_FALSE(form.isVisible());
}

TEST_F(PreferForm, AnEmployeeHeldElsewhereStopsTheChildReliefSaveWithTheFormOpen) {
  // E1 has two disabled children. E2 has one child of the first kind, and the row number returned
  // for E2 is what the other workstation will hold.
  AddRow("empdata", {{"eno", "E1"}, {"ename", "SITI"}, {"echilddis", "2"}});
  const int32_t held = AddRow("empdata", {{"eno", "E2"}, {"ename", "LIM"}, {"echildeqlt18", "1"}});
  // No refresh in this test gives 99, so finding it later means that the row was not refreshed.
  Sql("update empdata set enumchild=99, enumchildamt=99");
  THolder other;
  Hold(other, "empdata", held);
  TfrmPrefer form;
  Driver->Show(form);
  form.pagCtrl->setCurrentWidget(form.tabPcb);
  Enter(form.edtChild[4], "5");  // disabled children
  Enter(form.edtChild[0], "2");
  Driver->Screenshot(&form, "child multipliers changed");
  Driver->AnswerMessage("TOLVAN Engine Error");
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.edtChild[4]->text(), "5");
  EXPECT_EQ(Prefer("childdis"), "3");
  // E1 is not held, yet it keeps 99 and the stored multiplier stays 3. Settings and refresh share
  // one transaction, so the one held row undoes all of it.
  EXPECT_EQ(Value("select enumchild from empdata where eno='E1'"), "99");
  EXPECT_FALSE(Globals().gDataSaved);
  // With the row free, the same form saves again from the multipliers still typed in it.
  ASSERT_EQ(other.Process.Ask("release"), "ok");
  Driver->AnswerMessage(
      "Children equivalent count and eligible claim amounts for employees updated successfully");
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Prefer("childdis"), "5");
  // Two disabled children at multiplier 5 count as 10, and the amount comes to 20000, that is 2000
  // for each one counted. E2's single child at multiplier 2 counts as 2.
  EXPECT_EQ(Value("select enumchild from empdata where eno='E1'"), "10");
  EXPECT_EQ(Value("select enumchildamt from empdata where eno='E1'"), "20000");
  EXPECT_EQ(Value("select enumchild from empdata where eno='E2'"), "2");
}

TEST_F(PreferForm, ThePartEditorShowsARowHeldElsewhereAndItsSaveOutlivesACancel) {
  TfrmPrefer form;
  Driver->Show(form);
  form.pagCtrl->setCurrentWidget(form.tabOT);
  {
    THolder other;
    // Hold numbers rows from 1 and ClickRow from 0, so both mean the first part here.
    Hold(other, "epfctrl", 1);
    Driver->AnswerForm("TfrmEpfctrl", [&](QDialog& dialog) {
      auto& list = static_cast<TfrmEpfctrl&>(dialog);
      Driver->AnswerForm("TfrmEpfctrld", [&](QDialog& d) {
        auto& editor = static_cast<TfrmEpfctrld&>(d);
        EXPECT_TRUE(editor.isVisible());
        Driver->Screenshot(&editor, "row held by another workstation");
        Driver->Click(editor.cmdCancel);
      });
      // Pressing Change on the locked row brings up this message; the editor still opens to show
      // the row and is left by Cancel.
      Driver->AnswerMessage("TOLVAN Engine Error");
      Driver->ClickRow(list.grdEpfctrl, 0);
      Driver->Click(list.cmdChange);
      Driver->Click(list.cmdCancel);
    });
    Driver->Click(form.cmdCtrl);
    Reactivate(form);
  }
  // Field rules of the editor, then a Save the preferences' Cancel keeps.
  Driver->AnswerForm("TfrmEpfctrl", [&](QDialog& dialog) {
    auto& list = static_cast<TfrmEpfctrl&>(dialog);
    Driver->AnswerForm("TfrmEpfctrld", [&](QDialog& d) {
      auto& editor = static_cast<TfrmEpfctrld&>(d);
      // Each faulty entry is put right in the same field before the next field is tried, so Save
      // depends on the current field alone. The wage limit takes no percent sign. In the rates, 13
      // becomes 13% while 600 stays as typed.
      const std::pair<QWidget*, std::pair<const char*, const char*>> steps[] = {
          {editor.edtWagecutoff, {"5000%", "Field cannot have a percentage sign at the end"}},
          {editor.edtWagecutoff, {"4000.50", ""}},
          {editor.edtErrate4max,
           {"12a", "Field can only contain numbers, a dot and optionally, a percentage sign"}},
          {editor.edtErrate4max, {"-2%", "Value cannot be negative"}},
          {editor.edtErrate4max, {"600", ""}},
          {editor.edtErrate4bonuswage, {"", "Field cannot be blank"}},
          {editor.edtErrate4bonuswage, {"13", ""}},
      };
      for (const auto& [field, step] : steps) {
        Enter(field, step.first);
        EXPECT_EQ(field->toolTip().toStdString(), step.second) << step.first;
        EXPECT_EQ(editor.cmdOK->isEnabled(), *step.second == 0);
        if (*step.second != 0) Driver->Screenshot(&editor, QString("marked: ") + step.first);
      }
      EXPECT_EQ(editor.edtErrate4bonuswage->text(), "13%");
      Driver->Click(editor.cmdOK);
    });
    Driver->ClickRow(list.grdEpfctrl, 1);
    Driver->Click(list.cmdChange);
    Driver->Click(list.cmdCancel);
  });
  Driver->Click(form.cmdCtrl);
  // Drops the preferences only. The part was stored by the editor's own Save, outside the form's
  // transaction.
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Value("select wagecutoff from epfctrl where epfpart='B'"), "4000.50");
  EXPECT_EQ(Value("select errate4max from epfctrl where epfpart='B'"), "600");
  EXPECT_EQ(Value("select errate4bonuswage from epfctrl where epfpart='B'"), "13%");
}

TEST_F(PreferForm, TheRowIsHeldFromTheFirstShowToTheClose) {
  {
    TfrmPrefer form;
    Driver->Show(form);
    THolder other;
    ASSERT_TRUE(other.Process.Started());
    // Another process asks for the settings row while the form shows it; an answer other than "ok"
    // means that it did not get the lock.
    EXPECT_NE(other.Process.Ask("hold " + Folder + " prefer 1"), "ok");
    Driver->Click(form.cmdCancel);
    // The form object still exists here, so it is the closing that gives up the lock and not the
    // destructor.
    EXPECT_EQ(other.Process.Ask("hold " + Folder + " prefer 1"), "ok");
  }
  // Held elsewhere, the form says so and stays open to be closed.
  THolder other;
  Hold(other, "prefer", 1);
  TfrmPrefer form;
  // Set up before Show, because the form tries for the lock while it is being shown.
  Driver->AnswerMessage("TOLVAN Engine Error");
  Driver->Show(form);
  EXPECT_TRUE(form.isVisible());
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace lumen
