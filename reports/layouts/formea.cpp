/*
 * Lays out the EA form as one tall stack of rows and fills in what a plain field cannot show.
 * FormEaLayout has the section builders append their rows in print order, then groups by record so
 * that a new record starts a page. Values arrive by three routes: fields with a mask, text hooks
 * that work on their own element, and DetailBeforeGenerate, which looks elements up by name and
 * sets them. Layout and hooks meet through name strings alone, so both sides must agree and the
 * hooks must be registered before printing.
 */
#include "reports/layouts/formea.h"

#include <string>
#include <vector>

#include "core/globals.h"
#include "engine/base/dateutils.h"
#include "engine/base/formatmask.h"
#include "reportengine/fonts.h"
#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;
using tolvan::Currency;

namespace {

constexpr const char* P = "pDbea";
constexpr const char* kPrefer = "pDbprefer";
// Mask for the amounts bound directly to a field; amounts that a hook turns into text go through
// kTotalMask instead.
constexpr const char* kAmountMask = "#,###,##0.00";
constexpr const char* kTotalMask = "#,0.00;-#,0.00";
// Columns (mm from the left margin): section letter, item number, caption,
// amount.
constexpr double kNumber = 5, kCaption = 11, kAmount = 165, kAmountWidth = 32;
// 165 - 11 - 2 = 152 mm, so a caption stops 2 mm short of the amount column. Hook-filled captions
// are cut to this width.
constexpr double kCaptionWidth = kAmount - kCaption - 2;
// 210 - 197.3 leaves 12.7 mm for the two side margins together.
constexpr double kWidth = 197.3;  // A4 less both margins
// The benefits in kind of item B3.
constexpr const char* kBenefits[] = {
    "carnfuel",  "driver",   "electric", "entertain",  "foodnclot", "fullfurn", "furnfitt",
    "housekeep", "kitcuten", "mobileph", "travelfare", "partfurn",  "partfurn2"};
// Every other amount of sections B and C besides gpay.
constexpr const char* kOtherIncome[] = {"tip",     "itaxbyer",  "esos",      "gratuity",
                                        "amt1",    "amt2",      "residence", "vola",
                                        "returns", "lossofemp", "pension",   "annuity"};
// Shared by the elements Data makes; the hook finds out from the running element which box to cut
// to.
constexpr const char* kCut = "dbtEaCutGetText";

// The dotted line that stands where a value is absent. The count must not be negative, as the cast
// would turn it into a huge length. Callers may ask for more dots than fit, because FitCaption
// trims the surplus.
std::string Dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

// A text field whose value is cut to its box, for names, numbers and addresses whose length is not
// known beforehand.
TReportElement Data(const std::string& name, const std::string& pipeline, const std::string& field,
                    double left, double width) {
  TReportElement e = Field(name, pipeline, field, left, width);
  e.OnGetText = kCut;
  return e;
}

// An amount of the employee's record in the right-hand column, left blank when zero so that unused
// items of the form stay empty.
TReportElement Money(const std::string& name, const std::string& field) {
  TReportElement e = Field(name, P, field, kAmount, kAmountWidth);
  e.Mask = kAmountMask;
  e.Align = TAlign::Right;
  e.BlankWhenZero = true;
  return e;
}

// A text the hooks fill.
TReportElement Filled(const std::string& name, const std::string& hook, double left, double width,
                      TAlign align = TAlign::Left) {
  // With an empty hook name the text comes from DetailBeforeGenerate, which finds the element by
  // its name; renaming such an element there or here leaves it blank without any error.
  TReportElement e = Caption(name, "", left, width);
  e.Kind = TElementKind::Variable;
  e.OnGetText = hook;
  e.Align = align;
  return e;
}

TReportElement Centred(TReportElement e) {
  e.Align = TAlign::Center;
  return e;
}

TReportElement Boxed(const std::string& name, double left, double width, double height) {
  TReportElement e = Caption(name, "", left, width);
  e.Kind = TElementKind::Box;
  e.Height = Mm(height);
  return e;
}

TReportRow Row(const std::string& name, std::vector<TReportElement> elements, double height = 4) {
  return {name, Mm(height), true, std::move(elements)};
}

// A section's letter and its title.
TReportRow Section(const std::string& letter, const std::string& name, const std::string& title,
                   std::vector<TReportElement> more = {}) {
  // The letter is element 0 and the title element 1. Contributions relies on that order when it
  // widens a title, so extra elements go behind them.
  std::vector<TReportElement> elements = {Bold(Caption("lblSec" + letter, letter, 0, 5)),
                                          Bold(Caption(name, title, kNumber, 158))};
  for (TReportElement& e : more) elements.push_back(std::move(e));
  return Row("sec" + letter, std::move(elements), 5);
}

// An item: its number, its caption and its amount.
TReportRow Item(const std::string& id, const std::string& number, TReportElement caption,
                TReportElement amount) {
  std::vector<TReportElement> elements;
  // Sub-items such as (b) and (c) pass no number and so get no number element.
  if (!number.empty()) elements.push_back(Caption("lblNo" + id, number, kNumber, 6));
  elements.push_back(std::move(caption));
  // A default-constructed amount has no name, which is how callers write {} for a line that has a
  // caption and nothing to print beside it.
  if (!amount.Name.empty()) elements.push_back(std::move(amount));
  return Row("row" + id, std::move(elements));
}

TReportRow Item(const std::string& id, const std::string& number, const std::string& caption,
                TReportElement amount, double indent = kCaption) {
  // The width shrinks with the indent so that the right edge stays at 163 mm: an indent of 11
  // gives 152 mm, one of 17 gives 146.
  return Item(id, number, Caption("lbl" + id, caption, indent, kAmount - indent - 2),
              std::move(amount));
}

TReportRow Space(const std::string& name, double height = 2) { return Row(name, {}, height); }

void Heading(TReportStack& form) {
  TReportElement ea = Bold(Caption("lblEa", "EA", 167, 30));
  ea.Font.Size = 20;
  // 20 point type is about 7 mm high, so both the element and its row are given 8 mm.
  ea.Height = Mm(8);
  ea.Align = TAlign::Right;
  form.Rows.push_back(Row("hdrEa", {ea}, 8));
  form.Rows.push_back(Row("hdrCp8a", {Caption("lblCp8a", "(C.P. 8A - Pin. 2022)", 0, 45),
                                      Bold(Centred(Caption("lblMalaysia", "MALAYSIA", 60, 77)))}));
  form.Rows.push_back(
      Row("hdrSwasta",
          {Boxed("boxSwasta", 68, 61, 5),
           Bold(Centred(Caption("lblSwasta", " Penyata Gaji Pekerja SWASTA ", 69, 59)))},
          5.5));
  form.Rows.push_back(Row(
      "hdrCukai", {Bold(Centred(Caption("lblCukai", "C U K A I   P E N D A P A T A N", 50, 97)))}));
  form.Rows.push_back(Row("hdrTin", {Caption("lblTin", "No. Pengenalan Cukai (TIN) Pekerja", 0, 48),
                                     Bold(Data("dbtEitaxno", P, "eitaxno", 48, 45)),
                                     Caption("lblSerial", "No. Siri:", 140, 14),
                                     Data("dbtSerialno", P, "serialno", 154, 43)}));
  form.Rows.push_back(
      Row("hdrPenyata",
          {Bold(Centred(Caption("lblPenyata", "PENYATA SARAAN DARIPADA PENGGAJIAN", 45, 92))),
           Caption("lblMajikan", "No. Majikan E:", 140, 20),
           Data("dbtCoitaxno", kPrefer, "coitaxno", 160, 37)}));
  // Built with Field rather than Data because it has a hook of its own, which reads the branch and
  // then cuts it the same way.
  TReportElement branch = Field("dbtItaxbranch", kPrefer, "coitaxbranch", 166, 31);
  branch.OnGetText = "dbtItaxbranchGetText";
  // The [eadate] mark is replaced by the year in DetailBeforeGenerate, so it has to stay in the
  // caption exactly as written there.
  form.Rows.push_back(Row(
      "hdrTahun", {Bold(Centred(Caption("lblEayearend", "BAGI TAHUN BERAKHIR [eadate]", 45, 92))),
                   Caption("lblCawangan", "Cawangan LHDNM:", 140, 26), branch}));
  form.Rows.push_back(Space("hdrGap", 1));
  TReportElement notice = Bold(Centred(
      Caption("lblNotice",
              "BORANG EA INI PERLU DISEDIAKAN UNTUK DISERAHKAN KEPADA PEKERJA BAGI TUJUAN CUKAI "
              "PENDAPATANNYA",
              2, kWidth - 4)));
  // Moves the text 1 mm down to bring it inside the 6 mm frame, which starts at the top of the
  // same row.
  notice.Top = Mm(1);
  form.Rows.push_back(Row("hdrNotice", {Boxed("boxNotice", 0, kWidth, 6), notice}, 7));
}

void Employee(TReportStack& form) {
  form.Rows.push_back(Section("A", "lblButiran", "BUTIRAN PEKERJA"));
  form.Rows.push_back(Row(
      "rowA1", {Caption("lblA1", "1.   Nama Penuh Pekerja/Pesara (En./Cik/Puan) :", kNumber, 68),
                Bold(Data("dbtEname", P, "ename", 73, kWidth - 73))}));
  // Two items a row: the caption of each at its half, its value after it.
  auto pair = [](const std::string& id, const char* caption1, const char* field1,
                 const char* caption2, const char* field2) {
    // The left half takes 5 to 99 mm and the right half 101 to 197.3 mm. Element names come from
    // the field names, so a field can be used in one pair only without repeating a name.
    return Row("row" + id, {Caption("lbl" + id + "l", caption1, kNumber, 28),
                            Data(std::string("dbt") + field1, P, field1, 33, 66),
                            Caption("lbl" + id + "r", caption2, 101, 44),
                            Data(std::string("dbt") + field2, P, field2, 145, kWidth - 145)});
  };
  form.Rows.push_back(
      pair("A23", "2.   Jawatan :", "eposition", "3.   No. Kakitangan/No. Gaji :", "eno"));
  form.Rows.push_back(
      pair("A45", "4.   No. K.P. Baru:", "enewicno", "5.   No. Pasport:", "epassport"));
  form.Rows.push_back(pair("A67", "6.   No. KWSP. :", "eepfno", "7.   No. PERKESO:", "esocsono"));
  form.Rows.push_back(
      Row("rowA8", {Caption("lblA8", "8.   Bilangan anak yang layak", kNumber, 60)}));
  form.Rows.push_back(Row("rowA8b", {Caption("lblA8b", "untuk pelepasan cukai:", kCaption + 2, 50),
                                     Field("dbtChildallow", P, "childallow", 63, 20)}));
  form.Rows.push_back(
      Row("rowA9",
          {Caption("lblA9", "9.   Jika bekerja tidak genap setahun, nyatakan:", kNumber, 80)}));
  // Both dates are hidden or shown together by DetailBeforeGenerate, which looks for these two
  // element names.
  TReportElement joined = Field("dbtEjoin", P, "ejoin", 63, 25);
  TReportElement left = Field("dbtEleft", P, "eleft", 63, 25);
  joined.Mask = left.Mask = "dd/mm/yyyy";
  form.Rows.push_back(
      Row("rowA9a", {Caption("lblA9a", "(a)   Tarikh mula bekerja:", kCaption + 2, 50), joined}));
  form.Rows.push_back(
      Row("rowA9b", {Caption("lblA9b", "(b)   Tarikh berhenti kerja:", kCaption + 2, 50), left}));
}

void Income(TReportStack& form) {
  form.Rows.push_back(Section("B", "lblPendapatan",
                              "PENDAPATAN PENGAJIAN, MANFAAT DAN TEMPAT KEDIAMAN",
                              {Bold(Centred(Caption("lblRm", "RM", kAmount, kAmountWidth)))}));
  form.Rows.push_back(
      Row("rowBnote",
          {Caption("lblBnote",
                   "(Tidak Termasuk Elaun/Perkuisit/Pemberian/Manfaat Yang Dikecualikan Cukai)",
                   kNumber, 150)}));
  // Computed in a hook instead of bound to gpay, because the bonus contained in gpay is printed
  // separately on the next line.
  TReportElement gpay = Filled("dbtGpay", "dbtGpayGetText", kAmount, kAmountWidth, TAlign::Right);
  form.Rows.push_back(
      Item("B1a", "1.", "(a)   Gaji kasar, upah atau gaji cuti (termasuk gaji lebih masa)", gpay));
  form.Rows.push_back(Item("B1b", "", "(b)   Fi (termasuk fi pengarah), komisen atau bonus",
                           Money("dbtBonus", "bonus")));
  form.Rows.push_back(Item("B1c", "", Filled("lblTip", "lblTipGetText", kCaption, kCaptionWidth),
                           Money("dbtTip", "tip")));
  form.Rows.push_back(Item("B1d", "",
                           "(d)   Cukai Pendapatan yang dibayar oleh majikan bagi pihak pekerja",
                           Money("dbtItaxbyer", "itaxbyer")));
  form.Rows.push_back(
      Item("B1e", "", "(e)   Manfaat Skim Opsyen Saham Pekerja (ESOS)", Money("dbtEsos", "esos")));
  form.Rows.push_back(Item(
      "B1f", "", Filled("lblGratuityfromto", "lblGratuityfromtoGetText", kCaption, kCaptionWidth),
      Money("dbtGratuity", "gratuity")));
  form.Rows.push_back(Item(
      "B2", "2.",
      "Butiran bayaran tunggakan dan lain-lain bagi tahun-tahun terdahulu dalam tahun semasa", {}));
  form.Rows.push_back(Item("B2t", "", "Jenis pendapatan", {}, kCaption + 6));
  // Lines (a) and (b) share one hook, which tells them apart by the element name lblInctype2.
  form.Rows.push_back(Item("B2a", "", Filled("lblInctype1", "lblInctypeGetText", kCaption + 6, 110),
                           Money("dbtAmt1", "amt1")));
  form.Rows.push_back(Item("B2b", "", Filled("lblInctype2", "lblInctypeGetText", kCaption + 6, 110),
                           Money("dbtAmt2", "amt2")));
  // Both the caption and the amount are made by hooks: the amount is the sum of the kBenefits
  // fields, which have no lines of their own on the form.
  form.Rows.push_back(
      Item("B3", "3.", Filled("lblBikdesc", "lblBikdescGetText", kCaption, kCaptionWidth),
           Filled("varOthrben", "varOthrbenGetText", kAmount, kAmountWidth, TAlign::Right)));
  // The caption has no hook because DetailBeforeGenerate writes it, with the address or with dots;
  // the amount is residence plus vola.
  form.Rows.push_back(
      Item("B4", "4.", Filled("lblResidence", "", kCaption, kCaptionWidth),
           Filled("varResidence", "varResidenceGetText", kAmount, kAmountWidth, TAlign::Right)));
  form.Rows.push_back(
      Item("B5", "5.", "Bayaran balik daripada Kumpulan Wang Simpanan/Pencen yang tidak diluluskan",
           Money("dbtReturns", "returns")));
  form.Rows.push_back(
      Item("B6", "6.", "Pampasan kerana kehilangan pekerjaan", Money("dbtLossofemp", "lossofemp")));
  form.Rows.push_back(Space("gapC"));
  form.Rows.push_back(Section("C", "lblPencenlain", "PENCEN DAN LAIN-LAIN"));
  form.Rows.push_back(Item("C1", "1.", "Pencen", Money("dbtPension", "pension")));
  form.Rows.push_back(
      Item("C2", "2.", "Anuiti atau bayaran berkala yang lain", Money("dbtAnnuity", "annuity")));
  // Also filled by DetailBeforeGenerate, since the sum takes in fields from sections B and C that
  // no single element holds.
  TReportElement total = Bold(Filled("varEatotal", "", kAmount, kAmountWidth, TAlign::Right));
  TReportElement totalRule = Rule("ruleEatotal", kAmount, kAmountWidth);
  form.Rows.push_back(
      Row("rowTotal", {totalRule, Bold(Caption("lblJumlah", "JUMLAH", 140, 23)), total}, 5));
}

void Deductions(TReportStack& form) {
  form.Rows.push_back(Space("gapD"));
  form.Rows.push_back(Section("D", "lblPcbyear", "JUMLAH POTONGAN"));
  form.Rows.push_back(Item("D1", "1.", "Potongan cukai bulanan (PCB) yang dibayar kepada LHDNM",
                           Money("dbtPcbdeduct", "pcbdeduct")));
  form.Rows.push_back(
      Item("D2", "2.", "Arahan potongan CP38 yang dibayar kepada LHDNM", Money("dbtCp38", "cp38")));
  form.Rows.push_back(
      Item("D3", "3.", "Zakat yang dibayar melalui potongan gaji", Money("dbtZakat", "zakat")));
  form.Rows.push_back(Item(
      "D4", "4.", "Derma / hadiah / sumbangan diluluskan yang dibayar melalui potongan gaji", {}));
  form.Rows.push_back(
      Item("D5", "5.", "Jumlah tuntutan potongan oleh pekerja melalui Borang TP1 berkaitan:", {}));
  // Passes a ready caption of 60 mm. The text overload would make it 146 mm wide from 17 mm and
  // run it under the value, which here starts at 120 mm to leave room for dots.
  form.Rows.push_back(Item(
      "D5a", "", Caption("lblD5a", "(a)   Pelepasan", kCaption + 6, 60),
      Filled("lblTp1relief", "lblTp1GetText", 120, kAmount + kAmountWidth - 120, TAlign::Right)));
  // The caption ends at 17 + 101 = 118 mm, 2 mm before the value. The value's element name is what
  // the shared hook uses to choose the zakat field.
  form.Rows.push_back(Item(
      "D5b", "",
      Caption("lblD5b", "(b)   Zakat selain yang dibayar melalui potongan gaji bulanan",
              kCaption + 6, 101),
      Filled("lblTp1zakat", "lblTp1GetText", 120, kAmount + kAmountWidth - 120, TAlign::Right)));
  form.Rows.push_back(Item("D6", "6.", "Jumlah pelepasan bagi anak yang layak",
                           Money("dbtChildallowamt", "childallowamt")));
}

void Contributions(TReportStack& form) {
  form.Rows.push_back(Space("gapE"));
  form.Rows.push_back(Section("E", "lblCaruman",
                              "CARUMAN YANG DIBAYAR OLEH PEKERJA KEPADA KUMPULAN WANG "
                              "SIMPANAN/PENCEN YANG DILULUSKAN DAN PERKESO "));
  // No amount shares this title's row, so the title may run to the right edge: 197.3 - 5 = 192.3
  // mm in place of the usual 158.
  form.Rows.back().Elements[1].Width = Mm(kWidth - kNumber);
  form.Rows.push_back(Item("Efund", "", "Nama Kumpulan Wang : K.W.S.P.", {}));
  // Keeps the field name on the element although a hook supplies the text, because that hook reads
  // the field name to know which amount to print.
  auto contribution = [](const std::string& name, const std::string& field) {
    TReportElement e = Field(name, P, field, kAmount, kAmountWidth);
    e.Align = TAlign::Right;
    e.OnGetText = "dbtEpfamtGetText";
    return e;
  };
  form.Rows.push_back(Item("E1", "1.",
                           "Amaun caruman yang wajib dibayar (nyatakan bahagian pekerja sahaja):",
                           contribution("dbtEepf", "eeepf")));
  form.Rows.push_back(Item(
      "E2", "2.", "PERKESO: Amaun caruman yang wajib dibayar (nyatakan bahagian pekerja sahaja):",
      contribution("dbtEesocso", "eesocso")));
  form.Rows.push_back(Space("gapF"));
  // The total stands in the title row itself, as section F has no items below it.
  form.Rows.push_back(Section(
      "F", "lblDikecualikan",
      "JUMLAH ELAUN / PERKUISIT / PEMBERIAN / MANFAAT YANG DIKECUALIKAN CUKAI ",
      {Bold(Filled("varTaxfree", "varTaxfreeGetText", kAmount, kAmountWidth, TAlign::Right))}));
}

void Employer(TReportStack& form) {
  form.Rows.push_back(Space("gapEmployer", 4));
  // One boxed row: the officer, his position, the employer's name and
  // address, each a line down.
  std::vector<TReportElement> box = {Boxed("boxEmployer", 0, kWidth, 19)};
  auto line = [&box](int n, TReportElement caption, TReportElement value) {
    caption.Top = value.Top = Mm(1 + 4.5 * n);
    box.push_back(std::move(caption));
    box.push_back(std::move(value));
  };
  line(0, Caption("lblPegawai", "Nama Pegawai:", 2, 38),
       Data("dbtCocontact", kPrefer, "cocontact", 40, 155));
  line(1, Caption("lblJawatan", "Jawatan:", 2, 38),
       Data("dbtCoposition", kPrefer, "coposition", 40, 155));
  line(2, Caption("lblNamamajikan", "Nama dan Alamat Majikan:", 2, 38),
       Bold(Data("dbtConame", kPrefer, "coname", 40, 155)));
  TReportElement address = Filled("memEmployer", "", 40, 155);
  address.Top = Mm(1 + 4.5 * 3);
  box.push_back(std::move(address));
  form.Rows.push_back(Row("rowEmployer", std::move(box), 19));
  form.Rows.push_back(Space("gapFoot", 2));
  form.Rows.push_back(
      Row("rowFoot", {Caption("lblTarikh", "Tarikh:", 0, 12), Filled("varEadate", "", 12, 25),
                      Caption("lblTelefon", "No. Telefon Majikan:", 110, 32),
                      Data("dbtCotel1", kPrefer, "cotel1", 142, 55)}));
}

// A field that is absent or null counts as zero, so the sums below can add up fields without
// testing them first.
Currency AmountOf(TReportContext& c, const std::string& field) {
  tolvan::TField* f = c.Field(P, field);
  return f && !f->IsNull() ? f->AsCurrency() : Currency();
}

std::string AmountText(Currency amount) { return tolvan::FormatNumberMask(kTotalMask, amount); }
// Blank for zero, as the amounts of most items print.
std::string MoneyOrBlank(Currency amount) {
  // Blank for exactly zero; a negative amount is still printed, with its sign.
  return amount == Currency() ? std::string() : AmountText(amount);
}

// Returns 0 when there is no date, which does not match the year of a payroll run.
int YearOf(tolvan::TField* date) {
  if (!date || date->IsNull()) return 0;
  return tolvan::DecodeDate(date->AsDateTime()).Year;
}

std::string DateText(tolvan::TField* date) {
  return date && !date->IsNull() ? tolvan::FormatDateMask("dd/mm/yyyy", date->AsDateTime()) : "";
}

// The text cut to the box of the element whose hook runs.
void Cut(TReportContext& c, std::string& text) {
  // Leaves the text whole when no element is current, as there is then no width to measure
  // against.
  if (const TReportElement* e = c.Self()) text = FitCaption(e->Font, e->Width, "", text, "");
}

void ReplaceFirst(TReportElement* e, const std::string& mark, const std::string& by) {
  // Does nothing if the element or the mark is not there, so it may be called again on a text
  // already filled in.
  if (!e) return;
  if (const size_t at = e->Text.find(mark); at != std::string::npos)
    e->Text.replace(at, mark.size(), by);
}

// The year texts, the join and leave dates, the residence caption, the
// date, the employer's address and the total of sections B and C.
void DetailBeforeGenerate(TReportContext& c, const TReportRunState& state) {
  const std::string year = std::to_string(state.Year);
  ReplaceFirst(c.Element("lblEayearend"), "[eadate]", year);
  ReplaceFirst(c.Element("lblPcbyear"), "[year]", year);
  // The dates of item A9 only for who joined or left in the year.
  const bool partYear =
      YearOf(c.Field(P, "ejoin")) == state.Year || YearOf(c.Field(P, "eleft")) == state.Year;
  // For 2023, an employee who joined in 2019 and left in June 2023 gets both dates; one who joined
  // in 2019 and has no leaving date gets neither. Visible is set either way, so the choice made
  // for one employee does not carry over to the next.
  for (const char* name : {"dbtEjoin", "dbtEleft"})
    if (TReportElement* e = c.Element(name)) e->Visible = partYear;
  if (TReportElement* e = c.Element("lblResidence")) {
    const std::string head = "Nilai tempat kediaman (Alamat: ";
    // The opening words and the closing bracket are passed apart from the address, so a long
    // address loses its end and the bracket stays.
    e->Text = AmountOf(c, "residence") > Currency()
                  ? FitCaption(e->Font, e->Width, head, c.FieldText(P, "residadd"), ")")
                  : FitCaption(e->Font, e->Width, head, Dots(135), ")");
  }
  // Prints the payroll date, not the day on which the form is printed.
  if (TReportElement* e = c.Element("varEadate"))
    e->Text = tolvan::FormatDateMask("dd/mm/yyyy", Globals().gPayrollDate);
  if (TReportElement* e = c.Element("memEmployer"))
    e->Text = FitCaption(e->Font, e->Width, "",
                         c.FieldText(kPrefer, "coadd1") + " " + c.FieldText(kPrefer, "coadd2") +
                             " " + c.FieldText(kPrefer, "coadd3"),
                         "");
  if (TReportElement* e = c.Element("varEatotal")) {
    // Starts from the full gpay, which contains the bonus, and therefore bonus must not be added
    // to kOtherIncome. With gpay 50,000 and bonus 8,000 the form shows 42,000.00 in B1(a) and
    // 8,000.00 in B1(b), and the two make up the 50,000 counted here. A new income field has to
    // join one of the two lists to reach the total.
    Currency total = AmountOf(c, "gpay");
    for (const char* field : kBenefits) total += AmountOf(c, field);
    for (const char* field : kOtherIncome) total += AmountOf(c, field);
    e->Text = AmountText(total);
  }
}

}  // namespace

// Shortens the body from its end until head, body and tail together fit the width, measured in the
// given font. Head and tail are never cut: if they are too wide by themselves, the body ends up
// empty and the result still exceeds the width. Width uses the unit of an element's Width.
std::string FitCaption(const TReportFont& font, int32_t width, const std::string& head,
                       const std::string& body, const std::string& tail) {
  std::string cut = body;
  while (!cut.empty() && TextWidth(font, head + cut + tail) > width) {
    cut.pop_back();
    // A character of several bytes goes whole.
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
    if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0xC0) cut.pop_back();
  }
  return head + cut + tail;
}

report::TReportLayout FormEaLayout() {
  TReportLayout layout = SearchableLayout("ppEa", P);
  // Paper sizes are in thousandths of a millimetre: 210 by 297 mm with a top margin of 11.43 mm.
  layout.Paper.Width = 210000;
  layout.Paper.Height = 297000;
  layout.Paper.MarginTop = 11430;
  TReportStack form;
  // The calls append to the same stack, so their order is the order of the sections on paper.
  Heading(form);
  Employee(form);
  Income(form);
  Deductions(form);
  Contributions(form);
  Employer(form);
  layout.Detail.Name = "ppEadet";
  // Must equal the name under which RegisterFormEaHooks registers the event.
  layout.Detail.BeforeGenerate = "ppEadetBeforeGenerate";
  layout.Detail.Stacks.push_back(std::move(form));
  // A change of the record field starts a new page, which keeps two employees off the same sheet.
  layout.Groups.push_back(GroupBy("ppEagrp", P, "record", TGroupStart::NewPage));
  return layout;
}

void RegisterFormEaHooks(report::TReportHooks& hooks, const TReportRunState& state) {
  // Holds the run state by reference, so the caller must keep it alive for as long as the hooks
  // can run. In return the year is read when a form is generated, not when the hooks are
  // registered.
  hooks.RegisterEvent("ppEadetBeforeGenerate",
                      [&state](TReportContext& c) { DetailBeforeGenerate(c, state); });
  hooks.RegisterText(kCut, Cut);
  // B1(a): the gross pay less bonus and commission, always printed.
  hooks.RegisterText("dbtGpayGetText", [](TReportContext& c, std::string& text) {
    text = AmountText(AmountOf(c, "gpay") - AmountOf(c, "bonus"));
  });
  // E1 and E2: always printed, after "RM".
  hooks.RegisterText("dbtEpfamtGetText", [](TReportContext& c, std::string& text) {
    // One hook serves both contributions by reading the amount named in the running element's
    // Field. A null amount counts as zero and is printed rather than left blank.
    const TReportElement* e = c.Self();
    text = "RM" + AmountText(e ? AmountOf(c, e->Field) : Currency());
  });
  hooks.RegisterText("dbtItaxbranchGetText", [](TReportContext& c, std::string& text) {
    text = c.FieldText(kPrefer, "coitaxbranch");
    Cut(c, text);
  });
  hooks.RegisterText("varOthrbenGetText", [](TReportContext& c, std::string& text) {
    // Adds the same list that the form's total uses, so item B3 and the total agree on what a
    // benefit is.
    Currency sum;
    for (const char* field : kBenefits) sum += AmountOf(c, field);
    text = MoneyOrBlank(sum);
  });
  hooks.RegisterText("varResidenceGetText", [](TReportContext& c, std::string& text) {
    // Both fields are also in kOtherIncome, so what is printed here is contained in the total.
    text = MoneyOrBlank(AmountOf(c, "residence") + AmountOf(c, "vola"));
  });
  // Cuts to the running element's box, or joins the parts uncut if there is none. The hooks below
  // capture it by value, because this local is gone by the time they run.
  auto fit = [](TReportContext& c, const std::string& head, const std::string& body,
                const std::string& tail) {
    const TReportElement* e = c.Self();
    return e ? FitCaption(e->Font, e->Width, head, body, tail) : head + body + tail;
  };
  hooks.RegisterText("lblBikdescGetText", [fit](TReportContext& c, std::string& text) {
    const std::string description = c.FieldText(P, "bikdesc");
    text =
        fit(c, "Manfaat berupa barangan (Nyatakan: ", description.empty() ? Dots(132) : description,
            ")");
  });
  // B2's lines (a) and (b): the income type of arrears of earlier years.
  hooks.RegisterText("lblInctypeGetText", [fit](TReportContext& c, std::string& text) {
    // Selects both the field and the letter, so the first line reads inctype1 after (a) and the
    // second inctype2 after (b). An empty type gives dots.
    const bool second = c.Self() && c.Self()->Name == "lblInctype2";
    const std::string type = c.FieldText(P, second ? "inctype2" : "inctype1");
    text = fit(c, second ? "(b)   " : "(a)   ", type.empty() ? Dots(61) : type, "");
  });
  hooks.RegisterText("lblTipGetText", [fit](TReportContext& c, std::string& text) {
    // A tip above zero refers the reader to an attachment; otherwise the brackets hold dots.
    text = fit(c,
               "(c)   Tip kasar, perkuisit, pemberian sagu hati atau elaun-elaun lain "
               "(Perihal pembayaran ",
               AmountOf(c, "tip") > Currency() ? "dilampirkan" : Dots(13), ").");
  });
  hooks.RegisterText("lblGratuityfromtoGetText", [fit](TReportContext& c, std::string& text) {
    // The amount decides, not the dates: with a gratuity above zero the period is printed, and a
    // date that is null is left empty in it. Without one, the first gap is fixed text and the
    // second is dots cut to the box.
    text =
        AmountOf(c, "gratuity") > Currency()
            ? fit(c, "(f)    Ganjaran bagi tempoh dari ",
                  DateText(c.Field(P, "gratuityfrom")) + " hingga " +
                      DateText(c.Field(P, "gratuityto")),
                  "")
            : fit(c, "(f)    Ganjaran bagi tempoh dari .................. hingga ", Dots(16), "");
  });
  // D5: the TP1 reliefs and zakat of the year.
  hooks.RegisterText("lblTp1GetText", [fit](TReportContext& c, std::string& text) {
    // An amount of 1,500 gives RM1,500.00. Zero, null or negative gives RM followed by dots, so
    // the line is never blank.
    const bool zakat = c.Self() && c.Self()->Name == "lblTp1zakat";
    const Currency amount = AmountOf(c, zakat ? "tp1zakat" : "tp1relief");
    text = amount > Currency() ? "RM" + AmountText(amount) : fit(c, "RM ", Dots(61), "");
  });
  // F: the year's tax-exempt amounts.
  hooks.RegisterText("varTaxfreeGetText", [](TReportContext& c, std::string& text) {
    // Unlike the TP1 lines, zero leaves this cell empty, without RM or dots.
    const Currency amount = AmountOf(c, "taxfreeallow");
    text = amount == Currency() ? "" : "RM" + AmountText(amount);
  });
}

}  // namespace lumen
