// The fixture of the statutory list tests: a company folder whose pay table
// holds January, March and April 2024 and April and May 2021 archived and
// May 2024 open, with the employees whose rows carry the lists' edge cases;
// a report container and run printing into the page model. Included by
// tests only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/dateutils.h"
#include "engine/sql/tolvanquery.h"
#include "reportengine/device.h"
#include "reportengine/report_fixture.h"
#include "reports/repcon.h"
#include "reports/reportrun.h"
#include "reports/reports_fixture.h"

namespace lumen {

class StatutoryListsTest : public ReportsDataTest {
 protected:
  using TFields = std::map<std::string, std::string>;

  void SetUp() override {
    ReportsDataTest::SetUp();
    if (HasFatalFailure()) return;
    Globals().gDataFolderVar = Folder;
    Globals().gPayrollDate = tolvan::EncodedDate(2024, 5, 31);
    Globals().gTempTables[0] = "nc1.dat";
    Globals().gTempTables[1] = "nc2.dat";
    auto recording = std::make_unique<TRecordingFeedback>();
    Shown = recording.get();
    SetFeedback(std::move(recording));
    report::RegisterReportDevice("Screen", [this] { return std::make_unique<TModel>(this); });
    Sql("delete from prefer");
    Sql("insert into prefer (coname, conumber, cosocsono, coitaxno, cohqitaxno, coitaxbranch, "
        "coepfno, epfformname, cocontact, cnbranch, expsocfile, expeisfile, expepffile, "
        "foodb4salary) values ('Syarikat Maju', '12345-A', 'E 1234 5678', 'SG 1234567-08', '', "
        "'KL', '123456', 'EPF MTHLY FORM A', 'Tan Mei Ling', 'MAIN', 'BRG8A.TXT', "
        "'BRG8ASIP.TXT', 'EPFFORMA', false)");
    Mod->tblPrefer.Open();
    Container = std::make_unique<TfrmRepcon>(*Mod, *Qry, [](const std::string&) { return true; });
    Run = std::make_unique<TReportRun>(*Container);
    Company();
  }
  void TearDown() override {
    Run.reset();
    Container.reset();
    Mod->tblPrefer.Close();
    report::RegisterReportDevice("Screen", nullptr);
    SetFeedback(nullptr);
    CoreDataTest::TearDown();
  }

  struct TModel : report::TReportDevice {
    explicit TModel(StatutoryListsTest* test) : Test(test) {}
    void Output(const report::TReportDocument& document, const report::TDeviceJob&) override {
      Test->Printed.push_back(document);
    }
    StatutoryListsTest* Test;
  };

  // Appends a row; keys ending in "date", ejoin and eleft are dates given
  // as yyyy-mm-dd. Answers the row's record number.
  int32_t Append(const char* table, const TFields& fields) {
    tolvan::TTOLVANTable data;
    data.SetSessionName("Default");
    data.SetDatabaseName("MyData");
    data.SetTableName(table);
    data.Open();
    data.Append();
    for (const auto& [name, value] : fields) {
      tolvan::TField* field = data.FieldByName(name);
      EXPECT_NE(field, nullptr) << name;
      if (!field) continue;
      if (name == "ejoin" || name == "eleft" || name.ends_with("date")) {
        field->SetAsDateTime(tolvan::EncodedDate(std::stoi(value.substr(0, 4)),
                                                 std::stoi(value.substr(5, 2)),
                                                 std::stoi(value.substr(8, 2))));
      } else {
        field->SetAsString(value);
      }
    }
    data.Post();
    const int32_t record = data.FieldByName("record")->AsInteger();
    data.Close();
    return record;
  }
  void Pay(int32_t employee, const std::string& month, TFields amounts) {
    amounts["erecno"] = std::to_string(employee);
    amounts["monthyear"] = month;
    amounts["monthend"] = month == "202405" ? "False" : "True";
    // Processing writes both EPF shares, zero or not.
    amounts.try_emplace("eeepf", "0");
    amounts.try_emplace("erepf", "0");
    Append("payin", amounts);
  }

  // Aminah pays every contribution (EPF 550 and 715) and HRDF each month;
  // Bala has deductions in May and none in April; Chong none at all;
  // Devi only tax; Ezra only January's HRDF.
  void Company() {
    const int32_t aminah = Append("empdata", {{"eno", "A001"},
                                              {"ename", "Aminah binti Hassan"},
                                              {"enewicno", "850101-14-5678"},
                                              {"eepfno", "1234567"},
                                              {"esocsono", "850101145678"},
                                              {"eitaxno", "SG 10234567080"},
                                              {"ejoin", "2020-02-01"}});
    const int32_t bala = Append("empdata", {{"eno", "B002"},
                                            {"ename", "Bala a/l Muthu"},
                                            {"eoldicno", "A1234567"},
                                            {"eepfno", "7654321"},
                                            {"esocsono", "A1234567"},
                                            {"ejoin", "2021-03-15"}});
    const int32_t chong = Append("empdata", {{"eno", "C003"}, {"ename", "Chong Wei"}});
    const int32_t devi = Append("empdata", {{"eno", "D004"},
                                            {"ename", "Devi"},
                                            {"enewicno", "900202-10-1111"},
                                            {"eitaxno", "OG 20345678090"}});
    const int32_t ezra = Append("empdata", {{"eno", "E005"}, {"ename", "Ezra"}});
    const TFields aminahPay = {{"basic", "3000"},    {"eeepf", "550"},     {"erepf", "715"},
                               {"eesocso", "14.75"}, {"ersocso", "51.65"}, {"eeeis", "5.9"},
                               {"ereis", "5.9"},     {"hrdf", "30"}};
    for (const char* month : {"202401", "202403", "202404", "202405", "202104", "202105"})
      Pay(aminah, month, aminahPay);
    Pay(bala, "202404", {{"basic", "1800.5"}});
    Pay(bala, "202405",
        {{"basic", "1800.5"},
         {"forepf", "1800"},
         {"eeepf", "198"},
         {"erepf", "234"},
         {"eesocso", "8.75"},
         {"ersocso", "30.65"},
         {"eeeis", "3.5"},
         {"ereis", "3.5"},
         {"pcbdeduct", "25.4"},
         {"hrdf", "18"}});
    Pay(chong, "202405", {{"basic", "1000"}});
    Pay(devi, "202405", {{"basic", "6000"}, {"pcbdeduct", "120.5"}, {"cp38", "50"}});
    Pay(ezra, "202401", {{"basic", "900"}, {"hrdf", "10"}});
  }

  // The lines of the last printed document, all pages.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    if (Printed.empty()) return lines;
    for (const auto& page : Printed.back().Pages)
      for (const std::string& line : report::testing::PageLines(page)) lines.push_back(line);
    return lines;
  }
  // The amount printed by `element` in the last document (its last use).
  tolvan::Currency AmountOf(const std::string& element) const {
    tolvan::Currency value;
    for (const auto& page : Printed.back().Pages)
      for (const report::TPageText& text : page.Texts)
        if (text.Element == element) value = text.Number;
    return value;
  }

  std::unique_ptr<TfrmRepcon> Container;
  std::unique_ptr<TReportRun> Run;
  std::vector<report::TReportDocument> Printed;
  TRecordingFeedback* Shown = nullptr;
};

}  // namespace lumen
