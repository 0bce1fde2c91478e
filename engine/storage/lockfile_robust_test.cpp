// Randomized robustness of the lock file's table list: a damaged or cut list
// is refused with an engine error or read into entries whose slots are those
// of the list; nothing reads past it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/base/engineerror.h"
#include "engine/storage/lockfile.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

struct LockFileRobust : ::testing::Test {
  TOpenFileRegistry files;
  TEngineSettings settings;
  TLockLayout layout = ComputeEngineLimits(false).Locks;
  fs::path dir;
  void SetUp() override {
    char pattern[] = "/tmp/lumen_lockrobust_XXXXXX";
    dir = ::mkdtemp(pattern);
    settings.TableReadLockRetryCount = 1;
    settings.TableWriteLockRetryCount = 1;
  }
  void TearDown() override {
    files.Clear();
    fs::remove_all(dir);
  }
  std::unique_ptr<TDataDirectoryLocks> Open(std::vector<std::string> tables = {}) {
    auto locks = std::make_unique<TDataDirectoryLocks>(
        files, settings, layout,
        TLockFileDatabase{dir.string(), dir.string(), false, [tables] { return tables; }});
    locks->OpenLockFile();
    return locks;
  }
  std::vector<uint8_t> Bytes() const {
    std::ifstream in(dir / "tolvan.lck", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(dir / "tolvan.lck", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(LockFileRobust, DamagedListsAreRefusedOrReadSoundly) {
  std::vector<uint8_t> good;
  {
    auto locks = Open({"empdata", "paydet", "leave", "bank", "epf", "socso"});
    good = Bytes();
  }
  files.Clear();
  std::mt19937 random(4096);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    if (round % 4 == 3) {
      bytes.resize(random() % bytes.size());
    } else {
      for (int i = 0; i < 1 + static_cast<int>(random() % 3); ++i)
        bytes[random() % bytes.size()] =
            static_cast<uint8_t>(random() % 3 ? random() % 16 : random());
    }
    Write(bytes);
    try {
      auto locks = Open();
      for (const char* name : {"paydet", "socso", "newtable"}) {
        TDataTableLocks* entry = locks->GetTableLocks(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_GE(entry->Slot(), 1);
        EXPECT_LE(static_cast<size_t>(entry->Slot()), locks->EntryCount());
        EXPECT_EQ(locks->GetTableLocks(name), entry);
        if (entry->ReadLock()) entry->ReadUnlock();
      }
    } catch (const ETOLVANEngineError&) {
    }
    files.Clear();
  }
}

}  // namespace
}  // namespace tolvan
