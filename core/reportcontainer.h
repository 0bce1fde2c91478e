// The report container seen from start-up: the reports library registers
// how one is made; start-up makes it once the tables are open and lets it
// write the templates missing from the data folder. Without a registered
// factory start-up goes on without one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumen {

class IReportContainer {
 public:
  virtual ~IReportContainer() = default;
  // Writes the template of every report whose file is missing from
  // `folder`; one message per template that could not be written.
  virtual std::vector<std::string> WriteMissingTemplates(const std::string& folder) = 0;
};

using TReportContainerFactory = std::function<std::unique_ptr<IReportContainer>()>;

// Registers (an empty factory removes) the program's report container.
void SetReportContainerFactory(TReportContainerFactory factory);
// A new container, or null while no factory is registered.
std::unique_ptr<IReportContainer> MakeReportContainer();

}  // namespace lumen
