/*
 * Builds rows of report elements by value and gives the hooks that fill them ways to read fields
 * and change elements by name. Letterhead, EmployeeLines and SignatureBoxes each return rows for a
 * layout to place. Letterhead's elements carry the names of their text hooks, so a report using
 * them has to register hooks under those same names. The readers and setters go through the report
 * context on each call and keep no state of their own.
 */
#include "reports/layouts/voucherparts.h"

#include "engine/base/formatmask.h"
#include "engine/datasets/field.h"
#include "reports/layouts/layoutparts.h"

namespace lumen::voucherparts {

using namespace report;
using namespace layoutparts;

namespace {

constexpr double kWidth = 203;  // the printable width of half-letter paper

TReportElement Centred(TReportElement e) {
  e.Align = TAlign::Center;
  return e;
}

}  // namespace

report::TPaper HalfLetter() {
  TPaper paper;
  // Only the height is set here; whatever else TPaper holds stays at its defaults.
  paper.Height = 139700;
  return paper;
}

std::vector<report::TReportRow> Letterhead(const std::string& titleName,
                                           const std::string& titleHook,
                                           const std::string& lineFont) {
  TReportElement name = Centred(Bold(Field("ppDBText86", "pDbprefer", "coname", 0, kWidth)));
  name.Font.Size = 12;
  name.Height = Mm(6);
  name.OnGetText = "ppDBText86GetText";
  std::vector<TReportRow> rows = {{"hdrConame", Mm(6), true, {name}}};
  const char* lines[] = {"ppVariable1", "ppVariable2", "ppVariable3"};
  // The hook's name is the element's name plus GetText, as in ppVariable1GetText, so renaming an
  // element also changes the hook it needs.
  for (const char* line : lines) {
    TReportElement e;
    e.Name = line;
    e.Kind = TElementKind::Variable;
    e.Width = Mm(kWidth);
    e.Height = Mm(4);
    e.Font = {lineFont, 8, false, false};
    e.Align = TAlign::Center;
    e.OnGetText = std::string(line) + "GetText";
    rows.push_back({std::string("hdr") + line, Mm(4), true, {e}});
  }
  TReportElement title;
  title.Name = titleName;
  title.Kind = TElementKind::Variable;
  // The 5 mm title starts 1 mm down in a 7 mm row, which leaves 1 mm clear below it.
  title.Top = Mm(1);
  title.Width = Mm(kWidth);
  title.Height = Mm(5);
  title.Font = {"Arial", 10, true, false};
  title.Align = TAlign::Center;
  title.OnGetText = titleHook;
  rows.push_back({"hdrTitle", Mm(7), true, {title}});
  return rows;
}

std::vector<report::TReportRow> EmployeeLines(const std::string& pipeline,
                                              const std::string& nameCaption) {
  // Captions start at 0 and 130, their values at 30 and 152. The last field ends at 152 + 50 =
  // 202, just inside the 203 mm width.
  return {
      {"hdrEno",
       Mm(4.5),
       true,
       {Caption("lblEno", "Employee No.:", 0, 28), Bold(Field("dbtEno", pipeline, "eno", 30, 40)),
        Caption("lblIcno", "I/C Number:", 130, 20),
        Field("dbtIcno", pipeline, "enewicno", 152, 50)}},
      {"hdrEname",
       Mm(5.5),
       true,
       {Caption("lblEname", nameCaption, 0, 28),
        Bold(Field("dbtEname", pipeline, "ename", 30, 100))}},
  };
}

report::TReportElement Note(const std::string& name, double left, double width) {
  TReportElement e = Caption(name, "", left, width);
  e.Kind = TElementKind::Variable;
  return e;
}

report::TReportRow SignatureBoxes(const std::vector<std::string>& captions) {
  TReportRow row{"rowSignatures", Mm(16), true, {}};
  // Three captions give cells of 203 / 3, about 67.67 mm. With no captions the loop adds nothing
  // and the quotient goes unused.
  const double width = kWidth / static_cast<double>(captions.size());
  for (size_t i = 0; i < captions.size(); ++i) {
    const double left = width * static_cast<double>(i);
    TReportElement box;
    box.Name = "boxSign" + std::to_string(i + 1);
    box.Kind = TElementKind::Box;
    box.Top = Mm(2);
    box.Left = Mm(left);
    box.Width = Mm(width);
    box.Height = Mm(14);
    row.Elements.push_back(box);
    // The head starts 1 mm inside its box and is 60 mm wide whatever the box's width. That fits
    // three cells, but four would be only 50.75 mm each.
    TReportElement head = Caption("lblSign" + std::to_string(i + 1), captions[i], left + 1, 60);
    head.Top = Mm(3);
    head.Font.Bold = true;
    row.Elements.push_back(head);
  }
  return row;
}

std::string Formatted(const char* mask, tolvan::Currency amount) {
  return tolvan::FormatNumberMask(mask, amount);
}

std::string Ringgit(tolvan::Currency amount) { return "RM" + Formatted("#,0.00", amount); }

tolvan::Currency Amount(report::TReportContext& c, const char* pipeline, const char* field) {
  tolvan::TField* f = c.Field(pipeline, field);
  // The pointer is tested first because IsNull is called through it.
  return f && !f->IsNull() ? f->AsCurrency() : tolvan::Currency();
}

bool Flag(report::TReportContext& c, const char* pipeline, const char* field) {
  tolvan::TField* f = c.Field(pipeline, field);
  return f && !f->IsNull() && f->AsBoolean();
}

std::string Text(report::TReportContext& c, const char* pipeline, const char* field) {
  return c.FieldText(pipeline, field);
}

void Show(report::TReportContext& c, const char* element, bool visible) {
  if (TReportElement* e = c.Element(element)) e->Visible = visible;
}

void SetText(report::TReportContext& c, const char* element, const std::string& text) {
  if (TReportElement* e = c.Element(element)) e->Text = text;
}

}  // namespace lumen::voucherparts
