// Test fixture for a folder's lock file: a scratch folder and open-file
// registry, settings that give up after one try, and opening the folder's
// locks over a given table list.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/storage/lockfile.h"
#include "engine/storage/openfiles_fixture.h"

namespace tolvan {

class LockFileFixture : public ScratchFilesTest {
 protected:
  LockFileFixture() : ScratchFilesTest("lumen_lockfile") {
    settings.TableReadLockRetryCount = 1;
    settings.TableWriteLockRetryCount = 1;
    settings.TableTransLockRetryCount = 1;
  }
  void TearDown() override {
    ScratchFilesTest::TearDown();
    // A test may have taken the folder's write permission away.
    std::error_code ignored;
    std::filesystem::permissions(scratch.Path(), std::filesystem::perms::owner_all, ignored);
  }

  // Opens the lock file of `dir`; `tables` are the folder's tables.
  std::unique_ptr<TDataDirectoryLocks> Open(std::vector<std::string> tables = {}) {
    auto locks = std::make_unique<TDataDirectoryLocks>(
        files, settings, layout,
        TLockFileDatabase{dir.string(), dir.string(), false, [tables] { return tables; }});
    locks->OpenLockFile();
    return locks;
  }
  std::filesystem::path LockFilePath() const { return dir / "tolvan.lck"; }

  TEngineSettings settings;
  TLockLayout layout = ComputeEngineLimits(false).Locks;
};

}  // namespace tolvan
