// The fixture of the payslip and voucher tests: a company with employees,
// pay rows of the open May 2024 and of archived months, other-income lines
// and advance and unpaid-leave rows, the report container over the data
// modules, and a screen device that keeps the page model of each Print.
// Included by tests only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reportengine/device.h"
#include "reportengine/report_fixture.h"
#include "reports/repcon.h"
#include "reports/reportrun.h"
#include "reports/reports_fixture.h"

namespace lumen {

class PayslipsTest : public ReportsDataTest {
 protected:
  void SetUp() override {
    ReportsDataTest::SetUp();
    if (HasFatalFailure()) return;
    TGlobals& g = Globals();
    g.gDataFolderVar = Folder;
    g.gPayrollDate = tolvan::EncodedDate(2024, 5, 31);
    for (size_t i = 0; i < 4; ++i) g.gTempTables[i] = "nc" + std::to_string(i + 1) + ".dat";
    auto recording = std::make_unique<TRecordingFeedback>();
    Shown = recording.get();
    SetFeedback(std::move(recording));
    report::RegisterReportDevice("Screen", [this] { return std::make_unique<TModel>(this); });
    Sql("delete from prefer");
    Sql("insert into prefer (coname, conumber, coadd1, coadd2, coadd3, cotel1, foodb4salary, "
        "uplvedate1, uplvedate2) values ('Syarikat Maju', '12345-A', 'Lot 5', 'Jalan Ampang', "
        "'Kuala Lumpur', '03-2161 0000', false, '2024-04-26', '2024-05-25')");
    Mod->tblPrefer.Open();
    Container = std::make_unique<TfrmRepcon>(*Mod, *Qry, [](const std::string&) { return true; });
    Run = std::make_unique<TReportRun>(*Container);
  }
  void TearDown() override {
    Run.reset();
    Container.reset();
    Mod->tblPrefer.Close();
    report::RegisterReportDevice("Screen", nullptr);
    SetFeedback(nullptr);
    ReportsDataTest::TearDown();
  }

  struct TModel : report::TReportDevice {
    explicit TModel(PayslipsTest* test) : Test(test) {}
    void Output(const report::TReportDocument& document, const report::TDeviceJob&) override {
      Test->Printed.push_back(document);
    }
    PayslipsTest* Test;
  };

  void SetPreference(const std::string& assignments) {
    Mod->tblPrefer.Close();
    Sql("update prefer set " + assignments);
    Mod->tblPrefer.Open();
  }

  // An employee; `extra` adds "column=value" pairs.
  void Employee(const std::string& eno, const std::string& name,
                const std::map<std::string, std::string>& extra = {}) {
    std::string columns = "eno, ename, enewicno",
                values = "'" + eno + "', '" + name + "', '" + "8001010" + eno.substr(1) + "5'";
    for (const auto& [column, value] : extra) {
      columns += ", " + column;
      values += ", " + value;
    }
    Sql("insert into empdata (" + columns + ") values (" + values + ")");
  }
  // A pay row of `month` for `eno`; `amounts` are "column=value" pairs.
  // Answers the pay record.
  std::string Pay(const std::string& eno, const std::string& month, bool archived,
                  const std::map<std::string, std::string>& amounts) {
    std::string columns = "monthyear, monthend, erecno", values = "'" + month + "', " +
                                                                  (archived ? "true" : "false") +
                                                                  ", " + EmployeeRecord(eno);
    for (const auto& [column, value] : amounts) {
      columns += ", " + column;
      values += ", " + value;
    }
    Sql("insert into payin (" + columns + ") values (" + values + ")");
    return Value("select max(record) from payin");
  }
  void OtherIncome(const std::string& payRecord, const std::string& desc, const std::string& amt) {
    Sql("insert into payin2 (payinrecno, increcno, desc, amt) values (" + payRecord + ", 1, '" +
        desc + "', " + amt + ")");
  }
  // A row of leaveadv: type "AV" (advance) or "UP" (unpaid leave).
  void Leave(const std::string& eno, const std::string& type, const std::string& date,
             const std::string& amount, const std::string& days = "0") {
    Sql("insert into leaveadv (erecno, trantype, datetaken, amount, daystaken) values (" +
        EmployeeRecord(eno) + ", '" + type + "', '" + date + "', " + amount + ", " + days + ")");
  }
  std::string EmployeeRecord(const std::string& eno) {
    return Value("select record from empdata where eno='" + eno + "'");
  }

  static TReportCriteria Criteria(int32_t tag, const std::string& month,
                                  const std::string& from = "", const std::string& to = "") {
    TReportCriteria c;
    c.Tag = tag;
    c.ReportMonth = month;
    c.StartNumber = from;
    c.EndNumber = to;
    return c;
  }

  // The text an element printed on a page; "<none>" when it printed nothing.
  static std::string TextOf(const report::TReportPage& page, const std::string& element) {
    const report::TPageText* t = report::testing::FindText(page, element);
    return t ? t->Text : "<none>";
  }
  const report::TReportDocument& Last() const { return Printed.back(); }

  std::unique_ptr<TfrmRepcon> Container;
  std::unique_ptr<TReportRun> Run;
  std::vector<report::TReportDocument> Printed;
  TRecordingFeedback* Shown = nullptr;
};

}  // namespace lumen
