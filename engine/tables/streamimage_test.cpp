// Stream images: saving and loading in the three modes, fields matched by
// name and converted, the mode-2 error handler's answers, and damaged images
// that must fail cleanly with the table left sound.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/streamimage.h"

namespace tolvan {
namespace {

// Fields: 1 name VARCHAR(20), 2 num INTEGER, 3 memo MEMO.
TTableDefinition EmpDefinition() {
  // The tests below lean on this layout: VARCHAR(20) is declared in hand-made images with physical
  // size 21, INTEGER with size 4, and a BLOB with size 8. A change here has to be matched in their
  // Field and Text calls.
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20),
                       MakeField(2, "num", fldINTEGER), MakeField(3, "memo", fldBLOB, fldstMEMO)};
  definition.BlobBlockSize = 64;
  return definition;
}

// One row as plain text, so that tables with different field types or orders can be compared.
// Append leaves a field untouched when its string is empty, and Read gives an empty Num for NULL,
// so the rows do not tell an empty name or memo from a NULL one.
struct TEmp {
  std::string Name;
  std::string Num;  // its text, empty for NULL
  std::string Memo;
  bool operator==(const TEmp&) const = default;
};

// GoogleTest finds this operator when a comparison of rows fails and prints for example
// {Ali|7|first memo}; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const TEmp& e) {
  return out << "{" << e.Name << "|" << e.Num << "|" << e.Memo << "}";
}

// Hand-made images.
class TImageBuilder {
 public:
  // Writes the first 24 bytes, the digest and the version. The caller then has to add the field
  // count with U16, that many Field calls, and the entries. The builder checks none of this, which
  // lets tests stop early or declare wrong sizes. The version is kept because Field and Entry
  // choose their layout by it.
  TImageBuilder(const TDigest& signature, int64_t version) : Version_(version) {
    Bytes.insert(Bytes.end(), signature.begin(), signature.end());
    U64(static_cast<uint64_t>(version));
  }
  void U8(uint8_t v) { Bytes.push_back(v); }
  // The wider writers are built from the narrower ones, low half first, so the bytes come out
  // little-endian whatever the host: U32(0x01020304) appends 04 03 02 01.
  void U16(uint16_t v) { U8(static_cast<uint8_t>(v)), U8(static_cast<uint8_t>(v >> 8)); }
  void U32(uint32_t v) { U16(static_cast<uint16_t>(v)), U16(static_cast<uint16_t>(v >> 16)); }
  void U64(uint64_t v) { U32(static_cast<uint32_t>(v)), U32(static_cast<uint32_t>(v >> 32)); }
  void Raw(const void* p, size_t n) {
    Bytes.insert(Bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  }
  // For "num" with size 4 this appends 8 bytes at the current version: type, two size bytes,
  // decimals, name length and three characters. Below version 40200 the size is cut to one byte
  // and the definition takes 7.
  void Field(uint8_t type, uint16_t size, const std::string& name) {
    U8(type);
    if (Version_ >= StreamWordSizeVersion) {
      U16(size);
    } else {
      U8(static_cast<uint8_t>(size));
    }
    U8(0);
    U8(static_cast<uint8_t>(name.size()));
    Raw(name.data(), name.size());
  }
  // The header of a mode-1 or mode-2 entry.
  void Entry(uint32_t number, uint32_t id, uint8_t status) {
    // The header takes 25 bytes from version 41800 on and 9 below it. The caller must follow it
    // with one value or Null for each declared field, in the order of the definitions, also for an
    // entry that deletes.
    U32(number);
    U32(id);
    if (Version_ >= StreamRecordHashVersion) {
      const uint8_t hash[16] = {};
      Raw(hash, sizeof hash);
    }
    U8(status);
  }
  // Here size is the declared physical size including the terminator, so it must be at least 1. At
  // most size - 1 characters are copied and the rest stays zero: Text("old", 21) appends the NULL
  // byte 1, three letters and 18 zeros.
  void Text(const std::string& text, size_t size) {
    U8(1);
    std::vector<uint8_t> value(size, 0);
    std::memcpy(value.data(), text.data(), std::min(text.size(), size - 1));
    Raw(value.data(), size);
  }
  // Appends four value bytes after the NULL byte, so it fits a field declared with physical size
  // 4; for other sizes the tests write the bytes themselves.
  void Int(int32_t v) {
    U8(1);
    U32(static_cast<uint32_t>(v));
  }
  // A NULL is this single byte; no value bytes may follow, or the reader would take them for the
  // next field.
  void Null() { U8(0); }

  std::vector<uint8_t> Bytes;

 private:
  int64_t Version_;
};

// Tests usually build rows with Append, move them through an image, and compare what Read returns.
// ExpectSound then checks the structure behind the rows, which a plain comparison of values would
// not show.
class StreamImageTest : public CursorTest {
 protected:
  std::unique_ptr<TDataCursor> NewTable(const std::string& name,
                                        const TTableDefinition& definition = EmpDefinition()) {
    Create(*Db, name, definition);
    return OpenCursor(*Db, name);
  }
  // Expects the field order of EmpDefinition, since it writes by the numbers 1, 2 and 3. Num must
  // be empty or a number that std::stoi accepts. The memo has to be put into the record buffer
  // before AppendRecord, which stores the finished buffer.
  static void Append(TDataCursor& cursor, const TEmp& e) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.InitRecord(record);
    if (!e.Name.empty()) cursor.SetFieldText(1, record, e.Name);
    if (!e.Num.empty()) {
      uint8_t bytes[4];
      PutLE32(bytes, static_cast<uint32_t>(std::stoi(e.Num)));
      cursor.SetFieldData(2, record, bytes, 4);
    }
    if (!e.Memo.empty()) {
      cursor.OpenBlob(3, record, false, BlobReadWrite, true);
      cursor.PutBlob(3, record, false, 0, static_cast<int64_t>(e.Memo.size()),
                     reinterpret_cast<const uint8_t*>(e.Memo.data()));
    }
    cursor.AppendRecord(record);
  }
  // The records in primary order, fields found by name.
  static std::vector<TEmp> Read(TDataCursor& cursor) {
    std::vector<TEmp> rows;
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    // Numbers are looked up by name because the target tables place the same fields in other
    // orders. A table without one of the three names cannot be read with this helper.
    const int32_t name = cursor.GetTableFieldNumber("name");
    const int32_t num = cursor.GetTableFieldNumber("num");
    const int32_t memo = cursor.GetTableFieldNumber("memo");
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      TEmp e;
      e.Name = cursor.GetFieldText(name, record);
      const TFieldDescriptor& numDesc = cursor.GetFieldDesc(num);
      uint8_t bytes[8] = {};
      // GetFieldData returns true for a NULL, so Num then stays empty.
      if (!cursor.GetFieldData(num, record, bytes)) {
        // A FLOAT is given the suffix ".0", which makes a converted field visible in the
        // comparison: 7 reads as "7.0" here and as "7" from an INTEGER. The cast drops any
        // fraction, so this suits whole numbers.
        if (numDesc.FieldType == fldFLOAT) {
          double value = 0;
          std::memcpy(&value, bytes, 8);
          e.Num = std::to_string(static_cast<int32_t>(value)) + ".0";
        } else {
          e.Num = std::to_string(static_cast<int32_t>(GetLE32(bytes)));
        }
      }
      // OpenBlob returns the length, which sizes the string before GetBlob fills it. The BLOB is
      // freed before the next record is read into the same buffer.
      const int32_t size = cursor.OpenBlob(memo, record, false, BlobRead);
      e.Memo.resize(static_cast<size_t>(size));
      cursor.GetBlob(memo, record, false, 0, size, reinterpret_cast<uint8_t*>(e.Memo.data()));
      cursor.FreeBlob(memo, record, false);
      rows.push_back(e);
    }
    return rows;
  }
  // The table as other users find it: every index tree sound, as many
  // records in the primary index as the data header counts, every BLOB
  // readable.
  void ExpectSound(TDataCursor& cursor) {
    // Read moves the cursor to the end, so a test that cares about the cursor's position must
    // check it before calling this. Comparing the number of rows with the header's count catches a
    // record that is in the file but missing from the index, or the reverse.
    TDataTable& table = *cursor.Table();
    EXPECT_TRUE(cursor.Tree()->VerifyTree(table.GetPhysicalRecordCount()));
    table.ReleaseOnDemandReadLock();
    EXPECT_EQ(Read(cursor).size(), table.DataFile().GetRecordCount());
  }
  static std::vector<std::pair<uint32_t, TDigest>> Identities(TDataCursor& cursor) {
    // The pairs come in the cursor's order, so comparing the lists of two tables checks the order
    // of the records as well as their identities.
    std::vector<std::pair<uint32_t, TDigest>> ids;
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      ids.emplace_back(cursor.GetBufferRecordID(record), cursor.GetBufferRecordHash(record));
    }
    return ids;
  }
  static void DeleteAll(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    // A delete moves the cursor on to the next record: start over each time.
    for (cursor.SetToBegin(); cursor.GetNextRecord(record) == 0; cursor.SetToBegin()) {
      cursor.DeleteRecord(record);
    }
  }
  TDigest Signature() const { return Engine.SignatureDigest(); }
  // The exact message of a load's 11312, "" for another error, "loaded".
  static std::string LoadOutcome(TDataCursor& cursor, std::span<const uint8_t> image,
                                 uint8_t mode) {
    // Folds the result of a load into one string so that tests can compare it directly. An engine
    // error other than 11312 comes back as "code " and its number, for example "code 9985". An
    // exception of another type is not caught and fails the test.
    try {
      cursor.LoadFromStream(image, mode, false, false);
    } catch (const ETOLVANEngineError& error) {
      if (error.ErrorCode() != TOLVAN_LOADSTREAMERROR)
        return "code " + std::to_string(error.ErrorCode());
      return error.Context().Message;
    }
    return "loaded";
  }
};

TEST_F(StreamImageTest, FieldsAreMatchedByNameAndConverted) {
  auto source = NewTable("source");
  // The three rows cover a full record, one with NULL num and memo, and one with a NULL name and a
  // negative number.
  const std::vector<TEmp> rows = {{"Ali", "7", "first memo"}, {"Siti", "", ""}, {"", "-3", "m"}};
  for (const TEmp& e : rows) Append(*source, e);
  const std::vector<uint8_t> image = source->SaveToStream(StreamPlain, false);

  // Another order, an extra field, a name in another case, INTEGER into FLOAT.
  TTableDefinition other;
  other.Fields = {MakeField(1, "MEMO", fldBLOB, fldstMEMO), MakeField(2, "extra", fldINTEGER),
                  MakeField(3, "num", fldFLOAT), MakeField(4, "Name", fldSTRING, fldstVARCHAR, 30)};
  auto target = NewTable("target", other);
  target->LoadFromStream(image, StreamPlain, false, false);
  EXPECT_EQ(Read(*target),
            (std::vector<TEmp>{{"Ali", "7.0", "first memo"}, {"Siti", "", ""}, {"", "-3.0", "m"}}));
  ExpectSound(*target);
}

TEST_F(StreamImageTest, WideStringsKeepTheirUnits) {
  TTableDefinition wide;
  // Five units are declared and three are stored, so the test also covers the unused end of the
  // field.
  wide.Fields = {MakeField(1, "wide", fldSTRING, fldstWIDECHAR, 5)};
  auto source = NewTable("source", wide);
  std::vector<uint8_t> record(source->GetRecordBufferLength());
  source->InitRecord(record);
  // The middle unit is 0x0401 in little-endian order. Both its bytes are non-zero, so a conversion
  // through single-byte characters would lose it.
  const uint8_t units[] = {'A', 0, 0x01, 0x04, 'c', 0};
  source->SetFieldData(1, record, units, sizeof units);
  source->AppendRecord(record);
  auto target = NewTable("target", wide);
  target->LoadFromStream(source->SaveToStream(StreamPlain, false), StreamPlain, false, false);
  target->SetToBegin();
  ASSERT_EQ(target->GetNextRecord(record), 0);
  std::vector<uint8_t> value(11);
  EXPECT_FALSE(target->GetFieldData(1, record, value));
  EXPECT_EQ(value, (std::vector<uint8_t>{'A', 0, 0x01, 0x04, 'c', 0, 0, 0, 0, 0, 0}));
}

TEST_F(StreamImageTest, StringsConvertWhenTheyCanAndFailWhenTheyCannot) {
  TTableDefinition texts;
  // The field is called "num" but holds text, so matching by name pairs it with the INTEGER "num"
  // of the target and forces a conversion.
  texts.Fields = {MakeField(1, "num", fldSTRING, fldstVARCHAR, 10)};
  auto source = NewTable("texts", texts);
  std::vector<uint8_t> record(source->GetRecordBufferLength());
  source->InitRecord(record);
  source->SetFieldText(1, record, "12");
  source->AppendRecord(record);
  auto target = NewTable("target");
  target->LoadFromStream(source->SaveToStream(StreamPlain, false), StreamPlain, false, false);
  EXPECT_EQ(Read(*target), (std::vector<TEmp>{{"", "12", ""}}));

  source->InitRecord(record);
  source->SetFieldText(1, record, "abc");
  source->AppendRecord(record);
  // The image now holds both source records, "12" and "abc". The second load therefore appends
  // "12" once more before it fails on "abc", and the target ends with two rows: one from the first
  // load and one from this one.
  const auto image = source->SaveToStream(StreamPlain, false);
  try {
    target->LoadFromStream(image, StreamPlain, false, false);
    // Reached only if the load did not throw.
    ADD_FAILURE();
  } catch (const ETOLVANEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TOLVAN_LOADSTREAMERROR);
    EXPECT_EQ(error.Context().Message, "Invalid data value in stream data");
    EXPECT_EQ(error.Context().Field, "num");
    EXPECT_EQ(std::string(error.what()),
              "TOLVAN Engine Error # 11312 An error occurred during the loading of a stream into "
              "the table 'target' - Invalid data value in stream data");
  }
  // The entry before the bad one stays applied.
  EXPECT_EQ(Read(*target).size(), 2u);
}

// A computed column of the cursor goes into the image with the value its
// expression gives for each record, never the bytes a read left there.
TEST_F(StreamImageTest, ComputedColumnsAreComputedWhenSaved) {
  auto source = NewTable("source");
  for (const TEmp& e : std::vector<TEmp>{{"Ali", "7", ""}, {"Siti", "", "m"}}) Append(*source, e);
  // The cursor's own descriptors are copied first and the computed one is added as number 4, so
  // the stored fields keep their numbers.
  std::vector<TFieldDescriptor> fields;
  for (int32_t i = 1; i <= source->GetFieldCount(); ++i) fields.push_back(source->GetFieldDesc(i));
  TFieldDescriptor tagged = MakeField(4, "tagged", fldSTRING, fldstVARCHAR, 30);
  tagged.Computed = 1;
  fields.push_back(tagged);
  // This list runs parallel to the descriptors. Only the last slot is filled; the others stay
  // empty because those fields are not computed.
  std::vector<TExpTree> expressions(fields.size());
  expressions.back() = source->CompileFieldExpression("name || '!'");
  source->SetFieldDescriptors(fields, std::move(expressions));
  const std::vector<uint8_t> image = source->SaveToStream(StreamPlain, false);

  TTableDefinition other;
  // In the target "tagged" is an ordinary stored field, so reading it shows what the image carried
  // and not a fresh evaluation of the expression.
  other.Fields = {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20),
                  MakeField(2, "tagged", fldSTRING, fldstVARCHAR, 30),
                  MakeField(3, "num", fldINTEGER), MakeField(4, "memo", fldBLOB, fldstMEMO)};
  other.BlobBlockSize = 64;
  auto target = NewTable("target", other);
  target->LoadFromStream(image, StreamPlain, false, false);
  std::vector<std::string> saved;
  std::vector<uint8_t> record(target->GetRecordBufferLength());
  target->SetToBegin();
  while (target->GetNextRecord(record) == 0) saved.push_back(target->GetFieldText(2, record));
  EXPECT_EQ(saved, (std::vector<std::string>{"Ali!", "Siti!"}));
}

TEST_F(StreamImageTest, AnEmptyTableGivesHeaderAndDefinitionsOnly) {
  auto source = NewTable("source");
  const auto image = source->SaveToStream(StreamWithIdentities, false);
  // The header takes 16 + 8 + 2 = 26 bytes. A definition has 5 fixed bytes and its name, so
  // "name", "num" and "memo" add 9, 8 and 9, which makes 52 in all.
  EXPECT_EQ(image.size(), 16u + 8 + 2 + (5 + 4) + (5 + 3) + (5 + 4));
  const TDigest signature = Signature();
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), image.begin()));
  EXPECT_EQ(GetLE64(image.data() + 16), static_cast<uint64_t>(StreamFormatVersion));
  auto target = NewTable("target");
  target->LoadFromStream(image, StreamWithIdentities, false, false);
  EXPECT_TRUE(Read(*target).empty());
  // No image at all only reports 100.
  std::vector<int32_t> seen;
  target->SetProgressHandler([&](int32_t p) { seen.push_back(p); });
  // An empty span is accepted without a signature or version, unlike an image that is cut off
  // after its first bytes.
  target->LoadFromStream({}, StreamPlain, true, false);
  EXPECT_EQ(seen, std::vector<int32_t>{100});
}

TEST_F(StreamImageTest, ModeOneKeepsRecordIDsAndHashes) {
  auto source = NewTable("source");
  for (const TEmp& e : std::vector<TEmp>{{"a", "1", "x"}, {"b", "2", ""}, {"c", "3", "zz"}}) {
    Append(*source, e);
  }
  // A hole in the RecordIDs.
  std::vector<uint8_t> record(source->GetRecordBufferLength());
  // Two steps from the beginning stand on "b", which is then deleted. The source is left with
  // RecordIDs 1 and 3, while a target that numbered the records itself would give 1 and 2, so the
  // comparison below can tell the two apart.
  source->SetToBegin();
  source->GetNextRecord(record);
  source->GetNextRecord(record);
  source->DeleteRecord(record);
  auto target = NewTable("target");
  target->LoadFromStream(source->SaveToStream(StreamWithIdentities, false), StreamWithIdentities,
                         false, false);
  // The hashes can be compared directly because both tables have the same field layout; the next
  // test covers the case where they differ.
  EXPECT_EQ(Identities(*target), Identities(*source));
  EXPECT_EQ(Read(*target), Read(*source));
  ExpectSound(*target);
}

// Loaded in mode 1 into a table whose fields stand in another order, the
// records keep their RecordIDs and get hashes of their own layout.
TEST_F(StreamImageTest, ModeOneIntoAnotherFieldOrderHashesTheLoadedRecords) {
  auto source = NewTable("source");
  for (const TEmp& e : std::vector<TEmp>{{"a", "1", "x"}, {"b", "2", ""}}) Append(*source, e);
  TTableDefinition reordered;
  reordered.Fields = {MakeField(1, "num", fldINTEGER),
                      MakeField(2, "name", fldSTRING, fldstVARCHAR, 20),
                      MakeField(3, "memo", fldBLOB, fldstMEMO)};
  reordered.BlobBlockSize = 64;
  auto target = NewTable("target", reordered);
  target->LoadFromStream(source->SaveToStream(StreamWithIdentities, false), StreamWithIdentities,
                         false, false);
  std::vector<uint8_t> record(target->GetRecordBufferLength());
  std::vector<uint32_t> ids;
  target->SetToBegin();
  while (target->GetNextRecord(record) == 0) {
    ids.push_back(target->GetBufferRecordID(record));
    // The hash in the image was made over the source's field order. Storing it unchanged would not
    // match what the target computes over its own order.
    EXPECT_EQ(target->GetBufferRecordHash(record), target->ComputeRecordHash(record));
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
}

TEST_F(StreamImageTest, OldFormatsReadByteSizesAndComputeTheHashes) {
  auto target = NewTable("target");
  // The versions fall on two sides of the format changes: 40100 has one-byte sizes and no hash,
  // 41700 has two-byte sizes and still no hash.
  for (int64_t version : {int64_t{40100}, int64_t{41700}}) {
    TImageBuilder image(Signature(), version);
    image.U16(2);
    image.Field(fldINTEGER, 4, "num");
    image.Field(fldSTRING, 21, "name");
    // The version doubles as the RecordID, so the records of the two loads have different
    // identities in the one table and can be told apart below.
    image.Entry(1, static_cast<uint32_t>(version), 0);
    image.Int(5);
    image.Text("old", 21);
    target->LoadFromStream(image.Bytes, StreamWithIdentities, false, false);
  }
  std::vector<uint8_t> record(target->GetRecordBufferLength());
  target->SetToBegin();
  for (uint32_t id : {40100u, 41700u}) {
    ASSERT_EQ(target->GetNextRecord(record), 0);
    EXPECT_EQ(target->GetBufferRecordID(record), id);
    EXPECT_EQ(target->GetBufferRecordHash(record), target->ComputeRecordHash(record));
  }
  // The images do not name "memo", so that field stays empty in the loaded records.
  EXPECT_EQ(Read(*target), (std::vector<TEmp>{{"old", "5", ""}, {"old", "5", ""}}));
}

TEST_F(StreamImageTest, ModeTwoFromAChangeTrackingCursorAppliesItsChanges) {
  auto master = NewTable("master");
  for (const TEmp& e :
       std::vector<TEmp>{{"a", "1", "ma"}, {"b", "2", "mb"}, {"c", "3", ""}, {"d", "4", ""}}) {
    Append(*master, e);
  }
  // The copy holds the master's records under the same physical numbers.
  auto copy = NewTable("copy");
  copy->LoadFromStream(master->SaveToStream(StreamWithIdentities, false), StreamWithIdentities,
                       false, false);
  // Tracking is switched on after the copy was filled, so the loaded records are the starting
  // point and the edits below are the changes. The flag is set while the cursor is closed, and
  // Open follows.
  copy->Close();
  copy->ChangeTracking = true;
  copy->Open();
  std::vector<uint8_t> record(copy->GetRecordBufferLength());
  copy->SetToBegin();
  copy->GetNextRecord(record);  // a
  copy->GetNextRecord(record);  // b: changed
  // Passing true begins the edit. The field and BLOB changes have to come between this call and
  // ModifyRecord.
  ASSERT_EQ(copy->GetCurrentRecord(record, true), 0);
  copy->SetFieldText(1, record, "b2");
  copy->OpenBlob(3, record, false, BlobReadWrite, true);
  // The old memo is cut to nothing before the new one is written from offset 0, so no tail of an
  // older, longer text could remain.
  copy->TruncateBlob(3, record, false, 0);
  copy->PutBlob(3, record, false, 0, 3, reinterpret_cast<const uint8_t*>("new"));
  copy->ModifyRecord(record);
  copy->GetNextRecord(record);  // c: deleted
  copy->DeleteRecord(record);
  const auto image = copy->SaveToStream(StreamChanges, false);

  // The master's cursor keeps its order and place.
  master->SetToBegin();
  master->GetNextRecord(record);
  master->LoadFromStream(image, StreamChanges, false, true);
  EXPECT_EQ(master->GetIndexSlot(), 0);
  // The record "c" is gone and "b" is changed in place because the entries address records by
  // physical number. That works here because the copy was loaded into an empty table and holds the
  // records under the master's numbers.
  EXPECT_EQ(Read(*master),
            (std::vector<TEmp>{{"a", "1", "ma"}, {"b2", "2", "new"}, {"d", "4", ""}}));
  ExpectSound(*master);

  // A new record (number 0) is appended; a new record deleted again is not.
  TImageBuilder changes(Signature(), StreamFormatVersion);
  changes.U16(2);
  changes.Field(fldSTRING, 21, "name");
  changes.Field(fldINTEGER, 4, "num");
  changes.Entry(0, 0, RECORD_CHANGED);
  changes.Text("e", 21);
  changes.Int(5);
  // A deleted entry still carries a NULL byte for each of the two fields; leaving them out would
  // make the reader run out of data.
  changes.Entry(0, 0, RECORD_DELETED);
  changes.Null();
  changes.Null();
  master->LoadFromStream(changes.Bytes, StreamChanges, false, false);
  EXPECT_EQ(
      Read(*master),
      (std::vector<TEmp>{{"a", "1", "ma"}, {"b2", "2", "new"}, {"d", "4", ""}, {"e", "5", ""}}));
}

// The stand-in for the server's error callback: answers in turn, and notes
// what it was asked.
class TScriptedHandler : public IStreamErrorHandler {
 public:
  // Used up from the front, one answer for each call. Once the list is empty the handler answers
  // StreamActionFail, so a case that lists too few answers ends in an error and not in an endless
  // retry.
  std::vector<uint8_t> Answers;
  // Record number, kind of change, retry flag and error code of each call, in the order of the
  // calls.
  std::vector<std::tuple<uint32_t, uint8_t, bool, uint16_t>> Calls;
  std::function<void(std::span<uint8_t>)> Fix;

  uint8_t StreamRecordError(uint32_t recordNumber, uint16_t, uint8_t changeKind, bool retry,
                            const ETOLVANEngineError& error, std::span<uint8_t> newRecord,
                            std::span<const uint8_t>) override {
    // The call is noted before Fix runs, because a Fix function may look at Calls.back() to learn
    // which entry it is asked about. Swapping the two would show it the previous call, or an empty
    // list on the first one.
    Calls.emplace_back(recordNumber, changeKind, retry, error.ErrorCode());
    if (Fix) Fix(newRecord);
    // The answer is copied out before the erase, which invalidates the front element.
    const uint8_t answer = Answers.empty() ? StreamActionFail : Answers.front();
    if (!Answers.empty()) Answers.erase(Answers.begin());
    return answer;
  }
};

struct THandlerCase {
  // Becomes the suffix of the test's name, so it must be unique among the cases and made of
  // letters and digits.
  const char* Name;
  std::vector<uint8_t> Answers;
  uint16_t Raised;  // 0: the load ends without an error
  std::vector<std::string> Names;
};

class StreamHandlerTest : public StreamImageTest,
                          public testing::WithParamInterface<THandlerCase> {};

TEST_P(StreamHandlerTest, AnswersDecide) {
  const THandlerCase& c = GetParam();
  TTableDefinition definition = EmpDefinition();
  // Index 1 is field number 2, "num". Making it required is what turns the insert without a
  // number, the last entry below, into TOLVAN_REQDERR.
  definition.Fields[1].Required = 1;
  auto master = NewTable("master", definition);
  Append(*master, {"a", "1", ""});
  Append(*master, {"b", "2", ""});
  // Update record 99 (no such record), update record 2, insert a record
  // without its required number.
  TImageBuilder image(Signature(), StreamFormatVersion);
  image.U16(2);
  image.Field(fldSTRING, 21, "name");
  image.Field(fldINTEGER, 4, "num");
  image.Entry(99, 0, RECORD_CHANGED);
  image.Text("x", 21);
  image.Int(9);
  image.Entry(2, 0, RECORD_CHANGED);
  image.Text("b2", 21);
  image.Int(2);
  image.Entry(0, 0, RECORD_CHANGED);
  image.Text("new", 21);
  image.Null();
  TScriptedHandler handler;
  handler.Answers = c.Answers;
  // A retry comes with the buffer as the handler left it.
  handler.Fix = [&](std::span<uint8_t> record) {
    // The handler is also called for the failed update of record 99, where the buffer is left
    // alone so that a retry fails again. Only the insert receives the missing number.
    if (std::get<1>(handler.Calls.back()) != StreamInsert) return;
    uint8_t bytes[4];
    PutLE32(bytes, 3);
    master->SetFieldData(2, record, bytes, 4);
  };
  master->SetServerCallback(&handler);
  EXPECT_EQ(ErrorCodeOf([&] { master->LoadFromStream(image.Bytes, StreamChanges, false, true); }),
            c.Raised);
  std::vector<std::string> names;
  for (const TEmp& e : Read(*master)) names.push_back(e.Name);
  EXPECT_EQ(names, c.Names);
  ASSERT_FALSE(handler.Calls.empty());
  // In each case the first question concerns record 99, and its retry flag is false because
  // nothing has been tried again yet.
  EXPECT_EQ(handler.Calls.front(), std::make_tuple(99u, StreamUpdate, false, TOLVAN_RECNOTFOUND));
  ExpectSound(*master);
}

// Fail and Abort both stop at record 99, so "b" is unchanged; they differ in whether an error is
// raised. The answer 3 skips that entry, "b" becomes "b2", and the insert then asks again: Fail
// raises TOLVAN_REQDERR, while Retry succeeds with the number 3 put in by Fix. In
// RetryUntilSkipped, two retries of record 99 fail, the first 9 skips it, and the second 9 skips
// the insert.
INSTANTIATE_TEST_SUITE_P(
    Answers, StreamHandlerTest,
    testing::Values(
        THandlerCase{"Fail", {StreamActionFail}, TOLVAN_RECNOTFOUND, {"a", "b"}},
        THandlerCase{"Abort", {StreamActionAbort}, 0, {"a", "b"}},
        THandlerCase{"SkipThenFail", {3, StreamActionFail}, TOLVAN_REQDERR, {"a", "b2"}},
        THandlerCase{"SkipThenRetry", {3, StreamActionRetry}, 0, {"a", "b2", "new"}},
        THandlerCase{
            "RetryUntilSkipped", {StreamActionRetry, StreamActionRetry, 9, 9}, 0, {"a", "b2"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(StreamImageTest, WithoutAHandlerARecordErrorStands) {
  auto master = NewTable("master");
  Append(*master, {"a", "1", ""});
  TImageBuilder image(Signature(), StreamFormatVersion);
  image.U16(1);
  image.Field(fldSTRING, 21, "name");
  // Number 0 inserts a record and number 5 asks to delete one that does not exist, in a table
  // holding a single record.
  for (uint32_t number : {0u, 5u}) {
    image.Entry(number, 0, number == 0 ? RECORD_CHANGED : RECORD_DELETED);
    image.Text("x", 21);
  }
  EXPECT_EQ(ErrorCodeOf([&] { master->LoadFromStream(image.Bytes, StreamChanges, false, false); }),
            TOLVAN_RECNOTFOUND);
  // The original record and the one inserted before the failing delete: an error does not undo
  // earlier entries.
  EXPECT_EQ(Read(*master).size(), 2u);
}

TEST_F(StreamImageTest, StructuralFaultsHaveTheirMessages) {
  auto target = NewTable("target");
  const auto load = [&](const std::vector<uint8_t>& bytes, uint8_t mode = StreamPlain) {
    return LoadOutcome(*target, bytes, mode);
  };
  TDigest wrong = Signature();
  // One flipped bit is enough for the digest to be refused.
  wrong[0] ^= 1;
  TImageBuilder bad(wrong, StreamFormatVersion);
  bad.U16(0);
  EXPECT_EQ(load(bad.Bytes), "Invalid signature in stream data");
  TImageBuilder good(Signature(), StreamFormatVersion);
  // Twenty bytes hold the 16 of the digest and only 4 of the 8 version bytes.
  EXPECT_EQ(load({good.Bytes.begin(), good.Bytes.begin() + 20}),
            "Invalid engine version number in stream data");
  // One more than MaxStreamFields. The count is refused before any definition is read, as none
  // follows here.
  good.U16(1025);
  EXPECT_EQ(load(good.Bytes), "Invalid field count in stream data");
  const auto withField = [&](uint8_t type, uint16_t size) {
    TImageBuilder image(Signature(), StreamFormatVersion);
    image.U16(1);
    image.Field(type, size, "num");
    return image;
  };
  EXPECT_EQ(load(withField(13, 4).Bytes), "Invalid field definitions in stream data");
  EXPECT_EQ(load(withField(fldINTEGER, 5).Bytes), "Invalid field definitions in stream data");
  EXPECT_EQ(load(withField(fldSTRING, 514).Bytes), "Invalid field definitions in stream data");
  // Definitions without entries are a valid image and add no record.
  EXPECT_EQ(load(withField(fldINTEGER, 4).Bytes), "loaded");
  TImageBuilder unknown = withField(fldINTEGER, 4);
  // The last byte belongs to the name, so "num" becomes "nux", which the target does not have.
  unknown.Bytes.back() = 'x';
  EXPECT_EQ(load(unknown.Bytes), "code 9985");
  // The entry header of modes 1 and 2 is bounded too.
  TImageBuilder header = withField(fldINTEGER, 4);
  // Four bytes give the record number, and the rest of the entry header is absent.
  header.U32(1);
  EXPECT_EQ(load(header.Bytes, StreamWithIdentities), "Invalid data value in stream data");
  // A copy that keeps identities takes no RecordID 0.
  TImageBuilder noID = withField(fldINTEGER, 4);
  noID.Entry(1, 0, RECORD_ACTIVE);
  noID.Int(3);
  EXPECT_EQ(load(noID.Bytes, StreamWithIdentities), "Invalid data value in stream data");
  // Nor one beyond the largest the engine hands out, which the table's
  // counter would follow and then start again from 1.
  TImageBuilder bigID = withField(fldINTEGER, 4);
  bigID.Entry(1, 0x80000000u, RECORD_ACTIVE);
  bigID.Int(3);
  EXPECT_EQ(load(bigID.Bytes, StreamWithIdentities), "Invalid data value in stream data");
  // The refused RecordID must not have moved the table's counter; otherwise later appends would be
  // numbered from there.
  EXPECT_LT(target->GetNextRecordIDValue(), 100u);
  // A value is bounded by the image's own size for it, not the table's.
  TImageBuilder narrow = withField(fldINTEGER, 2);
  // The value takes two bytes, as the image declares, although the target's field has four. This
  // is the one record that the whole test adds, which the count of 1 at the end relies on.
  narrow.U8(1);
  narrow.U16(7);
  EXPECT_EQ(load(narrow.Bytes), "loaded");
  TImageBuilder wide = withField(fldLARGEINT, 8);
  wide.U8(1);
  // Eight bytes are declared and four follow. That would fill the target's INTEGER, but the
  // declared size decides.
  wide.U32(7);
  EXPECT_EQ(load(wide.Bytes), "Invalid data value in stream data");
  // BLOB values: length and data.
  TImageBuilder blob(Signature(), StreamFormatVersion);
  blob.U16(1);
  blob.Field(fldBLOB, 8, "memo");
  // The entry says that a value follows and then ends before its length.
  blob.U8(1);
  EXPECT_EQ(load(blob.Bytes), "Invalid BLOB field size in stream data");
  blob.U32(10);
  // The length promises ten bytes and three are there.
  blob.Raw("abc", 3);
  EXPECT_EQ(load(blob.Bytes), "Invalid BLOB data value in stream data");
  // A BLOB value for a field that is no BLOB.
  TImageBuilder notBlob(Signature(), StreamFormatVersion);
  notBlob.U16(1);
  notBlob.Field(fldBLOB, 8, "num");
  notBlob.U8(1);
  notBlob.U32(0);
  EXPECT_EQ(load(notBlob.Bytes), "Invalid data value in stream data");
  EXPECT_EQ(Read(*target).size(), 1u);
  ExpectSound(*target);
}

// Every prefix of small valid images, and seeded random byte changes to them,
// loads or fails with 11312 or 9985; the table stays sound.
TEST_F(StreamImageTest, DamagedImagesFailCleanly) {
  auto source = NewTable("source");
  Append(*source, {"Ali", "7", std::string(70, 'm')});
  Append(*source, {"", "", "x"});
  auto target = NewTable("target");
  TScriptedHandler skip;
  // The answer 3 skips an entry that cannot be applied. The list has to outlast all the loads of
  // this test, since an exhausted one answers Fail, and the record's own error code is not among
  // the allowed outcomes.
  skip.Answers.assign(100000, 3);
  target->SetServerCallback(&skip);
  const std::vector<std::string> allowed = {"loaded",
                                            "code 9985",
                                            "Invalid signature in stream data",
                                            "Invalid engine version number in stream data",
                                            "Invalid field count in stream data",
                                            "Invalid field definitions in stream data",
                                            "Invalid NULL byte in stream data",
                                            "Invalid data value in stream data",
                                            "Invalid BLOB field size in stream data",
                                            "Invalid BLOB data value in stream data"};
  const uint32_t seed = 19;
  // The generator's sequence is fixed by the C++ standard for a given seed, so a failing round can
  // be repeated from the seed and round number in the message.
  std::mt19937 random(seed);
  for (uint8_t mode : {StreamPlain, StreamWithIdentities, StreamChanges}) {
    std::vector<uint8_t> image = source->SaveToStream(mode, false);
    if (mode == StreamChanges) {
      // A change image: an update of record 1 and an insert, with a BLOB.
      TImageBuilder changes(Signature(), StreamFormatVersion);
      changes.U16(2);
      changes.Field(fldBLOB, 8, "memo");
      changes.Field(fldSTRING, 21, "name");
      changes.Entry(1, 0, RECORD_CHANGED);
      changes.U8(1);
      changes.U32(5);
      changes.Raw("hello", 5);
      changes.Text("upd", 21);
      changes.Entry(0, 0, RECORD_CHANGED);
      changes.Null();
      changes.Text("ins", 21);
      image = changes.Bytes;
      // Clears what the loads of the two earlier modes left behind, so the change image starts on
      // a table with one known record.
      DeleteAll(*target);
      Append(*target, {"one", "1", ""});
    }
    const auto check = [&](std::span<const uint8_t> bytes, const std::string& what) {
      // Mode 1 keeps RecordIDs: each load starts on an empty table.
      if (mode == StreamWithIdentities) DeleteAll(*target);
      const std::string outcome = LoadOutcome(*target, bytes, mode);
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), outcome), allowed.end())
          << what << " mode " << int(mode) << ": " << outcome << " (seed " << seed << ")";
      // A load that fails halfway through an entry must also release the BLOBs it had opened for
      // it.
      EXPECT_EQ(target->OpenBlobCount(), 0u);
    };
    // Both ends are included: length 0 is no image at all, and the last is the undamaged image. A
    // prefix that ends exactly between two entries is a valid, shorter image and loads.
    for (size_t length = 0; length <= image.size(); ++length) {
      check(std::span<const uint8_t>(image.data(), length), "prefix " + std::to_string(length));
    }
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> damaged = image;
      // One to three bytes are overwritten. A random value may equal the old one, so a damaged
      // image can still be valid, which is one reason why "loaded" is allowed.
      const int changes = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < changes; ++i) {
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      }
      check(damaged, "round " + std::to_string(round));
    }
    // Checked once for each mode, after all its loads, so damage left by any of them has to last
    // until here to be seen.
    ExpectSound(*target);
  }
}

TEST(StreamImageSize, StaysBelowFourGigabytesWithoutWrapping) {
  EXPECT_TRUE(StreamImageFits(0, MaxStreamImageSize));
  // 0xFFFFFFF0 + 0xF is exactly 0xFFFFFFFF, the largest size that is accepted; one more byte is
  // refused on the next line.
  EXPECT_TRUE(StreamImageFits(0xFFFFFFF0u, 0xF));
  EXPECT_FALSE(StreamImageFits(0xFFFFFFF0u, 0x10));
  // A plain sum of 16 and UINT64_MAX would wrap to 15 and seem to fit. The function compares with
  // the space that remains instead.
  EXPECT_FALSE(StreamImageFits(16, UINT64_MAX));
  // The size is already past the limit, so it is refused before the remaining space is computed,
  // which would wrap here.
  EXPECT_FALSE(StreamImageFits(UINT64_MAX, 1));
}

// A write that fails while an image loads stops the load; the entries before
// stay and the table is sound.
TEST_F(StreamImageTest, AFailedWriteLeavesTheTableSound) {
  auto source = NewTable("source");
  const std::vector<TEmp> rows = {{"Ali", "7", std::string(150, 'm')}, {"Siti", "8", "x"}};
  for (const TEmp& e : rows) Append(*source, e);
  const auto image = source->SaveToStream(StreamPlain, false);
  auto counted = NewTable("counted");
  // The counter is reset after the table was created, so it covers the writes of the load alone.
  // The loop then makes each of these writes fail in turn.
  TFileFaults::Reset();
  counted->LoadFromStream(image, StreamPlain, false, false);
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  ASSERT_GT(writes, 0);
  for (int64_t n = 1; n <= writes; ++n) {
    const std::string name = "target" + std::to_string(n);
    // A new table for each round gives the load the same starting state as the counted run. It is
    // created before the fault is set, so its own writes do not use up the count.
    auto target = NewTable(name);
    {
      TFileFaultScope fault(TFileOp::Write, n);
      EXPECT_NE(ErrorCodeOf([&] { target->LoadFromStream(image, StreamPlain, false, false); }), 0)
          << n;
    }
    // The cursor is dropped and the table opened again, so that Read shows what reached the files
    // and not what the failed cursor held in memory.
    target.reset();
    auto reopened = OpenCursor(*Db, name);
    const std::vector<TEmp> loaded = Read(*reopened);
    // This must be asserted first: std::equal below walks rows for as long as loaded lasts and
    // would run past its end.
    ASSERT_LE(loaded.size(), rows.size()) << n;
    // The loaded records must be the first ones of the source, complete and in order. An entry
    // written in part, such as a name without its memo, fails here.
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), rows.begin())) << n;
    ExpectSound(*reopened);
  }
}

TEST_F(StreamImageTest, ModeTwoCarriesTheInsertsOfAChangeTrackingCopy) {
  auto master = NewTable("master");
  for (const TEmp& e : std::vector<TEmp>{{"a", "1", "ma"}, {"b", "2", ""}, {"c", "3", "mc"}}) {
    Append(*master, e);
  }
  auto copy = NewTable("copy");
  copy->LoadFromStream(master->SaveToStream(StreamWithIdentities, false), StreamWithIdentities,
                       false, false);
  copy->Close();
  copy->ChangeTracking = true;
  copy->Open();
  // Two inserts, the second edited after it was made: both stay new records.
  Append(*copy, {"n", "5", "new memo"});
  Append(*copy, {"m", "6", ""});
  std::vector<uint8_t> record(copy->GetRecordBufferLength());
  copy->SetToBegin();
  // The loop renames records while it walks them; "b2" and "m2" match no condition, so no record
  // is edited twice. Deleting "c" moves the cursor on to "n", so the next read gives "m". That
  // skips "n", which needs no edit.
  while (copy->GetNextRecord(record) == 0) {
    const std::string name = copy->GetFieldText(1, record);
    if (name == "b" || name == "m") {
      ASSERT_EQ(copy->GetCurrentRecord(record, true), 0);
      copy->SetFieldText(1, record, name + "2");
      copy->ModifyRecord(record);
    } else if (name == "c") {
      copy->DeleteRecord(record);
    }
  }
  const auto image = copy->SaveToStream(StreamChanges, false);
  master->LoadFromStream(image, StreamChanges, false, true);
  // The inserted and then edited record arrives once, as "m2", and the new records follow the
  // master's own in the order in which they were added.
  EXPECT_EQ(Read(*master),
            (std::vector<TEmp>{
                {"a", "1", "ma"}, {"b2", "2", ""}, {"n", "5", "new memo"}, {"m2", "6", ""}}));
  ExpectSound(*master);
  // The copy still reads its own records at their places.
  EXPECT_EQ(Read(*copy), Read(*master));
}

TEST_F(StreamImageTest, ReloadLinkedCopyReplacesTheCopysRecords) {
  auto source = NewTable("source");
  Append(*source, {"a", "1", "memo a"});
  Append(*source, {"b", "2", ""});
  auto copy = NewTable("copy");
  Append(*copy, {"old", "9", "gone"});
  source->SetLinkedCopy(copy.get());
  source->ReloadLinkedCopy();
  EXPECT_EQ(Read(*copy), Read(*source));
  // The reload must leave the copy's refreshes switched on again.
  EXPECT_FALSE(copy->RefreshSuspended);
  Append(*source, {"c", "3", ""});
  // The copy already holds two records from the first reload. If they were not removed, it would
  // now have five and not three.
  source->ReloadLinkedCopy();
  EXPECT_EQ(Read(*copy), Read(*source));
  ExpectSound(*copy);
}

TEST_F(StreamImageTest, ReloadingAnExclusiveCopyEmptiesItsFiles) {
  auto source = NewTable("source");
  Append(*source, {"a", "1", "memo a"});
  Create(*Db, "copy", EmpDefinition());
  auto copy = OpenCursor(*Db, "copy", true);
  // Three old records against one in the source: if the reload only deleted them one by one, their
  // three slots would still count in the physical record count checked below.
  for (const char* name : {"x", "y", "z"}) Append(*copy, {name, "9", "gone"});
  source->SetLinkedCopy(copy.get());
  source->ReloadLinkedCopy();
  EXPECT_EQ(Read(*copy), Read(*source));
  // No freed slot or BLOB block of the old records is left behind.
  EXPECT_EQ(copy->Table()->GetPhysicalRecordCount(), 1u);
  ExpectSound(*copy);
}

TEST_F(StreamImageTest, ProgressCountsRecordsOnSaveAndBytesOnLoad) {
  auto source = NewTable("source");
  for (int i = 0; i < 40; ++i) Append(*source, {"n" + std::to_string(i), std::to_string(i), ""});
  std::vector<int32_t> seen;
  source->SetProgressHandler([&](int32_t p) { seen.push_back(p); });
  const auto image = source->SaveToStream(StreamPlain, true);
  // Forty records give twenty reports, one for every 5 percent, which is two records.
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(seen.back(), 100);
  auto target = NewTable("target");
  // Both handlers append to the same vector, so the reports of the save have to be cleared first.
  seen.clear();
  target->SetProgressHandler([&](int32_t p) { seen.push_back(p); });
  target->LoadFromStream(image, StreamPlain, true, false);
  EXPECT_EQ(seen.back(), 100);
  // A load measures progress in bytes, so the number of reports depends on the sizes of the
  // entries; only the minimum step of 5 between two reports is checked.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1] + 5);
}

}  // namespace
}  // namespace tolvan
