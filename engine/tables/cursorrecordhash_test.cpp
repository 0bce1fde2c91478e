// A record read from a table file is checked against its stored hash: a bit
// changed on disk gives 8962 naming the table on every way of reading the
// record, never the changed data; sound records and tables read as before,
// and the verification still finds and the repair still mends the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

class CursorRecordHashTest : public CursorTest {
 protected:
  static constexpr int kRecords = 5;

  // "kinds" with records num 1..kRecords, all files closed.
  void Fixture() {
    auto cursor = KindsCursor();
    for (int32_t i = 1; i <= kRecords; ++i) {
      std::vector<uint8_t> record(cursor->GetRecordBufferLength());
      cursor->InitRecord(record);
      uint8_t bytes[4];
      PutLE32(bytes, static_cast<uint32_t>(i));
      cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
      cursor->AppendRecord(record);
    }
  }

  // Flips one bit of physical record `n`'s num value in the data file, as a
  // fault of the disk would, with no table open.
  void FlipNumBit(uint32_t n) {
    TDataTable& table = Db->OpenTable("kinds", "", true, false, false, false, false, false);
    const TDataFile& data = table.DataFile();
    const int64_t at = data.GetDataOffset() + int64_t{n - 1} * data.GetBlockSize() +
                       data.Fields()[kNum - 1].Offset + 1;
    Db->CloseTable(table, false, false, false, false);
    std::fstream file(Dir + "/kinds.dat", std::ios::in | std::ios::out | std::ios::binary);
    char byte = 0;
    file.seekg(at);
    file.read(&byte, 1);
    byte = static_cast<char>(byte ^ 0x04);
    file.seekp(at);
    file.write(&byte, 1);
    ASSERT_TRUE(file.good());
  }

  // The num of every record a walk of the cursor reads, in its order.
  static std::vector<int32_t> Nums(TDataCursor& cursor) {
    std::vector<int32_t> nums;
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) nums.push_back(Num(cursor, record));
    return nums;
  }
  static int32_t Num(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kNum, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
};

struct TReadWay {
  const char* name;
  bool physicalOrder;
  bool exclusive;
  // Reads records of the cursor (opened, at its start) up to the damaged
  // physical record 3.
  std::function<void(TDataCursor&)> read;
};

const TReadWay kReadWays[] = {
    {"physical order walk", true, false,
     [](TDataCursor& c) {
       std::vector<uint8_t> record(c.GetRecordBufferLength());
       while (c.GetNextRecord(record) == 0) {
       }
     }},
    {"index order walk", false, false,
     [](TDataCursor& c) {
       std::vector<uint8_t> record(c.GetRecordBufferLength());
       while (c.GetNextRecord(record) == 0) {
       }
     }},
    {"exclusive backward walk", false, true,
     [](TDataCursor& c) {
       std::vector<uint8_t> record(c.GetRecordBufferLength());
       c.SetToEnd();
       while (c.GetPriorRecord(record) == 0) {
       }
     }},
    {"record block", false, false,
     [](TDataCursor& c) {
       uint32_t count = 10;
       std::vector<uint8_t> records(size_t{count} * c.GetRecordBufferLength());
       std::vector<uint8_t> bookmarks(size_t{count} * c.GetBookmarkSize());
       c.ReadFirstRecordBlock(count, records, bookmarks);
     }},
};

TEST_F(CursorRecordHashTest, ARecordWhoseHashDoesNotMatchIsRefusedNamingTheTable) {
  Fixture();
  FlipNumBit(3);
  for (const TReadWay& way : kReadWays) {
    SCOPED_TRACE(way.name);
    auto cursor = NewCursor(*Db, "kinds");
    cursor->PhysicalOrder = way.physicalOrder;
    cursor->Exclusive = way.exclusive;
    cursor->Open();
    try {
      way.read(*cursor);
      ADD_FAILURE() << "the damaged record was read";
    } catch (const ETOLVANEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), TOLVAN_FILECORRUPT);
      EXPECT_NE(error.ErrorMessage().find("in the table 'kinds'"), std::string::npos)
          << error.ErrorMessage();
    }
  }
}

TEST_F(CursorRecordHashTest, SoundRecordsReadAsBeforeAroundADamagedOne) {
  Fixture();
  {
    auto cursor = OpenCursor(*Db, "kinds");
    // Read twice: the second walk takes the records the cache checked.
    EXPECT_EQ(Nums(*cursor), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Nums(*cursor), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  }
  FlipNumBit(3);
  auto cursor = OpenCursor(*Db, "kinds");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(Num(*cursor, record), 1);
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(Num(*cursor, record), 2);
  EXPECT_THROW(cursor->GetNextRecord(record), ETOLVANEngineError);
}

TEST_F(CursorRecordHashTest, VerificationFindsTheRecordAndTheRepairMakesItReadable) {
  Fixture();
  FlipNumBit(3);
  std::vector<std::string> log;
  {
    auto repair = NewCursor(*Db, "kinds");
    repair->Exclusive = true;
    repair->SetLogHandler([&](const std::string& line) { log.push_back(line); });
    repair->RepairTable(false, false, false, false);
  }
  bool found = false;
  for (const std::string& line : log)
    found = found || line.rfind("Checksum for physical record # 3 ", 0) == 0;
  EXPECT_TRUE(found);
  // The record reads again, with the changed value the verification
  // reported.
  auto cursor = OpenCursor(*Db, "kinds");
  const std::vector<int32_t> nums = Nums(*cursor);
  ASSERT_EQ(nums.size(), 5u);
  EXPECT_NE(nums[2], 3);
  EXPECT_EQ(nums[3], 4);
}

}  // namespace
}  // namespace tolvan
