// The tax record browsers on real widgets: the tax records browser in each
// of its four modes (captions, columns, status bar, Refresh), its deletes
// and the PCB 2 refresh; the benefits-in-kind browser with its delete right;
// the relief codes and the row form they open; and the menu items that
// open them once registered.
#include <gtest/gtest.h>

#include "core/mainlogic.h"
#include "core/moduleaccess.h"
#include "payroll/forms/eaben.h"
#include "payroll/forms/eabenadd.h"
#include "payroll/forms/payrollforms.h"
#include "payroll/forms/taxdednb.h"
#include "payroll/forms/taxform_fixture.h"
#include "payroll/forms/tp1d.h"
#include "payroll/forms/tp1d2.h"
#include "payroll/forms/tp3b.h"
#include "payroll/forms/tp3d.h"

namespace lumen {
namespace {

// Tests insert their rows by SQL and then drive the browsers. Two employees are at hand, E001 as
// Erecno and E002 as Second, so that rows can be told apart.
class TaxRecordForms : public TaxFormTest {
 protected:
  void SetUp() override {
    TaxFormTest::SetUp();
    if (HasFatalFailure()) return;
    Second = std::stoi(Value("select record from empdata where eno='E002'"));
    StoredRow("202403", false);
  }
  // Hidden columns are left out, so the result is what the user sees, in the order of the model.
  static QStringList Captions(const ui::TDBGrid& grid) {
    QStringList captions;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
      if (!grid.isColumnHidden(c))
        captions << grid.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return captions;
  }
  // Text of a record number for splicing into SQL; being a number, it needs no quotes.
  std::string E(int32_t erecno) { return std::to_string(erecno); }

  int32_t Second = 0;
};

// Each mode must find exactly one row. Both tp1 rows are in the same table and differ by type, so
// a mode that ignored the type would show two.
TEST_F(TaxRecordForms, EachModeHasItsCaptionColumnsAndStatusBar) {
  Sql("insert into tp3 (erecno, year, grosspay) values (" + E(Erecno) + ", 2024, 1)");
  Sql("insert into tp1 (erecno, monthyear, type) values (" + E(Erecno) + ", '202403', 'tp1')");
  // Another month than the tp1 row above, so the first cell also tells which of the two is listed:
  // 202402 here, 202403 there.
  Sql("insert into tp1 (erecno, monthyear, type) values (" + E(Second) + ", '202402', 'taxex')");
  Sql("insert into pcb2 (erecno, year) values (" + E(Erecno) + ", 2024)");
  struct Mode {
    int tag;
    const char* caption;
    const char* first;
    const char* cell;
    // Whether the status bar and Refresh are expected.
    bool pcb2;
  };
  const Mode modes[] = {
      {800770, "Manage Previous Employer Details (TP3)", "Year", "2024", false},
      {801000, "Manage Deduction Claims (TP1)", "YearMonth", "202403", false},
      {802000, "Manage Tax Exempt Amounts", "YearMonth", "202402", false},
      {803000, "Manage PCB 2 Data", "Year", "2024", true},
  };
  for (const Mode& m : modes) {
    TfrmTp3b form;
    form.SetTag(m.tag);
    Driver->Show(form);
    EXPECT_EQ(form.windowTitle(), m.caption);
    EXPECT_EQ(Captions(*form.grdGrid), QStringList({m.first, "Code", "Name"})) << m.tag;
    EXPECT_EQ(form.grdGrid->model()->rowCount(), 1) << m.tag;
    EXPECT_EQ(form.grdGrid->model()->index(0, 0).data().toString(), m.cell) << m.tag;
    // Qt reports a widget as visible only while its window is shown, so this is checked between
    // Show and Cancel.
    EXPECT_EQ(form.staBar->isVisible(), m.pcb2) << m.tag;
    EXPECT_EQ(form.cmdRefresh->isVisible(), m.pcb2) << m.tag;
    Driver->Screenshot(&form, m.caption);
    Driver->Click(form.cmdCancel);
  }
}

// The delete asks for its right first, then for confirmation, and only then removes the row with
// its claim header and claim line.
TEST_F(TaxRecordForms, DeletingATp3RowTakesItsClaimsAfterItsCodeAndQuestion) {
  Sql("insert into tp3 (erecno, year, grosspay) values (" + E(Erecno) + ", 2024, 1)");
  // The header carries prevemp, the flag of claims made with an earlier employer, which ties it to
  // the TP3 row.
  Sql("insert into tp1 (erecno, monthyear, prevemp) values (" + E(Erecno) + ", '202401', True)");
  // The highest record number is that of the header just inserted.
  Sql("insert into tp1d (tp1recno, amt) values (" + Value("select max(record) from tp1") + ", 5)");
  // Cleared so that the True checked below comes from the delete.
  Sql("update prefer set needtoproc=False");
  TfrmTp3b form;
  form.SetTag(800770);
  Driver->Show(form);
  // Refused the delete right: nothing asked, nothing deleted.
  Access->Denied = {800790};
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(Access->Codes.back(), 800790);
  Access->Denied.clear();
  // Answered No, then Yes.
  Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbNo);
  // The refusal goes through the Delete key and the acceptance through the button, so both ways
  // into the delete are covered.
  Driver->Key(form.grdGrid, Qt::Key_Delete);
  EXPECT_EQ(Value("select count(*) from tp3"), "1");
  Driver->AnswerMessage("Are you sure you want to delete this record?", ui::mbYes);
  Driver->Click(form.cmdDelete);
  // The three counts are joined as text, so "000" means that all the tables are empty; a claim
  // line left behind would give "001".
  EXPECT_EQ(Value("select count(*) from tp3") + Value("select count(*) from tp1") +
                Value("select count(*) from tp1d"),
            "000");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  EXPECT_EQ(form.grdGrid->model()->rowCount(), 0);
  Driver->Click(form.cmdCancel);
}

// The refresh copies the deductions of the pay rows into the month's column and the total, and
// leaves the rest of the row alone: janpcbrct still holds R1 afterwards.
TEST_F(TaxRecordForms, RefreshSetsThePcb2AmountsOfThePayrollYear) {
  // With no where clause the amounts reach the March row that SetUp stored, hence 200 in marpcbamt
  // and 50 in cp38total.
  Sql("update payin set pcbdeduct=200, cp38=50");
  Sql("insert into pcb2 (erecno, year, janpcbrct) values (" + E(Erecno) + ", 2024, 'R1')");
  TfrmTp3b form;
  form.SetTag(803000);
  Driver->Show(form);
  // Set before the click, since the message appears while the click is still being handled.
  Driver->AnswerMessage("PCB/CP38 Amounts Updated in PCB 2 Data. 1 Employee Processed.");
  Driver->Click(form.cmdRefresh);
  EXPECT_EQ(Access->Codes.back(), kPcb2RefreshCode);
  EXPECT_EQ(Value("select marpcbamt from pcb2") + "/" + Value("select cp38total from pcb2") + "/" +
                Value("select janpcbrct from pcb2"),
            "200/50/R1");
  // The panel is back at its idle text once the refresh has ended.
  EXPECT_EQ(form.staBar->Panel(0)->text(), "Ready");
  Driver->Screenshot(&form, "PCB 2 refreshed");
  Driver->Click(form.cmdCancel);
}

// One row lies in the payroll year and one in the year before. The browser lists only the first,
// and the delete must leave the other alone.
TEST_F(TaxRecordForms, BenefitsBrowserListsTheYearAndDeletesWithItsRight) {
  Sql("insert into eaben (erecno, year, monthyear) values (" + E(Erecno) + ", 2024, '202403')");
  Sql("insert into eaben (erecno, year, monthyear) values (" + E(Second) + ", 2023, '202312')");
  Sql("update prefer set needtoproc=False");
  TfrmEaben form;
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(),
            "Manage Benefits-In-Kind (BIK)/Value Of Living Accommodation (VOLA) For 2024");
  EXPECT_EQ(Captions(*form.tblView), QStringList({"YearMonth", "Code", "Name"}));
  EXPECT_EQ(form.tblView->model()->rowCount(), 1);
  Driver->Screenshot(&form, "benefits in kind 2024");
  // With the right refused both rows stay, although the browser stands on a row it could delete.
  Access->Denied = {800840};
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(Value("select count(*) from eaben"), "2");
  Access->Denied.clear();
  Driver->AnswerMessage("Are you sure you want to delete this employee's benefits-in-kind/VOLA",
                        ui::mbYes);
  Driver->Click(form.cmdDelete);
  // The row left is that of 2023, which the list does not show; that is why the grid is empty
  // while the table is not.
  EXPECT_EQ(Value("select count(*) from eaben"), "1");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  EXPECT_EQ(form.tblView->model()->rowCount(), 0);
  Driver->Click(form.cmdCancel);
}

// A row changed through the browser moves to another month; its year follows.
TEST_F(TaxRecordForms, BenefitsChangedThroughTheBrowserMoveMonth) {
  // The browser opens the row form by its class name, so the forms have to be registered first.
  RegisterPayrollForms();
  StoredRow("202312", true);
  Sql("insert into eaben (erecno, year, monthyear, carnfuel) values (" + E(Erecno) +
      ", 2024, '202403', 500)");
  Sql("update prefer set needtoproc=False");
  TfrmEaben form;
  Driver->Show(form);
  // The answer runs while the row form is open, inside the click on cmdChange below, so its checks
  // see the form as the user would.
  Driver->AnswerForm("TfrmEabenadd", [this](QDialog& dialog) {
    auto& row = static_cast<TfrmEabenadd&>(dialog);
    EXPECT_EQ(row.windowTitle(), "Changing BIK/VOLA");
    EXPECT_EQ(row.edtEno->text(), "E001");
    EXPECT_EQ(row.Amount("carnfuel")->text(), "500.00");
    // Leaving the field matters as much as typing: the field's exit handling takes the new month
    // over.
    TypeAndLeave(row.spnMonthyear, "202312");
    Driver->Screenshot(&row, "moved to December 2023");
    Driver->Click(row.cmdOK);
  });
  Driver->Click(form.cmdChange);
  // Only the month was typed. The year changed from 2024 to 2023 with it.
  EXPECT_EQ(Value("select monthyear from eaben") + "/" + Value("select year from eaben"),
            "202312/2023");
  EXPECT_EQ(Value("select needtoproc from prefer"), "True");
  EXPECT_EQ(form.tblView->model()->rowCount(), 0);  // the list shows 2024
  Driver->Click(form.cmdCancel);
  // The registrations outlive a test, so they are taken back here.
  for (const char* name :
       {"TfrmTp3b", "TfrmTp3d", "TfrmTp1d", "TfrmPcb2", "TfrmEaben", "TfrmEabenadd", "TfrmTaxdedn"})
    ui::RegisterFormClass(name, {});
}

// Opens a row other than the first, so that a row form showing merely the first code would fail.
TEST_F(TaxRecordForms, ReliefCodesAreShownOneByOne) {
  TfrmTaxdedn form;
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Display Relief And Claim Codes");
  EXPECT_EQ(Captions(*form.tblView), QStringList({"Category", "Code", "Short Description"}));
  EXPECT_EQ(form.tblView->model()->index(0, 1).data().toString(), "CHILD");
  Driver->Screenshot(&form, "relief codes");
  // Rows count from 0, so this is the fourth. Its code is read from the grid, not written out, and
  // the test holds whatever code stands there.
  Driver->ClickRow(form.tblView, 3);
  const QString code = form.tblView->model()->index(3, 1).data().toString();
  Driver->AnswerForm("TfrmTaxdednd", [&](QDialog& dialog) {
    auto& row = static_cast<TfrmTaxdednd&>(dialog);
    EXPECT_EQ(row.windowTitle(), "Displaying Relief And Claim Codes");
    EXPECT_EQ(row.edtCode->text(), code);
    EXPECT_TRUE(row.edtCode->isReadOnly());
    Driver->Screenshot(&row, "relief code shown");
    // Closes the form as Escape would; otherwise the key press below would not return.
    row.reject();
  });
  Driver->Key(form.tblView, Qt::Key_Return);
  // Showing a code must not move the browser from the row it stood on.
  EXPECT_EQ(form.tblView->currentIndex().row(), 3);
  Driver->Click(form.cmdCancel);
}

// Each browser shows its current row in its record form, read-only; a row
// added through the browser is the one it stands on afterwards.
TEST_F(TaxRecordForms, EachRecordFormShowsTheBrowsersRow) {
  // Needed before any browser is asked to open a record form by its class name.
  RegisterPayrollForms();
  Sql("insert into tp3 (erecno, year, grosspay, prevemp1) values (" + E(Erecno) +
      ", 2024, 20000, 'EARLIER SDN BHD')");
  // Makes one header of each type with one line, a relief code for tp1 and an exempt amount for
  // taxex, so both uses of the claims form have something to show.
  for (const char* type : {"tp1", "taxex"}) {
    Sql("insert into tp1 (erecno, monthyear, type) values (" + E(Erecno) + ", '202403', '" + type +
        "')");
    // The line refers to its header and to its code by record number, so both are looked up here.
    Sql("insert into tp1d (tp1recno, allowrecno, amt) values (" +
        Value("select max(record) from tp1") + ", " +
        Value(std::string("select record from taxallow where code='") +
              (std::string(type) == "tp1" ? "MEDICAL" : "PETROL") + "'") +
        ", 1500)");
  }
  Sql("insert into pcb2 (erecno, year, marpcbamt, pcbtotal) values (" + E(Erecno) +
      ", 2024, 200, 200)");
  struct Mode {
    int tag;
    const char* form;
    const char* caption;
  };
  const Mode modes[] = {
      {800770, "TfrmTp3d", "Displaying Previous Employer Details (TP3)"},
      {801000, "TfrmTp1d", "Displaying Deduction Claims (TP1)"},
      {802000, "TfrmTp1d", "Displaying Tax Exempt Amounts"},
      {803000, "TfrmPcb2", "Displaying PCB 2 Data"},
  };
  for (const Mode& m : modes) {
    TfrmTp3b browser;
    browser.SetTag(m.tag);
    Driver->Show(browser);
    Driver->AnswerForm(m.form, [this, m](QDialog& dialog) {
      // The modes open different classes, so the checks they share go through the common base.
      auto& form = static_cast<TRecordForm&>(dialog);
      EXPECT_EQ(form.windowTitle(), m.caption);
      EXPECT_EQ(form.Mode(), TRecordForm::TMode::Displaying);
      Driver->Screenshot(&form, m.caption);
      // Not null only in the two modes that open the claims form; the other two have no lines to
      // check.
      if (auto* claims = qobject_cast<TfrmTp1d*>(&dialog)) {
        EXPECT_EQ(claims->tblView->rowCount(), 1);
        EXPECT_FALSE(claims->cmdAdd->isVisible());
        // A second answer set within the first: the line form opens on top of the claims form,
        // which is still open.
        Driver->AnswerForm("TfrmTp1d2", [this](QDialog& line) {
          EXPECT_TRUE(static_cast<TfrmTp1d2&>(line).edtCode->isReadOnly());
          Driver->Screenshot(&line, line.windowTitle());
          line.reject();
        });
        Driver->Click(claims->cmdDisplay);
      }
      dialog.reject();
    });
    Driver->Click(browser.cmdDisplay);
    Driver->Click(browser.cmdCancel);
  }
  // Added through the browser: it stands on the new row.
  Sql("insert into tp3 (erecno, year, grosspay) values (" + E(Second) + ", 2023, 1)");
  TfrmTp3b browser;
  browser.SetTag(800770);
  Driver->Show(browser);
  Driver->AnswerForm("TfrmTp3d", [this](QDialog& dialog) {
    auto& form = static_cast<TfrmTp3d&>(dialog);
    // Only an active window gives its fields keyboard focus, so the form is brought forward before
    // anything is typed.
    form.edtEno->window()->activateWindow();
    Driver->Settle();
    // Emptied first, since typing would otherwise add to the text already in the field.
    Driver->Clear(form.edtEno);
    Driver->Type(form.edtEno, "E002");
    Driver->Leave(form.edtEno);
    Driver->Click(form.cmdOK);
    Driver->Click(form.cmdCancel);
  });
  Driver->Click(browser.cmdAdd);
  // The rows are E001 for 2024, E002 for 2023 and the new E002 for 2024.
  EXPECT_EQ(browser.grdGrid->model()->rowCount(), 3);
  const QModelIndex current = browser.grdGrid->currentIndex();
  // E002 now has two rows, so neither the code nor the year alone would identify the new one; both
  // are compared.
  EXPECT_EQ(browser.grdGrid->model()->index(current.row(), 1).data().toString(), "E002");
  EXPECT_EQ(browser.grdGrid->model()->index(current.row(), 0).data().toString(), "2024");
  Driver->Click(browser.cmdCancel);
  // As above, the registrations are taken back for the tests that follow.
  for (const char* name :
       {"TfrmTp3b", "TfrmTp3d", "TfrmTp1d", "TfrmPcb2", "TfrmEaben", "TfrmEabenadd", "TfrmTaxdedn"})
    ui::RegisterFormClass(name, {});
}

// Four of the six items open the same class, TfrmTp3b, and differ in their tag, which selects the
// browser's mode and equals the item's code. The other two have a class of their own and need no
// tag.
TEST_F(TaxRecordForms, TheMenuItemsOpenTheirFormsOnceRegistered) {
  RegisterPayrollForms();
  struct Item {
    const char* name;
    int code;
    const char* form;
    int tag;
  };
  const Item items[] = {
      {"mnuTaxdedn", 800745, "TfrmTaxdedn", 0}, {"mnuTp3", 800770, "TfrmTp3b", 800770},
      {"mnuTp1", 801000, "TfrmTp3b", 801000},   {"mnuTaxex", 802000, "TfrmTp3b", 802000},
      {"mnuEaben", 800820, "TfrmEaben", 0},     {"mnuPcb2", 803000, "TfrmTp3b", 803000}};
  for (const Item& item : items) {
    const TMenuItemDef* def = FindMenuItem(item.name);
    // Stops the test here, because the lines below read through the pointer.
    ASSERT_NE(def, nullptr) << item.name;
    EXPECT_EQ(def->code, item.code) << item.name;
    EXPECT_EQ(std::string(def->className), item.form) << item.name;
    EXPECT_EQ(def->tag, item.tag) << item.name;
    EXPECT_TRUE(ui::FormClassRegistered(item.form)) << item.name;
  }
}

}  // namespace
}  // namespace lumen
