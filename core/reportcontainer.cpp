/*
 * Keeps one program-wide factory in a function-local static, built on first use, so registering
 * works even before main begins.
 */
#include "core/reportcontainer.h"

#include <utility>

namespace lumen {

namespace {
TReportContainerFactory& Factory() {
  static TReportContainerFactory factory;
  return factory;
}
}  // namespace

void SetReportContainerFactory(TReportContainerFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IReportContainer> MakeReportContainer() {
  return Factory() ? Factory()() : nullptr;
}

}  // namespace lumen
