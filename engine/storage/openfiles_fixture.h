// Test fixture for tests on real files: a scratch folder and an open-file
// registry that is cleared after each test, before the folder goes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/testsupport.h"
#include "engine/storage/openfiles.h"

namespace tolvan {

class ScratchFilesTest : public ::testing::Test {
 protected:
  explicit ScratchFilesTest(const std::string& prefix) : scratch(prefix) {}
  void TearDown() override { files.Clear(); }

  // The full name of `name` in the scratch folder.
  std::string Path(const std::string& name) const { return scratch.File(name); }

  ScratchDir scratch;
  std::filesystem::path dir = scratch.Path();  // a test may point it elsewhere
  TOpenFileRegistry files;
};

}  // namespace tolvan
