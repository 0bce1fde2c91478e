// Form EA: the year's forms gathered per employee (serial groups, the
// choice of forms, the year's benefits and TP1 lines summed), the printed
// form of one worker, its PDF and spreadsheet, its template, a table held
// by another workstation, and the report form's choices.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>

#include "engine/base/formatmask.h"
#include "engine/base/helperprocess.h"
#include "reportengine/fonts.h"
#include "reportengine/qt/qtdevices.h"
#include "reports/defs/formea.h"
#include "reports/formea_fixture.h"
#include "reports/reports.h"
#include "reports/reporttemplates.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The forms the data step selects: name, gross pay and serial number.
class FormEaDataTest : public FormEaTest {
 protected:
  // Gathers the forms anew and returns one line per row in the order of the query, such as "Worker
  // B 25,000.00 3 (ii)", so that a case can compare selection, order, gross pay and serial number
  // at once.
  std::vector<std::string> Gathered(TEaCategory category, int32_t cutoff) {
    OpenForms({2023, category, cutoff, "", ""});
    std::vector<std::string> rows;
    for (Main.First(); !Main.Eof(); Main.Next())
      rows.push_back(Main.FieldByName("ename")->AsString() + " " +
                     tolvan::FormatNumberMask("#,0.00", Main.FieldByName("gpay")->AsCurrency()) +
                     " " + Main.FieldByName("serialno")->AsString());
    return rows;
  }
  // Closes Main first, because a test may gather several times with the same query. Session and
  // database are set again before the data step fills it through the two work tables in the test
  // folder.
  void OpenForms(const TFormEaCriteria& criteria) {
    Main.Close();
    Main.SetSessionName("Default");
    Main.SetDatabaseName("MyData");
    TFormEaData(criteria, {Folder, "ea1.dat", "ea2.dat"}).Gather(Main);
  }
  std::string Text(const char* field) { return Main.FieldByName(field)->AsString(); }
  std::string Amount(const char* field) {
    return tolvan::FormatNumberMask("#,0.00", Main.FieldByName(field)->AsCurrency());
  }
  // Main is a member and outlives TearDown, so it is closed by hand before the base class takes
  // its own part down.
  void TearDown() override {
    Main.Close();
    FormEaTest::TearDown();
  }
  tolvan::TTOLVANQuery Main;
};

// Who left after the year, or before it but was paid in it, is numbered
// too; each group may be chosen alone, and the cut-off leaves out the
// smaller gross pays.
TEST_F(FormEaDataTest, SerialGroupsCategoriesAndCutOff) {
  // Serial numbers run on through the groups, not down the rows: (i) has A and D as 1 and 2, (ii)
  // has B as 3, and (iii) has C, E and F as 4 to 6. A group chosen alone keeps these numbers, so B
  // is still 3 by itself. At a cut-off of 12000, E with 3,000 and F with 9,000 drop out. A's
  // 36,000 is 12 months of 2,750 plus 1,000 commission and 2,000 bonus.
  const struct {
    TEaCategory Category;
    int32_t Cutoff;
    std::vector<std::string> Rows;
  } cases[] = {
      {TEaCategory::All,
       1,
       {"Worker A 36,000.00 1 (i)", "Worker B 25,000.00 3 (ii)", "Worker C 15,000.00 4 (iii)",
        "Worker D 40,000.00 2 (i)", "Worker E 3,000.00 5 (iii)", "Worker F 9,000.00 6 (iii)"}},
      {TEaCategory::All,
       12000,
       {"Worker A 36,000.00 1 (i)", "Worker B 25,000.00 3 (ii)", "Worker C 15,000.00 4 (iii)",
        "Worker D 40,000.00 2 (i)"}},
      {TEaCategory::JoinedBefore, 1, {"Worker A 36,000.00 1 (i)", "Worker D 40,000.00 2 (i)"}},
      {TEaCategory::JoinedDuring, 1, {"Worker B 25,000.00 3 (ii)"}},
      {TEaCategory::Left,
       1,
       {"Worker C 15,000.00 4 (iii)", "Worker E 3,000.00 5 (iii)", "Worker F 9,000.00 6 (iii)"}},
  };
  for (const auto& c : cases) {
    // Joins both criteria into one number to tell the cases apart when one fails: category value 2
    // with cut-off 1 shows as 200001.
    SCOPED_TRACE(static_cast<int>(c.Category) * 100000 + c.Cutoff);
    EXPECT_THAT(Gathered(c.Category, c.Cutoff), ElementsAreArray(c.Rows));
  }
}

// One form per employee however many months carry benefits: the year's
// amounts summed, zakat deducted from pay, the TP1 lines of the year.
TEST_F(FormEaDataTest, OneFormPerEmployeeWithTheYearsAmounts) {
  OpenForms({2023, TEaCategory::All, 1, "W001", "W001"});
  // Worker A has two benefit rows and two TP1 headers in the year; joining them to the pay without
  // summing would give more than one row.
  ASSERT_EQ(Main.RecordCount(), 1);
  // Monthly amounts are summed over twelve months: zakat 12 x 50 = 600, EPF 12 x 330 = 3,960,
  // SOCSO 12 x 19.75 = 237. The bonus field holds commission and bonus together, 1,000 + 2,000.
  // Car and fuel is 500 from each of the two benefit rows.
  const std::vector<std::string> amounts = {
      Amount("bonus"),     Amount("zakat"),    Amount("pcbdeduct"),    Amount("eeepf"),
      Amount("eesocso"),   Amount("carnfuel"), Amount("residence"),    Amount("vola"),
      Amount("tp1relief"), Amount("tp1zakat"), Amount("taxfreeallow"), Amount("childallowamt")};
  EXPECT_THAT(amounts,
              ElementsAreArray({"3,000.00", "600.00", "1,200.00", "3,960.00", "237.00", "1,000.00",
                                "600.00", "150.00", "1,000.00", "120.00", "300.00", "4,000.00"}));
  // The address stands in the January row alone, and the February row does not displace it.
  EXPECT_EQ(Text("residadd"), "No. 5 Jalan Mawar");
}

// Summed benefits take each text from the latest month that has it, the
// gratuity period from the earliest start to the latest end; other years'
// rows stay out. A medical insurance relief is a TP1 relief too.
TEST_F(FormEaDataTest, SummedBenefitsKeepTheLatestTextsAndTheWholeGratuityPeriod) {
  // Worker D gets benefit rows for March, May and July. The income type stands in March alone, the
  // description changes in May, and the gratuity is split over March and May with periods that
  // follow each other.
  Sql("insert into eaben (erecno, year, monthyear, bikdesc, inctype1, amt1, gratuity, "
      "gratuityfrom, gratuityto) values (4, 2023, '202303', 'Kereta', 'Bonus 2022', 500, 100, "
      "'2015-01-01', '2016-12-31')");
  Sql("insert into eaben (erecno, year, monthyear, bikdesc, gratuity, gratuityfrom, gratuityto) "
      "values (4, 2023, '202305', 'Kereta dan pemandu', 200, '2017-01-01', '2018-12-31')");
  Sql("insert into eaben (erecno, year, monthyear, bikdesc, driver) values (4, 2023, '202307', '', "
      "300)");
  // A row of 2022 with an amount that would show at once if it were added to the driver's 300.
  Sql("insert into eaben (erecno, year, monthyear, driver) values (4, 2022, '202212', 999)");
  // Both codes count as relief, 250 + 50 = 300. The 70 on the next line belongs to 2022 and must
  // stay out.
  Tp1(4, "tp1", "202304", {{"EDUMEDINS", "250"}, {"LIFEINSURANCE", "50"}});
  Tp1(4, "tp1", "202204", {{"LIFEINSURANCE", "70"}});
  OpenForms({2023, TEaCategory::All, 1, "W004", "W004"});
  ASSERT_EQ(Main.RecordCount(), 1);
  EXPECT_EQ(Text("bikdesc"), "Kereta dan pemandu");
  EXPECT_EQ(Text("inctype1"), "Bonus 2022");
  EXPECT_EQ(Amount("amt1"), "500.00");
  // 100 from March and 200 from May. The period below likewise spans both rows, from the start of
  // the first to the end of the second.
  EXPECT_EQ(Amount("gratuity"), "300.00");
  EXPECT_EQ(Amount("driver"), "300.00");
  EXPECT_EQ(tolvan::FormatDateMask("dd/mm/yyyy", Main.FieldByName("gratuityfrom")->AsDateTime()),
            "01/01/2015");
  EXPECT_EQ(tolvan::FormatDateMask("dd/mm/yyyy", Main.FieldByName("gratuityto")->AsDateTime()),
            "31/12/2018");
  EXPECT_EQ(Amount("tp1relief"), "300.00");
  // None of the worker's TP1 lines is a zakat rebate, and the sum then reads as zero.
  EXPECT_EQ(Amount("tp1zakat"), "0.00");
}

TEST_F(FormEaTest, WorkerAsFormPrintsTheYearsAmountsOnOneA4Page) {
  ASSERT_TRUE(Print(Forms(0, 1, "W001")));
  const report::TReportDocument& form = Printed.back();
  ASSERT_EQ(form.Pages.size(), 1u);
  // Page sizes are in thousandths of a millimetre, so these two are the 210 x 297 mm of A4.
  EXPECT_EQ(form.PaperWidth, 210000);
  EXPECT_EQ(form.PaperHeight, 297000);
  // The form splits the gross pay of 36,000: commission and bonus print on their own line, which
  // leaves 33,000 above it. Residence takes in the 150 of the other benefit, 600 + 150 = 750. The
  // total is 33,000 + 3,000 + 1,000 + 750 = 37,750. Amounts of zero print as blanks, and the date
  // is the fixture's payroll date.
  const std::pair<const char*, const char*> printed[] = {
      {"dbtSerialno", "1 (i)"},
      {"dbtEitaxno", "SG10234567080"},
      {"dbtCoitaxno", "E 9123456-07"},
      {"lblEayearend", "BAGI TAHUN BERAKHIR 2023"},
      {"dbtItaxbranch", "Kuala Lumpur"},
      {"dbtEname", "Worker A"},
      {"dbtChildallow", "2"},
      {"dbtEjoin", ""},
      {"dbtEleft", ""},
      {"dbtGpay", "33,000.00"},
      {"dbtBonus", "3,000.00"},
      {"dbtTip", ""},
      {"varOthrben", "1,000.00"},
      {"lblResidence", "Nilai tempat kediaman (Alamat: No. 5 Jalan Mawar)"},
      {"varResidence", "750.00"},
      {"varEatotal", "37,750.00"},
      {"dbtPcbdeduct", "1,200.00"},
      {"dbtCp38", ""},
      {"dbtZakat", "600.00"},
      {"lblTp1relief", "RM1,000.00"},
      {"lblTp1zakat", "RM120.00"},
      {"dbtChildallowamt", "4,000.00"},
      {"dbtEepf", "RM3,960.00"},
      {"dbtEesocso", "RM237.00"},
      {"varTaxfree", "RM300.00"},
      {"memEmployer", "No. 1 Jalan Ampang 50450 Kuala Lumpur Wilayah Persekutuan"},
      {"varEadate", "31/01/2024"},
  };
  // TextOf gives an empty text both for a blank element and for one that is not on the page, so
  // the empty expectations accept either.
  for (const auto& [element, text] : printed) EXPECT_EQ(TextOf(element), text) << element;
}

// Every caption of the official form, top to bottom.
TEST_F(FormEaTest, EveryCaptionPrintsInTheFormsOrder) {
  // Worker B joined during the year, so the joining date prints and can be checked in its place
  // among the captions.
  ASSERT_TRUE(Print(Forms(0, 1, "W002")));
  std::vector<std::string> texts;
  for (const report::TPageText& text : Printed.back().Pages.at(0).Texts) texts.push_back(text.Text);
  const char* captions[] = {
      "EA",
      "(C.P. 8A - Pin. 2022)",
      "MALAYSIA",
      " Penyata Gaji Pekerja SWASTA ",
      "C U K A I   P E N D A P A T A N",
      "No. Pengenalan Cukai (TIN) Pekerja",
      "No. Siri:",
      "PENYATA SARAAN DARIPADA PENGGAJIAN",
      "No. Majikan E:",
      "BAGI TAHUN BERAKHIR 2023",
      "Cawangan LHDNM:",
      "BORANG EA INI PERLU DISEDIAKAN UNTUK DISERAHKAN KEPADA PEKERJA BAGI TUJUAN CUKAI "
      "PENDAPATANNYA",
      "BUTIRAN PEKERJA",
      "1.   Nama Penuh Pekerja/Pesara (En./Cik/Puan) :",
      "2.   Jawatan :",
      "3.   No. Kakitangan/No. Gaji :",
      "4.   No. K.P. Baru:",
      "5.   No. Pasport:",
      "6.   No. KWSP. :",
      "7.   No. PERKESO:",
      "8.   Bilangan anak yang layak",
      "untuk pelepasan cukai:",
      "9.   Jika bekerja tidak genap setahun, nyatakan:",
      "(a)   Tarikh mula bekerja:",
      "06/03/2023",
      "(b)   Tarikh berhenti kerja:",
      "PENDAPATAN PENGAJIAN, MANFAAT DAN TEMPAT KEDIAMAN",
      "RM",
      "(Tidak Termasuk Elaun/Perkuisit/Pemberian/Manfaat Yang Dikecualikan Cukai)",
      "(a)   Gaji kasar, upah atau gaji cuti (termasuk gaji lebih masa)",
      "(b)   Fi (termasuk fi pengarah), komisen atau bonus",
      "(c)   Tip kasar, perkuisit, pemberian sagu hati atau elaun-elaun lain (Perihal pembayaran "
      ".............).",
      "(d)   Cukai Pendapatan yang dibayar oleh majikan bagi pihak pekerja",
      "(e)   Manfaat Skim Opsyen Saham Pekerja (ESOS)",
      "(f)    Ganjaran bagi tempoh dari .................. hingga ................",
      "Butiran bayaran tunggakan dan lain-lain bagi tahun-tahun terdahulu dalam tahun semasa",
      "Jenis pendapatan",
      "Bayaran balik daripada Kumpulan Wang Simpanan/Pencen yang tidak diluluskan",
      "Pampasan kerana kehilangan pekerjaan",
      "PENCEN DAN LAIN-LAIN",
      "Pencen",
      "Anuiti atau bayaran berkala yang lain",
      "JUMLAH",
      "JUMLAH POTONGAN",
      "Potongan cukai bulanan (PCB) yang dibayar kepada LHDNM",
      "Arahan potongan CP38 yang dibayar kepada LHDNM",
      "Zakat yang dibayar melalui potongan gaji",
      "Derma / hadiah / sumbangan diluluskan yang dibayar melalui potongan gaji",
      "Jumlah tuntutan potongan oleh pekerja melalui Borang TP1 berkaitan:",
      "(a)   Pelepasan",
      "(b)   Zakat selain yang dibayar melalui potongan gaji bulanan",
      "Jumlah pelepasan bagi anak yang layak",
      "CARUMAN YANG DIBAYAR OLEH PEKERJA KEPADA KUMPULAN WANG SIMPANAN/PENCEN YANG DILULUSKAN "
      "DAN PERKESO ",
      "Nama Kumpulan Wang : K.W.S.P.",
      "Amaun caruman yang wajib dibayar (nyatakan bahagian pekerja sahaja):",
      "PERKESO: Amaun caruman yang wajib dibayar (nyatakan bahagian pekerja sahaja):",
      "JUMLAH ELAUN / PERKUISIT / PEMBERIAN / MANFAAT YANG DIKECUALIKAN CUKAI ",
      "Nama Pegawai:",
      "Jawatan:",
      "Nama dan Alamat Majikan:",
      "Syarikat Ujian Sdn. Bhd.",
      "Tarikh:",
      "No. Telefon Majikan:",
  };
  // Each search starts after the previous match, which proves the order and lets a caption occur
  // more than once. Texts between two captions are skipped. After a missing caption the position
  // stays where it was, so the rest are still checked.
  auto at = texts.begin();
  for (const char* caption : captions) {
    const auto found = std::find(at, texts.end(), caption);
    EXPECT_NE(found, texts.end()) << "missing or out of order: " << caption;
    if (found != texts.end()) at = found + 1;
  }
}

// One page per form; the dates of item A9 only for who joined or left in
// the year.
TEST_F(FormEaTest, JoinAndLeaveDatesOnlyForAPartYear) {
  ASSERT_TRUE(Print(Forms()));
  // A fatal check, because the loop below reads pages 0 to 5 and TextOf throws on a page that does
  // not exist.
  ASSERT_EQ(Printed.back().Pages.size(), 6u);
  std::vector<std::string> dated;
  for (size_t page = 0; page < 6; ++page)
    dated.push_back(TextOf("dbtEname", page) + " " + TextOf("dbtEjoin", page) + " " +
                    TextOf("dbtEleft", page));
  // C left in the year and so shows the joining date of 2020 as well. D left in January 2024 and E
  // at the end of 2022, both outside the year, so neither has dates although E is numbered among
  // the leavers.
  EXPECT_THAT(dated, ElementsAreArray({"Worker A  ", "Worker B 06/03/2023 ",
                                       "Worker C 02/01/2020 15/06/2023", "Worker D  ", "Worker E  ",
                                       "Worker F 03/04/2023 30/09/2023"}));
}

// Long texts are cut to their boxes and the form stays on its one page.
TEST_F(FormEaTest, LongTextsAreCutToTheirBoxes) {
  // A name of ordinary words and a position of wide letters, both longer than their boxes. The
  // next statement does the same for the address and the description in both benefit rows.
  Sql("update empdata set ename='MUHAMMAD HAFIZUDDIN SHAHRIZAL BIN WAN ABDUL RAHMAN WWWWW', "
      "eposition='WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW' where record=1");
  Sql("update eaben set residadd='WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW', "
      "bikdesc='WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW', residence=600 where erecno=1");
  ASSERT_TRUE(Print(Forms(0, 1, "W001")));
  ASSERT_EQ(Printed.back().Pages.size(), 1u);
  for (const report::TPageText& text : Printed.back().Pages[0].Texts) {
    // Measures each text in its own font against the width of its box, with a tolerance of 50.
    EXPECT_LE(report::TextWidth(text.Font, text.Text), text.Width + 50) << text.Element;
    // The font size must still be 8, which shows that these texts were shortened and not shrunk to
    // fit.
    if (text.Element == "dbtEname" || text.Element == "lblResidence") {
      EXPECT_EQ(text.Font.Size, 8) << text.Element;
    }
  }
  // The closing bracket is still there, so the address inside the caption was cut and not the
  // finished caption.
  EXPECT_THAT(TextOf("lblResidence"), ::testing::EndsWith("WWW)"));
  EXPECT_THAT(TextOf("dbtEname"), ::testing::StartsWith("MUHAMMAD HAFIZUDDIN"));
}

TEST_F(FormEaTest, WorkerAsFormAsPdfTextAndSpreadsheet) {
  ExpectPdfText(Forms(0, 1, "W001"), "formea", "formea.txt");
  TReportCriteria c = Forms(0, 1, "W001");
  c.Output = TReportOutput::File;
  c.FileName = Folder + "/formea.xlsx";
  ASSERT_TRUE(Print(c));
  // The sheet is only checked for being written with some content; the wording of the form is
  // compared through the PDF text above.
  EXPECT_GT(std::filesystem::file_size(Folder + "/formea.xlsx"), 0u);
}

// The template written at start-up prints the same pages as the layout
// built in.
TEST_F(FormEaTest, TheWrittenTemplatePrintsTheSamePages) {
  ASSERT_TRUE(Print(Forms()));
  // A copy, not a reference, since the next Print adds its own document to Printed.
  const report::TReportDocument builtIn = Printed.back();
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  // Without this file the second run could not differ from the first, and the comparison would
  // prove nothing.
  ASSERT_TRUE(std::filesystem::exists(Folder + "/repEa2.rtm"));
  ASSERT_TRUE(Print(Forms()));
  EXPECT_EQ(Printed.back(), builtIn);
}

// TP1 lines held by another workstation: the run says why it stopped and
// prints nothing; once they are free it prints.
TEST_F(FormEaTest, ATableHeldElsewhereStopsTheRunWithItsReason) {
  // A run before the table is held shows that the data prints, so the failure below can only come
  // from the lock.
  ASSERT_TRUE(Print(Forms()));
  const size_t printed = Printed.size();
  {
    tolvan::THelper other(LUMEN_HELPER_TABLEHOLDER_HELPER);
    // Waits for the answer, up to a minute, so that the report does not start before the other
    // process really holds the table.
    ASSERT_EQ(other.AskWithin("hold " + Folder + " tp1d", std::chrono::seconds(60)), "held");
    // Calls the run directly because the test needs its outcome and message, which are then
    // compared with what the user was shown.
    const TReportResult result = Run->Run(Forms());
    EXPECT_EQ(result.Outcome, TRunOutcome::Failed);
    EXPECT_FALSE(result.Message.empty());
    EXPECT_EQ(Shown->Status, "Error");
    EXPECT_THAT(Shown->Texts("message").back(), HasSubstr(result.Message));
    EXPECT_EQ(Printed.size(), printed);
    // The table is released and the helper ended before the next run, which needs the same table.
    EXPECT_EQ(other.Ask("release"), "ok");
    EXPECT_EQ(other.Quit(), 0);
  }
  // The same run must now give all six forms, so the failed one left nothing behind that blocks a
  // later print.
  ASSERT_TRUE(Print(Forms()));
  EXPECT_EQ(Printed.back().Pages.size(), 6u);
}

// The report form shows the year, the category and the cut-off; an empty
// cut-off becomes 12000.
TEST_F(FormEaTest, TheReportFormChoosesTheFormsToPrint) {
  ASSERT_TRUE(Print(Forms()));  // the container and the screen device
  ASSERT_TRUE(WriteMissingTemplates(Folder, std::as_const(*Container).Reports()).empty());
  auto driver = std::make_unique<ui::testing::TDriver>();
  TfrmReports form;
  // The tag selects the report and is set before the form is shown, as the checks that follow
  // expect its title and criteria.
  form.SetTag(800040);
  driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Print Form EA (CP8A)");
  EXPECT_TRUE(form.grpEmp->isVisible());
  EXPECT_TRUE(form.grpEa->isVisible());
  EXPECT_TRUE(form.lblCheckyr->isVisible());
  EXPECT_TRUE(form.cboCategory->isVisible());
  EXPECT_TRUE(form.spnCutoff->isVisible());
  EXPECT_EQ(form.grpEa->title(), "Additional Criteria");
  // The year starts as that of the fixture's payroll date, 31 January 2024; the archived forms are
  // of 2023, so it is changed before printing.
  EXPECT_EQ(form.spnYear->value(), 2024);
  EXPECT_EQ(form.cboCategory->currentText(), "0 = All");
  EXPECT_EQ(form.spnCutoff->Text(), "1");
  form.spnYear->setValue(2023);
  driver->Clear(form.spnCutoff);
  // The replacement of an empty cut-off is checked after leaving the field, not while it is being
  // cleared.
  driver->Leave(form.spnCutoff);
  EXPECT_EQ(form.spnCutoff->Text(), "12000");
  driver->Screenshot(&form, "form EA");
  const size_t before = Printed.size();
  driver->Click(form.cmdOK);
  // One click must print exactly one document; the checks below read the last one in Printed.
  ASSERT_EQ(Printed.size(), before + 1);
  // The 12000 from the emptied field is really used: A to D are above it, E and F are not.
  EXPECT_EQ(Printed.back().Pages.size(), 4u);
  // The third entry is the group that joined during the year. Worker B keeps serial number 3
  // although it is the one form printed.
  form.cboCategory->setCurrentIndex(2);
  driver->Click(form.cmdOK);
  ASSERT_EQ(Printed.back().Pages.size(), 1u);
  EXPECT_EQ(TextOf("dbtEname"), "Worker B");
  EXPECT_EQ(TextOf("dbtSerialno"), "3 (ii)");
  driver->Screenshot(&form, "form EA printed");
}

}  // namespace
}  // namespace lumen
