// The base of the core's data-folder fixtures: the globals on a fixed
// environment, recorded feedback, and a scratch folder that is the current
// folder and the data folder, all put back at tear-down. Included by tests
// only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/feedback.h"
#include "core/globals.h"
#include "engine/base/os.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

template <class Environment>
class TDataFolderTest : public ::testing::Test {
 protected:
  explicit TDataFolderTest(const char* folderName) : Dir(folderName) {}

  void SetUp() override {
    auto environment = std::make_unique<Environment>();
    Env = environment.get();
    InitializeGlobals(std::move(environment));
    auto feedback = std::make_unique<TRecordingFeedback>();
    Shown = feedback.get();
    SetFeedback(std::move(feedback));
    SavedFolder = tolvan::GetOSCurrentFolder();
    Folder = Dir.Path().string();
    Globals().gDataFolder = Globals().gDataFolderVar = Folder;
    ASSERT_EQ(::chdir(Folder.c_str()), 0);
  }
  // Derived fixtures free their components first, then call this.
  void TearDown() override {
    tolvan::DefaultSession().Close();
    SetFeedback(nullptr);
    FinalizeGlobals();
    if (!SavedFolder.empty()) (void)::chdir(SavedFolder.c_str());
  }

  // Runs one statement on "MyData".
  void Sql(const std::string& text) {
    tolvan::TTOLVANQuery query;
    query.SetSessionName("Default");
    query.SetDatabaseName("MyData");
    query.SetSQLText(text);
    query.ExecSQL();
  }
  // The first field of the first row of a SELECT, as text ("" without rows).
  std::string Value(const std::string& select) {
    tolvan::TTOLVANQuery query;
    query.SetSessionName("Default");
    query.SetDatabaseName("MyData");
    query.SetSQLText(select);
    query.Open();
    return query.Eof() ? std::string() : query.Fields()[0]->AsString();
  }

  tolvan::ScratchDir Dir;
  std::string Folder;
  std::string SavedFolder;
  Environment* Env = nullptr;
  TRecordingFeedback* Shown = nullptr;
};

}  // namespace lumen
