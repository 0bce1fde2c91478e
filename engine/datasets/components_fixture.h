// The fixture of the engine, session and database component tests: the
// process's default engine and session, a scratch folder for databases, and
// the engine's settings put back after each test. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/testsupport.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanengine.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/remotedaemon_fixture.h"

namespace tolvan {

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Saved_ = DefaultEngine().DataEngine().Settings();
    SavedServer_ = DefaultEngine().Server();
  }
  void TearDown() override {
    TTOLVANEngine& engine = DefaultEngine();
    engine.SetActive(false);
    if (RemoteTestsWanted()) DefaultSession().SetSessionType(stLocal);
    engine.DataEngine().ChangeSettings([&](TEngineSettings& s) { s = Saved_; });
    engine.SetServerSetting(&TServerSettings::ServerMainPort, SavedServer_.ServerMainPort);
    engine.OnStartup = nullptr;
    engine.OnShutdown = nullptr;
  }

  // The message of the EDatabaseError that `action` raises; empty when it
  // raises none.
  static std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EDatabaseError& error) {
      return error.what();
    }
    return {};
  }

  // In the remote run of the program (RemoteTestsWanted) `session` becomes a
  // session of the program's database server and `database` that server's
  // database "PayData", which is this test's folder; otherwise nothing.
  void UseServerWhenRemote(TTOLVANSession& session, TTOLVANDatabase& database) {
    if (!RemoteTestsWanted()) return;
    TRemoteDaemon& daemon = TRemoteDaemon::Shared();
    daemon.SetDatabase("PayData", Dir.Path().string());
    session.SetActive(false);
    session.SetSessionType(stRemote);
    session.SetRemotePort(daemon.MainPort);
    session.SetRemoteUser(TRemoteDaemon::kUser);
    session.SetRemotePassword(TRemoteDaemon::kPassword);
    database.SetRemoteDatabase("PayData");
  }

  ScratchDir Dir{"components"};

 private:
  TEngineSettings Saved_;
  TServerSettings SavedServer_;
};

}  // namespace tolvan
