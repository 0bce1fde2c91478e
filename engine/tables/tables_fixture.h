// Test fixture of the table and session layers: an engine whose sessions are
// real engine sessions, a scratch database folder and a first session on it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/base/testsupport.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tabletestkit.h"

namespace tolvan {

class TablesTest : public testing::Test {
 protected:
  TablesTest() {
    TDataSession::Install(Engine);
    // Lock-file locks that cannot be had fail within a fraction of a second.
    Engine.ChangeSettings([](TEngineSettings& s) {
      s.TableReadLockRetryCount = 50;
      s.TableWriteLockRetryCount = 50;
      s.TableTransLockRetryCount = 50;
    });
    Session = &NewSession();
  }

  TDataSession& NewSession() { return static_cast<TDataSession&>(Engine.CreateSession()); }
  TDataDirectory& OpenDatabase(TDataSession& session, bool keepTablesOpen = false) {
    return session.OpenDataDirectory("db", Dir, keepTablesOpen);
  }
  TDataTable& Create(TDataDirectory& database, const std::string& name,
                     const TTableDefinition& definition = SmallDefinition()) {
    return CreateTableIn(database, name, {}, definition, false);
  }
  std::string Path(const std::string& name) const { return Scratch.File(name); }

  ScratchDir Scratch{"lumen_tables"};
  std::string Dir = Scratch.Path().string();
  TDataEngine Engine;
  TDataSession* Session = nullptr;
};

}  // namespace tolvan
