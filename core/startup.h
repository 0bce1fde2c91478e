// The program's start-up before the main window: folders, the stale lock
// file, the version stamp and the switches, rebuilding the tables when the
// program meets a data folder of another version, the data modules, the
// workstation's work tables, opening every table once, the report
// container and the company's connection settings, which may move the run
// to the company's database server (the remote branch: the server's data
// and control databases get the program's tables and are opened there).
// What it shows goes through core/feedback.h; the folders and arguments
// come in as inputs.
//
// The version stamp file "version.chk" in the data folder:
//
//   offset  size  content
//   0       21    the version text: "2024.2.05 " followed by eleven NUL bytes
//   21      any   left as found
//
// Only its first 20 bytes are compared (with the 21st of the text, a NUL,
// always taken as equal); a missing or shorter file never equals the text
// and so rebuilds the tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/controlstring.h"
#include "core/datehelpers.h"
#include "core/integrity.h"

namespace lumen {

class TdtaTemp;
class TdtaMod;
class TdtaQry;
class IReportContainer;

inline constexpr size_t kVersionTextSize = 21;
// The 21 bytes of the version text, NULs included.
std::string VersionText();
// "2024.2.05": what the caption and the splash show.
std::string TrimmedVersion();

// The command-line switches, arguments only (never the program's path),
// compared in lower case; the scan ends at the first "/fr". "/h" and "/w"
// followed by anything but a whole positive number are ignored.
struct TStartupSwitches {
  bool ForceRebuild = false;       // "/fr"
  int32_t Height = 0;              // "/h<n>"
  int32_t Width = 0;               // "/w<n>"
  bool NoExtendedBorders = false;  // "/noeb"
  bool Snow = false;               // "/snow"
  bool Wlm = false;                // "/wlm"
};
TStartupSwitches ParseStartupSwitches(const std::vector<std::string>& arguments);

// The stamp's first 20 bytes read over "AlwaysCheck" and NULs (21 bytes).
std::string ReadVersionStamp(const std::string& dataFolder);
// Writes the version text over the first 21 bytes of the stamp, creating
// it when missing; raises std::runtime_error with the reason on failure.
void WriteVersionStamp(const std::string& dataFolder);

// What became of the engine's lock file "tolvan.lck" of `dataFolder`.
enum class TLockFileOutcome { None, KeptToday, Deleted, InUse };
// Deletes the lock file when its date is not `today`'s, through the engine,
// which refuses while another process (another workstation) has it open:
// that one is kept.
TLockFileOutcome RemoveStaleLockFile(const std::string& dataFolder, TDateTime today);

// Whether a file can be made in `folder` (made and removed again).
bool FolderIsWritable(const std::string& folder);

// The server of a company's control string: "host" or "host:port" (the
// port 12005 when none is given); an IPv6 address without a port stands
// alone. False for an empty host or a port that is not 1 to 65535.
struct TServerAddress {
  std::string Host;
  int32_t Port = 12005;
};
bool ParseServerAddress(const std::string& text, TServerAddress& address);

struct TStartupInputs {
  std::string ProgramPath;                       // the executable; its folder is the program folder
  std::string DataFolder;                        // the current folder, as it is
  std::vector<std::string> Arguments;            // after the program's path
  TGaugeEvent Gauge;                             // the splash's gauge during the table check
  int32_t TableInUseWaitMs = kTableInUseWaitMs;  // before a held table stops the start
};

// One run of the start-up sequence; the components it makes live as long
// as the object.
class TStartup {
 public:
  TStartup();
  ~TStartup();
  TStartup(const TStartup&) = delete;
  TStartup& operator=(const TStartup&) = delete;

  // True when the program goes on to the main window; false when start-up
  // stopped, after the message that says why. Errors outside the guarded
  // steps (creating the tables, the table check) pass to the caller.
  bool Run(const TStartupInputs& inputs);

  bool TablesRebuilt() const { return TablesRebuilt_; }

  std::unique_ptr<TdtaTemp> dtaTemp;
  std::unique_ptr<TdtaMod> dtaMod;
  std::unique_ptr<TdtaQry> dtaQry;
  std::unique_ptr<IReportContainer> frmRepcon;

 private:
  bool Sequence(const TStartupInputs& inputs);
  // `stamp`: the version stamp is written once every table opened (the
  // local data folder's; a server's tables carry none).
  bool OpenAllTables(bool stamp);
  void LoadCompanySettings();
  bool ReadConnectionSettings(TControlSettings& settings);
  // The remote branch: the run's session goes to the company's server,
  // with the server's data and control databases, and the tables are
  // checked and opened there (core/startupremote.cpp).
  bool ConnectRemote(const TControlSettings& settings, const TStartupInputs& inputs);
  bool RunRemote(const TControlSettings& settings, const TStartupInputs& inputs);
  void LeaveServer();

  bool TablesRebuilt_ = false;
};

}  // namespace lumen
