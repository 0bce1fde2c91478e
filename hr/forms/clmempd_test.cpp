// The entitlement form: a new entitlement allowed with no limits, the
// maxima rules as a table of typed values, the employee rules, F2, several
// added in one opening posted into the browser's list, an employee stored
// elsewhere meanwhile refused at Save with the employee's message, a row
// held elsewhere, and the displaying mode.
#include "hr/forms/clmempd.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "hr/claimtypes.h"
#include "hr/forms/claimtype_formfixture.h"
#include "hr/forms/hrforms.h"

namespace lumen {
namespace {

// Compared with the tool tip character for character, so a change of the form's wording must be
// made here too.
constexpr const char* kOrder = "Maximum amounts are not in sequence from small to big";

class EntitlementForm : public ClaimTypeFormTest {
 protected:
  void SetUp() override {
    ClaimTypeFormTest::SetUp();
    RegisterHrForms();
  }
  // The order runs from the smallest period to the largest. Its indexes 0 to 4 are what the
  // table's Steps and Hints refer to, and StoredMaxima reads the columns in the same order.
  std::array<ui::TDBEdit*, 5> Maxima(TfrmClmempd& form) {
    return {form.edtMaxperclaim, form.edtMaxperday, form.edtMaxperweek, form.edtMaxpermonth,
            form.edtMaxperyear};
  }
  // The stored maxima of employee `eno` for TRAVEL, joined by ",".
  std::string StoredMaxima(const std::string& eno) {
    std::string joined;
    for (const char* field :
         {"maxperclaim", "maxperday", "maxperweek", "maxpermonth", "maxperyear"}) {
      // The comma goes in front of a value once something is joined, so the result has no leading
      // or trailing comma. The values are read from the table, not from the form.
      joined += (joined.empty() ? "" : ",") +
                Value(std::string("select ") + field +
                      " from clmtype2 where record=" + std::to_string(Entitlement(eno)));
    }
    return joined;
  }
};

TEST_F(EntitlementForm, ANewEntitlementIsAllowedWithNoLimits) {
  OpenLists("TRAVEL");
  TfrmClmempd form;
  form.SetTag(600135);
  Driver->Show(form);
  // The count is that of the entitlement being entered, not of those saved: it is 1 before the
  // first Save and 3 after two.
  EXPECT_EQ(form.windowTitle(), "Adding Employees For Claim Type \"Travelling\" (Count: 1)");
  EXPECT_TRUE(form.edtEno->hasFocus());
  EXPECT_EQ(form.edtEno->text(), "");
  EXPECT_TRUE(form.chkAllow->isChecked());
  // An untouched maximum shows 999,999, which stands for no limit; the separator belongs to the
  // display, and 999999 is what gets stored.
  for (ui::TDBEdit* edit : Maxima(form)) EXPECT_EQ(edit->text(), "999,999");
  EXPECT_FALSE(form.dbNav->isVisible());
  Driver->Screenshot(&form, "adding an entitlement");
  // The number is typed in lower case to show that leaving the field turns it to capitals and
  // looks up the name.
  Retype(form.edtEno, "e2");
  EXPECT_EQ(form.edtEno->text(), "E2");
  EXPECT_EQ(form.dbtEname->text(), "BALA");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(StoredMaxima("E2"), "999999,999999,999999,999999,999999");
  // E1 and E3 were entitled and allowed beforehand, so the new E2 makes three.
  EXPECT_EQ(Entitled("allow"), "3");
  // Saving while adding keeps the form open for the next employee, hence the separate close.
  Driver->Click(form.cmdCancel);
}

// Each step clears a maximum, types its text (none: left empty) and
// leaves it; then the five fields' marks and, when Save is open, what it
// stores.
struct TMaximaCase {
  const char* Name;
  // Pairs of an index into Maxima and the text to type, carried out in order; the order matters
  // because the mark goes to the field left last.
  std::vector<std::pair<int, const char*>> Steps;
  // One expected tool tip per field by the same index; an empty one means the field carries no
  // mark.
  std::array<const char*, 5> Hints;
  const char* Stored;  // empty: Save stays disabled
};

class EntitlementMaxima : public EntitlementForm,
                          public ::testing::WithParamInterface<TMaximaCase> {};

TEST_P(EntitlementMaxima, AreCheckedOnLeavingAndStoredWhole) {
  const TMaximaCase& c = GetParam();
  // The list has to stand on E1, because the changing mode edits the row the list is on.
  OpenLists("TRAVEL", "E1");
  TfrmClmempd form;
  form.SetTag(600140);
  Driver->Show(form);
  const auto maxima = Maxima(form);
  for (const auto& [field, text] : c.Steps) Retype(maxima[static_cast<size_t>(field)], text);
  for (size_t i = 0; i < maxima.size(); ++i)
    EXPECT_EQ(maxima[i]->toolTip().toStdString(), c.Hints[i]) << "field " << i;
  // The first character of an empty string is the terminating zero, so this expects Save to be
  // enabled just when the case names stored values.
  EXPECT_EQ(form.cmdOK->isEnabled(), *c.Stored != 0);
  if (*c.Stored == 0) {
    Driver->Screenshot(&form, QString("maxima refused: ") + c.Name);
    Driver->Click(form.cmdCancel);
    // A refused entry must leave the row as it was, with no limit in all five columns.
    EXPECT_EQ(StoredMaxima("E1"), "999999,999999,999999,999999,999999");
    return;
  }
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(StoredMaxima("E1"), c.Stored);
}

// A maximum of 999999 is left out of the comparison. With 50 per claim, no limit per day and 40
// per week, the 40 is held against the 50 and marked, though its direct neighbour is unlimited;
// likewise 100 per day passes beside an unlimited claim. Equal amounts pass. With 500 then 300 the
// second field is marked, and lowering the first to 100 clears that mark although the second field
// was not visited again. Emptying a field puts 999999 back.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntitlementMaxima,
    ::testing::Values(
        TMaximaCase{"EmptiedTakesNoLimit",
                    {{2, ""}},
                    {"", "", "", "", ""},
                    "999999,999999,999999,999999,999999"},
        TMaximaCase{"PerClaimOverPerDay", {{1, "300"}, {0, "500"}}, {kOrder, "", "", "", ""}, ""},
        TMaximaCase{"PerDayUnderPerClaim", {{0, "500"}, {1, "300"}}, {"", kOrder, "", "", ""}, ""},
        TMaximaCase{"EqualPass",
                    {{0, "300"}, {1, "300"}},
                    {"", "", "", "", ""},
                    "300,300,999999,999999,999999"},
        TMaximaCase{"CorrectingClearsEveryMark",
                    {{0, "500"}, {1, "300"}, {0, "100"}},
                    {"", "", "", "", ""},
                    "100,300,999999,999999,999999"},
        TMaximaCase{"Negative", {{3, "-5"}}, {"", "", "", "Value cannot be negative", ""}, ""},
        TMaximaCase{"ADayLimitAlone",
                    {{1, "100"}},
                    {"", "", "", "", ""},
                    "999999,100,999999,999999,999999"},
        TMaximaCase{
            "NoLimitBetweenLimitsOutOfOrder", {{0, "50"}, {2, "40"}}, {"", "", kOrder, "", ""}, ""},
        TMaximaCase{"LimitsOfTheIssue",
                    {{0, "50"}, {1, "100"}, {2, "150"}, {3, "180"}},
                    {"", "", "", "", ""},
                    "50,100,150,180,999999"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TEmployeeCase {
  const char* Name;
  // 600135 opens the form for adding and 600140 for changing the row the list stands on.
  int Tag;
  const char* Typed;
  // Empty when the employee is accepted, in which case Save must be enabled.
  const char* Hint;
  const char* Shown;  // the name shown beside the number
};

class EntitlementEmployees : public EntitlementForm,
                             public ::testing::WithParamInterface<TEmployeeCase> {};

TEST_P(EntitlementEmployees, AreCheckedOnLeaving) {
  const TEmployeeCase& c = GetParam();
  OpenLists("TRAVEL", "E1");
  TfrmClmempd form;
  form.SetTag(c.Tag);
  Driver->Show(form);
  Retype(form.edtEno, c.Typed);
  EXPECT_EQ(form.edtEno->toolTip(), c.Hint);
  EXPECT_EQ(form.dbtEname->text(), c.Shown);
  EXPECT_EQ(form.cmdOK->isEnabled(), *c.Hint == 0);
  if (*c.Hint != 0) Driver->Screenshot(&form, QString("employee refused: ") + c.Name);
  // An accepted entry is an unsaved change, so Cancel asks before dropping it. The answer has to
  // be ready before the click, since the question is modal.
  if (*c.Hint == 0) Driver->AnswerMessage("discard these changes?", ui::mbYes);
  Driver->Click(form.cmdCancel);
  // Nothing was saved in either outcome, so E1 and E3 remain the two entitlements.
  EXPECT_EQ(Entitled(), "2");
}

// E3 is refused as a duplicate in both modes, yet the name CHONG is shown because the employee
// exists. E1 passes while E1's own row is being changed: a row does not count as its own
// duplicate. The text with quotes must be looked up as one plain value; if it became part of the
// condition it would match an employee.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntitlementEmployees,
    ::testing::Values(
        TEmployeeCase{"Blank", 600135, "", "Field cannot be blank", ""},
        TEmployeeCase{"Unknown", 600135, "E9", "Employee number is not valid", ""},
        TEmployeeCase{"QuoteIsData", 600135, "E1' OR '1'='1", "Employee number is not valid", ""},
        TEmployeeCase{"AlreadyEntitled", 600135, "E3",
                      "The employee number for this claim type has already been entered", "CHONG"},
        TEmployeeCase{"AnotherEntitledWhileChanging", 600140, "E3",
                      "The employee number for this claim type has already been entered", "CHONG"},
        TEmployeeCase{"OwnWhileChanging", 600140, "E1", "", "ALI"},
        TEmployeeCase{"New", 600135, "E2", "", "BALA"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EntitlementForm, F2PicksTheEmployee) {
  OpenLists("TRAVEL");
  TfrmClmempd form;
  form.SetTag(600135);
  Driver->Show(form);
  // The field is not left here, so the partial number reaches F2 without being checked first.
  Driver->Type(form.edtEno, "E");
  Driver->AnswerForm("TfrmHelpform", [](QDialog& list) {
    EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1100);
    // The global carries data both ways: the form puts the typed text in before the list opens and
    // takes the chosen number out after it is accepted.
    EXPECT_EQ(Globals().gHelpFormResult, "E");
    Globals().gHelpFormResult = "E2";
    list.accept();
  });
  Driver->Key(form.edtEno, Qt::Key_F2);
  EXPECT_EQ(form.edtEno->text(), "E2");
  EXPECT_EQ(form.dbtEname->text(), "BALA");
  // The pick must also set the employee's record number, since that is what is stored as erecno,
  // not the number shown.
  EXPECT_EQ(form.Employee(), Employee("E2"));
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Entitled("erecno=" + std::to_string(Employee("E2"))), "1");
  Driver->Click(form.cmdCancel);
}

TEST_F(EntitlementForm, SeveralAddedInOneOpeningArePostedIntoTheList) {
  // Meals starts with nobody entitled, so what is listed at the end comes from this opening alone.
  OpenLists("MEALS");
  TfrmClmempd form;
  form.SetTag(600135);
  Driver->Show(form);
  for (const char* eno : {"E1", "E2"}) {
    Retype(form.edtEno, eno);
    Driver->Click(form.cmdOK);
  }
  // Two are saved and the third is being entered.
  EXPECT_EQ(form.windowTitle(), "Adding Employees For Claim Type \"Meals\" (Count: 3)");
  Driver->Click(form.cmdCancel);
  // The last one added, as stored, with the record number of its insert.
  tolvan::TTOLVANQuery& list = Qry->qryClmemp;
  // No half-entered row may be left behind in the shared list once the form is closed.
  EXPECT_EQ(list.State(), tolvan::dsBrowse);
  // The browser uses this number to find its row again. There are two claim types, so excluding
  // Travel leaves the Meals entitlement.
  EXPECT_EQ(Globals().gSavedRecordNo,
            Record("select record from clmtype2 where clmrecno<>" + std::to_string(Travel) +
                   " and erecno=" + std::to_string(Employee("E2"))));
  int listed = 0;
  // The list is walked as the form left it, without being opened again, so a row that lacked its
  // record number would show up here.
  for (list.First(); !list.Eof(); list.Next()) {
    ++listed;
    EXPECT_GT(list.FieldByName("record")->AsInteger(), 0);
  }
  EXPECT_EQ(listed, 2);
}

TEST_F(EntitlementForm, AnEmployeeEntitledElsewhereMeanwhileIsRefusedAtSave) {
  OpenLists("TRAVEL");
  TRacedForm<TfrmClmempd> form;
  form.SetTag(600135);
  Driver->Show(form);
  Retype(form.edtEno, "E2");
  // The check on leaving the field has passed, so the conflict made below can be found only at
  // Save.
  ASSERT_TRUE(form.cmdOK->isEnabled());
  form.Meanwhile = [this] {
    // Just one maximum is given; the other four take the column default, which is why 999999 is
    // expected for them further down.
    Sql("insert into clmtype2 (clmrecno, erecno, maxperclaim) values (" + std::to_string(Travel) +
        ", " + std::to_string(Employee("E2")) + ", 10)");
  };
  Driver->AnswerMessage(kEntitlementTakenText);
  Driver->Click(form.cmdOK);
  // The insert must not run a second time while the rest of the test works with the form.
  form.Meanwhile = nullptr;
  EXPECT_EQ(Entitled("erecno=" + std::to_string(Employee("E2"))), "1");
  // The 10 shows that the other workstation's row was kept and not overwritten by this form's
  // values.
  EXPECT_EQ(StoredMaxima("E2"), "10,999999,999999,999999,999999");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.edtEno->toolTip(), kEntitlementTakenText);
  Driver->Screenshot(&form, "an employee entitled elsewhere meanwhile");
  Driver->Click(form.cmdCancel);
}

TEST_F(EntitlementForm, ARowHeldElsewhereKeepsTheValuesUntilItIsFree) {
  OpenLists("TRAVEL", "E1");
  TfrmClmempd form;
  form.SetTag(600140);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Employees For Claim Type \"Travelling\"");
  EXPECT_EQ(form.edtEno->text(), "E1");
  EXPECT_EQ(form.dbtEname->text(), "ALI");
  Driver->Screenshot(&form, "changing an entitlement");
  Retype(form.edtMaxperclaim, "75");
  Driver->Click(form.chkAllow);
  // The row is locked after the form has read it and the values are typed, so it is the write that
  // meets the lock.
  HoldLock("clmtype2", Entitlement("E1"));
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  // After a failed Save the form stays open with its entries, so that the user can simply press
  // Save again.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.edtMaxperclaim->text(), "75");
  EXPECT_EQ(StoredMaxima("E1"), "999999,999999,999999,999999,999999");
  ReleaseLock();
  // The same entries go through once the row is free, with nothing typed again.
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(StoredMaxima("E1"), "75,999999,999999,999999,999999");
  // E1 was unticked above, which leaves E3 as the one allowed.
  EXPECT_EQ(Entitled("allow"), "1");
  EXPECT_EQ(Globals().gSavedRecordNo, Entitlement("E1"));
}

TEST_F(EntitlementForm, DisplayingShowsTheNavigatorAndStoresNothing) {
  OpenLists("TRAVEL", "E1");
  TfrmClmempd form;
  form.SetTag(600145);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Displaying Employees For Claim Type \"Travelling\"");
  EXPECT_TRUE(form.dbNav->isVisible());
  EXPECT_FALSE(form.cmdOK->isVisible());
  EXPECT_EQ(form.cmdCancel->text(), "Close");
  EXPECT_TRUE(form.edtEno->isReadOnly());
  for (ui::TDBEdit* edit : Maxima(form)) EXPECT_TRUE(edit->isReadOnly());
  Driver->Screenshot(&form, "displaying an entitlement");
  // The navigator moves the browser's own list, and the fields follow from E1 to E3.
  Driver->Click(form.dbNav->Button(ui::nbNext));
  EXPECT_EQ(form.edtEno->text(), "E3");
  EXPECT_EQ(form.dbtEname->text(), "CHONG");
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
}

// Opened by class name without the browser's lists, as a list of every
// form would: shown empty and closed, or, to add, refused.
TEST_F(EntitlementForm, WithoutTheBrowsersListsItOnlyShowsOrIsRefused) {
  // Tag 0 asks for none of the modes, so both forms must come up without a claim type to work on.
  for (const char* name : {"TfrmClmempd", "TfrmClmtyped"}) {
    Driver->AnswerForm(name, [this, name](QDialog& form) {
      Driver->Screenshot(&form, QString("opened alone: ") + name);
      form.reject();
    });
    ui::ShowFormByClass(name, 0);
  }
  Driver->AnswerForm("TfrmClmempd", [this](QDialog& form) {
    // The refused form closes itself, and pending events must run before its visibility can be
    // judged.
    Driver->Settle();
    EXPECT_FALSE(form.isVisible());
  });
  Driver->AnswerMessage("There is no claim type to entitle employees to.");
  ui::ShowFormByClass("TfrmClmempd", 600135);
  EXPECT_EQ(Entitled(), "2");
}

}  // namespace
}  // namespace lumen
