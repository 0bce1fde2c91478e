// The tax record forms while a second workstation holds a row they write: a
// benefits-in-kind row (which the form changing it holds itself), the
// preferences row its save marks, a PCB 2 row, a TP1 line of the header
// being saved, a PCB 2 row the refresh updates. The write fails as a whole
// with its text, the tables stay as they were and the form keeps what was
// typed; once the row is free the same write works.
#include <gtest/gtest.h>

#include <memory>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/openlists.h"
#include "core/recordsave.h"
#include "engine/base/helperprocess.h"
#include "payroll/forms/eabenadd.h"
#include "payroll/forms/pcb2.h"
#include "payroll/forms/taxform_fixture.h"
#include "payroll/forms/tp1d.h"
#include "payroll/forms/tp3b.h"
#include "payroll/taxrecords.h"

namespace lumen {
namespace {

class TaxRecordLocks : public TaxFormTest {
 protected:
  void SetUp() override {
    TaxFormTest::SetUp();
    if (HasFatalFailure()) return;
    StoredRow("202403", false);
    Sql("update payin set pcbdeduct=200");
    Sql("insert into pcb2 (erecno, year, janpcbamt, janpcbrct, pcbtotal) values (" +
        std::to_string(Erecno) + ", 2024, 7, 'OLD', 7)");
    Pcb2Record = std::stoi(Value("select record from pcb2"));
    Other = std::make_unique<tolvan::THelper>(LUMEN_HELPER_LOCKHOLDER_HELPER);
    ASSERT_TRUE(Other->Started());
    ASSERT_EQ(Other->Ask("open " + Folder), "ok");
  }
  void TearDown() override {
    Other.reset();
    TaxFormTest::TearDown();
  }
  void Hold(const std::string& table, const std::string& record) {
    ASSERT_EQ(Other->Ask("hold " + table + " " + record), "ok");
  }
  void Release() { ASSERT_EQ(Other->Ask("release"), "ok"); }
  // E001's benefits of 202403 (residence 100.00), processing not marked;
  // its record number.
  std::string StoredBenefits() {
    Sql("insert into eaben (erecno, year, monthyear, residence) values (" + std::to_string(Erecno) +
        ", 2024, '202403', 100)");
    Sql("update prefer set needtoproc=False");
    return Value("select record from eaben");
  }
  // Shows `form` changing the stored benefits row, on which the table
  // stands as the browser leaves it.
  void ShowChanging(TfrmEabenadd& form) {
    Mod->tblEaben.Open();
    Mod->tblEaben.Refresh();
    Mod->tblEaben.First();
    form.SetTag(800830);
    Driver->Show(form);
  }

  int32_t Pcb2Record = 0;
  std::unique_ptr<tolvan::THelper> Other;
};

TEST_F(TaxRecordLocks, ABenefitsRowHeldElsewhereOpensForChangeOnlyOnceFree) {
  const std::string record = StoredBenefits();
  {
    TfrmEabenadd form;
    ShowChanging(form);
    // The form in change holds the row itself.
    EXPECT_EQ(Other->Ask("hold eaben " + record).rfind("err", 0), 0u);
    Driver->Click(form.cmdCancel);
  }
  Hold("eaben", record);
  {
    // Held elsewhere: the engine's reason, and nothing opens.
    TfrmEabenadd form;
    Driver->AnswerMessage("Cannot lock record");
    ShowChanging(form);
    Driver->Settle();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Value("select residence from eaben"), "100");
  }
  Release();
  TfrmEabenadd form;
  ShowChanging(form);
  TypeAndLeave(form.Amount("residence"), "300");
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select residence from eaben"), "300");
  Mod->tblEaben.Close();
}

TEST_F(TaxRecordLocks, ABenefitsSaveMeetingHeldPreferencesKeepsTheValuesUntilFree) {
  StoredBenefits();
  TfrmEabenadd form;
  ShowChanging(form);
  TypeAndLeave(form.Amount("residence"), "300");
  // The save marks processing in the preferences row, held elsewhere.
  Hold("prefer", Value("select record from prefer"));
  Driver->AnswerMessage(kSaveFailedText);
  Driver->Click(form.cmdOK);
  Driver->Screenshot(&form, "changing, the save met a row held elsewhere");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Value("select residence from eaben"), "100");
  EXPECT_EQ(Value("select needtoproc from prefer"), "False");
  EXPECT_EQ(form.Amount("residence")->text(), "300.00");
  Release();
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select residence from eaben"), "300");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  Mod->tblEaben.Close();
}

TEST_F(TaxRecordLocks, APcb2RowHeldElsewhereIsSavedOnceFree) {
  OpenQueries("pcb2", true);
  TfrmPcb2 form;
  form.SetTag(803010);
  Driver->Show(form);
  Driver->Clear(form.edtPcbrct[0]);
  Driver->Type(form.edtPcbrct[0], "NEW");
  Driver->Leave(form.edtPcbrct[0]);
  Hold("pcb2", std::to_string(Pcb2Record));
  Driver->AnswerMessage(kTaxSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select janpcbrct from pcb2"), "OLD");
  EXPECT_EQ(form.edtPcbrct[0]->text(), "NEW");
  Release();
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select janpcbrct from pcb2"), "NEW");
  OpenQueries("pcb2", false);
}

TEST_F(TaxRecordLocks, AHeadersLineHeldElsewhereKeepsAllLines) {
  Sql("insert into tp1 (erecno, monthyear) values (" + std::to_string(Erecno) + ", '202403')");
  const std::string header = Value("select record from tp1");
  Sql("insert into tp1d (tp1recno, allowrecno, amt) values (" + header + ", " +
      Value("select record from taxallow where code='MEDICAL'") + ", 100)");
  Sql("insert into tp1d (tp1recno, allowrecno, amt) values (" + header + ", " +
      Value("select record from taxallow where code='LIFESPORTS'") + ", 50)");
  OpenQueries("tp1", true);
  TfrmTp1d form;
  form.SetTag(801010);
  Driver->Show(form);
  ASSERT_EQ(form.tblView->rowCount(), 2);
  form.tblView->setCurrentCell(0, 0);
  Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbYes);
  Driver->Click(form.cmdDelete);
  Hold("tp1d", Value("select max(record) from tp1d"));
  Driver->AnswerMessage(kTaxSaveFailedText);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from tp1d"), "2");
  EXPECT_EQ(form.tblView->rowCount(), 1);
  Release();
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select count(*) from tp1d"), "1");
  OpenQueries("tp1", false);
}

TEST_F(TaxRecordLocks, TheRefreshChangesNothingWhileARowIsHeld) {
  TfrmTp3b form;
  form.SetTag(803000);
  Driver->Show(form);
  Hold("pcb2", std::to_string(Pcb2Record));
  Driver->AnswerMessage("");  // the error's own text
  Driver->Click(form.cmdRefresh);
  EXPECT_EQ(Value("select pcbtotal from pcb2"), "7");
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 1);
  Release();
  Driver->AnswerMessage("1 Employee Processed.");
  Driver->Click(form.cmdRefresh);
  EXPECT_EQ(Value("select pcbtotal from pcb2"), "200");
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
