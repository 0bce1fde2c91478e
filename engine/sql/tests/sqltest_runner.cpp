// sqltest_runner [--refusals-skipped] FILE...: runs SQL test files in the
// sqllogictest record format, each on a fresh folder database, and prints
// every failing record with its file and line. Exit status 0 when no record
// failed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/sqllogicrunner.h"
#include "engine/sql/tolvanquery.h"

namespace {

// A new empty folder under the system's temporary folder.
std::filesystem::path FreshFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sqltest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "sqltest_runner: cannot make a temporary folder\n";
    std::exit(2);
  }
  return pattern;
}

tolvan::TSqlLogicTotals RunOne(const std::string& path, bool refusalsSkipped) {
  const std::filesystem::path folder = FreshFolder();
  tolvan::TSqlLogicTotals totals;
  {
    // Result tables and their lock file go to the session's private folder,
    // which is otherwise the folder the runner was started in.
    tolvan::DefaultSession().SetPrivateDir(folder.string());
    tolvan::TTOLVANDatabase database;
    database.SetDatabaseName("SqlTest");
    database.SetDirectory(folder.string());
    tolvan::TTOLVANQuery query;
    query.SetDatabaseName("SqlTest");
    tolvan::TSqlLogicRunner runner(query, std::cout, refusalsSkipped);
    totals = runner.RunFile(path);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  bool refusalsSkipped = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--refusals-skipped")
      refusalsSkipped = true;
    else
      files.push_back(arg);
  }
  if (files.empty()) {
    std::cerr << "usage: sqltest_runner [--refusals-skipped] FILE...\n";
    return 2;
  }
  int failed = 0;
  for (const std::string& file : files) {
    tolvan::TSqlLogicTotals totals;
    try {
      totals = RunOne(file, refusalsSkipped);
    } catch (const std::exception& error) {
      std::cout << file << ":0: " << error.what() << "\n";
      totals.Failed = 1;
    }
    failed += totals.Failed;
    std::cout << file << ": " << totals.Records << " records, " << totals.Failed << " failed, "
              << totals.Skipped << " skipped";
    if (refusalsSkipped) std::cout << ", " << totals.Refused << " refused and skipped";
    std::cout << "\n";
  }
  return failed == 0 ? 0 : 1;
}
