// The payroll browser on real widgets: both lists with their captions and
// columns, the run forms opened with their codes, Delete landing on the
// next row with the record's lines gone, Remove all leaving the archived
// months alone, and the benefits-in-kind refusal.
#include "payroll/forms/paybrow.h"

#include <gtest/gtest.h>

#include "core/moduleaccess.h"
#include "payroll/forms/payform_fixture.h"
#include "ui/forms.h"

namespace lumen {
namespace {

class TGrantingAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t moduleCode) override {
    Codes.push_back(moduleCode);
    return true;
  }
  void ShowModuleForm(int32_t) override {}
  std::vector<int32_t> Codes;
};

class PayBrowserForm : public PayFormTest {
 protected:
  void SetUp() override {
    PayFormTest::SetUp();
    if (HasFatalFailure()) return;
    auto access = std::make_unique<TGrantingAccess>();
    Access = access.get();
    SetModuleAccess(std::move(access));
    for (const char* name : {"TfrmMonend", "TfrmPaydet"})
      ui::RegisterFormClass(name, [] { return std::make_unique<ui::TForm>(); });
    Second = std::stoi(Value("select record from empdata where eno='E002'"));
  }
  void TearDown() override {
    for (const char* name : {"TfrmMonend", "TfrmPaydet"}) ui::RegisterFormClass(name, {});
    SetModuleAccess(nullptr);
    PayFormTest::TearDown();
  }
  std::string CurrentName(TfrmPaybrow& form) {
    (void)form;
    return Qry->qryPaybrow.FieldByName("ename")->AsString();
  }

  TGrantingAccess* Access = nullptr;
  int32_t Second = 0;
};

TEST_F(PayBrowserForm, OpenListShowsTheMonthInItsCaption) {
  StoredRow("202403", false);
  StoredRow("202403", false, Second);
  StoredRow("202402", true);
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Manage Open Payroll For March 2024");
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 2);
  EXPECT_TRUE(form.cmdCreate->isVisible());
  EXPECT_FALSE(form.cmdPayvr->isEnabled());  // no report form registered
  Driver->Screenshot(&form, "open payroll list");
  Driver->AnswerForm("TForm", [](QDialog& monend) {
    EXPECT_EQ(static_cast<ui::TForm&>(monend).Tag(), 200030);
    monend.reject();
  });
  Driver->Click(form.cmdProcess);
  EXPECT_EQ(Access->Codes.back(), 200030);
  Driver->AnswerMessage("New payroll cannot be created when open payroll is present");
  Driver->Click(form.cmdCreate);
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, EmptyListSaysSoAndCreateOpensTheRun) {
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Manage Open Payroll (No Data Available Yet)");
  Driver->AnswerForm("TForm", [](QDialog& monend) {
    EXPECT_EQ(static_cast<ui::TForm&>(monend).Tag(), 200005);
    monend.reject();
  });
  Driver->Click(form.cmdCreate);
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, ArchivedListShowsTheMonthColumn) {
  StoredRow("202403", false);
  StoredRow("202402", true);
  StoredRow("202401", true);
  StoredRow("202012", true, Second);
  TfrmPaybrow form;
  form.SetTag(300000);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Manage Archived Payroll");
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 3);
  EXPECT_FALSE(form.cmdCreate->isVisible());
  EXPECT_FALSE(form.cmdProcess->isVisible());
  EXPECT_EQ(form.cmdArchive->text(), "Un-Archive");
  EXPECT_TRUE(Globals().gHrdfInEmployerTotal);
  Driver->Screenshot(&form, "archived payroll list");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, DeleteTakesTheLinesAndLandsOnTheNextRow) {
  const int32_t first = StoredRow("202403", false);
  StoredRow("202403", false, Second);
  Sql("insert into payin2 (payinrecno, increcno, amt) values (" + std::to_string(first) +
      ", 1, 10)");
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  ASSERT_EQ(CurrentName(form), "NURUL AINI BINTI HASSAN");
  Driver->AnswerMessage("Are you sure you want to delete this payroll data?", ui::mbYes);
  Driver->Key(form.grdGrid, Qt::Key_Delete);
  EXPECT_EQ(Access->Codes.back(), 200025);
  EXPECT_EQ(Value("select count(*) from payin"), "1");
  EXPECT_EQ(Value("select count(*) from payin2"), "0");
  EXPECT_EQ(CurrentName(form), "TAN AH KOW");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, RemoveAllLeavesArchivedMonths) {
  StoredRow("202403", false);
  StoredRow("202403", false, Second);
  StoredRow("202402", true);
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  Driver->AnswerMessage("Are you sure you want to REMOVE ALL payroll data?", ui::mbYes);
  Driver->Click(form.cmdRemove);
  EXPECT_EQ(Access->Codes.back(), 200027);
  EXPECT_EQ(Value("select count(*) from payin"), "1");
  EXPECT_EQ(form.windowTitle(), "Manage Open Payroll (No Data Available Yet)");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, BenefitsInKindKeepAnArchivedRecord) {
  StoredRow("202402", true);
  Sql("insert into eaben (erecno, monthyear) values (" + std::to_string(Erecno) + ", '202402')");
  TfrmPaybrow form;
  form.SetTag(300000);
  Driver->Show(form);
  Driver->AnswerMessage("benefits-in-kind/VOLA data for the month/year is present");
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(Value("select count(*) from payin"), "1");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, ChangeOpensTheRecordFormOnItsRowAndKeepsThePlace) {
  StoredRow("202403", false);
  const int32_t second = StoredRow("202403", false, Second);
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  int tag = 0;
  int32_t payinRecord = 0;
  Driver->AnswerForm("TForm", [&](QDialog& paydet) {
    tag = static_cast<ui::TForm&>(paydet).Tag();
    payinRecord = Mod->tblPayin.FieldByName("record")->AsInteger();
    paydet.accept();
  });
  ASSERT_TRUE(Qry->qryPaybrow.Locate("record", tolvan::TVariant(second), 0));
  Driver->Click(form.cmdChange);
  EXPECT_EQ(tag, 200015);
  EXPECT_EQ(payinRecord, second);
  EXPECT_EQ(CurrentName(form), "TAN AH KOW");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, ARowDeletedElsewhereIsReportedAndTheListReread) {
  const int32_t first = StoredRow("202403", false);
  StoredRow("202403", false, Second);
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  Sql("delete from payin where record=" + std::to_string(first));
  Driver->AnswerMessage("Record has been deleted by another user. Display will now be refreshed.");
  Driver->Click(form.cmdChange);
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 1);
  Sql("delete from payin");
  Driver->AnswerMessage("Are you sure you want to delete this payroll data?", ui::mbYes);
  Driver->AnswerMessage("Record has been deleted by another user. It will now be refreshed.");
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(form.windowTitle(), "Manage Open Payroll (No Data Available Yet)");
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
