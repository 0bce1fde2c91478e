#include "engine/storage/datafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/os.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

class DataFileTest : public TableFilesTest {
 protected:
  // Creates "t.dat" with `count` records and answers their images.
  std::vector<std::vector<uint8_t>> CreateTable(int count, bool encrypted = false) {
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.CreateFile();
    file.SetTableInfo(0, 1, 2, 0, 512, 4096, "payroll", encrypted, MD5OfString("secret"));
    file.SetFieldDescriptors(CharAndIntegerFields());
    std::vector<std::vector<uint8_t>> images;
    for (int i = 0; i < count; ++i) {
      TRecord* r = nullptr;
      EXPECT_TRUE(file.AllocRecord(nullptr, r));
      PutStringValue(file.Fields()[0], r->Data(), r->Size(), "row  " + std::to_string(i));
      uint8_t v[4];
      PutLE32(v, static_cast<uint32_t>(1000 + i));
      PutRawValue(file.Fields()[1], r->Data(), r->Size(), v);
      r->SetRecordID(file.NewRecordID());
      r->SetRecordHash(CalcRecordHash(r->Data(), r->Size(), file.Fields()));
      file.IncRecordCount();
      images.emplace_back(r->Data(), r->Data() + r->Size());
      file.ReleaseBuffer(r);
    }
    file.FlushBuffers(false);
    file.WriteFieldDescriptors();
    file.WriteHeader(true);
    file.Close();
    return images;
  }

  uint16_t OpenError() {
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    return ErrorCodeOf([&] { file.Open(); });
  }

  void Patch(size_t offset, std::vector<uint8_t> bytes) {
    auto image = ReadAll("t.dat");
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(offset));
    WriteAll("t.dat", image);
  }
};

TEST_F(DataFileTest, RecordLayoutOfCharAndInteger) {
  auto fields = CharAndIntegerFields();
  EXPECT_EQ(fields[1].Offset, 37);
  EXPECT_EQ(CalcRecordLength(fields), 48u);
}

TEST_F(DataFileTest, WritesGoldenHeaderAndReadsRecordsBack) {
  auto images = CreateTable(3);
  auto bytes = ReadAll("t.dat");
  ASSERT_EQ(bytes.size(), 512u + 2 * 768 + 3 * 48);

  std::vector<uint8_t> golden(512, 0);
  golden[0] = 1;  // one header write
  golden[8] = 6;
  const TDigest& digest = Engine.SignatureDigest();
  std::copy(digest.begin(), digest.end(), golden.begin() + 9);
  golden[29] = 4;   // next physical record
  golden[33] = 3;   // last record ID
  golden[41] = 3;   // record count
  golden[45] = 48;  // record length
  golden[47] = 2;   // fields
  PutLE32(&golden[51], 512);
  PutLE32(&golden[59], 4096);
  PutLEDouble(&golden[63], 45000.5 - 693594);
  golden[71] = 7;
  std::memcpy(&golden[72], "payroll", 7);
  TDigest password = MD5OfString("secret");
  std::copy(password.begin(), password.end(), golden.begin() + 173);
  golden[193] = 1;
  golden[195] = 2;
  golden[197] = 1;  // the writer's changed flag, as it stood
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512), golden);

  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  EXPECT_EQ(file.Fields(), CharAndIntegerFields());
  EXPECT_DOUBLE_EQ(file.GetLastUpdated(), 45000.5);
  for (uint32_t n = 1; n <= 3; ++n) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b));
    EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + 48), images[n - 1]);
    file.ReleaseBuffer(b);
  }
  // CHAR keeps trailing spaces inside the text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(images[0].data() + 26)), "row  0");
}

TEST_F(DataFileTest, EncryptedTableKeepsHeaderPlain) {
  auto crypto = Engine.InitCrypto(MD5OfString("secret").data(), 16);
  Context.Crypto = crypto.get();
  auto images = CreateTable(2, true);
  auto bytes = ReadAll("t.dat");
  EXPECT_EQ(bytes[8], 6);
  EXPECT_EQ(std::string(bytes.begin() + 72, bytes.begin() + 79), "payroll");
  std::string area(bytes.begin() + 512, bytes.end());
  EXPECT_EQ(area.find("name"), std::string::npos);
  EXPECT_EQ(area.find("row"), std::string::npos);

  Context.Crypto = nullptr;
  TDigest asked{};
  Context.ResolvePassword = [&](const TDigest& d) {
    asked = d;
    return crypto.get();
  };
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  EXPECT_EQ(asked, MD5OfString("secret"));
  EXPECT_EQ(file.Fields()[0].Name, "name");
  TBuffer* b = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, 2, false, 0, b));
  EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + 48), images[1]);
  file.ReleaseBuffer(b);
}

TEST_F(DataFileTest, OpenRefusesBadHeaders) {
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    uint16_t code;
  } cases[] = {
      {"version 5", 8, {5}, TOLVAN_OLDVERSION},
      {"version 7", 8, {7}, TOLVAN_BADSIGNATURE},
      {"unknown digest", 9, {1, 2, 3}, TOLVAN_BADSIGNATURE},
      {"1025 fields", 47, {0x01, 0x04}, TOLVAN_HEADERCORRUPT},
      {"record length 4", 45, {4, 0}, TOLVAN_HEADERCORRUPT},
      {"index page size 100", 59, {100, 0, 0, 0}, TOLVAN_HEADERCORRUPT},
      {"BLOB block size 32", 49, {1, 0, 32, 0, 0, 0}, TOLVAN_HEADERCORRUPT},
      {"BLOB block size 63", 49, {1, 0, 63, 0, 0, 0}, TOLVAN_HEADERCORRUPT},
      {"BLOB block size 65537", 49, {1, 0, 1, 0, 1, 0}, TOLVAN_HEADERCORRUPT},
      {"slot past the record", 512 + 768 + 172, {45, 0}, TOLVAN_HEADERCORRUPT},
      {"wrong physical size", 512 + 169, {200, 0}, TOLVAN_HEADERCORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CreateTable(1);
    Patch(c.offset, c.bytes);
    EXPECT_EQ(OpenError(), c.code);
  }
  // A file cut inside the descriptors is a read error, not a crash.
  CreateTable(1);
  auto image = ReadAll("t.dat");
  image.resize(600);
  WriteAll("t.dat", image);
  EXPECT_EQ(OpenError(), TOLVAN_READERR);
}

TEST_F(DataFileTest, RecordShorterThanItsHeaderIsRefused) {
  // A record must hold status, link, record ID and hash (25 bytes) even in a
  // table without fields.
  CreateTable(1);
  Patch(45, {16, 0, 0, 0});  // record length 16, no fields
  EXPECT_EQ(OpenError(), TOLVAN_HEADERCORRUPT);

  // The table repair opens without the layout checks; the record header is
  // still never read or written past the record.
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.OpenFile(false);
  TBuffer* b = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, 1, false, 0, b));
  auto& record = static_cast<TRecord&>(*b);
  EXPECT_EQ(ErrorCodeOf([&] { record.GetRecordHash(); }), TOLVAN_FILECORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { record.SetRecordHash(TDigest{}); }), TOLVAN_FILECORRUPT);
  file.ReleaseBuffer(b);
}

TEST_F(DataFileTest, BuiltInSignatureIsAlwaysAccepted) {
  CreateTable(1);  // written with the default signature
  Engine.SetSignature("OtherSign!");
  EXPECT_EQ(OpenError(), 0);
}

TEST_F(DataFileTest, CorruptFreeChainHeadIsRefused) {
  CreateTable(2);
  Patch(25, {2, 0, 0, 0});  // the head names a live record
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  TRecord* r = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { file.AllocRecord(nullptr, r); }), TOLVAN_FILECORRUPT);
}

TEST_F(DataFileTest, FreeChainIsLastInFirstOut) {
  CreateTable(3);
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  for (uint32_t n : {1u, 3u}) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, 0, b));
    file.FreeRecord(*static_cast<TRecord*>(b));
    file.ReleaseBuffer(b);
  }
  TRecord* r = nullptr;
  ASSERT_TRUE(file.AllocRecord(nullptr, r));
  EXPECT_EQ(r->BlockNumber(), 3u);
  file.ReleaseBuffer(r);
  EXPECT_EQ(file.GetNextFreeRecord(), 1u);
}

// A stand-in for the cursor that tells the data file how far it reads.
struct TFixedReadAhead : IReadAheadSource {
  uint32_t Count = 0;
  uint32_t GetReadAheadCount() const override { return Count; }
};

// A forward read takes as many records as the attached cursor is about to
// visit, one without a cursor, never more than the read-ahead limit.
TEST_F(DataFileTest, ForwardReadTakesTheCursorsReadAheadCount) {
  CreateTable(20);
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  TFixedReadAhead cursor;
  struct TReadCase {
    bool Attached;
    uint32_t Asked;
    uint32_t Cached;
  };
  const uint32_t limit = file.GetReadAheadLimit();
  ASSERT_GE(limit, 20u);
  for (const TReadCase& c : {TReadCase{false, 9, 1}, TReadCase{true, 5, 5}, TReadCase{true, 0, 1},
                             TReadCase{true, 1000, 20}}) {
    SCOPED_TRACE(std::to_string(c.Asked) + (c.Attached ? " attached" : " none"));
    file.FreeAllBuffers();
    cursor.Count = c.Asked;
    std::optional<TReadAheadScope> scope;
    if (c.Attached) scope.emplace(file, &cursor);
    const uint32_t expected = c.Attached ? std::min(std::max(c.Asked, 1u), limit) : 1;
    EXPECT_EQ(file.GetReadAheadCount(nullptr, TBufferedFile::kForward), expected);
    TBuffer* b = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, 1, true, TBufferedFile::kForward, b));
    file.ReleaseBuffer(b);
    EXPECT_EQ(file.BufferCount(), c.Cached);
    for (uint32_t n = 1; n <= c.Cached; ++n) EXPECT_NE(file.CachedBuffer(n), nullptr) << n;
  }
  EXPECT_EQ(file.ReadAheadSource(), nullptr);
}

// The read-ahead limit is half the cache limit in whole groups of the buffer
// list, so that a scan's next run can take the buffers of the run before it
// a group at a time; a cache of fewer than two groups reads half of it.
TEST_F(DataFileTest, ReadAheadLimitIsHalfTheCacheInWholeGroups) {
  CreateTable(1);
  static_assert(TBufferTable::kGroupSize == 16);
  struct TLimitCase {
    int32_t Buffers;
    uint32_t ReadAhead;
  };
  for (const TLimitCase& c : {TLimitCase{1, 1}, TLimitCase{4, 2}, TLimitCase{31, 15},
                              TLimitCase{32, 16}, TLimitCase{63, 16}, TLimitCase{100, 48}}) {
    SCOPED_TRACE(std::to_string(c.Buffers) + " buffers");
    Engine.ChangeSettings([&](TEngineSettings& s) { s.MaxTableDataBufferCount = c.Buffers; });
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.Open();
    file.ResetLimits();
    ASSERT_EQ(file.CacheLimit(), static_cast<uint32_t>(c.Buffers));
    EXPECT_EQ(file.GetReadAheadLimit(), c.ReadAhead);
  }
}

// A table neither exclusive nor in a transaction (no owner): a forward read
// whose read-ahead reaches records appended in the cache and not yet written
// reads what the disk holds and leaves the appended records as they are,
// plain and encrypted alike.
TEST_F(DataFileTest, ReadAheadAcrossAppendedRecordsNotYetWritten) {
  auto crypto = Engine.InitCrypto(MD5OfString("secret").data(), 16);
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    Context.Crypto = encrypted ? crypto.get() : nullptr;
    auto images = CreateTable(20, encrypted);
    Context.Crypto = nullptr;
    Context.ResolvePassword = [&](const TDigest&) { return crypto.get(); };
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.Open();
    std::vector<std::vector<uint8_t>> appended;
    for (int i = 0; i < 2; ++i) {
      TRecord* r = nullptr;
      ASSERT_TRUE(file.AllocRecord(nullptr, r));
      r->SetRecordID(file.NewRecordID());
      appended.emplace_back(r->Data(), r->Data() + r->Size());
      file.ReleaseBuffer(r);
    }
    ASSERT_EQ(file.GetBlockCount(), 22u);

    TFixedReadAhead cursor;
    cursor.Count = 8;
    TReadAheadScope scope(file, &cursor);
    TBuffer* b = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, 17, true, TBufferedFile::kForward, b));
    file.ReleaseBuffer(b);
    for (uint32_t n = 17; n <= 22; ++n) {
      const TBuffer* cached = file.CachedBuffer(n);
      ASSERT_NE(cached, nullptr) << n;
      const auto& expected = n <= 20 ? images[n - 1] : appended[n - 21];
      EXPECT_EQ(std::vector<uint8_t>(cached->Data(), cached->Data() + cached->Size()), expected)
          << n;
      EXPECT_EQ(cached->Dirty(), n > 20) << n;
    }
    file.FreeAllBuffers();
    file.Close();
  }
}

// Scans through a full cache, forward and backward: each run is read
// straight into the buffers it takes (those of the blocks the scan passed
// last, or the least recently used), and every record comes out as it was
// written, plain and encrypted alike.
TEST_F(DataFileTest, ScanRunsThroughAFullCacheReadEveryRecord) {
  constexpr uint32_t kRecords = 200;
  auto crypto = Engine.InitCrypto(MD5OfString("secret").data(), 16);
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = 64; });
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    Context.Crypto = encrypted ? crypto.get() : nullptr;
    auto images = CreateTable(static_cast<int>(kRecords), encrypted);
    Context.Crypto = nullptr;
    Context.ResolvePassword = [&](const TDigest&) { return crypto.get(); };
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.Open();
    ASSERT_LT(file.CacheLimit(), kRecords);
    TFixedReadAhead cursor;
    cursor.Count = kRecords;
    TReadAheadScope scope(file, &cursor);
    for (const bool forward : {true, true, false, false, true}) {
      for (uint32_t i = 0; i < kRecords; ++i) {
        const uint32_t n = forward ? i + 1 : kRecords - i;
        TBuffer* b = nullptr;
        ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, true,
                                   forward ? TBufferedFile::kForward : TBufferedFile::kBackward, b));
        EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + b->Size()), images[n - 1]) << n;
        file.ReleaseBuffer(b);
      }
    }
    file.Close();
  }
}

// Without an injected clock the header's last-update time is the machine's.
TEST_F(DataFileTest, LastUpdateTimeComesFromTheClock) {
  Context.Now = nullptr;
  CreateTable(1);
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  EXPECT_NEAR(file.GetLastUpdated(), LocalNow(), 1.0 / 24 / 60);
}

TEST_F(DataFileTest, RepairCutsHalfRecordAndCountsSlots) {
  CreateTable(2);
  auto image = ReadAll("t.dat");
  image.resize(image.size() + 24);  // 2.5 records
  PutLE32(&image[29], 5);
  WriteAll("t.dat", image);
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  EXPECT_EQ(ErrorCodeOf([&] { file.Verify(); }), TOLVAN_HEADERCORRUPT);
  EXPECT_FALSE(file.Repair(true));
  EXPECT_EQ(Log,
            (std::vector<std::string>{"Physical records not aligned on even record size boundaries",
                                      "Physical record count not correct"}));
  Log.clear();
  EXPECT_FALSE(file.Repair(false));
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "Physical records not aligned on even record size boundaries, error fixed",
                     "Physical record count not correct, error fixed"}));
  EXPECT_EQ(file.GetNextPhysicalRecord(), 3u);
  file.WriteHeader(false);
  file.WriteFieldDescriptors();
  file.Close();
  EXPECT_EQ(ReadAll("t.dat").size(), 512u + 2 * 768 + 2 * 48);
}

TEST_F(DataFileTest, RepairLogsFieldProblems) {
  CreateTable(0);
  Patch(512 + 2, {1, '9'});     // name starts with a digit
  Patch(512 + 768 + 168, {2});  // decimals on an integer
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  EXPECT_FALSE(file.Repair(false));
  EXPECT_EQ(Log,
            (std::vector<std::string>{
                "Invalid field name (first character) for field 9 in table header, error fixed",
                "Invalid field decimals for field num in table header, error fixed"}));
  EXPECT_EQ(file.Fields()[0].Name, "_9");
  EXPECT_EQ(file.Fields()[1].Decimals, 0);
}

TEST_F(DataFileTest, VerifyAndRepairReportEachProblem) {
  // Descriptor 1 (name CHAR(10)) at 512, descriptor 2 (num INTEGER) at 1280.
  struct Case {
    size_t offset;
    std::vector<uint8_t> bytes;
    std::string line, fixedLine;
    bool fixable;
  } cases[] = {
      {512 + 2,
       {0},
       "Invalid field name (blank) for field # 1 in table header",
       "Invalid field name (blank) for field # 1 in table header, error fixed",
       true},
      {1280 + 2,
       {4, 'N', 'A', 'M', 'E'},
       "Invalid field name (duplicate) for field NAME in table header",
       "Invalid field name (duplicate) for field NAME in table header, error fixed",
       true},
      {1280 + 164,
       {0},
       "Invalid field data type (Unknown) for field num in table header",
       "Invalid field data type (Unknown) for field num in table header, error cannot be fixed",
       false},
      {1280 + 164,
       {44},
       "Invalid field data type (Unknown) for field num in table header",
       "Invalid field data type (Unknown) for field num in table header, error cannot be fixed",
       false},
      {1280 + 164,
       {158},
       "Invalid field data type (Unknown) for field num in table header",
       "Invalid field data type (Unknown) for field num in table header, error cannot be fixed",
       false},
      // A data file never marks a field computed: the mark goes and the
      // field keeps its place, so no record is cut.
      {512 + 480,
       {1},
       "Invalid computed flag for field name in table header",
       "Invalid computed flag for field name in table header, error fixed",
       true},
      {512 + 166,
       {0x58, 0x02},
       "Invalid field length for field name in table header (600)",
       "Invalid field length for field name in table header (600), error fixed",
       true},
      {512 + 166,
       {0, 0},
       "Invalid field length for field name in table header (0)",
       "Invalid field length for field name in table header (0), error cannot be fixed",
       false},
      {1280 + 166,
       {4, 0},
       "Invalid field length for field num in table header",
       "Invalid field length for field num in table header, error fixed",
       true},
      {1280 + 172,
       {40, 0},
       "Invalid field offset for field num in table header",
       "Invalid field offset for field num in table header, error fixed",
       true},
      {1280,
       {7, 0},
       "Invalid field number for field num in table header",
       "Invalid field number for field num in table header, error fixed",
       true},
      {45,
       {56, 0},
       "Invalid physical record length in table header",
       "Invalid physical record length in table header, error fixed",
       true},
      {25,
       {9, 0, 0, 0},
       "Invalid next free record pointer",
       "Invalid next free record pointer, error fixed",
       true},
      {49,
       {1, 0},
       "Invalid BLOB field count in table header",
       "Invalid BLOB field count in table header, error fixed",
       true},
  };
  auto has = [this](const std::string& line) {
    return std::find(Log.begin(), Log.end(), line) != Log.end();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CreateTable(1);
    Patch(c.offset, c.bytes);
    Log.clear();
    {
      TDataFile file(Engine.Files(), nullptr, Context);
      file.SetFileName(Path("t.dat"));
      file.OpenFile(false);  // as the table repair opens a damaged table
      EXPECT_EQ(ErrorCodeOf([&] { file.Verify(); }), TOLVAN_HEADERCORRUPT);
      EXPECT_FALSE(file.Repair(true));
      EXPECT_TRUE(has(c.line));
      Log.clear();
      EXPECT_FALSE(file.Repair(false));
      EXPECT_TRUE(has(c.fixedLine));
      file.WriteHeader(false);
      file.WriteFieldDescriptors();
    }
    if (!c.fixable) continue;
    // Mended and written, the file opens and passes (a duplicate name, for
    // one, must not be mended into one that starts with a digit).
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.Open();
    EXPECT_EQ(ErrorCodeOf([&] { file.Verify(); }), 0);
  }
}

TEST_F(DataFileTest, DescriptorsRefuseTooManyBlobsAndTooLongRecords) {
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.CreateFile();
  std::vector<TFieldDescriptor> blobs(129);
  for (auto& f : blobs) f.FieldType = fldBLOB;
  AssignFieldOffsets(blobs);
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDescriptors(blobs); }), TOLVAN_BLOBLIMIT);
  std::vector<TFieldDescriptor> wide(128);
  for (auto& f : wide) {
    f.FieldType = fldBYTES;
    f.Size = 511;  // 128 x 512 + 25 rounds to 65560
  }
  AssignFieldOffsets(wide);
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDescriptors(wide); }), TOLVAN_RECTOOBIG);
}

// The kept BLOB and auto-increment positions follow every change of the
// descriptors, and a record digested through the BLOB positions gets the
// digest of one digested through every descriptor.
TEST_F(DataFileTest, BlobAndAutoIncPositionsFollowTheDescriptors) {
  const auto positionsOf = [](const TDataFile& file, auto kind) {
    std::vector<uint16_t> positions;
    for (size_t i = 0; i < file.Fields().size(); ++i)
      if (kind(file.Fields()[i])) positions.push_back(static_cast<uint16_t>(i));
    return positions;
  };
  const auto check = [&](const TDataFile& file, size_t blobs, size_t autoIncs) {
    const auto blob = [](const TFieldDescriptor& f) { return f.FieldType == fldBLOB; };
    const auto autoInc = [](const TFieldDescriptor& f) {
      return f.FieldType == fldINTEGER && f.SubType == fldstAUTOINC;
    };
    EXPECT_EQ(file.BlobFieldPositions(), positionsOf(file, blob));
    EXPECT_EQ(file.AutoIncFieldPositions(), positionsOf(file, autoInc));
    EXPECT_EQ(file.BlobFieldPositions().size(), blobs);
    EXPECT_EQ(file.AutoIncFieldPositions().size(), autoIncs);
  };
  std::vector<TFieldDescriptor> fields = CharAndIntegerFields();
  fields.resize(5);
  const std::pair<uint8_t, uint8_t> kinds[] = {
      {fldBLOB, fldstMEMO}, {fldINTEGER, fldstAUTOINC}, {fldBLOB, fldstMEMO}};
  for (size_t i = 2; i < fields.size(); ++i) {
    fields[i].FieldNo = static_cast<uint16_t>(i + 1);
    fields[i].Name = "f" + std::to_string(i);
    std::tie(fields[i].FieldType, fields[i].SubType) = kinds[i - 2];
  }
  AssignFieldOffsets(fields);
  {
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.CreateFile();
    check(file, 0, 0);
    file.SetTableInfo(0, 1, 2, 0, 512, 4096, "payroll", false, MD5OfString("secret"));
    file.SetFieldDescriptors(fields);
    check(file, 2, 1);
    TFieldDescriptor counted = file.Fields()[1];
    counted.SubType = fldstAUTOINC;
    file.UpdateFieldDescriptor(2, counted);
    check(file, 2, 2);

    std::vector<uint8_t> record(file.GetRecordLength());
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(CalcRecordHash(record.data(), record.size(), file.Fields(),
                             file.BlobFieldPositions()),
              CalcRecordHash(record.data(), record.size(), file.Fields()));
    file.WriteFieldDescriptors();
    file.WriteHeader(true);
    file.Close();
    check(file, 0, 0);
  }
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  check(file, 2, 2);
}

TEST_F(DataFileTest, RecordIDsWrapToOne) {
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.CreateFile();
  EXPECT_EQ(file.NewRecordID(), 1u);
  // The largest ID, and a damaged one beyond it, are followed by 1.
  for (uint32_t last : {2147483647u, 0xFFFFFFFFu}) {
    file.SetLastRecordID(last);
    EXPECT_EQ(file.NewRecordID(), 1u);
  }
}

TEST_F(DataFileTest, ValueTextsMustSuitTheFieldType) {
  CreateTable(0);
  Patch(512 + 768 + 176, {2, '1', '2'});  // minimum 12: fine
  Patch(512 + 768 + 277, {11, '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'});
  Patch(512 + 768 + 378, {3, 'a', 'b', 'c'});  // default abc
  Patch(512 + 378, {3, 'a', 'b', 'c'});        // any text suits CHAR
  TDataFile file(Engine.Files(), nullptr, Context);
  file.SetFileName(Path("t.dat"));
  file.Open();
  EXPECT_EQ(ErrorCodeOf([&] { file.Verify(); }), TOLVAN_HEADERCORRUPT);
  EXPECT_FALSE(file.Repair(false));
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "Invalid default value for field num in table header, error fixed",
                     "Invalid maximum value for field num in table header, error fixed"}));
  EXPECT_EQ(file.Fields()[1].DefaultValue, "");
  EXPECT_EQ(file.Fields()[1].MaxValue, "");
  EXPECT_EQ(file.Fields()[1].MinValue, "12");
  EXPECT_EQ(file.Fields()[0].DefaultValue, "abc");
}

TEST_F(DataFileTest, RemoteMirrorLoadsFromReply) {
  CreateTable(3);
  auto bytes = ReadAll("t.dat");
  for (int32_t version : {41600, 40600}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> reply;
    AddReplyParam(reply, bytes.data(), 512);
    // Servers from 41600 on send the description (as the server writes it).
    const std::string description = "the description";
    if (version >= 41600)
      AddReplyParam(reply, reinterpret_cast<const uint8_t*>(description.data()),
                    description.size());
    AddReplyParam(reply, bytes.data() + 512, 768);
    AddReplyParam(reply, bytes.data() + 512 + 768, 768);

    TDataFile mirror(Engine.Files(), nullptr, Context);
    TReplyReader reader(reply.data(), reply.size());
    TDigest digest{};
    mirror.LoadFromReply(reader, version, digest);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(mirror.Fields(), CharAndIntegerFields());
    EXPECT_EQ(mirror.GetRecordCount(), 3u);
    EXPECT_EQ(digest, TDigest{});

    // Cut short anywhere: 15002, never a read past the reply.
    for (size_t cut : {size_t{3}, size_t{300}, reply.size() - 1}) {
      TReplyReader shortReader(reply.data(), cut);
      EXPECT_EQ(ErrorCodeOf([&] { mirror.LoadFromReply(shortReader, version, digest); }),
                TOLVAN_UNCOMPRESS)
          << "cut at " << cut;
    }
  }

  // A header with a record length the descriptors overrun is refused.
  std::vector<uint8_t> reply;
  auto header = std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512);
  header[45] = 16;
  AddReplyParam(reply, header.data(), 512);
  AddReplyParam(reply, bytes.data() + 512, 768);
  AddReplyParam(reply, bytes.data() + 512 + 768, 768);
  TDataFile mirror(Engine.Files(), nullptr, Context);
  TReplyReader reader(reply.data(), reply.size());
  TDigest digest{};
  EXPECT_EQ(ErrorCodeOf([&] { mirror.LoadFromReply(reader, 40600, digest); }),
            TOLVAN_HEADERCORRUPT);

  std::vector<uint8_t> counts;
  uint8_t n[8];
  PutLE32(n, 9);
  AddReplyParam(counts, n, 4);
  PutLE32(n, 7);
  AddReplyParam(counts, n, 4);
  PutLEDouble(n, 45001.25);
  AddReplyParam(counts, n, 8);
  PutLE32(n, 8);
  AddReplyParam(counts, n, 4);
  TReplyReader countReader(counts.data(), counts.size());
  mirror.LoadCountsFromReply(countReader);
  EXPECT_EQ(mirror.GetNextPhysicalRecord(), 10u);
  EXPECT_EQ(mirror.GetLastAutoInc(), 7u);
  EXPECT_DOUBLE_EQ(mirror.GetLastUpdated(), 45001.25);
  EXPECT_EQ(mirror.GetRecordCount(), 8u);
}

TEST_F(DataFileTest, RecordAndSemaphoreLocksExcludeEachOther) {
  CreateTable(2);
  TDataFile a(Engine.Files(), nullptr, Context), b(Engine.Files(), nullptr, Context);
  for (TDataFile* f : {&a, &b}) {
    f->SetFileName(Path("t.dat"));
    f->Open();
  }
  EXPECT_TRUE(a.LockRecord(1));
  EXPECT_FALSE(b.LockRecord(1));
  EXPECT_TRUE(b.LockRecord(2));
  EXPECT_FALSE(b.LockAllRecords());
  EXPECT_TRUE(a.UnlockRecord(1));
  EXPECT_TRUE(b.UnlockRecord(2));
  EXPECT_TRUE(b.LockAllRecords());
  EXPECT_FALSE(a.LockRecord(2));
  EXPECT_TRUE(b.UnlockAllRecords());
  EXPECT_TRUE(a.LockSemaphore(1));
  EXPECT_FALSE(b.LockSemaphore(1));
  EXPECT_TRUE(a.UnlockSemaphore(1));
  EXPECT_FALSE(a.LockSemaphore(1025));
}

// A record is appended while the table stays below the engine's record count
// and its file within the maximum file size, whichever comes first: small
// records meet the count first with large file support and the size first
// without. The header is set to the last count that may grow and to the one
// past it; nothing reaches the disk.
TEST_F(DataFileTest, AppendsStopAtTheFirstLimitReached) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large files" : "small files");
    Engine.ChangeSettings([&](TEngineSettings& s) { s.LargeFileSupport = large; });
    CreateTable(1);
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.Open();
    const TGrowthLimit limit =
        GrowthLimitOf(ComputeEngineLimits(large), file.GetDataOffset(), file.GetRecordLength());
    EXPECT_EQ(limit.CountFirst, large);
    const uint32_t lastToGrow = limit.LastToGrow;
    // The count a run of appends works out once must agree with the check
    // each append makes: below it one block more is allowed, at it none.
    EXPECT_EQ(file.GrowthRoom(), lastToGrow + 1);
    for (uint32_t count : {lastToGrow, lastToGrow + 1}) {
      SCOPED_TRACE(count);
      auto header = file.GetHeader();
      PutLE32(&header[29], count + 1);  // the next new block
      file.RestoreHeader(header);
      ASSERT_EQ(file.GetBlockCount(), count);
      TRecord* r = nullptr;
      const uint16_t error = ErrorCodeOf([&] {
        ASSERT_TRUE(file.AllocRecord(nullptr, r));
        file.ReleaseBuffer(r);
      });
      EXPECT_EQ(error, count == lastToGrow ? 0 : TOLVAN_TABLEFULL);
      EXPECT_EQ(file.GetBlockCount(), count == lastToGrow ? count + 1 : count);
    }
    file.FreeAllBuffers();
    file.Close();
  }
}

}  // namespace
}  // namespace tolvan
