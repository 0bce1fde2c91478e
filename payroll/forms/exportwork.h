// The export form's work without its controls: the mode a tag selects, what
// the form shows (file names, folder, month), the writing of the files under
// the payroll run lock, and keeping the folder for the next time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "payroll/statfiles.h"

namespace lumen {

struct TExportMode {
  TStatExport Kind;
  const char* Caption;
  const char* ExtractingText;  // the status while the files are made
  bool TwoFiles;               // the SOCSO and EIS pair
};

// The mode of the form's tag: 800085 SOCSO and EIS, 800095 PCB and CP38,
// any other the EPF file.
TExportMode ExportModeOf(int32_t tag);

// What the form shows when it opens. Texts as stored (Windows-1252).
struct TExportSettings {
  std::string Folder;     // the folder of the last export, "" for none
  std::string FileName;   // the file, or the SOCSO file of the pair
  std::string FileName2;  // the EIS file of the pair, else ""
  std::string MonthYear;  // the first open month "yyyymm", "" for none
};

TExportSettings ReadExportSettings(TStatExport kind);

// The refusal of a creation whose open payroll was marked for processing
// after the form opened.
inline constexpr const char* kExportNeedsProcessingText =
    "The payroll data needs to be (re)processed first";

// What a creation did. Busy: another workstation runs the payroll, nothing
// was read or written. A payroll that needs processing is refused with
// kExportNeedsProcessingText as the result's warning.
struct TExportOutcome {
  bool Busy = false;
  TStatFileResult Result;
};

// Reads and writes the file(s) of `kind` into `folder` (a path as the OS
// takes it) while holding the payroll run lock, so that no run changes the
// pay rows between the lines and their totals. `progress` hears 50 once the
// rows are read and checked, and 100 once the files are written. Raises
// EStatFileError for a refused check and EInOutError for a failed write;
// neither leaves a file.
TExportOutcome WriteExportFiles(TStatExport kind, const std::string& folder,
                                const std::function<void(int32_t)>& progress = {});

// The longest folder prefer.expfiledir holds.
inline constexpr size_t kExportFolderWidth = 50;

// Keeps `folder` (Windows-1252) in every row of prefer for the next export;
// a longer folder than the field holds is not stored (a cut one could name
// another folder): false.
bool StoreExportFolder(const std::string& folder);

}  // namespace lumen
