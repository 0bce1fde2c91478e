// For the libFuzzer targets of the table and session layers: a folder
// database whose tables are made once (by SQL statements) into a template
// folder, copied afresh into a working folder for each input, which is much
// faster than making the tables. Included by fuzz targets only.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/cursor.h"

namespace tolvan::fuzz {

// Table t: a primary and a secondary index and two BLOB fields; table u: no
// BLOB file.
constexpr const char* kDatabaseSetup[] = {
    "CREATE TABLE t (a INTEGER, b VARCHAR(10), c FLOAT, d DATE, e BOOLEAN, wc WIDECHAR(4), "
    "m MEMO, g BLOB, PRIMARY KEY (a))",
    "CREATE INDEX tb ON t (b)",
    "CREATE TABLE u (a INTEGER, e INTEGER, f VARCHAR(5))",
    "INSERT INTO t (a, b, c, d, e, m) VALUES (1, 'one', 1.5, '2024-01-31', TRUE, "
    "'memo one that runs over more than one BLOB block of the table, so that a chain is made')",
    "INSERT INTO t (a, b, c, d, e) VALUES (2, 'Two', -2, '2023-12-01', FALSE)",
    "INSERT INTO t (a, b, m) VALUES (3, '', 'short')",
    "INSERT INTO t (a) VALUES (4)",
    "INSERT INTO u (a, e, f) VALUES (1, 10, 'x')",
    "INSERT INTO u (a, e, f) VALUES (2, NULL, 'y')",
};

inline void RunStatement(TDataDirectory& database, const std::string& text) {
  TQueryStatement statement(database);
  statement.Prepare(text);
  TDataCursor* cursor = nullptr;
  statement.Execute(cursor);
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::perror(file.c_str());
    std::abort();
  }
}

// Every record the cursor reads from its first to its end, each as its
// record buffer; stops at the first error, which it swallows.
inline std::vector<std::vector<uint8_t>> ReadAll(TDataCursor& cursor) {
  std::vector<std::vector<uint8_t>> rows;
  try {
    std::vector<uint8_t> row(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    for (int n = 0; n < 100000 && cursor.GetNextRecord(row) == 0; ++n) rows.push_back(row);
  } catch (const ETOLVANEngineError&) {
  }
  return rows;
}

// Verify (or repair) of the closed table `name`, as RepairTable answers it:
// true when nothing was found. Its log lines go to standard error when the
// environment sets FUZZ_LOG, to show what a finding's input does.
inline bool Repair(TDataDirectory& database, const std::string& name, bool verifyOnly,
                   bool acceptBlobStamps = false, bool undelete = false,
                   bool rebuildIndexes = false) {
  TDataCursor cursor(database);
  cursor.SetTableName(name);
  cursor.Exclusive = true;
  if (std::getenv("FUZZ_LOG") != nullptr) {
    cursor.SetLogHandler(
        [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  }
  return cursor.RepairTable(verifyOnly, acceptBlobStamps, undelete, rebuildIndexes);
}

class TFuzzDatabase {
 public:
  explicit TFuzzDatabase(const char* prefix) {
    TDataSession::Install(Engine);
    // A lock that cannot be had fails at once rather than after retries.
    Engine.ChangeSettings([](TEngineSettings& s) {
      s.TableReadLockRetryCount = 2;
      s.TableWriteLockRetryCount = 2;
      s.TableTransLockRetryCount = 2;
    });
    Session = &static_cast<TDataSession&>(Engine.CreateSession());
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    Root = pattern;
    std::filesystem::create_directories(Root / "private");
    std::filesystem::create_directories(Template());
    Session->SetPrivateDir((Root / "private").string());
    TDataDirectory& database = Session->OpenDataDirectory("template", Template().string(), false);
    for (const char* text : kDatabaseSetup) RunStatement(database, text);
    Session->CloseDataDirectory(database);
  }
  ~TFuzzDatabase() {
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }

  std::filesystem::path Template() const { return Root / "template"; }
  std::filesystem::path Folder() const { return Root / "db"; }

  // The working folder made a copy of the template, then opened.
  void CopyTemplate() {
    std::filesystem::remove_all(Folder());
    std::filesystem::copy(Template(), Folder());
  }
  TDataDirectory& Open() { return Session->OpenDataDirectory("fuzz", Folder().string(), false); }
  TDataDirectory& OpenFresh() {
    CopyTemplate();
    return Open();
  }
  void Close(TDataDirectory& database) {
    if (database.InTransaction) {
      try {
        database.Rollback();
      } catch (const ETOLVANEngineError&) {
      }
    }
    Session->CloseDataDirectory(database);
  }

  TDataEngine Engine;
  TDataSession* Session = nullptr;
  std::filesystem::path Root;
};

}  // namespace tolvan::fuzz
