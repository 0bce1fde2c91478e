// Workstations starting the program at the same moment on one new data
// folder, each a process of its own running the real start-up sequence:
// the folder ends with one set of tables, and each start either goes on or
// stops with the plain message, never with a crash report.
//
// The rounds are few to keep the suite fast; LUMEN_START_RACE_ROUNDS runs
// more (scripts/startrace runs 20 of each).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/helperprocess.h"
#include "engine/base/testsupport.h"
#include "schema/tabledefs.h"
#include "statutory/schedules/pcbschedule.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInUseEnd =
    " is in use by another workstation. Start the program again when the others have finished "
    "starting.";

int Rounds(int fallback) {
  const char* text = std::getenv("LUMEN_START_RACE_ROUNDS");
  const int rounds = text == nullptr ? 0 : std::atoi(text);
  return rounds > 0 ? rounds : fallback;
}

// The start's answer is acceptable: it went on, or it stopped with the
// message that names the table another workstation had.
bool Acceptable(const std::string& answer) {
  if (answer == "ok") return true;
  // "stopped <icon> <buttons> <text>"
  const size_t end = answer.rfind(kInUseEnd);
  return answer.rfind("stopped ", 0) == 0 && end != std::string::npos &&
         end + std::string(kInUseEnd).size() == answer.size();
}

class StartRace : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<PcbScheduleRow> rows = GeneratePcbSchedule(PcbRules2021());
    std::ofstream(Program.File("pcbtbl.sql"), std::ios::binary)
        << PcbTableScript(std::span<const PcbScheduleRow>(rows.data(), 12));
  }

  // `processes` workstations start together on a new folder, `rounds` times.
  void Race(int processes, int rounds) {
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const tolvan::ScratchDir data("startrace");
      std::vector<std::unique_ptr<tolvan::THelper>> helpers;
      for (int i = 0; i < processes; ++i) {
        helpers.push_back(std::make_unique<tolvan::THelper>(LUMEN_HELPER_STARTRACE_HELPER));
        ASSERT_TRUE(helpers.back()->Started());
      }
      const std::string command = "start " + data.Path().string() + " " + Program.Path().string();
      // Every helper is running before any is told to start.
      std::vector<std::string> answers(helpers.size());
      {
        std::vector<std::jthread> asking;
        for (size_t i = 0; i < helpers.size(); ++i)
          asking.emplace_back([&, i] { answers[i] = helpers[i]->Ask(command); });
      }
      int started = 0;
      for (size_t i = 0; i < helpers.size(); ++i) {
        EXPECT_TRUE(Acceptable(answers[i])) << answers[i];
        started += answers[i] == "ok" ? 1 : 0;
        helpers[i]->Quit();
      }
      EXPECT_GE(started, 1);
      // One set of tables: each defined table once, no work table left.
      std::set<std::string> tables;
      for (const auto& entry : fs::directory_iterator(data.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0)
          tables.insert(name.substr(0, name.size() - 4));
      }
      for (auto list : {DataTableDefs(), ReferenceTableDefs()}) {
        for (const TableDef* def : list) {
          EXPECT_EQ(tables.count(std::string(def->name)), 1u) << def->name;
          tables.erase(std::string(def->name));
        }
      }
      tables.erase("pcbtbl");
      EXPECT_TRUE(tables.empty()) << *tables.begin();
      EXPECT_FALSE(fs::exists(data.Path() / "ERROR.LST"));
    }
  }

  tolvan::ScratchDir Program{"startraceprogram"};
};

TEST_F(StartRace, TwoWorkstationsStartingTogetherOnANewFolder) { Race(2, Rounds(2)); }

TEST_F(StartRace, FourWorkstationsStartingTogetherOnANewFolder) { Race(4, Rounds(1)); }

}  // namespace
}  // namespace lumen
