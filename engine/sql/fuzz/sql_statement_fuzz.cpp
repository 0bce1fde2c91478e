// libFuzzer target: SQL statements over a small database. An input is up to
// eight statements separated by ";", run one after the other on a fresh
// folder database holding two small tables with an index each (a copy of
// the files made once, which is much faster than making the tables). An engine
// error is an answer; a crash, a sanitizer report or any other exception is
// a finding. Built and run by scripts/fuzz, never by the tests.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/cursor.h"

namespace {

using namespace tolvan;

constexpr const char* kSetup[] = {
    "CREATE TABLE t (a INTEGER, b VARCHAR(10), c FLOAT, d DATE, m MEMO, PRIMARY KEY (a))",
    "CREATE TABLE u (a INTEGER, e INTEGER, f VARCHAR(5))",
    "CREATE INDEX ue ON u (e)",
    "INSERT INTO t (a, b, c, d, m) VALUES (1, 'one', 1.5, '2024-01-31', 'memo one')",
    "INSERT INTO t (a, b, c, d) VALUES (2, 'two', -2, '2023-12-01')",
    "INSERT INTO t (a) VALUES (3)",
    "INSERT INTO u (a, e, f) VALUES (1, 10, 'x')",
    "INSERT INTO u (a, e, f) VALUES (1, 20, NULL)",
    "INSERT INTO u (a, e, f) VALUES (4, NULL, 'y')",
};

void Run(TDataDirectory& database, const std::string& text) {
  TQueryStatement statement(database);
  statement.Prepare(text);
  TDataCursor* cursor = nullptr;
  statement.Execute(cursor);
  if (cursor == nullptr) return;
  // Read the result through, as a caller would.
  std::vector<uint8_t> row(cursor->GetRecordBufferLength());
  cursor->SetToBegin();
  for (int n = 0; n < 1000 && cursor->GetNextRecord(row) == 0; ++n) {
  }
}

struct TWorld {
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  std::filesystem::path Root;
  TWorld() {
    TDataSession::Install(Engine);
    Session = &static_cast<TDataSession&>(Engine.CreateSession());
    std::string pattern = (std::filesystem::temp_directory_path() / "sqlfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    Root = pattern;
    std::filesystem::create_directories(Root / "private");
    std::filesystem::create_directories(Root / "template");
    Session->SetPrivateDir((Root / "private").string());
    TDataDirectory& database =
        Session->OpenDataDirectory("template", (Root / "template").string(), false);
    for (const char* text : kSetup) Run(database, text);
    Session->CloseDataDirectory(database);
  }
  ~TWorld() {
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld world;
  if (size > 4096) return 0;
  const std::filesystem::path folder = world.Root / "db";
  std::filesystem::remove_all(folder);
  std::filesystem::copy(world.Root / "template", folder);
  TDataDirectory& database = world.Session->OpenDataDirectory("fuzz", folder.string(), false);
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int n = 0; n < 8 && start <= input.size(); ++n) {
    size_t end = input.find(';', start);
    if (end == std::string::npos) end = input.size();
    try {
      Run(database, input.substr(start, end - start));
    } catch (const ETOLVANEngineError&) {
      // A refused or failed statement is an answer.
    }
    start = end + 1;
  }
  if (database.InTransaction) {
    try {
      database.Rollback();
    } catch (const ETOLVANEngineError&) {
    }
  }
  world.Session->CloseDataDirectory(database);
  return 0;
}
