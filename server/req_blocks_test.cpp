// Record block requests over a socket: blocks read to the end, counts the
// frame cannot carry, and records added and deleted through blocks.
#include <gtest/gtest.h>

#include "engine/base/errorcodes.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

// Reply of a block read: result, state, count read, records, bookmarks.
constexpr size_t kCountItem = 1 + kStateItems;

class BlockRequestTest : public DataServerTest {
 protected:
  void Open(int rows) {
    AddRows(rows);
    C = Login();
    Cur = C->Cursor(C->OpenDatabase("Data"));
    ASSERT_NE(Cur, 0u);
  }
  TDataReply Read(uint16_t code, uint32_t wanted) {
    return C->Call(code, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      w.WriteU32(wanted);
    });
  }

  std::unique_ptr<TDataClient> C;
  uint32_t Cur = 0;
};

TEST_F(BlockRequestTest, ABlockReadNearTheEndReportsTheCountRead) {
  Open(8);
  ASSERT_EQ(Read(REQUEST_READFIRSTRECORDBLOCK, 5).U32(kCountItem), 5u);
  auto reply = Read(REQUEST_READNEXTRECORDBLOCK, 50);
  ASSERT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.U16(0), TOLVAN_EOF);
  ASSERT_EQ(reply.U32(kCountItem), 3u);
  EXPECT_EQ(reply.Items[kCountItem + 1].size(), 3u * RecordSize());
  EXPECT_EQ(reply.Items[kCountItem + 2].size(), 3u * KeySize());
  std::vector<uint8_t> last(reply.Items[kCountItem + 1].end() - RecordSize(),
                            reply.Items[kCountItem + 1].end());
  EXPECT_EQ(NumOf(last), 8);
}

TEST_F(BlockRequestTest, HugeCountsAreBoundedByTheFrameOrRefused) {
  Open(3);
  // A read asks the engine for no more than a reply can carry.
  auto reply = Read(REQUEST_READFIRSTRECORDBLOCK, 0x80000000u);
  ASSERT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.U32(kCountItem), 3u);
  // A block the client sends must hold what its count says.
  auto refused = C->Call(1360, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    w.WriteU32(0x80000000u);
    w.WriteItem(nullptr, 0);
    w.WriteItem(nullptr, 0);
  });
  EXPECT_EQ(refused.Code, TOLVAN_UNCOMPRESS);
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(BlockRequestTest, RecordsAreAddedAndDeletedThroughBlocks) {
  Open(2);
  auto added = C->Call(1340, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    auto record = Record("", 0);
    std::vector<uint8_t> bookmark(KeySize());
    w.WriteItem(record.data(), record.size());
    w.WriteItem(bookmark.data(), bookmark.size());
    const auto values = Record("blocky", 42);
    for (int32_t field : {1, 2}) {
      const auto item = FieldItem(values, field);
      w.WriteItem(item.data(), item.size());
    }
  });
  ASSERT_EQ(added.Code, 0) << added.Text(5);
  EXPECT_EQ(added.U32(kStateItems), 1u);
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2, 42}));

  auto block = Read(REQUEST_READFIRSTRECORDBLOCK, 2);
  ASSERT_EQ(block.U32(kCountItem), 2u);
  auto deleted = C->Call(1360, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    w.WriteU32(2);
    w.WriteItem(block.Items[kCountItem + 1].data(), block.Items[kCountItem + 1].size());
    w.WriteItem(block.Items[kCountItem + 2].data(), block.Items[kCountItem + 2].size());
  });
  ASSERT_EQ(deleted.Code, 0);
  EXPECT_EQ(deleted.U32(kStateItems), 2u);
  EXPECT_EQ(deleted.Count(), kStateItems + 2);
  EXPECT_EQ(Nums(), (std::vector<int32_t>{42}));
}

}  // namespace
}  // namespace tolvan
