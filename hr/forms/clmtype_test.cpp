// The claim types browser on a company database: both lists with a branch
// employee in lime and the employees following the type; nothing done
// without a type or an employee; Get All once, behind the branch question;
// types in use kept; Allow both ways; types added through the real type
// form; entitlements through the real entitlement form; the keys; and the
// writes that meet a row held by another workstation, which change nothing
// and leave the list usable.
#include "hr/forms/clmtype.h"

#include <gtest/gtest.h>

#include <QHeaderView>

#include "core/forms/gridstyles.h"

#include "hr/forms/claimtype_formfixture.h"
#include "hr/forms/clmempd.h"
#include "hr/forms/clmtyped.h"

namespace lumen {
namespace {

// These are the opening sentences of the browser's messages; the advice to retry that follows them
// is left out of the comparison.
constexpr const char* kProcessFailed = "The process could not be carried out at this time.";
constexpr const char* kDeleteFailed = "This record could not be deleted at this time.";

class ClaimTypeBrowser : public ClaimTypeFormTest {
 protected:
  // Reads the row the shared query stands on, so these checks follow the cursor that the form's
  // handlers act on, not what the grid draws.
  std::string Current(tolvan::TTOLVANQuery& list, const char* field) {
    return list.FieldByName(field)->AsString();
  }
  std::string CurrentType() { return Current(Qry->qryClmtype, "code"); }
  std::string CurrentEmployee() { return Current(Qry->qryClmemp, "eno"); }
  int Rows(ui::TDBGrid* grid) { return grid->model()->rowCount(); }
  QString Header(ui::TDBGrid* grid, int column) {
    return grid->model()->headerData(column, Qt::Horizontal).toString();
  }
  void ShowOn(TfrmClmtype& form, const std::string& code) {
    Driver->Show(form);
    // Moving the cursor sets off the form's scroll hook, which loads the employees of that type;
    // settling lets pending events finish before a test goes on.
    ASSERT_TRUE(Qry->qryClmtype.Locate("code", tolvan::TVariant(code), 0));
    Driver->Settle();
  }
  // The employee list and every control of it usable.
  void ExpectEmployeeListUsable(TfrmClmtype& form) {
    EXPECT_TRUE(Qry->qryClmemp.Active());
    // The casts give the list one element type, as the grid and the buttons are of different
    // classes.
    for (QWidget* control :
         {static_cast<QWidget*>(form.tblViewclmemp), static_cast<QWidget*>(form.cmdGetemp),
          static_cast<QWidget*>(form.cmdAllowemp), static_cast<QWidget*>(form.cmdDeleteemp),
          static_cast<QWidget*>(form.cmdRememp)})
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
};

TEST_F(ClaimTypeBrowser, ListsTheTypesAndTheEmployeesOfTheCurrentOne) {
  TfrmClmtype form;
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Manage Claim Types");
  EXPECT_EQ(Header(form.tblViewclmtype, 0), "Code");
  EXPECT_EQ(Header(form.tblViewclmtype, 1), "Name");
  EXPECT_EQ(Header(form.tblViewclmemp, 0), "Emp. No.");
  EXPECT_EQ(Header(form.tblViewclmemp, 1), "Employee Name");
  EXPECT_EQ(Header(form.tblViewclmemp, 2), "Allow");
  EXPECT_TRUE(form.tblViewclmemp->isColumnHidden(3));
  // The types are listed by code, so MEALS comes before TRAVEL and is the current one on opening.
  EXPECT_EQ(CurrentType(), "MEALS");
  EXPECT_EQ(Rows(form.tblViewclmtype), 2);
  EXPECT_EQ(Rows(form.tblViewclmemp), 0);
  EXPECT_TRUE(form.tblViewclmtype->hasFocus());
  Driver->Screenshot(&form, "a type with no employees");
  // With no employee listed only Get All and A&dd have something to do.
  for (ui::TButton* button :
       {form.cmdChangeemp, form.cmdDispemp, form.cmdDeleteemp, form.cmdAllowemp, form.cmdRememp})
    Driver->Click(button);
  // The codes record each access request. None here means that the handlers stopped at the missing
  // employee, before asking for access.
  EXPECT_TRUE(Access->Codes.empty());

  // A click on the other type is enough to bring in its employees; no button is pressed.
  Driver->ClickRow(form.tblViewclmtype, 1);
  EXPECT_EQ(CurrentType(), "TRAVEL");
  ASSERT_EQ(Rows(form.tblViewclmemp), 2);
  EXPECT_EQ(CurrentEmployee(), "E1");
  const QAbstractItemModel& rows = *form.tblViewclmemp->model();
  EXPECT_EQ(rows.data(rows.index(0, 2), Qt::CheckStateRole).toInt(), Qt::Checked);
  // The branch employee's row in lime, the other in the alternating style.
  ui::TRowStyle lime;
  // The expected colour comes from the same style function the form uses, so the test holds if the
  // shade of that style is changed.
  ApplyGridStyle("LimeOnBlack", form.palette().color(QPalette::WindowText), lime);
  EXPECT_EQ(rows.data(rows.index(1, 0), Qt::BackgroundRole).value<QColor>(), lime.Background);
  // An employee of no branch gets no background of its own from the style.
  EXPECT_FALSE(rows.data(rows.index(0, 0), Qt::BackgroundRole).isValid());
  Driver->Screenshot(&form, "a type with a branch employee in lime");
  Driver->Click(form.cmdCancel);
  // Closing the form must also close the type list it opened.
  EXPECT_FALSE(Qry->qryClmtype.Active());
  EXPECT_TRUE(Access->Codes.empty());
}

TEST_F(ClaimTypeBrowser, WithoutATypeOrAnEmployeeTheEmployeeButtonsDoNothing) {
  // The entitlements go before the types they refer to, and this runs before the form reads either
  // list.
  Sql("delete from clmtype2; delete from clmtype");
  TfrmClmtype form;
  Driver->Show(form);
  EXPECT_EQ(Rows(form.tblViewclmtype), 0);
  EXPECT_EQ(Rows(form.tblViewclmemp), 0);
  Driver->Screenshot(&form, "no claim types");
  for (ui::TButton* button :
       {form.cmdGetemp, form.cmdAddemp, form.cmdChangeemp, form.cmdDispemp, form.cmdDeleteemp,
        form.cmdAllowemp, form.cmdRememp, form.cmdChangeclmtype, form.cmdDeleteclmtype})
    Driver->Click(button);
  // None of the nine buttons may get as far as an access check without a type.
  EXPECT_TRUE(Access->Codes.empty());
  EXPECT_EQ(Entitled(), "0");

  // A type can still be added.
  Driver->AnswerForm("TfrmClmtyped", [](QDialog& typeForm) { typeForm.reject(); });
  Driver->Click(form.cmdAddclmtype);
  EXPECT_EQ(Access->Codes, std::vector<int32_t>{600105});
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimTypeBrowser, GetAllEntitlesEachEmployeeOnceAfterTheBranchQuestion) {
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  // The list holds the branch employee E3.
  Driver->AnswerMessage("Retrieval of branch employees may be overwritten", ui::mbNo);
  Driver->Click(form.cmdGetemp);
  // A No to the branch question ends the action before access is asked for, and the two
  // entitlements stay.
  EXPECT_TRUE(Access->Codes.empty());
  EXPECT_EQ(Entitled(), "2");

  // The second run shows that employees already entitled are passed over: the count is 3 after
  // both. E3 remains listed, so the question comes up each time.
  for (int run = 0; run < 2; ++run) {
    Driver->AnswerMessage("Retrieval of branch employees may be overwritten", ui::mbYes);
    Driver->Click(form.cmdGetemp);
    EXPECT_EQ(Entitled(), "3") << "run " << run;
    EXPECT_EQ(Rows(form.tblViewclmemp), 3);
    EXPECT_TRUE(form.tblViewclmemp->hasFocus());
  }
  // Rows made by Get All are allowed and without limits, just like those that were there.
  EXPECT_EQ(Entitled("allow and maxperclaim=999999 and maxperyear=999999"), "3");
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600125, 600125}));

  // A type without branch employees asks nothing.
  Driver->ClickRow(form.tblViewclmtype, 0);
  ASSERT_EQ(CurrentType(), "MEALS");
  Driver->Click(form.cmdGetemp);
  EXPECT_EQ(Rows(form.tblViewclmemp), 3);
  // Three for Travel and three for Meals. No answer is prepared for this click because Meals has
  // no branch employee to ask about.
  EXPECT_EQ(Entitled(), "6");
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimTypeBrowser, ATypeInUseIsKeptAndAFreeOneDeleted) {
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  // The entitlements of E1 and E3 are what keeps the type in use at first.
  Driver->AnswerMessage("This record cannot be deleted because it is being used");
  Driver->Click(form.cmdDeleteclmtype);
  EXPECT_TRUE(Access->Codes.empty());

  // Replaces the entitlements by a claim, to show that claims alone also keep a type in use. The
  // test changes the tables behind the open form, so the check has to look at the database and not
  // at the list.
  Sql("delete from clmtype2; insert into claim (clmrecno, erecno, amt) values (" +
      std::to_string(Travel) + ", 1, 5)");
  Driver->AnswerMessage("This record cannot be deleted because it is being used");
  Driver->Click(form.cmdDeleteclmtype);
  EXPECT_EQ(Value("select count(*) from clmtype"), "2");

  // MEALS has neither entitlements nor claims, so it gets as far as the question.
  Driver->ClickRow(form.tblViewclmtype, 0);
  Driver->AnswerMessage("Are you sure you want to delete this claim type?", ui::mbNo);
  Driver->Click(form.cmdDeleteclmtype);
  EXPECT_EQ(Value("select count(*) from clmtype"), "2");
  Driver->AnswerMessage("Are you sure you want to delete this claim type?", ui::mbYes);
  Driver->Click(form.cmdDeleteclmtype);
  EXPECT_EQ(Value("select code from clmtype"), "TRAVEL");
  EXPECT_EQ(Rows(form.tblViewclmtype), 1);
  // With the first row gone, the list stands on the row that followed it.
  EXPECT_EQ(CurrentType(), "TRAVEL");
  // Two requests, one for the No and one for the Yes. Access is checked before the question, and
  // the two refusals for use come before either.
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600120, 600120}));
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimTypeBrowser, AllowAsksWhatTheRowIsAndTurnsIt) {
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  // A condition on E1's row, so the checks below do not depend on the state of other employees.
  const std::string ali = "record=" + std::to_string(Entitlement("E1"));
  Driver->AnswerMessage("currently ALLOWED to make claims. Do you wish to DISALLOW it?", ui::mbNo);
  Driver->Click(form.cmdAllowemp);
  EXPECT_EQ(Entitled(ali + " and allow"), "1");
  Driver->AnswerMessage("currently ALLOWED to make claims. Do you wish to DISALLOW it?", ui::mbYes);
  Driver->Click(form.cmdAllowemp);
  EXPECT_EQ(Entitled(ali + " and not allow"), "1");
  // The list is read again after the write but has to come back to the same employee.
  EXPECT_EQ(CurrentEmployee(), "E1");
  // Read from the list rather than the table, which shows that the reload brought in the new
  // value.
  EXPECT_EQ(Current(Qry->qryClmemp, "allow"), "False");
  Driver->Screenshot(&form, "an employee not allowed");
  // The question is worded from the row as it now stands, so the same button offers the opposite
  // action.
  Driver->AnswerMessage("currently NOT ALLOWED to make claims. Do you wish to ALLOW it?",
                        ui::mbYes);
  Driver->Click(form.cmdAllowemp);
  EXPECT_EQ(Entitled(ali + " and allow"), "1");

  // A branch row is asked about with the caution line.
  Driver->ClickRow(form.tblViewclmemp, 1);
  ASSERT_EQ(CurrentEmployee(), "E3");
  Driver->AnswerMessage("(CAUTION! Deleted branch records can be restored by imported data)",
                        ui::mbNo);
  Driver->Click(form.cmdAllowemp);
  // The No leaves both employees allowed: E1, turned back on above, and E3.
  EXPECT_EQ(Entitled("allow"), "2");
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimTypeBrowser, AllowOnARowDeletedElsewhereSaysSoAndReadsTheListAgain) {
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  // Deleted behind the form's back: the list still shows E1, so the question comes up and only the
  // write finds the row gone.
  Sql("delete from clmtype2 where record=" + std::to_string(Entitlement("E1")));
  Driver->AnswerMessage("Do you wish to DISALLOW it?", ui::mbYes);
  // Prepared second because it appears second; the warning follows the Yes to the question.
  Driver->AnswerMessage(kRecordDeletedText);
  Driver->Click(form.cmdAllowemp);
  EXPECT_EQ(Rows(form.tblViewclmemp), 1);
  // E1 can no longer be found, so the reload falls back to the first row left.
  EXPECT_EQ(CurrentEmployee(), "E3");
  EXPECT_EQ(Entitled("allow"), "1");
  ExpectEmployeeListUsable(form);
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimTypeBrowser, TwoTypesAddedInOneOpeningReloadTheListOnItsFirstRow) {
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  // Must be set before the button is clicked, since the click does not return until the modal form
  // is closed.
  Driver->AnswerForm("TfrmClmtyped", [this](QDialog& dialog) {
    auto& typeForm = static_cast<TfrmClmtyped&>(dialog);
    EXPECT_EQ(typeForm.Tag(), 600105);
    for (const char* code : {"parking", "TOLL"}) {
      Driver->Clear(typeForm.edtCode);
      Driver->Type(typeForm.edtCode, code);
      Driver->Clear(typeForm.edtName);
      Driver->Type(typeForm.edtName, QString(code) + " fees");
      Driver->Click(typeForm.cmdOK);
    }
    // Two types have been saved, and the count includes the one about to be entered.
    EXPECT_EQ(typeForm.windowTitle(), "Adding Claim Types (Count: 3)");
    Driver->Click(typeForm.cmdCancel);
  });
  Driver->Click(form.cmdAddclmtype);
  // The code was typed in small letters and is stored in capitals, whereas the name is stored as
  // typed.
  EXPECT_EQ(Value("select name from clmtype where code='PARKING'"), "parking fees");
  EXPECT_EQ(Rows(form.tblViewclmtype), 4);
  // After adding, the list goes to its first row and not to a new type. MEALS has no employees,
  // which also shows that the right-hand list followed.
  EXPECT_EQ(CurrentType(), "MEALS");
  EXPECT_EQ(Rows(form.tblViewclmemp), 0);

  // Changing stays on the type changed.
  Driver->ClickRow(form.tblViewclmtype, 3);
  ASSERT_EQ(CurrentType(), "TRAVEL");
  Driver->AnswerForm("TfrmClmtyped", [this](QDialog& dialog) {
    auto& typeForm = static_cast<TfrmClmtyped&>(dialog);
    EXPECT_EQ(typeForm.Tag(), 600110);
    Driver->Clear(typeForm.edtName);
    Driver->Type(typeForm.edtName, "Travel and lodging");
    Driver->Click(typeForm.cmdOK);
  });
  Driver->Click(form.cmdChangeclmtype);
  EXPECT_EQ(Value("select name from clmtype where code='TRAVEL'"), "Travel and lodging");
  EXPECT_EQ(CurrentType(), "TRAVEL");
  // The employees are read again along with the types and still belong to the changed one.
  EXPECT_EQ(Rows(form.tblViewclmemp), 2);
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600105, 600110}));
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimTypeBrowser, EntitlementsAddedAndChangedThroughTheirForm) {
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  Driver->AnswerForm("TfrmClmempd", [this](QDialog& dialog) {
    auto& entitlement = static_cast<TfrmClmempd&>(dialog);
    EXPECT_EQ(entitlement.Tag(), 600135);
    Driver->Type(entitlement.edtEno, "e2");
    // Leaving the field runs the employee check before the maximum is typed.
    Driver->Leave(entitlement.edtEno);
    Driver->Clear(entitlement.edtMaxperclaim);
    Driver->Type(entitlement.edtMaxperclaim, "50");
    Driver->Click(entitlement.cmdOK);
    Driver->Click(entitlement.cmdCancel);
  });
  Driver->Click(form.cmdAddemp);
  EXPECT_EQ(Rows(form.tblViewclmemp), 3);
  // Unlike the type list, this one goes to the entitlement just saved, found by the record number
  // the form reported.
  EXPECT_EQ(CurrentEmployee(), "E2");
  EXPECT_EQ(
      Value("select maxperclaim from clmtype2 where record=" + std::to_string(Entitlement("E2"))),
      "50");

  Driver->AnswerForm("TfrmClmempd", [this](QDialog& dialog) {
    auto& entitlement = static_cast<TfrmClmempd&>(dialog);
    EXPECT_EQ(entitlement.Tag(), 600140);
    Driver->Clear(entitlement.edtMaxperclaim);
    Driver->Type(entitlement.edtMaxperclaim, "40");
    Driver->Click(entitlement.cmdOK);
  });
  // Return on the grid has to do the same as the Change button. Saving a change closes the form,
  // so no Cancel is needed here.
  Driver->Key(form.tblViewclmemp, Qt::Key_Return);
  EXPECT_EQ(CurrentEmployee(), "E2");
  EXPECT_EQ(
      Value("select maxperclaim from clmtype2 where record=" + std::to_string(Entitlement("E2"))),
      "40");

  Driver->AnswerForm("TfrmClmempd", [](QDialog& dialog) {
    EXPECT_EQ(static_cast<ui::TForm&>(dialog).Tag(), 600145);
    dialog.reject();
  });
  Driver->Click(form.cmdDispemp);

  // Branch employees' entitlements are not changed here.
  Driver->ClickRow(form.tblViewclmemp, 2);
  ASSERT_EQ(CurrentEmployee(), "E3");
  Driver->AnswerMessage("Changes cannot be made to branch employees");
  Driver->DoubleClickRow(form.tblViewclmemp, 2);
  // The double-click on E3 leaves no second 600140, because branch employees are refused before
  // access is checked.
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600135, 600140, 600145}));
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimTypeBrowser, KeysRunTheButtonsOfTheirGrid) {
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  Driver->AnswerForm("TfrmClmtyped", [](QDialog& dialog) {
    EXPECT_EQ(static_cast<ui::TForm&>(dialog).Tag(), 600110);
    dialog.reject();
  });
  Driver->Key(form.tblViewclmtype, Qt::Key_Return);
  Driver->AnswerMessage("This record cannot be deleted because it is being used");
  // The same key deletes a type or an employee depending on the grid that has the focus. Here it
  // meets the rule for types in use.
  Driver->Key(form.tblViewclmtype, Qt::Key_Delete);
  Driver->AnswerMessage("Are you sure you want to delete this employee for the claim type?",
                        ui::mbYes);
  Driver->Key(form.tblViewclmemp, Qt::Key_Delete);
  EXPECT_EQ(Entitled(), "1");
  EXPECT_EQ(Rows(form.tblViewclmemp), 1);
  // E1 was the current row and is gone, so the list moves on to the next one.
  EXPECT_EQ(CurrentEmployee(), "E3");
  Driver->Key(form.tblViewclmemp, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  // The attempt on the type adds no 600120, as a type in use is refused before access is asked
  // for.
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600110, 600150}));
}

TEST_F(ClaimTypeBrowser, RefusedAccessOpensAndChangesNothing) {
  // Access requests are still recorded when refused, so the test can tell that the buttons did
  // reach the check.
  Access->Grant = false;
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  // Deleting a type is left out because TRAVEL is in use, and that refusal would come before the
  // access check.
  for (ui::TButton* button :
       {form.cmdAddclmtype, form.cmdChangeclmtype, form.cmdAddemp, form.cmdChangeemp,
        form.cmdDispemp, form.cmdDeleteemp, form.cmdAllowemp, form.cmdRememp})
    Driver->Click(button);
  Driver->AnswerMessage("Retrieval of branch employees may be overwritten", ui::mbYes);
  Driver->Click(form.cmdGetemp);
  // Eight buttons in the loop and Get All, with one request apiece.
  EXPECT_EQ(Access->Codes.size(), 9u);
  EXPECT_EQ(Value("select count(*) from clmtype"), "2");
  EXPECT_EQ(Entitled(), "2");
  Driver->Click(form.cmdCancel);
}

// Another workstation holds E1's entitlement: each write fails whole with
// its warning, nothing changes, and the list is read again and usable.
struct THeldCase {
  const char* Name;
  const char* Question;
  const char* Warning;
  // A pointer to a member lets the table name a button before there is a form; each test applies
  // it to its own form.
  ui::TButton* TfrmClmtype::*Button;
};

class HeldEntitlement : public ClaimTypeBrowser, public ::testing::WithParamInterface<THeldCase> {};

TEST_P(HeldEntitlement, WarnsChangesNothingAndLeavesTheListUsable) {
  const THeldCase& c = GetParam();
  TfrmClmtype form;
  ShowOn(form, "TRAVEL");
  // Only E1 is locked. Remove All must therefore fail for E3 as well, which the counts below
  // check.
  HoldLock("clmtype2", Entitlement("E1"));
  Driver->AnswerMessage(c.Question, ui::mbYes);
  // Prepared after the answer to the question because the messages appear in that order.
  Driver->AnswerMessage(c.Warning);
  Driver->Click(form.*c.Button);
  EXPECT_EQ(Entitled(), "2");
  EXPECT_EQ(Entitled("allow"), "2");
  EXPECT_EQ(Rows(form.tblViewclmemp), 2);
  // A failed write returns the list to the row it was tried on, so the user can retry at once.
  EXPECT_EQ(CurrentEmployee(), "E1");
  ExpectEmployeeListUsable(form);
  Driver->Screenshot(&form, QString("after a failed ") + c.Name);
  // The second attempt shows that the lock alone stood in the way and that the form needs no
  // reopening.
  ReleaseLock();
  Driver->AnswerMessage(c.Question, ui::mbYes);
  Driver->Click(form.*c.Button);
  // The two counts are joined as text, and "22" is the untouched state. Remove All gives "00",
  // Allow gives "21" and Delete gives "11", so one check serves all three cases.
  EXPECT_NE(Entitled() + Entitled("allow"), "22");
  Driver->Click(form.cmdCancel);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, HeldEntitlement,
    ::testing::Values(
        THeldCase{"RemoveAll", "Are you sure you want to remove all employees for this claim type?",
                  kProcessFailed, &TfrmClmtype::cmdRememp},
        THeldCase{"Allow", "Do you wish to DISALLOW it?", kProcessFailed,
                  &TfrmClmtype::cmdAllowemp},
        THeldCase{"Delete", "Are you sure you want to delete this employee for the claim type?",
                  kDeleteFailed, &TfrmClmtype::cmdDeleteemp}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace lumen
