/*
 * Registers the report form under its class name and keeps the one report container in a
 * function-local static, empty until created, so that after a free a later create builds a new
 * one.
 */
#include "reports/reportsforms.h"

#include <memory>

#include "reports/repcon.h"
#include "reports/reports.h"
#include "ui/forms.h"

namespace lumen {

namespace {

std::unique_ptr<TfrmRepcon>& Container() {
  static std::unique_ptr<TfrmRepcon> container;
  return container;
}

}  // namespace

void RegisterReportsForms() {
  ui::RegisterFormClass("TfrmReports", [] { return std::make_unique<TfrmReports>(); });
}

void CreateReportContainer(TdtaMod& tables, TdtaQry& queries) {
  if (!Container()) Container() = std::make_unique<TfrmRepcon>(tables, queries);
}

void FreeReportContainer() { Container().reset(); }

}  // namespace lumen
