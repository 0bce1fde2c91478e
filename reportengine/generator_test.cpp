/*
 * Runs whole reports over small tables and checks the finished document: lines of text, positions,
 * page counts, outline entries and error texts. ReportTest supplies the tables, pipelines, hook
 * registry and layout builders; a typical test fills a table, adjusts a layout and calls Run. The
 * expected page breaks rest on the room on a page. With the list layout 249.4 mm lie between the
 * 10 mm page header and the bottom margin, enough for 49 rows of 5 mm, so a change to row heights,
 * header or footer moves the breaks.
 */
#include "reportengine/generator.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "reportengine/fonts.h"
#include "reportengine/report_fixture.h"
#include "reportengine/reporterror.h"

namespace lumen::report::testing {
namespace {

using ::testing::ElementsAre;

class GeneratorTest : public ReportTest {};

// Page 1 holds 49 rows, so page 2 starts with the 50th and ends with the 60th. Index 0 of a page's
// lines is the page header.
TEST_F(GeneratorTest, EveryPageHasTheDateAndItsNumberAboveItsRows) {
  Employees(60);
  TReportDocument doc = Run(ListLayout());
  ASSERT_EQ(doc.Pages.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    std::vector<std::string> lines = PageLines(doc.Pages[p]);
    EXPECT_EQ(lines.front(), "Date: 13/12/2026 Page: " + std::to_string(p + 1));
  }
  EXPECT_EQ(PageLines(doc.Pages[0])[1], "E0001 0.10");
  EXPECT_EQ(PageLines(doc.Pages[1])[1], "E0050 0.10");
  EXPECT_EQ(PageLines(doc.Pages[1]).back(), "E0060 0.10");
}

// Positions in the document count from the paper's edge, so the 10 mm margin is part of each
// expected value. The amount has its box at 60 mm in the layout and so stands at 70 mm.
TEST_F(GeneratorTest, TextsStandWhereTheLayoutPutsThem) {
  Employees(2);
  TReportDocument doc = Run(ListLayout());
  const TReportPage& page = doc.Pages.at(0);
  struct TWhere {
    size_t Index;
    int32_t Left, Top, Width, Height;
  };
  // Margins 10 mm; header 10 mm; rows of 5 mm.
  std::vector<TWhere> where = {{0, Mm(10), Mm(10), Mm(12), Mm(5)},
                               {3, Mm(10), Mm(20), Mm(40), Mm(5)},
                               {4, Mm(70), Mm(20), Mm(40), Mm(5)},
                               {5, Mm(10), Mm(25), Mm(40), Mm(5)}};
  // Three texts of the page header and two for each of the two rows. Indexes 3 and 4 are therefore
  // the first row, and 5 is the start of the second.
  ASSERT_EQ(page.Texts.size(), 7u);
  for (const TWhere& w : where) {
    const TPageText& t = page.Texts[w.Index];
    EXPECT_EQ(t.Left, w.Left) << t.Text;
    EXPECT_EQ(t.Top, w.Top) << t.Text;
    EXPECT_EQ(t.Width, w.Width) << t.Text;
    EXPECT_EQ(t.Height, w.Height) << t.Text;
  }
}

struct TCountCase {
  const char* Name;
  int Rows;
  size_t Pages;
};

class PageCountTest : public ReportTest, public ::testing::WithParamInterface<TCountCase> {};

// Checks the edges of a page: 49 rows take 245 of the 249.4 mm, and a 50th would need 250. No rows
// at all still gives one page.
TEST_P(PageCountTest, RowsFillPagesExactly) {
  Employees(GetParam().Rows);
  TReportDocument doc = Run(ListLayout());
  EXPECT_EQ(doc.Pages.size(), GetParam().Pages);
  size_t details = 0;
  // One line less on each page, for the page header. The sum shows that no row is lost or printed
  // twice at a break.
  for (const auto& page : doc.Pages) details += PageLines(page).size() - 1;
  EXPECT_EQ(details, size_t(GetParam().Rows));
}

INSTANTIATE_TEST_SUITE_P(Rows, PageCountTest,
                         ::testing::Values(TCountCase{"NoRows", 0, 1}, TCountCase{"One", 1, 1},
                                           TCountCase{"FullPage", 49, 1},
                                           TCountCase{"OneMore", 50, 2},
                                           TCountCase{"TwoFull", 98, 2},
                                           TCountCase{"TwoAndOne", 99, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two stacks side by side: left rows L1 L2 L3, right rows R1 R2 R3; R2 is
// hidden one way or another, and only R3 moves up.
struct THiddenCase {
  const char* Name;
  bool RowHidden, ElementsHidden, HookHides;
};

class HiddenRowTest : public ReportTest, public ::testing::WithParamInterface<THiddenCase> {};

// A row closes up in three ways: its own Visible is off, its elements are hidden in the layout, or
// a hook hides them as they are about to print. The result must be the same for each.
TEST_P(HiddenRowTest, AHiddenRowLiftsOnlyTheRowsBelowItInItsStack) {
  Employees(1);
  const THiddenCase& c = GetParam();
  TReportLayout layout = Layout("pEmp");
  TReportBand band;
  band.Name = "detail";
  band.Stacks.push_back({{Row(5, {Label("L1", "L1", 0)}), Row(5, {Label("L2", "L2", 0)}),
                          Row(5, {Label("L3", "L3", 0)})}});
  TReportRow r2 = Row(5, {Label("R2a", "R2a", 100, 20), Label("R2b", "R2b", 130, 20)});
  r2.Visible = !c.RowHidden;
  if (c.ElementsHidden)
    for (auto& e : r2.Elements) e.Visible = false;
  if (c.HookHides) {
    // Both elements need the hook, because a row with one visible element left keeps its height.
    r2.Elements[0].OnPrint = "HideMe";
    r2.Elements[1].OnPrint = "HideMe";
  }
  band.Stacks.push_back({{Row(5, {Label("R1", "R1", 100)}), r2, Row(5, {Label("R3", "R3", 100)})}});
  layout.Detail = band;
  Hooks.RegisterEvent("HideMe", [](TReportContext& ctx) { ctx.Self()->Visible = false; });
  TReportDocument doc = Run(layout);
  const TReportPage& page = doc.Pages.at(0);
  // The left stack is not touched: L3 stands below the 10 mm margin and two rows of 5 mm. R3 has
  // only R1 above it and so stands at 15 mm.
  EXPECT_EQ(FindText(page, "L3")->Top, Mm(20));
  EXPECT_EQ(FindText(page, "R1")->Top, Mm(10));
  EXPECT_EQ(FindText(page, "R3")->Top, Mm(15));
  EXPECT_EQ(FindText(page, "R2a"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, HiddenRowTest,
                         ::testing::Values(THiddenCase{"RowHidden", true, false, false},
                                           THiddenCase{"ElementsHidden", false, true, false},
                                           THiddenCase{"HookHidesElements", false, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Groups by department: header "Dept Dxx" (10 mm), rows of 5 mm, footer
// with the department's sum (10 mm).
TReportLayout GroupLayout(bool keepTogether, bool newPage) {
  TReportLayout layout = ListLayout();
  TReportGroup group;
  group.Name = "grpDept";
  group.Field = "dept";
  group.KeepTogether = keepTogether;
  group.NewPage = newPage;
  group.Header =
      Band("deptHeader",
           {Row(10, {Label("lblDept", "Dept", 0, 10), DBText("dept", "pEmp", "dept", 10)})});
  // The employee number in the footer shows which row the dataset stands on when the footer is
  // generated. The last argument of the calc names the group whose start sets the sum back to
  // zero.
  group.Footer =
      Band("deptFooter",
           {Row(10, {Label("lblTotal", "Total", 0, 10), DBText("lastEno", "pEmp", "eno", 10),
                     Calc("sum", "pEmp", "amount", 60, "#,0.00", "grpDept")})});
  layout.Groups.push_back(group);
  return layout;
}

// The look ahead has already reached E0004 when the footer of D01 is due, so E0003 in that footer
// shows that the walk stepped back. The sums are 3 times 0.10 and 2 times 0.10; without the reset
// the second would read 0.50.
TEST_F(GeneratorTest, AFooterSeesItsGroupsLastRowAndSumsOnlyItsGroup) {
  Employees(5, 3);
  TReportDocument doc = Run(GroupLayout(false, false));
  EXPECT_THAT(
      DocumentLines(doc).at(0),
      ElementsAre("Date: 13/12/2026 Page: 1", "Dept D01", "E0001 0.10", "E0002 0.10", "E0003 0.10",
                  "Total E0003 0.30", "Dept D02", "E0004 0.10", "E0005 0.10", "Total E0005 0.20"));
}

// After D01 19.4 mm are left. The header of D02 and one row take 15 mm, and a second row would
// need 20, so without keeping together page 2 starts at E0044. Kept together, D02 needs 35 mm and
// moves whole.
TEST_F(GeneratorTest, AKeptTogetherGroupMovesToTheNextPageWhole) {
  // D01 takes 230 of the 249.4 mm (header, 42 rows, footer); D02's header
  // and first row would fit under it, the rest not: kept together, it moves.
  std::vector<TEmp> rows;
  for (int i = 1; i <= 45; ++i) {
    char eno[16];
    std::snprintf(eno, sizeof eno, "E%04d", i);
    rows.push_back({eno, "n", i <= 42 ? "D01" : "D02", 1});
  }
  EmpTable(rows);
  for (bool keep : {false, true}) {
    TReportLayout layout = GroupLayout(keep, false);
    // When the kept group is flushed the dataset already stands on its last row, E0045. The header
    // can show E0043 only through the bookmark saved with the group's first band.
    layout.PageHeader.Stacks[0].Rows[0].Elements.push_back(DBText("firstEno", "pEmp", "eno", 160));
    TReportDocument doc = Run(layout);
    ASSERT_EQ(doc.Pages.size(), 2u);
    std::vector<std::string> second = PageLines(doc.Pages[1]);
    EXPECT_EQ(second.at(1), keep ? "Dept D02" : "E0044 1.00") << keep;
    // The page header sees the row of the page's first band, even when the
    // band was generated before the page was known.
    EXPECT_EQ(FindText(doc.Pages[1], "firstEno")->Text, keep ? "E0043" : "E0044") << keep;
  }
}

// The group header of 10 mm leaves room for 47 rows on page 1, 245 mm in all. Page 2 takes 49
// rows, E0048 to E0096, and the last four rows and the footer go to page 3.
TEST_F(GeneratorTest, AKeptTogetherGroupTallerThanAPageBreaksBetweenRows) {
  Employees(100);
  TReportDocument doc = Run(GroupLayout(true, false));
  ASSERT_EQ(doc.Pages.size(), 3u);
  std::vector<std::string> first = PageLines(doc.Pages[0]);
  EXPECT_EQ(first.at(1), "Dept D01");
  EXPECT_EQ(first.back(), "E0047 0.10");
  EXPECT_EQ(PageLines(doc.Pages[1]).at(1), "E0048 0.10");
  EXPECT_EQ(PageLines(doc.Pages[2]).back(), "Total E0100 10.00");
}

// Three departments of two rows give three pages, so neither the first group nor the last adds an
// empty one. The five lines are page header, group header, two rows and footer.
TEST_F(GeneratorTest, ANewPagePerGroupLeavesNoEmptyPage) {
  Employees(6, 2);
  TReportDocument doc = Run(GroupLayout(false, true));
  ASSERT_EQ(doc.Pages.size(), 3u);
  for (size_t p = 0; p < 3; ++p) {
    std::vector<std::string> lines = PageLines(doc.Pages[p]);
    EXPECT_EQ(lines.at(1), "Dept D0" + std::to_string(p + 1));
    EXPECT_EQ(lines.size(), 5u);
  }
}

// StartGroup reads NewPage before it generates the header, so the hook comes too late for D02
// itself. D02 stays on page 1 at index 5, after the page header and the four lines of D01.
TEST_F(GeneratorTest, AHooksNewPageAppliesFromTheNextGroup) {
  Employees(6, 2);
  TReportLayout layout = GroupLayout(false, false);
  // The second department's header asks for new pages: the third starts one.
  layout.Groups[0].Header.BeforeGenerate = "AskNewPage";
  Hooks.RegisterEvent("AskNewPage", [](TReportContext& ctx) {
    if (ctx.FieldText("pEmp", "dept") == "D02") ctx.Group("grpDept")->NewPage = true;
  });
  TReportDocument doc = Run(layout);
  ASSERT_EQ(doc.Pages.size(), 2u);
  EXPECT_EQ(PageLines(doc.Pages[0]).at(5), "Dept D02");
  EXPECT_EQ(PageLines(doc.Pages[1]).at(1), "Dept D03");
}

// D01 takes 240 mm, and D02 with its 35 mm is buffered and moved to page 2. If moving a group
// generated its bands again, the three rows of D02 would be counted twice.
TEST_F(GeneratorTest, HooksRunOncePerRowAndPassEvenWhenAGroupMoves) {
  std::vector<TEmp> rows;
  for (int i = 1; i <= 47; ++i)
    rows.push_back({"E" + std::to_string(1000 + i), "n", i <= 44 ? "D01" : "D02", 1});
  EmpTable(rows);
  TReportLayout layout = GroupLayout(true, false);
  layout.Detail.Stacks[0].Rows[0].Elements[0].OnGetText = "Count";
  int calls = 0;
  std::vector<int> passes;
  Hooks.RegisterText("Count", [&](TReportContext& ctx, std::string&) {
    ++calls;
    passes.push_back(ctx.Pass());
  });
  for (int p : {1, 2}) {
    calls = 0;
    Run(layout, p);
    EXPECT_EQ(calls, 47 * p);
  }
}

// The footer of 6 mm leaves 243.4 mm, so a page holds 48 rows. 1000 rows fill 20 pages and put 40
// rows on the 21st, where the summary still fits.
TEST_F(GeneratorTest, TwoPassesPrintPageNofNWithOnePassesTotals) {
  Employees(1000, 1000000, 0.10);
  TReportLayout layout = ListLayout();
  layout.PageFooter = Band("footer", {Row(6, {Kind(TElementKind::PageNofN, "nofn", 0)})});
  layout.Summary = Band("summary", {Row(6, {Calc("total", "pEmp", "amount", 60, "#,0.00")})});
  for (int passes : {1, 2}) {
    TReportDocument doc = Run(layout, passes);
    ASSERT_EQ(doc.Pages.size(), 21u);
    EXPECT_EQ(PageLines(doc.Pages[0]).back(), "Page 1 of 21");
    EXPECT_EQ(PageLines(doc.Pages[20]).back(), "Page 21 of 21");
    // 1000 times 0.10. Sums carried over from the first pass would make this 200.00 with two
    // passes.
    EXPECT_EQ(FindText(doc.Pages[20], "total")->Text, "100.00") << passes;
    EXPECT_EQ(FindText(doc.Pages[20], "total")->Number, tolvan::Currency(int32_t{100}));
  }
}

// Compares whole documents, so whatever a run left behind in the caller's layout would show up in
// the second one.
TEST_F(GeneratorTest, GeneratingTwiceGivesEqualPages) {
  Employees(70, 30);
  TReportLayout layout = GroupLayout(true, false);
  EXPECT_EQ(Run(layout, 2), Run(layout, 2));
}

struct TValueCase {
  const char* Name;
  double Amount;
  // A null amount must print blank, while a zero prints through its mask.
  bool Null;
  const char* Mask;
  bool BlankWhenZero;
  const char* Text;
};

class FieldValueTest : public ReportTest, public ::testing::WithParamInterface<TValueCase> {};

TEST_P(FieldValueTest, AmountsPrintThroughTheirMask) {
  const TValueCase& c = GetParam();
  EmpTable({{"E1", "n", "D", c.Amount, c.Null}});
  TReportLayout layout = Layout("pEmp");
  // The mask and the blank flag are set apart because they blank a zero in different ways:
  // BlankWhenZero gives an empty text, a mask section gives whatever that section holds.
  TReportElement amount = DBText("amount", "pEmp", "amount", 0, c.Mask);
  amount.BlankWhenZero = c.BlankWhenZero;
  layout.Detail = Band("detail", {Row(5, {amount})});
  TReportDocument doc = Run(layout);
  const TPageText* t = FindText(doc.Pages.at(0), "amount");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Text, c.Text);
}

// Mask sections are split by semicolons: positive, negative, zero. A negative section without a
// minus prints -1234.5 as "1,234.50". With two sections a zero uses the first, and a third section
// of one space prints that space and not an empty text.
INSTANTIATE_TEST_SUITE_P(
    Masks, FieldValueTest,
    ::testing::Values(
        TValueCase{"NegativeWithoutSign", -1234.5, false, "#,0.00;#,0.00", false, "1,234.50"},
        TValueCase{"NegativeWithSign", -1234.5, false, "#,0.00;-#,0.00", false, "-1,234.50"},
        TValueCase{"ZeroSectionBlank", 0, false, "#,0.00;-#,0.00; ", false, " "},
        TValueCase{"BlankWhenZero", 0, false, "#,0.00", true, ""},
        TValueCase{"ZeroPrinted", 0, false, "#,0.00;-#,0.00", false, "0.00"},
        TValueCase{"NullBlank", 0, true, "#,0.00", false, ""},
        TValueCase{"Millions", 1234567.891, false, "#,0.00", false, "1,234,567.89"},
        TValueCase{"WholeRinggit", 1234.4, false, "#,0", false, "1,234"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Both rows come from the same layout element, but only the amount that is too wide may shrink.
// The small one keeping size 8 shows that the layout's font was left alone.
TEST_F(GeneratorTest, AnAmountWiderThanItsBoxPrintsWholeInASmallerType) {
  EmpTable({{"E1", "n", "D", 99999999.99}, {"E2", "n", "D", 1.5}});
  TReportLayout layout = Layout("pEmp");
  TReportElement amount = DBText("amount", "pEmp", "amount", 0, "#,0.00");
  amount.Width = Mm(18);
  amount.Font = {"Courier New", 8};
  layout.Detail = Band("detail", {Row(5, {amount})});
  TReportDocument doc = Run(layout);
  const auto& texts = doc.Pages.at(0).Texts;
  // The two texts share an element name, so they are told apart by what they print.
  auto printed = [&](const std::string& text) {
    auto it = std::find_if(texts.begin(), texts.end(),
                           [&](const TPageText& t) { return t.Text == text; });
    return it == texts.end() ? TReportFont{} : it->Font;
  };
  const TReportFont big = printed("99,999,999.99"), small = printed("1.50");
  EXPECT_EQ(small.Size, 8);
  EXPECT_LT(big.Size, 8);
  // The lower bound catches a type made much smaller than the box calls for.
  EXPECT_GE(big.Size, 5);
  EXPECT_LE(TextWidth(big, "99,999,999.99"), Mm(18));
}

// The field holds Windows-1252 bytes: E9 must become C3 A9, and 80, the euro sign, must become E2
// 82 AC. The same date prints once through the default mask and once through its own.
TEST_F(GeneratorTest, FieldTextsBecomeUtf8AndDatesUseTheirMask) {
  EmpTable({{"E1", "Jos\xE9 \x80", "D", 1}});
  TReportLayout layout = Layout("pEmp");
  layout.Detail = Band(
      "detail", {Row(5, {DBText("name", "pEmp", "name", 0), DBText("joined", "pEmp", "joined", 50),
                         DBText("joinedLong", "pEmp", "joined", 100, "d mmmm yyyy")})});
  TReportDocument doc = Run(layout);
  EXPECT_THAT(PageLines(doc.Pages.at(0)),
              ElementsAre("Jos\xC3\xA9 \xE2\x82\xAC 09/03/2026 9 March 2026"));
  const TPageText* date = FindText(doc.Pages[0], "joined");
  EXPECT_EQ(date->Kind, TValueKind::Date);
  EXPECT_EQ(date->Mask, "dd/mm/yyyy");
}

// E0002 has no pay lines and so prints neither detail nor summary. The totals are 10 + 20 for
// E0001 and 30 for E0003; a sum not reset between master rows would end at 60.
TEST_F(GeneratorTest, SubReportRowsFollowOnlyTheirOwnMasterRow) {
  Employees(3);
  tolvan::TTOLVANTable& pay = PayIn();
  pay.Open();
  AddPay(pay, "E0001", 1, 10);
  AddPay(pay, "E0001", 2, 20);
  AddPay(pay, "E0003", 1, 30);
  // Rows are added while the table stands alone. It is then closed and linked to the employee
  // table by eno, so that it shows only the lines of the current employee.
  pay.Close();
  pay.SetMasterSource(&EmpSource);
  pay.SetMasterFields("eno");
  pay.Open();
  tolvan::TDataSource paySource;
  paySource.SetDataSet(&pay);
  Pipelines.Add("pPay", &paySource);

  TReportLayout lines = Layout("pPay");
  lines.Name = "lines";
  lines.Detail =
      Band("lineDetail", {Row(5, {DBText("line", "pPay", "line", 0, "0"),
                                  DBText("lineAmount", "pPay", "amount", 20, "#,0.00")})});
  lines.Summary =
      Band("lineSummary", {Row(5, {Calc("lineTotal", "pPay", "amount", 20, "#,0.00")})});
  TReportLayout layout = ListLayout();
  TReportElement sub = Kind(TElementKind::SubReport, "subLines", 10);
  sub.SubLayout = "lines";
  // The element and its row take no room in the master band; the pay lines become bands of their
  // own below it.
  sub.Height = 0;
  layout.Detail.Stacks[0].Rows.push_back(Row(0, {sub}));
  layout.SubLayouts.push_back(lines);
  TReportDocument doc = Run(layout);
  EXPECT_THAT(PageLines(doc.Pages.at(0)),
              ElementsAre("Date: 13/12/2026 Page: 1", "E0001 0.10", "1 10.00", "2 20.00", "30.00",
                          "E0002 0.10", "E0003 0.10", "1 30.00", "30.00"));
  // 10 mm of margin and 10 mm from the sub-report element.
  EXPECT_EQ(FindText(doc.Pages[0], "line")->Left, Mm(20));
}

// The lines joined by spaces must give the text back, which shows that wrapping loses no word.
// Exact breaks are not tested, because they depend on font widths.
TEST_F(GeneratorTest, AMemoWrapsAndItsRowGrows) {
  EmpTable({{"E1", "n", "D", 1}});
  TReportLayout layout = Layout("pEmp");
  TReportElement memo = Kind(TElementKind::Memo, "memo", 0, 30);
  memo.Text = "one two three four five six seven eight nine ten";
  layout.Detail = Band("detail", {Row(5, {memo}), Row(5, {Label("after", "after", 0)})});
  TReportDocument doc = Run(layout);
  std::vector<std::string> lines = PageLines(doc.Pages.at(0));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "after");
  std::string joined;
  for (size_t i = 0; i + 1 < lines.size(); ++i) joined += (i ? " " : "") + lines[i];
  EXPECT_EQ(joined, memo.Text);
  // The next row has to start where the last memo line ends, not 5 mm below the top as the layout
  // says.
  int32_t memoBottom = 0;
  for (const auto& t : doc.Pages[0].Texts)
    if (t.Element == "memo") memoBottom = std::max(memoBottom, t.Top + t.Height);
  EXPECT_EQ(FindText(doc.Pages[0], "after")->Top, memoBottom);
}

// Names that are not found answer null, so a hook can test for them. The band's hook runs before
// its elements print, so the move to 80 mm counts from the first row and prints at 90 mm with the
// margin.
TEST_F(GeneratorTest, HooksFindElementsByNameAndAMissingOneIsNoFailure) {
  Employees(2);
  TReportLayout layout = ListLayout();
  TReportElement var = Kind(TElementKind::Variable, "varName", 100);
  var.OnGetText = "NameText";
  layout.Detail.Stacks[0].Rows[0].Elements.push_back(var);
  layout.Detail.BeforeGenerate = "Move";
  Hooks.RegisterEvent("Move", [](TReportContext& ctx) {
    EXPECT_EQ(ctx.Element("noSuchElement"), nullptr);
    EXPECT_EQ(ctx.Group("noSuchGroup"), nullptr);
    ctx.Element("amount")->Left = Mm(80);
  });
  Hooks.RegisterText("NameText", [](TReportContext& ctx, std::string& text) {
    text = ctx.FieldText("pEmp", "name") + "!";
  });
  TReportDocument doc = Run(layout);
  EXPECT_EQ(PageLines(doc.Pages.at(0))[1], "E0001 0.10 Name 1!");
  EXPECT_EQ(FindText(doc.Pages[0], "amount")->Left, Mm(90));
}

// Words adds text that no longer parses as a number, so the value is dropped. Reformat changes
// only the spelling, 0.1 for 0.10, and keeps its kind.
TEST_F(GeneratorTest, ANumberAHookPutsIntoWordsIsPrintedAsText) {
  Employees(1);
  TReportLayout layout = ListLayout();
  auto& elements = layout.Detail.Stacks[0].Rows[0].Elements;
  for (const char* hook : {"Words", "Reformat"}) {
    // The name serves as both element name and hook name, and its first letter picks the position
    // so that the two do not overlap.
    TReportElement e = DBText(hook, "pEmp", "amount", hook[0] == 'W' ? 100 : 140, "#,0.00");
    e.OnGetText = hook;
    elements.push_back(e);
  }
  Hooks.RegisterText("Words", [](TReportContext&, std::string& text) { text += " listed."; });
  Hooks.RegisterText("Reformat", [](TReportContext&, std::string& text) { text = "0.1"; });
  TReportDocument doc = Run(layout);
  EXPECT_EQ(FindText(doc.Pages.at(0), "Words")->Text, "0.10 listed.");
  EXPECT_EQ(FindText(doc.Pages[0], "Words")->Kind, TValueKind::None);
  EXPECT_EQ(FindText(doc.Pages[0], "Reformat")->Kind, TValueKind::Number);
  EXPECT_EQ(FindText(doc.Pages[0], "amount")->Kind, TValueKind::Number);
}

// Without keep-together there is no bookmark: the header is generated while the dataset stands on
// the row that opened the page.
TEST_F(GeneratorTest, APageHeaderSeesThePagesFirstRow) {
  Employees(60);
  TReportLayout layout = ListLayout();
  layout.PageHeader.Stacks[0].Rows.push_back(Row(5, {DBText("firstEno", "pEmp", "eno", 0)}));
  TReportDocument doc = Run(layout);
  ASSERT_EQ(doc.Pages.size(), 2u);
  EXPECT_EQ(FindText(doc.Pages[0], "firstEno")->Text, "E0001");
  // Index 2 is the first row, after the two lines of the page header. Its first five characters
  // are the employee number.
  EXPECT_EQ(FindText(doc.Pages[1], "firstEno")->Text, PageLines(doc.Pages[1]).at(2).substr(0, 5));
}

// Spoil breaks one thing in a layout that otherwise runs, and Reason is the full error text,
// compared character by character.
struct TFaultCase {
  const char* Name;
  std::function<void(TReportLayout&, TReportHooks&)> Spoil;
  const char* Reason;
};

class GeneratorFaultTest : public ReportTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(GeneratorFaultTest, AFaultNamesItsElement) {
  Employees(3);
  TReportLayout layout = ListLayout();
  GetParam().Spoil(layout, Hooks);
  try {
    Run(layout);
    // Reached only when the run raises no error; without it such a case would pass unnoticed.
    ADD_FAILURE() << "generated";
  } catch (const TReportError& error) {
    EXPECT_STREQ(error.what(), GetParam().Reason);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GeneratorFaultTest,
    ::testing::Values(TFaultCase{"ThrowingHook",
                                 [](TReportLayout& l, TReportHooks& h) {
                                   l.Detail.Stacks[0].Rows[0].Elements[0].OnGetText = "Boom";
                                   // Throws a plain exception, which must come out as a
                                   // TReportError with the hook and the element put in front of
                                   // its text.
                                   h.RegisterText("Boom", [](TReportContext&, std::string&) {
                                     throw std::runtime_error("no rate");
                                   });
                                 },
                                 "Hook \"Boom\" of element \"eno\" failed: no rate"},
                      TFaultCase{"MissingField",
                                 [](TReportLayout& l, TReportHooks&) {
                                   l.Detail.Stacks[0].Rows[0].Elements[1].Field = "salary";
                                 },
                                 "Element \"amount\": no field \"salary\" in pipeline \"pEmp\""},
                      TFaultCase{"MissingPipeline",
                                 [](TReportLayout& l, TReportHooks&) {
                                   l.Detail.Stacks[0].Rows[0].Elements[1].Pipeline = "pNone";
                                 },
                                 "Element \"amount\": no pipeline named \"pNone\""},
                      TFaultCase{
                          "UnregisteredHook",
                          [](TReportLayout& l, TReportHooks&) { l.Detail.BeforeGenerate = "Gone"; },
                          "Hook \"Gone\" of band \"detail\" is not registered"},
                      TFaultCase{"BandFitsNoPage",
                                 [](TReportLayout& l, TReportHooks&) {
                                   // Just over the 249.4 mm under the page header, so even the
                                   // first row of a fresh page cannot be placed.
                                   l.Detail.Stacks[0].Rows[0].Height = Mm(250);
                                 },
                                 "Band \"detail\" is taller than the page"},
                      TFaultCase{"HeaderFitsNoPage",
                                 [](TReportLayout& l, TReportHooks&) {
                                   // Just over the 259.4 mm between the margins, so the error
                                   // comes from StartPage and names the header, before a row is
                                   // placed.
                                   l.PageHeader.Stacks[0].Rows[0].Height = Mm(260);
                                 },
                                 "Band \"header\" is taller than the page"}),
    [](const auto& info) { return std::string(info.param.Name); });

// 200 rows need five pages, so both runs stop before the end. The cancel asks to stop once page 2
// is reported; the next row polls it, so no third page begins.
TEST_F(GeneratorTest, CancelAndThePageCapStopTheRun) {
  Employees(200);
  TGenerateOptions options;
  int pages = 0;
  options.OnProgress = [&](int, int n) { pages = n; };
  options.Cancelled = [&] { return pages >= 2; };
  EXPECT_THROW(Generate(ListLayout(), Pipelines, Hooks, options), TReportCancelled);
  EXPECT_EQ(pages, 2);
  TGenerateOptions capped;
  // Three pages are allowed, and the error comes when a fourth would open.
  capped.MaxPages = 3;
  try {
    Generate(ListLayout(), Pipelines, Hooks, capped);
    ADD_FAILURE() << "generated";
  } catch (const TReportError& error) {
    EXPECT_STREQ(error.what(), "The report has more than 3 pages");
  }
}

}  // namespace
}  // namespace lumen::report::testing

namespace lumen::report::testing {
namespace {

// The hook prints what the scroll handler noted, not what the field holds. The two agree on each
// line only if the walk moves this very table and its events fire before the band is generated.
TEST_F(GeneratorTest, TheWalkMovesTheRealDatasetSoItsScrollEventsKeepOthersInStep) {
  tolvan::TTOLVANTable& emp = Employees(4);
  std::string followed;  // what an AfterScroll handler keeps in step, as detail queries do
  emp.AfterScroll = [&](tolvan::TDataSet& data) { followed = data.FieldByName("eno")->AsString(); };
  TReportLayout layout = ListLayout();
  TReportElement var = Kind(TElementKind::Variable, "followed", 100);
  var.OnGetText = "Followed";
  layout.Detail.Stacks[0].Rows[0].Elements.push_back(var);
  Hooks.RegisterText("Followed", [&](TReportContext&, std::string& text) { text = followed; });
  TReportDocument doc = Run(layout);
  EXPECT_THAT(PageLines(doc.Pages.at(0)),
              ElementsAre("Date: 13/12/2026 Page: 1", "E0001 0.10 E0001", "E0002 0.10 E0002",
                          "E0003 0.10 E0003", "E0004 0.10 E0004"));
}

// The same layout runs before and after the rebinding, so the dataset has to be looked up afresh
// in each run. Both tables have an eno field, which lets the element work with either.
TEST_F(GeneratorTest, APipelineReboundToAnotherSourceReadsThatSource) {
  Employees(2);
  tolvan::TTOLVANTable& pay = PayIn();
  pay.Open();
  AddPay(pay, "P9", 1, 5);
  tolvan::TDataSource paySource;
  paySource.SetDataSet(&pay);
  TReportLayout layout = Layout("pEmp");
  layout.Detail = Band("detail", {Row(5, {DBText("eno", "pEmp", "eno", 0)})});
  EXPECT_EQ(PageLines(Run(layout).Pages.at(0)).size(), 2u);
  // Found although the layout writes the name as "pEmp", so this also relies on a lookup that
  // ignores case.
  Pipelines.Find("pemp")->SetDataSource(&paySource);
  EXPECT_THAT(PageLines(Run(layout).Pages.at(0)), ElementsAre("P9"));
}

}  // namespace
}  // namespace lumen::report::testing

namespace lumen::report::testing {
namespace {

// A hidden header takes no room and opens no page, so its entry is held back until the first row
// of the group is placed. The entries must come out the same as with a visible header.
TEST_F(GeneratorTest, OutlineEntriesPointToTheirGroupsPagesEvenWhenTheHeaderIsHidden) {
  Employees(6, 2);
  for (bool hidden : {false, true}) {
    TReportLayout layout = GroupLayout(false, true);
    layout.Groups[0].Header.Visible = !hidden;
    TReportDocument doc = Run(layout);
    ASSERT_EQ(doc.Pages.size(), 3u) << hidden;
    EXPECT_EQ(doc.Outline, (std::vector<TOutlineEntry>{{"D01", 1}, {"D02", 2}, {"D03", 3}}))
        << hidden;
    // With the header hidden, the line under the page header is the group's first row, E0005 for
    // the third department.
    EXPECT_EQ(PageLines(doc.Pages[2]).at(1), hidden ? "E0005 0.10" : "Dept D03");
  }
}

}  // namespace
}  // namespace lumen::report::testing
