// Randomized robustness of the index file: files written by the code, then
// damaged by flipped bytes or cut, must open or be refused with an engine
// error; what opens must verify or raise, every page must unpack or raise,
// the raw parameter chain must read or raise, and a repair that mends
// everything must leave a file that opens and verifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/rawchain.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

constexpr uint32_t PageSize = 1024;

// Builds one sound file and runs damaged copies of it through reading, repair and a final check.
// Only ETOLVANEngineError is caught, so another exception fails the test.
class IndexFileRobust : public TableFilesTest {
 protected:
  // A secondary index with a few leaf pages in each compression mode and a
  // raw parameter chain; answers the file's bytes.
  std::vector<uint8_t> CreateFile() {
    TIndexFile file(Engine.Files(), nullptr, Context, PageSize);
    file.SetFileName(Path("t.idx"));
    file.CreateFile();
    file.SetIndexDescriptor(0, DefaultPrimaryIndex());
    file.SetIndexDescriptor(TextIndexSlot, EmptyTextIndex());
    // The loop puts compression modes 0 to 3 into slots 1 to 4, one root leaf each.
    for (uint8_t mode = 0; mode < 4; ++mode) {
      TIndexDescriptor d;
      d.Name = "ix" + std::to_string(mode);
      d.FieldCount = 2;
      d.FieldNumbers[0] = 1;
      d.FieldNumbers[1] = 2;
      d.Compression = mode;
      const uint8_t slot = file.AddSecondaryIndex(d, Fields);
      TPage* page = nullptr;
      EXPECT_TRUE(file.AllocPage(nullptr, slot, page));
      page->SetPageKind(PAGE_ROOTLEAF);
      const size_t keySize = file.GetIndexDescriptor(slot).KeySize;
      std::vector<uint8_t> key(keySize, 0);
      for (size_t n = 0; n < 12; ++n) {
        // One of bytes 1 to 3 changes per key, in turn: "a", "ab", "abc", "dbc", "dec" and so on.
        // The keys ascend, and neighbours share bytes for the compression to work on.
        key[1 + n % 3] = static_cast<uint8_t>('a' + n);
        // InsertSlot takes the number of slots before the new one and hands back the new slot's
        // own number, counted from 1.
        size_t pos = n;
        page->InsertSlot(pos, key.data());
        page->SetSlotLink(pos, static_cast<uint32_t>(n + 1));
        page->UpdateCompression(pos, true);
      }
      file.SetRootPage(slot, page->BlockNumber());
      file.ReleaseBuffer(page);
    }
    TTextIndexParams params;
    for (int i = 0; i < 6; ++i)
      params.StopWords.push_back(std::string(150, static_cast<char>('a' + i)));
    IncludeChar(params.SpaceChars, ' ');
    EXPECT_TRUE(WriteRawParamChain(file, nullptr, params));
    // The bytes are read from the disk, so pages, header and descriptors must be written out
    // before the file is closed.
    file.FlushBuffers(false);
    file.WriteHeader(true);
    file.WriteIndexDescriptors(true);
    file.Close();
    return ReadAll("t.idx");
  }

  // Each probe has its own try block, so a part that is refused does not keep the later parts from
  // being read.
  static void ReadEverything(TIndexFile& file, const std::vector<TFieldDescriptor>& fields) {
    try {
      file.Verify(fields);
    } catch (const ETOLVANEngineError&) {
    }
    // The bound of 100 keeps the walk short when damage makes the file report a very large page
    // count.
    for (uint32_t n = 1; n < file.GetBlockCount() + 1 && n < 100; ++n) {
      // Each page is unpacked under the layouts of several slots, so also under key sizes and
      // compression modes it was not packed with.
      for (uint8_t slot : {uint8_t{1}, uint8_t{3}, uint8_t{4}, uint8_t{TextIndexSlot}}) {
        try {
          TBuffer* b = nullptr;
          if (!file.GetBuffer(nullptr, slot, n, false, 0, b)) continue;
          auto& page = static_cast<TPage&>(*b);
          for (size_t k = 1; k <= page.GetKeyCount(); ++k) {
            (void)page.GetSlotKey(k);
            (void)page.GetSlotLink(k);
            (void)page.GetSlotCount(k);
          }
          file.ReleaseBuffer(b);
          file.FreeAllBuffers();  // the next slot unpacks the page afresh
        } catch (const ETOLVANEngineError&) {
        }
      }
    }
    try {
      TTextIndexParams params;
      bool present = false;
      ReadRawParamChain(file, nullptr, params, present);
    } catch (const ETOLVANEngineError&) {
    }
    // Follows the free-chain head, which damage may have pointed anywhere. It comes last because
    // it changes the file's state.
    try {
      TPage* page = nullptr;
      if (file.AllocPage(nullptr, 1, page)) file.ReleaseBuffer(page);
    } catch (const ETOLVANEngineError&) {
    }
  }

  // Opens the file up to three times: to read it, to repair it, and to check the repaired result
  // with a fresh object.
  void Exercise(const std::vector<uint8_t>& bytes) {
    WriteAll("t.idx", bytes);
    {
      TIndexFile file(Engine.Files(), nullptr, Context, PageSize);
      file.SetFileName(Path("t.idx"));
      try {
        file.Open();
      } catch (const ETOLVANEngineError&) {
        // A refused open is a valid outcome, and there is nothing more to try on such a file.
        return;
      }
      ReadEverything(file, Fields);
      file.FreeAllBuffers();
      file.Close();
    }
    // The log is judged after the repair, so lines from the first pass must not remain in it.
    Log.clear();
    {
      TIndexFile file(Engine.Files(), nullptr, Context, PageSize);
      file.SetFileName(Path("t.idx"));
      try {
        file.Open();
        file.Repair(Fields, false);
        file.WriteHeader(false);
        file.WriteIndexDescriptors(false);
        file.Close();
      } catch (const ETOLVANEngineError&) {
        return;
      }
    }
    // A repair that reports something it cannot fix promises no sound file, so the final check is
    // left out.
    if (std::any_of(Log.begin(), Log.end(), [](const std::string& line) {
          return line.find("cannot be fixed") != std::string::npos;
        }))
      return;
    TIndexFile file(Engine.Files(), nullptr, Context, PageSize);
    file.SetFileName(Path("t.idx"));
    // An error code of 0 stands for no error; the log is printed to show what the repair did
    // before a failure.
    EXPECT_EQ(ErrorCodeOf([&] {
                file.Open();
                file.Verify(Fields);
              }),
              0)
        << ::testing::PrintToString(Log);
  }

  std::vector<TFieldDescriptor> Fields = CharAndIntegerFields();
};

TEST_F(IndexFileRobust, FlippedBytesOpenVerifyAndRepairSoundly) {
  const std::vector<uint8_t> good = CreateFile();
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(6174);
  for (int round = 0; round < 250; ++round) {
    std::vector<uint8_t> bytes = good;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < flips; ++i) {
      size_t at;
      // An even draw over the file would mostly hit unused descriptor slots, so header, used
      // slots, text index slot and pages get a quarter each.
      switch (random() % 4) {
        case 0: at = random() % TableHeaderSize; break;                              // header
        case 1: at = TableHeaderSize + random() % (5 * FieldDescriptorSize); break;  // used slots
        case 2: at = TableHeaderSize + 31 * FieldDescriptorSize + random() % 300; break;
        default:
          at = IndexDataOffset + random() % (bytes.size() - IndexDataOffset);
          break;  // pages
      }
      // The drawn byte may equal the old one, so a round can also exercise an undamaged file.
      bytes[at] = static_cast<uint8_t>(random());
    }
    Exercise(bytes);
  }
}

TEST_F(IndexFileRobust, CutFilesOpenOrAreRefused) {
  const std::vector<uint8_t> good = CreateFile();
  std::mt19937 random(3);
  for (int round = 0; round < 30; ++round) {
    // Odd rounds cut anywhere, also inside the header; even rounds keep header and descriptors
    // whole and cut among the pages. The remainder keeps the cut below the full size.
    const size_t cut = round % 2 ? random() % good.size()
                                 : IndexDataOffset + random() % (good.size() - IndexDataOffset);
    Exercise(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
  }
}

}  // namespace
}  // namespace tolvan
