// Field type and subtype codes, their physical sizes inside a record and the
// two system fields every table has. Shared by records, keys, expressions and
// cursors.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan {

// Type codes as stored in a field descriptor (one byte).
constexpr uint8_t fldUNKNOWN = 0;  // invalid in a descriptor
constexpr uint8_t fldSTRING = 1;
constexpr uint8_t fldDATE = 2;
constexpr uint8_t fldBLOB = 3;
constexpr uint8_t fldBOOLEAN = 4;
constexpr uint8_t fldSMALLINT = 5;
constexpr uint8_t fldINTEGER = 6;
constexpr uint8_t fldFLOAT = 7;
constexpr uint8_t fldBCD = 8;
constexpr uint8_t fldBYTES = 9;
constexpr uint8_t fldTIME = 10;
constexpr uint8_t fldTIMESTAMP = 11;
constexpr uint8_t fldWORD = 12;
constexpr uint8_t fldVARBYTES = 15;
constexpr uint8_t fldLARGEINT = 18;

// Subtype codes (one byte). 0 is the plain form of every type.
constexpr uint8_t fldstNONE = 0;
constexpr uint8_t fldstVARCHAR = 0;       // string
constexpr uint8_t fldstMONEY = 21;        // float
constexpr uint8_t fldstMEMO = 22;         // BLOB
constexpr uint8_t fldstGRAPHIC = 26;      // BLOB
constexpr uint8_t fldstAUTOINC = 29;      // integer
constexpr uint8_t fldstCHAR = 31;         // string
constexpr uint8_t fldstWIDECHAR = 32;     // string, two bytes per character
constexpr uint8_t fldstGUID = 50;         // string of 38 characters
constexpr uint8_t fldstRECORDHASH = 100;  // bytes: the RecordHash system field

// Declared-size limits of the sized types.
constexpr uint16_t MAX_STRING_SIZE = 512;    // string, BYTES, VARBYTES
constexpr uint16_t MAX_WIDECHAR_SIZE = 256;  // string subtype WIDECHAR
constexpr uint16_t GUID_STRING_SIZE = 38;    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"

// Physical sizes of the fixed-size types.
constexpr uint16_t DATE_SIZE = 4;
constexpr uint16_t BLOB_SIZE = 8;  // uint32 first block + uint32 BLOB stamp
constexpr uint16_t BOOLEAN_SIZE = 2;
constexpr uint16_t SMALLINT_SIZE = 2;
constexpr uint16_t INTEGER_SIZE = 4;
constexpr uint16_t FLOAT_SIZE = 8;
constexpr uint16_t BCD_SIZE = 34;  // precision, sign+scale, 32 bytes of packed digits
constexpr uint16_t TIME_SIZE = 4;
constexpr uint16_t TIMESTAMP_SIZE = 8;
constexpr uint16_t WORD_SIZE = 2;
constexpr uint16_t LARGEINT_SIZE = 8;

// Largest number of digits after the decimal point of a BCD field (bits 0..5
// of the sign-and-scale byte).
constexpr uint8_t MAX_BCD_SCALE = 63;

// Day number of 30 December 1899 (TDateTime 0) in the DATE and TIMESTAMP forms,
// where 1 January of year 1 is day 1.
constexpr int32_t DATE_DELTA = 693594;
constexpr int32_t MSECS_PER_DAY = 86400000;

// System fields: not in the descriptor area, no not-null byte.
constexpr uint16_t RECORDID_FIELDNO = 0xFFFF;
constexpr uint16_t RECORDHASH_FIELDNO = 0xFFFE;
constexpr int32_t RECORDID_POSITION = -1;  // lookups by position
constexpr int32_t RECORDHASH_POSITION = -2;
constexpr uint16_t RECORDID_OFFSET = 5;  // record offset of the slot
constexpr uint16_t RECORDID_SIZE = 4;    // INTEGER
constexpr uint16_t RECORDHASH_OFFSET = 9;
constexpr uint16_t RECORDHASH_SIZE = 16;  // BYTES subtype RECORDHASH
constexpr std::string_view RECORDID_NAME = "RecordID";
constexpr std::string_view RECORDHASH_NAME = "RecordHash";

// Physical size of a field's slot in a record from its type, subtype and
// declared size. Unknown type codes take the declared size. The result may
// exceed 16 bits for absurd declared sizes; IsValidFieldSize refuses those.
uint32_t CalcFieldPhysicalSize(uint8_t type, uint8_t subType, uint16_t declaredSize);

// Physical decimals are a copy of the declared decimals.
inline uint8_t CalcFieldPhysicalDecimals(uint8_t declaredDecimals) { return declaredDecimals; }

// Size of an expression value buffer for a value of the type: string 513
// (GUID 39), BLOB/BYTES/VARBYTES 513, fixed types their size, other types 0.
// A WIDECHAR value takes two bytes per character, so its buffer is sized for
// the largest one, WIDECHAR(256): 513 bytes.
uint32_t GetMaxFieldSizeForType(uint8_t type, uint8_t subType);

// Whether the declared size and decimals fit the type: string, BYTES and
// VARBYTES 1..512 (WIDECHAR 1..256, GUID 38), other known types size 0, and
// decimals only on BCD. Type 0 is never valid.
bool IsValidFieldSize(uint8_t type, uint8_t subType, uint16_t declaredSize, uint8_t decimals);

// System field number for a name ("RecordID" or "RecordHash", any case), or 0.
uint16_t SystemFieldNumber(std::string_view name);

}  // namespace tolvan
