// The PCB 2 record form on real widgets: the months filled from the pay
// rows when the employee is left, their references and dates tied to the
// amounts, a changed year refilled, a duplicate refused, and a new row that
// cannot be saved for nobody.
#include "payroll/forms/pcb2.h"

#include <gtest/gtest.h>

#include "core/dataqry.h"
#include "core/openlists.h"
#include "payroll/forms/taxform_fixture.h"
#include "payroll/pcb2data.h"

namespace lumen {
namespace {

class Pcb2Form : public TaxFormTest {
 protected:
  void SetUp() override {
    TaxFormTest::SetUp();
    if (HasFatalFailure()) return;
    const std::pair<const char*, const char*> months[] = {
        {"202401", "100"}, {"202402", "150"}, {"202403", "200"}};
    for (const auto& [month, pcb] : months) {
      StoredRow(month, std::string(month) != "202403");
      Sql(std::string("update payin set pcbdeduct=") + pcb + ", cp38=" +
          (std::string(month) == "202402" ? "50" : "0") + " where monthyear='" + month + "'");
    }
    OpenQueries("pcb2", true);
  }
  void TearDown() override {
    OpenQueries("pcb2", false);
    TaxFormTest::TearDown();
  }
};

TEST_F(Pcb2Form, TheMonthsComeFromThePayRowsOfTheYear) {
  TfrmPcb2 form;
  form.SetTag(803005);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding PCB 2 Data (Count: 1)");
  EXPECT_EQ(form.edtEno->toolTip(), "Field cannot be blank");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  TypeAndLeave(form.edtEno, "E001");
  const char* pcb[] = {"100.00", "150.00", "200.00"};
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(form.lblPcbamt[m]->text(), m < 3 ? pcb[m] : "0.00") << m;
    EXPECT_EQ(form.lblCp38amt[m]->text(), m == 1 ? "50.00" : "0.00") << m;
    // Months with an amount wait for their reference and date.
    EXPECT_EQ(form.edtPcbrct[m]->toolTip().isEmpty(), m >= 3) << m;
    EXPECT_EQ(form.edtCp38rct[m]->toolTip().isEmpty(), m != 1) << m;
  }
  EXPECT_EQ(form.lblPcbtotal->text(), "450.00");
  EXPECT_EQ(form.lblCp38total->text(), "50.00");
  EXPECT_EQ(form.edtPcbrct[0]->toolTip(),
            "Reference cannot be blank if the PCB amount is more than 0.00");
  Driver->Screenshot(&form, "filled from the pay rows");
  TypeAndLeave(form.edtPcbrct[5], "X");
  EXPECT_EQ(form.edtPcbrct[5]->toolTip(), "Reference must be blank if the PCB amount is 0.00");
  form.pagCtrl->setCurrentIndex(1);
  TypeAndLeave(form.edtPcbamt[0], "-5");
  EXPECT_EQ(form.edtPcbamt[0]->toolTip(), "Amount cannot be negative");
  TypeAndLeave(form.edtPcbamt[0], "5");
  EXPECT_EQ(form.edtInctype[0]->toolTip(),
            "income type cannot be blank if the PCB amount is more than 0.00");
  EXPECT_EQ(form.spnLineYear[0]->Value(), 2023);
  Driver->Screenshot(&form, "previous year lines");
  form.pagCtrl->setCurrentIndex(0);
  // Another year takes its own amounts.
  TypeAndLeave(form.spnYear, "2023");
  EXPECT_EQ(form.lblPcbtotal->text(), "0.00");
  EXPECT_EQ(form.edtPcbrct[0]->toolTip(), "");
  EXPECT_EQ(form.spnLineYear[0]->Value(), 2022);
  EXPECT_EQ(form.edtPcbrct[5]->toolTip(), "Reference must be blank if the PCB amount is 0.00");
  TypeAndLeave(form.edtPcbrct[5], "");
  form.pagCtrl->setCurrentIndex(1);
  TypeAndLeave(form.edtPcbamt[0], "0");
  form.pagCtrl->setCurrentIndex(0);
  ASSERT_TRUE(form.cmdOK->isEnabled());
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select year from pcb2") + "/" + Value("select pcbtotal from pcb2"), "2023/0");
  EXPECT_EQ(Globals().gTaxRecordKey, 2023);
  // The next row names nobody; the same employee and year is refused.
  EXPECT_FALSE(form.cmdOK->isEnabled());
  TypeAndLeave(form.spnYear, "2023");
  TypeAndLeave(form.edtEno, "E001");
  EXPECT_EQ(form.edtEno->toolTip(), kPcb2DuplicateText);
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
