// What start-up does when a program version first meets a data folder:
// repairs the data tables and brings their structure to the current one,
// converts old table formats, and builds the PCB table from its script.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "schema/tabledefs.h"

namespace lumen {

// Moves the splash's gauge (percent done of the statement running).
using TGaugeEvent = std::function<void(uint16_t percent)>;

// The data files of `folder` that the check and the upgrade treat, upper-
// cased ("EMPDATA.DAT"), in name order: regular files named "*.dat" in any
// case, but not ".DAT", "VERSION.DAT", "LANGSTR.DAT", names over 12
// characters or beginning with "UNIN", "GEMT" or "NC" (the workstations'
// work tables), and only tables whose format version the engine reads.
std::vector<std::string> IntegrityDataFiles(const std::string& folder);

// The index file ("PAYIN.IDX") or BLOB file ("PAYIN.BLB", for a table whose
// definition has memo fields) that the data file `name` ("PAYIN.DAT") of
// `folder` lacks, or "". The engine opens a table without its index file
// with no index but its record identity, and without its BLOB file not at
// all.
std::string MissingTableFile(const std::string& folder, const std::string& name);
// Whether any data file of `folder` (by its name, as IntegrityDataFiles
// takes them) lacks such a file, or a defined table has an index file but
// no data file: start-up then takes the check's path.
bool TableFileMissing(const std::string& folder);

// For table creation (OrphanedFilesHook): moves the index and BLOB files of
// a table whose data file is missing from the data folder into a repair
// folder, tells the clerk, and answers whether it moved any.
bool KeepOrphanedTableFiles(const TableDef& def);

// Repairs the tables of the data folder ("MyData") whose index file is
// missing (every table with `force`), each copied first into the folder
// "repair-YYYYMMDD-HHMMSS" of the data folder; tells of records a repair
// could not recover and of indexes it re-created from the table's
// definition; reports the tables that could not be repaired in one message.
// Then runs the structure statements one at a time; an old pcbtbl that
// gains `record` has its rows numbered in salfrom order. Then the once-only
// steps of an older folder run (see ApplyDataSteps). Progress texts go
// to the feedback when `showProgress`; repair and alter progress to `gauge`
// when given. A failing structure statement ends the check with its error
// and no later one runs.
//
// In a remote session the tables are the server's: no repair (the
// server's files are its own to verify and repair), only the structure
// statements and the once-only steps on the server's tables.
//
// A table already as its definition is left alone. A statement whose table
// another workstation has open is tried again for `inUseWaitMs`, then the
// check ends with ETableInUse.
inline constexpr int32_t kTableInUseWaitMs = 5000;
void CheckTableIntegrity(bool showProgress, bool force, const TGaugeEvent& gauge = {},
                         int32_t inUseWaitMs = kTableInUseWaitMs);

// Runs `work`, again while it fails with an engine error of a table that
// another workstation has open or locked, for `waitMs`; then raises
// ETableInUse naming `fileName` ("PCBTBL.DAT"), or when it is empty the
// table the error names.
void RetryWhileInUse(const std::function<void()>& work, const std::string& fileName,
                     int32_t waitMs);

// A table the check must change is in use by another workstation; the text
// is the clerk's message ("CLMTYPE.DAT is in use by another workstation. ...").
class ETableInUse : public std::runtime_error {
 public:
  explicit ETableInUse(const std::string& fileName);
};

// The once-only steps that bring an older folder's reference tables to this
// version (today the SOCSO and EIS schedule of October 2024 with the EPF
// bonus cut-off). Each step is marked done in the data itself, so running
// them again costs a look at one table: start-up runs them at every start,
// also for a folder already stamped with this version.
void ApplyDataSteps();

// Converts every data table of an old table format to the current one under
// the please-wait window; a table already current is left as it is. The
// window closes also when an error passes. The tables are the data
// folder's (IntegrityDataFiles), or in a remote session the program's
// tables that the server's data database holds.
void UpgradeTables();

// Gives rows of pcbtbl without a record number (NULL) the numbers after the
// highest one, in salfrom order. Answers how many rows it numbered.
int32_t NumberPcbRecords(const std::string& databaseName);

}  // namespace lumen
