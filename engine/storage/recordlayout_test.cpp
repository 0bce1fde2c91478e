/*
 * Checks how values land in record slots and which record bytes the hash covers. The helper builds
 * bare descriptors, AssignFieldOffsets gives them their places and CalcRecordLength sizes the
 * buffer, so the offsets must be set before a value is put or read. The string cases compare slot
 * bytes after one put; the hash cases write raw record bytes and compare digests.
 */
#include "engine/storage/recordlayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"

namespace tolvan {
namespace {

// Physical size and offset are not set here; a descriptor has to pass through AssignFieldOffsets
// before its slot is used. FieldNo is 1 in each result, even where a test puts several fields in
// one list.
TFieldDescriptor Field(uint8_t type, uint8_t subType = 0, uint16_t size = 0, uint8_t charCase = 0) {
  TFieldDescriptor f;
  f.FieldNo = 1;
  f.Name.assign(1, 'f');
  f.FieldType = type;
  f.SubType = subType;
  f.Size = size;
  f.CharCase = charCase;
  return f;
}

TEST(RecordLayout, StringValueRules) {
  struct Case {
    const char* what;
    TFieldDescriptor field;
    std::string text;
    std::string stored;  // empty: NULL
  } cases[] = {
      {"VARCHAR drops trailing spaces", Field(fldSTRING, 0, 10), "abc  ", "abc"},
      {"CHAR keeps them", Field(fldSTRING, fldstCHAR, 10), "abc  ", "abc  "},
      {"an empty text is NULL", Field(fldSTRING, 0, 10), "", ""},
      {"only spaces are NULL", Field(fldSTRING, 0, 10), "   ", ""},
      {"cut to the size", Field(fldSTRING, 0, 3), "abcdef", "abc"},
      {"upper case", Field(fldSTRING, 0, 10, 2), "Abc", "ABC"},
      {"lower case", Field(fldSTRING, 0, 10, 1), "AbC", "abc"},
      {"stops at its first zero", Field(fldSTRING, 0, 10), std::string("ab\0cd", 5), "ab"},
      {"upper case without the trailing spaces", Field(fldSTRING, 0, 10, 2), "abc  ", "ABC"},
      {"CHAR in upper case keeps its spaces", Field(fldSTRING, fldstCHAR, 10, 2), "ab ", "AB "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TFieldDescriptor> fields{c.field};
    AssignFieldOffsets(fields);
    // Filled with 0xEE instead of zeros, so that slot bytes PutStringValue fails to clear show up
    // in the zero check at the end of the loop.
    std::vector<uint8_t> record(CalcRecordLength(fields), 0xEE);
    PutStringValue(fields[0], record.data(), record.size(), c.text);
    EXPECT_EQ(IsFieldNull(fields[0], record.data(), record.size()), c.stored.empty());
    const uint8_t* value = FieldValue(fields[0], record.data(), record.size());
    // The length comes from the expected text, so this compares only that many bytes; a longer
    // stored value is caught by the zero check that follows. For a NULL case it is 0, and that
    // check then covers the whole value.
    std::string stored(reinterpret_cast<const char*>(value), c.stored.size());
    EXPECT_EQ(stored, c.stored);
    // The rest of the slot is zero-filled.
    for (size_t i = c.stored.size(); i < fields[0].PhysicalSize; ++i) EXPECT_EQ(value[i], 0);
  }
}

TEST(RecordLayout, HashIgnoresBlobSlotsAndSlotsStayInTheRecord) {
  std::vector<TFieldDescriptor> fields{Field(fldINTEGER), Field(fldBLOB), Field(fldBOOLEAN)};
  AssignFieldOffsets(fields);
  // 25 header bytes, then the INTEGER's not-null byte and its 4 value bytes: 25 + 1 + 4 = 30.
  EXPECT_EQ(fields[1].Offset, 30);
  std::vector<uint8_t> record(CalcRecordLength(fields), 0);
  PutBooleanValue(fields[2], record.data(), record.size(), true);
  EXPECT_EQ(FieldValue(fields[2], record.data(), record.size())[0], 1);
  TDigest before = CalcRecordHash(record.data(), record.size(), fields);
  // Changes both parts of the BLOB slot, the not-null byte at 30 and a value byte at 33, since the
  // hash must take all 9 bytes as zeros.
  record[fields[1].Offset] = 1;
  record[fields[1].Offset + 3] = 7;  // another first block
  EXPECT_EQ(CalcRecordHash(record.data(), record.size(), fields), before);
  // Byte 26, the first value byte of the INTEGER. Its not-null byte is still 0, so the hash also
  // covers the value bytes of a field that is NULL.
  record[fields[0].Offset + 1] = 9;
  EXPECT_NE(CalcRecordHash(record.data(), record.size(), fields), before);

  // A slot past the record is refused rather than written.
  TFieldDescriptor outside = fields[0];
  // Two bytes are left from this offset on, but the INTEGER slot needs five.
  outside.Offset = static_cast<uint16_t>(record.size() - 2);
  EXPECT_THROW(PutFieldNull(outside, record.data(), record.size()), ETOLVANEngineError);
}

// The digest of a record with BLOB slots is the digest of its body with the
// slots' bytes zeroed, however the fields are listed (in record order, out
// of it, slots side by side).
TEST(RecordLayout, HashOfARecordWithBlobSlotsIsTheHashOfTheBodyWithZeroedSlots) {
  std::vector<TFieldDescriptor> laidOut{Field(fldINTEGER), Field(fldBLOB), Field(fldSTRING, 0, 20),
                                        Field(fldBLOB),    Field(fldBLOB), Field(fldBOOLEAN)};
  AssignFieldOffsets(laidOut);
  // Copied after the offsets were assigned, so the descriptors keep their places in the record and
  // only their order in the list differs.
  std::vector<TFieldDescriptor> reversed(laidOut.rbegin(), laidOut.rend());
  std::vector<TFieldDescriptor> blobFirst{laidOut[3], laidOut[0], laidOut[1],
                                          laidOut[2], laidOut[4], laidOut[5]};
  std::vector<uint8_t> record(CalcRecordLength(laidOut));
  // 37 is odd, so the first 256 positions get distinct bytes, and zeroing the wrong range would
  // change the digest.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 37 + 11);
  std::vector<uint8_t> body(record.begin() + RecordHeaderSize, record.end());
  for (const TFieldDescriptor& f : laidOut) {
    if (!f.IsBlob()) continue;
    // Body positions start after the header: the BLOB at record offset 30 begins at body index 5.
    // The extra 1 takes in the not-null byte.
    std::fill_n(body.begin() + (f.Offset - RecordHeaderSize), 1u + f.PhysicalSize, 0);
  }
  const TDigest expected = MD5OfBuffer(body.data(), body.size());
  const struct {
    const char* what;
    const std::vector<TFieldDescriptor>& fields;
  } cases[] = {{"in record order", laidOut}, {"reversed", reversed}, {"a slot first", blobFirst}};
  for (const auto& c : cases) {
    EXPECT_EQ(CalcRecordHash(record.data(), record.size(), c.fields), expected) << c.what;
  }
  // The cleared copy is made again for each record: a longer record with
  // other bytes digested before leaves nothing behind.
  std::vector<TFieldDescriptor> longer{Field(fldBLOB), Field(fldSTRING, 0, 300), Field(fldBLOB)};
  AssignFieldOffsets(longer);
  const std::vector<uint8_t> other(CalcRecordLength(longer), 0xA5);
  // The leftover check means something only if the record digested in between is the longer one.
  ASSERT_GT(other.size(), record.size());
  CalcRecordHash(other.data(), other.size(), longer);
  EXPECT_EQ(CalcRecordHash(record.data(), record.size(), laidOut), expected);
}

}  // namespace
}  // namespace tolvan
