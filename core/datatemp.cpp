/*
 * Names the three databases of the run, ties them and the spare table to the session name
 * "Default", and publishes the object through dtaTemp. The table passwords are registered later,
 * by the BeforeConnect hook of "MyData", which reads the first one from the globals at that
 * moment.
 */
#include "core/datatemp.h"

#include "core/globals.h"
#include "engine/datasets/tolvansession.h"

namespace lumen {

TdtaTemp* dtaTemp = nullptr;

TdtaTemp::TdtaTemp(const std::string& dataFolder) {
  dtaTemp = this;
  for (tolvan::TTOLVANDatabase* database : {&dbaData, &dbaData2, &dbaControl}) {
    database->SetSessionName("Default");
    database->SetKeepTablesOpen(false);
  }
  dbaData.SetDatabaseName("MyData");
  dbaData.SetDirectory(dataFolder);
  dbaData2.SetDatabaseName("SrcData");
  dbaControl.SetDatabaseName("MyControl");
  dbaControl.SetDirectory(dataFolder);
  dbaData.BeforeConnect = [this](tolvan::TCustomConnection&) { dbaDataBeforeConnect(); };
  tblTemp.SetSessionName("Default");
  dtsTemp.SetDataSet(&tblTemp);
}

TdtaTemp::~TdtaTemp() {
  // Cleared only while it still names this object, so a module created later stays published.
  if (dtaTemp == this) dtaTemp = nullptr;
  dtsTemp.SetDataSet(nullptr);
  tblTemp.Close();
  dbaData.BeforeConnect = nullptr;
}

void TdtaTemp::dbaDataBeforeConnect() {
  TGlobals& g = Globals();
  if (g.gPasswordsRegistered) return;
  tolvan::TTOLVANSession& session = tolvan::DefaultSession();
  session.Open();
  session.AddPassword(g.gTablePassword);
  session.AddPassword(kSecondTablePassword);
  // Set last: if Open or AddPassword throws, the next connect tries again.
  g.gPasswordsRegistered = true;
}

}  // namespace lumen
