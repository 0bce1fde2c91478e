// The remote branch of start-up: after the local data folder's tables
// opened, a company whose control string names a server runs on that
// server's databases for the rest of the run.
#include <exception>
#include <string>
#include <vector>

#include "core/datamodu.h"
#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/integrity.h"
#include "core/pcbbuild.h"
#include "core/startup.h"
#include "core/temptables.h"
#include "core/workqueries.h"
#include "engine/base/engineerror.h"
#include "engine/datasets/tolvansession.h"
#include "schema/createtables.h"

namespace lumen {

namespace {

void Status(const char* text) { Feedback().ShowProgress(text); }

void Stop(const std::string& text) {
  Feedback().HideSplash();
  Feedback().ShowMessage(text, TMessageIcon::Error, TMessageButtons::Ok);
}

bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// What to do when the server cannot be used: the clerk may go on with the
// local data.
std::string LocalHint() {
  return "\nTo use the data in " + Globals().gDataFolder + ", create an empty file nodb there.";
}

// The server's control database; without one named the data database
// serves, as the data folder does in a local installation.
std::string ControlDatabase(const TControlSettings& settings) {
  return settings.remotedbctrl.empty() ? settings.remotedb : settings.remotedbctrl;
}

}  // namespace

bool ParseServerAddress(const std::string& text, TServerAddress& address) {
  address = {};
  const size_t first = text.find(':');
  // Two colons or more: an IPv6 address, which takes no port here.
  if (first == std::string::npos || text.find(':', first + 1) != std::string::npos) {
    address.Host = text;
  } else {
    const std::string port = text.substr(first + 1);
    if (!AllDigits(port)) return false;
    address.Port = std::stoi(port);
    address.Host = text.substr(0, first);
    if (address.Port < 1 || address.Port > 65535) return false;
  }
  return !address.Host.empty() && address.Host.find(' ') == std::string::npos;
}

bool TStartup::ConnectRemote(const TControlSettings& settings, const TStartupInputs& inputs) {
  bool connected = false;
  try {
    connected = RunRemote(settings, inputs);
  } catch (...) {
    LeaveServer();
    throw;
  }
  if (!connected) LeaveServer();
  return connected;
}

// A start that stopped on the remote branch leaves the session as a local
// one is, not connected, so that nothing later in the run (or a new start
// in the same process) talks to the server unasked.
void TStartup::LeaveServer() {
  tolvan::TTOLVANSession& session = tolvan::DefaultSession();
  try {
    FreeWorkQueries();
    dtaTemp->dbaData.Close();
    dtaTemp->dbaControl.Close();
    session.Close();
  } catch (const std::exception&) {
    // The program stops after this start; what could not close goes with it.
  }
  session.SetSessionType(tolvan::stLocal);
  session.SetRemotePing(false);
  session.SetLockProtocol(tolvan::lpPessimistic);
  session.SetRemoteEncryption(false);
  Globals().gRemoteSession = false;
}

bool TStartup::RunRemote(const TControlSettings& settings, const TStartupInputs& inputs) {
  TGlobals& g = Globals();
  TServerAddress server;
  if (!ParseServerAddress(settings.remoteip, server)) {
    Stop("The database server address \"" + settings.remoteip +
         "\" in this company's connection settings is not an address (a host, or host:port)." +
         LocalHint());
    return false;
  }
  Status("Connecting To Database ...");
  // The work-table names reserved in the local folder are given back: the
  // server's own list reserves this workstation's names there, so that two
  // workstations never share a work table on the server.
  TempTablePool("end");
  FreeWorkQueries();
  tolvan::TTOLVANSession& session = tolvan::DefaultSession();
  dtaTemp->dbaData.Close();
  dtaTemp->dbaControl.Close();
  session.Close();
  dtaTemp->dbaData.SetRemoteDatabase(settings.remotedb);
  dtaTemp->dbaControl.SetRemoteDatabase(ControlDatabase(settings));
  session.SetSessionType(tolvan::stRemote);
  session.SetRemoteHost("");
  session.SetRemoteAddress(server.Host);
  session.SetRemotePort(server.Port);
  session.SetRemoteUser(settings.remoteuser);
  session.SetRemotePassword(settings.remotepass);
  session.SetKeepConnections(false);
  session.SetRemotePing(true);
  session.SetLockProtocol(tolvan::lpOptimistic);
  // A server that refuses plain connections is reached with its traffic
  // password; without one the frames travel plain.
  session.SetRemoteEncryption(!settings.trafficpass.empty());
  if (!settings.trafficpass.empty()) session.SetRemoteEncryptionPassword(settings.trafficpass);
  try {
    session.Open();
    session.AddPassword(g.gTablePassword);
    dtaTemp->dbaData.Open();
  } catch (const std::exception& e) {
    Stop("The database server at " + settings.remoteip + " cannot be used:\n" + e.what() +
         LocalHint());
    return false;
  }
  g.gRemoteSession = true;

  // A server database new to the company gets its tables whatever the
  // local folder's stamp says; existing ones are left as they are. The
  // control database, when it is another one, holds the rate tables the
  // program reads there (as the data folder does in a local installation).
  std::vector<std::string> databases = {"MyData"};
  if (ControlDatabase(settings) != settings.remotedb) databases.push_back("MyControl");
  try {
    for (const std::string& database : databases) {
      CreateDataTables(database);
      CreateReferenceTables(database);
      RetryWhileInUse([&database] { BuildPcbTableInDatabase(PcbScriptPath(), database); },
                      "PCBTBL.DAT", inputs.TableInUseWaitMs);
    }
    if (TablesRebuilt_) {
      UpgradeTables();
      CheckTableIntegrity(true, false, inputs.Gauge, inputs.TableInUseWaitMs);
    }
  } catch (const ETableInUse& busy) {
    Stop(busy.what());
    return false;
  } catch (const tolvan::ETOLVANEngineError& e) {
    // Typically a server user without the right to create or alter tables.
    Stop(std::string("The tables on the database server at ") + settings.remoteip +
         " could not be made or checked:\n" + e.what() + LocalHint());
    return false;
  }

  Status("Creating Temporary Files ...");
  bool pooled = false;
  std::string reason;
  try {
    pooled = TempTablePool("start");
  } catch (const std::exception& e) {
    reason = std::string("\n") + e.what();
  }
  if (!pooled) {
    Stop("Unable to create temporary files" + reason);
    return false;
  }
  Status("Opening Data Files In Cloud ...");
  const bool opened = OpenAllTables(false);
  Feedback().HideSplash();
  return opened;
}

}  // namespace lumen
