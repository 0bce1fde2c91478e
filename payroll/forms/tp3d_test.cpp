// The TP3 record form on real widgets: a new row names nobody until a valid
// employee is typed, the field rules and their marks, a duplicate refused
// when typed and again when another workstation stored it meanwhile, the
// save that marks the payroll for processing, and the deduction claims
// button's refusals.
#include "payroll/forms/tp3d.h"

#include <gtest/gtest.h>

#include "core/dataqry.h"
#include "core/openlists.h"
#include "payroll/forms/payform_fixture.h"
#include "payroll/tp3data.h"

namespace lumen {
namespace {

class Tp3Form : public PayFormTest {
 protected:
  void SetUp() override {
    PayFormTest::SetUp();
    if (HasFatalFailure()) return;
    StoredRow("202403", false);
    Globals().gSessionRecordKey = -321;
    Sql("update prefer set needtoproc=False");
    OpenQueries("tp3", true);
  }
  void TearDown() override {
    OpenQueries("tp3", false);
    PayFormTest::TearDown();
  }
  QString Hint(QWidget* field) { return field->toolTip(); }
};

TEST_F(Tp3Form, AddsRowsForValidEmployeesOnly) {
  TfrmTp3d form;
  form.SetTag(800775);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Previous Employer Details (TP3) (Count: 1)");
  EXPECT_EQ(form.edtEno->text(), "*CHANGE ME");  // as long as a number can be
  EXPECT_EQ(form.edtAmounts[0]->text(), "1.00");
  EXPECT_FALSE(form.cmdOK->isEnabled());  // nobody named yet
  Driver->Screenshot(&form, "new row");

  struct Field {
    QWidget* control;
    const char* typed;
    const char* hint;
  };
  const Field fields[] = {
      {form.edtAmounts[0], "0", "Field must be more than 0.00"},
      {form.edtAmounts[0], "20000", ""},
      {form.edtAmounts[3], "-5", "Field cannot be negative"},
      {form.edtAmounts[3], "0", ""},
      {form.edtEmployers[2], "OLD CO",
       "Both fields for employer 2 must be entered if either is entered"},
      {form.edtEmployers[3], "T2", ""},
      {form.edtEno, "E00", "Employee number is not valid"},
  };
  for (const Field& f : fields) {
    Driver->Clear(f.control);
    Driver->Type(f.control, f.typed);
    Driver->Leave(f.control);
    EXPECT_EQ(Hint(f.control), f.hint) << f.typed;
  }
  EXPECT_FALSE(form.cmdOK->isEnabled());
  // F2 lists the employees.
  Driver->AnswerForm("TfrmHelpform", [](QDialog& list) {
    EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1100);
    Globals().gHelpFormResult = "E001";
    list.accept();
  });
  Driver->Key(form.edtEno, Qt::Key_F2);
  EXPECT_EQ(form.edtEno->text(), "E001");
  form.activateWindow();  // back from the list
  Driver->Settle();
  EXPECT_EQ(Hint(form.edtEno), "");
  EXPECT_EQ(Hint(form.edtEmployers[2]), "");
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Screenshot(&form, "employee given");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select grosspay from tp3"), "20000");
  EXPECT_EQ(Value("select prevemp2itaxno from tp3"), "T2");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  EXPECT_TRUE(Globals().gTaxRecordSaved);
  EXPECT_EQ(Globals().gLocateKey, "E001");
  EXPECT_EQ(Globals().gTaxRecordKey, 2024);

  // The next row names nobody again; the same employee and year is refused
  // when typed.
  EXPECT_EQ(form.windowTitle(), "Adding Previous Employer Details (TP3) (Count: 2)");
  EXPECT_EQ(Hint(form.edtEno), "Employee number is not valid");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Clear(form.edtEno);
  Driver->Type(form.edtEno, "E001");
  Driver->Leave(form.edtEno);
  EXPECT_EQ(Hint(form.edtEno), kTp3DuplicateText);
  Driver->Screenshot(&form, "duplicate employee and year");
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Value("select count(*) from tp3"), "1");
}

TEST_F(Tp3Form, ARowStoredMeanwhileByAnotherWorkstationIsRefusedAtSave) {
  TfrmTp3d form;
  form.SetTag(800775);
  Driver->Show(form);
  Driver->Clear(form.edtEno);
  Driver->Type(form.edtEno, "E002");
  Driver->Leave(form.edtEno);
  Driver->Focus(form.cmdOK);  // every field left and checked
  ASSERT_TRUE(form.cmdOK->isEnabled());
  Sql("insert into tp3 (erecno, year, grosspay) values (" +
      Value("select record from empdata where eno='E002'") + ", 2024, 5)");
  Driver->AnswerMessage(kTp3DuplicateText);
  Driver->Click(form.cmdOK);

  EXPECT_EQ(Value("select count(*) from tp3"), "1");
  EXPECT_EQ(form.edtEno->text(), "E002");  // the values stay
  EXPECT_EQ(Hint(form.edtEno), kTp3DuplicateText);
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdCancel);
}

TEST_F(Tp3Form, DeductionClaimsNeedAValidResidentEmployee) {
  Sql("update empdata set enonresid=True where eno='E002'");
  TfrmTp3d form;
  form.SetTag(800775);
  Driver->Show(form);
  Driver->AnswerMessage(
      "Management of deduction claim details cannot be carried out if one or more header fields "
      "has an error");
  Driver->Click(form.cmdDednclaim);
  Driver->Clear(form.edtEno);
  Driver->Type(form.edtEno, "E002");
  Driver->Leave(form.edtEno);
  Driver->AnswerMessage("Deduction claims are not applicable for non-residents");
  Driver->Click(form.cmdDednclaim);
  EXPECT_EQ(Value("select count(*) from tp1"), "0");
  Driver->AnswerMessage("Are you sure you want to discard these changes?", ui::mbYes);
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
