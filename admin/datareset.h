// Reset of the company's working data: the tables of five groups emptied in
// one transaction (all of them or none), then the initial rows made again by
// opening every table, and the reset menu switched off.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumen {

struct TResetGroup {
  std::string Caption;  // the check box's caption
  std::string Status;   // the status text while the group runs
  std::vector<std::string> Tables;
};

// The groups in the order they run.
const std::vector<TResetGroup>& ResetGroups();

class TDataReset {
 public:
  // Empties every group's tables in one transaction on "MyData" (an error
  // rolls all of it back and passes on), then opens and closes every table
  // of the table module, which makes the initial rows, and clears showreset.
  void Run();

  std::function<void(size_t group)> OnGroupStart;
  std::function<void(size_t group)> OnGroupDone;
  std::function<void(const std::string& status)> OnStatus;
};

}  // namespace lumen
