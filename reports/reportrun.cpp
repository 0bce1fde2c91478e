/*
 * Takes one report from the clerk's criteria to a result. Run settles the definition, the output
 * file and the number range first, lets the definition gather its rows, and then either calls its
 * export or hands the main query to Print. Print picks the component and its layout, points it at
 * a device and turns the engine's outcome into a TReportResult. Refusals, failures and progress
 * reach the clerk through the shared feedback, and the text of a message also travels back in the
 * result.
 */
#include "reports/reportrun.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "core/globals.h"
#include "engine/base/formatmask.h"
#include "reportengine/reporterror.h"
#include "reports/repcon.h"
#include "reports/reportdefinition.h"
#include "reports/reporttemplates.h"

namespace lumen {

namespace {

std::string Trimmed(const std::string& text) {
  // Only spaces and tabs count as blanks. The npos test must come before substr, which throws when
  // its start lies past the end.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, so bytes above 127 must pass through
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The default for ConfirmOverwrite. Any answer but Yes counts as a refusal.
bool AskOverwrite(const std::string& name) {
  return Feedback().ShowMessage("File name " + name + " exists. Do you wish to overwrite?",
                                TMessageIcon::Question,
                                TMessageButtons::YesNo) == TMessageResult::Yes;
}

// Tells the clerk `text` and answers it with `outcome`.
TReportResult Told(TRunOutcome outcome, const std::string& text, TMessageIcon icon) {
  Feedback().ShowMessage(text, icon, TMessageButtons::Ok);
  return TReportResult{outcome, text};
}

// A failure whose reason the clerk has been shown already.
struct TAlreadyTold : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Prints the component of the definition, with its summary variant when
// chkSummary asks for one, to the chosen output.
std::string FormatWhole(int n) { return tolvan::FormatNumberMask("#,0", static_cast<double>(n)); }

// "Printing page 1,200 of about 2,858" on the progress line and the
// gauge while the pages are made: the pages so far, over the main query's
// rows done.
void ShowPageProgress(tolvan::TDataSet& main, int pages) {
  const int rows = main.RecordCount(), done = main.RecNo();
  // Scales the pages made to all rows: 12 pages after 100 of 500 rows give 12 * 500 / 100 = 60.
  // The product is taken in 64 bits so that it cannot overflow int, and max keeps the estimate
  // from falling below the pages already made. Before the first row there is nothing to scale by,
  // and the pages themselves serve.
  const int about = rows > 0 && done > 0
                        ? std::max(pages, static_cast<int>(int64_t(pages) * rows / done))
                        : pages;
  Feedback().ShowProgress("Printing page " + FormatWhole(pages) + " of about " +
                          FormatWhole(about));
  // The test avoids a division by zero while no page is made. With 12 pages of about 60 the gauge
  // stands at 20.
  Feedback().ShowGauge(about > 0 ? pages * 100 / about : 0);
}

TReportResult Print(TfrmRepcon& container, const TReportDefinition& definition,
                    const TReportCriteria& c, const TOutputFile& file, tolvan::TDataSet& main,
                    const std::function<bool()>& cancelled) {
  const TCatalogueEntry& entry = definition.Entry;
  // A report whose SummaryReport is an empty string prints its normal component even when the
  // summary is asked for.
  const bool summary = c.Summary && *entry.SummaryReport;
  report::TReportComponent& report =
      *container.FindReport(summary ? entry.SummaryReport : entry.Report);
  const std::string templ = summary ? entry.SummaryTemplate : entry.Template;
  // A template changed on disk since the last run is read again; without
  // one the report prints its built-in layout.
  if (!FindFileAnyCase(ReportTemplatePath(Globals().gDataFolderVar, templ)).empty()) {
    // The exception carries the failure up to Run, which records it without showing a second
    // message.
    if (!LoadReportTemplate(report, templ, true)) throw TAlreadyTold(templ + " cannot be used");
  } else if (definition.Layout) {
    report.SetLayout(definition.Layout());
  }
  switch (c.Output) {
    case TReportOutput::Screen: report.SetDeviceType("Screen"); break;
    case TReportOutput::Printer: report.SetDeviceType("Printer"); break;
    case TReportOutput::File:
      report.SetDeviceType(file.DeviceType);
      report.SetTextFileName(file.Name);
      break;
  }
  // This goes by the criteria, not by `summary`, so a report without a summary component of its
  // own can still get its second pass.
  report.SetPasses(definition.SummaryTwoPasses && c.Summary ? 2 : 1);
  // The floor drops the time of day and leaves a whole day number.
  report.Options().PrintDate = std::floor(Environment().Now());
  report.Options().Cancelled = cancelled;
  report.Options().OnProgress = [&main](int, int pages) { ShowPageProgress(main, pages); };
  report.OnPageWritten = [](int written, int pages) {
    Feedback().ShowProgress("Writing page " + FormatWhole(written) + " of " + FormatWhole(pages));
    Feedback().ShowGauge(written * 100 / pages);
  };
  report.Reset();
  const report::TPrintResult printed = report.Print();
  // OnProgress refers to this run's main query, while the component stays in the container, so the
  // callbacks are taken off again.
  report.Options().Cancelled = nullptr;
  report.Options().OnProgress = nullptr;
  report.OnPageWritten = nullptr;
  if (printed.Outcome == report::TPrintOutcome::Written) {
    // Screen and printer runs end without a message; a written file is confirmed by its final
    // name.
    if (c.Output != TReportOutput::File) return {TRunOutcome::Printed, ""};
    return Told(TRunOutcome::Printed, file.Name + " created successfully",
                TMessageIcon::Information);
  }
  if (printed.Outcome == report::TPrintOutcome::Cancelled)
    return Told(TRunOutcome::Cancelled,
                c.Output == TReportOutput::File
                    ? "Printing cancelled: " + file.Name + " was not written"
                    : "Printing cancelled",
                TMessageIcon::Information);
  const std::string what = c.Output == TReportOutput::File
                               ? file.Name + " could not be created: " + printed.Reason
                               : printed.Reason;
  return Told(TRunOutcome::Failed, what, TMessageIcon::Error);
}

}  // namespace

bool IsPayrollDocument(int32_t tag) {
  for (int32_t t : {200035, 300025, 200040, 300030, 200045, 300035})
    if (t == tag) return true;
  return false;
}

std::string RangeStart(const std::string& number) { return number.empty() ? "!!" : number; }
std::string RangeEnd(const std::string& number) { return number.empty() ? "zz" : number; }

TOutputFile OutputFileOf(const std::string& typed) {
  TOutputFile file{Trimmed(typed), "PDFFile"};
  if (file.Name.empty()) return file;
  // extension() sees what follows the last dot, so "A.PDF.XLS" gives ".xls" here. A name that is
  // nothing but ".pdf" has no extension and becomes ".pdf.PDF".
  const std::string extension = Lower(std::filesystem::path(file.Name).extension().string());
  if (extension == ".xlsx") {
    file.DeviceType = "ExcelFile";
  } else if (extension == ".xls") {
    file.Name += file.Name.back() == 'S' ? "X" : "x";
    file.DeviceType = "ExcelFile";
  } else if (extension != ".pdf") {
    file.Name += ".PDF";
  }
  return file;
}

// The container is kept by reference and must outlive the run. Cancelled starts empty, while the
// other two callbacks have defaults that a caller may replace.
TReportRun::TReportRun(TfrmRepcon& container)
    : ConfirmOverwrite(AskOverwrite),
      Available([](int32_t tag) {
        const TCatalogueEntry* entry = FindCatalogueEntry(tag);
        return entry && entry->Available;
      }),
      Container_(container) {}

TReportResult TReportRun::Run(const TReportCriteria& c) {
  IFeedback& feedback = Feedback();
  const TReportDefinition* definition = FindReportDefinition(c.Tag);
  if (!definition || !Available(c.Tag))
    return Told(TRunOutcome::NotRun, kReportNotAvailable, TMessageIcon::Information);
  TOutputFile file;
  // An export writes its own files: the output choice does not apply.
  const bool exporting = c.ExportRequested && definition->Export;
  if (c.Output == TReportOutput::File && !exporting) {
    file = OutputFileOf(c.FileName);
    if (file.Name.empty()) return Told(TRunOutcome::NotRun, kBlankFileName, TMessageIcon::Warning);
    // The completed name is tested, so "list" looks for "list.PDF". A refused overwrite returns
    // the default result, NotRun with no message, since the clerk made that choice.
    if (std::filesystem::exists(file.Name) && !ConfirmOverwrite(file.Name)) return {};
  }
  if (RangeEnd(c.EndNumber) < RangeStart(c.StartNumber))
    return Told(TRunOutcome::NotRun, "Ending number cannot be earlier than starting number",
                TMessageIcon::Warning);

  feedback.ShowProgress("Extracting Data ...");
  TReportResult result;
  try {
    TReportRunState& state = Container_.RunState();
    // The state lives in the container between runs; assigning it whole leaves nothing of the
    // previous report in it.
    state = TReportRunState{c.Tag, "", 0, c.SeparatePage};
    // Declared inside the try block, so it is destroyed before a handler below shows its message,
    // also when Gather or Print throws.
    TReportData data(*definition, c, Container_.Pipelines(), state);
    definition->Gather(data);
    if (data.Main().IsEmpty()) {
      result =
          Told(TRunOutcome::NoData,
               std::string("No data available within criteria selected") + definition->NoDataHint,
               TMessageIcon::Information);
    } else if (exporting) {
      feedback.ShowProgress("Exporting ...");
      result = Told(TRunOutcome::Exported, definition->Export(data), TMessageIcon::Information);
    } else {
      feedback.ShowProgress("Printing ...");
      result = Print(Container_, *definition, c, file, data.Main(), Cancelled);
    }
  } catch (const TAlreadyTold& error) {
    // This handler must stand before the one for std::exception, its base, or the clerk would be
    // told twice.
    result = TReportResult{TRunOutcome::Failed, error.what()};
  } catch (const std::exception& error) {
    result = Told(TRunOutcome::Failed, error.what(), TMessageIcon::Error);
  }
  // Success, no data and caught failures all pass here. The refusals above return before any
  // progress is shown and have nothing to restore.
  feedback.HideGauge();
  feedback.RestoreStatus(result.Outcome == TRunOutcome::Failed     ? "Error"
                         : result.Outcome == TRunOutcome::Exported ? "Completed"
                                                                   : "Ready");
  return result;
}

}  // namespace lumen
