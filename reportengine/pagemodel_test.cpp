/*
 * Checks which page a text search over a four-page document returns for various needles and start
 * pages.
 */
#include "reportengine/pagemodel.h"

#include <gtest/gtest.h>

namespace lumen::report {
namespace {

TEST(SearchPages, FindsTheNextPageHoldingTheTextAndWrapsRound) {
  TReportDocument doc;
  for (const char* text : {"Basic", "Overtime", "EPF basic", "Net pay"}) {
    TReportPage page;
    TPageText t;
    t.Text = text;
    page.Texts.push_back(t);
    doc.Pages.push_back(page);
  }
  struct {
    const char* Needle;
    // Page 0 means not found; from page 4 "basic" wraps to 1, and starts outside 1..4 still
    // search.
    int From, Page;
  } cases[] = {{"basic", 1, 1}, {"BASIC", 2, 3}, {"basic", 4, 1}, {"pay", 1, 4},
               {"none", 1, 0},  {"", 1, 0},      {"time", 99, 2}, {"net", 0, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(SearchPages(doc, c.Needle, c.From), c.Page) << c.Needle << " from " << c.From;
  EXPECT_EQ(SearchPages(TReportDocument{}, "x"), 0);
}

}  // namespace
}  // namespace lumen::report
