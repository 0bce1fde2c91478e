// Index keys, field by field: the byte-comparable key form of each field type
// (big-endian, sign-flipped numbers), key widths, and the form of a field value.
//
// Key of an index in slots 0..30, in key-field order:
//
// | Part           | Bytes     | Content                                           |
// |----------------|-----------|---------------------------------------------------|
// | NULL byte      | 1         | 1 with a value, 0 for NULL (NULL sorts first)     |
// | key value      | key width | the value's key form (zero value's form for NULL) |
// | record-ID suffix | 4       | only in a non-unique index: RecordID, integer form |
//
// | Field type              | Key form                                             |
// |-------------------------|------------------------------------------------------|
// | string                  | bytes up to and including the terminating zero,      |
// |                         | upper-cased under the table locale in a              |
// |                         | case-insensitive index; the rest zero                |
// | date, integer, time     | 32-bit big-endian, sign bit flipped                  |
// | small integer           | 16-bit big-endian, sign bit flipped                  |
// | boolean, word           | 16-bit big-endian                                    |
// | float, timestamp        | double big-endian; >= 0 (and -0): sign bit set;      |
// |                         | < 0: all bits inverted                               |
// | BCD (width 8)           | its Currency form, 64-bit big-endian, sign flipped   |
// | large integer           | 64-bit big-endian, sign bit flipped                  |
// | bytes, RecordHash, ...  | the value bytes unchanged                            |
// | wide string (subtype 32)| the value bytes unchanged over the width             |
//
// Text-index key (slot 31), 68 bytes: NULL byte 1, field number (word form),
// 61-byte upper-cased word zero-padded, RecordID (integer form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/fielddesc.h"

namespace tolvan {

void IntegerToKeyBytes(int32_t value, uint8_t* out);
void SmallIntToKeyBytes(int16_t value, uint8_t* out);
void WordToKeyBytes(uint16_t value, uint8_t* out);
void FloatToKeyBytes(double value, uint8_t* out);
void CurrencyToKeyBytes(int64_t raw, uint8_t* out);
void LargeIntToKeyBytes(int64_t value, uint8_t* out);

// The Currency form (value x 10,000, as BcdToCurrency of numberutils.h gives
// it) of a 34-byte BCD value; 0 when its precision byte is 0. A value outside
// the Currency range or with damaged digits takes the limit of its sign
// instead of raising.
int64_t BcdBytesToCurrency(const uint8_t* bcd);

// Key width of a field: its physical size, except BCD, which takes 8.
uint16_t GetFieldKeySize(const TFieldDescriptor& field);

// Writes the key form of `value` (the field's physical value bytes, as in a
// record) over the field's key width at `key`. A string value is upper-cased in
// place first when `upperCase` is set, so callers pass a copy.
void FieldValueToKey(const TFieldDescriptor& field, uint8_t* value, uint8_t* key, uint32_t localeId,
                     bool upperCase);

}  // namespace tolvan
