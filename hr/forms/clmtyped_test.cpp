// The claim type form: a new type's place-holders, several added in one
// opening, the code and name rules on leaving, typed quotes stored as
// typed, a code stored by another workstation after the check refused at
// Save with the code's message, and a row held elsewhere or deleted.
#include "hr/forms/clmtyped.h"

#include <gtest/gtest.h>

#include "hr/forms/claimtype_formfixture.h"

namespace lumen {
namespace {

class ClaimTypeForm : public ClaimTypeFormTest {
 protected:
  std::string Types(const std::string& where = "True") {
    return Value("select count(*) from clmtype where " + where);
  }
};

TEST_F(ClaimTypeForm, AddsTypesAsTypedQuotesAndAll) {
  OpenLists("TRAVEL");
  TfrmClmtyped form;
  form.SetTag(600105);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Claim Types (Count: 1)");
  EXPECT_EQ(form.edtCode->text(), "*NEW CODE");
  EXPECT_EQ(form.edtName->text(), "*NEW NAME");
  EXPECT_TRUE(form.edtCode->hasFocus());
  Driver->Screenshot(&form, "adding a claim type");
  Retype(form.edtCode, "o'neil");
  Retype(form.edtName, "Staff's 'own' car");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select name from clmtype where code='O''NEIL'"), "Staff's 'own' car");
  EXPECT_TRUE(Globals().gRecordSaved);
  EXPECT_EQ(Globals().gSavedRecordNo, Record("select record from clmtype where code='O''NEIL'"));
  EXPECT_EQ(form.windowTitle(), "Adding Claim Types (Count: 2)");
  EXPECT_EQ(form.edtCode->text(), "*NEW CODE");
  EXPECT_TRUE(form.edtCode->hasFocus());
  Retype(form.edtCode, "TOLL");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Types(), "4");
  Driver->Click(form.cmdCancel);
  EXPECT_FALSE(form.isVisible());
  // The pending rows only stood in: the browser reads its list again.
  EXPECT_EQ(Qry->qryClmtype.State(), tolvan::dsBrowse);
}

struct TFieldCase {
  const char* Name;
  int Tag;
  bool Code;  // the code field, else the name
  const char* Typed;
  const char* Hint;
};

class ClaimTypeFields : public ClaimTypeForm, public ::testing::WithParamInterface<TFieldCase> {};

TEST_P(ClaimTypeFields, AreCheckedOnLeaving) {
  const TFieldCase& c = GetParam();
  OpenLists("TRAVEL");
  TfrmClmtyped form;
  form.SetTag(c.Tag);
  Driver->Show(form);
  ui::TDBEdit* edit = c.Code ? form.edtCode : form.edtName;
  Retype(edit, c.Typed);
  EXPECT_EQ(edit->toolTip(), c.Hint);
  EXPECT_EQ(form.cmdOK->isEnabled(), *c.Hint == 0);
  if (*c.Hint != 0) Driver->Screenshot(&form, QString("refused: ") + c.Hint);
  form.activateWindow();
  // A field marked invalid closes without the question.
  if (*c.Hint == 0) Driver->AnswerMessage("discard these changes?", ui::mbYes);
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Types(), "2");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimTypeFields,
    ::testing::Values(TFieldCase{"BlankCode", 600105, true, "", "Field cannot be blank"},
                      TFieldCase{"BlankName", 600110, false, "", "Field cannot be blank"},
                      TFieldCase{"TakenWhileAdding", 600105, true, "travel",
                                 "The code has already been entered"},
                      TFieldCase{"AnotherTypesWhileChanging", 600110, true, "MEALS",
                                 "The code has already been entered"},
                      TFieldCase{"OwnWhileChanging", 600110, true, "TRAVEL", ""},
                      TFieldCase{"New", 600105, true, "PARKING", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// A code stored elsewhere after it was left is found again at Save; one
// stored between that check and the write is found inside the write's
// transaction. Either way nothing is stored and the code is marked.
TEST_F(ClaimTypeForm, ACodeStoredElsewhereMeanwhileIsRefusedAtSave) {
  OpenLists("TRAVEL");
  TRacedForm<TfrmClmtyped> form;
  form.SetTag(600105);
  Driver->Show(form);
  Retype(form.edtCode, "PARKING");
  Retype(form.edtName, "Parking");
  ASSERT_TRUE(form.cmdOK->isEnabled());
  Sql("insert into clmtype (code, name) values ('PARKING', 'Parking fees')");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(form.edtCode->toolTip(), "The code has already been entered");
  EXPECT_EQ(Types("code='PARKING'"), "1");

  Retype(form.edtCode, "TOLL");
  ASSERT_TRUE(form.cmdOK->isEnabled());
  form.Meanwhile = [this] { Sql("insert into clmtype (code, name) values ('TOLL', 'Tolls')"); };
  Driver->AnswerMessage("The code has already been entered");
  Driver->Click(form.cmdOK);
  form.Meanwhile = nullptr;
  EXPECT_EQ(Types("code='TOLL'"), "1");
  EXPECT_EQ(Value("select name from clmtype where code='TOLL'"), "Tolls");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.edtCode->text(), "TOLL");
  EXPECT_EQ(form.edtName->text(), "Parking");
  EXPECT_EQ(form.edtCode->toolTip(), "The code has already been entered");
  EXPECT_EQ(form.windowTitle(), "Adding Claim Types (Count: 1)");
  Driver->Screenshot(&form, "a code stored elsewhere meanwhile");
  Retype(form.edtCode, "CARPARK");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select name from clmtype where code='CARPARK'"), "Parking");
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimTypeForm, ChangingARowHeldElsewhereKeepsTheValuesUntilItIsFree) {
  OpenLists("TRAVEL");
  TfrmClmtyped form;
  form.SetTag(600110);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Changing Claim Types");
  Driver->Screenshot(&form, "changing a claim type");
  Retype(form.edtName, "Travel and lodging");
  HoldLock("clmtype", Travel);
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.edtName->text(), "Travel and lodging");
  EXPECT_EQ(Value("select name from clmtype where code='TRAVEL'"), "Travelling");
  ReleaseLock();
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Value("select name from clmtype where code='TRAVEL'"), "Travel and lodging");
  EXPECT_EQ(Globals().gSavedRecordNo, Travel);
}

TEST_F(ClaimTypeForm, ATypeDeletedByAnotherUserIsReported) {
  OpenLists("MEALS");
  TfrmClmtyped form;
  form.SetTag(600110);
  Driver->Show(form);
  Retype(form.edtName, "Meals and drinks");
  Sql("delete from clmtype where code='MEALS'");
  Driver->AnswerMessage(kRecordDeletedText);
  Driver->Click(form.cmdOK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Types(), "1");
  EXPECT_TRUE(Globals().gRecordSaved);
}

}  // namespace
}  // namespace lumen
