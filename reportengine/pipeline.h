// Pipelines: the named data sources that layouts read. A pipeline moves the
// real dataset of its source, so the dataset's own scroll events (detail
// queries kept in step by AfterScroll) run as the report walks it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/datasets/dataset.h"
#include "engine/datasets/datasource.h"

namespace lumen::report {

class TReportPipeline {
 public:
  TReportPipeline(std::string name, tolvan::TDataSource* source)
      : Name_(std::move(name)), Source_(source) {}
  const std::string& Name() const { return Name_; }
  tolvan::TDataSource* DataSource() const { return Source_; }
  // Binds the pipeline to another source; layouts keep naming it the same.
  void SetDataSource(tolvan::TDataSource* source) { Source_ = source; }
  // The source's dataset, or nullptr while it has none.
  tolvan::TDataSet* DataSet() const { return Source_ ? Source_->DataSet() : nullptr; }

 private:
  std::string Name_;
  tolvan::TDataSource* Source_;
};

// The pipelines a report can use, found by name without regard to case.
class TReportPipelines {
 public:
  TReportPipeline& Add(const std::string& name, tolvan::TDataSource* source);
  TReportPipeline* Find(std::string_view name) const;

 private:
  std::map<std::string, std::unique_ptr<TReportPipeline>> Items_;  // by lower-case name
};

std::string LowerName(std::string_view name);

}  // namespace lumen::report
