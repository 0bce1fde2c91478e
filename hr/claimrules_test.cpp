// The claim rules on a company folder: the five limits with exact amounts
// (cancelled claims counted, the claim being changed left out, 999999 no
// limit), the entitlement to a claim type, and the source-document lines.
#include "hr/claimrules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/coredata_fixture.h"

namespace lumen {
namespace {

using tolvan::Currency;

class ClaimRulesTest : public CoreDataTest {
 protected:
  // An entitlement of employee 1 to claim type 1.
  void Entitle(const std::string& maxima, bool allow = true) {
    // `maxima` is pasted in as five comma-separated values in the order claim, day, week, month,
    // year; with any other count the values no longer match the columns.
    Sql("insert into clmtype2 (clmrecno, erecno, maxperclaim, maxperday, maxperweek, "
        "maxpermonth, maxperyear, allow) values (1, 1, " +
        maxima + ", " + (allow ? "True" : "False") + ")");
  }
  // The claim's record number is left to the table, and the last case of the limits test relies on
  // the first claim added getting record 1.
  void AddClaim(const char* date, const char* amount, bool cancelled = false) {
    Sql(std::string("insert into claim (date, erecno, clmrecno, amt, cancelled) values ('") + date +
        "', 1, 1, " + amount + ", " + (cancelled ? "True" : "False") + ")");
  }
  static Currency Amount(const char* text) { return Currency::Parse(text); }
};

TEST_F(ClaimRulesTest, LimitsCompareExactAmountsPerClaimDayWeekMonth) {
  Entitle("50, 100, 150, 180, 999999");
  AddClaim("2024-03-13", "40.00");        // record 1, a Wednesday
  AddClaim("2024-03-13", "20.00", true);  // cancelled, still counts
  AddClaim("2024-03-16", "50.00");        // the Saturday of that week
  AddClaim("2024-03-02", "30.00");        // the Saturday of the week before
  const std::string over = "This employee's claims, this inclusive, for the ";
  struct TCase {
    // Passing record 1 takes its 40.00 out of the totals: 20 + 50 = 70 for the day passes, where
    // 110 would not.
    int32_t Record;  // the claim being changed, 0 for a new one
    int Day;         // of March 2024
    const char* Amount;
    std::string Result;
  } cases[] = {
      {0, 13, "40.00", ""},
      {0, 13, "40.01", over + "day (100.01) is more than the maximum allowed per day (100.00)"},
      {0, 13, "50.75", "The amount is more than the maximum allowed per claim (50.00)"},
      {0, 14, "41.00", over + "week (151.00) is more than the maximum allowed per week (150.00)"},
      {0, 17, "41.00", over + "month (181.00) is more than the maximum allowed per month (180.00)"},
      {1, 13, "50.00", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Day) + "/03 " + c.Amount);
    EXPECT_EQ(CheckClaimLimits(c.Record, 1, 1, EncodeDate(2024, 3, c.Day), Amount(c.Amount)),
              c.Result);
  }
}

TEST(ClaimLimits, NoLimitIsNotCheckedAndSumsShowThousands) {
  TClaimLimits unlimited;
  unlimited.maxima = {kNoClaimLimit, kNoClaimLimit, kNoClaimLimit, kNoClaimLimit, kNoClaimLimit};
  // The four sums are day, week, month and year; a single claim has no earlier sum, so `claimed`
  // is one shorter than `maxima` and the year is index 3 here but index 4 there.
  unlimited.claimed = {Currency(5000), Currency(5000), Currency(5000), Currency(5000)};
  // The amount is above 999999 itself, so it would be refused if that value were compared like an
  // ordinary maximum.
  EXPECT_EQ(CheckClaimLimits(unlimited, Currency::Parse("999999.99")), "");

  TClaimLimits none;  // no entitlement row: every maximum 0
  EXPECT_EQ(CheckClaimLimits(none, Currency::Parse("0.01")),
            "The amount is more than the maximum allowed per claim (0.00)");

  TClaimLimits yearly;
  yearly.maxima = {kNoClaimLimit, kNoClaimLimit, kNoClaimLimit, kNoClaimLimit, 1000};
  yearly.claimed[3] = Currency::Parse("999.50");
  // 999.50 + 250.75 = 1,250.25 is over the 1,000 of the year; 0.50 below brings the sum to exactly
  // 1,000.00 and passes.
  EXPECT_EQ(CheckClaimLimits(yearly, Currency::Parse("250.75")),
            "This employee's claims, this inclusive, for the year (1,250.25) is more than the "
            "maximum allowed per year (1,000.00)");
  EXPECT_EQ(CheckClaimLimits(yearly, Currency::Parse("0.50")), "");
}

TEST_F(ClaimRulesTest, EntitlementNeedsARowWithAllowTicked) {
  EXPECT_FALSE(ClaimEntitled(1, 1));
  // A row alone is not enough: with allow off the answer stays false until the update ticks it.
  Entitle("1, 1, 1, 1, 1", false);
  EXPECT_FALSE(ClaimEntitled(1, 1));
  Sql("update clmtype2 set allow=True");
  EXPECT_TRUE(ClaimEntitled(1, 1));
  EXPECT_FALSE(ClaimEntitled(2, 1));
  EXPECT_FALSE(ClaimEntitled(1, 2));
}

TEST_F(ClaimRulesTest, CodesAndNumbersAreLookedUpAsTyped) {
  Sql("insert into clmtype (code, name) values ('TAXI', 'Taxi fares')");
  // The doubled quote is SQL for a single one, so the stored number is O'K1 and the lookup below
  // must cope with a quote in its value.
  Sql("insert into empdata (eno, ename) values ('O''K1', 'Okafor')");
  EXPECT_EQ(ClaimTypeOfCode("TAXI").Name, "Taxi fares");
  EXPECT_GT(ClaimTypeOfCode("TAXI").Record, 0);
  EXPECT_EQ(EmployeeOfNumber("O'K1").Name, "Okafor");
  // A prefix of a code must not match. The last value, if pasted between quotes into the SQL,
  // would make the condition true for every row, so record 0 shows it is compared as a plain
  // value.
  for (const char* missing : {"", "TAX", "TAXI' or ''='"}) {
    EXPECT_EQ(ClaimTypeOfCode(missing).Record, 0) << missing;
    EXPECT_EQ(EmployeeOfNumber(missing).Name, "") << missing;
  }
}

TEST_F(ClaimRulesTest, ClaimDatesLieInTheClaimsPeriodBothEndsIncluded) {
  Globals().gClaimPeriodFrom = EncodeDate(2024, 1, 1);
  Globals().gClaimPeriodTo = EncodeDate(2024, 12, 31);
  const std::string outside = "Date must be between 01/01/2024 and 31/12/2024, both inclusive";
  EXPECT_EQ(ClaimDateCheck(EncodeDate(2024, 1, 1)), "");
  EXPECT_EQ(ClaimDateCheck(EncodeDate(2024, 12, 31)), "");
  EXPECT_EQ(ClaimDateCheck(EncodeDate(2023, 12, 31)), outside);
  EXPECT_EQ(ClaimDateCheck(EncodeDate(2025, 1, 1)), outside);
}

TEST_F(ClaimRulesTest, SourceLinesKeepTheirCaseAndNeedAnExistingPicture) {
  const std::string dir = Folder + "/Docs";
  // A directory with a picture's extension passes the extension check but is no regular file.
  std::filesystem::create_directories(dir + "/Sub.png");
  // Each file holds just "x", so a valid result cannot depend on picture content.
  for (const char* name : {"a.jpg", "Scan.PNG", "IMG_P", "c.jpeg"})
    std::ofstream(dir + "/" + name) << "x";
  const std::string a = dir + "/a.jpg", scan = dir + "/Scan.PNG";
  // An empty line in the middle is refused, while a break at the end adds no line. Only Scan.PNG
  // exists, so scan.png passes the extension check in any case and then fails as a missing file.
  struct TCase {
    std::string Text;
    std::string Message;
  } cases[] = {
      {"", ""},
      {a, ""},
      {a + "\n" + scan + "\n", ""},
      {a + "\r\n" + scan, ""},
      {a + "\n" + dir + "/c.jpeg", kSourceExtensionText},
      {dir + "/IMG_P", kSourceExtensionText},
      {a + "\n\n" + scan, kSourceExtensionText},
      {dir + "/b.png", "File " + dir + "/b.png does not exist"},
      {dir + "/scan.png", "File " + dir + "/scan.png does not exist"},
      {dir + "/Sub.png", "File " + dir + "/Sub.png does not exist"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(CheckSourceLines(c.Text), c.Message);
  }
}

TEST(SourceLines, AddedOnceAndComparedAsWholeLines) {
  std::string text = AddSourceLine("", "/x/d/a.jpg");
  EXPECT_EQ(text, "/x/d/a.jpg");
  text = AddSourceLine(text, "/x/d/a.jpg");
  EXPECT_EQ(text, "/x/d/a.jpg");
  // The new path is the tail of the line already there, so a plain substring search would wrongly
  // drop it.
  text = AddSourceLine(text, "/d/a.jpg");
  EXPECT_EQ(text, "/x/d/a.jpg\n/d/a.jpg");
  // The text already ends in a break, so no second one is put in, and a path differing only in
  // case counts as another file.
  EXPECT_EQ(AddSourceLine("/p/B.PNG\r\n", "/p/b.png"), "/p/B.PNG\r\n/p/b.png");
  EXPECT_EQ(AddSourceLine("/p/B.PNG\r\n/q.jpg", "/p/B.PNG"), "/p/B.PNG\r\n/q.jpg");
  // The added break follows the "\r\n" the text already uses.
  EXPECT_EQ(AddSourceLine("/p/B.PNG\r\n/q.jpg", "/r.jpg"), "/p/B.PNG\r\n/q.jpg\r\n/r.jpg");
}

}  // namespace
}  // namespace lumen
