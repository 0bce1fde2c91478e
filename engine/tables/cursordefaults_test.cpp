// Defaults of new records: every field kind with and without a default, the
// clock and GUID defaults taken at the moment of each record, and a default
// that does not convert.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/base/os.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

struct TDefaultField {
  const char* Name;
  uint8_t Type;
  uint16_t SubType;
  uint16_t Size;
  const char* Default;
  uint8_t CharCase = 0;
};

// Constant defaults, defaults of the moment and fields without a default,
// interleaved.
const TDefaultField kFields[] = {
    {"text", fldSTRING, fldstVARCHAR, 12, "  Hello "},
    {"guid", fldSTRING, fldstVARCHAR, 40, "current_guid"},
    {"notext", fldSTRING, fldstVARCHAR, 12, ""},
    {"upper", fldSTRING, fldstVARCHAR, 8, "mixed", 2},
    {"fixed", fldSTRING, fldstCHAR, 6, "ab "},
    {"wide", fldSTRING, fldstWIDECHAR, 4, "abcd"},
    {"day", fldDATE, 0, 0, "2024-01-31"},
    {"today", fldDATE, 0, 0, "CURRENT_DATE"},
    {"noday", fldDATE, 0, 0, ""},
    {"time", fldTIME, 0, 0, "08:30:15"},
    {"now", fldTIME, 0, 0, "Current_Time"},
    {"stamp", fldTIMESTAMP, 0, 0, "2024-01-31 08:30"},
    {"stampnow", fldTIMESTAMP, 0, 0, "CURRENT_TIMESTAMP"},
    {"stampday", fldTIMESTAMP, 0, 0, "current_date"},
    {"stamptime", fldTIMESTAMP, 0, 0, "CURRENT_TIME"},
    {"flag", fldBOOLEAN, 0, 0, "TRUE"},
    {"off", fldBOOLEAN, 0, 0, "false"},
    {"noflag", fldBOOLEAN, 0, 0, ""},
    {"small", fldSMALLINT, 0, 0, "-5"},
    {"word", fldWORD, 0, 0, "65535"},
    {"int", fldINTEGER, 0, 0, "-2147483648"},
    {"noint", fldINTEGER, 0, 0, ""},
    {"large", fldLARGEINT, 0, 0, "9000000000000000001"},
    {"float", fldFLOAT, 0, 0, "1.25"},
    {"bcd", fldBCD, 0, 0, "12.34"},
    {"memo", fldBLOB, fldstMEMO, 0, ""},
};
constexpr int32_t kGuid = 2;

TTableDefinition DefaultsDefinition() {
  TTableDefinition definition;
  uint16_t number = 0;
  for (const TDefaultField& f : kFields) {
    TFieldDescriptor field = MakeField(++number, f.Name, f.Type, f.SubType, f.Size);
    if (f.Type == fldBCD) field.Decimals = 2;
    field.DefaultValue = f.Default;
    field.CharCase = f.CharCase;
    definition.Fields.push_back(field);
  }
  return definition;
}

class CursorDefaultsTest : public CursorTest {
 protected:
  // The clock stands at `LocalTime` (local days), whatever the machine's
  // offset from UTC.
  void SetUp() override {
    const double offset = LocalNow() - UtcNow();
    SetUtcNowSource([this, offset] { return LocalTime - offset; });
  }
  void TearDown() override { SetUtcNowSource({}); }

  // A new record of `cursor` in a buffer longer than the record, filled
  // with 0xFF beforehand.
  static std::vector<uint8_t> NewRecord(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength() + 8u, 0xFF);
    cursor.InitRecord(record);
    return record;
  }
  static std::string TextOf(TDataCursor& cursor, int32_t field, std::span<const uint8_t> record) {
    return cursor.GetFieldText(field, record);
  }

  double LocalTime = 45366.4375;  // 2024-03-15 10:30
};

// A cursor that finds its fields by number converts every default for each
// record: the records of an ordinary cursor are byte for byte the same,
// record after record while the clock moves, but for the GUID, which is new
// for each record.
TEST_F(CursorDefaultsTest, NewRecordsMatchTheConversionOfEveryDefault) {
  Create(*Db, "defaults", DefaultsDefinition());
  auto cursor = OpenCursor(*Db, "defaults");
  auto converting = NewCursor(*Db, "defaults");
  converting->FieldsByNumber = true;
  converting->Open();
  std::set<std::string> guids;
  for (const double moment : {45366.4375, 45367.9999999, 45400.000001, 45400.5}) {
    SCOPED_TRACE(moment);
    LocalTime = moment;
    std::vector<uint8_t> record = NewRecord(*cursor);
    std::vector<uint8_t> expected = NewRecord(*converting);
    const std::string guid = TextOf(*cursor, kGuid, record);
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_EQ(TextOf(*converting, kGuid, expected).size(), 38u);
    EXPECT_TRUE(guids.insert(guid).second) << guid;
    cursor->SetFieldText(kGuid, record, "");
    converting->SetFieldText(kGuid, expected, "");
    EXPECT_EQ(record, expected);
  }
}

// A default the header holds damaged raises for every new record, not only
// for the first.
TEST_F(CursorDefaultsTest, ADefaultThatDoesNotConvertRaisesForEveryRecord) {
  Create(*Db, "defaults", DefaultsDefinition());
  auto cursor = OpenCursor(*Db, "defaults");
  TDataFile& data = cursor->Table()->DataFile();
  const int32_t integer = data.GetFieldIndex("int");
  const TFieldDescriptor stored = *data.GetFieldDescriptor(integer);
  TFieldDescriptor damaged = stored;
  damaged.DefaultValue = "12x45";
  data.UpdateFieldDescriptor(integer, damaged);
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    EXPECT_EQ(ErrorCodeOf([&] { cursor->InitRecord(record); }), TOLVAN_INVALIDVCHKSTRUCT) << i;
  }
  data.UpdateFieldDescriptor(integer, stored);
  EXPECT_EQ(TextOf(*cursor, 1, NewRecord(*cursor)), "  Hello");
}

// The same cursor opened again after the table's defaults changed writes
// the new ones.
TEST_F(CursorDefaultsTest, ACursorOpenedAgainTakesTheChangedDefaults) {
  Create(*Db, "defaults", DefaultsDefinition());
  auto cursor = NewCursor(*Db, "defaults");
  cursor->Exclusive = true;
  cursor->Open();
  const int32_t integer = cursor->Table()->DataFile().GetFieldIndex("int");
  uint8_t bytes[4] = {};
  ASSERT_FALSE(cursor->GetFieldData(integer, NewRecord(*cursor), bytes));
  EXPECT_EQ(static_cast<int32_t>(GetLE32(bytes)), INT32_MIN);
  TTextIndexParams params;
  TTableDefinition definition = cursor->GetOpenTableDefinition(params);
  definition.Fields[static_cast<size_t>(integer - 1)].DefaultValue = "77";
  cursor->Close();
  cursor->AlterTable(definition, nullptr, true);
  cursor->Open();
  ASSERT_FALSE(cursor->GetFieldData(integer, NewRecord(*cursor), bytes));
  EXPECT_EQ(static_cast<int32_t>(GetLE32(bytes)), 77);
}

}  // namespace
}  // namespace tolvan
