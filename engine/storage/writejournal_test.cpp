/*
 * Checks two storage helpers through tables of cases, each run as a test of its own. In the first,
 * buffers are handed to a spare store and one is taken back, with the address showing whether
 * memory was reused and the byte total showing what stayed. In the second, real files in a scratch
 * directory are attached to a journal, a case's step acts on them, and the journal is asked for
 * the first file's size.
 */
#include "engine/storage/writejournal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/testsupport.h"
#include "engine/storage/dataengine.h"

namespace tolvan {
namespace {

constexpr size_t kKiB = 1024;

// Buffers of the given sizes kept, then one taken: whether it comes from
// the kept memory (and which), and what is kept after.
struct TSpareCase {
  // Becomes the test's name, so it must be unique in its table and hold no spaces or dashes.
  const char* Name;
  std::vector<size_t> Given;
  size_t Taken;
  int Reused;  // index into Given of the buffer reused, -1: new memory
  size_t KeptAfter;
};

class SpareBytesTest : public testing::TestWithParam<TSpareCase> {};

TEST_P(SpareBytesTest, TakesTheSmallestKeptBufferThatFits) {
  const TSpareCase& c = GetParam();
  TSpareBytes spares;
  // Addresses are noted before each buffer is moved away; they are only compared later, never read
  // through.
  std::vector<const uint8_t*> given;
  for (size_t size : c.Given) {
    TRawBytes bytes(size);
    given.push_back(bytes.data());
    spares.Give(std::move(bytes));
  }
  const TRawBytes taken = spares.Take(c.Taken);
  EXPECT_EQ(taken.size(), c.Taken);
  // New memory leaves the kept bytes as they were (KeptAfter).
  if (c.Reused >= 0) {
    EXPECT_EQ(taken.data(), given[static_cast<size_t>(c.Reused)]);
  }
  EXPECT_EQ(spares.KeptBytes(), c.KeptAfter);
}

// In SmallestThatFits 256 KB is too small for 400 KB and 512 KB is the next size up, so 2816 - 512
// = 2304 KB stay. In KeptUpToTheBound the two halves fill the bound, so the quarter is not kept,
// and a request one byte over a half fits neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpareBytesTest,
    testing::Values(
        TSpareCase{"SameSize", {512 * kKiB}, 512 * kKiB, 0, 0},
        TSpareCase{"Smaller", {512 * kKiB}, 300 * kKiB, 0, 0},
        TSpareCase{
            "SmallestThatFits", {2048 * kKiB, 512 * kKiB, 256 * kKiB}, 400 * kKiB, 1, 2304 * kKiB},
        TSpareCase{"NoneLargeEnough", {256 * kKiB}, 300 * kKiB, -1, 256 * kKiB},
        TSpareCase{"NotMoreThanTwiceTheSize", {2048 * kKiB}, 512 * kKiB, -1, 2048 * kKiB},
        TSpareCase{"SmallImagesLeftToTheHeap", {512 * kKiB}, 8 * kKiB, -1, 512 * kKiB},
        TSpareCase{"SmallBuffersNotKept", {8 * kKiB}, 8 * kKiB, -1, 0},
        TSpareCase{"KeptUpToTheBound",
                   {TSpareBytes::kMaxKeptBytes / 2, TSpareBytes::kMaxKeptBytes / 2,
                    TSpareBytes::kMaxKeptBytes / 4},
                   TSpareBytes::kMaxKeptBytes / 2 + 1,
                   -1,
                   TSpareBytes::kMaxKeptBytes}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two files attached to one write journal, then `step`: whether the
// journal still answers the first file's size (it must be the file's size
// then) without asking the file.
struct TSizeCase {
  const char* Name;
  bool WriteLocked;
  std::function<void(TWriteJournal&, TEngineFile& first, TEngineFile& second)> Step;
  bool Known;
};

class WriteJournalSizeTest : public testing::TestWithParam<TSizeCase> {};

TEST_P(WriteJournalSizeTest, AnswersTheSizeOnlyWhileNothingCanHaveChangedIt) {
  const TSizeCase& c = GetParam();
  // Declared first so that it is destroyed last, after the files and the engine that use the
  // directory.
  ScratchDir scratch{"lumen_writejournal"};
  TDataEngine engine;
  engine.Activate("tolvan.lck");
  std::vector<std::unique_ptr<TEngineFile>> files;
  for (const char* name : {"pay.dat", "pay.idx"}) {
    auto file = std::make_unique<TEngineFile>(engine.Files());
    file->SetFileName(scratch.File(name));
    file->CreateFile();
    file->WriteBuffer("payroll", 7);
    files.push_back(std::move(file));
  }
  TWriteJournal journal;
  for (auto& file : files) journal.Attach(*file, c.WriteLocked);
  c.Step(journal, *files[0], *files[1]);
  // No file has this size, so a journal that claims to know the size without setting it fails the
  // comparison below.
  int64_t size = -1;
  EXPECT_EQ(journal.SizeUnchanged(*files[0], size), c.Known);
  if (c.Known) {
    EXPECT_EQ(size, files[0]->GetFileSize());
  }
  journal.Clear();
}

// Appends five bytes, so a file of 7 bytes grows to 12 and an answer remembered from before would
// be wrong.
void WriteAtEnd(TEngineFile& file) {
  file.Seek(0, file.GetFileSize());
  file.WriteBuffer("month", 5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteJournalSizeTest,
    testing::Values(
        TSizeCase{"AttachedUnderTheWriteLock", true, [](auto&, auto&, auto&) {}, true},
        TSizeCase{"AttachedWithoutIt", false, [](auto&, auto&, auto&) {}, false},
        TSizeCase{"Written", true, [](auto&, auto& first, auto&) { WriteAtEnd(first); }, false},
        TSizeCase{"AnotherFileWritten", true,
                  [](auto&, auto&, auto& second) { WriteAtEnd(second); }, true},
        TSizeCase{"WrittenWhileDetached", true,
                  [](TWriteJournal& journal, TEngineFile& first, auto&) {
                    // The write falls between detaching and attaching again, so the size known
                    // from the first attachment must not be answered, even though the file is
                    // attached under the write lock both times.
                    journal.DetachAll();
                    WriteAtEnd(first);
                    journal.Attach(first, true);
                  },
                  false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
