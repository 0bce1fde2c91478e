// What start-up does when a program version first meets a data folder:
// repairs the data tables and brings their structure to the current one,
// converts old table formats, and builds the PCB table from its script.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumen {

// Moves the splash's gauge (percent done of the statement running).
using TGaugeEvent = std::function<void(uint16_t percent)>;

// The data files of `folder` that the check and the upgrade treat, upper-
// cased ("EMPDATA.DAT"), in name order: regular files named "*.dat" in any
// case, but not ".DAT", "VERSION.DAT", "LANGSTR.DAT", names over 12
// characters or beginning with "UNIN", "GEMT" or "NC" (the workstations'
// work tables), and only tables whose format version the engine reads.
std::vector<std::string> IntegrityDataFiles(const std::string& folder);

// Whether a data file of `folder` (by its name, as IntegrityDataFiles takes
// them) has no index file beside it: the engine would open it with no index
// but its record identity, so start-up takes the check's path.
bool IndexFileMissing(const std::string& folder);

// Repairs the tables of the data folder ("MyData") whose index file is
// missing (every table with `force`), each copied first into the folder
// "repair-YYYYMMDD-HHMMSS" of the data folder; tells of records a repair
// could not recover and of indexes it re-created from the table's
// definition; reports the tables that could not be repaired in one message.
// Then runs the structure statements one at a time; an old pcbtbl that
// gains `record` has its rows numbered in salfrom order. Progress texts go
// to the feedback when `showProgress`; repair and alter progress to `gauge`
// when given. A failing structure statement ends the check with its error
// and no later one runs.
//
// A table already as its definition is left alone. A statement whose table
// another workstation has open is tried again for `inUseWaitMs`, then the
// check ends with ETableInUse.
inline constexpr int32_t kTableInUseWaitMs = 5000;
void CheckTableIntegrity(bool showProgress, bool force, const TGaugeEvent& gauge = {},
                         int32_t inUseWaitMs = kTableInUseWaitMs);

// A table the check must change is in use by another workstation; the text
// is the clerk's message ("CLMTYPE.DAT is in use by another workstation. ...").
class ETableInUse : public std::runtime_error {
 public:
  explicit ETableInUse(const std::string& fileName);
};

// Converts every data table of an old table format to the current one under
// the please-wait window; a table already current is left as it is. The
// window closes also when an error passes.
void UpgradeTables();

// Gives rows of pcbtbl without a record number (NULL) the numbers after the
// highest one, in salfrom order. Answers how many rows it numbered.
int32_t NumberPcbRecords(const std::string& databaseName);

}  // namespace lumen
