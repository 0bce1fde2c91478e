/*
 * Carries out the three commands of the installation tool on a folder named on the command line.
 * RunCtrlStringTool checks the command and the number of arguments, then hands over to Set, Show
 * or Marker and turns an exception into a message and status 1. Set and Show reach the conames
 * table through a TFolderDatabase, which must live as long as they use kDatabaseName; Marker needs
 * no database. The table password, pass phrases and marker text come from Globals(), the same
 * values the program reads with.
 */
#include "app/ctrlstring/ctrlstringtool.h"

#include <exception>
#include <memory>

#include "core/controlstring.h"
#include "core/controltable.h"
#include "core/ctrlcipher.h"
#include "core/globals.h"
#include "core/startup.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"

namespace lumen {

namespace {

constexpr const char* kUsage =
    "usage: lumen-ctrlstring set <data folder> [key=value ...]\n"
    "       lumen-ctrlstring show <data folder>\n"
    "       lumen-ctrlstring marker <program folder>\n"
    "keys: sessiontype remotedb remotedbctrl remoteip remoteuser remotepass trafficpass\n"
    "remoteip: the server as host or host:port (12005 when no port is given)\n";

// The name under which TFolderDatabase registers the folder and by which the control string
// functions find it again.
constexpr const char* kDatabaseName = "CtrlStringData";

// The data folder as a database of the default session for the life of the
// object, with the table password known to the session.
class TFolderDatabase {
 public:
  // The session must be open and know the table password before tables of the folder are used.
  explicit TFolderDatabase(const std::string& folder) {
    tolvan::TTOLVANSession& session = tolvan::DefaultSession();
    session.Open();
    session.AddPassword(Globals().gTablePassword);
    Database_ = std::make_unique<tolvan::TTOLVANDatabase>();
    Database_->SetDatabaseName(kDatabaseName);
    Database_->SetDirectory(folder);
  }
  ~TFolderDatabase() { Database_.reset(); }

 private:
  std::unique_ptr<tolvan::TTOLVANDatabase> Database_;
};

// Splits at the first equals sign, so "remotepass=a=b" sets the password to "a=b". A known key
// without an equals sign is refused like an unknown one, while "remotedb=" sets an empty value.
// When a key is repeated, the last value stands.
bool ReadSetting(const std::string& argument, TControlSettings& settings, std::string& error) {
  const size_t equals = argument.find('=');
  const std::string key = equals == std::string::npos ? argument : argument.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
  std::string* target = key == "sessiontype"    ? &settings.sessiontype
                        : key == "remotedb"     ? &settings.remotedb
                        : key == "remotedbctrl" ? &settings.remotedbctrl
                        : key == "remoteip"     ? &settings.remoteip
                        : key == "remoteuser"   ? &settings.remoteuser
                        : key == "remotepass"   ? &settings.remotepass
                        : key == "trafficpass"  ? &settings.trafficpass
                                                : nullptr;
  if (equals == std::string::npos || target == nullptr) {
    error = "Unknown setting \"" + argument + "\"";
    return false;
  }
  *target = value;
  return true;
}

// All checks come before the database is opened, so a refused setting leaves the folder untouched.
// Bad arguments answer 2 with the usage; settings that cannot be used answer 1.
int Set(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TControlSettings settings;
  std::string error;
  // args[0] is the command and args[1] the folder, so settings start at 2.
  for (size_t i = 2; i < args.size(); ++i) {
    if (!ReadSetting(args[i], settings, error)) {
      err << error << "\n" << kUsage;
      return 2;
    }
  }
  // The program stops at a server it cannot find: such a string is not
  // written.
  TServerAddress server;
  // The address matters for session type R alone; with another type remoteip may be empty.
  if (settings.sessiontype == "R" && !ParseServerAddress(settings.remoteip, server)) {
    err << "remoteip \"" << settings.remoteip
        << "\" is not a server address: give a host, or host:port with a port from 1 to 65535\n";
    return 1;
  }
  // A failure shows in error, not in the returned text, so error is what must be tested before
  // storing.
  const std::string text = BuildControlString(settings, Globals().gPassPhrase, error);
  if (!error.empty()) {
    err << error << "\n";
    return 1;
  }
  TFolderDatabase database(args[1]);
  StoreControlString(kDatabaseName, text);
  out << "Control string written to " << args[1] << "\n";
  return 0;
}

int Show(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TFolderDatabase database(args[1]);
  const TStoredControlString stored = LoadControlString(kDatabaseName);
  // No row and several rows are treated alike, because only a single row says which control string
  // counts.
  if (stored.rowCount != 1) {
    err << "The company table conames holds " << stored.rowCount
        << " rows; the program runs locally.\n";
    return 1;
  }
  const std::string plain = DecryptWithPassPhrase(stored.text, Globals().gPassPhrase);
  if (plain.empty()) {
    err << "The control string does not decipher; the program runs locally.\n";
    return 1;
  }
  out << ShowControlSettings(ParseControlPlainText(plain));
  return 0;
}

int Marker(const std::vector<std::string>& args, std::ostream& out) {
  const TGlobals& g = Globals();
  WriteMainOfficeMarker(args[1], g.gMarkerPassPhrase, g.gMarkerText);
  out << "Main-office marker written to " << args[1] << "\n";
  return 0;
}

}  // namespace

// The test for an empty list comes first, since args[0] would not exist. "set" takes a folder and
// any number of settings; "show" and "marker" take exactly a folder, so a further argument brings
// up the usage.
int RunCtrlStringTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string command = args.empty() ? "" : args[0];
  const bool known = command == "set" || command == "show" || command == "marker";
  if (!known || args.size() < 2 || (command != "set" && args.size() != 2)) {
    err << kUsage;
    return 2;
  }
  try {
    if (command == "set") return Set(args, out, err);
    if (command == "show") return Show(args, out, err);
    return Marker(args, out);
  } catch (const std::exception& error) {
    err << error.what() << "\n";
    return 1;
  }
}

}  // namespace lumen
