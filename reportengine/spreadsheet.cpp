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

// Sheet rows and columns of the texts of a document: pages, bands, then rows
// of text tops; the first page's header only; no page footers. A column per
// text X position of the whole document. The cells are handed over a page at
// a time, so that no list of every cell is held beside the document.
class TSheetCells {
 public:
  explicit TSheetCells(const TReportDocument& doc) : Doc_(doc) {
    std::set<int32_t> lefts;
    for (size_t p = 0; p < doc.Pages.size(); ++p)
      for (const TPageText* text : Kept(p)) lefts.insert(text->Left);
    for (int32_t left : lefts) Column_.emplace(left, Column_.size());
  }

  // Calls `cell(text, row, column)` for each text of page `p` in sheet order.
  template <typename Cell>
  void Page(size_t p, Cell&& cell) {
    std::vector<const TPageText*> kept = Kept(p);
    // Stacks printed side by side hand their texts over one stack after the
    // other: by band and top, a row of one stack meets the row beside it.
    std::stable_sort(kept.begin(), kept.end(), [](const TPageText* a, const TPageText* b) {
      return std::tie(a->Band, a->Top) < std::tie(b->Band, b->Top);
    });
    for (const TPageText* text : kept) {
      std::tuple<int, int32_t> key{text->Band, text->Top};
      if (Started_ && key != Last_) ++Row_;
      Started_ = true;
      Last_ = key;
      cell(*text, Row_, Column_[text->Left]);
    }
  }

 private:
  std::vector<const TPageText*> Kept(size_t p) const {
    std::map<int, TBandKind> kinds;
    for (const TPageBand& band : Doc_.Pages[p].Bands) kinds[band.Id] = band.Kind;
    std::vector<const TPageText*> kept;
    for (const TPageText& text : Doc_.Pages[p].Texts) {
      TBandKind kind = kinds[text.Band];
      if (kind == TBandKind::PageFooter || (kind == TBandKind::PageHeader && p > 0)) continue;
      kept.push_back(&text);
    }
    return kept;
  }

  const TReportDocument& Doc_;
  std::map<int32_t, size_t> Column_;
  std::tuple<int, int32_t> Last_{-1, 0};
  size_t Row_ = 0;
  bool Started_ = false;
};

void Check(lxw_error error, const std::string& path) {
  if (error != LXW_NO_ERROR)
    throw TReportError("File " + path + " could not be written: " + lxw_strerror(error));
}

// Writes the sheet of `document`; with `taken` (the same document), each
// page is emptied once its cells are in the workbook.
void WriteSheet(const TReportDocument& document, TReportDocument* taken, const TDeviceJob& job) {
  if (job.FileName.empty()) throw TReportError("No file name for the spreadsheet");
  TSheetCells cells(document);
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
      for (size_t p = 0; p < document.Pages.size(); ++p) {
        if (job.Cancelled && job.Cancelled()) throw TReportCancelled();
        cells.Page(p, [&](const TPageText& t, size_t r, size_t c) {
          auto row = static_cast<lxw_row_t>(r);
          auto col = static_cast<lxw_col_t>(c);
          if (t.Text.empty()) return;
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
        });
        if (taken) taken->Pages[p] = TReportPage{};
      }
    } catch (...) {
      workbook_close(book);
      throw;
    }
    Check(workbook_close(book), job.FileName);
  });
}

}  // namespace

void TSpreadsheetDevice::Output(const TReportDocument& document, const TDeviceJob& job) {
  WriteSheet(document, nullptr, job);
}

void TSpreadsheetDevice::TakeAndOutput(TReportDocument&& document, const TDeviceJob& job) {
  WriteSheet(document, &document, job);
}

}  // namespace lumen::report
