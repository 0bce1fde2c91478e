/*
 * Checks the block chains that hold values in a BLOB file, in memory and after the file is closed
 * and reopened. Values go in through WriteBlobChain under a stamp and come back through
 * ReadBlobChain, while single blocks are fetched by number to look at or damage their links and
 * sizes. Tests that patch bytes on disk close the file first, then open a second TBlobFile on the
 * same path. The expected sizes rest on a 512-byte file header and 18 header bytes in each block.
 */
#include "engine/storage/blobfile.h"

#include <gtest/gtest.h>

#include <numeric>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/blobchain.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {
namespace {

class BlobFileTest : public TableFilesTest {
 protected:
  std::unique_ptr<TBlobFile> Create(uint32_t blockSize = 512) {
    auto file = std::make_unique<TBlobFile>(Engine.Files(), nullptr, Context, blockSize);
    file->SetFileName(Path("t.blb"));
    file->CreateFile();
    return file;
  }
  // The block comes back held, so the caller gives it up with ReleaseBuffer, also after changing
  // its fields.
  TBlock* Block(TBlobFile& file, uint32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, 0, n, false, 0, b));
    return static_cast<TBlock*>(b);
  }
  // The count wraps after 255, so Bytes(1000, 1) runs 1 to 255, then 0, 1 and on.
  static std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), seed);
    return v;
  }
};

TEST_F(BlobFileTest, ValueFillsBlocksInOrder) {
  auto file = Create();
  uint32_t first = 0;
  auto value = Bytes(1000, 1);
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, first, 42, value));
  EXPECT_EQ(first, 1u);
  // A 512-byte block has 512 - 18 = 494 bytes for data, so 1000 bytes make 494 + 494 + 12.
  uint16_t used[] = {494, 494, 12};
  // The first block alone carries the size of the whole value.
  uint32_t total[] = {1000, 0, 0};
  for (uint32_t n = 1; n <= 3; ++n) {
    TBlock* b = Block(*file, n);
    EXPECT_EQ(b->GetUsedBytes(), used[n - 1]);
    EXPECT_EQ(b->GetBlobSize(), total[n - 1]);
    EXPECT_EQ(b->GetBlobStamp(), 42u);
    // Block numbers start at 1, so a prior link of 0 marks the first block and a next link of 0
    // the last.
    EXPECT_EQ(b->GetPriorBlock(), n - 1);
    EXPECT_EQ(b->GetNextBlock(), n < 3 ? n + 1 : 0);
    file->ReleaseBuffer(b);
  }
  // Through the disk and back.
  file->FlushBuffers(false);
  file->WriteHeader(true);
  file->Close();
  TBlobFile reopened(Engine.Files(), nullptr, Context, 512);
  reopened.SetFileName(Path("t.blb"));
  reopened.Open();
  std::vector<uint8_t> back;
  EXPECT_EQ(ReadBlobChain(reopened, nullptr, first, 42, back), TChainRead::Done);
  EXPECT_EQ(back, value);
  // A stamp other than the stored 42 gives the answer Changed, not an engine error.
  EXPECT_EQ(ReadBlobChain(reopened, nullptr, first, 43, back), TChainRead::Changed);
}

TEST_F(BlobFileTest, EncryptedFileIsEncipheredWhole) {
  auto crypto = Engine.InitCrypto(MD5OfString("secret").data(), 16);
  // Set before Create, so that header and blocks are written under the key; the reopened file is
  // built from the same Context.
  Context.Crypto = crypto.get();
  auto file = Create(64);
  uint32_t first = 0;
  std::vector<uint8_t> value(100, 'x');
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, first, 3, value));
  file->FlushBuffers(false);
  file->WriteHeader(true);
  // Taken while the file is open, as the plain form to hold against the first bytes on disk.
  auto plainHeader = file->GetHeader();
  file->Close();

  auto bytes = ReadAll("t.blb");
  // 100 bytes at 46 a block take 46 + 46 + 8, three blocks; enciphering adds nothing to the
  // length.
  ASSERT_EQ(bytes.size(), 512u + 3 * 64);
  EXPECT_FALSE(std::equal(plainHeader.begin(), plainHeader.end(), bytes.begin()));
  // Even the last block holds eight x's, so a single block left plain would be found.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("xxxxxxxx"), std::string::npos);

  TBlobFile reopened(Engine.Files(), nullptr, Context, 64);
  reopened.SetFileName(Path("t.blb"));
  reopened.Open();
  std::vector<uint8_t> back;
  EXPECT_EQ(ReadBlobChain(reopened, nullptr, first, 3, back), TChainRead::Done);
  EXPECT_EQ(back, value);
}

TEST_F(BlobFileTest, CompressedFieldsStoreTheCompressedForm) {
  auto file = Create(64);
  std::vector<uint8_t> value(5000, 'a');
  auto stored = CompressBlobValue(Context, 6, value);
  EXPECT_LT(stored.size(), 200u);
  EXPECT_EQ(CompressBlobValue(Context, 0, value), value);
  uint32_t first = 0;
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, first, 5, stored));
  TBlock* b = Block(*file, first);
  EXPECT_EQ(b->GetBlobSize(), stored.size());  // the total is the compressed size
  file->ReleaseBuffer(b);
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadBlobChain(*file, nullptr, first, 5, back), TChainRead::Done);
  EXPECT_EQ(DecompressBlobValue(Context, 6, back), value);
  // Bytes that are no compressed stream raise an error rather than come back as a value.
  EXPECT_EQ(ErrorCodeOf([&] { DecompressBlobValue(Context, 6, {1, 2, 3, 4}); }), TOLVAN_UNCOMPRESS);
}

TEST_F(BlobFileTest, FreeChainIsLastInFirstOut) {
  auto file = Create();
  for (int i = 0; i < 10; ++i) {
    TBlock* b = nullptr;
    ASSERT_TRUE(file->AllocBlock(nullptr, b));
    file->ReleaseBuffer(b);
  }
  // Freeing 7 and then 9 puts 9 at the head with its next link on 7, so the next allocation takes
  // 9 and leaves 7 as head.
  for (uint32_t n : {7u, 9u}) {
    TBlock* b = Block(*file, n);
    file->FreeBlock(*b);
    file->ReleaseBuffer(b);
  }
  EXPECT_EQ(file->GetFreeBlock(), 9u);
  TBlock* b = Block(*file, 9);
  EXPECT_EQ(b->GetNextBlock(), 7u);
  file->ReleaseBuffer(b);
  ASSERT_TRUE(file->AllocBlock(nullptr, b));
  EXPECT_EQ(b->BlockNumber(), 9u);
  file->ReleaseBuffer(b);
  EXPECT_EQ(file->GetFreeBlock(), 7u);
}

TEST_F(BlobFileTest, ShrinkingFreesTheTailWithTheNewStamp) {
  auto file = Create(64);  // 46 data bytes per block
  uint32_t first = 0;
  // 230 bytes fill blocks 1 to 5 exactly; the 92 bytes written next need two, which leaves 3, 4
  // and 5 over.
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, first, 1, Bytes(5 * 46, 0)));
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, first, 2, Bytes(2 * 46, 9)));
  // The surplus is freed from block 3 on, each block becoming the new head, so the chain reads 5,
  // 4, 3.
  EXPECT_EQ(file->GetFreeBlock(), 5u);
  std::vector<uint32_t> freed;
  for (uint32_t n = file->GetFreeBlock(); n;) {
    TBlock* b = Block(*file, n);
    freed.push_back(n);
    EXPECT_EQ(b->GetBlobStamp(), 2u);
    n = b->GetNextBlock();
    file->ReleaseBuffer(b);
  }
  EXPECT_EQ(freed, (std::vector<uint32_t>{5, 4, 3}));
  std::vector<uint8_t> back;
  EXPECT_EQ(ReadBlobChain(*file, nullptr, first, 2, back), TChainRead::Done);
  EXPECT_EQ(back, Bytes(2 * 46, 9));
}

TEST_F(BlobFileTest, DamagedChainsAreRefused) {
  auto file = Create(64);
  uint32_t first = 0;
  // The value lies in blocks 1 to 3 as 46 + 46 + 8 bytes. The damage below is done to the blocks
  // through the open file, each step on top of the one before.
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, first, 1, Bytes(100, 0)));
  std::vector<uint8_t> back;
  TBlock* b = Block(*file, 2);
  b->SetNextBlock(0);  // the chain ends early
  file->ReleaseBuffer(b);
  // Blocks 1 and 2 give 92 of the 100 bytes the first block promises, so the chain ends too soon.
  EXPECT_EQ(ErrorCodeOf([&] { ReadBlobChain(*file, nullptr, first, 1, back); }), TOLVAN_ENDOFBLOB);
  b = Block(*file, 2);
  b->SetNextBlock(77);  // a link outside the file
  file->ReleaseBuffer(b);
  EXPECT_EQ(ErrorCodeOf([&] { ReadBlobChain(*file, nullptr, first, 1, back); }),
            TOLVAN_MEMOCORRUPT);
  b = Block(*file, 1);
  b->SetBlobSize(0xFFFFFFF0);  // more than the file can hold
  file->ReleaseBuffer(b);
  EXPECT_EQ(ErrorCodeOf([&] { ReadBlobChain(*file, nullptr, first, 1, back); }),
            TOLVAN_MEMOCORRUPT);
  b = Block(*file, 1);
  uint8_t buf[64];
  // Data positions run from 0 to 45: 40 + 10 = 50 goes past them, and so does a length of 47 from
  // 0.
  EXPECT_EQ(ErrorCodeOf([&] { b->ReadData(40, 10, buf); }), TOLVAN_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { b->WriteData(40, 10, buf); }), TOLVAN_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { b->WriteData(0, 47, buf); }), TOLVAN_INVALIDBLOBLEN);
  file->ReleaseBuffer(b);
}

// A header that claims 0x7FFFFFFF blocks does not make a first block's total
// size of 0xFFFFFFF0 believable: the file's real size caps it, before any
// memory is taken for the value.
TEST_F(BlobFileTest, TotalSizeIsCappedByTheRealFileSize) {
  auto file = Create(64);
  uint32_t first = 0;
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, first, 1, Bytes(100, 0)));
  file->FlushBuffers(false);
  file->WriteHeader(true);
  file->Close();
  auto bytes = ReadAll("t.blb");
  PutLE32(&bytes[29], 0x7FFFFFFF);        // next new block
  PutLE32(&bytes[512 + 14], 0xFFFFFFF0);  // block 1's total size
  WriteAll("t.blb", bytes);
  TBlobFile damaged(Engine.Files(), nullptr, Context, 64);
  damaged.SetFileName(Path("t.blb"));
  // The forged block count does not keep the file from opening; the refusal comes with the read.
  damaged.Open();
  std::vector<uint8_t> back;
  EXPECT_EQ(ErrorCodeOf([&] { ReadBlobChain(damaged, nullptr, first, 1, back); }),
            TOLVAN_MEMOCORRUPT);
}

// Freed blocks carry no total size; a free-chain head that does is the first
// block of a live value named by a damaged header, and is not handed out.
TEST_F(BlobFileTest, FreeHeadNamingALiveValueIsRefused) {
  auto file = Create(64);
  uint32_t kept = 0, dropped = 0;
  // The kept value takes blocks 1 to 3, so the dropped one gets block 4.
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, kept, 1, Bytes(100, 0)));
  ASSERT_TRUE(WriteBlobChain(*file, nullptr, dropped, 2, Bytes(40, 5)));  // one block
  const uint32_t droppedFirst = dropped;
  ASSERT_TRUE(FreeBlobChain(*file, nullptr, dropped, 3));
  EXPECT_EQ(file->GetFreeBlock(), droppedFirst);
  TBlock* b = Block(*file, droppedFirst);
  EXPECT_EQ(b->GetBlobSize(), 0u);
  file->ReleaseBuffer(b);

  file->SetFreeBlock(kept);  // the damage
  EXPECT_EQ(ErrorCodeOf([&] {
              TBlock* taken = nullptr;
              file->AllocBlock(nullptr, taken);
            }),
            TOLVAN_MEMOCORRUPT);
  // The refused allocation must leave the live value whole.
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadBlobChain(*file, nullptr, kept, 1, back), TChainRead::Done);
  EXPECT_EQ(back, Bytes(100, 0));

  // With the true head back, allocation works again and hands out the freed block.
  file->SetFreeBlock(droppedFirst);
  ASSERT_TRUE(file->AllocBlock(nullptr, b));
  EXPECT_EQ(b->BlockNumber(), droppedFirst);
  file->ReleaseBuffer(b);
}

// Block sizes run from 64 to 65536: the largest still counts its used bytes
// in 16 bits and carries a value over several blocks.
TEST_F(BlobFileTest, BlockSizesAtTheirLimits) {
  for (uint32_t size : {63u, 65537u, 0u, 0xFFFFFFFFu}) {
    // The constructor itself checks the size, before any file is named or created.
    EXPECT_EQ(ErrorCodeOf([&] { TBlobFile file(Engine.Files(), nullptr, Context, size); }),
              TOLVAN_HEADERCORRUPT)
        << size;
  }
  for (uint32_t size : {64u, 65536u}) {
    SCOPED_TRACE(size);
    auto file = Create(size);
    const uint32_t perBlock = size - BlobBlockHeaderSize;
    // Two full blocks and 7 bytes over: 99 bytes at block size 64 and 131043 at 65536, three
    // blocks either way.
    const auto value = Bytes(2 * perBlock + 7, 3);
    uint32_t first = 0;
    ASSERT_TRUE(WriteBlobChain(*file, nullptr, first, 9, value));
    TBlock* b = Block(*file, first);
    EXPECT_EQ(b->GetUsedBytes(), perBlock);
    file->ReleaseBuffer(b);
    file->FlushBuffers(false);
    file->WriteHeader(true);
    file->Close();
    EXPECT_EQ(ReadAll("t.blb").size(), 512u + 3 * size);
    TBlobFile reopened(Engine.Files(), nullptr, Context, size);
    reopened.SetFileName(Path("t.blb"));
    reopened.Open();
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadBlobChain(reopened, nullptr, first, 9, back), TChainRead::Done);
    EXPECT_EQ(back, value);
  }
}

// Version 6 is the only one read: older files are refused as old (12035),
// newer ones and foreign signatures as not valid (12036).
TEST_F(BlobFileTest, VersionBoundary) {
  auto file = Create(64);
  file->WriteHeader(true);
  file->Close();
  const auto good = ReadAll("t.blb");
  // Code is the error that Open is to raise, with 0 for none.
  struct TVersionCase {
    size_t Offset;
    uint8_t Byte;
    uint16_t Code;
  };
  for (const TVersionCase& c :
       {TVersionCase{8, 0, TOLVAN_OLDVERSION}, TVersionCase{8, 5, TOLVAN_OLDVERSION},
        TVersionCase{8, 6, 0}, TVersionCase{8, 7, TOLVAN_BADSIGNATURE},
        TVersionCase{8, 255, TOLVAN_BADSIGNATURE}, TVersionCase{9, 0x5A, TOLVAN_BADSIGNATURE}}) {
    SCOPED_TRACE("byte " + std::to_string(c.Offset) + " = " + std::to_string(c.Byte));
    // Each case changes one byte of a fresh copy, so no damage carries over to the next.
    auto bytes = good;
    bytes[c.Offset] = c.Byte;
    WriteAll("t.blb", bytes);
    TBlobFile reopened(Engine.Files(), nullptr, Context, 64);
    reopened.SetFileName(Path("t.blb"));
    EXPECT_EQ(ErrorCodeOf([&] { reopened.Open(); }), c.Code);
  }
}

TEST_F(BlobFileTest, RepairCutsPartialBlock) {
  auto file = Create(64);
  for (int i = 0; i < 2; ++i) {
    TBlock* b = nullptr;
    ASSERT_TRUE(file->AllocBlock(nullptr, b));
    file->ReleaseBuffer(b);
  }
  file->FlushBuffers(false);
  file->WriteHeader(true);
  file->Close();
  auto image = ReadAll("t.blb");
  // Half a block, 32 bytes, follows the two whole ones.
  image.resize(512 + 64 * 2 + 32);
  PutLE32(&image[25], 5);  // free head past the end
  WriteAll("t.blb", image);
  TBlobFile reopened(Engine.Files(), nullptr, Context, 64);
  reopened.SetFileName(Path("t.blb"));
  reopened.Open();
  // Open lets this damage through; Verify is what reports it.
  EXPECT_EQ(ErrorCodeOf([&] { reopened.Verify(); }), TOLVAN_HEADERCORRUPT);
  // Repair answers false here, where it had something to fix, and logs one message for each fix.
  EXPECT_FALSE(reopened.Repair(false));
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "BLOB blocks not aligned on even block size boundaries, error fixed",
                     "Invalid free BLOB block pointer in header, error fixed"}));
  // The half block is cut off, not filled up to a third one.
  EXPECT_EQ(reopened.GetFileSize(), 512 + 128);
  EXPECT_EQ(reopened.GetBlockCount(), 2u);
}

}  // namespace
}  // namespace tolvan
