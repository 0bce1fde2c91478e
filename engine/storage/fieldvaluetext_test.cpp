/*
 * Runs IsValidFieldValueText over one table of type, text and expected answer. The rows cover
 * keywords in other letter cases, keywords of another type, and, for each integer type, a value at
 * a limit and one just outside the range.
 */
#include "engine/storage/fieldvaluetext.h"

#include <gtest/gtest.h>

#include "engine/base/fieldtypes.h"

namespace tolvan {
namespace {

// CURRENT_TIME is refused for a date but taken for a timestamp, which pins down that only the
// timestamp accepts the other types' words.
TEST(FieldValueText, EachTypeTakesItsOwnTexts) {
  struct Case {
    uint8_t type;
    const char* text;
    bool valid;
  } cases[] = {
      {fldBLOB, "", true},
      {fldBLOB, "x", false},
      {fldSTRING, "anything at all", true},
      {fldBYTES, "\x01\x02", true},
      {fldDATE, "current_date", true},
      {fldDATE, "2024-02-29", true},
      {fldDATE, "CURRENT_TIME", false},
      {fldDATE, "29/02/2024x", false},
      {fldTIME, "CURRENT_TIME", true},
      {fldTIME, "CURRENT_DATE", false},
      {fldTIMESTAMP, "Current_Timestamp", true},
      {fldTIMESTAMP, "CURRENT_DATE", true},
      {fldTIMESTAMP, "CURRENT_TIME", true},
      {fldTIMESTAMP, "2024-02-29", true},
      {fldBOOLEAN, "false", true},
      {fldBOOLEAN, "yes", false},
      {fldSMALLINT, "-32768", true},
      {fldSMALLINT, "32768", false},
      {fldWORD, "65535", true},
      {fldWORD, "-1", false},
      {fldINTEGER, "2147483647", true},
      {fldINTEGER, "2147483648", false},
      {fldLARGEINT, "-9223372036854775808", true},
      {fldLARGEINT, "9223372036854775808", false},
      {fldFLOAT, "1.5", true},
      {fldFLOAT, "1,5", false},
      {fldBCD, "12.3456", true},
      {fldBCD, "99999999999999999999", false},
      {fldINTEGER, "", true},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch. The type is cast to int because a
    // uint8_t would print as a character.
    EXPECT_EQ(IsValidFieldValueText(c.text, c.type), c.valid)
        << "type " << int(c.type) << " text '" << c.text << "'";
  }
}

}  // namespace
}  // namespace tolvan
