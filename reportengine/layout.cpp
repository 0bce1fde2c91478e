/*
 * Flattens a layout's fixed bands and its groups' bands into one list, and gives band kinds
 * readable names.
 */
#include "reportengine/layout.h"

namespace lumen::report {

// The entries point into the caller's layout, so they dangle once it is destroyed or its Groups
// vector reallocates.
std::vector<TBandRef> BandsOf(TReportLayout& layout) {
  std::vector<TBandRef> bands{{TBandKind::PageHeader, &layout.PageHeader, nullptr}};
  for (auto& group : layout.Groups)
    bands.push_back({TBandKind::GroupHeader, &group.Header, &group});
  bands.push_back({TBandKind::Detail, &layout.Detail, nullptr});
  // Footers run outermost first like the headers: groups A and B give header A, header B, detail,
  // footer A, footer B.
  for (auto& group : layout.Groups)
    bands.push_back({TBandKind::GroupFooter, &group.Footer, &group});
  bands.push_back({TBandKind::Summary, &layout.Summary, nullptr});
  bands.push_back({TBandKind::PageFooter, &layout.PageFooter, nullptr});
  return bands;
}

const char* BandKindName(TBandKind kind) {
  switch (kind) {
    case TBandKind::PageHeader: return "page header";
    case TBandKind::Detail: return "detail";
    case TBandKind::GroupHeader: return "group header";
    case TBandKind::GroupFooter: return "group footer";
    case TBandKind::Summary: return "summary";
    case TBandKind::PageFooter: return "page footer";
  }
  return "band";
}

}  // namespace lumen::report
