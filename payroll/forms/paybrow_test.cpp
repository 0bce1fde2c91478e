// The payroll browser on real widgets: both lists with their captions and
// columns, the run forms opened with their codes, Delete landing on the
// next row with the record's lines gone, Remove all leaving the archived
// months alone, and the benefits-in-kind refusal.
#include "payroll/forms/paybrow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTest>
#include <QTreeView>

#include <set>

#include "core/leaveclaims.h"
#include "core/moduleaccess.h"
#include "engine/base/helperprocess.h"
#include "payroll/forms/monend.h"
#include "payroll/forms/paybrowgroup.h"
#include "payroll/forms/payform_fixture.h"
#include "ui/forms.h"

namespace lumen {
namespace {

// Notes the code of each access check before answering, so a refused check is recorded too. With
// Denied empty it grants everything, and Codes.back() is the latest code asked for.
class TGrantingAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t moduleCode) override {
    Codes.push_back(moduleCode);
    return Denied.count(moduleCode) == 0;
  }
  void ShowModuleForm(int32_t) override {}
  std::vector<int32_t> Codes;
  std::set<int32_t> Denied;
};

// Puts bare forms in place of the ones the browser opens, so a test sees which tag was passed
// without running the real month-end, record or report form. The rows come from the base fixture's
// StoredRow: without an employee argument they belong to NURUL AINI BINTI HASSAN, with Second to
// TAN AH KOW.
class PayBrowserForm : public PayFormTest {
 protected:
  void SetUp() override {
    PayFormTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so it has to be tested
    // here before the database is used.
    if (HasFatalFailure()) return;
    auto access = std::make_unique<TGrantingAccess>();
    // The plain pointer is taken before ownership moves to SetModuleAccess; it is good as long as
    // that object stays installed.
    Access = access.get();
    SetModuleAccess(std::move(access));
    // The bare forms are of class TForm, which is why the tests answer them by that name whichever
    // form was asked for.
    for (const char* name : {"TfrmMonend", "TfrmPaydet", "TfrmReports", "TfrmRemarcpay"})
      ui::RegisterFormClass(name, [] { return std::make_unique<ui::TForm>(); });
    Second = std::stoi(Value("select record from empdata where eno='E002'"));
  }
  void TearDown() override {
    // An empty factory takes the class off the register again. The registrations, the un-archive
    // callable and the module access are program-wide and would otherwise carry over into the next
    // test.
    for (const char* name : {"TfrmMonend", "TfrmPaydet", "TfrmReports", "TfrmRemarcpay"})
      ui::RegisterFormClass(name, {});
    SetPayrollUnarchive({});
    SetModuleAccess(nullptr);
    PayFormTest::TearDown();
  }
  std::string CurrentName(TfrmPaybrow& form) {
    (void)form;
    // Reads the query's cursor rather than the grid, so it tells which record a button would act
    // on.
    return Qry->qryPaybrow.FieldByName("ename")->AsString();
  }

  TGrantingAccess* Access = nullptr;
  int32_t Second = 0;
};

// The user drags section `section` of `header` and drops it on the group-by
// box. The platform's part of the drag (the pointer carrying the
// data to the drop target) is played by the test: the drop events carry
// what the drag that the header started carries.
void DragColumnToBox(TfrmPaybrow& form, QHeaderView* header, int section) {
  TPaybrowGroup& group = *form.Grouping;
  // Stays -1 unless the header starts a drag, which the ASSERT_GE below turns into a failure.
  int started = -1;
  const auto connection = QObject::connect(&group, &TPaybrowGroup::DragStarted,
                                           [&](int section) { started = section; });
  // The middle of the section, away from its edges, where a press would resize the column instead.
  const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                  header->height() / 2);
  // Qt expects the pointer to travel a minimum distance before a drag begins. Three times that is
  // well past it: a distance of 10 gives a move of 30 pixels, straight down, so the pointer stays
  // over the same section horizontally.
  const QPoint to = at + QPoint(0, 3 * QApplication::startDragDistance());
  QMouseEvent press(QEvent::MouseButtonPress, at, header->viewport()->mapToGlobal(at),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(header->viewport(), &press);
  QMouseEvent move(QEvent::MouseMove, to, header->viewport()->mapToGlobal(to), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(header->viewport(), &move);
  // The lambda writes to a local variable, so it must not stay connected after this function
  // returns.
  QObject::disconnect(connection);
  ASSERT_GE(started, 0);
  // The data is built from the section the header reported, not from the argument, so a drag of
  // the wrong column shows up in the result. It has to outlive both events below, which hold a
  // plain pointer to it.
  const std::unique_ptr<QMimeData> mime = TPaybrowGroup::ColumnMime(started);
  const QPointF inBox(group.boxGroupBy->rect().center());
  QDragEnterEvent enter(inBox.toPoint(), Qt::MoveAction, mime.get(), Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(group.boxGroupBy, &enter);
  // A drop reaches a widget after it has accepted the drag's entry, so a refusal here ends the
  // helper. It does not end the calling test, whose own checks then fail.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(inBox, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(group.boxGroupBy, &drop);
}

// The tree's text of row `row` under `parent` in its first shown column.
QString TreeText(QTreeView* tree, int row, const QModelIndex& parent = {}) {
  return tree->model()->index(row, tree->treePosition(), parent).data().toString();
}

// Two open rows and one archived: a count of 2 shows that the archived month is kept out of the
// open list.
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
  Driver->Screenshot(&form, "open payroll list");
  // The answer is set before the click, because the form is modal and the click does not return
  // until it is closed.
  Driver->AnswerForm("TForm", [](QDialog& monend) {
    EXPECT_EQ(static_cast<ui::TForm&>(monend).Tag(), 200030);
    monend.reject();
  });
  Driver->Click(form.cmdProcess);
  EXPECT_EQ(Access->Codes.back(), 200030);
  // The rows are still there after the rejected run, so Create is refused with this message and no
  // form is opened.
  Driver->AnswerMessage("New payroll cannot be created when open payroll is present");
  Driver->Click(form.cmdCreate);
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, VouchersWaitForTheReportForm) {
  // Has to come before the form is shown, since the browser looks for the report form once, on
  // showing.
  ui::RegisterFormClass("TfrmReports", {});
  StoredRow("202403", false);
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  for (QWidget* voucher : {form.cmdPayvr, form.cmdOtvr, form.cmdAllowvr})
    EXPECT_FALSE(voucher->isEnabled());
  Driver->Click(form.cmdCancel);
}

// The report form opens with the voucher's code, on the list's row.
void ExpectVoucher(ui::testing::TDriver& driver, QWidget* button, int code, int32_t record,
                   TdtaMod& mod) {
  // Both start at 0, so a report form that does not open fails the two checks at the end. The
  // table's record is read while the form is open, the moment at which a real report would use it.
  int tag = 0;
  int32_t payinRecord = 0;
  driver.AnswerForm("TForm", [&](QDialog& reports) {
    tag = static_cast<ui::TForm&>(reports).Tag();
    payinRecord = mod.tblPayin.FieldByName("record")->AsInteger();
    reports.reject();
  });
  driver.Click(button);
  EXPECT_EQ(tag, code);
  EXPECT_EQ(payinRecord, record);
}

TEST_F(PayBrowserForm, VouchersOpenTheReportFormWithTheirCodes) {
  StoredRow("202403", false);
  const int32_t second = StoredRow("202403", false, Second);
  // The single archived row, so the archived list opens on it and needs no Locate in the second
  // half.
  const int32_t archived = StoredRow("202402", true, Second);
  {
    // The block destroys the open-mode browser before the archived one is made; both work on the
    // same query.
    TfrmPaybrow form;
    form.SetTag(200000);
    Driver->Show(form);
    // Moves off the first row, so a voucher made for the top of the list instead of the current
    // row would be caught.
    ASSERT_TRUE(Qry->qryPaybrow.Locate("record", tolvan::TVariant(second), 0));
    ExpectVoucher(*Driver, form.cmdPayvr, 200035, second, *Mod);
    ExpectVoucher(*Driver, form.cmdOtvr, 200040, second, *Mod);
    ExpectVoucher(*Driver, form.cmdAllowvr, 200045, second, *Mod);
    EXPECT_EQ(Access->Codes.back(), 200045);
    // A payroll waiting to be processed, and processing not allowed: no
    // voucher of the open payroll.
    Sql("update prefer set needtoproc=True");
    // With a payroll waiting to be processed, the browser asks for this module before the
    // voucher's. Its code being the last one noted proves that the click stopped there and did not
    // get as far as 200035.
    Access->Denied.insert(kReprocessModule);
    Driver->Click(form.cmdPayvr);
    EXPECT_EQ(Access->Codes.back(), kReprocessModule);
    EXPECT_NE(
        Shown->Texts("message").back().find("The payroll data needs to be (re)processed first"),
        std::string::npos);
    Driver->Click(form.cmdCancel);
  }
  TfrmPaybrow form;
  form.SetTag(300000);
  Driver->Show(form);
  ExpectVoucher(*Driver, form.cmdPayvr, 300025, archived, *Mod);
  ExpectVoucher(*Driver, form.cmdOtvr, 300030, archived, *Mod);
  ExpectVoucher(*Driver, form.cmdAllowvr, 300035, archived, *Mod);
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, TypingANameFindsItsRow) {
  StoredRow("202403", false);
  StoredRow("202403", false, Second);
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  // Small letters find a name stored in capitals. The list sorts NURUL before TAN, so the match is
  // row 1 and the search has to move from row 0.
  Driver->Type(form.grdGrid, "ta");
  EXPECT_EQ(CurrentName(form), "TAN AH KOW");
  EXPECT_EQ(form.grdGrid->currentIndex().row(), 1);
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, GridKeysActAsTheButtons) {
  StoredRow("202403", false);
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  std::vector<int> tags;
  const auto paydet = [&tags](QDialog& dialog) {
    tags.push_back(static_cast<ui::TForm&>(dialog).Tag());
    dialog.reject();
  };
  Driver->AnswerForm("TForm", paydet);
  // On the name: the list's first column is hidden in the open mode.
  const QPoint name = form.grdGrid->visualRect(form.grdGrid->model()->index(0, 1)).center();
  QTest::mouseDClick(form.grdGrid->viewport(), Qt::LeftButton, Qt::NoModifier, name);
  Driver->Settle();
  // Set again because one answer serves one form: the first was used up by the double click, this
  // one is for Enter.
  Driver->AnswerForm("TForm", paydet);
  Driver->Key(form.grdGrid, Qt::Key_Return);
  // Double click and Enter both open the record form with the open payroll's Change code.
  EXPECT_EQ(tags, std::vector<int>({200015, 200015}));
  Driver->Key(form.grdGrid, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(PayBrowserForm, AfterAddTheListStaysOnItsRow) {
  StoredRow("202403", false, Second);
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  ASSERT_EQ(CurrentName(form), "TAN AH KOW");
  // The new row is stored while the form is open, as a real entry would be. It takes the top
  // place, so a reload to the first row would show NURUL; staying on TAN proves that the list went
  // back by record number.
  Driver->AnswerForm("TForm", [this](QDialog& paydet) {
    // The record form adds a row that sorts first.
    StoredRow("202403", false);
    paydet.accept();
  });
  Driver->Click(form.cmdAdd);
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 2);
  EXPECT_EQ(CurrentName(form), "TAN AH KOW");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, UnarchiveTakesTheLatestMonthBack) {
  // Installs the real un-archive function, so this test covers its messages and its effect on the
  // data as well as the button.
  SetPayrollUnarchive(ShowUnarchivePayroll);
  const int32_t open = StoredRow("202403", false);
  StoredRow("202402", true);
  StoredRow("202401", true, Second);
  TfrmPaybrow form;
  form.SetTag(300000);
  Driver->Show(form);
  // The open row of 202403 blocks the un-archive, although the archived list does not show it.
  Driver->AnswerMessage("Cannot un-archive payroll data when open payroll is present");
  Driver->Click(form.cmdArchive);
  EXPECT_EQ(Access->Codes.back(), 200065);
  // Removed straight in the database; the browser needs no reread, because the row was not in its
  // list.
  Sql("delete from payin where record=" + std::to_string(open));
  // The question names 202402, the later of the two archived months. After No, both records must
  // still be archived.
  Driver->AnswerMessage("Are you sure you want to un-archive payroll data for 202402?", ui::mbNo);
  Driver->Click(form.cmdArchive);
  EXPECT_EQ(Value("select count(*) from payin where monthend"), "2");
  // The answers are used in the order in which they are set: first the question, then the report
  // of how many records came back.
  Driver->AnswerMessage("Are you sure you want to un-archive payroll data for 202402?", ui::mbYes);
  Driver->AnswerMessage("1 record were successfully unarchived");
  Driver->Click(form.cmdArchive);
  EXPECT_EQ(Value("select count(*) from payin where not monthend"), "1");
  // The record of 202402 has left the archived list, and TAN's of 202401 remains, which shows that
  // the list was reread.
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 1);
  EXPECT_EQ(CurrentName(form), "TAN AH KOW");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, RowsDeletedByAnotherWorkstationAreReported) {
  const int32_t first = StoredRow("202403", false);
  const int32_t second = StoredRow("202403", false, Second);
  // Open like the others but of an earlier month. The list puts later months first, so this row
  // comes last and is the one left after two deletions.
  const int32_t third = StoredRow("202402", false);
  // A separate process with its own session on the same folder, so the browser meets rows removed
  // behind its back rather than through its own tables.
  tolvan::THelper other(LUMEN_HELPER_PAYBROW_HELPER);
  ASSERT_TRUE(other.Started());
  ASSERT_EQ(other.Ask("open " + Folder), "ok");
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  ASSERT_EQ(form.grdGrid->model()->rowCount(), 3);

  // Change looks the record up before opening its form, finds it gone and reloads to the first
  // row, which is now the second record.
  ASSERT_EQ(other.Ask("delete " + std::to_string(first)), "ok");
  Driver->AnswerMessage("Record has been deleted by another user. Display will now be refreshed.");
  Driver->Click(form.cmdChange);
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 2);
  EXPECT_EQ(Qry->qryPaybrow.FieldByName("record")->AsInteger(), second);

  // Delete asks first and finds out afterwards, hence two messages: the question, then the report
  // that the record is gone. The third row is not deleted in its place.
  ASSERT_EQ(other.Ask("delete " + std::to_string(second)), "ok");
  Driver->AnswerMessage("Are you sure you want to delete this payroll data?", ui::mbYes);
  Driver->AnswerMessage(
      "Record has been deleted by another user. It will now be refreshed. Try deleting it again.");
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 1);
  EXPECT_EQ(Qry->qryPaybrow.FieldByName("record")->AsInteger(), third);

  // The voucher path has its own shorter message. With the last row gone, the list comes back
  // empty and the caption says so.
  ASSERT_EQ(other.Ask("delete " + std::to_string(third)), "ok");
  Driver->AnswerMessage("Record has been deleted by another user");
  Driver->Click(form.cmdPayvr);
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 0);
  EXPECT_EQ(form.windowTitle(), "Manage Open Payroll (No Data Available Yet)");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, EmptyListSaysSoAndCreateOpensTheRun) {
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Manage Open Payroll (No Data Available Yet)");
  // Without a current row Create is not refused. The month-end form gets 200005, where Process
  // gives it 200030.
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
  // The open row of 202403 is left out, so three of the four rows are listed.
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 3);
  EXPECT_FALSE(form.cmdCreate->isVisible());
  EXPECT_FALSE(form.cmdProcess->isVisible());
  EXPECT_EQ(form.cmdArchive->text(), "Un-Archive");
  // The flag follows the current row, here the latest archived month, 202402, and is set as soon
  // as the list is shown.
  EXPECT_TRUE(Globals().gHrdfInEmployerTotal);
  Driver->Screenshot(&form, "archived payroll list");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, DeleteTakesTheLinesAndLandsOnTheNextRow) {
  const int32_t first = StoredRow("202403", false);
  StoredRow("202403", false, Second);
  // A line tied to the pay record through payinrecno; it must go along with the record and not be
  // left without an owner.
  Sql("insert into payin2 (payinrecno, increcno, amt) values (" + std::to_string(first) +
      ", 1, 10)");
  TfrmPaybrow form;
  form.SetTag(200000);
  Driver->Show(form);
  ASSERT_EQ(CurrentName(form), "NURUL AINI BINTI HASSAN");
  Driver->AnswerMessage("Are you sure you want to delete this payroll data?", ui::mbYes);
  // Pressed on the grid rather than clicked, so this also covers the link between the Delete key
  // and the button, with its question and its access check.
  Driver->Key(form.grdGrid, Qt::Key_Delete);
  EXPECT_EQ(Access->Codes.back(), 200025);
  EXPECT_EQ(Value("select count(*) from payin"), "1");
  EXPECT_EQ(Value("select count(*) from payin2"), "0");
  // The following row was noted before the deletion, and the list has landed on it.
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
  // The count covers open and archived records together, so the 1 left is the archived row of
  // 202402.
  EXPECT_EQ(Value("select count(*) from payin"), "1");
  EXPECT_EQ(form.windowTitle(), "Manage Open Payroll (No Data Available Yet)");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, RemoveInTheArchivedListOpensTheEmployeeRemoval) {
  StoredRow("202402", true);
  StoredRow("202401", true, Second);
  TfrmPaybrow form;
  form.SetTag(300000);
  Driver->Show(form);
  // TAN's row is kept, since the form below takes away the records of the other employee.
  ASSERT_TRUE(Qry->qryPaybrow.Locate("ename", tolvan::TVariant(std::string("TAN AH KOW")), 0));
  Driver->AnswerForm("TForm", [this](QDialog& removal) {
    // The removal takes one employee's archived records.
    Sql("delete from payin where erecno=" + std::to_string(Erecno));
    // Closed as cancelled, yet the browser must reread the list, because it does not look at the
    // form's result.
    removal.reject();
  });
  Driver->Click(form.cmdRemove);
  EXPECT_EQ(Access->Codes.back(), 300023);
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 1);
  EXPECT_EQ(CurrentName(form), "TAN AH KOW");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, BenefitsInKindKeepAnArchivedRecord) {
  StoredRow("202402", true);
  // The same employee and the same month as the pay record; the refusal depends on this pair.
  Sql("insert into eaben (erecno, monthyear) values (" + std::to_string(Erecno) + ", '202402')");
  TfrmPaybrow form;
  form.SetTag(300000);
  Driver->Show(form);
  // The refusal comes before the delete question, so one answer is enough and the record stays.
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
  // The second row is chosen because a reload that lost its place would fall back to the first and
  // be noticed.
  ASSERT_TRUE(Qry->qryPaybrow.Locate("record", tolvan::TVariant(second), 0));
  Driver->Click(form.cmdChange);
  EXPECT_EQ(tag, 200015);
  // The record form relies on tblPayin standing on the chosen row, so the position is read while
  // that form is open.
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
  // Deleted by a query in the same process while the list still shows the row, so the browser
  // works from an outdated list.
  Sql("delete from payin where record=" + std::to_string(first));
  Driver->AnswerMessage("Record has been deleted by another user. Display will now be refreshed.");
  Driver->Click(form.cmdChange);
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 1);
  // Now the remaining row goes too. Delete still asks, since the list shows a row, and then
  // reports it gone; the reread leaves nothing.
  Sql("delete from payin");
  Driver->AnswerMessage("Are you sure you want to delete this payroll data?", ui::mbYes);
  Driver->AnswerMessage("Record has been deleted by another user. It will now be refreshed.");
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(form.windowTitle(), "Manage Open Payroll (No Data Available Yet)");
  Driver->Click(form.cmdCancel);
}

TEST_F(PayBrowserForm, ArchivedRowsGroupByTheColumnDroppedOnTheBox) {
  StoredRow("202403", true);
  StoredRow("202403", true, Second);
  StoredRow("202402", true);
  StoredRow("202402", true, Second);
  // The one record of January, which makes its group the only one with a single row and gives the
  // later reload a place of its own to return to.
  const int32_t january = StoredRow("202401", true, Second);
  TfrmPaybrow form;
  form.SetTag(300000);
  Driver->Show(form);
  TPaybrowGroup& group = *form.Grouping;
  QTreeView* tree = group.tvGrouped;
  EXPECT_TRUE(group.boxGroupBy->isVisible());
  EXPECT_FALSE(tree->isVisible());
  Driver->Screenshot(&form, "archived payroll list flat");

  // Section 0 is the month, which the archived list shows. The drop hides the flat grid and brings
  // up the tree.
  DragColumnToBox(form, form.grdGrid->horizontalHeader(), 0);
  ASSERT_TRUE(tree->isVisible());
  EXPECT_FALSE(form.grdGrid->isVisible());
  EXPECT_EQ(group.boxGroupBy->lblColumn->text(), "YearMonth");
  ASSERT_EQ(tree->model()->rowCount(), 3);
  // A header row reads caption, value and number of records: two for March, two for February and
  // one for January make the five stored rows, latest month first.
  EXPECT_EQ(TreeText(tree, 0), "YearMonth: 202403 (2)");
  EXPECT_EQ(TreeText(tree, 1), "YearMonth: 202402 (2)");
  EXPECT_EQ(TreeText(tree, 2), "YearMonth: 202401 (1)");
  // The column grouped by is no longer among the tree's columns, so the name moves up to place 0.
  EXPECT_EQ(tree->model()->headerData(0, Qt::Horizontal).toString(), "Name");
  // The list's row stays current; only its group is open.
  const QModelIndex march = tree->model()->index(0, 0);
  EXPECT_TRUE(tree->isExpanded(march));
  EXPECT_FALSE(tree->isExpanded(tree->model()->index(1, 0)));
  EXPECT_EQ(TreeText(tree, 0, march), "NURUL AINI BINTI HASSAN");
  EXPECT_EQ(tree->currentIndex().parent().row(), 0);
  Driver->Screenshot(&form, "archived payroll list grouped by month");

  // A header row is no current row: Delete there asks nothing.
  const QModelIndex february = tree->model()->index(1, tree->treePosition());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    tree->visualRect(february).center());
  EXPECT_TRUE(group.OnHeaderRow());
  // No answer is set for a question, and the count below shows that the five records are still
  // there.
  Driver->Key(tree, Qt::Key_Delete);
  EXPECT_EQ(Value("select count(*) from payin"), "5");
  // Enter opens a header row's group; moving down enters it.
  Driver->Key(tree, Qt::Key_Return);
  // The tree keeps a row's open state under its column 0, while this index was taken at the tree
  // position, so the sibling is asked.
  EXPECT_TRUE(tree->isExpanded(february.siblingAtColumn(0)));
  Driver->Key(tree, Qt::Key_Down);
  EXPECT_FALSE(group.OnHeaderRow());
  // Moving down in the tree also moves the query, which the buttons depend on: it now stands on
  // February's first record.
  EXPECT_EQ(Qry->qryPaybrow.FieldByName("monthyear")->AsString(), "202402");
  EXPECT_EQ(CurrentName(form), "NURUL AINI BINTI HASSAN");

  // Incremental search opens the group of the row it finds.
  tree->collapseAll();
  // The query stood in February, yet the match is TAN's record of March, the first in the list's
  // order: the search does not merely go on from the current row.
  Driver->Type(tree, "TAN");
  EXPECT_EQ(CurrentName(form), "TAN AH KOW");
  EXPECT_EQ(Qry->qryPaybrow.FieldByName("monthyear")->AsString(), "202403");
  EXPECT_TRUE(tree->isExpanded(march));
  EXPECT_EQ(tree->currentIndex().siblingAtColumn(0).data().toString(), "TAN AH KOW");

  // A reload after Change opens the group of the row it stands on.
  ASSERT_TRUE(Qry->qryPaybrow.Locate("record", tolvan::TVariant(january), 0));
  // Closed after the Locate, so that a group found open below must have been opened by the reload.
  tree->collapseAll();
  Driver->AnswerForm("TForm", [](QDialog& paydet) { paydet.accept(); });
  Driver->Click(form.cmdChange);
  // January is the third group, and row 2 is the one that holds the record just changed.
  EXPECT_TRUE(tree->isExpanded(tree->model()->index(2, 0)));
  EXPECT_EQ(tree->currentIndex().parent().row(), 2);

  // A second column replaces the first.
  DragColumnToBox(form, tree->header(), 0);
  // Section 0 of the tree's header was the name this time, and the month is back among the columns
  // instead of being kept as an outer level.
  EXPECT_EQ(group.boxGroupBy->lblColumn->text(), "Name");
  ASSERT_EQ(tree->model()->rowCount(), 2);
  // NURUL has records for March and February, TAN for March, February and January; together they
  // are the same five rows.
  EXPECT_EQ(TreeText(tree, 0), "Name: NURUL AINI BINTI HASSAN (2)");
  EXPECT_EQ(TreeText(tree, 1), "Name: TAN AH KOW (3)");
  EXPECT_EQ(tree->model()->headerData(0, Qt::Horizontal).toString(), "YearMonth");
  Driver->Screenshot(&form, "archived payroll list grouped by name");

  // Removing the grouping brings the flat list back on the same row.
  Driver->Click(group.boxGroupBy->cmdUngroup);
  EXPECT_FALSE(tree->isVisible());
  EXPECT_TRUE(form.grdGrid->isVisible());
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 5);
  // The query kept its place through both groupings, so the flat list comes back on January's
  // record and not on the first row.
  EXPECT_EQ(Qry->qryPaybrow.FieldByName("record")->AsInteger(), january);
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
