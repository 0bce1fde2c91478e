// Cursor field access: the string and value rules, system fields, lookups,
// computed fields, the free-record chain and root pages.
#include <algorithm>
#include <cstring>

#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"

namespace tolvan {
namespace {

// Copies by the string's length, so zero bytes inside it are kept and no terminator is added.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Two-byte units, little-endian.
std::vector<uint8_t> Units(std::initializer_list<uint16_t> units) {
  std::vector<uint8_t> bytes;
  for (uint16_t u : units) {
    // The low byte goes first: 0x0141 becomes 0x41, 0x01.
    bytes.push_back(static_cast<uint8_t>(u));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  return bytes;
}

// One write and what must be found in the slot afterwards. Stored lists only the leading bytes;
// the test fills the rest with zeros up to the field's physical size.
struct TWriteCase {
  const char* Name;
  int32_t Field;
  std::vector<uint8_t> Input;
  bool Null;
  std::vector<uint8_t> Stored;  // the value bytes read back (up to its size)
};

// Lets the test library show a failed case by its name in place of its raw bytes. It has to be in
// the same namespace as the type to be found.
void PrintTo(const TWriteCase& c, std::ostream* out) { *out << c.Name; }

class FieldWriteTest : public CursorTest, public testing::WithParamInterface<TWriteCase> {};

TEST_P(FieldWriteTest, StoresByTheEngineRules) {
  const TWriteCase& c = GetParam();
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  // A field written before holds something the write must replace.
  const auto old = Bytes("zzzzzzzz");
  cursor->SetFieldData(c.Field, record, old.data(), old.size());
  // Taken after the first write, so it holds everything the second write must leave alone.
  const std::vector<uint8_t> before(record.begin(), record.end());
  cursor->SetFieldData(c.Field, record, c.Input.data(), c.Input.size());
  // The filler 0xEE differs from the zeros expected after the value, so a byte the read failed to
  // deliver shows up.
  std::vector<uint8_t> value(cursor->GetFieldDesc(c.Field).PhysicalSize, 0xEE);
  EXPECT_EQ(cursor->GetFieldData(c.Field, record, value), c.Null);
  std::vector<uint8_t> expected = c.Stored;
  // The value is compared over the whole physical size. For "ab" in an 11-byte field this asks for
  // nine zeros after the text, so a "z" left over from the first write fails the case.
  expected.resize(value.size(), 0);
  EXPECT_EQ(value, expected);
  // Of these fields only the number's slot has a width, and it is written
  // as its rule says, byte for byte.
  TDataCursor::TFieldSlot slot;
  ASSERT_TRUE(cursor->FieldSlot(c.Field, slot));
  EXPECT_EQ(slot.Width != 0, c.Field == kNum);
  if (slot.Width != 0) {
    // Builds the record that a caller writing straight into the slot would produce: the NULL byte
    // set to 1, the input, then zeros. For the input {9} and width 4 the slot becomes 1, 9, 0, 0,
    // 0. Comparing whole records also shows that no byte outside the slot changed.
    std::vector<uint8_t> ruled = before;
    const size_t copied = std::min<size_t>(c.Input.size(), slot.Width);
    ruled[slot.Offset] = 1;
    std::copy_n(c.Input.begin(), copied, ruled.begin() + slot.Offset + 1);
    std::fill_n(ruled.begin() + slot.Offset + 1 + copied, slot.Width - copied, 0);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()), ruled);
  }
}

// The string cases come in pairs that differ in one rule: trailing blanks go from kName but stay
// in kCode, and text that is nothing but blanks becomes NULL. The string with a zero inside is
// built with its length, 5, since a plain literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldWriteTest,
    testing::Values(
        TWriteCase{"EmptyStringIsNull", kName, {}, true, {}},
        TWriteCase{"OnlyBlanksIsNull", kName, Bytes("   "), true, {}},
        TWriteCase{"TrailingBlanksRemoved", kName, Bytes("ab  "), false, Bytes("ab")},
        TWriteCase{"TrailingBlanksKeptForChar", kCode, Bytes("ab  "), false, Bytes("ab  ")},
        TWriteCase{"LongStringKeepsPhysicalSizeLessOne", kName, Bytes("abcdefghijKLMNOP"), false,
                   Bytes("abcdefghij")},
        TWriteCase{"StringEndsAtItsZero", kName, Bytes(std::string("ab\0cd", 5)), false,
                   Bytes("ab")},
        TWriteCase{"UpperCaseOption", kBig, Bytes("gaji \xe9t\xe9"), false,
                   Bytes("GAJI \xc9T\xc9")},
        TWriteCase{"LowerCaseOption", kSmall, Bytes("GAJI"), false, Bytes("gaji")},
        TWriteCase{"WideUnitsWithZeroHighBytes", kWide, Units({'a', 'b'}), false,
                   Units({'a', 'b'})},
        TWriteCase{"WideKeepsDeclaredCharacters", kWide, Units({'1', '2', '3', '4', '5', '6'}),
                   false, Units({'1', '2', '3', '4', '5'})},
        TWriteCase{"WideEndsAtZeroUnit", kWide, Units({0x0141, 0, 'x'}), false, Units({0x0141})},
        TWriteCase{"WideTrailingSpacesRemoved", kWide, Units({0x4E2D, ' ', ' '}), false,
                   Units({0x4E2D})},
        TWriteCase{"WideOnlySpacesIsNull", kWide, Units({' ', ' '}), true, {}},
        TWriteCase{"BooleanIsNormalised", kFlag, {7, 0}, false, {1, 0}},
        TWriteCase{"IntegerCopied", kNum, {1, 2, 3, 4}, false, {1, 2, 3, 4}},
        TWriteCase{"ShortIntegerZeroFilled", kNum, {9}, false, {9, 0, 0, 0}}),
    [](const testing::TestParamInfo<TWriteCase>& info) { return std::string(info.param.Name); });

TEST_F(CursorTest, WideCaseOptionsOnlyTouchUnitsBelow256) {
  TTableDefinition definition = KindsDefinition();
  definition.Fields[4].CharCase = 2;
  Create(*Db, "wide", definition);
  auto cursor = OpenCursor(*Db, "wide");
  std::span<uint8_t> record = cursor->GetWorkRecord();
  // The low byte of 0x0161 is 0x61, the code of "a", so a rule that worked byte by byte would turn
  // the unit into 0x0141. Only "a" and 0xE9 may change, to "A" and 0xC9.
  const auto input = Units({'a', 0xE9, 0x0161, 0x0100 + 'a'});
  cursor->SetFieldData(kWide, record, input.data(), input.size());
  std::vector<uint8_t> value(11, 0);
  EXPECT_FALSE(cursor->GetFieldData(kWide, record, value));
  // Four units take 8 bytes; the rest of the 11-byte value isn't compared.
  value.resize(8);
  EXPECT_EQ(value, Units({'A', 0xC9, 0x0161, 0x0100 + 'a'}));
}

TEST_F(CursorTest, NoValueMakesAFieldNull) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->SetFieldText(kName, record, "abc");
  // A null pointer asks for NULL, whatever the size says.
  cursor->SetFieldData(kName, record, nullptr, 0);
  std::vector<uint8_t> value(11, 0xEE);
  EXPECT_TRUE(cursor->GetFieldData(kName, record, value));
  // The old "abc" must be gone from the value bytes as well, not just hidden behind the NULL byte.
  EXPECT_EQ(value, std::vector<uint8_t>(11, 0));
}

TEST_F(CursorTest, SystemFieldsAreNeverNullAndNotWritable) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  cursor->SetBufferRecordID(record, 42);
  TDigest hash{};
  hash[0] = 9;
  cursor->SetBufferRecordHash(record, hash);
  const uint8_t other[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // These writes are expected to be ignored without an error; the values set through the header
  // methods must still be there below.
  cursor->SetFieldData(RecordIDFieldNo, record, other, 4);
  cursor->SetFieldData(RecordHashFieldNo, record, other, 16);
  uint8_t id[4] = {};
  EXPECT_FALSE(cursor->GetFieldData(RecordIDFieldNo, record, id));
  EXPECT_EQ(GetLE32(id), 42u);
  TDigest read{};
  EXPECT_FALSE(cursor->GetFieldData(RecordHashFieldNo, record, read));
  EXPECT_EQ(read, hash);
  // Without a value buffer the call only answers whether the field is NULL. The table's own lookup
  // must treat the system field like the cursor's does.
  EXPECT_FALSE(cursor->GetTableFieldData(RecordIDFieldNo, record));
}

TEST_F(CursorTest, FieldLookups) {
  auto cursor = KindsCursor();
  // The name is stored in lower case, so this also shows that lookups by name ignore case.
  EXPECT_EQ(cursor->GetFieldDescByName("MEMO").FieldNo, 8);
  // System names give their negative field constants, which keeps them apart from 0, the answer
  // for an unknown name.
  EXPECT_EQ(cursor->GetTableFieldNumber("RecordID"), -1);
  EXPECT_EQ(cursor->GetTableFieldNumber("recordhash"), -2);
  EXPECT_EQ(cursor->GetTableFieldNumber("nothing"), 0);
  EXPECT_EQ(cursor->GetTableFieldNumber("num"), kNum);
  EXPECT_TRUE(cursor->FieldExists("Wide"));
  EXPECT_FALSE(cursor->FieldExists("nothing"));
  // The table has nine fields, so 10 is the first place past the end and 0 lies just before the
  // first one.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldDesc(10); }), TOLVAN_OUTOFRANGE);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldDesc(0); }), TOLVAN_OUTOFRANGE);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldDescByName("nothing"); }), TOLVAN_OUTOFRANGE);
  EXPECT_EQ(cursor->GetBlobFieldCount(), 2);
  EXPECT_EQ(cursor->FindOriginFieldDesc("num")->Name, "num");
  EXPECT_EQ(cursor->GetCursorField(kNum).Origin, "kinds.num");
}

// Field numbers at and past the ends of the places: a place, a system
// field by its number or its stored number, or the lookup error, the same
// for the descriptor and the value, asked as a reader asks of each field.
TEST_F(CursorTest, FieldNumbersFindTheirPlaceTheSystemFieldsOrNothing) {
  auto cursor = KindsCursor();
  const std::string id = cursor->GetFieldDesc(RecordIDFieldNo).Name;
  const std::string hash = cursor->GetFieldDesc(RecordHashFieldNo).Name;
  struct TCase {
    int32_t Field;
    std::string Name;  // empty: the lookup error
  };
  // Each number sits at an edge: -3 and 0xFFFD lie just outside the system numbers, and 0x10000 +
  // kName would turn into kName if it were cut to 16 bits. INT32_MIN would overflow if 1 were
  // subtracted before the range check.
  const TCase cases[] = {
      {kName, "name"}, {kPic, "pic"},   {RecordIDFieldNo, id}, {RecordHashFieldNo, hash},
      {0xFFFF, id},    {0xFFFE, hash},  {0, ""},               {kPic + 1, ""},
      {-3, ""},        {0xFFFD, ""},    {0x10000 + kName, ""}, {INT32_MIN, ""},
      {INT32_MAX, ""},
  };
  std::span<uint8_t> record = cursor->GetWorkRecord();
  // Neighbouring bytes differ (3, 8, 13 and so on), so a value read from a wrong offset doesn't
  // match.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 5 + 3);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    std::vector<uint8_t> value(32, 0xEE);
    if (c.Name.empty()) {
      EXPECT_EQ(ErrorCodeOf([&] { cursor->GetCursorField(c.Field); }), TOLVAN_OUTOFRANGE);
      EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldData(c.Field, record, value); }),
                TOLVAN_OUTOFRANGE);
      continue;
    }
    EXPECT_FALSE(cursor->GetCursorField(c.Field).Hidden);
    EXPECT_EQ(cursor->GetFieldDesc(c.Field).Name, c.Name);
    std::vector<uint8_t> expected(32, 0xEE);
    const bool null = cursor->GetFieldData(c.Field, record, value);
    // The stored number of a system field and its field constant must lead to the same value, so
    // the second read goes by the constant and the two results are compared.
    const int32_t same = c.Field == 0xFFFF ? RecordIDFieldNo
                         : c.Field == 0xFFFE ? RecordHashFieldNo
                                             : c.Field;
    EXPECT_EQ(cursor->GetFieldData(same, record, expected), null);
    EXPECT_EQ(value, expected);
  }
}

// Every field, the system fields too, read into a value buffer of each room
// from none to past the value's size: the first min(size, room) bytes of the
// slot arrive, and nothing beyond them is touched.
TEST_F(CursorTest, FieldDataFillsAsMuchOfTheValueAsItHoldsAndNoMore) {
  auto cursor = KindsCursor();
  std::span<uint8_t> record = cursor->GetWorkRecord();
  // Bytes that differ from their neighbours, so that one from the wrong
  // place shows.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<int32_t> fields{RecordIDFieldNo, RecordHashFieldNo};
  for (int32_t field = kName; field <= kPic; ++field) fields.push_back(field);
  for (const int32_t field : fields) {
    const TFieldDescriptor& desc = cursor->GetFieldDesc(field);
    const bool system = field < 0;
    // A BLOB slot gives 4 value bytes, its block number or handle; the stamp after them must not
    // be handed out with the value.
    const size_t size = system || desc.FieldType != fldBLOB ? desc.PhysicalSize : 4;
    // A system field's value lies in the header, without a NULL byte.
    const size_t at = system ? desc.Offset : desc.Offset + 1u;
    // Room 0 asks for the NULL answer alone, and the two sizes past the value must keep their last
    // bytes at 0xEE. For a 4-byte field the rooms run from 0 to 6.
    for (size_t room = 0; room <= size + 2; ++room) {
      std::vector<uint8_t> value(room, 0xEE);
      cursor->GetFieldData(field, record, value);
      std::vector<uint8_t> expected(room, 0xEE);
      std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(at), std::min(size, room),
                  expected.begin());
      EXPECT_EQ(value, expected) << desc.Name << ", room " << room;
    }
  }
}

// A cursor finds a field by its place, or by its stored number with
// FieldsByNumber: where the cursor offers its fields in another order the
// two differ.
TEST_F(CursorTest, FieldsByNumberFindTheStoredNumberNotThePlace) {
  Create(*Db, "swapped");
  for (const bool byNumber : {false, true}) {
    SCOPED_TRACE(byNumber ? "by number" : "by place");
    auto cursor = NewCursor(*Db, "swapped");
    // Set before Open, so the cursor has the flag from the start.
    cursor->FieldsByNumber = byNumber;
    cursor->Open();
    // Copies and not references: SetFieldDescriptors replaces the list that references would point
    // into.
    const TFieldDescriptor name = cursor->GetFieldDesc(1), num = cursor->GetFieldDesc(2);
    // Now "num" has place 1 but still its stored number 2, and "name" has place 2 and number 1.
    // Asking for 1 by place gives "num", by number "name".
    cursor->SetFieldDescriptors({num, name});
    EXPECT_EQ(cursor->GetFieldDesc(1).Name, byNumber ? "name" : "num");
    EXPECT_EQ(cursor->GetFieldDesc(2).Name, byNumber ? "num" : "name");
  }
}

TEST_F(CursorTest, ShortRecordBufferIsRefused) {
  auto cursor = KindsCursor();
  // Ten bytes don't even hold the record header, whose hash starts at byte 9.
  std::vector<uint8_t> tiny(10, 0);
  EXPECT_NE(ErrorCodeOf([&] { cursor->GetFieldData(kNum, tiny); }), 0);
  EXPECT_NE(ErrorCodeOf([&] { cursor->SetFieldText(kName, tiny, "x"); }), 0);
}

// A read is refused, with the error of its first failed check, whether or
// not a value is wanted: a record buffer short of the record length even
// where the field's slot fits in it, and a slot that lies in the record
// header or runs past the record's end.
TEST_F(CursorTest, FieldDataRefusesShortBuffersAndSlotsOutsideTheRecord) {
  // The offsets -1 and -2 are markers and not real offsets: -1 keeps the stored one, and -2 has
  // the test work out one that runs past the record.
  struct TCase {
    const char* Name;
    int32_t Field;
    int32_t Offset;  // the descriptor's offset given it, -1: as stored
    size_t Shorter;  // bytes the record buffer falls short of the length
    uint16_t Code;
  };
  const TCase cases[] = {
      {"BufferOneByteShort", kName, -1, 1, TOLVAN_INVALIDBLOBLEN},
      {"SlotInTheHeader", kNum, 3, 0, TOLVAN_FILECORRUPT},
      {"SlotPastTheEnd", kNum, -2, 0, TOLVAN_FILECORRUPT},
  };
  auto cursor = KindsCursor();
  const size_t length = cursor->GetRecordBufferLength();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A copy of the descriptor, put back at the end of each round because all cases share one
    // cursor.
    const TFieldDescriptor stored = cursor->GetFieldDesc(c.Field);
    TFieldDescriptor desc = stored;
    if (c.Offset == 3) desc.Offset = 3;
    // Puts the slot one byte too far. With a length of 100 and a size of 4 the NULL byte lies at
    // 96 and the value at 97 to 100, while the last byte of the record is 99.
    if (c.Offset == -2) desc.Offset = static_cast<uint16_t>(length - desc.PhysicalSize);
    cursor->UpdateFieldDescriptor(c.Field, desc);
    std::vector<uint8_t> record(length - c.Shorter, 1);
    // The short buffer still holds the field's slot.
    if (c.Shorter) {
      ASSERT_LE(size_t{desc.Offset} + 1u + desc.PhysicalSize, record.size());
    }
    std::vector<uint8_t> value(desc.PhysicalSize, 0xEE);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldData(c.Field, record, value); }), c.Code);
    // The same read without a value buffer: the checks must not depend on whether bytes are to be
    // copied.
    EXPECT_EQ(ErrorCodeOf([&] { cursor->GetFieldData(c.Field, record); }), c.Code);
    // A damaged record's error names the table it lies in.
    if (c.Code == TOLVAN_FILECORRUPT) {
      try {
        cursor->GetFieldData(c.Field, record);
      } catch (const ETOLVANEngineError& error) {
        EXPECT_EQ(error.ErrorMessage(), "Data record buffers corrupt in the table 'kinds'");
      }
    }
    // The checks come before the copy, so a refused read leaves the caller's buffer as it was.
    EXPECT_EQ(value, std::vector<uint8_t>(desc.PhysicalSize, 0xEE));
    cursor->UpdateFieldDescriptor(c.Field, stored);
  }
}

// ---- Computed fields ----------------------------------------------------------------

class ComputedFieldsTest : public CursorTest {
 protected:
  // The table's fields followed by computed "both" = `expression` (a string
  // of 30).
  std::unique_ptr<TDataCursor> WithComputed(const std::string& expression) {
    auto cursor = KindsCursor(true);
    std::vector<TFieldDescriptor> fields;
    for (int32_t i = 1; i <= cursor->GetFieldCount(); ++i) {
      fields.push_back(cursor->GetFieldDesc(i));
    }
    TFieldDescriptor both = MakeField(10, "both", fldSTRING, fldstVARCHAR, 30);
    both.Computed = 1;
    fields.push_back(both);
    // The expressions run parallel to the fields. Only the last entry gets a tree; the empty ones
    // mark the stored fields, which CalcComputedFields skips.
    std::vector<TExpTree> expressions(fields.size());
    // Compiled before the new list is set, against the nine fields of the table. They keep their
    // places in the new list, so the places bound here stay right.
    expressions.back() = cursor->CompileFieldExpression(expression);
    cursor->SetFieldDescriptors(fields, std::move(expressions));
    return cursor;
  }
};

TEST_F(ComputedFieldsTest, RecomputedAfterEveryFieldWrite) {
  auto cursor = WithComputed("name || code");
  std::span<uint8_t> record = cursor->GetWorkRecord();
  // The computed value lies in the cursor's buffer after the stored record, so the buffer must be
  // longer than the record in the file.
  ASSERT_GT(record.size(), cursor->GetPhysicalRecordSize());
  cursor->ClearRecord(record);
  cursor->SetFieldText(kName, record, "ab");
  cursor->SetFieldText(kCode, record, "cd");
  EXPECT_EQ(cursor->GetFieldText(10, record), "abcd");
  // Only one operand changes, and the result must be built anew from both: "x" and the "cd"
  // already there.
  cursor->SetFieldText(kName, record, "x");
  EXPECT_EQ(cursor->GetFieldText(10, record), "xcd");
}

TEST_F(ComputedFieldsTest, NoSlotIsWrittenStraight) {
  // A value written straight would leave the computed value behind it.
  auto cursor = WithComputed("name || code");
  TDataCursor::TFieldSlot slot;
  for (int32_t field = 1; field <= cursor->GetFieldCount(); ++field) {
    if (cursor->FieldSlot(field, slot)) {
      // The cursor has a computed field, so even the plain number, which has a width in a cursor
      // without one, must report 0.
      EXPECT_EQ(slot.Width, 0u) << field;
    }
  }
}

TEST_F(ComputedFieldsTest, WrittenOnlyWithAllowComputed) {
  auto cursor = WithComputed("name || code");
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  cursor->SetFieldText(kName, record, "ab");
  cursor->SetFieldText(10, record, "forced");
  // The write without allowComputed is dropped silently, so the value worked out from "ab" and an
  // empty code stays.
  EXPECT_EQ(cursor->GetFieldText(10, record), "ab");
  cursor->SetFieldText(10, record, "forced", true);
  // The forced text stays because writing a computed field starts no new calculation. The next
  // write to a stored field would replace it.
  EXPECT_EQ(cursor->GetFieldText(10, record), "forced");
}

TEST_F(ComputedFieldsTest, ReadsAMemoThroughATemporaryOpen) {
  auto cursor = WithComputed("name || memo");
  std::span<uint8_t> record = cursor->GetWorkRecord();
  cursor->ClearRecord(record);
  cursor->SetFieldText(kName, record, "n:");
  EXPECT_EQ(cursor->GetFieldText(10, record), "n:");  // a NULL memo reads as ""
  // The memo is held open across the calculation, so loading it as an operand opens it a second
  // time.
  cursor->OpenBlob(kMemo, record, false, BlobReadWrite);
  const std::string text = "memo text";
  cursor->PutBlob(kMemo, record, false, 0, static_cast<int64_t>(text.size()),
                  reinterpret_cast<const uint8_t*>(text.data()));
  // The value of num doesn't matter here: a write to any stored field works out the computed one
  // again, which now finds the text in the open memo.
  cursor->SetFieldText(kNum, record, "1");
  EXPECT_EQ(cursor->GetFieldText(10, record), "n:memo text");
  // The temporary open was given back: one open remains, as before.
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  cursor->FreeBlob(kMemo, record, false);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

// ---- Record chain and index pages -----------------------------------------------

TEST_F(CursorTest, FreeingTheLastRecordWithAnEmptyChainEndsTheChain) {
  auto cursor = KindsCursor(true);
  TDataTable& table = *cursor->Table();
  // The write lock is held from the first allocation to the last check, as the test changes the
  // free chain and the record count.
  table.AcquireWriteLock();
  TRecord* record = nullptr;
  ASSERT_TRUE(cursor->AllocRecord(record));
  const uint32_t number = record->BlockNumber();
  EXPECT_EQ(number, 1u);
  // The status and the count are set by hand, so the table looks as it would after a record had
  // been inserted.
  record->SetStatus(RECORD_ACTIVE);
  table.DataFile().IncRecordCount();
  cursor->ReleaseRecordBuffer(record);
  ASSERT_EQ(table.DataFile().GetNextFreeRecord(), 2u);  // one past the last: empty chain
  // The buffer was given back above, so the record is fetched again by its number before it is
  // freed.
  ASSERT_TRUE(cursor->GetRecordBuffer(number, TBufferedFile::kNoDirection, true, false, record));
  // Goes through to the data file. With ChangeTracking set only the status would change and the
  // chain would stay as it was.
  cursor->FreeRecord(*record);
  EXPECT_EQ(record->GetStatus(), RECORD_DELETED);
  // A link of 0 ends the chain. Linking to the old head, 2, would point past the last record of
  // the file.
  EXPECT_EQ(record->GetFreeLink(), 0u);
  cursor->ReleaseRecordBuffer(record);
  EXPECT_EQ(table.DataFile().GetNextFreeRecord(), number);
  table.ReleaseWriteLock();
}

TEST_F(CursorTest, RootPageOfAnotherKindOrWithoutKeysIsCorrupt) {
  auto cursor = KindsCursor(true);
  TDataTable& table = *cursor->Table();
  table.AcquireWriteLock();
  TPage* page = nullptr;
  ASSERT_TRUE(cursor->ReadRootPage(0, page));
  // An index without a root isn't an error: the call succeeds and leaves the pointer null.
  EXPECT_EQ(page, nullptr);  // an empty index has no root
  ASSERT_TRUE(cursor->AllocIndexPage(0, page));
  // The number is read while the page is still held; after the release the pointer must not be
  // used.
  const uint32_t number = page->BlockNumber();
  cursor->ReleaseIndexPage(page);
  cursor->SetRootPageNumber(0, number);
  // Kind 0 is that of a leaf, so there the missing key alone makes the root corrupt. Kind 4 is
  // neither a leaf nor a branch.
  for (uint8_t kind : {uint8_t{0}, uint8_t{4}}) {
    ASSERT_TRUE(cursor->ReadIndexPage(0, number, page));
    page->SetPageKind(kind);
    page->SetKeyCount(0);
    // Released before the check, so that ReadRootPage gets the changed page itself and no hold
    // from here is left when it raises.
    cursor->ReleaseIndexPage(page);
    EXPECT_EQ(ErrorCodeOf([&] {
                TPage* root = nullptr;
                cursor->ReadRootPage(0, root);
              }),
              TOLVAN_INDEXCORRUPT)
        << int(kind);
  }
  // The root is set back to none, so the damaged page isn't reachable when the cursor and table
  // are closed.
  cursor->SetRootPageNumber(0, 0);
  table.ReleaseWriteLock();
}

TEST_F(CursorTest, PathStackHoldsSixtyFourLevels) {
  auto cursor = KindsCursor();
  // Page and slot get different values, level * 10 and level, so a mix-up of the two arrays would
  // show: level 64 must give page 640.
  for (uint32_t level = 1; level <= MaxPathDepth; ++level) cursor->PushPath(level * 10, level);
  // The stack is full after 64 pushes. The refused push changes nothing, which the depth of 63
  // after one pop confirms.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->PushPath(1, 1); }), TOLVAN_INDEXCORRUPT);
  EXPECT_EQ(cursor->GetPathPage(64), 640u);
  EXPECT_EQ(cursor->GetPathSlot(1), 1u);
  // Reading checks the level against the same limit as pushing, and 65 is the first level past it.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetPathPage(65); }), TOLVAN_INDEXCORRUPT);
  cursor->PopPath();
  EXPECT_EQ(cursor->GetPathDepth(), 63);
  cursor->ClearPathSlots();
  EXPECT_EQ(cursor->GetPathDepth(), 0);
}

TEST_F(CursorTest, ClosedCursorReadsTableValuesFromTheHeader) {
  TTableDefinition definition = KindsDefinition(1024);
  definition.UserMajorVersion = 3;
  definition.UserMinorVersion = 7;
  Create(*Db, "kinds", definition);
  // Created but not opened, so the values up to the IsOpen check come from the table's header.
  auto cursor = NewCursor(*Db, "kinds");
  EXPECT_EQ(cursor->GetBlobBlockSize(), 1024u);
  // The block header takes 18 bytes, which leaves 1006 for data.
  EXPECT_EQ(cursor->GetBlobBlockDataSize(), 1024u - 18);
  EXPECT_EQ(cursor->GetIndexPageSize(), 4096u);
  EXPECT_EQ(cursor->GetUsablePageSize(), 4096u - 13);
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor->GetUserMinorVersion(), 7);
  // Reading the header must not have opened the cursor on the way.
  EXPECT_FALSE(cursor->IsOpen());
  cursor->Open();
  // The same question once the table is open, now answered by the data file, must give the same
  // number.
  EXPECT_EQ(cursor->GetBlobBlockSize(), 1024u);
  EXPECT_GT(cursor->GetTableSize(), 0);
}

}  // namespace
}  // namespace tolvan
