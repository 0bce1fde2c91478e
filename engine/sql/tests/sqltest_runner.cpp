// sqltest_runner [--refusals-skipped] [--remote DBSERVER] FILE...: runs SQL
// test files in the sqllogictest record format, each on a fresh folder
// database, and prints every failing record with its file and line. Exit
// status 0 when no record failed. With --remote each file runs through a
// remote session: the database server program DBSERVER is started on
// 127.0.0.1 for the file, serves the fresh folder, and is stopped after it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/sqllogicrunner.h"
#include "engine/sql/tests/sqltest_daemon.h"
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

tolvan::TSqlLogicTotals RunLocal(const std::string& path, const std::filesystem::path& folder,
                                 bool refusalsSkipped) {
  // Result tables and their lock file go to the session's private folder,
  // which is otherwise the folder the runner was started in.
  tolvan::DefaultSession().SetPrivateDir(folder.string());
  tolvan::TTOLVANDatabase database;
  database.SetDatabaseName("SqlTest");
  database.SetDirectory(folder.string());
  tolvan::TTOLVANQuery query;
  query.SetDatabaseName("SqlTest");
  tolvan::TSqlLogicRunner runner(query, std::cout, refusalsSkipped);
  return runner.RunFile(path);
}

// The server keeps its configuration beside the database's folder.
tolvan::TSqlLogicTotals RunRemote(const std::string& path, const std::filesystem::path& folder,
                                  bool refusalsSkipped, const std::string& server) {
  const std::filesystem::path data = folder / "data";
  std::filesystem::create_directories(data);
  tolvan::TSqlTestDaemon daemon(server, folder.string());
  daemon.AddDatabase("SqlTest", data.string());
  tolvan::TTOLVANSession session;
  session.SetSessionName("SqlTestRemote");
  session.SetPrivateDir(folder.string());
  session.SetSessionType(tolvan::stRemote);
  session.SetRemotePort(daemon.MainPort());
  session.SetRemoteUser(tolvan::TSqlTestDaemon::kUser);
  session.SetRemotePassword(tolvan::TSqlTestDaemon::kPassword);
  session.Open();
  tolvan::TTOLVANDatabase database;
  database.SetSessionName("SqlTestRemote");
  database.SetDatabaseName("SqlTest");
  database.SetRemoteDatabase("SqlTest");
  tolvan::TTOLVANQuery query;
  query.SetSessionName("SqlTestRemote");
  query.SetDatabaseName("SqlTest");
  tolvan::TSqlLogicRunner runner(query, std::cout, refusalsSkipped);
  return runner.RunFile(path);
}

tolvan::TSqlLogicTotals RunOne(const std::string& path, bool refusalsSkipped,
                               const std::string& server) {
  // The folder goes however the run ends.
  struct TRemovedAtEnd {
    std::filesystem::path Folder;
    ~TRemovedAtEnd() {
      std::error_code ignored;
      std::filesystem::remove_all(Folder, ignored);
    }
  } folder{FreshFolder()};
  return server.empty() ? RunLocal(path, folder.Folder, refusalsSkipped)
                        : RunRemote(path, folder.Folder, refusalsSkipped, server);
}

}  // namespace

int main(int argc, char** argv) {
  bool refusalsSkipped = false;
  std::string server;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--refusals-skipped") {
      refusalsSkipped = true;
    } else if (arg == "--remote" && i + 1 < argc) {
      server = argv[++i];
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: sqltest_runner [--refusals-skipped] [--remote DBSERVER] FILE...\n";
    return 2;
  }
  int failed = 0;
  for (const std::string& file : files) {
    tolvan::TSqlLogicTotals totals;
    try {
      totals = RunOne(file, refusalsSkipped, server);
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
