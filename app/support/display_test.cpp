// The display check by environment, and the program itself without a
// display: the message, exit code 2, nothing written in the folder.
#include "app/support/display.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "app/support/lumenapp.h"
#include "engine/base/testsupport.h"

namespace lumen {
namespace {

// Sets the display variables for one test, restored afterwards.
class DisplayEnv : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // An empty optional keeps "was not set" apart from "set to an empty string", so that
      // TearDown can restore either. The value is copied before unsetenv, which may invalidate
      // getenv's pointer.
      Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : Saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

TEST_F(DisplayEnv, NeedsAPlatformAWaylandDisplayOrAnAnsweringXServer) {
  EXPECT_FALSE(DisplayAvailable());
  ::setenv("DISPLAY", ":97", 1);  // no server there
  // DISPLAY passes the check for a non-empty value here, so the false comes from the failed
  // connection.
  EXPECT_FALSE(DisplayAvailable());
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  // DISPLAY still names the dead server: WAYLAND_DISPLAY is enough by itself, before any X
  // connection is tried.
  EXPECT_TRUE(DisplayAvailable());
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_TRUE(DisplayAvailable());
}

TEST_F(DisplayEnv, TheProgramWithoutADisplayStopsWithCodeTwoAndWritesNothing) {
  tolvan::ScratchDir dir("nodisplay");
  // The captured stderr goes beside the scratch folder, since a file inside it would make the
  // is_empty check below fail.
  const std::string out = dir.Path().string() + "/../nodisplay-stderr.txt";
  const std::string command = std::string("cd '") + dir.Path().string() + "' && '" +
                              LUMEN_PROGRAM + "' 2>'" + out + "'";
  // The child inherits the environment that SetUp cleared, so the program finds none of the three
  // variables.
  const int status = std::system(command.c_str());
  // system() gives a wait status, whose exit code has a meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitNoDisplay);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  std::ifstream in(out);
  std::string line;
  // getline drops the newline, so the line can equal the message constant, which has none.
  std::getline(in, line);
  EXPECT_EQ(line, kNoDisplayMessage);
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace lumen
