/*
 * Takes a workstation from a bare data folder to opened tables and a choice between local and
 * server data. Run wraps Sequence, which fills the globals, opens the engine session, builds or
 * checks the tables when the stamp, a switch or a missing file asks for it, and then makes the
 * data modules. OpenAllTables and ReadConnectionSettings work through those modules and globals,
 * so they have to come last. Most failures end in a message and a false result rather than an
 * exception.
 */
#include "core/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "core/controlstring.h"
#include "core/ctrlcipher.h"
#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "core/pcbbuild.h"
#include "core/reportcontainer.h"
#include "core/smallhelpers.h"
#include "core/statements.h"
#include "core/temptables.h"
#include "core/workqueries.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/openfiles.h"
#include "schema/createtables.h"

namespace lumen {

namespace fs = std::filesystem;

namespace {

// Ten characters with the trailing blank; the rest of the array is zero and is written to the
// stamp as well. TrimmedVersion holds the same digits as a literal of its own, so the two change
// together.
constexpr char kVersion[kVersionTextSize] = "2024.2.05 ";
// One less than the buffer of ReadVersionStamp, whose last byte therefore stays NUL whatever the
// file holds.
constexpr size_t kStampReadSize = 20;

std::string InFolder(const std::string& folder, const char* name) {
  return (fs::path(folder) / name).string();
}

// A folder of that name does not count, and a stat that fails for any reason reads as missing.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A whole positive number of at most nine digits, else 0.
int32_t SwitchNumber(const std::string& text) {
  // Nine digits reach at most 999999999, which fits int32_t, so the loop needs no overflow check.
  if (text.empty() || text.size() > 9) return 0;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The modification time as a local calendar day without a time part. tm_year counts from 1900 and
// tm_mon from 0, hence the two offsets.
TDateTime FileDate(const struct stat& st) {
  std::tm local{};
  const time_t when = st.st_mtime;
  localtime_r(&when, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void Status(const char* text) { Feedback().ShowProgress(text); }

void Warn(const std::string& text, TMessageIcon icon = TMessageIcon::Warning) {
  Feedback().ShowMessage(text, icon, TMessageButtons::Ok);
}

}  // namespace

// The explicit length keeps the NULs; from the pointer alone the text would end after the blank
// and never equal the 21 bytes of ReadVersionStamp.
std::string VersionText() { return std::string(kVersion, kVersionTextSize); }

std::string TrimmedVersion() { return "2024.2.05"; }

TStartupSwitches ParseStartupSwitches(const std::vector<std::string>& arguments) {
  TStartupSwitches switches;
  for (const std::string& argument : arguments) {
    const std::string arg = Lower(argument);
    if (arg == "/fr") {
      switches.ForceRebuild = true;
      // Switches before this one keep their effect: "/h600 /fr" sets both, "/fr /h600" leaves the
      // height at 0.
      break;
    }
    // The whole words are tested before the prefixes; otherwise "/wlm" would be taken as a width,
    // "lm" would give 0 and Wlm would stay false.
    if (arg == "/noeb") {
      switches.NoExtendedBorders = true;
    } else if (arg == "/snow") {
      switches.Snow = true;
    } else if (arg == "/wlm") {
      switches.Wlm = true;
    } else if (arg.rfind("/h", 0) == 0) {
      if (const int32_t n = SwitchNumber(arg.substr(2)); n > 0) switches.Height = n;
    } else if (arg.rfind("/w", 0) == 0) {
      if (const int32_t n = SwitchNumber(arg.substr(2)); n > 0) switches.Width = n;
    }
  }
  return switches;
}

std::string ReadVersionStamp(const std::string& dataFolder) {
  // The filler is no version text, so a missing file compares unequal. A short file covers only
  // its own length: "2024." leaves "2024.sCheck", which is unequal too.
  std::string buffer(kVersionTextSize, '\0');
  std::memcpy(buffer.data(), "AlwaysCheck", 11);
  const int fd = ::open(InFolder(dataFolder, "version.chk").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return buffer;
  size_t done = 0;
  while (done < kStampReadSize) {
    const ssize_t n = ::read(fd, buffer.data() + done, kStampReadSize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return buffer;
}

void WriteVersionStamp(const std::string& dataFolder) {
  const std::string path = InFolder(dataFolder, "version.chk");
  // Without O_TRUNC, so what a longer file holds after the version text survives.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  const ssize_t n = ::pwrite(fd, kVersion, kVersionTextSize, 0);
  // Saved at once, because fsync and close may change errno. A short write or a failed fsync is
  // reported as EIO.
  const int writeError = errno;
  const bool synced = n == static_cast<ssize_t>(kVersionTextSize) && ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) throw std::runtime_error(path + ": " + std::strerror(n < 0 ? writeError : EIO));
}

TLockFileOutcome RemoveStaleLockFile(const std::string& dataFolder, TDateTime today) {
  const std::string path = InFolder(dataFolder, "tolvan.lck");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TLockFileOutcome::None;
  // The floor takes the time of day off `today`, as FileDate has none. The test is for equality,
  // so a file dated later than today counts as stale too.
  if (FileDate(st) == std::floor(today)) return TLockFileOutcome::KeptToday;
  tolvan::DefaultSession().DropConnections();
  tolvan::TOpenFileRegistry files;
  tolvan::TEngineFile file(files);
  file.SetFileName(path);
  try {
    file.Delete();
  } catch (const tolvan::ETOLVANEngineError&) {
    return TLockFileOutcome::InUse;
  }
  return TLockFileOutcome::Deleted;
}

bool FolderIsWritable(const std::string& folder) {
  // mkstemp writes the name it chose into `probe`, which unlink then uses; the unique name keeps
  // workstations probing together from meeting.
  std::string probe = InFolder(folder, ".lumen-write-XXXXXX");
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

TStartup::TStartup() = default;

TStartup::~TStartup() {
  // The reverse of the order in Sequence. The four pointers would go in this order by themselves,
  // but the work queries are no members and have to be freed among them.
  frmRepcon.reset();
  FreeWorkQueries();
  dtaQry.reset();
  dtaMod.reset();
  dtaTemp.reset();
}

bool TStartup::Run(const TStartupInputs& inputs) {
  // Lives as long as the sequence, so the early returns and an exception end it as well.
  THourglass hourglass(Feedback());
  return Sequence(inputs);
}

bool TStartup::Sequence(const TStartupInputs& inputs) {
  TGlobals& g = Globals();
  // Read once, so the lock file check and the payroll date agree when the start runs across
  // midnight.
  const TDateTime today = Environment().Now();
  g.gProgramVersion = VersionText();
  g.gProgramFolder = fs::path(inputs.ProgramPath).parent_path().string();
  g.gDataFolder = inputs.DataFolder;
  const std::string& data = g.gDataFolder;

  if (!FolderIsWritable(data)) {
    Warn("The data folder " + data +
             " cannot be written to. Start the program in a folder where you may create files.",
         TMessageIcon::Error);
    return false;
  }
  g.gIsBranchOffice = !IsMainOffice();
  RemoveStaleLockFile(data, today);
  g.gPayrollDate = LastDayOfMonth(today);

  dtaTemp = std::make_unique<TdtaTemp>(data);
  dtaTemp->dbaDataBeforeConnect();
  TablesRebuilt_ = false;
  Feedback().ShowSplash();

  // The marker file has two effects: work files go to "tempdir" in the data folder, and the stamp
  // counts as right whatever version.chk holds.
  const bool sch = FileExists(InFolder(data, "sch"));
  g.gPrivateFolder = sch ? InFolder(data, "tempdir") : GetTempFolder();
  tolvan::TTOLVANSession& session = tolvan::DefaultSession();
  session.SetPrivateDir(g.gPrivateFolder);
  std::error_code error;
  if (!fs::is_directory(g.gPrivateFolder, error) && ::mkdir(g.gPrivateFolder.c_str(), 0755) != 0) {
    Warn("Unable to create temporary directory " + g.gPrivateFolder, TMessageIcon::Error);
    // The engine needs a folder for its work files: the system's serves.
    g.gPrivateFolder = GetTempFolder();
    session.SetPrivateDir(g.gPrivateFolder);
  }
  session.Open();

  const std::string stamp = sch ? VersionText() : ReadVersionStamp(data);
  const TStartupSwitches switches = ParseStartupSwitches(inputs.Arguments);
  g.gExtendedBorders = !switches.NoExtendedBorders;
  g.gSkinSnow = switches.Snow;
  // Snow wins when both switches are given.
  g.gSkinWlm = switches.Wlm && !switches.Snow;
  if (switches.Height > 0) g.gMainHeight = switches.Height;
  if (switches.Width > 0) g.gMainWidth = switches.Width;

  // The stamp was read above, so the condition below still has to test the switch. Removing the
  // file makes a forced rebuild that stops halfway be taken up by the next plain start.
  if (switches.ForceRebuild) ::unlink(InFolder(data, "version.chk").c_str());
  if (stamp != VersionText() || switches.ForceRebuild || TableFileMissing(data)) {
    // Tables of an older engine format first: neither the repair nor the
    // structure statements read them.
    try {
      // Workstations starting together on a new folder build it at once:
      // a table another one holds meanwhile is waited for, and each step
      // finds done what the other did.
      RetryWhileInUse(
          [] {
            UpgradeTables();
            CreateDataTables("MyData", KeepOrphanedTableFiles);
            CreateReferenceTables("MyData", KeepOrphanedTableFiles);
          },
          "", inputs.TableInUseWaitMs);
      // Has a retry of its own, so waiting for this table does not repeat the steps above.
      RetryWhileInUse([] { BuildPcbTableFromSql(); }, "PCBTBL.DAT", inputs.TableInUseWaitMs);
      CheckTableIntegrity(true, switches.ForceRebuild, inputs.Gauge, inputs.TableInUseWaitMs);
    } catch (const ETableInUse& busy) {
      Feedback().HideSplash();
      Warn(busy.what(), TMessageIcon::Error);
      return false;
    }
    TablesRebuilt_ = true;
  }
  // Runs on each start that gets here, rebuilt or not, so a folder that already bears this
  // version's stamp also gets what a step adds.
  ApplyDataSteps();

  Status("Creating Tables ...");
  dtaMod = std::make_unique<TdtaMod>();
  Status("Creating Queries ...");
  dtaQry = std::make_unique<TdtaQry>();
  Status("Creating Temporary Files ...");
  bool pooled = false;
  std::string reason;
  try {
    pooled = TempTablePool("start");
  } catch (const std::exception& e) {
    // Only an exception adds a second line to the message; a plain false from the pool has no
    // reason to show.
    reason = std::string("\n") + e.what();
  }
  if (!pooled) {
    Warn("Unable to create temporary files" + reason);
    return false;
  }
  g.gDataFolderVar = data;

  Status("Opening Data Files ...");
  if (!OpenAllTables(true)) return false;

  Status("Opening Report Files ...");
  frmRepcon = MakeReportContainer();
  if (frmRepcon) {
    std::string failed;
    for (const std::string& message : frmRepcon->WriteMissingTemplates(data)) {
      failed += "\n" + message;
    }
    if (!failed.empty()) Warn("Some report templates could not be written:" + failed);
  }
  Feedback().HideSplash();
  TControlSettings settings;
  if (!ReadConnectionSettings(settings)) return false;
  // Only a capital R asks for the server; any other type stays local, and so does a file "nodb" in
  // the data folder.
  if (settings.sessiontype != "R" || FileExists(InFolder(data, "nodb"))) return true;
  return ConnectRemote(settings, inputs);
}

// Opens every table once (which applies the data fixes and default rows),
// checks that the PCB table has rows, closes them again and only then
// writes the version stamp, so that a failed start rebuilds next time.
bool TStartup::OpenAllTables(bool stamp) {
  // The engine's error names the table; a damaged one (a record whose data
  // no longer match its hash, a damaged header or index) is repaired by the
  // forced check, which keeps its files.
  const auto openFailed = [](const std::exception& e) {
    const auto* engine = dynamic_cast<const tolvan::ETOLVANEngineError*>(&e);
    // Errors that are not the engine's get code 0 and so are shown without the advice to use /fr.
    const uint16_t code = engine ? engine->ErrorCode() : 0;
    const bool damaged = code == tolvan::TOLVAN_HEADERCORRUPT ||
                         code == tolvan::TOLVAN_FILECORRUPT || code == tolvan::TOLVAN_MEMOCORRUPT ||
                         code == tolvan::TOLVAN_INDEXCORRUPT;
    Warn(std::string("Unable to open all data files\n") + e.what() +
         (damaged ? "\nStart the program with /fr to check and repair the tables." : ""));
    return false;
  };
  try {
    OpenTables("all", true, true);
  } catch (const std::exception& e) {
    return openFailed(e);
  }
  bool pcbFilled = false;
  try {
    pcbFilled = dtaMod->tblPcbtbl.RecordCount() > 0;
    // Reads through the table opened above, so it comes before the call that closes the tables.
    if (pcbFilled) LoadCompanySettings();
    OpenTables("all", false, false);
  } catch (const std::exception& e) {
    return openFailed(e);
  }
  if (!pcbFilled) {
    // Without the stamp the next start takes the rebuild path, which
    // builds the table from its script.
    ::unlink(InFolder(Globals().gDataFolder, "version.chk").c_str());
    Warn("There are no records in the PCB table. Please contact technical support.");
    return false;
  }
  if (!stamp) return true;
  try {
    WriteVersionStamp(Globals().gDataFolder);
  } catch (const std::exception& e) {
    // Not fatal: the next start checks the tables again.
    Warn(std::string("The version file could not be written: ") + e.what());
  }
  return true;
}

// Branch support and the company's name, known before the first login.
void TStartup::LoadCompanySettings() {
  TGlobals& g = Globals();
  tolvan::TTOLVANTable& prefer = dtaMod->tblPrefer;
  prefer.First();
  // Without a settings row the globals keep the values they had; an empty name below likewise
  // replaces nothing.
  if (prefer.Eof()) return;
  g.gBranchSupport = prefer.FieldByName("branchyes")->AsBoolean();
  const std::string name = prefer.FieldByName("coname")->AsString();
  if (!name.empty()) g.gCompanyName = name;
}

// The company's control string into `settings` (empty when the company
// has none, or not exactly one row); a string that does not decipher is
// warned about and the local data used.
bool TStartup::ReadConnectionSettings(TControlSettings& settings) {
  const TGlobals& g = Globals();
  std::string ctrl;
  bool oneRow = false;
  try {
    OpenWorkQuery(kSqlControlStringFile, "MyData");
    oneRow = gWorkQuery().RecordCount() == 1;
    if (oneRow) ctrl = gWorkQuery().FieldByName("ctrl")->AsString();
    gWorkQuery().Close();
  } catch (const std::exception& e) {
    Warn(std::string("Unable to open all data files\n") + e.what());
    return false;
  }
  // True with `settings` untouched: the caller stays on the local data.
  if (!oneRow || ctrl.empty()) return true;
  const std::string plain = DecryptWithPassPhrase(ctrl, g.gPassPhrase);
  if (plain.empty()) {
    Warn("The connection settings of this company cannot be read; the data in " + g.gDataFolder +
         " is used.");
    return true;
  }
  settings = ParseControlPlainText(plain);
  return true;
}

}  // namespace lumen
