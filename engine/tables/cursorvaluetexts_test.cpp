// Default, minimum and maximum texts of a damaged table header: the cursor
// refuses them with the engine's error instead of converting them blindly.
#include <algorithm>
#include <fstream>

#include "engine/base/errorcodes.h"
#include "engine/tables/cursor_fixture.h"

namespace tolvan {
namespace {

enum class TText { Default, Min, Max };

struct TValueTextCase {
  const char* Name;
  uint8_t FieldType;
  TText Which;
  std::string Stored;   // what the table is created with
  std::string Damaged;  // what the header holds afterwards (same length)
};

class DamagedValueTextTest : public CursorTest, public testing::WithParamInterface<TValueTextCase> {
 protected:
  // Overwrites the one occurrence of `from` in the file with `to`.
  void Patch(const std::string& file, const std::string& from, const std::string& to) {
    std::vector<uint8_t> bytes = ReadFileBytes(file);
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end());
    std::copy(to.begin(), to.end(), at);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_P(DamagedValueTextTest, IsRefusedAsAnInvalidDefinition) {
  const TValueTextCase& c = GetParam();
  TFieldDescriptor field = MakeField(1, "val", c.FieldType);
  std::string& text = c.Which == TText::Default ? field.DefaultValue
                      : c.Which == TText::Min   ? field.MinValue
                                                : field.MaxValue;
  text = c.Stored;
  TTableDefinition definition;
  definition.Fields = {field};
  Create(*Db, "damaged", definition);
  Db->ForgetClosedTable("damaged");
  // The texts are stored as short strings: length byte, then the text.
  Patch(Path("damaged.dat"), char(c.Stored.size()) + c.Stored, char(c.Damaged.size()) + c.Damaged);

  // An open that checks the header refuses the table at once.
  EXPECT_EQ(ErrorCodeOf([&] { OpenCursor(*Db, "damaged"); }), TOLVAN_HEADERCORRUPT);
  // One that does not (fields by number, as work tables open) meets the text
  // when it makes or checks a record.
  auto cursor = NewCursor(*Db, "damaged");
  cursor->FieldsByNumber = true;
  cursor->Open();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  const uint16_t code = ErrorCodeOf([&] {
    cursor->InitRecord(record);
    cursor->SetFieldText(1, record, "1");
    cursor->ValidateRecord(record);
  });
  EXPECT_EQ(code, TOLVAN_INVALIDVCHKSTRUCT);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DamagedValueTextTest,
    testing::Values(
        TValueTextCase{"IntegerDefault", fldINTEGER, TText::Default, "12345", "12x45"},
        TValueTextCase{"IntegerDefaultOutOfRange", fldINTEGER, TText::Default, "-2147483648",
                       "99999999999"},
        TValueTextCase{"WordDefaultNegative", fldWORD, TText::Default, "65535", "-6553"},
        TValueTextCase{"LargeIntMinimum", fldLARGEINT, TText::Min, "-7777", "-77x7"},
        TValueTextCase{"SmallIntMaximum", fldSMALLINT, TText::Max, "30000", "3000y"},
        TValueTextCase{"DateDefault", fldDATE, TText::Default, "2024-01-31", "2024-0x-31"},
        TValueTextCase{"FloatMaximum", fldFLOAT, TText::Max, "1.25", "1.2q"},
        TValueTextCase{"BooleanDefault", fldBOOLEAN, TText::Default, "TRUE", "TRUX"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
