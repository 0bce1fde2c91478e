// The report run behind Print: finds the report's definition, runs its
// data step on the run's own queries, and prints the report component to
// the chosen output; whatever failed, the pipelines are given back their
// data sources. No widgets: messages, status and gauge go through
// core/feedback.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/feedback.h"

namespace lumen {

class TfrmRepcon;

enum class TReportOutput { Screen, Printer, File };

// Which employees the EPF, SOCSO, EIS and PCB list takes: those whose pay
// rows carry deductions, those whose rows carry none, or everyone paid.
enum class TDeductionChoice { With, Without, All };

// The criteria of one run, as the report form reads them.
struct TReportCriteria {
  int32_t Tag = 0;
  std::string StartNumber, EndNumber;  // empty: the open range
  std::string ReportMonth;             // yyyymm
  std::string FirstMonth, LastMonth;   // yyyymm
  bool Summary = false;
  bool Epf = false, Socso = false;
  bool SeparatePage = false;
  TDeductionChoice Deductions = TDeductionChoice::With;
  int32_t Year = 0;      // the year of the yearly forms
  int32_t Category = 0;  // Form EA: 0 every form, 1 to 3 the serial group
  int32_t Cutoff = 0;    // Form EA: the least gross pay of the year
  double DateTaken = 0;  // the advance voucher's date, days since 30/12/1899
  // The period of the leave reports, days since 30/12/1899.
  double DateFrom = 0, DateTo = 0;
  TReportOutput Output = TReportOutput::Screen;
  std::string FileName;
  // Export pressed: the report's files are written instead of printing
  // (Form E's text files).
  bool ExportRequested = false;
};

// The output file of a File run: blanks around it removed, and its device
// chosen by its last extension in any letter case: ".pdf" the PDF file,
// ".xlsx" the spreadsheet (".xls" gains an "x" in its own case); any other
// name gets ".PDF". A blank name stays empty: the run refuses it.
struct TOutputFile {
  std::string Name;
  std::string DeviceType;  // "PDFFile" or "ExcelFile"
};
TOutputFile OutputFileOf(const std::string& typed);
inline constexpr const char* kBlankFileName = "Blank file name not allowed";

enum class TRunOutcome { NotRun, NoData, Printed, Exported, Cancelled, Failed };

struct TReportResult {
  TRunOutcome Outcome = TRunOutcome::NotRun;
  std::string Message;  // what the clerk was told ("" when nothing)
};

class TReportRun {
 public:
  explicit TReportRun(TfrmRepcon& container);
  // Asked before an existing output file is replaced; default: the
  // question through the feedback.
  std::function<bool(const std::string& name)> ConfirmOverwrite;
  // Whether the program prints the Tag; default: the catalogue says so.
  std::function<bool(int32_t tag)> Available;
  // Polled while the pages are made and written: true stops the run,
  // leaving no file behind.
  std::function<bool()> Cancelled;
  TReportResult Run(const TReportCriteria& criteria);

 private:
  TfrmRepcon& Container_;
};

// The payslips and the overtime and allowance vouchers, open or archived.
bool IsPayrollDocument(int32_t tag);

// "!!" for an empty start number, "zz" for an empty end number; the titles
// show them as "Beginning" and "End".
std::string RangeStart(const std::string& number);
std::string RangeEnd(const std::string& number);

}  // namespace lumen
