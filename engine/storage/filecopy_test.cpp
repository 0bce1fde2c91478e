/*
 * Checks the file copies on in-memory files: whole copies, sections of a backup file, progress
 * reports, damaged input and an engine's compression hooks. The tests share one fixture with an
 * open-file registry and a copy context that uses the built-in codec. They make a source with
 * fixed content, copy it, then compare bytes, sizes, handle positions or error codes. Handles are
 * closed between steps where a name is opened exclusively or created again.
 */
#include "engine/storage/filecopy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"
#include "engine/storage/compression.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/enginefile.h"

namespace tolvan {
namespace {

// The content is the same on each run: every 7th byte comes from a linear congruential generator,
// the others hold i / 100, which changes every 100 bytes and wraps after 25600. Compression thus
// meets both runs and noise.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? x >> 24 : i / 100);
  }
  return bytes;
}

struct FileCopyTest : ::testing::Test {
  TOpenFileRegistry files;
  TFileCopyContext context{files, TCopyCodec::BuiltIn()};

  // An in-memory file with the given content, open; answers its handle.
  uint32_t Make(const std::string& name, const std::vector<uint8_t>& content,
                std::shared_ptr<TBaseFile>& file) {
    auto r = files.CreateFile(name, true, false, false);
    file = r.Owner;
    uint32_t h = static_cast<uint32_t>(r.Handle);
    if (!content.empty()) file->Write(h, content.data(), static_cast<int32_t>(content.size()));
    file->Seek(h, 0, 0);
    return h;
  }
  std::vector<uint8_t> Content(const std::string& name) {
    auto r = files.OpenFile(name, true, false, false, false, false);
    EXPECT_GE(r.Handle, 0);
    uint32_t h = static_cast<uint32_t>(r.Handle);
    std::vector<uint8_t> out(static_cast<size_t>(r.File->GetSize()));
    r.File->Read(h, out.data(), static_cast<int32_t>(out.size()));
    files.CloseFile(r.File, true, h);
    return out;
  }
};

// A progress report that deactivates (any registry call lets go of the
// copy's access locks for its length): the copy must fail with 11014, not go
// on reading a detached file as empty and end as if done.
TEST_F(FileCopyTest, DeactivationDuringACopyFailsIt) {
  for (bool toNewFile : {false, true}) {
    std::shared_ptr<TBaseFile> src, dst;
    const uint32_t h = Make("m/src", Pattern(200000), src);
    const uint32_t d = Make("m/dst", {}, dst);
    int reports = 0;
    TCopyProgress progress = [&](const std::string&, int) {
      // Clearing on the second report lets the copy get under way first. It also empties the
      // registry, so the second pass can create m/src and m/dst again although nothing closed
      // them.
      if (++reports == 2) files.Clear();
    };
    const uint16_t code = ErrorCodeOf([&] {
      if (toNewFile)
        CopyToNewFile(context, src, h, 1, progress, 0, "m/new", true);
      else
        CopyToFile(context, src, h, dst, d, 0, progress, 1);
    });
    EXPECT_EQ(code, TOLVAN_OSEBADF) << toNewFile;
    EXPECT_TRUE(src->Detached());
  }
}

// 65536 source bytes fill exactly one read, so the file is 16 bytes of tag, 1 of level, 4 of
// length and n of data: 21 + n. An empty second chunk would make it longer.
TEST_F(FileCopyTest, ExactChunkGivesHeaderAndOneChunk) {
  std::shared_ptr<TBaseFile> src;
  uint32_t h = Make("m/src", Pattern(65536), src);
  ASSERT_EQ(CopyToNewFile(context, src, h, 10, nullptr, 6, "m/dst", true), 0);
  std::vector<uint8_t> out = Content("m/dst");
  ASSERT_GT(out.size(), 21u);
  EXPECT_EQ(out[16], 6);
  uint32_t n = 0;
  std::memcpy(&n, out.data() + 17, 4);
  EXPECT_EQ(out.size(), 21u + n);
}

// 200000 bytes make three full chunks (196608 bytes) and a last one of 3392, so both kinds are
// read back.
TEST_F(FileCopyTest, RoundTripsAtEveryKindOfLevel) {
  for (int level : {0, 1, 9}) {
    std::vector<uint8_t> data = Pattern(200000);
    std::shared_ptr<TBaseFile> src;
    uint32_t h = Make("m/src", data, src);
    ASSERT_EQ(CopyToNewFile(context, src, h, 10, nullptr, level, "m/copy", true), 0);
    if (level == 0) {
      EXPECT_EQ(Content("m/copy"), data);
    }

    std::shared_ptr<TBaseFile> dst;
    uint32_t d = Make("m/back", {}, dst);
    ASSERT_EQ(CopyFromFile(context, dst, d, 10, nullptr, "m/copy", true), 0) << level;
    EXPECT_EQ(dst->GetSize(), 200000);
    std::vector<uint8_t> back(200000);
    dst->Seek(d, 0, 0);
    dst->Read(d, back.data(), 200000);
    EXPECT_EQ(back, data) << level;
    // Both names are created again for the next level, and a create fails on a file still in use.
    files.CloseFile(dst.get(), true, d);
    files.CloseFile(src.get(), true, h);
  }
  EXPECT_EQ(CopyFromFile(context, files.CreateFile("m/x", true, false, false).Owner, 1, 10, nullptr,
                         "m/none", true),
            -TOLVAN_OSENOENT);
}

// The backup holds 70000 plain bytes, 90000 compressed ones and 70000 plain again. The file stores
// no section sizes, so each skip or read must leave the handle exactly at the next section's first
// byte.
TEST_F(FileCopyTest, SectionsAreSkippedAndReadExactly) {
  std::vector<uint8_t> first = Pattern(70000), second = Pattern(90000);
  std::shared_ptr<TBaseFile> a, b, backup;
  uint32_t ha = Make("m/a", first, a), hb = Make("m/b", second, b);
  uint32_t hk = Make("m/backup", {}, backup);
  ASSERT_EQ(CopyToFile(context, a, ha, backup, hk, 0, nullptr, 10), 0);
  ASSERT_EQ(CopyToFile(context, b, hb, backup, hk, 9, nullptr, 10), 0);
  ASSERT_EQ(CopyToFile(context, a, ha, backup, hk, 0, nullptr, 10), 0);

  backup->Seek(hk, 0, 0);
  ASSERT_EQ(SkipFilePart(context, backup, hk, 70000), 0);
  // Seek takes the origin before the offset: origin 1 with offset 0 answers the current position
  // without moving.
  EXPECT_EQ(backup->Seek(hk, 1, 0), 70000);
  std::shared_ptr<TBaseFile> out;
  uint32_t ho = Make("m/out", {}, out);
  ASSERT_EQ(CopyFromFilePart(context, out, ho, 10, nullptr, 90000, backup, hk), 0);
  std::vector<uint8_t> got(90000);
  out->Seek(ho, 0, 0);
  out->Read(ho, got.data(), 90000);
  EXPECT_EQ(got, second);
  int64_t afterSecond = backup->Seek(hk, 1, 0);
  ASSERT_EQ(SkipFilePart(context, backup, hk, 70000), 0);
  EXPECT_EQ(backup->Seek(hk, 1, 0), afterSecond + 70000);
  // A section that ends early is refused rather than restored short.
  backup->Seek(hk, 0, afterSecond);
  EXPECT_THROW(SkipFilePart(context, backup, hk, 70001), ETOLVANEngineError);
}

// 1 MiB is 16 reads of 65536 bytes, 6.25 percent each, so a step of 10 has to hold some reports
// back.
TEST_F(FileCopyTest, ProgressStepsThroughTheCopy) {
  std::shared_ptr<TBaseFile> src;
  uint32_t h = Make("m/src", Pattern(1 << 20), src);
  std::vector<int> reports;
  TCopyProgress progress = [&](const std::string& name, int percent) {
    EXPECT_EQ(name, "m/src");
    reports.push_back(percent);
  };
  ASSERT_EQ(CopyToNewFile(context, src, h, 10, progress, 3, "m/dst", true), 0);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  // The last pair is left out, because the closing 100 may follow the report before it by less
  // than a step.
  for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_GE(reports[i], reports[i - 1] + 10);
}

TEST_F(FileCopyTest, CorruptChunksAreRefused) {
  std::shared_ptr<TBaseFile> src;
  uint32_t h = Make("m/src", Pattern(1000), src);
  ASSERT_EQ(CopyToNewFile(context, src, h, 10, nullptr, 6, "m/good", true), 0);
  std::vector<uint8_t> good = Content("m/good");

  // Three kinds of damage: a length of 200000 where far fewer bytes follow, a second chunk with 2
  // of its 4 length bytes, and a zlib stream without its last 3 bytes.
  std::vector<uint8_t> tooLong = good;
  uint32_t huge = 200000;
  std::memcpy(tooLong.data() + 17, &huge, 4);
  std::vector<uint8_t> cutPrefix = good;
  cutPrefix.push_back(5);
  cutPrefix.push_back(0);
  std::vector<uint8_t> cutData(good.begin(), good.end() - 3);
  for (const auto* bad : {&tooLong, &cutPrefix, &cutData}) {
    std::shared_ptr<TBaseFile> f;
    const uint32_t made = Make("m/bad", *bad, f);
    // CopyFromFile opens its source exclusively, so the handle that wrote it has to be closed
    // first.
    files.CloseFile(f.get(), true, made);
    std::shared_ptr<TBaseFile> dst;
    uint32_t d = Make("m/dst", {}, dst);
    EXPECT_EQ(ErrorCodeOf([&] { CopyFromFile(context, dst, d, 10, nullptr, "m/bad", true); }),
              TOLVAN_UNCOMPRESS);
    files.CloseFile(dst.get(), true, d);
  }
}

// Copies through the engine use its codec, so that compression hooks apply:
// a copy written with a hook is read back only through the hook.
TEST_F(FileCopyTest, EngineFileCopiesThroughTheEngineHooks) {
  TDataEngine engine;
  int compressed = 0;
  engine.SetCompressHandler([&](const uint8_t* input, size_t length, int level) {
    ++compressed;
    std::vector<uint8_t> packed = CompressBuffer(input, length, level);
    // The XOR makes the chunk unreadable as zlib: the usual first byte 0x78 becomes 0x22, which no
    // longer names the deflate method. A second XOR restores it.
    for (uint8_t& b : packed) b ^= 0x5A;
    return packed;
  });
  engine.SetDecompressHandler([](const uint8_t* input, size_t length) {
    std::vector<uint8_t> packed(input, input + length);
    for (uint8_t& b : packed) b ^= 0x5A;
    return DecompressBuffer(packed.data(), packed.size());
  });
  const TCopyCodec codec = TCopyCodec::OfEngine(engine);

  std::vector<uint8_t> data = Pattern(100000);
  TEngineFile source(files);
  source.InMemory = true;
  source.SetFileName("m/src");
  source.CreateFile();
  source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  source.CopyToNewFile(codec, 6, "m/hooked", true);
  // 100000 bytes are read as 65536 + 34464, with one hook call for each chunk.
  EXPECT_EQ(compressed, 2);

  TEngineFile back(files);
  back.InMemory = true;
  back.SetFileName("m/back");
  back.CreateFile();
  EXPECT_THROW(back.CopyFromFile(TCopyCodec::BuiltIn(), "m/hooked", true), ETOLVANEngineError);
  back.CopyFromFile(codec, "m/hooked", true);
  std::vector<uint8_t> got(data.size());
  back.Seek(0, 0);
  back.ReadBuffer(got.data(), static_cast<int32_t>(got.size()));
  EXPECT_EQ(got, data);

  // A destination in use, or a missing source, raises with its name.
  try {
    source.CopyToNewFile(codec, 0, "m/back", true);
    ADD_FAILURE();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_OSEACCES);
    EXPECT_EQ(e.Context().Table, "m/back");
  }
  EXPECT_EQ(ErrorCodeOf([&] { back.CopyFromFile(codec, "m/none", true); }), TOLVAN_OSENOENT);
}

}  // namespace
}  // namespace tolvan
