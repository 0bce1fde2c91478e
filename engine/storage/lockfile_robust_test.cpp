// Randomized robustness of the lock file's table list: a damaged or cut list
// is refused with an engine error or read into entries whose slots are those
// of the list; nothing reads past it.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/engineerror.h"
#include "engine/storage/lockfile_fixture.h"

namespace tolvan {
namespace {

using LockFileRobust = LockFileFixture;

TEST_F(LockFileRobust, DamagedListsAreRefusedOrReadSoundly) {
  std::vector<uint8_t> good;
  {
    auto locks = Open({"empdata", "paydet", "leave", "bank", "epf", "socso"});
    good = ReadFileBytes(LockFilePath());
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
    WriteFileBytes(LockFilePath(), bytes);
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
