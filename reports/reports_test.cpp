// The catalogue as data and the report form opened by class name: a Tag it
// cannot print yet is refused with a message before any table is touched.
#include "reports/reports.h"

#include <gmock/gmock.h>

#include "reportengine/report_fixture.h"
#include "reports/reportsforms.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ::testing::ElementsAre;

TEST(ReportCatalogue, CaptionsFollowTheTagAndThePreference) {
  struct TCase {
    int32_t Tag;
    bool Food;
    const char* Caption;
  };
  const TCase cases[] = {
      {800025, false, "Print Monthly Salaries List"},
      {200035, false, "Print Payroll Voucher"},
      {300025, false, "Print Payroll Voucher For Archived Payroll"},
      {200040, false, "Print Overtime Voucher"},
      {200040, true, "Print Overtime/Food Allowance Voucher"},
      {300030, true, "Print Overtime/Food Allowance Voucher For Archived Payroll"},
      {300035, false, "Print Allowance Voucher For Archived Payroll"},
      {800035, false, "Print EPF, Socso, EIS and PCB Deduction List"},
  };
  for (const TCase& c : cases) {
    const TCatalogueEntry* entry = FindCatalogueEntry(c.Tag);
    ASSERT_NE(entry, nullptr) << c.Tag;
    EXPECT_EQ(CatalogueCaption(*entry, c.Food), c.Caption) << c.Tag;
  }
  EXPECT_EQ(FindCatalogueEntry(123456), nullptr);
}

TEST(ReportCatalogue, EachEntryNamesItsTemplateComponentQueryAndControlRow) {
  std::vector<std::string> rows;
  for (int32_t tag : {800025, 800035, 800080, 800105, 800120, 200035, 200040, 200045, 500030}) {
    const TCatalogueEntry& e = *FindCatalogueEntry(tag);
    rows.push_back(std::to_string(tag) + " " + e.Template + " " + e.Report + " " + e.MainQuery +
                   " " + e.DefaultFile + " " + e.ControlReport);
  }
  EXPECT_THAT(rows,
              ElementsAre("800025 repPayls.rtm ppPaylst qryPaylst PAYLIST.PDF repsalarylist",
                          "800035 repEpfls.rtm ppEpfsocpcb qryEpfsocpcb EPFSOPCB.PDF repepflst",
                          "800080 repYTD.rtm ppReport qryPaylst YTDSAL.PDF repYTD",
                          "800105 repHrdf.rtm ppReport qryHrdf HRDF.PDF rephrdf",
                          "800120 repPcb2.rtm ppReport qryFrmpcb2 FORMPCB2.PDF ",
                          "200035 repPayvr.rtm ppPayvr qryPayvr PAYVR.PDF ",
                          "200040 repOtvr.rtm ppOtvr qryOtvr OTVR.PDF printotvr",
                          "200045 repAdvvr.rtm ppAdvvr qryAllowvr ALLOWVR.PDF ",
                          "500030 repAdvvr.rtm ppAdvvr qryAdvvr ADVVR.PDF "));
  const TCatalogueEntry& list = *FindCatalogueEntry(800025);
  EXPECT_STREQ(list.SummaryTemplate, "repPaysm.rtm");
  EXPECT_STREQ(list.SummaryReport, "ppPaysum");
  EXPECT_EQ(FindCatalogueEntry(200035)->Bool1, TFlagWrite::Preference);
  EXPECT_EQ(FindCatalogueEntry(800105)->MainQueryByCommonStep, false);
  EXPECT_EQ(FindCatalogueEntry(300025)->Archived, true);
}

class ReportFormTest : public ::testing::Test {
 protected:
  void SetUp() override { report::testing::EnsureGuiApplication(); }
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
};

TEST_F(ReportFormTest, AReportNotPrintableYetIsRefusedAndTheFormCloses) {
  RegisterReportsForms();
  ASSERT_TRUE(ui::FormClassRegistered("TfrmReports"));
  // No data module exists: the refusal touches no table.
  for (int32_t tag : {800040, 800000, 999999}) {
    TfrmReports form;
    form.SetTag(tag);
    Driver->AnswerMessage("not available yet");
    Driver->Show(form);
    Driver->Screenshot(&form, QString("refused %1").arg(tag));
    Driver->FireTimers(&form);
    EXPECT_FALSE(form.isVisible()) << tag;
    EXPECT_EQ(form.Entry(), nullptr);
    ASSERT_FALSE(Driver->Messages().empty());
    EXPECT_EQ(Driver->Messages().back().Text, kReportNotAvailable);
    EXPECT_EQ(Driver->Messages().back().Icon, ui::TMsgIcon::Information);
  }
}

}  // namespace
}  // namespace lumen
