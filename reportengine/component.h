// The report component: a layout (built in, or replaced by a template), the
// pipelines and hooks it uses, an output device and file, and Print, which
// generates the pages and hands them to the device, answering what came of
// it. Nothing of one Print carries into the next.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "reportengine/generator.h"
#include "reportengine/templatefile.h"

namespace lumen::report {

enum class TPrintOutcome { Written, Cancelled, Failed };

struct TPrintResult {
  TPrintOutcome Outcome = TPrintOutcome::Failed;
  std::string Reason;  // why it failed or was cancelled
};

class TReportComponent {
 public:
  TReportComponent(std::string name, TReportLayout layout, std::string templateFile,
                   const TReportPipelines& pipelines, const TReportHooks& hooks);

  const std::string& Name() const { return Name_; }
  const TReportLayout& Layout() const { return Layout_; }
  void SetLayout(TReportLayout layout) { Layout_ = std::move(layout); }
  const std::string& TemplateFile() const { return TemplateFile_; }
  void SetTemplateFile(std::string path) { TemplateFile_ = std::move(path); }
  // Reads and checks the template whole; a refused one raises TReportError
  // ("Report file <path> cannot be used: <reason>") and keeps the layout.
  void LoadTemplate(const std::string& path);
  void SaveTemplate(const std::string& path) const;
  // The pipelines and hooks a template of this component may name.
  TTemplateNames TemplateNames() const;

  const std::string& DeviceType() const { return DeviceType_; }
  void SetDeviceType(std::string type) { DeviceType_ = std::move(type); }
  const std::string& TextFileName() const { return TextFileName_; }
  void SetTextFileName(std::string path) { TextFileName_ = std::move(path); }
  int Passes() const { return Options_.Passes; }
  void SetPasses(int passes) { Options_.Passes = passes; }
  TGenerateOptions& Options() { return Options_; }
  // Told after each page a file device has written.
  std::function<void(int written, int pages)> OnPageWritten;

  // Forgets the last document and any cancel request.
  void Reset();
  // Asks a running Print to stop at the next row or page (any thread).
  void Cancel() { Cancel_ = true; }
  TPrintResult Print();
  // What the last Print generated; no pages after a device that takes
  // them apart as it writes (the spreadsheet).
  const TReportDocument& Document() const { return Document_; }

 private:
  std::string Name_;
  TReportLayout Layout_;
  std::string TemplateFile_;
  const TReportPipelines& Pipelines_;
  const TReportHooks& Hooks_;
  std::string DeviceType_ = "Screen";
  std::string TextFileName_;
  TGenerateOptions Options_;
  std::atomic<bool> Cancel_{false};
  TReportDocument Document_;
};

}  // namespace lumen::report
