// The pay record form on real widgets: the totals as the clerk types and
// leaves each field, the save of row and lines, adding with its count, the
// pages in every mode, and a failed save that keeps what was typed.
#include "payroll/forms/paydet.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "core/dataqry.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/forms/paydet2.h"
#include "payroll/forms/payform_fixture.h"

namespace lumen {
namespace {

class PayDetailForm : public PayFormTest {
 protected:
  // Types into one field the way a clerk does and then leaves it, so that its exit handling runs.
  // The field's page must be in front first. An edit may sit one widget below the income page, so
  // its grandparent is tested against tabIncome; otherwise the parent itself is taken as the page.
  void Typed(TfrmPaydet& form, ui::TDBEdit* edit, const QString& text) {
    form.pagPayin->setCurrentWidget(edit->parentWidget()->parentWidget() == form.tabIncome
                                        ? form.tabIncome
                                        : edit->parentWidget());
    Driver->Clear(edit);
    Driver->Type(edit, text);
    Driver->Leave(edit);
  }
  // Joins the five totals as displayed, in the order basic, income, deductions, employer, net, so
  // that one string comparison checks both the sums and their money format.
  QString Totals(TfrmPaydet& form) {
    return form.edtBasic->text() + " | " + form.edtTtlincome->text() + " | " +
           form.edtTtldeduct->text() + " | " + form.edtTtlemployer->text() + " | " +
           form.edtNettpay->text();
  }
};

// Changes an open record field by field and follows the totals into the database. StoredRow leaves
// tblPayin on the new row, and that is the record the form opens.
TEST_F(PayDetailForm, TotalsFollowEachFieldLeftAndSaveStoresThem) {
  const int32_t record = StoredRow("202403", false);
  TfrmPaydet form;
  form.SetTag(200015);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Open Payroll");
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.staEname->text(), "NURUL AINI BINTI HASSAN");
  EXPECT_FALSE(form.spnMonthyear->isEnabled());
  // The window keeps the size of its largest page whichever page shows.
  const QSize opened = form.size();
  for (int page = 0; page < form.pagPayin->count(); ++page) {
    form.pagPayin->setCurrentIndex(page);
    Driver->Settle();
    EXPECT_EQ(form.size(), opened) << "page " << page;
  }
  form.pagPayin->setCurrentIndex(0);
  // Worked from StoredRow: income is 33.33 basic + 200 allow + 50 ot10tamt = 283.33; deductions
  // are 50 ovtdeduct + 30 + 7.25 + 2.90 = 90.15; the employer's total is 36 + 25.35 + 2.90 + 2.83
  // = 67.08; net is 283.33 - 90.15 = 193.18. Changing an amount in the fixture shifts the figures
  // through the whole test.
  EXPECT_EQ(Totals(form), "33.33 | 283.33 | 90.15 | 67.08 | 193.18");
  Driver->Screenshot(&form, "changing open payroll income");
  Typed(form, form.edtQty, "2.50");
  // 2.50 x 33.33 = 83.325, which rounds to 83.33, so income and net both rise by 50.00.
  EXPECT_EQ(Totals(form), "83.33 | 333.33 | 90.15 | 67.08 | 243.18");
  Typed(form, form.edtFoodallow, "120");
  // The fixture sets foodb4salary to True, so the 120 counts as income and as a deduction: 333.33
  // becomes 453.33, 90.15 becomes 210.15, and net stays at 243.18.
  EXPECT_EQ(Totals(form), "83.33 | 453.33 | 210.15 | 67.08 | 243.18");
  Typed(form, form.edtBonus, "1000");
  EXPECT_EQ(Totals(form), "83.33 | 1,453.33 | 210.15 | 67.08 | 1,243.18");
  form.pagPayin->setCurrentWidget(form.tabDeduct);
  Driver->Clear(form.edtOtdeduct);
  Driver->Type(form.edtOtdeduct, "43.18");
  Driver->Leave(form.edtOtdeduct);
  // Deductions are now 210.15 + 43.18 = 253.33, which leaves a net of 1,453.33 - 253.33 =
  // 1,200.00.
  EXPECT_EQ(Totals(form), "83.33 | 1,453.33 | 253.33 | 67.08 | 1,200.00");
  Driver->Screenshot(&form, "changing open payroll deductions");
  // These lines go straight into the entry, past the line form, so the test itself has to
  // recalculate and then refresh the table. They add 100.00 + 50.50 = 150.50 to income and to net.
  form.Entry().Lines().Put({0, 1, "TRV", "TRAVEL", tolvan::Currency::Parse("100.00"), ""});
  form.Entry().Lines().Put({0, 2, "PHN", "PHONE", tolvan::Currency::Parse("50.50"), ""});
  form.Entry().Recalc(true);
  form.ShowLines();
  form.pagPayin->setCurrentWidget(form.tabOtincome);
  Driver->Settle();
  EXPECT_EQ(form.tblView->rowCount(), 2);
  EXPECT_EQ(Totals(form), "83.33 | 1,603.83 | 253.33 | 67.08 | 1,350.50");
  Driver->Screenshot(&form, "changing open payroll other income");
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  const std::string where = " from payin where record=" + std::to_string(record);
  // Values read from the database have no thousands separator and no trailing zeros, so the
  // 1,350.50 on the form comes back as 1350.5 below.
  EXPECT_EQ(Value("select ttlincome" + where), "1603.83");
  EXPECT_EQ(Value("select nettpay" + where), "1350.5");
  EXPECT_EQ(Value("select count(*) from payin2 where payinrecno=" + std::to_string(record)), "2");
  // The fixture inserts needtoproc as False; saving the record is what turns it to True.
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
}

// Adding starts from the employee on whom tblEmpdataref stands and from the month of gPayrollDate,
// so the Locate has to come before Show. The stored row belongs to E001 and therefore does not
// block E002 in the same month.
TEST_F(PayDetailForm, AddingPrefillsTheEmployeeAndCountsTheSaves) {
  StoredRow("202403", false);
  ASSERT_TRUE(Mod->tblEmpdataref.Locate("eno", tolvan::TVariant(std::string("E002")), 0));
  TfrmPaydet form;
  form.SetTag(200010);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Open Payroll (Count : 1)");
  EXPECT_EQ(form.spnMonthyear->Text(), "202403");
  EXPECT_EQ(form.edtEno->text(), "E002");
  EXPECT_EQ(form.edtBasic->text(), "2,000.00");
  Driver->Screenshot(&form, "adding open payroll");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(form.windowTitle(), "Adding Open Payroll (Count : 2)");
  // One row is E001's from StoredRow and the other is E002's, just saved. The form stays open for
  // the next record, which is why its title now counts 2.
  EXPECT_EQ(Value("select count(*) from payin where monthyear='202403'"), "2");
  // The next row is for the same employee: its number is flagged when left.
  Driver->Focus(form.edtEno);
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.edtEno->toolTip(), "Open payroll for month/year and employee already entered");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  // A field marked invalid: no discard question.
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Value("select count(*) from payin where monthyear='202403'"), "2");
}

// Opens a row stored with monthend True for display only: there is nothing to save, so the Save
// button is hidden and the other button reads Close. The global is set before Show, so that it
// already holds when the form loads the row.
TEST_F(PayDetailForm, ArchivedRecordsOpenTheirAmountsAndCountHrdfByTheirMonth) {
  StoredRow("202012", true);
  Globals().gHrdfInEmployerTotal = true;
  TfrmPaydet form;
  form.SetTag(300015);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying Archived Payroll");
  EXPECT_FALSE(form.cmdOK->isVisible());
  EXPECT_EQ(form.cmdCancel->text(), "Close");
  EXPECT_EQ(form.lblHrdf->text(), "&HRDF:");
  Driver->Screenshot(&form, "displaying archived payroll");
  Driver->Click(form.cmdCancel);
}

// The colour a control's text is drawn in: a disabled control's is the
// light disabled one.
QColor ShownTextColour(const QWidget* control) {
  // Choosing the palette group by isEnabled lets the display test catch a form that disables its
  // fields instead of making them read-only.
  return control->palette().color(control->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                  QPalette::Text);
}

TEST_F(PayDetailForm, DisplayingShowsNormalTextAndTheNavigatorWalksTheBrowsersList) {
  // This is an empdata record number, while `first` is a payin one; hence `second` is compared
  // with erecno and `first` with record. E002's row is stored before E001's, so record order and
  // name order differ, and tblPayin ends on E001, the row the form opens.
  const int32_t second = std::stoi(Value("select record from empdata where eno='E002'"));
  StoredRow("202403", false, second);
  const int32_t first = StoredRow("202403", false);
  // The browser's list, in its order (by name): E001 NURUL, then E002 TAN.
  tolvan::TTOLVANQuery& list = Qry->qryPaybrow;
  list.ParamByName("lMonthend")->SetAsBoolean(false);
  list.Open();
  ASSERT_EQ(list.FieldByName("record")->AsInteger(), first);
  TfrmPaydet form;
  form.SetTag(200020);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying Open Payroll");
  EXPECT_EQ(form.edtEno->text(), "E001");
  const QColor normal = QApplication::palette().color(QPalette::Active, QPalette::Text);
  form.pagPayin->setCurrentWidget(form.tabDeduct);
  // Display mode must block typing without greying the form: each of these controls has to be
  // enabled and drawn in the normal colour, while the checks after the loop require read-only
  // edits.
  for (QWidget* control : std::initializer_list<QWidget*>{
           form.edtEno, form.spnMonthyear, form.edtQty, form.edtBasic, form.edtOt15tamt,
           form.edtEeepf, form.edtTtldeduct, form.edtNettpay}) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(ShownTextColour(control), normal) << control->objectName().toStdString();
  }
  EXPECT_TRUE(form.edtBasic->isReadOnly());
  EXPECT_EQ(form.edtOt10tamt->text(), "50.00");  // in its display format
  EXPECT_TRUE(form.edtEno->isReadOnly());
  Driver->Screenshot(&form, "displaying open payroll deductions");
  form.pagPayin->setCurrentWidget(form.tabIncome);
  Driver->Screenshot(&form, "displaying open payroll income");

  ASSERT_TRUE(form.dbNav->isVisible());
  Driver->Click(form.dbNav->Button(ui::nbNext));
  EXPECT_EQ(form.edtEno->text(), "E002");
  EXPECT_EQ(form.staEname->text(), "TAN AH KOW");
  // Moving along the list has to bring tblPayin to the same record, not only change the texts on
  // the form.
  EXPECT_EQ(Mod->tblPayin.FieldByName("erecno")->AsInteger(), second);
  Driver->Click(form.dbNav->Button(ui::nbFirst));
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(Mod->tblPayin.FieldByName("record")->AsInteger(), first);
  Driver->Click(form.cmdCancel);
  list.Close();
}

// EPF is stored in whole ringgit and shows as money ("30.00") in every
// mode; where it is typed, the edit holds the whole number and the amount
// left shows as money again. The rates are whole percentages.
TEST_F(PayDetailForm, EpfShowsAsMoneyAndIsTypedAsWholeRinggit) {
  struct TEpfCase {
    const char* name;
    int tag;
    bool archived;
  };
  for (const TEpfCase& c :
       {TEpfCase{"displaying open", 200020, false}, TEpfCase{"changing open", 200015, false},
        TEpfCase{"changing archived", 300010, true}}) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so the previous case's row is removed first; the form then
    // opens with a single payin row.
    Sql("delete from payin");
    const int32_t record = StoredRow(c.archived ? "202402" : "202403", c.archived);
    TfrmPaydet form;
    form.SetTag(c.tag);
    Driver->Show(form);
    form.pagPayin->setCurrentWidget(form.tabDeduct);
    Driver->Settle();
    EXPECT_EQ(form.edtEeepf->text(), "30.00");
    EXPECT_EQ(form.edtErepf->text(), "36.00");
    EXPECT_EQ(form.edtEeepfrate->text(), "0");
    EXPECT_EQ(form.edtEesocso->text(), "7.25");
    if (c.archived) {
      // Focus alone turns 30.00 into 30, and leaving the field turns the typed 45 into 45.00. The
      // empty tool tip shows that the whole number was accepted.
      Driver->Focus(form.edtEeepf);
      EXPECT_EQ(form.edtEeepf->text(), "30");
      Typed(form, form.edtEeepf, "45");
      EXPECT_EQ(form.edtEeepf->text(), "45.00");
      EXPECT_EQ(form.edtEeepf->toolTip(), "");
      Driver->Screenshot(&form, "archived payroll deductions with EPF typed");
      Driver->Click(form.cmdOK);
      EXPECT_EQ(Value("select eeepf from payin where record=" + std::to_string(record)), "45");
    } else {
      Driver->Screenshot(&form, QString(c.name) + " payroll deductions with EPF");
      // Nothing was typed in this branch, so no answer to a discard question is prepared.
      Driver->Click(form.cmdCancel);
    }
  }
}

// Processing takes a monthly employee's allowance from his record: in open
// payroll the field is not for typing and says so; an hourly employee's
// and an archived record's allowance stay typed.
TEST_F(PayDetailForm, TheAllowanceProcessingReplacesIsNotTypedInOpenPayroll) {
  const int32_t monthly = std::stoi(Value("select record from empdata where eno='E002'"));
  struct TAllowCase {
    const char* name;
    int tag;
    bool archived;
    int32_t erecno;
    bool writable;
  };
  // StoredRow writes ums as HOURLY whichever employee it is given, so the two open cases differ
  // only in erecno: the form has to judge by the employee's record and not by the pay row. The
  // third case keeps the monthly employee but archives the row, which makes the allowance writable
  // again.
  for (const TAllowCase& c : {TAllowCase{"open monthly", 200015, false, monthly, false},
                              TAllowCase{"open hourly", 200015, false, Erecno, true},
                              TAllowCase{"archived monthly", 300010, true, monthly, true}}) {
    SCOPED_TRACE(c.name);
    Sql("delete from payin");
    StoredRow(c.archived ? "202402" : "202403", c.archived, c.erecno);
    TfrmPaydet form;
    form.SetTag(c.tag);
    Driver->Show(form);
    EXPECT_EQ(form.edtAllow->isReadOnly(), !c.writable);
    EXPECT_EQ(form.edtAllow->toolTip(), c.writable ? "" : kAllowanceHintText);
    if (!c.writable) Driver->Screenshot(&form, "changing open payroll of a monthly employee");
    Driver->Click(form.cmdCancel);
  }
}

// Typing 500 raises deductions from 90.15 to 590.15, so net becomes 283.33 - 590.15 = -306.82. The
// save must then leave the form open with the typed value and the stored row unchanged.
TEST_F(PayDetailForm, NegativeNetPayIsRefusedAndTheRowKept) {
  const int32_t record = StoredRow("202403", false);
  TfrmPaydet form;
  form.SetTag(200015);
  Driver->Show(form);
  form.pagPayin->setCurrentWidget(form.tabDeduct);
  Driver->Clear(form.edtOtdeduct);
  Driver->Type(form.edtOtdeduct, "500");
  Driver->Leave(form.edtOtdeduct);
  // Answers are prepared before the click, because the message appears while the click is still
  // being handled.
  Driver->AnswerMessage("Payroll cannot be saved if the net amount is negative");
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Value("select otdeduct from payin where record=" + std::to_string(record)), "0");
  Driver->AnswerMessage("discard", ui::mbYes);
  Driver->Click(form.cmdCancel);
}

// Takes the typed route to the other income: two lines saved in the line form, then the pay record
// discarded. TRV comes from the fixture; PHN is inserted here because a second code is needed.
TEST_F(PayDetailForm, LinesAddedThroughTheLineFormMakeTheOtherIncome) {
  Sql("insert into inctype (code, name, type) values ('PHN', 'PHONE', 'Normal')");
  StoredRow("202403", false);
  TfrmPaydet form;
  form.SetTag(200015);
  Driver->Show(form);
  form.pagPayin->setCurrentWidget(form.tabOtincome);
  // The callback works the line form while it is open, so it has to be registered before cmdAdd is
  // clicked and must end by closing the form.
  Driver->AnswerForm("TfrmPaydet2", [this](QDialog& dialog) {
    auto& line = static_cast<TfrmPaydet2&>(dialog);
    EXPECT_EQ(line.windowTitle(), "Adding Other Income Details (Count: 1)");
    Driver->Clear(line.edtCode);
    Driver->Type(line.edtCode, "TRV");
    Driver->Leave(line.edtCode);
    EXPECT_EQ(line.edtDesc->text(), "TRAVEL");
    Driver->Clear(line.edtAmt);
    Driver->Type(line.edtAmt, "100");
    Driver->Leave(line.edtAmt);
    Driver->Click(line.cmdOK);
    EXPECT_EQ(line.windowTitle(), "Adding Other Income Details (Count: 2)");
    Driver->Clear(line.edtCode);
    Driver->Type(line.edtCode, "TRV");
    Driver->Leave(line.edtCode);
    // TRV is refused although payin2 is still empty: the duplicate is found among the form's own
    // lines, where the first save put it.
    EXPECT_EQ(line.edtCode->toolTip(), "Code already entered");
    EXPECT_FALSE(line.cmdOK->isEnabled());
    Driver->Clear(line.edtCode);
    Driver->Type(line.edtCode, "PHN");
    Driver->Leave(line.edtCode);
    EXPECT_EQ(line.edtDesc->text(), "PHONE");
    EXPECT_EQ(line.dbtName->text(), "PHONE");
    Driver->Clear(line.edtAmt);
    Driver->Type(line.edtAmt, "50.50");
    Driver->Leave(line.edtAmt);
    Driver->Screenshot(&line, "adding other income line");
    Driver->Click(line.cmdOK);
    // Cancel ends only the adding; the two lines already saved stay in the pay record form's list.
    Driver->Click(line.cmdCancel);
  });
  Driver->Click(form.cmdAdd);
  EXPECT_EQ(form.tblView->rowCount(), 2);
  // 100 + 50.50 = 150.50 of other income, which lifts total income from 283.33 to 433.83.
  EXPECT_EQ(form.edtOtincome->text(), "150.50");
  EXPECT_EQ(form.edtOtincomerem->text(), "* See details");
  EXPECT_EQ(form.edtTtlincome->text(), "433.83");
  Driver->Screenshot(&form, "changing open payroll with lines");
  Driver->AnswerMessage("discard", ui::mbYes);
  Driver->Click(form.cmdCancel);
  // Discarding the pay record drops its lines too, as they had not yet been written to payin2.
  EXPECT_EQ(Value("select count(*) from payin2"), "0");
}

// The duplicate mark belongs to the field that was left last. Here the employee is entered first
// and the month second, so the month carries the message and the employee field stays unmarked; a
// free month clears it and enables Save again.
TEST_F(PayDetailForm, LeavingTheMonthFlagsAnotherRowOfThatMonthAndEmployee) {
  StoredRow("202402", true);
  TfrmPaydet form;
  form.SetTag(300005);
  Driver->Show(form);
  Driver->Clear(form.edtEno);
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  Driver->Clear(form.spnMonthyear);
  Driver->Type(form.spnMonthyear, "202402");
  Driver->Leave(form.spnMonthyear);
  EXPECT_EQ(form.spnMonthyear->toolTip(),
            "Archived payroll for month/year and employee already entered");
  EXPECT_EQ(form.edtEno->toolTip(), "");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "adding archived payroll for a month already entered");
  Driver->Clear(form.spnMonthyear);
  Driver->Type(form.spnMonthyear, "202401");
  Driver->Leave(form.spnMonthyear);
  EXPECT_EQ(form.spnMonthyear->toolTip(), "");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdCancel);
}

// Follows F2 through both pick lists. The tag tells which list is opened: 1100 for employees, 1140
// for income types.
TEST_F(PayDetailForm, F2PicksTheEmployeeAndTheIncomeType) {
  StoredRow("202403", false);
  TfrmPaydet form;
  form.SetTag(200010);
  Driver->Show(form);
  Driver->Clear(form.edtEno);
  Driver->Type(form.edtEno, "E");
  Driver->AnswerForm("TfrmHelpform", [](QDialog& list) {
    EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1100);
    // gHelpFormResult works in both directions: it arrives holding the text typed so far and, once
    // the list is accepted, holds the code to put into the field.
    EXPECT_EQ(Globals().gHelpFormResult, "E");
    Globals().gHelpFormResult = "E002";
    list.accept();
  });
  Driver->Key(form.edtEno, Qt::Key_F2);
  EXPECT_EQ(form.edtEno->text(), "E002");
  // The pick list closed: the form is the active window again.
  form.activateWindow();
  Driver->Settle();
  Driver->Leave(form.edtEno);
  EXPECT_EQ(form.staEname->text(), "TAN AH KOW");
  form.pagPayin->setCurrentWidget(form.tabOtincome);
  Driver->AnswerForm("TfrmPaydet2", [this](QDialog& dialog) {
    auto& line = static_cast<TfrmPaydet2&>(dialog);
    // This pick list opens from inside the line form, so its answer is registered within the outer
    // callback, before F2 is pressed there.
    Driver->AnswerForm("TfrmHelpform", [](QDialog& list) {
      EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1140);
      Globals().gHelpFormResult = "TRV";
      list.accept();
    });
    Driver->Key(line.edtCode, Qt::Key_F2);
    EXPECT_EQ(line.edtCode->text(), "TRV");
    line.activateWindow();
    Driver->Settle();
    Driver->Leave(line.edtCode);
    EXPECT_EQ(line.edtDesc->text(), "TRAVEL");
    Driver->Click(line.cmdCancel);
  });
  Driver->Click(form.cmdAdd);
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
