/*
 * Keeps one process-wide table of device factories and runs a print from start to outcome. Print
 * makes the device, settles the page cap, generates the document and passes it on with a job
 * holding the file name and the cancel check. A standard exception on the way becomes a Failed or
 * Cancelled result, so callers read the outcome instead of catching.
 */
#include "reportengine/component.h"

#include <map>
#include <mutex>
#include <utility>

#include "reportengine/device.h"
#include "reportengine/reporterror.h"
#include "reportengine/spreadsheet.h"

namespace lumen::report {

namespace {

std::mutex DevicesLock;

std::map<std::string, TDeviceFactory>& Devices() {
  static std::map<std::string, TDeviceFactory> devices{
      {"ExcelFile", [] { return std::make_unique<TSpreadsheetDevice>(); }}};
  return devices;
}

}  // namespace

void RegisterReportDevice(const std::string& type, TDeviceFactory factory) {
  std::lock_guard guard(DevicesLock);
  Devices()[type] = std::move(factory);
}

std::unique_ptr<TReportDevice> MakeReportDevice(const std::string& type) {
  std::lock_guard guard(DevicesLock);
  auto it = Devices().find(type);
  // The factory runs with the lock held, so it must not register or make a device itself:
  // std::mutex is not recursive. An emptied entry stays in the table and answers like an unknown
  // type.
  return it == Devices().end() || !it->second ? nullptr : it->second();
}

TReportComponent::TReportComponent(std::string name, TReportLayout layout, std::string templateFile,
                                   const TReportPipelines& pipelines, const TReportHooks& hooks)
    : Name_(std::move(name)),
      Layout_(std::move(layout)),
      TemplateFile_(std::move(templateFile)),
      Pipelines_(pipelines),
      Hooks_(hooks) {}

TTemplateNames TReportComponent::TemplateNames() const {
  return {[this](std::string_view name) { return Pipelines_.Find(name) != nullptr; },
          [this](std::string_view name) { return Hooks_.Has(name); }};
}

void TReportComponent::LoadTemplate(const std::string& path) {
  // Loading comes first: if it throws, the layout and the path both stay as they were.
  Layout_ = report::LoadTemplate(path, TemplateNames());
  TemplateFile_ = path;
}

void TReportComponent::SaveTemplate(const std::string& path) const {
  report::SaveTemplate(Layout_, path);
}

void TReportComponent::Reset() {
  Cancel_ = false;
  Document_ = TReportDocument{};
}

TPrintResult TReportComponent::Print() {
  // A copy, because the cap and the wrapped cancel check belong to this run; in Options_ they
  // would outlast a change of device.
  TGenerateOptions options = Options_;
  auto outer = Options_.Cancelled;
  auto cancelled = [this, outer] { return Cancel_.load() || (outer && outer()); };
  options.Cancelled = cancelled;
  try {
    std::unique_ptr<TReportDevice> device = MakeReportDevice(DeviceType_);
    if (!device) throw TReportError("No output device \"" + DeviceType_ + "\"");
    // A cap the caller has set wins over the device's.
    if (options.MaxPages == 0) options.MaxPages = device->MaxPages();
    Document_ = Generate(Layout_, Pipelines_, Hooks_, options);
    const TDeviceJob job{TextFileName_, cancelled, OnPageWritten};
    if (device->TakesPages())
      device->TakeAndOutput(std::exchange(Document_, TReportDocument{}), job);
    else
      device->Output(Document_, job);
  } catch (const TReportCancelled& cancel) {
    // Cleared on the way out rather than at the start, so a Cancel given before Print begins is
    // not lost.
    Cancel_ = false;
    return {TPrintOutcome::Cancelled, cancel.what()};
  } catch (const std::exception& error) {
    Cancel_ = false;
    return {TPrintOutcome::Failed, error.what()};
  }
  Cancel_ = false;
  return {TPrintOutcome::Written, {}};
}

}  // namespace lumen::report
