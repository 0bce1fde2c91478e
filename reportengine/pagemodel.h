// The generated report: pages of positioned texts, lines and rectangles, and
// the outline. Every device (preview, printer, PDF, spreadsheet) draws from
// this model, so what was generated once is what each of them shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/currency.h"
#include "reportengine/layout.h"

namespace lumen::report {

enum class TValueKind : uint8_t { None, Number, Date };

struct TPageText {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // clip box, micrometres on the paper
  std::string Text;                                  // UTF-8
  TReportFont Font;
  TAlign Align = TAlign::Left;
  TValueKind Kind = TValueKind::None;  // numbers and dates keep their value and mask
  tolvan::Currency Number;
  double Date = 0;  // days since 30/12/1899
  std::string Mask;
  std::string Element;  // the layout element that printed it
  int Band = 0;         // the placed band it belongs to (one sheet row per band row)
  bool operator==(const TPageText&) const = default;
};

struct TPageLine {
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  TLineStyle Style = TLineStyle::Single;
  bool operator==(const TPageLine&) const = default;
};

struct TPageRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TPageRect&) const = default;
};

// Which kind of band a placed band was; the spreadsheet keeps only some.
struct TPageBand {
  int Id = 0;
  TBandKind Kind = TBandKind::Detail;
  int32_t Top = 0;
  bool operator==(const TPageBand&) const = default;
};

struct TReportPage {
  std::vector<TPageText> Texts;
  std::vector<TPageLine> Lines;
  std::vector<TPageRect> Rects;
  std::vector<TPageBand> Bands;
  bool operator==(const TReportPage&) const = default;
};

struct TOutlineEntry {
  std::string Text;
  int Page = 1;  // 1-based
  bool operator==(const TOutlineEntry&) const = default;
};

struct TReportDocument {
  int32_t PaperWidth = 0, PaperHeight = 0;  // as printed, orientation applied
  std::vector<TReportPage> Pages;
  std::vector<TOutlineEntry> Outline;
  bool OutlineAndSearch = false;
  bool operator==(const TReportDocument&) const = default;
};

// The first page from `fromPage` (1-based) on, wrapping round, whose texts
// hold `needle` without regard to ASCII case; 0 when none does. The
// preview's text search.
int SearchPages(const TReportDocument& document, std::string_view needle, int fromPage = 1);

}  // namespace lumen::report
