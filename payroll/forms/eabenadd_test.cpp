// The benefits-in-kind record form on real widgets: a row's year follows
// its month (spun past December or typed past twelve), the employee and
// month checks, a duplicate stored meanwhile refused at Save with the row
// kept, the gratuity dates, each page, and the shown row moving over the
// browser's rows.
#include "payroll/forms/eabenadd.h"

#include <gtest/gtest.h>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/recordsave.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/benefits.h"
#include "payroll/forms/taxform_fixture.h"

namespace lumen {
namespace {

class EabenaddForm : public TaxFormTest {
 protected:
  void SetUp() override {
    TaxFormTest::SetUp();
    if (HasFatalFailure()) return;
    StoredRow("202403", false);
    StoredRow("202501", true);
    Sql("update prefer set needtoproc=False");
    Mod->tblEaben.Open();
  }
  void TearDown() override {
    Mod->tblEaben.Close();
    TaxFormTest::TearDown();
  }
};

TEST_F(EabenaddForm, RowsTakeTheYearOfTheirMonth) {
  TfrmEabenadd form;
  form.SetTag(800825);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding BIK/VOLA (Count: 1)");
  EXPECT_EQ(form.edtEno->toolTip(), "Employee number cannot be blank");
  TypeAndLeave(form.edtEno, "E002");  // no pay in 2024
  EXPECT_EQ(form.edtEno->toolTip(), kBenefitsNoPayrollText);
  TypeAndLeave(form.edtEno, "E001");
  EXPECT_EQ(form.lblEname->text(), "NURUL AINI BINTI HASSAN");
  TypeAndLeave(form.Amount("residence"), "300");
  form.pagCtrl->setCurrentIndex(1);
  TypeAndLeave(form.Amount("carnfuel"), "500");
  TypeAndLeave(form.Amount("driver"), "-1");
  EXPECT_EQ(form.Amount("driver")->toolTip(), "Amount must be greater than or equal 0.00");
  TypeAndLeave(form.Amount("driver"), "0");
  form.pagCtrl->setCurrentIndex(2);
  TypeAndLeave(form.Amount("gratuity"), "5");
  EXPECT_EQ(form.datGratuityfrom->toolTip(), "Date cannot be blank");
  TypeAndLeave(form.Amount("gratuity"), "0");
  EXPECT_EQ(form.datGratuityfrom->toolTip(), "");
  for (int page = 0; page < 3; ++page) {
    form.pagCtrl->setCurrentIndex(page);
    Driver->Screenshot(&form, "page " + form.pagCtrl->tabText(page));
  }
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select carnfuel from eaben") + "/" + Value("select residence from eaben") + "/" +
                Value("select year from eaben"),
            "500/300/2024");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");

  // The next row is for the same employee and month: refused at once.
  EXPECT_EQ(form.windowTitle(), "Adding BIK/VOLA (Count: 2)");
  EXPECT_EQ(form.edtEno->toolTip(), kBenefitsDuplicateText);
  EXPECT_FALSE(form.cmdOK->isEnabled());
  // A month typed past twelve rolls into the next year; the row's year
  // follows it.
  TypeAndLeave(form.spnMonthyear, "202413");
  EXPECT_EQ(form.spnMonthyear->Value(), 202501);
  EXPECT_TRUE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select year from eaben where monthyear='202501'"), "2025");
  Driver->Click(form.cmdCancel);
}

TEST_F(EabenaddForm, ARowStoredMeanwhileIsRefusedAndTheValuesStay) {
  TfrmEabenadd form;
  form.SetTag(800825);
  Driver->Show(form);
  TypeAndLeave(form.edtEno, "E001");
  TypeAndLeave(form.Amount("residence"), "300");
  Driver->Focus(form.cmdOK);
  Sql("insert into eaben (erecno, year, monthyear) values (" + std::to_string(Erecno) +
      ", 2024, '202403')");
  Driver->AnswerMessage(kBenefitsDuplicateText);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from eaben"), "1");
  EXPECT_EQ(form.Amount("residence")->text(), "300.00");
  EXPECT_EQ(form.edtEno->toolTip(), kBenefitsDuplicateText);
  Driver->Click(form.cmdCancel);
}

TEST_F(EabenaddForm, ShownTheNavigatorMovesOverTheBrowsersRows) {
  const std::string e002 = Value("select record from empdata where eno='E002'");
  Sql("insert into eaben (erecno, year, monthyear, residence) values (" + std::to_string(Erecno) +
      ", 2024, '202403', 100)");
  Sql("insert into eaben (erecno, year, monthyear, residence) values (" + e002 +
      ", 2024, '202404', 200)");
  tolvan::TTOLVANQuery& list = dtaQry->qryEaben;
  list.ParamByName("nYear")->SetAsInteger(2024);
  list.Open();
  Mod->tblEaben.Refresh();
  ASSERT_TRUE(
      Mod->tblEaben.Locate("record", tolvan::TVariant(list.FieldByName("record")->AsInteger()), 0));
  TfrmEabenadd form;
  form.SetTag(800835);
  Driver->Show(form);
  EXPECT_TRUE(form.dbNav->isVisible());
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.Amount("residence")->text(), "100.00");
  Driver->Click(form.dbNav->Button(ui::nbNext));
  EXPECT_EQ(form.edtEno->text(), "E002");
  EXPECT_EQ(form.spnMonthyear->Value(), 202404);
  EXPECT_EQ(form.Amount("residence")->text(), "200.00");
  Driver->Screenshot(&form, "displaying, moved to the next row");
  Driver->Click(form.dbNav->Button(ui::nbFirst));
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.spnMonthyear->Value(), 202403);
  // A row deleted elsewhere meanwhile: said so, the row shown stays.
  Sql("delete from eaben where erecno=" + e002);
  Driver->AnswerMessage(kRecordDeletedText);
  Driver->Click(form.dbNav->Button(ui::nbNext));
  EXPECT_EQ(form.edtEno->text(), "E001");
  EXPECT_EQ(form.Amount("residence")->text(), "100.00");
  Driver->Click(form.cmdCancel);
  list.Close();
}

}  // namespace
}  // namespace lumen
