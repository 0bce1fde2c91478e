#include "reportengine/spreadsheet.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "reportengine/reporterror.h"
#include "reportengine/safefile.h"
#include "reportengine/textformat.h"

namespace lumen::report {

namespace {

struct TCell {
  const TPageText* Text;
  size_t Row;
  size_t Column;
};

// Texts in sheet order: pages, bands, then rows of text tops; the first
// page's header only; no page footers.
std::vector<TCell> Cells(const TReportDocument& doc) {
  std::vector<const TPageText*> kept;
  std::set<int32_t> columns;
  for (size_t p = 0; p < doc.Pages.size(); ++p) {
    std::map<int, TBandKind> kinds;
    for (const TPageBand& band : doc.Pages[p].Bands) kinds[band.Id] = band.Kind;
    for (const TPageText& text : doc.Pages[p].Texts) {
      TBandKind kind = kinds[text.Band];
      if (kind == TBandKind::PageFooter || (kind == TBandKind::PageHeader && p > 0)) continue;
      kept.push_back(&text);
      columns.insert(text.Left);
    }
  }
  // Stacks printed side by side hand their texts over one stack after the
  // other: by band and top, a row of one stack meets the row beside it.
  std::stable_sort(kept.begin(), kept.end(), [](const TPageText* a, const TPageText* b) {
    return std::tie(a->Band, a->Top) < std::tie(b->Band, b->Top);
  });
  std::map<int32_t, size_t> column;
  for (int32_t left : columns) column.emplace(left, column.size());
  std::vector<TCell> cells;
  std::tuple<int, int32_t> last{-1, 0};
  size_t row = 0;
  for (const TPageText* text : kept) {
    std::tuple<int, int32_t> key{text->Band, text->Top};
    if (!cells.empty() && key != last) ++row;
    last = key;
    cells.push_back({text, row, column[text->Left]});
  }
  return cells;
}

void Check(lxw_error error, const std::string& path) {
  if (error != LXW_NO_ERROR)
    throw TReportError("File " + path + " could not be written: " + lxw_strerror(error));
}

}  // namespace

void TSpreadsheetDevice::Output(const TReportDocument& document, const TDeviceJob& job) {
  if (job.FileName.empty()) throw TReportError("No file name for the spreadsheet");
  std::vector<TCell> cells = Cells(document);
  WriteFileWhole(job.FileName, [&](const std::string& temporary) {
    lxw_workbook* book = workbook_new(temporary.c_str());
    if (!book) throw TReportError("File " + job.FileName + " could not be written");
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    std::map<std::string, lxw_format*> formats;
    auto format = [&](const std::string& numberFormat) {
      lxw_format*& f = formats[numberFormat];
      if (!f) {
        f = workbook_add_format(book);
        format_set_num_format(f, numberFormat.c_str());
      }
      return f;
    };
    try {
      for (size_t i = 0; i < cells.size(); ++i) {
        if (i % 1000 == 0 && job.Cancelled && job.Cancelled()) throw TReportCancelled();
        const TCell& cell = cells[i];
        const TPageText& t = *cell.Text;
        auto row = static_cast<lxw_row_t>(cell.Row);
        auto col = static_cast<lxw_col_t>(cell.Column);
        if (t.Text.empty()) continue;
        if (t.Kind == TValueKind::Number) {
          lxw_format* f = t.Mask.empty() ? nullptr : format(SpreadsheetNumberFormat(t.Mask));
          Check(worksheet_write_number(sheet, row, col, t.Number.ToDouble(), f), job.FileName);
        } else if (t.Kind == TValueKind::Date) {
          Check(worksheet_write_number(sheet, row, col, t.Date,
                                       format(SpreadsheetDateFormat(t.Mask))),
                job.FileName);
        } else {
          Check(worksheet_write_string(sheet, row, col, t.Text.c_str(), nullptr), job.FileName);
        }
      }
    } catch (...) {
      workbook_close(book);
      throw;
    }
    Check(workbook_close(book), job.FileName);
  });
}

}  // namespace lumen::report
