/*
 * Keeps pipelines in a map under their lower-cased names, so adding and finding agree in any case.
 */
#include "reportengine/pipeline.h"

#include <cctype>

namespace lumen::report {

std::string LowerName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

TReportPipeline& TReportPipelines::Add(const std::string& name, tolvan::TDataSource* source) {
  auto& slot = Items_[LowerName(name)];
  // Adding a name again destroys its earlier pipeline, so pointers to that one end here.
  slot = std::make_unique<TReportPipeline>(name, source);
  return *slot;
}

TReportPipeline* TReportPipelines::Find(std::string_view name) const {
  auto it = Items_.find(LowerName(name));
  return it == Items_.end() ? nullptr : it->second.get();
}

}  // namespace lumen::report
