#include "engine/storage/indexfile.h"

#include <gtest/gtest.h>

#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {
namespace {

class IndexFileTest : public TableFilesTest {
 protected:
  std::unique_ptr<TIndexFile> Create() {
    auto file = std::make_unique<TIndexFile>(Engine.Files(), nullptr, Context, 1024);
    file->SetFileName(Path("t.idx"));
    file->CreateFile();
    return file;
  }
};

TEST_F(IndexFileTest, EmptyFileHoldsNoPages) {
  auto file = Create();
  file->WriteHeader(true);
  file->WriteIndexDescriptors(true);
  file->Close();
  auto bytes = ReadAll("t.idx");
  ASSERT_EQ(bytes.size(), 25088u);
  EXPECT_EQ(bytes[8], 6);
  EXPECT_EQ(GetLE32(&bytes[29]), 1u);
  EXPECT_EQ(GetLE32(&bytes[34]), 0u);
}

TEST_F(IndexFileTest, DroppingSecondaryIndexMovesLaterSlots) {
  auto file = Create();
  for (int i = 1; i <= 3; ++i) {
    TIndexDescriptor d = DefaultPrimaryIndex();
    d.Name = "ix" + std::to_string(i);
    uint8_t slot = file->AddIndexDescriptor(d);
    file->SetRootPage(slot, 10u * i);
    file->SetDataRootPage(slot, 100u * i);
  }
  file->DeleteIndexDescriptor(1, true);
  EXPECT_EQ(file->GetIndexCount(), 2);
  EXPECT_EQ(file->GetIndexDescriptor(1).Name, "ix2");
  EXPECT_EQ(file->GetIndexDescriptor(2).Name, "ix3");
  EXPECT_EQ(file->GetRootPage(1), 20u);
  EXPECT_EQ(file->GetDataRootPage(2), 300u);
  EXPECT_EQ(file->GetRootPage(3), 0u);
  // Through the disk and back.
  file->WriteHeader(true);
  file->WriteIndexDescriptors(false);
  file->Close();
  TIndexFile reopened(Engine.Files(), nullptr, Context, 1024);
  reopened.SetFileName(Path("t.idx"));
  reopened.Open();
  EXPECT_EQ(reopened.GetIndexDescriptor(2).Name, "ix3");
  EXPECT_EQ(reopened.GetRootPage(2), 30u);
}

TEST_F(IndexFileTest, PagesRoundTripAndBadPagesRaise) {
  auto file = Create();
  TIndexDescriptor d = DefaultPrimaryIndex();
  d.Name = "ix";
  d.Compression = 3;
  d.Unique = 0;
  d.KeySize = 9;
  uint8_t slot = file->AddIndexDescriptor(d);
  TPage* page = static_cast<TPage*>(file->NewBlock(slot));
  page->SetPageKind(PAGE_ROOTLEAF);
  uint8_t key[9] = {1, 0x80, 0, 0, 5, 0, 0, 0, 7};
  size_t pos = 0;
  page->InsertSlot(pos, key);
  page->SetSlotLink(pos, 3);
  page->UpdateCompression(pos, true);
  page->SetDirty(true);
  file->ReleaseBuffer(page);
  file->FlushBuffers(false);
  file->FreeAllBuffers();
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, slot, 1, false, 0, b));
  auto* back = static_cast<TPage*>(b);
  EXPECT_EQ(back->GetKeyCount(), 1);
  EXPECT_EQ(back->GetSlotLink(1), 3u);
  EXPECT_EQ(std::vector<uint8_t>(back->GetSlotKey(1), back->GetSlotKey(1) + 9),
            std::vector<uint8_t>(key, key + 9));
  file->ReleaseBuffer(b);
  file->WriteHeader(true);
  file->WriteIndexDescriptors(true);
  file->Close();

  auto image = ReadAll("t.idx");
  PutLE16(&image[25088 + 1], 500);  // key count beyond the page
  WriteAll("t.idx", image);
  TIndexFile reopened(Engine.Files(), nullptr, Context, 1024);
  reopened.SetFileName(Path("t.idx"));
  reopened.Open();
  try {
    reopened.GetBuffer(nullptr, slot, 1, false, 0, b);
    FAIL() << "expected 8965";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 8965);
  }
}

}  // namespace
}  // namespace tolvan
