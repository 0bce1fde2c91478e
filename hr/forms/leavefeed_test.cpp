// What the leave forms store is what processing deducts: an advance and
// unpaid leave entered through the entry form become the open pay row's
// advance and unpaid leave (annual leave touches no pay figure); after the
// advance is deleted in the browser and the leave range-deleted, processing
// again finds none. Clearing an archived month takes its advances and leave
// along only when asked.
#include <gtest/gtest.h>

#include "core/dataqry.h"
#include "hr/forms/delrange.h"
#include "hr/forms/empbrow_fixture.h"
#include "hr/forms/leave_formfixture.h"
#include "hr/forms/leaveadv.h"
#include "hr/forms/leavedet.h"
#include "payroll/payrollrun.h"
#include "payroll/payrowcalc.h"

namespace lumen {
namespace {

// Takes the employees and the form driver from LeaveFormTest and adds the steps from entry to pay:
// Enter stores a row through the form, Process runs the payroll, Pay reads the result.
class LeaveFeed : public LeaveFormTest {
 protected:
  void SetUp() override {
    LeaveFormTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be checked
    // here before the database is used.
    if (HasFatalFailure()) return;
    SetModuleAccess(std::make_unique<TRecordingAccess>());
    // Only the leave and advances count: no statutory scheme.
    Sql("update empdata set eepfyes=False, esocsoyes=False, eeisyes=False, epcbyes=False, "
        "hrdfyes=False, eomit=False");
    // Starts with unpaid leave not reckoned by the month; the first test turns this on later to
    // compare the two amounts.
    Sql("update prefer set hrdfyes=False, uplvebymonth=False");
  }
  void TearDown() override {
    SetModuleAccess(nullptr);
    LeaveFormTest::TearDown();
  }
  // One row typed into the entry form in adding mode and saved.
  void Enter(int tag, const char* date, const char* days, const char* type = nullptr) {
    // The first digit of the tag gives the kind: 500005 / 100000 is 5, an advance, while 600005
    // gives 6, leave.
    Globals().gLeaveTranType = tag / 100000 == 5 ? "AV" : "AN";
    TfrmLeavedet form;
    form.SetTag(tag);
    Driver->Show(form);
    Driver->Type(form.edtEno, "E001");
    Driver->Leave(form.edtEno);
    Driver->Clear(form.datDatetaken);
    Driver->Type(form.datDatetaken, date);
    Driver->Leave(form.datDatetaken);
    if (type != nullptr) {
      Driver->Focus(form.cboTrantype);
      // The two steps always end on Unpaid, so that is the one type a caller can pass; the ASSERT
      // stops the entry on another.
      for (int down = 0; down < 2; ++down) Driver->Key(form.cboTrantype, Qt::Key_Down);
      ASSERT_EQ(form.cboTrantype->currentText(), type);
      Driver->Leave(form.cboTrantype);
    }
    Driver->Clear(form.edtDaystaken);
    Driver->Type(form.edtDaystaken, days);
    Driver->Leave(form.edtDaystaken);
    Driver->Click(form.cmdOK);
    // After the save the form stands on a new, unchanged row, so Cancel closes it without a
    // question.
    Driver->Click(form.cmdCancel);
  }
  void Process() {
    // The period runs from 26 February to 25 March, across a month end, so the pay month is not
    // the calendar month.
    const TRunResult result = TPayrollRun().Process(
        EncodeDate(2024, 2, 26), EncodeDate(2024, 3, 25),
        [](tolvan::TTOLVANDatabase& data, const TPayTables& tables, TDateTime from, TDateTime to) {
          return MakePayRowCalculation(data, tables, from, to);
        },
        false);
    ASSERT_TRUE(result.done) << result.message;
  }
  // Archived rows have monthend set, so this reads the open pay row.
  std::string Pay(const char* field) {
    return Value(std::string("select ") + field + " from payin where not monthend");
  }
};

// The dates test the edges of the period: 26 February is its first day and counts, 26 March is one
// day past its end and does not. That gives 2 unpaid days although 3 are stored.
TEST_F(LeaveFeed, WhatTheFormsStoreIsWhatProcessingDeducts) {
  Enter(500005, "10/03/2024", "150");
  Enter(600005, "26/02/2024", "2", "Unpaid");
  Enter(600005, "26/03/2024", "1", "Unpaid");
  Enter(600005, "12/03/2024", "1");
  ASSERT_EQ(Value("select count(*) from leaveadv"), "4");
  ASSERT_EQ(NeedToProcess(), "True");
  Process();
  EXPECT_EQ(Pay("advance"), "150");
  EXPECT_EQ(Pay("unpaidday"), "2");
  EXPECT_EQ(Pay("unpaid"), "200");
  // Same rows, other rule: the 2 days cost 200, or 100 each, before, and 167.74 once reckoned by
  // the month.
  Sql("update prefer set uplvebymonth=True");
  Process();
  EXPECT_EQ(Pay("unpaid"), "167.74");

  {
    TfrmLeaveadv browser;
    browser.SetTag(500000);
    Driver->Show(browser);
    Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbYes);
    Driver->Click(browser.cmdDelete);
    Driver->Click(browser.cmdCancel);
  }
  {
    TfrmDelrange range;
    range.SetTag(600025);
    Driver->Show(range);
    Driver->Clear(range.datDate1);
    Driver->Type(range.datDate1, "01/02/2024");
    Driver->Leave(range.datDate1);
    Driver->Clear(range.datDate2);
    Driver->Type(range.datDate2, "31/03/2024");
    Driver->Leave(range.datDate2);
    Driver->Type(range.edtYes, "YES");
    // The advance went in the browser, so the three leave rows of 26 February, 12 March and 26
    // March remain, all within the range.
    Driver->AnswerMessage("3 records deleted and re-computation completed");
    Driver->Click(range.cmdOK);
    Driver->Click(range.cmdCancel);
  }
  EXPECT_EQ(Value("select count(*) from leaveadv"), "0");
  EXPECT_EQ(NeedToProcess(), "True");
  Process();
  EXPECT_EQ(Pay("advance"), "0");
  EXPECT_EQ(Pay("unpaidday"), "0");
  EXPECT_EQ(Pay("unpaid"), "0");
}

// Runs the same clearing twice, without and with the two options for advances and leave.
// February's two rows go only in the second pass; March's two lie outside the cleared month and
// stay in both.
TEST_F(LeaveFeed, ClearingAMonthTakesItsAdvancesAndLeaveOnlyWhenAsked) {
  for (bool both : {false, true}) {
    SCOPED_TRACE(both);
    Sql("delete from leaveadv");
    for (const char* date : {"2024-02-10", "2024-03-10"}) {
      Store(Company.e001, "AV", 0, date, 100);
      // The first 8 characters keep year and month, so "2024-02-10" becomes "2024-02-11", a day
      // after the advance.
      Store(Company.e001, "UP", 1, (std::string(date).substr(0, 8) + "11").c_str());
    }
    // Clearing works on archived months, so February gets a pay row with monthend set, replacing
    // the one a previous pass may have left.
    Sql("delete from payin where monthyear='202402'");
    Sql("insert into payin (monthyear, erecno, monthend) values ('202402', " +
        std::to_string(Company.e001) + ", True)");
    TClearRequest request{202402, 202402, both, both, false};
    const TRunResult cleared = TPayrollRun().Clear(request);
    ASSERT_TRUE(cleared.done) << cleared.message;
    EXPECT_EQ(Value("select count(*) from leaveadv where datetaken<'2024-03-01'"),
              both ? "0" : "2");
    EXPECT_EQ(Value("select count(*) from leaveadv where datetaken>='2024-03-01'"), "2");
  }
}

}  // namespace
}  // namespace lumen
