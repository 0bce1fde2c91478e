// File helpers of the program: time-stamped backup names, unique temporary
// file names, keeping the current folder on the data folder, output names of
// exported reports, and deleting the files of a folder (tree) by mask.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/datehelpers.h"

namespace lumen {

class IEnvironment;

// A file operation the program cannot do without failed; the message names
// the path and the system's reason.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const std::string& message, int osError)
      : std::runtime_error(message), OSError(osError) {}
  int OSError;
};

// folder + "/" + name (no second "/" when folder ends in one; name alone
// when folder is empty).
std::string JoinFolder(const std::string& folder, const std::string& name);

// The file-name part of `name` (any folder dropped) + "_" + yyyymmdd + "_" +
// hhnnss (24-hour clock) + ".ZIP", from `now`: "PAYBACK" at 5 March 2024
// 14:30:12 gives "PAYBACK_20240305_143012.ZIP".
std::string TimestampedZipName(const std::string& name, TDateTime now);
// The same at the environment's present time.
std::string TimestampedZipName(const std::string& name);

// A name that was free in `folder` a moment ago: `prefix` + 1 to 4 hex
// digits (drawn from `random`) + ".tmp", taken by creating the file
// exclusively (O_EXCL) and deleted again at once. The bare name when
// `bareName`, else folder + "/" + name. "" when no file can be created there
// (a folder that is missing or cannot be written, or every name tried is
// taken).
std::string MakeTempFileName(const std::string& folder, const std::string& prefix, bool bareName,
                             IEnvironment& random);
std::string MakeTempFileName(const std::string& folder, const std::string& prefix, bool bareName);

// Makes `dataFolder` the current folder unless it is already (the paths are
// compared exactly as given, never case-folded); raises EInOutError when it
// cannot. The one-argument form takes the globals' gDataFolderVar.
void EnsureDataFolderCurrent(const std::string& dataFolder);
void EnsureDataFolderCurrent();

// The output file of an exported report: the folder kept as given, the file
// name upper-cased and cut before its last ".", then ".XLSX" for kind 2 (a
// spreadsheet) and ".PDF" for any other kind: "a.b.rtm" gives "A.B.PDF".
std::string ReportOutputFileName(const std::string& name, int32_t kind);

// Deletes the files of `folder` whose names fit `mask` ("nc*.dat"; "*" and
// "?", letters in any case), a read-only one too; with `recurse` also in
// every sub-folder, which is then removed when it has become empty. Symbolic
// links are never followed: a link that fits the mask is removed as a link,
// and a link to a folder is not descended into. Reports nothing: a file that
// cannot be deleted stays.
void DeleteFolderFiles(const std::string& folder, const std::string& mask, bool recurse);

}  // namespace lumen
