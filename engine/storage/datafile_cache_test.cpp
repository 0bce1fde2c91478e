// The buffer cache under pressure, through a real kind (the data file): a
// cache limit far below the file, random reads and writes in every
// direction, and the values read right after each reopening.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/storage/datafile.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

constexpr uint32_t kRecords = 300;
constexpr uint32_t kCacheLimit = 4;
constexpr uint32_t kSeed = 1212;

class DataFileCachePressure : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = kCacheLimit; });
  }

  std::unique_ptr<TDataFile> OpenFile() {
    auto file = std::make_unique<TDataFile>(Engine.Files(), nullptr, Context);
    file->SetFileName(Path("t.dat"));
    file->Open();
    return file;
  }
  static uint32_t Value(const TDataFile& file, const TBuffer& record) {
    return GetLE32(FieldValue(file.Fields()[1], record.Data(), record.Size()));
  }
  static void SetValue(const TDataFile& file, TBuffer& record, uint32_t value) {
    uint8_t bytes[4];
    PutLE32(bytes, value);
    PutRawValue(file.Fields()[1], record.Data(), record.Size(), bytes);
    record.SetDirty(true);
  }
  // Writes what is dirty and the header, as a commit does, and closes.
  static void Commit(TDataFile& file) {
    file.FlushBuffers(false);
    file.WriteHeader(false);
    file.Close();
  }
};

TEST_F(DataFileCachePressure, RandomReadsAndWritesKeepEveryValue) {
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  std::mt19937 rng(kSeed);
  std::vector<uint32_t> model(kRecords + 1, 0);
  {
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.CreateFile();
    file.SetTableInfo(0, 1, 2, 0, 512, 4096, "", false, MD5OfString(""));
    file.SetFieldDescriptors(CharAndIntegerFields());
    for (uint32_t n = 1; n <= kRecords; ++n) {
      TRecord* r = nullptr;
      ASSERT_TRUE(file.AllocRecord(nullptr, r));
      model[n] = n;
      SetValue(file, *r, n);
      file.ReleaseBuffer(r);
      ASSERT_LE(file.BufferCount(), kCacheLimit);
    }
    file.FlushBuffers(false);
    file.WriteFieldDescriptors();
    file.WriteHeader(true);
    file.Close();
  }

  std::uniform_int_distribution<uint32_t> record(1, kRecords);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto file = OpenFile();
    ASSERT_EQ(file->CacheLimit(), kCacheLimit);
    // Right after reopening every value is the last one written.
    for (uint32_t n = 1; n <= kRecords; ++n) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b));
      ASSERT_EQ(Value(*file, *b), model[n]) << "record " << n;
      file->ReleaseBuffer(b);
    }
    for (int step = 0; step < 400; ++step) {
      const uint32_t n = record(rng);
      const int direction = static_cast<int>(rng() % 3);
      const bool readAhead = rng() % 2 == 0;
      TBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, readAhead, direction, b));
      ASSERT_EQ(Value(*file, *b), model[n]) << "record " << n << " at step " << step;
      if (rng() % 2 == 0) {
        model[n] = static_cast<uint32_t>(rng());
        SetValue(*file, *b, model[n]);
      }
      file->ReleaseBuffer(b);
      ASSERT_LE(file->BufferCount(), kCacheLimit);
      if (rng() % 50 == 0) file->FlushBuffers(false);
    }
    Commit(*file);
  }
}

}  // namespace
}  // namespace tolvan
