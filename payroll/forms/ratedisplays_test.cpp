// The rate table displays on real widgets: every row of the table the rule
// picks, the captions, columns and formats, nothing changed by keys or
// header clicks, and the PCB table's salary band frozen at the left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "core/coredata_fixture.h"
#include "core/datehelpers.h"
#include "engine/base/formatmask.h"
#include "payroll/forms/epfsch.h"
#include "payroll/forms/pcbtbl.h"
#include "payroll/forms/socsch.h"
#include "payroll/forms/taxtblb.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ui::testing::TDriver;
namespace fs = std::filesystem;

// Shared base of the display tests: it adds a widget driver to the core data fixture, along with
// helpers that read a grid as the user sees it.
class RateDisplaysTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    Driver = std::make_unique<TDriver>();
  }
  void TearDown() override {
    // The driver is destroyed before the data fixture is torn down, the reverse of the order in
    // SetUp.
    Driver.reset();
    CoreDataTest::TearDown();
  }

  // Counts the rows straight from the table in MyData, so the grid's row count is checked against
  // a figure the form had no part in.
  int Count(const std::string& table) {
    return QueryInt("select count(*) as n from " + table, "n", "Default", "MyData");
  }

  static QString Cell(const ui::TDBGrid& grid, int row, int column) {
    return grid.model()->index(row, column).data().toString();
  }
  // Hidden columns are skipped, so the list compares with what is on screen, in the model's column
  // order.
  static QStringList Captions(const ui::TDBGrid& grid) {
    QStringList captions;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
      if (!grid.isColumnHidden(c))
        captions << grid.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return captions;
  }

  // Typing, Delete and Insert, header clicks and a drag change no row.
  void ExpectUnchangeable(ui::TDBGrid& grid) {
    // The row count and column 1 of the first and last rows are kept for comparison, so an
    // inserted or deleted row or a reordering shows up afterwards.
    const int rows = grid.model()->rowCount();
    const QString first = Cell(grid, 0, 1), last = Cell(grid, rows - 1, 1);
    Driver->ClickRow(&grid, 0);
    for (int key : {Qt::Key_Delete, Qt::Key_Insert, Qt::Key_F2}) Driver->Key(&grid, key);
    QHeaderView* header = grid.horizontalHeader();
    // The point lies 5 pixels inside the header of column 1, clear of the frozen column 0 in the
    // PCB table.
    const int x = header->sectionViewportPosition(1) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
    // A press, a move of 150 pixels and a release would carry column 1 to another place if
    // sections were movable; the visualIndex check below proves that it stayed.
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
    QTest::mouseMove(header->viewport(), QPoint(x + 150, 5));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x + 150, 5));
    // Pending events are handled first, so that a late effect of the keys or the drag would be
    // seen by the checks.
    Driver->Settle();
    EXPECT_FALSE(grid.isSortingEnabled());
    EXPECT_FALSE(header->sectionsMovable());
    EXPECT_EQ(header->visualIndex(1), 1);
    EXPECT_EQ(grid.model()->rowCount(), rows);
    EXPECT_EQ(Cell(grid, 0, 1), first);
    EXPECT_EQ(Cell(grid, rows - 1, 1), last);
    EXPECT_EQ(QApplication::focusWidget(), &grid);  // no editor opened
  }

  std::unique_ptr<TDriver> Driver;
};

// pcbtbl of 401 bands of RM 50 from RM 1, with amounts rising by the band.
void FillPcbTable() {
  // The table is emptied first, so the 401 rows appended below are its whole content and row
  // numbers in the grid equal band numbers.
  ExecSqlOnce("delete from pcbtbl", "Default", "MyControl");
  tolvan::TTOLVANTable pcb;
  pcb.SetSessionName("Default");
  pcb.SetDatabaseName("MyControl");
  pcb.SetTableName("pcbtbl");
  pcb.Open();
  for (int band = 0; band < 401; ++band) {
    pcb.Append();
    // Band b runs from 50b + 1 to 50b + 50: band 0 is 1 to 50, band 40 is 2001 to 2050 and band
    // 400 is 20001 to 20050. The tests rely on these figures.
    pcb.FieldByName("salfrom")->SetAsInteger(band * 50 + 1);
    pcb.FieldByName("salto")->SetAsInteger(band * 50 + 50);
    // Only the first and the last amount columns are filled. In band 400 they hold 400 * 12.5 =
    // 5000 and 400 * 3.05 = 1220, enough to show the thousands separator and both decimals.
    pcb.FieldByName("cat1")->SetAsFloat(band * 12.5);
    pcb.FieldByName("cat3k10")->SetAsFloat(band * 3.05);
    pcb.Post();
  }
  pcb.Close();
}

// Walks through the display in one sitting: captions and formats, the frozen band at rest, the
// band while the grid scrolls, the search, and the release of the query on closing.
TEST_F(RateDisplaysTest, PcbTableShowsEveryBandWithTheSalaryRangeFrozen) {
  FillPcbTable();
  TfrmPcbtbl form;
  Driver->Show(form);
  ui::TDBGrid& grid = *form.tblView;
  EXPECT_EQ(form.windowTitle(), "Display PCB Table");
  EXPECT_EQ(QApplication::focusWidget(), &grid);
  ASSERT_EQ(grid.model()->rowCount(), 401);
  // The list comes to 24 captions: the range, Cat1, and two groups of eleven, where the plain
  // category precedes its ten numbered columns.
  QStringList expected{"Salary Ranges (RM)", "Cat1", "Cat2k"};
  for (int k = 1; k <= 10; ++k) expected << QString("Cat2k%1").arg(k);
  expected << "Cat3k";
  for (int k = 1; k <= 10; ++k) expected << QString("Cat3k%1").arg(k);
  EXPECT_EQ(Captions(grid), expected);
  EXPECT_EQ(Cell(grid, 0, 0), "1 - 50");
  EXPECT_EQ(Cell(grid, 400, 0), "20001 - 20050");
  EXPECT_EQ(Cell(grid, 400, 1), "5,000.00");
  // Column 23 is the last one, cat3k10: the range and Cat1 take 0 and 1, the Cat2k group 2 to 12
  // and the Cat3k group 13 to 23.
  EXPECT_EQ(Cell(grid, 400, 23), "1,220.00");
  // A zero amount is displayed as 0.00 and not left empty.
  EXPECT_EQ(Cell(grid, 0, 1), "0.00");

  // The band: the first column only, over the grid's left end.
  QTableView* band = form.Band->Band();
  ASSERT_TRUE(band->isVisible());
  // The band is a second view on the same model and selection, so a row selected in one is
  // selected in the other.
  EXPECT_EQ(band->model(), grid.model());
  EXPECT_EQ(band->selectionModel(), grid.selectionModel());
  for (int c = 0; c < grid.model()->columnCount(); ++c) EXPECT_EQ(band->isColumnHidden(c), c > 0);
  EXPECT_EQ(band->columnWidth(0), grid.columnWidth(0));
  // The band's place before scrolling, compared again once the grid has moved.
  const QRect at = band->geometry();

  // Scrolled to the last column and down: the band stays and keeps in step.
  Driver->ClickRow(&grid, 0);
  // Thirty steps are more than the 23 that separate the first column from the last, so the cursor
  // must stop at column 23 without wrapping round.
  for (int c = 0; c < 30; ++c) Driver->Key(&grid, Qt::Key_Right);
  EXPECT_EQ(grid.currentIndex().column(), 23);
  for (int r = 0; r < 10; ++r) Driver->Key(&grid, Qt::Key_PageDown);
  const int row = grid.currentIndex().row();
  EXPECT_GT(row, 100);
  EXPECT_EQ(grid.currentIndex().column(), 23);
  EXPECT_GT(grid.horizontalScrollBar()->value(), 0);
  // A cell scrolled into view must not end up underneath the band, so the current column has to
  // start at or beyond the band's right edge, give or take a pixel.
  EXPECT_GT(grid.columnViewportPosition(23), band->width() - 2);  // beside the band
  EXPECT_EQ(band->geometry(), at);
  EXPECT_TRUE(band->isVisible());
  EXPECT_GT(grid.verticalScrollBar()->value(), 0);
  // Equal scroll values alone would not prove that the rows line up, so the top row and the pixel
  // position of the current row are compared too.
  EXPECT_EQ(band->verticalScrollBar()->value(), grid.verticalScrollBar()->value());
  EXPECT_EQ(band->rowAt(0), grid.rowAt(0));
  EXPECT_EQ(band->rowViewportPosition(row), grid.rowViewportPosition(row));
  Driver->Screenshot(&form, "scrolled right and down");
  // Scrolling has to work in the other direction as well: moving the band must take the grid with
  // it.
  band->verticalScrollBar()->setValue(10);  // a wheel over the band
  EXPECT_EQ(grid.rowAt(0), band->rowAt(0));

  // Typing searches the focused column.
  Driver->ClickRow(&grid, 0);
  // Only one range begins with "2001", that of band 40, since 40 * 50 + 1 = 2001; band 400 begins
  // with "2000".
  Driver->Type(&grid, "2001");
  EXPECT_EQ(grid.currentIndex().row(), 40);
  EXPECT_EQ(Cell(grid, grid.currentIndex().row(), 0), "2001 - 2050");

  ExpectUnchangeable(grid);
  // Escape goes through the form's cancel button, and closing must also leave the query inactive.
  Driver->Key(&grid, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(Qry->qryPcbtbl.Active());
}

// One payroll date with the table and window title it must lead to. Name serves as the test's
// suffix and as the screenshot's title.
struct TSocsoCase {
  const char* Name;
  int Year, Month, Day;
  const char* Table;
  const char* Caption;
};

class SocsoScheduleTest : public RateDisplaysTest,
                          public ::testing::WithParamInterface<TSocsoCase> {};

TEST_P(SocsoScheduleTest, ShowsTheScheduleOfThePayrollMonth) {
  const TSocsoCase& c = GetParam();
  // The payroll date is set before the form is created, because the choice of schedule depends on
  // it.
  Globals().gPayrollDate = EncodeDate(c.Year, c.Month, c.Day);
  TfrmSocsch form;
  Driver->Show(form);
  ui::TDBGrid& grid = *form.tblView;
  EXPECT_EQ(form.windowTitle(), c.Caption);
  EXPECT_EQ(Captions(grid), (QStringList{"Cat.", "Salary Ranges (RM)", "Ee' Amt.", "Er' Amt.",
                                         "EIS Ee' Amt.", "EIS Er' Amt."}));
  const int rows = Count(c.Table);
  // A nearly empty table would make the comparisons below pass too easily, so more than ten rows
  // are required first.
  ASSERT_GT(rows, 10);
  EXPECT_EQ(grid.model()->rowCount(), rows);
  // By category, then the lower end of the range.
  const std::string order = std::string(" from ") + c.Table + " order by socsorate, fromamt";
  // Compares one grid row with the same row of an ordered query, reached by stepping `row` times
  // from the first. Checking both the first and last rows verifies the sort order at its two ends.
  auto expect = [&](int row, const char* which) {
    OpenWorkQuery("select socsorate, fromamt, toamt" + order, "MyData");
    for (int i = 0; i < row; ++i) gWorkQuery().Next();
    EXPECT_EQ(Cell(grid, row, 0).toStdString(), gWorkQuery().FieldByName("socsorate")->AsString())
        << which;
    EXPECT_EQ(Cell(grid, row, 1).toStdString(),
              AmountRangeText(gWorkQuery().FieldByName("fromamt")->AsFloat(),
                              gWorkQuery().FieldByName("toamt")->AsFloat()))
        << which;
    gWorkQuery().Close();
  };
  expect(0, "first");
  expect(rows - 1, "last");
  Driver->Screenshot(&form, c.Name);
  ExpectUnchangeable(grid);
  Driver->Key(&grid, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  // All three tables are checked, whichever one this date opened, so none may stay active.
  EXPECT_FALSE(Mod->tblSocsch.Active());
  EXPECT_FALSE(Mod->tblSocsch22.Active());
  EXPECT_FALSE(Mod->tblSocsch24.Active());
}

// The dates sit on both sides of each changeover: 31 August and 1 September 2022, then 30
// September and 1 October 2024. An off-by-one in the rule would give at least one case the wrong
// table.
INSTANTIATE_TEST_SUITE_P(
    Dates, SocsoScheduleTest,
    ::testing::Values(TSocsoCase{"August2022", 2022, 8, 31, "socsch",
                                 "Display Socso/EIS Schedule (August 2022 And Earlier)"},
                      TSocsoCase{"September2022", 2022, 9, 1, "socsch22",
                                 "Display Socso/EIS Schedule (September 2022 To September 2024)"},
                      TSocsoCase{"September2024", 2024, 9, 30, "socsch22",
                                 "Display Socso/EIS Schedule (September 2022 To September 2024)"},
                      TSocsoCase{"October2024", 2024, 10, 1, "socsch24",
                                 "Display Socso/EIS Schedule (October 2024 And Later)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Runs the same checks with the preference on and off; on selects epfsch21 and the 9% title, off
// selects epfsch19 and 11%.
TEST_F(RateDisplaysTest, EpfScheduleFollowsThePreference) {
  for (const bool rate21 : {true, false}) {
    SCOPED_TRACE(rate21 ? "epfsch21" : "epfsch19");
    // Set before the form exists, and a new form is made for each value.
    Globals().gEpfSchedule21 = rate21;
    TfrmEpfsch form;
    Driver->Show(form);
    ui::TDBGrid& grid = *form.tblView;
    EXPECT_EQ(form.windowTitle(),
              QString("Display EPF Schedule - Employee Rate @ ") + (rate21 ? "9%" : "11%"));
    EXPECT_EQ(Captions(grid),
              (QStringList{"Salary Ranges (RM)", "Part A - Ee'", "Part A - Er'", "Part B - Ee'",
                           "Part B - Er'", "Part C - Ee'", "Part C - Er'", "Part D - Ee'",
                           "Part D - Er'", "Part E - Ee'", "Part E - Er'"}));
    const std::string table = rate21 ? "epfsch21" : "epfsch19";
    const int rows = Count(table);
    ASSERT_GT(rows, 10);
    EXPECT_EQ(grid.model()->rowCount(), rows);
    OpenWorkQuery("select fromamt, toamt, eepa, erpe from " + table, "MyData");
    gWorkQuery().Last();
    EXPECT_EQ(Cell(grid, rows - 1, 0).toStdString(),
              AmountRangeText(gWorkQuery().FieldByName("fromamt")->AsFloat(),
                              gWorkQuery().FieldByName("toamt")->AsFloat()));
    // Columns 1 and 10 are the first and last amounts, eepa and erpe, so a shifted column list
    // would be noticed at one of the ends.
    EXPECT_EQ(Cell(grid, rows - 1, 1).toStdString(), gWorkQuery().FieldByName("eepa")->AsString());
    EXPECT_EQ(Cell(grid, rows - 1, 10).toStdString(), gWorkQuery().FieldByName("erpe")->AsString());
    gWorkQuery().Close();
    Driver->Screenshot(&form, rate21 ? "epfsch21" : "epfsch19");
    ExpectUnchangeable(grid);
    // This test leaves by the Close button, where the others use Escape.
    Driver->Click(form.cmdCancel);
    EXPECT_FALSE(form.isVisible());
  }
}

// One form class serves both tax tables: the tag decides the table, the title and the columns.
// Only the table under tag 800740 has an M column.
TEST_F(RateDisplaysTest, TaxTablesByTag) {
  struct TTaxCase {
    int Tag;
    const char* Table;
    const char* Caption;
    QStringList Columns;
  };
  for (const TTaxCase& c :
       {TTaxCase{800740,
                 "taxtbl",
                 "Display Tax Table For (Non-)Resident Employees",
                 {"P - From", "P - To", "M", "R%", "B - Cat 1 And 3", "B - Cat 2"}},
        TTaxCase{800745,
                 "taxtbl2",
                 "Display Tax Table For REP, IME And C-Suite Employees",
                 {"P - From", "P - To", "R%", "T - Cat 1 And 3", "T - Cat 2"}}}) {
    SCOPED_TRACE(c.Table);
    TfrmTaxtbl form;
    // The tag must be set before the form is shown, since the rows are opened during the show.
    form.SetTag(c.Tag);
    Driver->Show(form);
    ui::TDBGrid& grid = *form.tblView;
    EXPECT_EQ(form.windowTitle(), c.Caption);
    EXPECT_EQ(Captions(grid), c.Columns);
    const int rows = Count(c.Table);
    ASSERT_GT(rows, 1);
    EXPECT_EQ(grid.model()->rowCount(), rows);
    OpenWorkQuery(std::string("select * from ") + c.Table + " order by pfrom", "MyData");
    gWorkQuery().Last();
    EXPECT_EQ(Cell(grid, rows - 1, 0).toStdString(),
              tolvan::FormatNumberMask("#,0", gWorkQuery().FieldByName("pfrom")->AsFloat()));
    gWorkQuery().Close();
    Driver->Screenshot(&form, c.Table);
    Driver->ClickRow(&grid, 0);
    // The search works on the text as displayed: "35" finds the row shown as "35,001".
    Driver->Type(&grid, "35");
    EXPECT_EQ(Cell(grid, grid.currentIndex().row(), 0), "35,001");
    Driver->Key(&grid, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
  }
}

// A table that cannot be read is told, and the display closes.
TEST_F(RateDisplaysTest, AMissingTableIsToldAndTheFormCloses) {
  for (const auto& entry : fs::directory_iterator(Folder)) {
    std::string name = entry.path().filename().string();
    // Names are lower-cased so that the match holds however the files are spelled on disk; the
    // cast avoids passing a negative value to tolower.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The dot in the prefix limits the removal to files of taxtbl2 itself, whatever their
    // extension, and spares names that merely start the same way.
    if (name.rfind("taxtbl2.", 0) == 0) fs::remove(entry.path());
  }
  TfrmTaxtbl form;
  form.SetTag(TfrmTaxtbl::kSpecialTag);
  // The answer is arranged before the show, because the error message is raised while the form is
  // being shown.
  Driver->AnswerMessage("taxtbl2");
  Driver->Show(form);
  // The form closes through a queued call, so the event loop has to run before visibility is
  // checked.
  Driver->Settle();
  // Exactly one message: closing after the failed open must not report a second error.
  ASSERT_EQ(Driver->Messages().size(), 1u);
  EXPECT_EQ(Driver->Messages()[0].Icon, ui::TMsgIcon::Error);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace lumen
