// The payroll run form by Tag on a company folder: captions and texts, the
// criteria checks and the Start rule, the runs with their messages,
// progress, refusals and failures, the backup, and the Clear Payroll opener.
#include "payroll/forms/monend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "core/moduleaccess.h"
#include "engine/base/helperprocess.h"
#include "payroll/forms/payrollforms.h"
#include "payroll/payrollrun.h"
#include "payroll/payrun_fixture.h"
#include "payroll/runlock.h"
#include "ui/testing/driver.h"

namespace lumen {

// The backup form as the payroll run sees it: a backup written or not.
class TfrmBackup : public ui::TForm {
  Q_OBJECT
};

namespace {

using ui::testing::TDriver;

// Grants every code but the one in Refused and logs each code asked for in Checked, in order. With
// Refused left at 0, the codes the form and the opener ask for (700000, 800705) are granted.
class TAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t code) override {
    Checked.push_back(code);
    return code != Refused;
  }
  void ShowModuleForm(int32_t) override {}
  std::vector<int32_t> Checked;
  int32_t Refused = 0;
};

// A row calculation of the test's own: a bonus, a failure at one employee,
// and a look at the form at another.
struct TCalc {
  // The employee whose calculation throws. The exception leaves before the bonus is set, so that
  // row never gets its 100 and a count of rows with bonus=100 tells how far a run came.
  std::string failAt;
  std::string lookAt;
  // Called from inside the run, while the row of lookAt is being computed, so a test can read the
  // form's gauge and status halfway through.
  std::function<void()> look;
  // Works in two stages: the factory receives the unpaid-leave period of the run and keeps it in
  // Period, then returns the function that computes one row. Both lambdas hold `this`, so the
  // TCalc must outlive every form made with it; as a fixture member it outlives the forms local to
  // a test.
  TRowCalculationFactory Make() {
    return [this](tolvan::TTOLVANDatabase&, const TPayTables&, TDateTime from, TDateTime to) {
      Period = {from, to};
      return [this](const TProcessMonth&, const TPayTables& tables) {
        // The employee is read from empdataRef and the bonus goes to payin, so both tables must
        // stand on the same employee when the row function is called.
        const std::string eno = tables.empdataRef.FieldByName("eno")->AsString();
        if (eno == failAt) throw std::runtime_error("no rate for the month");
        if (eno == lookAt && look) look();
        tables.payin.FieldByName("bonus")->SetAsCurrency(tolvan::Currency::Parse("100"));
      };
    };
  }
  // The from and to dates of the latest run, for comparison with the dates entered in the form.
  std::pair<TDateTime, TDateTime> Period;
};

// Opens the form by Tag on the company data of PayRunTest, with a driver that clicks, types and
// answers dialogs. The backup form, the access check and the row calculation are replaced by the
// test's own, so each test decides whether a backup is written, which right is refused and where a
// calculation fails.
class MonendTest : public PayRunTest {
 protected:
  void SetUp() override {
    PayRunTest::SetUp();
    Driver = std::make_unique<TDriver>();
    ui::RegisterFormClass("TfrmBackup", [] { return std::make_unique<TfrmBackup>(); });
    auto access = std::make_unique<TAccess>();
    // The pointer is taken before the ownership moves to SetModuleAccess. It must not be used once
    // another access object has been set, as the Clear Payroll test does.
    Access = access.get();
    SetModuleAccess(std::move(access));
  }
  void TearDown() override {
    // The access object and the form registration are global, so both are taken back here;
    // otherwise they would carry over into the next test.
    SetModuleAccess(nullptr);
    ui::RegisterFormClass("TfrmBackup", {});
    Driver.reset();
    PayRunTest::TearDown();
  }
  std::unique_ptr<TfrmMonend> Open(int tag) {
    auto form = std::make_unique<TfrmMonend>(Calc.Make());
    // The Tag has to be set before the form is shown, because the captions, visible groups and
    // defaults that depend on it are expected as soon as Open returns.
    form->SetTag(tag);
    Driver->Show(*form);
    return form;
  }
  // Clicks Backup; the backup form writes its archive or not.
  void Backup(TfrmMonend& monend, bool written) {
    // The answer is prepared before the click, since the backup dialog runs inside the click. The
    // dialog is accepted in both cases and the outcome differs in gBackupDone alone, so it is this
    // flag, not the dialog result, that lets Start be enabled.
    Driver->AnswerForm("TfrmBackup", [written](QDialog& form) {
      EXPECT_EQ(static_cast<ui::TForm&>(form).Tag(), 700000);
      Globals().gBackupDone = written;
      form.accept();
    });
    Driver->Click(monend.cmdBackup);
    // The offscreen platform gives the activation back by hand.
    Driver->Show(monend);
  }
  // n employees E001.. with open rows of 202209.
  void OpenRows(int n) {
    // Pads the number to three digits: 7 gives E007 and 12 gives E012. That holds up to 99, so the
    // employee numbers also sort in the order they were made.
    for (int i = 1; i <= n; ++i) {
      const std::string eno = (i < 10 ? "E00" : "E0") + std::to_string(i);
      Employee(eno);
      PayRow(eno, "202209", false);
    }
  }
  QString Status(TfrmMonend& form) { return form.staBar->Panel(0)->text(); }

  std::unique_ptr<TDriver> Driver;
  TCalc Calc;
  // Not owned; it points into the object handed to SetModuleAccess.
  TAccess* Access = nullptr;
};

// An open August payroll is replaced by a September one. E02 carries eomit, so one record is
// expected although there are two employees.
TEST_F(MonendTest, CreationShowsItsCriteriaAndCreatesTheMonth) {
  Employee("E01");
  Employee("E02", ", eomit", ", TRUE");
  PayRow("E01", "202208", false);
  auto form = Open(TfrmMonend::kCreateTag);
  Driver->Screenshot(form.get(), "create");
  EXPECT_EQ(form->windowTitle(), "Create Payroll");
  EXPECT_TRUE(form->memMessage->toPlainText().startsWith("This module creates payroll for"));
  EXPECT_EQ(form->staStatus->text(), "WARNING: Open Payroll For August 2022 WILL BE REMOVED FIRST");
  EXPECT_EQ(form->grpCrit->title(), "Payroll Creation Criteria");
  EXPECT_EQ(form->lblStarting->text(), "Year/&Month:");
  EXPECT_FALSE(form->spnEnding->isVisible());
  EXPECT_FALSE(form->grpCleardata->isVisible());
  EXPECT_FALSE(form->cmdBackup->isVisible());
  EXPECT_EQ(form->spnStarting->Value(), 202209);
  EXPECT_EQ(form->lblProcdate->text(), "Processing Date: 30/09/2022");
  // The unpaid-leave period ends on prefer's cut-off day, the 25th.
  EXPECT_EQ(form->datUnpaid1->text(), "26/08/2022");
  EXPECT_EQ(form->datUnpaid2->text(), "25/09/2022");
  EXPECT_EQ(Status(*form), "Waiting To Process");
  EXPECT_FALSE(form->cmdOK->isEnabled());
  Driver->Type(form->edtYes, "yes");
  EXPECT_EQ(form->edtYes->text(), "YES");
  EXPECT_TRUE(form->cmdOK->isEnabled());
  Driver->AnswerMessage("Processing completed. 1 record created.");
  Driver->Click(form->cmdOK);
  EXPECT_FALSE(form->isVisible());
  // Column joins the rows with commas, so a lone 202209 shows both that the August row is gone and
  // that the omitted employee got none.
  EXPECT_EQ(Column("SELECT monthyear, record FROM payin ORDER BY record"), "202209");
  // Created rows are not yet computed, so the preferences must still ask for processing.
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
}

TEST_F(MonendTest, CreationRefusesArchivedAndOtherMonths) {
  Employee("E01");
  PayRow("E01", "202208", true);
  auto form = Open(TfrmMonend::kCreateTag);
  EXPECT_FALSE(form->staStatus->isVisible());
  Driver->Type(form->edtYes, "YES");
  // An empty hint marks the month that must be accepted. It stands last so that the loop ends with
  // Start enabled, which the click after it needs.
  struct TCase {
    const char* typed;
    const char* hint;
  };
  for (const TCase& c : {TCase{"202208", "Year/month selected has already been archived"},
                         TCase{"202210",
                               "The year/month is not the same as the processing "
                               "date's year/month"},
                         TCase{"202209", ""}}) {
    SCOPED_TRACE(c.typed);
    Driver->Clear(form->spnStarting);
    Driver->Type(form->spnStarting, c.typed);
    // The hint is expected once the field has been left, so each case clears, types and then
    // leaves.
    Driver->Leave(form->spnStarting);
    EXPECT_EQ(form->spnStarting->toolTip(), c.hint);
    EXPECT_EQ(form->cmdOK->isEnabled(), *c.hint == 0);
    if (*c.hint != 0) Driver->Screenshot(form.get(), QString("create refused ") + c.typed);
  }
  // Archived on another workstation after the check: refused, the form stays.
  Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('202209', 1, TRUE)");
  Driver->AnswerMessage("Payroll for year/month already archived");
  Driver->Click(form->cmdOK);
  EXPECT_TRUE(form->isVisible());
  // The refused run must not have added an open row beside the archived one inserted above.
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE NOT monthend"), "0");
  EXPECT_EQ(Status(*form), "Waiting To Process");
}

TEST_F(MonendTest, TheUnpaidLeaveDatesMustBeInOrder) {
  OpenRows(1);
  auto form = Open(TfrmMonend::kProcessTag);
  Driver->Type(form->edtYes, "YES");
  ASSERT_TRUE(form->cmdOK->isEnabled());
  Driver->Clear(form->datUnpaid1);
  // One day after the default ending date of 25/09/2022, the smallest step that reverses the
  // period.
  Driver->Type(form->datUnpaid1, "26/09/2022");
  Driver->Leave(form->datUnpaid1);
  EXPECT_EQ(form->datUnpaid1->toolTip(),
            "Starting date must be earlier than or equal to the ending date");
  EXPECT_FALSE(form->cmdOK->isEnabled());
  Driver->Screenshot(form.get(), "unpaid dates reversed");
  Driver->Clear(form->datUnpaid2);
  // Still before the start of 26/09/2022, so the period stays reversed. The hint moves to the
  // field left last and the other field's hint is cleared, so one message shows at a time.
  Driver->Type(form->datUnpaid2, "01/09/2022");
  Driver->Leave(form->datUnpaid2);
  EXPECT_EQ(form->datUnpaid1->toolTip(), "");
  EXPECT_EQ(form->datUnpaid2->toolTip(),
            "Ending date must be later than or equal to the starting date");
  EXPECT_FALSE(form->cmdOK->isEnabled());
  // An emptied picker takes its default again.
  Driver->Clear(form->datUnpaid2);
  Driver->Leave(form->datUnpaid2);
  EXPECT_EQ(form->datUnpaid2->text(), "25/09/2022");
  // The default end of 25/09 is still a day before the start of 26/09, so restoring it does not
  // make the period valid.
  EXPECT_FALSE(form->cmdOK->isEnabled());
  Driver->Clear(form->datUnpaid1);
  Driver->Type(form->datUnpaid1, "01/09/2022");
  Driver->Leave(form->datUnpaid1);
  // Correcting the start clears the hint on the ending date as well, because the rule concerns the
  // pair and not the single field.
  EXPECT_EQ(form->datUnpaid2->toolTip(), "");
  EXPECT_TRUE(form->cmdOK->isEnabled());
  Driver->AnswerMessage("Processing completed. 1 employee processed and 0 employees deleted.");
  Driver->Click(form->cmdOK);
  // The calculation of the run counts unpaid leave over the dates chosen.
  EXPECT_EQ(Calc.Period,
            std::make_pair(tolvan::EncodedDate(2022, 9, 1), tolvan::EncodedDate(2022, 9, 25)));
  Temp->dbaData.Close();
  // A run that completes stores its period in the preferences. Compare the run stopped at E007,
  // after which uplvedate1 is still blank.
  EXPECT_EQ(Value("SELECT uplvedate1 FROM prefer"), "01/09/2022");
  EXPECT_EQ(Value("SELECT uplvedate2 FROM prefer"), "25/09/2022");
}

TEST_F(MonendTest, ProcessingCountsTheRemovedAndPutsTheStatusBack) {
  OpenRows(3);
  // Processing removes the open row of an employee who is now omitted: of three rows, two are
  // computed and one is deleted.
  Sql("UPDATE empdata SET eomit=TRUE WHERE eno='E003'");
  // The alternate EPF rate changes nothing, so the status claims nothing.
  Sql("UPDATE prefer SET usealtepf=TRUE");
  auto form = Open(TfrmMonend::kProcessTag);
  Driver->Screenshot(form.get(), "process");
  EXPECT_EQ(form->windowTitle(), "Process Payroll");
  EXPECT_TRUE(form->memMessage->toPlainText().startsWith("This module processes open payroll"));
  EXPECT_EQ(form->staStatus->text(), "Open Payroll Available: September 2022");
  EXPECT_FALSE(form->grpCrit->isVisible());
  EXPECT_FALSE(form->cmdBackup->isVisible());
  EXPECT_EQ(form->lblProcdate->text(), "Processing Date: 30/09/2022");
  EXPECT_EQ(Status(*form), "Waiting To Process");
  Driver->Type(form->edtYes, "YES");
  Driver->AnswerMessage("Processing completed. 2 employees processed and 1 employee deleted.");
  Driver->Click(form->cmdOK);
  // The status and the gauge are put back even though the form closes; a hidden form's widgets can
  // still be read here.
  EXPECT_EQ(Status(*form), "Waiting To Process");
  EXPECT_EQ(form->gauPrg->value(), 0);
  EXPECT_EQ(form->gauPrg->maximum(), 100);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Column("SELECT bonus, record FROM payin ORDER BY record"), "100,100");
  EXPECT_FALSE(Globals().gReprocessMode);
}

// After the completion message, one warning lists the employees of 60 or
// over whose schemes are still those of younger employees.
TEST_F(MonendTest, ProcessingWarnsOnceOfOlderEmployeesToCheck) {
  OpenRows(3);
  Sql("UPDATE empdata SET eepfyes=TRUE, epfpart='A', esocsoyes=FALSE, eeisyes=FALSE");
  // E002 is already on part E and so is left out of the warning. E001 and E003 remain on part A at
  // age 64 and are listed.
  Sql("UPDATE empdata SET epfpart='E' WHERE eno='E002'");
  Sql("UPDATE payin SET xage=64");
  auto form = Open(TfrmMonend::kProcessTag);
  Driver->Type(form->edtYes, "YES");
  Driver->Screenshot(form.get(), "process with older employees");
  Driver->AnswerMessage("Processing completed. 3 employees processed and 0 employees deleted.");
  Driver->AnswerMessage(QString(kOlderEmployeesText) + "E001, E003");
  Driver->Click(form->cmdOK);
  EXPECT_FALSE(form->isVisible());
  // Stops the test here if a message is lacking, as the next line would otherwise index past the
  // end. The completion message comes first, the warning second.
  ASSERT_EQ(Driver->Messages().size(), 2u);
  EXPECT_EQ(Driver->Messages()[1].Icon, ui::TMsgIcon::Warning);
}

TEST_F(MonendTest, TheFifthOfSevenEmployeesStandsAtFiveOnTheGauge) {
  OpenRows(7);
  // The two omitted employees come after E005, so their removal cannot shift its position. They
  // still count towards the maximum, which is 7 and not 5.
  Sql("UPDATE empdata SET eomit=TRUE WHERE eno='E007'");
  Sql("UPDATE empdata SET eomit=TRUE WHERE eno='E006'");
  auto form = Open(TfrmMonend::kProcessTag);
  // Starting at 0 makes the checks at the end fail if the look inside the run never takes place.
  int at = 0, of = 0;
  Calc.lookAt = "E005";
  // Captures locals of this test by reference, which is sound because the run, and with it this
  // call, takes place within the click below.
  Calc.look = [&] {
    EXPECT_EQ(Status(*form), "Processing E005... ");
    at = form->gauPrg->value();
    of = form->gauPrg->maximum();
    Driver->Screenshot(form.get(), "processing E005");
  };
  Driver->Type(form->edtYes, "YES");
  Driver->AnswerMessage("Processing completed. 5 employees processed and 2 employees deleted.");
  Driver->Click(form->cmdOK);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(of, 7);
}

TEST_F(MonendTest, WithoutOpenPayrollStartStaysDisabled) {
  for (const int tag : {TfrmMonend::kProcessTag, TfrmMonend::kMonthEndTag}) {
    auto form = Open(tag);
    EXPECT_EQ(form->staStatus->text(), "Open Payroll Available: None");
    // With the backup counted as done and YES typed, the lack of an open payroll is the one thing
    // left to keep Start disabled for the month end.
    Globals().gBackupDone = true;
    Driver->Type(form->edtYes, "YES");
    EXPECT_FALSE(form->cmdOK->isEnabled());
    Driver->Screenshot(form.get(), "no open payroll");
    Driver->Click(form->cmdCancel);
  }
}

TEST_F(MonendTest, ReprocessingBlinksItsDateTenTimesAndShowsNoMessage) {
  OpenRows(2);
  auto form = Open(TfrmMonend::kReprocessTag);
  EXPECT_EQ(form->windowTitle(),
            "Process Payroll (Re-Processing After Employee/Payroll/Preferences Changes)");
  EXPECT_TRUE(form->memMessage->toPlainText().startsWith("This module re-processes open payroll"));
  EXPECT_EQ(form->lblProcdate->text(), "Re-Processing Date: 30/09/2022");
  EXPECT_TRUE(form->tmrTimer->isActive());
  // The label is visible before odd ticks and hidden before even ones. The tenth tick finds it
  // hidden, shows it again and stops the timer, so the blinking ends with the date readable.
  for (int tick = 1; tick <= 10; ++tick) {
    EXPECT_EQ(form->lblProcdate->isVisible(), tick % 2 == 1);
    Driver->FireTimers(form.get());
  }
  EXPECT_FALSE(form->tmrTimer->isActive());
  EXPECT_TRUE(form->lblProcdate->isVisible());
  Driver->Screenshot(form.get(), "re-process");
  Driver->Type(form->edtYes, "YES");
  // No message answer is prepared here: re-processing is expected to finish and close without one.
  Driver->Click(form->cmdOK);
  EXPECT_FALSE(form->isVisible());
  // The mode outlives the form, whereas an ordinary processing run leaves it false.
  EXPECT_TRUE(Globals().gReprocessMode);
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE bonus=100"), "2");
}

// Rows computed before the failure are kept: E001 to E006 have their bonus, E007 and E008 do not.
// The payroll stays marked as needing processing, and the form closes, unlike after a refusal.
TEST_F(MonendTest, AFailureAtTheSeventhEmployeeNamesHim) {
  OpenRows(8);
  Calc.failAt = "E007";
  auto form = Open(TfrmMonend::kProcessTag);
  Driver->Type(form->edtYes, "YES");
  Driver->AnswerMessage("Processing stopped at employee E007: no rate for the month");
  Driver->Click(form->cmdOK);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE bonus=100"), "6");
  EXPECT_EQ(Value("SELECT needtoproc FROM prefer"), "True");
  EXPECT_EQ(Value("SELECT uplvedate1 FROM prefer"), "");
}

TEST_F(MonendTest, ARunOfAnotherWorkstationIsRefusedAndTheFormStays) {
  OpenRows(2);
  // A second table object on payin stands in for the other workstation by holding semaphore 2,
  // which keeps a run from starting until it is released.
  tolvan::TTOLVANTable other;
  other.SetDatabaseName("MyData");
  other.SetTableName("payin");
  other.Open();
  ASSERT_TRUE(other.LockSemaphore(2));
  auto form = Open(TfrmMonend::kProcessTag);
  Driver->Type(form->edtYes, "YES");
  Driver->AnswerMessage(kPayrollBusyMessage);
  Driver->Click(form->cmdOK);
  EXPECT_TRUE(form->isVisible());
  // After a refusal the buttons work again and the typed YES is kept, so the second click below
  // needs no retyping.
  EXPECT_TRUE(form->cmdOK->isEnabled());
  EXPECT_TRUE(form->cmdCancel->isEnabled());
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE bonus=100"), "0");
  Driver->Screenshot(form.get(), "another workstation");
  other.UnlockSemaphore(2);
  other.Close();
  Driver->AnswerMessage("Processing completed. 2 employees processed and 0 employees deleted.");
  Driver->Click(form->cmdOK);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MonendTest, WhileAnotherWorkstationIsMidRunStartChangesNothing) {
  OpenRows(3);
  Temp->dbaData.Close();
  // A separate process performs a real run, so the refusal is tested against a lock held outside
  // this program.
  tolvan::THelper other(LUMEN_HELPER_PAYROLLRUN_HELPER);
  // Paused at its second row, the first one computed.
  ASSERT_EQ(other.AskWithin("process " + Folder + " 3 202209", std::chrono::seconds(120)),
            "stopped");
  // Taken while the other run is half done. The refused month end must leave exactly these values,
  // with no row archived.
  const std::string before = Column("SELECT bonus, record FROM payin ORDER BY record");
  auto form = Open(TfrmMonend::kMonthEndTag);
  Backup(*form, true);
  Driver->Type(form->edtYes, "YES");
  Driver->AnswerMessage(kPayrollBusyMessage);
  Driver->Click(form->cmdOK);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE monthend"), "0");
  EXPECT_EQ(Column("SELECT bonus, record FROM payin ORDER BY record"), before);
  // The process ends without finishing its run, and its lock must go with it: the next click is
  // accepted, with the backup and the YES of the first attempt still standing.
  other.Kill();
  Driver->AnswerMessage("Processing completed");
  Driver->Click(form->cmdOK);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE NOT monthend"), "0");
}

TEST_F(MonendTest, MonthEndNeedsABackupFromTheForm) {
  // A loan of 1000 with nothing repaid and no instalments counted. Archiving the pay row with its
  // repayment of 100 must bring it to 100 repaid in 1 instalment, the "100/1" checked at the end.
  Employee("E01", ", eloanamt, eloanrepaid, eloanrepaidcnt", ", 1000, 0, 0");
  PayRow("E01", "202209", false, "100");
  auto form = Open(TfrmMonend::kMonthEndTag);
  Driver->Screenshot(form.get(), "archive");
  EXPECT_EQ(form->windowTitle(), "Archive Payroll");
  EXPECT_TRUE(form->memMessage->toPlainText().startsWith("This module archives any open payroll"));
  EXPECT_FALSE(form->grpCrit->isVisible());
  EXPECT_FALSE(form->grpUnpaid->isVisible());
  EXPECT_TRUE(form->cmdBackup->isVisible());
  EXPECT_TRUE(form->cmdBackup->font().bold());
  Driver->Type(form->edtYes, "YES");
  EXPECT_FALSE(form->cmdOK->isEnabled());
  Backup(*form, false);
  // Going through the backup form empties the confirmation, whether or not a backup was written,
  // so YES has to be typed again.
  EXPECT_EQ(form->edtYes->text(), "");
  Driver->Type(form->edtYes, "YES");
  EXPECT_FALSE(form->cmdOK->isEnabled());
  Backup(*form, true);
  // Bold marks a backup still to be made; it goes once one has been written.
  EXPECT_FALSE(form->cmdBackup->font().bold());
  Driver->Type(form->edtYes, "YES");
  EXPECT_TRUE(form->cmdOK->isEnabled());
  Driver->AnswerMessage("Processing completed");
  Driver->Click(form->cmdOK);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Value("SELECT count(*) FROM payin WHERE NOT monthend"), "0");
  EXPECT_EQ(Loan("E01"), "100/1");
}

TEST_F(MonendTest, ClearingChecksItsRangeAndStaysForAnother) {
  Employee("E01");
  PayRow("E01", "202207", true);
  PayRow("E01", "202208", true);
  PayRow("E01", "202209", false);
  auto form = Open(TfrmMonend::kClearTag);
  Driver->Screenshot(form.get(), "clear");
  EXPECT_EQ(form->windowTitle(), "Clear Payroll (Open And Archived)");
  EXPECT_TRUE(form->memMessage->toPlainText().startsWith("This module clears open and archived"));
  EXPECT_FALSE(form->staStatus->isVisible());
  EXPECT_FALSE(form->grpUnpaid->isVisible());
  EXPECT_TRUE(form->grpCleardata->isVisible());
  EXPECT_TRUE(form->chkAdvance->isChecked() && form->chkLeave->isChecked() &&
              form->chkClaims->isChecked());
  // The latest archived month.
  EXPECT_EQ(form->spnStarting->Value(), 202208);
  EXPECT_EQ(form->spnEnding->Value(), 202208);
  // Stepping over the year rolls it.
  Driver->Clear(form->spnStarting);
  Driver->Type(form->spnStarting, "202201");
  // One step down from 202201 must give 202112, not 202200, as the value is a year and month and
  // not a plain number.
  Driver->Key(form->spnStarting, Qt::Key_Down);
  EXPECT_EQ(form->spnStarting->Value(), 202112);
  Driver->Key(form->spnStarting, Qt::Key_Up);
  EXPECT_EQ(form->spnStarting->Value(), 202201);
  // An ending month before the starting one.
  Driver->Clear(form->spnEnding);
  // Earlier than the start of 202201, so the range is reversed.
  Driver->Type(form->spnEnding, "202112");
  Driver->Leave(form->spnEnding);
  EXPECT_EQ(form->spnEnding->toolTip(),
            "Ending year/month must be later than or equal to the starting year/month");
  Backup(*form, true);
  // Typed after the backup, which would have emptied it. With both in place, the reversed range
  // alone keeps Start disabled.
  Driver->Type(form->edtYes, "YES");
  EXPECT_FALSE(form->cmdOK->isEnabled());
  Driver->Screenshot(form.get(), "clear range reversed");
  // A range without pay records.
  Driver->Clear(form->spnEnding);
  // January to June is a valid range, so Start is enabled, but the first pay row is of 202207. The
  // run itself has to refuse it.
  Driver->Type(form->spnEnding, "202206");
  Driver->Leave(form->spnEnding);
  EXPECT_EQ(form->spnEnding->toolTip(), "");
  Driver->Type(form->edtYes, "YES");
  Driver->AnswerMessage(kNoRecordsInRangeMessage);
  Driver->Click(form->cmdOK);
  // YES must be typed afresh for each attempt, while the backup made above still counts for the
  // next ones.
  EXPECT_EQ(form->edtYes->text(), "");
  EXPECT_EQ(Value("SELECT count(*) FROM payin"), "3");
  // July to August.
  Driver->Clear(form->spnStarting);
  Driver->Type(form->spnStarting, "202207");
  Driver->Clear(form->spnEnding);
  Driver->Type(form->spnEnding, "202208");
  Driver->Leave(form->spnEnding);
  Driver->Type(form->edtYes, "YES");
  Driver->AnswerMessage("Processing completed. 2 records deleted.");
  Driver->Click(form->cmdOK);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->edtYes->text(), "");
  EXPECT_TRUE(form->cmdCancel->isEnabled());
  // The open September row lies outside July to August and must survive; the two archived rows are
  // the ones deleted.
  EXPECT_EQ(Column("SELECT monthyear, record FROM payin ORDER BY record"), "202209");
  Driver->Click(form->cmdCancel);
}

TEST_F(MonendTest, BackupNeedsTheBackupRightOnTheMonthEndAndClearForms) {
  Access->Refused = 700000;
  for (int tag : {TfrmMonend::kMonthEndTag, TfrmMonend::kClearTag}) {
    SCOPED_TRACE(tag);
    // Emptied for each form, so the comparison below proves that the click asked for the backup
    // right once and that opening the form asked for nothing.
    Access->Checked.clear();
    auto form = Open(tag);
    // Refused, the backup form does not open (the driver would fail on it).
    Driver->Click(form->cmdBackup);
    EXPECT_EQ(Access->Checked, (std::vector<int32_t>{700000}));
    EXPECT_TRUE(form->cmdBackup->font().bold());
    Driver->Click(form->cmdCancel);
  }
}

TEST_F(MonendTest, TheClearPayrollItemNeedsPayRecordsAndTheAccessRight) {
  // Replaces the access object set by the fixture, so this test looks at `checked` and leaves
  // Access alone.
  auto access = std::make_unique<TAccess>();
  TAccess* checked = access.get();
  SetModuleAccess(std::move(access));
  // Makes TfrmMonend known by name, which the opener needs to create the form and the driver to
  // answer it.
  RegisterPayrollForms();
  Driver->AnswerMessage("There are no payroll records available to clear");
  ShowClearPayroll(nullptr);
  // With payin empty the opener refuses before it asks for the right, so no code has been logged.
  EXPECT_TRUE(checked->Checked.empty());
  Employee("E01");
  PayRow("E01", "202208", true);
  int tag = 0;
  Driver->AnswerForm("TfrmMonend", [&](QDialog& form) {
    tag = static_cast<ui::TForm&>(form).Tag();
    form.reject();
  });
  ShowClearPayroll(nullptr);
  EXPECT_EQ(tag, TfrmMonend::kClearTag);
  EXPECT_EQ(checked->Checked, (std::vector<int32_t>{800705}));
  // Undoes the registration made above, as TearDown removes just the one for the backup form.
  ui::RegisterFormClass("TfrmMonend", {});
  SetModuleAccess(nullptr);
}

}  // namespace
}  // namespace lumen

#include "monend_test.moc"
