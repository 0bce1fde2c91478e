// The tax deduction of a processing run after tax records are entered
// through the forms (TP3, TP1 claims, the claims made with an earlier
// employer, the TP3 row deleted in the browser): the run's year-to-date
// pay, EPF, zakat and tax, and its other deductions of earlier months and
// of this month follow each entry.
#include <gtest/gtest.h>

#include <functional>

#include "core/dataqry.h"
#include "core/openlists.h"
#include "core/payrecord.h"
#include "engine/base/currency.h"
#include "payroll/forms/taxform_fixture.h"
#include "payroll/forms/tp1d.h"
#include "payroll/forms/tp1d2.h"
#include "payroll/forms/tp3b.h"
#include "payroll/forms/tp3d.h"
#include "payroll/monthprocess.h"
#include "payroll/payrowcalc.h"

namespace lumen {
namespace {

// Gives employee E003 three months of pay rows and offers one helper per kind of tax entry. Each
// helper drives its form as a user would; Process then recalculates the open month and Cell reads
// the result back.
class TaxEntryPcb : public TaxFormTest {
 protected:
  void SetUp() override {
    TaxFormTest::SetUp();
    if (HasFatalFailure()) return;
    // Added only when the table lacks the code, so that it is not entered twice. Its epfyes and
    // pcbyes make the basic pay count for EPF and tax.
    if (Value("select count(*) from inctype where code='*BASIC'") == "0") {
      Sql("insert into inctype (code, name, type, epfyes, socsoyes, eisyes, pcbyes, hrdfyes, "
          "mapfield) values ('*BASIC', 'Basic', 'Normal', True, True, True, True, True, 'basic')");
    }
    Sql("insert into empdata (eno, ename, ums, ebasic, monthlyrate, ejoin, emstatus, esex, "
        "eepfyes, epcbyes) values ('E003', 'LIM SIEW LING', 'MONTHLY', 5000, 5000, '2020-01-01', "
        "'Single', 'F', True, True)");
    // The database assigns the record number, and the pay rows below refer to it.
    Erecno3 = Value("select record from empdata where eno='E003'");
    // January and February are month-end rows and March is the open one. The two finished months
    // give the first stage its figures: 2 x 5000 = 10000 pay, 2 x 550 = 1100 EPF and 2 x 300 = 600
    // tax.
    for (const char* month : {"202401", "202402", "202403"}) {
      Sql(std::string("insert into payin (monthyear, erecno, monthend, ums, qty, unitamt, basic, "
                      "ttlincome, eeepf, pcbdeduct) values ('") +
          month + "', " + Erecno3 + ", " + (std::string(month) == "202403" ? "False" : "True") +
          ", 'MONTHLY', 1, 5000, 5000, 5000, 550, 300)");
    }
  }
  // The assertion leaves only this helper, so a caller has to look at HasFatalFailure before it
  // reads any cell.
  void Process() {
    const TPayTables tables{Mod->tblPayin, Mod->tblEmpdataref, Mod->tblPrefer};
    TMonthProcess process(Temp->dbaData, tables);
    const TProcessMonth month = ProcessMonthOf("202403");
    const TMonthProcessResult result =
        process.Run(month.monthStart, month.monthEnd,
                    MakePayRowCalculation(Temp->dbaData, tables, month.monthStart, month.monthEnd));
    ASSERT_TRUE(result.done) << result.message;
  }
  // Reads the one open row of E003. The text goes through Currency, so trailing decimals in the
  // query's text do not matter to the comparison.
  std::string Cell(const char* column) {
    return tolvan::Currency::Parse(Value(std::string("select ") + column +
                                         " from payin where not monthend and erecno=" + Erecno3))
        .ToString();
  }
  // Adds the lines in the line form, then saves the header.
  void ClaimLines(TfrmTp1d& header, const QString& code, const QString& amount) {
    // The answer is set before the click on cmdAdd, because that click shows the line form modally
    // and returns only once it is closed.
    Driver->AnswerForm("TfrmTp1d2", [this, code, amount](QDialog& dialog) {
      auto& line = static_cast<TfrmTp1d2&>(dialog);
      TypeAndLeave(line.edtCode, code);
      TypeAndLeave(line.edtAmt, amount);
      Driver->Click(line.cmdOK);
      Driver->Click(line.cmdCancel);
    });
    Driver->Click(header.cmdAdd);
    Driver->Click(header.cmdOK);
  }
  // The amounts add to those of the finished months: 10000 + 20000 = 30000, 1100 + 2200 = 3300, 0
  // + 100 = 100 and 600 + 900 = 1500.
  void Tp3Entry() {
    OpenQueries("tp3", true);
    TfrmTp3d form;
    form.SetTag(800775);
    Driver->Show(form);
    TypeAndLeave(form.edtEno, "E003");
    TypeAndLeave(form.edtAmounts[0], "20000");
    TypeAndLeave(form.edtAmounts[6], "2200");
    TypeAndLeave(form.edtAmounts[7], "100");
    TypeAndLeave(form.edtAmounts[9], "900");
    Driver->Click(form.cmdOK);
    Driver->Click(form.cmdCancel);
    OpenQueries("tp3", false);
  }
  // Only the first header has its month typed. After a save the form starts a new header at the
  // payroll month, so the second claim falls in 202403. The 1500 of February therefore counts in
  // lp and the 500 of March in lp1.
  void Tp1Entry() {
    OpenQueries("tp1", true);
    TfrmTp1d form;
    form.SetTag(801005);
    Driver->Show(form);
    TypeAndLeave(form.edtEno, "E003");
    TypeAndLeave(form.spnMonthyear, "202402");
    ClaimLines(form, "MEDICAL", "1500");
    TypeAndLeave(form.edtEno, "E003");
    ClaimLines(form, "LIFESPORTS", "500");
    Driver->Click(form.cmdCancel);
    OpenQueries("tp1", false);
  }
  // The claims form is opened by its class name, so it is registered for the length of this helper
  // and removed at the end. The 800 joins the earlier claims in lp: 1500 + 800 = 2300.
  void EarlierEmployerClaims() {
    ui::RegisterFormClass("TfrmTp1d", [] { return std::make_unique<TfrmTp1d>(); });
    OpenQueries("tp3", true);
    TfrmTp3d form;
    form.SetTag(800780);  // the stored TP3 row, for changing
    Driver->Show(form);
    Driver->AnswerForm("TfrmTp1d", [this](QDialog& dialog) {
      ClaimLines(static_cast<TfrmTp1d&>(dialog), "EDUMEDINS", "800");
    });
    Driver->Click(form.cmdDednclaim);
    Driver->Click(form.cmdCancel);
    OpenQueries("tp3", false);
    ui::RegisterFormClass("TfrmTp1d", {});
  }
  // The claims entered through the TP3 form go with its row, so lp falls from 2300 back to 1500,
  // while the TP1 claims stay.
  void Tp3Deleted() {
    TfrmTp3b form;
    form.SetTag(800770);
    Driver->Show(form);
    Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbYes);
    Driver->Click(form.cmdDelete);
    Driver->Click(form.cmdCancel);
  }

  std::string Erecno3;
};

// The stages share one database and build on each other, so their order matters: the last one
// deletes what the second and fourth entered.
TEST_F(TaxEntryPcb, TheRunFollowsEachEntry) {
  struct Stage {
    const char* entered;
    std::function<void()> enter;
    // Expected text of the payin columns of the same names.
    const char *y, *k, *z, *x, *lp, *lp1;
  };
  const Stage stages[] = {
      {"nothing", {}, "10000", "1100", "0", "600", "0", "0"},
      {"TP3 2024", [this] { Tp3Entry(); }, "30000", "3300", "100", "1500", "0", "0"},
      {"TP1 202402 and 202403", [this] { Tp1Entry(); }, "30000", "3300", "100", "1500", "1500",
       "500"},
      {"EDUMEDINS by the TP3's claims", [this] { EarlierEmployerClaims(); }, "30000", "3300", "100",
       "1500", "2300", "500"},
      {"TP3 deleted", [this] { Tp3Deleted(); }, "10000", "1100", "0", "600", "1500", "500"},
  };
  for (const Stage& s : stages) {
    // Cleared first, so that a True after the entry can only come from the entry itself.
    Sql("update prefer set needtoproc=False");
    if (s.enter) {
      s.enter();
      EXPECT_EQ(Value("select needtoproc from prefer"), "True") << s.entered;
    }
    Process();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Cell("y"), s.y) << s.entered;
    EXPECT_EQ(Cell("k"), s.k) << s.entered;
    EXPECT_EQ(Cell("z"), s.z) << s.entered;
    EXPECT_EQ(Cell("x"), s.x) << s.entered;
    EXPECT_EQ(Cell("lp"), s.lp) << s.entered;
    EXPECT_EQ(Cell("lp1"), s.lp1) << s.entered;
  }
}

}  // namespace
}  // namespace lumen
