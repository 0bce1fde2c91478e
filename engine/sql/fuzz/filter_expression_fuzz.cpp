// libFuzzer target: filter expressions on a table cursor. The first byte
// chooses the filter's flags and the index the cursor reads in; the rest is
// the filter text, set on a small table with a primary and a secondary index
// and a memo, activated and read through forwards and backwards. An engine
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
    "CREATE TABLE t (a INTEGER, b VARCHAR(10), c FLOAT, d DATE, e BOOLEAN, m MEMO, "
    "PRIMARY KEY (a))",
    "CREATE INDEX tb ON t (b)",
    "INSERT INTO t (a, b, c, d, e, m) VALUES (1, 'one', 1.5, '2024-01-31', TRUE, 'memo one')",
    "INSERT INTO t (a, b, c, d, e) VALUES (2, 'Two', -2, '2023-12-01', FALSE)",
    "INSERT INTO t (a, b) VALUES (3, '')",
    "INSERT INTO t (a) VALUES (4)",
};

struct TWorld {
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Database = nullptr;
  std::filesystem::path Root;
  TWorld() {
    TDataSession::Install(Engine);
    Session = &static_cast<TDataSession&>(Engine.CreateSession());
    std::string pattern = (std::filesystem::temp_directory_path() / "filterfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    Root = pattern;
    Session->SetPrivateDir(Root.string());
    Database = &Session->OpenDataDirectory("fuzz", Root.string(), true);
    for (const char* text : kSetup) {
      TQueryStatement statement(*Database);
      statement.Prepare(text);
      TDataCursor* cursor = nullptr;
      statement.Execute(cursor);
    }
  }
  ~TWorld() {
    Session->CloseDataDirectory(*Database);
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld world;
  if (size < 1 || size > 4096) return 0;
  const uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TDataCursor cursor(*world.Database);
  cursor.SetTableName("t");
  cursor.ReadOnly = true;
  cursor.Open();
  try {
    cursor.SelectIndex(static_cast<uint8_t>(flags >> 5 & 1));
    TFilter* filter = cursor.AddFilter(nullptr, text, nullptr, false, {}, flags & 1, flags & 2,
                                       flags & 4, flags & 8);
    cursor.ActivateFilter(filter);
    std::vector<uint8_t> row(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) {
    }
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(row) == 0) {
    }
    if (flags & 16) cursor.DeactivateFilter(filter);
    cursor.DropFilter(filter);
  } catch (const ETOLVANEngineError&) {
    // A refused filter is an answer.
  }
  return 0;
}
