// The report layout: paper, bands, groups, stacks of rows and the elements
// they print. Plain values: a layout is copied for every generation, so what
// hooks change during one Print never leaks into the next.
//
// Lengths are whole micrometres (1 mm = 1,000), measured from the paper's
// top-left corner for margins and from the band's top-left corner inside the
// printable width for elements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumen::report {

struct TReportFont {
  std::string Name = "Arial";  // "Arial", "Courier New" or "Times New Roman"
  int Size = 10;               // points
  bool Bold = false;
  bool Italic = false;
  bool operator==(const TReportFont&) const = default;
};

enum class TElementKind : uint8_t {
  Label,       // a fixed caption
  DBText,      // one field of a pipeline, through its mask
  Variable,    // a text its GetText hook fills
  PrintDate,   // the date of the Print, "dd/mm/yyyy"
  PageNumber,  // the page's number
  PageCount,   // the number of pages
  PageNofN,    // "Page n of N"
  DBCalc,      // sum or count of a field
  Memo,        // a text that wraps within its width; the row grows to fit
  Line,        // a horizontal or vertical rule
  Box,         // a rectangle over the rows of its band
  SubReport,   // the rows of a child layout over its own pipeline, under its band
};

enum class TAlign : uint8_t { Left, Center, Right };
enum class TCalcKind : uint8_t { Sum, Count };
enum class TLineStyle : uint8_t { Single, Double };

struct TReportElement {
  std::string Name;
  TElementKind Kind = TElementKind::Label;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  std::string Text;  // caption of a label or memo; the text a hook starts from
  TReportFont Font;
  TAlign Align = TAlign::Left;
  std::string Pipeline, Field;  // DBText, DBCalc, Memo with a field
  std::string Mask;             // number or date mask; empty: the field's own text
  bool BlankWhenZero = false;
  TCalcKind Calc = TCalcKind::Sum;
  std::string ResetGroup;  // DBCalc: the group whose header restarts it; empty: the report
  TLineStyle LineStyle = TLineStyle::Single;
  bool Vertical = false;  // Line: drawn down the left edge instead of along the top
  std::string SubLayout;  // SubReport: the name of a child layout of the report
  std::string OnGetText;  // hook that sets the printed text
  std::string OnPrint;    // hook run before the element prints
};

// A row of a stack; a hidden row, or one whose elements are all hidden,
// takes no height and the rows below it in its stack move up.
struct TReportRow {
  std::string Name;
  int32_t Height = 0;
  bool Visible = true;
  std::vector<TReportElement> Elements;
};

// Rows one under another from the band's top; stacks stand side by side and
// close up independently (element positions are relative to the band).
struct TReportStack {
  std::vector<TReportRow> Rows;
};

enum class TBandKind : uint8_t {
  PageHeader,
  Detail,
  GroupHeader,
  GroupFooter,
  Summary,
  PageFooter
};

struct TReportBand {
  std::string Name;
  bool Visible = true;
  int32_t Height = 0;  // least height; stacks and memos may make it taller
  std::vector<TReportStack> Stacks;
  std::vector<TReportElement> Overlays;  // boxes and lines over the band's full height
  std::string BeforeGenerate, BeforePrint, AfterPrint;  // hook names
  bool Empty() const { return Stacks.empty() && Overlays.empty() && Height == 0; }
};

struct TReportGroup {
  std::string Name;
  std::string Pipeline, Field;  // a new group starts when this field's value changes
  bool NewPage = false;         // each group after the first starts a page
  bool KeepTogether = false;    // a group that fits a page is not split across two
  TReportBand Header, Footer;
};

enum class TOrientation : uint8_t { Portrait, Landscape };

struct TPaper {
  int32_t Width = 215900, Height = 279400;  // portrait size; Letter by default
  TOrientation Orientation = TOrientation::Portrait;
  int32_t MarginLeft = 6350, MarginTop = 6350, MarginRight = 6350, MarginBottom = 6350;
  int32_t PageWidth() const { return Orientation == TOrientation::Portrait ? Width : Height; }
  int32_t PageHeight() const { return Orientation == TOrientation::Portrait ? Height : Width; }
};

struct TReportLayout {
  std::string Name;
  TPaper Paper;
  std::string Pipeline;  // the main pipeline: one detail band per row
  TReportBand PageHeader, Detail, Summary, PageFooter;
  std::vector<TReportGroup> Groups;       // outermost first
  std::string BeforeGenerate;             // hook run at the start of every pass
  std::string PreviewFormCreate;          // hook run when the preview window is made
  bool OutlineAndSearch = false;          // the preview offers outline and search
  std::vector<TReportLayout> SubLayouts;  // children that SubReport elements name
};

// The bands of a layout, each with its kind, in print order of kinds.
struct TBandRef {
  TBandKind Kind;
  TReportBand* Band;
  TReportGroup* Group;  // set for group headers and footers
};
std::vector<TBandRef> BandsOf(TReportLayout& layout);

// Every element of a band: stacked rows first, then overlays.
template <typename Band, typename Visit>
void ForEachElement(Band& band, Visit&& visit) {
  for (auto& stack : band.Stacks)
    for (auto& row : stack.Rows)
      for (auto& element : row.Elements) visit(element);
  for (auto& element : band.Overlays) visit(element);
}

const char* BandKindName(TBandKind kind);

}  // namespace lumen::report
