// The TP1 header and line forms on real widgets: a header stored with
// exactly its list's lines under its own number, the next header starting
// empty, the header and line checks with their messages, lines removed
// before the save, and the claims made with earlier employers opened from
// the TP3 form.
#include "payroll/forms/tp1d.h"

#include <gtest/gtest.h>

#include "core/dataqry.h"
#include "core/openlists.h"
#include "payroll/forms/taxform_fixture.h"
#include "payroll/forms/tp1d2.h"
#include "payroll/forms/tp3d.h"
#include "payroll/tp1claims.h"
#include "payroll/tp3data.h"

namespace lumen {
namespace {

class Tp1Form : public TaxFormTest {
 protected:
  void SetUp() override {
    TaxFormTest::SetUp();
    if (HasFatalFailure()) return;
    StoredRow("202403", false);
    Sql("update prefer set needtoproc=False");
    OpenQueries("tp1", true);
  }
  void TearDown() override {
    OpenQueries("tp1", false);
    TaxFormTest::TearDown();
  }
  // Queues the line form: each code with its amount added, then closed.
  void QueueLines(std::vector<std::pair<QString, QString>> lines, const QString& shot = {}) {
    Driver->AnswerForm("TfrmTp1d2", [this, lines, shot](QDialog& dialog) {
      auto& form = static_cast<TfrmTp1d2&>(dialog);
      for (const auto& [code, amount] : lines) {
        TypeAndLeave(form.edtCode, code);
        TypeAndLeave(form.edtAmt, amount);
        if (!shot.isEmpty()) Driver->Screenshot(&form, shot);
        Driver->Click(form.cmdOK);
      }
      Driver->Click(form.cmdCancel);
    });
  }
};

TEST_F(Tp1Form, AHeaderIsStoredWithExactlyItsLines) {
  TfrmTp1d form;
  form.SetTag(801005);
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Adding Deduction Claims (TP1) (Count: 1)");
  EXPECT_FALSE(form.cmdOK->isEnabled());
  Driver->AnswerMessage(kHeaderFieldsErrorText);
  Driver->Click(form.cmdAdd);  // nobody named yet
  TypeAndLeave(form.edtEno, "E001");
  EXPECT_EQ(form.lblEname->text(), "NURUL AINI BINTI HASSAN");
  EXPECT_EQ(form.spnMonthyear->Value(), 202403);
  QueueLines({{"MEDICAL", "1500"}, {"LIFESPORTS", "500"}, {"LIFEREADING", "100"}}, "line entered");
  Driver->Click(form.cmdAdd);
  ASSERT_EQ(form.tblView->rowCount(), 3);
  EXPECT_EQ(form.tblView->item(2, 2)->text(), "1,500.00");  // by code
  // A line added in this opening can go again before the save.
  form.tblView->setCurrentCell(0, 0);  // LIFEREADING, by code
  Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbYes);
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(form.tblView->rowCount(), 2);
  Driver->Screenshot(&form, "header with lines");
  Driver->Click(form.cmdOK);
  const std::string header = Value("select record from tp1");
  EXPECT_EQ(Value("select count(*) from tp1d where tp1recno=" + header), "2");
  EXPECT_EQ(Value("select sum(amt) from tp1d"), "2000");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  EXPECT_EQ(Globals().gPayrollFormText, "202403");
  // The next header starts without lines and names nobody.
  EXPECT_EQ(form.windowTitle(), "Adding Deduction Claims (TP1) (Count: 2)");
  EXPECT_EQ(form.tblView->rowCount(), 0);
  EXPECT_FALSE(form.cmdOK->isEnabled());
  // The same employee and month again is refused.
  TypeAndLeave(form.edtEno, "E001");
  EXPECT_EQ(form.edtEno->toolTip(), kTp1DuplicateText);
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Value("select count(*) from tp1"), "1");
}

TEST_F(Tp1Form, LinesFollowTheirCodesRules) {
  TfrmTp1d form;
  form.SetTag(801005);
  Driver->Show(form);
  TypeAndLeave(form.edtEno, "E001");
  Driver->AnswerForm("TfrmTp1d2", [this](QDialog& dialog) {
    auto& line = static_cast<TfrmTp1d2&>(dialog);
    EXPECT_EQ(line.windowTitle(), "Adding Deduction Claim Details (TP1) (Count: 1)");
    EXPECT_EQ(line.edtAmt->text(), "1.00");
    struct Case {
      QLineEdit* field;
      const char* typed;
      const char* hint;
    };
    const Case cases[] = {
        {line.edtCode, "INDIVIDUAL", kReliefGivenByRunText},
        {line.edtCode, "EPF", kReliefGivenByRunText},
        {line.edtCode, "NOSUCH", kTaxCodeInvalidText},
        {line.edtCode, "", "Field cannot be blank"},
        {line.edtCode, "LIFESPORTS", ""},
        {line.edtAmt, "0", "Amount must be more than 0.00"},
        {line.edtAmt, "500.01",
         "The current and YTD amounts must be less than or equal to the annual limit"},
        {line.edtAmt, "500", ""},
    };
    for (const Case& c : cases) {
      TypeAndLeave(c.field, c.typed);
      EXPECT_EQ(c.field->toolTip(), c.hint) << c.typed;
    }
    // F2 lists the optional deduction claims.
    Driver->AnswerForm("TfrmHelpform", [](QDialog& list) {
      EXPECT_EQ(static_cast<ui::TForm&>(list).Tag(), 1130);
      Globals().gHelpFormResult = "LIFEREADING";
      list.accept();
    });
    Driver->Key(line.edtCode, Qt::Key_F2);
    EXPECT_EQ(line.edtCode->text(), "LIFEREADING");
    EXPECT_EQ(line.edtCode->toolTip(), "");
    TypeAndLeave(line.edtCode, "EDUMEDINS");
    EXPECT_TRUE(line.chkIsmedins->isVisible());
    EXPECT_EQ(line.lblAnnual->text(), "3,000.00");
    Driver->Screenshot(&line, "medical insurance code");
    Driver->AnswerMessage("Are you sure you want to discard these changes?", ui::mbYes);
    Driver->Click(line.cmdCancel);
  });
  Driver->Click(form.cmdAdd);
  EXPECT_EQ(form.tblView->rowCount(), 0);
  // A non-resident is refused.
  Sql("update empdata set enonresid=True where eno='E002'");
  TypeAndLeave(form.edtEno, "E002");
  EXPECT_EQ(form.edtEno->toolTip(), kNonResidentClaimsText);
  Driver->Click(form.cmdCancel);
}

// Claims made with an earlier employer, changed from the TP1 list, stay
// theirs: the TP3 row still finds and deletes them.
TEST_F(Tp1Form, AnEarlierEmployersHeaderKeepsItsFlagWhenChanged) {
  Sql("insert into tp1 (erecno, monthyear, prevemp) values (" + std::to_string(Erecno) +
      ", '202401', True)");
  Sql("insert into tp1d (tp1recno, allowrecno, amt) values (" + Value("select record from tp1") +
      ", " + Value("select record from taxallow where code='MEDICAL'") + ", 100)");
  OpenQueries("tp1", false);
  OpenQueries("tp1", true);
  TfrmTp1d form;
  form.SetTag(801010);
  Driver->Show(form);
  QueueLines({{"LIFESPORTS", "50"}});
  Driver->Click(form.cmdAdd);
  Driver->Click(form.cmdOK);
  EXPECT_EQ(Value("select prevemp from tp1"), "True");
  EXPECT_EQ(Value("select count(*) from tp1d"), "2");
}

TEST_F(Tp1Form, ClaimsWithEarlierEmployersOpenFromTheTp3Form) {
  OpenQueries("tp3", true);
  TfrmTp3d tp3;
  tp3.SetTag(800775);
  Driver->Show(tp3);
  TypeAndLeave(tp3.edtEno, "E001");
  Driver->AnswerForm("TfrmTp1d", [this](QDialog& dialog) {
    auto& claims = static_cast<TfrmTp1d&>(dialog);
    EXPECT_EQ(claims.windowTitle(), "Managing Deduction Claims From Previous Employer(s)");
    EXPECT_FALSE(claims.grpHeader->isVisible());
    QueueLines({{"EDUMEDINS", "800"}});
    Driver->Click(claims.cmdAdd);
    Driver->Screenshot(&claims, "previous employer claims");
    Driver->Click(claims.cmdOK);
  });
  ui::RegisterFormClass("TfrmTp1d", [] { return std::make_unique<TfrmTp1d>(); });
  Driver->Click(tp3.cmdDednclaim);
  ui::RegisterFormClass("TfrmTp1d", {});
  EXPECT_EQ(Value("select count(*) from tp1"), "1");
  EXPECT_EQ(Value("select monthyear from tp1") + Value("select prevemp from tp1"), "202401True");
  EXPECT_GT(std::stoi(Value("select record from tp1")), 0);
  EXPECT_EQ(Value("select amt from tp1d"), "800");
  EXPECT_FALSE(Globals().gPrevEmployerClaims);
  Driver->Click(tp3.cmdCancel);
  OpenQueries("tp3", false);
}

}  // namespace
}  // namespace lumen
