// Randomized robustness of the compressed file copy reader: damaged or cut
// copies are read back whole or refused with an engine error; sections are
// never read past their size.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/engineerror.h"
#include "engine/storage/filecopy.h"

namespace tolvan {
namespace {

struct FileCopyRobust : ::testing::Test {
  TOpenFileRegistry files;
  TFileCopyContext context{files, TCopyCodec::BuiltIn()};

  uint32_t Make(const std::string& name, const std::vector<uint8_t>& content,
                std::shared_ptr<TBaseFile>& file) {
    auto r = files.CreateFile(name, true, false, false);
    file = r.Owner;
    const uint32_t h = static_cast<uint32_t>(r.Handle);
    if (!content.empty()) file->Write(h, content.data(), static_cast<int32_t>(content.size()));
    file->Seek(h, 0, 0);
    return h;
  }
  std::vector<uint8_t> Content(const std::string& name) {
    auto r = files.OpenFile(name, true, false, false, false, false);
    const uint32_t h = static_cast<uint32_t>(r.Handle);
    std::vector<uint8_t> out(static_cast<size_t>(r.File->GetSize()));
    r.File->Read(h, out.data(), static_cast<int32_t>(out.size()));
    files.CloseFile(r.File, true, h);
    return out;
  }

  // Reads the damaged copy whole, as a section of its true size, and skips
  // it; each either works or raises an engine error.
  void Exercise(const std::vector<uint8_t>& copy, int64_t size) {
    std::shared_ptr<TBaseFile> f;
    const uint32_t made = Make("m/bad", copy, f);
    files.CloseFile(f.get(), true, made);
    std::shared_ptr<TBaseFile> dst;
    const uint32_t d = Make("m/dst", {}, dst);
    try {
      CopyFromFile(context, dst, d, 10, nullptr, "m/bad", true);
    } catch (const ETOLVANEngineError&) {
    }
    for (bool skip : {false, true}) {
      std::shared_ptr<TBaseFile> src;
      const uint32_t s = Make("m/part", copy, src);
      try {
        if (skip)
          SkipFilePart(context, src, s, size);
        else
          CopyFromFilePart(context, dst, d, 10, nullptr, size, src, s);
        if (!skip) {
          EXPECT_LE(dst->GetSize(), size);
        }
      } catch (const ETOLVANEngineError&) {
      }
      files.CloseFile(src.get(), true, s);
    }
    files.CloseFile(dst.get(), true, d);
  }
};

TEST_F(FileCopyRobust, DamagedCopiesAreReadOrRefused) {
  std::mt19937 random(65536);
  std::vector<uint8_t> data(150000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(random() % 4 ? i / 300 : random());
  std::shared_ptr<TBaseFile> src;
  const uint32_t h = Make("m/src", data, src);
  ASSERT_EQ(CopyToNewFile(context, src, h, 10, nullptr, 6, "m/good", true), 0);
  files.CloseFile(src.get(), true, h);
  const std::vector<uint8_t> good = Content("m/good");
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> copy = good;
    switch (round % 3) {
      case 0:  // the level byte and the first chunk's length
        copy[16 + random() % 5] = static_cast<uint8_t>(random());
        break;
      case 1: copy[random() % copy.size()] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      default: copy.resize(random() % copy.size()); break;
    }
    Exercise(copy, static_cast<int64_t>(data.size()));
  }
}

}  // namespace
}  // namespace tolvan
