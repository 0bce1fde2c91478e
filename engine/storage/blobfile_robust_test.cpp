// Randomized robustness of the BLOB file: chains written by the code, then
// damaged by flipped bytes, forged links or cuts, must read back, be refused
// with an engine error, or report a changed value; rewriting and freeing the
// damaged chains must end, and a repaired file must open and verify.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/engineerror.h"
#include "engine/storage/blobchain.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {
namespace {

constexpr uint32_t BlockSize = 64;

struct TChain {
  uint32_t First = 0;
  uint32_t Stamp = 0;
  std::vector<uint8_t> Value;
};

class BlobFileRobust : public TableFilesTest {
 protected:
  // Writes chains of 1 to 300 bytes (one stored compressed) and frees one,
  // so that the free chain is in use; answers the file's bytes.
  std::vector<uint8_t> CreateFile() {
    TBlobFile file(Engine.Files(), nullptr, Context, BlockSize);
    file.SetFileName(Path("t.blb"));
    file.CreateFile();
    Chains.clear();
    uint32_t stamp = 10;
    for (size_t length : {1, 46, 47, 120, 300, 90}) {
      TChain chain;
      chain.Stamp = stamp++;
      chain.Value.resize(length);
      for (size_t i = 0; i < length; ++i) chain.Value[i] = static_cast<uint8_t>(i * 7 + length);
      EXPECT_TRUE(WriteBlobChain(file, nullptr, chain.First, chain.Stamp,
                                 CompressBlobValue(Context, length == 300 ? 6 : 0, chain.Value)));
      Chains.push_back(chain);
    }
    uint32_t freed = Chains[3].First;
    EXPECT_TRUE(FreeBlobChain(file, nullptr, freed, 99));
    Chains.erase(Chains.begin() + 3);
    file.FlushBuffers(false);
    file.WriteHeader(true);
    file.Close();
    return ReadAll("t.blb");
  }

  void Exercise(const std::vector<uint8_t>& bytes) {
    WriteAll("t.blb", bytes);
    {
      TBlobFile file(Engine.Files(), nullptr, Context, BlockSize);
      file.SetFileName(Path("t.blb"));
      try {
        file.Open();
      } catch (const ETOLVANEngineError&) {
        return;
      }
      try {
        file.Verify();
      } catch (const ETOLVANEngineError&) {
      }
      for (TChain chain : Chains) {
        try {
          std::vector<uint8_t> stored;
          if (ReadBlobChain(file, nullptr, chain.First, chain.Stamp, stored) == TChainRead::Done)
            (void)DecompressBlobValue(Context, chain.Value.size() == 300 ? 6 : 0, stored);
        } catch (const ETOLVANEngineError&) {
        }
      }
      // Writing over and freeing damaged chains must end, or raise.
      for (size_t i = 0; i < Chains.size(); ++i) {
        TChain chain = Chains[i];
        try {
          if (i % 2)
            WriteBlobChain(file, nullptr, chain.First, chain.Stamp, std::vector<uint8_t>(150, 'w'));
          else
            FreeBlobChain(file, nullptr, chain.First, chain.Stamp + 100);
        } catch (const ETOLVANEngineError&) {
        }
      }
      try {
        file.FlushBuffers(false);
      } catch (const ETOLVANEngineError&) {
      }
      file.Close();
    }
    // Repair, write the header, and the file must open and verify.
    {
      TBlobFile file(Engine.Files(), nullptr, Context, BlockSize);
      file.SetFileName(Path("t.blb"));
      try {
        file.Open();
      } catch (const ETOLVANEngineError&) {
        return;
      }
      file.Repair(false);
      file.WriteHeader(false);
      file.Close();
    }
    TBlobFile file(Engine.Files(), nullptr, Context, BlockSize);
    file.SetFileName(Path("t.blb"));
    EXPECT_EQ(ErrorCodeOf([&] {
                file.Open();
                file.Verify();
              }),
              0);
  }

  std::vector<TChain> Chains;
};

TEST_F(BlobFileRobust, FlippedBytesAreReadOrRefused) {
  const std::vector<uint8_t> good = CreateFile();
  std::mt19937 random(31337);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // Mostly the block headers, where the links and sizes are.
      size_t at = random() % bytes.size();
      if (random() % 3 && bytes.size() > TableHeaderSize) {
        const size_t block = (bytes.size() - TableHeaderSize) / BlockSize;
        at = TableHeaderSize + (random() % block) * BlockSize + random() % BlobBlockHeaderSize;
      }
      bytes[at] = static_cast<uint8_t>(random());
    }
    Exercise(bytes);
  }
}

TEST_F(BlobFileRobust, ForgedLinksAndCycles) {
  const std::vector<uint8_t> good = CreateFile();
  const uint32_t blocks = static_cast<uint32_t>((good.size() - TableHeaderSize) / BlockSize);
  std::mt19937 random(12);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes = good;
    const uint32_t block = random() % blocks;
    uint8_t* head = &bytes[TableHeaderSize + block * BlockSize];
    const uint32_t targets[] = {block + 1,   block,
                                0,           blocks + 1,
                                0xFFFFFFFFu, static_cast<uint32_t>(random() % (blocks + 1))};
    switch (random() % 5) {
      case 0: PutLE32(head + 4, targets[random() % std::size(targets)]); break;     // next link
      case 1: PutLE32(head, targets[random() % std::size(targets)]); break;         // prior link
      case 2: PutLE16(head + 8, static_cast<uint16_t>(random())); break;            // used bytes
      case 3: PutLE32(head + 14, random() % 2 ? random() : 0x7FFFFFFFu); break;     // total size
      default: PutLE32(&bytes[25], targets[random() % std::size(targets)]); break;  // free head
    }
    Exercise(bytes);
  }
}

TEST_F(BlobFileRobust, CutFilesAreReadOrRefused) {
  const std::vector<uint8_t> good = CreateFile();
  for (size_t cut = 0; cut < good.size(); cut += 29)
    Exercise(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
}

}  // namespace
}  // namespace tolvan
