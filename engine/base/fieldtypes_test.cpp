/*
 * Pins the field sizes and limits to literal numbers, so that a changed size constant shows up as
 * a failure. One table drives both size functions; the remaining tests probe the edges of the
 * valid ranges and the lookup of system field names.
 */
#include "engine/base/fieldtypes.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(FieldTypes, PhysicalAndValueBufferSizes) {
  struct Case {
    uint8_t Type, SubType;
    uint16_t Declared;
    // Physical is the slot in a record, MaxValue the buffer of an expression value; they differ
    // for BLOB, 8 against 513.
    uint32_t Physical, MaxValue;
  };
  const Case cases[] = {
      {fldSTRING, fldstCHAR, 10, 11, 513},
      {fldSTRING, fldstVARCHAR, 512, 513, 513},
      {fldSTRING, fldstWIDECHAR, 10, 21, 513},
      {fldSTRING, fldstGUID, 38, 39, 39},
      {fldDATE, 0, 0, 4, 4},
      {fldBLOB, fldstMEMO, 0, 8, 513},
      {fldBOOLEAN, 0, 0, 2, 2},
      {fldSMALLINT, 0, 0, 2, 2},
      {fldINTEGER, fldstAUTOINC, 0, 4, 4},
      {fldFLOAT, fldstMONEY, 0, 8, 8},
      {fldBCD, 0, 0, 34, 34},
      {fldBYTES, fldstRECORDHASH, 16, 16, 513},
      {fldTIME, 0, 0, 4, 4},
      {fldTIMESTAMP, 0, 0, 8, 8},
      {fldWORD, 0, 0, 2, 2},
      {fldVARBYTES, 0, 100, 100, 513},
      {fldLARGEINT, 0, 0, 8, 8},
      {40, 0, 77, 77, 0},  // unknown type: declared size, no value buffer
  };
  for (const Case& c : cases) {
    // The type code is streamed as int because a uint8_t would print as a character.
    EXPECT_EQ(CalcFieldPhysicalSize(c.Type, c.SubType, c.Declared), c.Physical) << int(c.Type);
    EXPECT_EQ(GetMaxFieldSizeForType(c.Type, c.SubType), c.MaxValue) << int(c.Type);
  }
  // A wide string of the largest declared size still has its true size.
  EXPECT_EQ(CalcFieldPhysicalSize(fldSTRING, fldstWIDECHAR, 65535), 131071u);
  // The value buffer holds the largest value of its type.
  EXPECT_GE(GetMaxFieldSizeForType(fldSTRING, fldstWIDECHAR),
            CalcFieldPhysicalSize(fldSTRING, fldstWIDECHAR, MAX_WIDECHAR_SIZE));
}

TEST(FieldTypes, DeclaredSizeLimits) {
  EXPECT_TRUE(IsValidFieldSize(fldSTRING, fldstCHAR, 512, 0));
  EXPECT_FALSE(IsValidFieldSize(fldSTRING, fldstCHAR, 513, 0));
  EXPECT_FALSE(IsValidFieldSize(fldSTRING, fldstCHAR, 0, 0));
  EXPECT_FALSE(IsValidFieldSize(fldSTRING, fldstWIDECHAR, 257, 0));
  EXPECT_FALSE(IsValidFieldSize(fldSTRING, fldstGUID, 37, 0));
  EXPECT_TRUE(IsValidFieldSize(fldBCD, 0, 0, 4));
  EXPECT_FALSE(IsValidFieldSize(fldFLOAT, 0, 0, 2));
  // A fixed-size type has to declare 0; even its true size of 4 is refused.
  EXPECT_FALSE(IsValidFieldSize(fldINTEGER, 0, 4, 0));
  EXPECT_FALSE(IsValidFieldSize(fldUNKNOWN, 0, 0, 0));
}

TEST(FieldTypes, SystemFieldsByNameInAnyCase) {
  EXPECT_EQ(SystemFieldNumber("recordid"), RECORDID_FIELDNO);
  EXPECT_EQ(SystemFieldNumber("RECORDHASH"), RECORDHASH_FIELDNO);
  // A longer name that merely starts with a system name is no match.
  EXPECT_EQ(SystemFieldNumber("RecordIDs"), 0);
}

}  // namespace
}  // namespace tolvan
