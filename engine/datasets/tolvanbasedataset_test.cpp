// The record-buffer layout of engine datasets and the single-record dataset
// over a cursor's record buffer that the test holds.
#include "engine/datasets/tolvanbasedataset.h"

#include <gtest/gtest.h>

#include "engine/datasets/fieldclasses.h"
#include "engine/tables/cursor_fixture.h"

namespace tolvan {
namespace {

TEST(RecordLayout, InfoAndBookmarkFollowTheRecordAndCalcArea) {
  // The values go in declaration order: record 100, calculated fields 10, bookmark 6. So the
  // record info starts at 100 + 10 = 110, its 8 bytes end at 118, and the 6 bookmark bytes bring
  // the buffer to 124.
  const TTOLVANRecordLayout layout{100, 10, 6};
  EXPECT_EQ(layout.RecInfoOfs(), 110);
  EXPECT_EQ(layout.BookmarkOfs(), 118);
  EXPECT_EQ(layout.RecBufSize(), 124);
  std::vector<uint8_t> buffer(static_cast<size_t>(layout.RecBufSize()));
  layout.SetRecordNumber(buffer.data(), 4711);
  layout.SetBookmarkFlag(buffer.data(), bfInserted);
  const TBookmark mark{1, 2, 3, 4, 5, 6};
  layout.SetBookmark(buffer.data(), mark);
  EXPECT_EQ(layout.RecordNumber(buffer.data()), 4711u);
  EXPECT_EQ(layout.BookmarkFlag(buffer.data()), bfInserted);
  EXPECT_EQ(layout.Bookmark(buffer.data()), mark);
  // A bookmark of another index's length is refused, not read past its end.
  EXPECT_THROW(layout.SetBookmark(buffer.data(), TBookmark{1, 2, 3, 4}), EDatabaseError);
  // Too long is as wrong as too short: 8 bytes from offset 118 would end at 126, past the 124-byte
  // buffer.
  EXPECT_THROW(layout.SetBookmark(buffer.data(), TBookmark(8, 0)), EDatabaseError);
  // The earlier bookmark has to survive both refusals, so the length must be checked before a byte
  // is copied.
  EXPECT_EQ(layout.Bookmark(buffer.data()), mark);
}

TEST(RecordLayout, CalculatedFieldsReadOnlyWhereTheBufferHasACalcArea) {
  const std::pair<TDataSetState, bool> cases[] = {
      {dsBrowse, true},    {dsEdit, true},     {dsInsert, true},  {dsCalcFields, true},
      {dsBlockRead, true}, {dsSetKey, false},  {dsFilter, false}, {dsOldValue, false},
      {dsInactive, false}, {dsNewValue, false}};
  // The state's number is printed on failure, since the loop would otherwise not tell which case
  // broke.
  for (const auto& [state, readable] : cases)
    EXPECT_EQ(CalcAreaReadable(state), readable) << int(state);
}

class RecordDataSetTest : public CursorTest {
 protected:
  // Members are initialised in declaration order, so Cursor must stay declared before Bytes, whose
  // length is asked of it.
  RecordDataSetTest() : Cursor(KindsCursor()), Bytes(Cursor->GetRecordBufferLength()) {
    Cursor->ClearRecord(Bytes);
    Cursor->SetFieldText(kName, Bytes, "Aminah");
    const int32_t num = 42;
    Cursor->SetFieldData(kNum, Bytes, reinterpret_cast<const uint8_t*>(&num), 4);
    // Copied after the fields are set, so the old-value buffer starts equal to the record; a later
    // edit then changes Bytes and leaves Old behind.
    Old = Bytes;
  }

  std::unique_ptr<TDataCursor> Cursor;
  std::vector<uint8_t> Bytes;
  std::vector<uint8_t> Old;
};

TEST_F(RecordDataSetTest, ShowsExactlyOneRecord) {
  TTOLVANRecord record;
  // Attach takes spans, not copies: Bytes and Old must outlive the record and must not be resized
  // while it shows them.
  record.Attach(Cursor.get(), 7, false, Bytes, Old);
  TTOLVANRecordDataSet& data = record.DataSet();
  EXPECT_TRUE(data.Active());
  EXPECT_EQ(data.RecordCount(), 1);
  EXPECT_EQ(data.RecNo(), 7);
  EXPECT_FALSE(data.Eof());
  data.Next();
  EXPECT_TRUE(data.Eof());
  // First returns to the position before the record, so the step back that follows has nowhere to
  // go and reports the beginning of file.
  data.First();
  data.Prior();
  EXPECT_TRUE(data.Bof());
  EXPECT_EQ(data.FieldByName("name")->AsString(), "Aminah");
  EXPECT_EQ(data.FieldByName("num")->AsInteger(), 42);
  // The fixture cleared the record and never set this field, which is why it reads as NULL.
  EXPECT_TRUE(data.FieldByName("flag")->IsNull());
  EXPECT_EQ(data.FieldByName("memo")->DataType(), ftMemo);
  EXPECT_EQ(data.FieldByName("code")->DataType(), ftFixedChar);
  EXPECT_EQ(data.FieldByName("name")->Size(), 10);
}

TEST_F(RecordDataSetTest, WritesOutsideEditingAreDroppedAndAnEditIsPosted) {
  TTOLVANRecord record;
  record.Attach(Cursor.get(), 1, false, Bytes, Old);
  TTOLVANRecordDataSet& data = record.DataSet();
  // A single-record dataset does not raise an error for a write outside editing; the value is
  // dropped, and the next line checks that the bytes are untouched.
  EXPECT_NO_THROW(data.FieldByName("name")->SetAsString("Dropped"));
  EXPECT_EQ(Cursor->GetFieldText(kName, Bytes), "Aminah");

  record.Edit();
  EXPECT_TRUE(record.IsEditing());
  data.FieldByName("name")->SetAsString("Siti binti Ali");  // cut to the field's 10
  data.FieldByName("num")->SetAsInteger(7);
  // The edit did change fields, so it is posted. The dataset's record buffer is the attached span
  // itself, so the new values show up directly in Bytes.
  record.FinishEdit();
  EXPECT_FALSE(record.IsEditing());
  EXPECT_EQ(Cursor->GetFieldText(kName, Bytes), "Siti binti");
  int32_t num = 0;
  // The cursor answers in the opposite sense to the dataset's GetFieldData: false here means that
  // the field is not NULL and num was filled.
  EXPECT_FALSE(Cursor->GetFieldData(kNum, Bytes, {reinterpret_cast<uint8_t*>(&num), 4}));
  EXPECT_EQ(num, 7);
  // The old value reads from the old-value buffer, and cannot be written.
  EXPECT_EQ(data.FieldByName("name")->OldValue().AsString(), "Aminah");

  record.Edit();
  record.FinishEdit();  // nothing changed: cancelled
  EXPECT_FALSE(record.IsEditing());
}

TEST_F(RecordDataSetTest, BlobsThroughStreamsAndWholeReads) {
  TTOLVANRecord record;
  record.Attach(Cursor.get(), 1, false, Bytes, Old);
  TTOLVANRecordDataSet& data = record.DataSet();
  record.Edit();
  auto* memo = static_cast<TBlobField*>(data.FieldByName("memo"));
  {
    // The inner block ends the stream before the reads below, because its destructor is what marks
    // the field modified and leaves the BLOB open for the record.
    std::unique_ptr<TStream> stream = data.CreateBlobStream(memo, bmWrite);
    stream->WriteBuffer("gaji", 4);
  }
  std::vector<uint8_t> whole;
  // Nothing has been posted yet, so the whole-value read must see the contents of the BLOB still
  // open for the record.
  EXPECT_EQ(data.GetBlobFieldData(kMemo, whole), 4);
  EXPECT_EQ(std::string(whole.begin(), whole.end()), "gaji");
  // A field that is not a BLOB is refused even for reading.
  EXPECT_THROW(data.CreateBlobStream(data.FieldByName("name"), bmRead), EDatabaseError);
  data.Cancel();  // the field gives the record's open BLOB back
  EXPECT_FALSE(memo->Modified());
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
}

TEST_F(RecordDataSetTest, IndexFieldsAreThoseOfTheActiveIndex) {
  TTOLVANRecord record;
  record.Attach(Cursor.get(), 1, false, Bytes, Old);
  // The kinds table has its primary index on RecordID only.
  EXPECT_FALSE(record.DataSet().GetIsIndexField(record.DataSet().FieldByName("name")));
  // The contents are equal but the storage is another, so the second Attach cannot be taken for
  // the same record buffer.
  std::vector<uint8_t> other = Bytes;
  record.Attach(Cursor.get(), 2, false, other, Old);  // another buffer: reopened
  EXPECT_EQ(record.DataSet().RecNo(), 2);
  EXPECT_EQ(record.DataSet().FieldByName("name")->AsString(), "Aminah");
}

}  // namespace
}  // namespace tolvan
