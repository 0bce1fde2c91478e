// Builds the PCB table (pcbtbl) of the data database from the script
// "pcbtbl.sql" that ships beside the program, whole or not at all.
//
// The script is SQL text in Windows-1252, at most kMaxPcbScriptBytes long:
// statements each ended by ";" at the end of a line (a statement may span
// lines; blank lines are skipped). It must create table pcbtbl with the
// columns record, salfrom, salto, cat1, cat2k, cat3k, cat2k1 .. cat2k20 and
// cat3k1 .. cat3k20, `record` set and unique in every row, the indexes
// salfrom and record, and at least one row.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace lumen {

inline constexpr int64_t kMaxPcbScriptBytes = 16 * 1024 * 1024;

// The script could not be read, a statement of it failed (Line: its first
// line, from 1) or its result is not a whole tax table (Line 0).
class EPcbScriptError : public std::runtime_error {
 public:
  EPcbScriptError(const std::string& message, int32_t line)
      : std::runtime_error(message), Line(line) {}
  int32_t Line;
};

// Called as the build passes its steps ("script": the script ran in the
// work database, "moved": the table lies in the data folder under its work
// name, "dropped": an empty pcbtbl was dropped); tests stop a process there.
using TPcbBuildStep = std::function<void(const std::string& step)>;

// Runs when `scriptPath` exists and table pcbtbl of `databaseName` is
// missing or has no rows. The script runs in a work database of its own, a
// new folder inside `dataFolder`; the checked table moves into the data
// folder under a work name and is renamed to pcbtbl (an empty pcbtbl is
// dropped just before). A process killed part way leaves pcbtbl as it was
// or missing, never partly filled, so the next start builds it again; its
// work folder and files, an hour old, are removed by a later build.
// Answers whether it built the table. Failures raise (EPcbScriptError for
// the script, the engine's error otherwise) and leave the table as it was.
bool BuildPcbTableFromSql(const std::string& scriptPath, const std::string& dataFolder,
                          const std::string& databaseName, const TPcbBuildStep& step = {});

// For a database on a server, whose folder the program cannot reach: runs
// when `scriptPath` exists and pcbtbl of `databaseName` is missing or has no
// rows. An empty pcbtbl is dropped, the script runs in the database with its
// rows in one transaction, and a result that is not a whole tax table is
// dropped again before the error passes on, so the next start builds anew.
bool BuildPcbTableInDatabase(const std::string& scriptPath, const std::string& databaseName);

// The script beside the program: gProgramFolder + "/pcbtbl.sql", its name
// in any case.
std::string PcbScriptPath();

// The program's build (in the database itself when the session is remote):
// the script gProgramFolder + "/pcbtbl.sql", the data
// folder gDataFolder, the database "MyData"; the please-wait window shows
// "Building PCB Table...Please Wait" while it works, and only when the
// table is to be built.
bool BuildPcbTableFromSql();

}  // namespace lumen
