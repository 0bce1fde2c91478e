// Every report printed with amounts at the top of their range and the
// longest names and numbers the employee record holds: no text may be wider
// than its box (the devices clip it, so digits would be lost) and no two
// texts may print over each other.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/datasets/dbtypes.h"
#include "reportengine/fonts.h"
#include "reports/statutorylists_fixture.h"

namespace lumen {
namespace {

// The horizontal extent the text's ink takes in its box.
struct TInk {
  int32_t Left = 0, Right = 0;
};
TInk InkOf(const report::TPageText& t, int32_t width) {
  switch (t.Align) {
    case report::TAlign::Right: return {t.Left + t.Width - width, t.Left + t.Width};
    case report::TAlign::Center:
      return {t.Left + (t.Width - width) / 2, t.Left + (t.Width + width) / 2};
    default: return {t.Left, t.Left + width};
  }
}

// The faults of one page: texts cut by their box and texts printed over
// each other, each named by its element and text.
std::vector<std::string> FitFaults(const report::TReportPage& page, int number) {
  std::vector<std::string> faults;
  const std::string where = "page " + std::to_string(number) + ": ";
  std::vector<TInk> inks;
  for (const report::TPageText& t : page.Texts) {
    const bool wraps = t.Text.find('\n') != std::string::npos;
    const int32_t width = wraps ? 0 : report::TextWidth(t.Font, t.Text);
    // A few micrometres of rounding in the metrics are no cut.
    if (!wraps && width > t.Width + 50)
      faults.push_back(where + t.Element + " \"" + t.Text + "\" is " + std::to_string(width) +
                       " wide in a box of " + std::to_string(t.Width));
    inks.push_back(InkOf(t, width));
  }
  for (size_t i = 0; i < page.Texts.size(); ++i) {
    const report::TPageText& a = page.Texts[i];
    if (a.Text.empty()) continue;
    for (size_t j = i + 1; j < page.Texts.size(); ++j) {
      const report::TPageText& b = page.Texts[j];
      if (b.Text.empty()) continue;
      const int32_t aLine = std::min(a.Height, report::LineHeight(a.Font));
      const int32_t bLine = std::min(b.Height, report::LineHeight(b.Font));
      const bool across = a.Top < b.Top + bLine && b.Top < a.Top + aLine;
      const bool along = inks[i].Left < inks[j].Right && inks[j].Left < inks[i].Right;
      if (across && along)
        faults.push_back(where + a.Element + " \"" + a.Text + "\" overlaps " + b.Element + " \"" +
                         b.Text + "\"");
    }
  }
  return faults;
}

// The faults of every page of a document.
std::vector<std::string> DocumentFaults(const report::TReportDocument& document) {
  std::vector<std::string> faults;
  int number = 0;
  for (const report::TReportPage& page : document.Pages)
    for (std::string& fault : FitFaults(page, ++number)) faults.push_back(std::move(fault));
  return faults;
}

class PageFitTest : public StatutoryListsTest {
 protected:
  void SetUp() override {
    StatutoryListsTest::SetUp();
    if (HasFatalFailure()) return;
    // The longest texts the employee record holds, in wide letters.
    Sql("update empdata set eno='WWW0000001', "
        "ename='MUHAMMAD HAFIZUDDIN SHAHRIZAL BIN WAN ABDUL RAHMAN', "
        "enewicno='810101-10-1000', eoldicno='A12345678W', esocsono='810101-10-1000', "
        "eepfno='12345678901234567890', eitaxno='SG 10234567080 12345', epassport='K123456789012W' "
        "where eno='A001'");
    // Aminah's amounts at a third of the top, so that the totals of the
    // three months of a year, or of a month with the others' small
    // amounts, reach 99,999,999.99; her January goes.
    Sql("delete from payin where monthyear='202401' and basic=3000");
    tolvan::TTOLVANTable pay;
    pay.SetSessionName("Default");
    pay.SetDatabaseName("MyData");
    pay.SetTableName("payin");
    pay.Open();
    const std::string aminah = Value("select record from empdata where eno='WWW0000001'");
    for (pay.First(); !pay.Eof(); pay.Next()) {
      if (pay.FieldByName("erecno")->AsString() != aminah) continue;
      pay.Edit();
      for (int i = 0; i < pay.FieldCount(); ++i) {
        tolvan::TField* f = pay.Fields()[i];
        if (f->DataType() == tolvan::ftCurrency || f->DataType() == tolvan::ftBCD ||
            f->DataType() == tolvan::ftFloat)
          f->SetAsString("33333333.33");
      }
      pay.Post();
    }
    pay.Close();
    // The payslips' work tables, and a payroll run that stored its period.
    Globals().gTempTables[2] = "nc3.dat";
    Globals().gTempTables[3] = "nc4.dat";
    Mod->tblPrefer.Close();
    Sql("update prefer set uplvedate1='2024-04-26', uplvedate2='2024-05-25'");
    Mod->tblPrefer.Open();
    // Processed: the stored calculation is there.
    Sql("update payin set xfornorminc='Basic 33,333,333.33', xforepf='Basic - unpaid' where "
        "erecno=" +
        aminah);
    Sql("insert into payin2 (payinrecno, increcno, desc, amt) select record, 1, "
        "'WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW', 33333333.33 from payin where erecno=" +
        aminah);
    Append("pcb2", {{"erecno", aminah},
                    {"year", "2024"},
                    {"janpcbamt", "33333333.33"},
                    {"janpcbrct", "WWWWWWWWWWWWWWW"},
                    {"janpcbdate", "2024-02-10"},
                    {"jancp38amt", "33333333.33"},
                    {"inctype1", "WWWWWWWWWWWWWWWWWWWW"},
                    {"month1", "12"},
                    {"year1", "2023"},
                    {"pcbamt1", "33333333.33"}});
    Sql("insert into leaveadv (erecno, trantype, datetaken, amount, daystaken) values (" + aminah +
        ", 'AV', '2024-05-03', 99999999.99, 0)");
    // Claims with the longest texts their fields hold, verified and
    // approved by users with the longest names, summing to the top.
    Sql("insert into mnpsmain (name) values ('WWWWWWWWWW')");
    const std::string user = Value("select max(record) from mnpsmain");
    const std::string words = "WWWWWWWWW WWWWWWWWW WWWWWWWWW WWWWWWWWW WWWWWWWWW";
    Sql("insert into clmtype (code, name) values ('WWWWWWWWWW', '" + words + "')");
    const std::string type = Value("select max(record) from clmtype");
    for (int i = 0; i < 4; ++i)
      Sql("insert into claim (date, tranno, erecno, clmrecno, desc, amt, verifyrecno, "
          "approverecno, cancelled) values ('2024-05-03', 'CLM-000000000000000" +
          std::to_string(i) + "', " + aminah + ", " + type + ", '" + words + "', 33333333.33, " +
          user + ", " + user + ", " + (i == 3 ? "true" : "false") + ")");
  }
};

struct TFitCase {
  const char* Name;
  int32_t Tag;
  bool Summary = false;
};

TEST_F(PageFitTest, EveryReportPrintsEachTextWholeInItsOwnPlace) {
  const TFitCase cases[] = {
      {"salary list", 800025},
      {"salary summary", 800025, true},
      {"overtime and allowance", 800030},
      {"EPF, SOCSO, EIS and PCB list", 800035},
      {"YTD list", 800080},
      {"YTD summary", 800080, true},
      {"HRDF report", 800105},
      {"employee movement", 800115},
      {"employee list", 800000},
      {"employee analysis", 800065},
      {"Form PCB 2", 800120},
      {"Form EA", 800040},
      {"salary calculations", 800125},
      {"salary statements", 800125, true},
      {"advance voucher", 500030},
      {"payslips", 200035},
      {"overtime vouchers", 200040},
      {"allowance vouchers", 200045},
      {"archived payslips", 300025},
      {"claims list", 600240},
      {"claims by dates", 800050},
      {"claims by employees", 800055},
      {"claims by claim types", 800060},
  };
  for (const TFitCase& fit : cases) {
    SCOPED_TRACE(fit.Name);
    TReportCriteria c;
    c.Tag = fit.Tag;
    c.Summary = fit.Summary;
    c.ReportMonth = fit.Tag == 300025 ? "202404" : "202405";
    c.FirstMonth = "202403";
    c.LastMonth = "202405";
    c.Deductions = TDeductionChoice::All;
    c.Year = 2024;
    c.DateTaken = tolvan::EncodedDate(2024, 5, 3);
    c.DateFrom = tolvan::EncodedDate(2024, 1, 1);
    c.DateTo = tolvan::EncodedDate(2024, 5, 31);
    const size_t before = Printed.size();
    const TReportResult result = Run->Run(c);
    ASSERT_EQ(result.Outcome, TRunOutcome::Printed) << result.Message;
    ASSERT_EQ(Printed.size(), before + 1);
    EXPECT_THAT(DocumentFaults(Printed.back()), ::testing::IsEmpty());
  }
}

// The month's net pay at the top of its range, paid in cash (every note
// and coin counted, 999,999 of RM100) or through a bank with the longest
// bank name and account number.
TEST_F(PageFitTest, NetPayListsPrintEachTextWholeAtTheTopOfTheRange) {
  Sql("update payin set nettpay=99999999.99 where monthyear='202405' and erecno=" +
      Value("select record from empdata where eno='WWW0000001'"));
  for (const bool cash : {true, false}) {
    SCOPED_TRACE(cash ? "denominations list" : "bank payments list");
    Sql(std::string("update empdata set epayviabank=") + (cash ? "false" : "true") +
        ", ebankname='WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW', ebankacno='12345678901234567890' where "
        "eno='WWW0000001'");
    TReportCriteria c;
    c.Tag = cash ? 800070 : 800075;
    c.ReportMonth = "202405";
    const TReportResult result = Run->Run(c);
    ASSERT_EQ(result.Outcome, TRunOutcome::Printed) << result.Message;
    EXPECT_THAT(Lines(), ::testing::Contains(::testing::HasSubstr("99,999,999.99")));
    EXPECT_THAT(DocumentFaults(Printed.back()), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace lumen
