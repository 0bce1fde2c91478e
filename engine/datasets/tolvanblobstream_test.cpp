// BLOB streams over a real cursor's open BLOBs, on a record buffer the test
// holds, through a small engine dataset whose state the test sets.
#include "engine/datasets/tolvanblobstream.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldclasses.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

// An engine dataset reduced to what a BLOB stream asks of it.
class TBlobHostDataSet : public TDataSet, public ITOLVANBlobHost {
 public:
  // The span refers to the caller's buffer, which must outlive this dataset.
  TBlobHostDataSet(TDataCursor* cursor, std::span<uint8_t> record)
      : Cursor(cursor), Record(record) {}
  // Called from this destructor, while virtual calls still reach the overrides of this class; in
  // the base destructor they no longer would.
  ~TBlobHostDataSet() override { Destroying(); }

  TDataCursor* Cursor;
  std::span<uint8_t> Record;
  // Chooses the rule the stream follows outside editing: true raises an error for a writing
  // stream, false lets it open for reading.
  bool TableDataSet = true;
  int FieldChanges = 0;
  std::vector<std::string> HandledErrors;
  bool FailFieldChange = false;

  // Changes the state alone, with no opening, editing or posting behind it, so a test can put the
  // stream into a state directly.
  void Enter(TDataSetState state) { SetState(state); }

  TDataCursor* BlobCursor() override { return Cursor; }
  std::span<uint8_t> GetActiveRecBuf() override { return Record; }
  bool WritesOnlyWhileEditing() const override { return TableDataSet; }

  void DataEvent(TDataEvent event, intptr_t info) override {
    if (event == deFieldChange) {
      ++FieldChanges;
      // Thrown after the count, so a refused notice is still counted but never reaches the base
      // class.
      if (FailFieldChange) DatabaseError("refused by a control");
    }
    TDataSet::DataEvent(event, info);
  }
  void InternalHandleException() override {
    try {
      // Rethrows the exception being handled to get at its message. This works only when called
      // from inside a catch block, as the stream's destructor does; with no exception in flight it
      // would end the program.
      throw;
    } catch (const std::exception& e) {
      HandledErrors.push_back(e.what());
    }
  }
  // Ordinary field values are stubbed out, since BLOB contents travel through the cursor and never
  // through these two calls.
  bool GetFieldData(TField*, void*) override { return false; }
  void SetFieldData(TField*, const void*) override {}

 protected:
  TRecordBuffer AllocRecordBuffer() override { return nullptr; }
  void FreeRecordBuffer(TRecordBuffer&) override {}
  TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return grEOF; }
  void InternalOpen() override {}
  void InternalClose() override {}
  bool IsCursorOpen() override { return false; }
  void InternalInitFieldDefs() override {}
};

class BlobStreamTest : public CursorTest {
 protected:
  // Each member is built from an earlier one: the buffer's length comes from the cursor, the
  // dataset takes both, and the field takes the dataset. The declaration order below must stay as
  // it is.
  BlobStreamTest()
      : Cursor(KindsCursor()),
        Bytes(Cursor->GetRecordBufferLength()),
        Data(Cursor.get(), Bytes),
        Memo(new TMemoField(&Data)) {
    Cursor->ClearRecord(Bytes);
    Memo->SetFieldName("memo");
    Memo->SetFieldNo(kMemo);
    Memo->SetDataSet(&Data);
    // Tests start in edit state, in which a writing stream passes the editing check.
    Data.Enter(dsEdit);
  }
  // The body runs before the members are destroyed, so the dataset leaves its state while the
  // cursor and the buffer still exist.
  ~BlobStreamTest() override { Data.Enter(dsInactive); }

  // Writes the record's modified BLOBs to the table's BLOB file and frees
  // every open BLOB, as posting the record does; the field is no longer
  // modified then.
  void PostBlobs() {
    TDataTable& table = *Cursor->Table();
    table.AcquireWriteLock();
    // Must come before the BLOBs are freed: the changes live in the open BLOBs, and freeing them
    // unposted discards them, which is what CancelBlob relies on. The flush follows while the
    // write lock is still held.
    Cursor->PostRecordBlobs(Bytes);
    Cursor->FreeAllBlobs(true, true);
    table.FlushBuffers(false, false, false, false, false);
    table.ReleaseWriteLock();
    Memo->SetModified(false);
  }
  // Gives the record's open BLOB back, as cancelling the record does.
  void CancelBlob() {
    // Releases one open, the one that the modified field keeps. Clearing the flag afterwards makes
    // the next stream open the BLOB anew instead of counting on an open that is gone.
    Cursor->FreeBlob(kMemo, Bytes, false);
    Memo->SetModified(false);
  }
  void WriteText(const std::string& text, TBlobStreamMode mode = bmWrite) {
    // The stream ends with this function, so on return the field is already marked modified and
    // the change notice has been sent.
    TTOLVANBlobStream stream(*Memo, mode);
    stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  }
  std::string ReadText() {
    TTOLVANBlobStream stream(*Memo, bmRead);
    // Sized from the stream first, so a short read fails the check below. An empty BLOB gives a
    // count of 0, for which Read answers 0 as well.
    std::string text(static_cast<size_t>(stream.Size()), '\0');
    EXPECT_EQ(stream.Read(text.data(), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
    return text;
  }
  // A posted memo holding `text`; the change notices are counted afresh.
  void Posted(const std::string& text) {
    WriteText(text);
    PostBlobs();
    // WriteText has sent a notice of its own, which must not count in the test that follows.
    Data.FieldChanges = 0;
  }

  std::unique_ptr<TDataCursor> Cursor;
  std::vector<uint8_t> Bytes;
  // Holds a span over Bytes, so Bytes must not be resized after construction.
  TBlobHostDataSet Data;
  TMemoField* Memo;
};

TEST_F(BlobStreamTest, AWriteStreamPostedReadsBack) {
  WriteText("first pay slip");
  EXPECT_TRUE(Memo->Modified());
  EXPECT_EQ(Cursor->OpenBlobCount(), 1u);   // kept open for the record
  EXPECT_EQ(ReadText(), "first pay slip");  // a later stream uses the open BLOB
  EXPECT_EQ(Cursor->OpenBlobCount(), 1u);
  PostBlobs();
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(ReadText(), "first pay slip");
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);  // a read stream frees its own open
}

TEST_F(BlobStreamTest, AWriteStreamCancelledLeavesTheOldContents) {
  Posted("old contents");
  WriteText("new");
  EXPECT_EQ(ReadText(), "new");
  CancelBlob();
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(ReadText(), "old contents");
}

TEST_F(BlobStreamTest, AWriteStreamEmptiesTheFieldAtOnce) {
  Posted("old contents");
  {
    TTOLVANBlobStream stream(*Memo, bmWrite);
    // No byte has been written yet: opening in write mode is enough to empty the BLOB and to count
    // as a change.
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_TRUE(stream.Modified());
  }
  EXPECT_TRUE(Memo->Modified());
  // One notice per stream, sent by its destructor and not by the single changes.
  EXPECT_EQ(Data.FieldChanges, 1);
  EXPECT_EQ(ReadText(), "");
}

TEST_F(BlobStreamTest, ReadAndWritePastTheEnd) {
  Posted("abc");
  TTOLVANBlobStream stream(*Memo, bmReadWrite);
  char buffer[8] = {};
  // Moving past the end is allowed and does not grow the BLOB; the one-byte write at 10 does, to 3
  // old bytes, 7 zeros and the new one, 11 in all.
  EXPECT_EQ(stream.Seek(10, TSeekOrigin::soBeginning), 10);
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_EQ(stream.Write("z", 1), 1);
  EXPECT_EQ(stream.Size(), 11);
  stream.SetPosition(0);
  std::string all(11, '?');
  EXPECT_EQ(stream.Read(all.data(), 11), 11);
  EXPECT_EQ(all, std::string("abc") + std::string(7, '\0') + "z");
  // From the end, 11 - 1 = 10; from there, 10 - 4 = 6.
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soEnd), 10);
  EXPECT_EQ(stream.Seek(-4, TSeekOrigin::soCurrent), 6);
}

// Positions outside 0 .. 2^31 - 1 are refused and the position stays;
// negative counts read and write nothing.
TEST_F(BlobStreamTest, RefusesPositionsOutsideThirtyTwoBits) {
  Posted("abc");
  TTOLVANBlobStream stream(*Memo, bmReadWrite);
  stream.SetPosition(2);
  // With position 2 and size 3, -3 from the current position and -4 from the end both give -1, the
  // first value too low. 2^31 is the first too high. 2^40 has 32 zero low bits, so arithmetic cut
  // to 32 bits would wrongly accept it as position 2.
  const struct {
    int64_t Offset;
    TSeekOrigin Origin;
  } refused[] = {{-1, TSeekOrigin::soBeginning},  {-3, TSeekOrigin::soCurrent},
                 {-4, TSeekOrigin::soEnd},        {int64_t{1} << 31, TSeekOrigin::soBeginning},
                 {INT32_MAX, TSeekOrigin::soEnd}, {int64_t{1} << 40, TSeekOrigin::soCurrent}};
  for (const auto& c : refused) {
    EXPECT_THROW(stream.Seek(c.Offset, c.Origin), EDatabaseError) << c.Offset;
    EXPECT_EQ(stream.Position(), 2);
  }
  EXPECT_EQ(stream.Seek(INT32_MAX, TSeekOrigin::soBeginning), INT32_MAX);
  EXPECT_THROW(stream.Write("x", 1), EDatabaseError);  // would end past 32 bits
  stream.SetPosition(0);
  char buffer[4] = {};
  EXPECT_EQ(stream.Read(buffer, -1), 0);
  EXPECT_EQ(stream.Write("xyz", -3), 0);
  EXPECT_EQ(stream.Position(), 0);
  // Refused and empty writes must not mark the stream modified, or its destructor would leave the
  // open to a field that never changed.
  EXPECT_FALSE(stream.Modified());
  EXPECT_THROW(stream.SetSize(-1), EDatabaseError);
  EXPECT_THROW(stream.SetSize(int64_t{1} << 31), EDatabaseError);
  EXPECT_EQ(stream.Size(), 3);
}

TEST_F(BlobStreamTest, SetSizeGrowsCutsAndLeavesAnEqualSizeUnmodified) {
  Posted("abcdef");
  {
    TTOLVANBlobStream stream(*Memo, bmReadWrite);
    stream.SetPosition(4);
    // Equal to the present size, so nothing is changed although the position is elsewhere.
    stream.SetSize(6);
    EXPECT_FALSE(stream.Modified());
  }
  EXPECT_FALSE(Memo->Modified());
  EXPECT_EQ(Data.FieldChanges, 0);
  // An unmodified stream gives its open back even when it was opened for writing.
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  {
    TTOLVANBlobStream stream(*Memo, bmReadWrite);
    stream.SetPosition(4);
    // The cut leaves the position at 4, now past the end at 3; sizing does not move it.
    stream.SetSize(3);
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_EQ(stream.Size(), 3);
    // Growing from 3 to 5 adds two bytes after "abc". Cutting at position 2 then leaves "ab", so
    // neither the third letter nor the added bytes remain.
    stream.SetSize(5);
    EXPECT_EQ(stream.Size(), 5);
    stream.SetPosition(2);
    stream.Truncate();
  }
  EXPECT_EQ(ReadText(), "ab");
}

TEST_F(BlobStreamTest, AReadStreamOnAModifiedFieldNeitherOpensNorFrees) {
  WriteText("kept");
  ASSERT_EQ(Cursor->OpenBlobCount(), 1u);
  // Taken while the record's open still exists, since the cancel below ends it.
  const int32_t before = Cursor->GetBlobSize(kMemo, Bytes, false);
  { TTOLVANBlobStream stream(*Memo, bmRead); }
  // Still open once: the record's own open was neither added to nor freed.
  CancelBlob();
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(before, 4);
}

TEST_F(BlobStreamTest, WithoutAnActiveRecordNothingIsReadOrWritten) {
  Data.Record = {};
  // Browse state would normally refuse a read-write stream on a table. With no record buffer the
  // constructor returns before that check, so no error is raised here.
  Data.Enter(dsBrowse);
  TTOLVANBlobStream stream(*Memo, bmReadWrite);
  EXPECT_FALSE(stream.Opened());
  char buffer[4] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  EXPECT_EQ(stream.Write("abc", 3), 0);
  stream.SetSize(10);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
}

TEST_F(BlobStreamTest, WritingNeedsAWritableFieldAndAnEditingTable) {
  // The dataset is in edit state, so the error can only come from the field being read-only.
  Memo->SetReadOnly(true);
  try {
    TTOLVANBlobStream stream(*Memo, bmReadWrite);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'memo' cannot be modified");
  }
  Memo->SetReadOnly(false);
  Data.Enter(dsBrowse);
  // Named so that the expected message shows the dataset's name in front of the text.
  Data.SetName("tblNotes");
  try {
    TTOLVANBlobStream stream(*Memo, bmWrite);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tblNotes: Table is not in edit or insert mode");
  }
  // Both refusals happen before the cursor is asked to open the BLOB, so there is nothing to give
  // back.
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  // A single-record dataset outside editing opens for reading only: a
  // write stream there writes nothing, leaves the field unmodified and
  // gives its open back.
  Data.TableDataSet = false;
  // Back to editing for the setup: outside it, the write in Posted would be ignored and leave no
  // contents to protect.
  Data.Enter(dsEdit);
  Posted("stays");
  Data.Enter(dsBrowse);
  for (TBlobStreamMode mode : {bmReadWrite, bmWrite}) {
    {
      TTOLVANBlobStream stream(*Memo, mode);
      // In write mode the emptying at construction is skipped too, as the stream is not writable;
      // otherwise the text read below would be gone.
      EXPECT_EQ(stream.Write("xx", 2), 0);
    }
    EXPECT_FALSE(Memo->Modified());
    EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
    EXPECT_EQ(ReadText(), "stays");
  }
}

// A read stream held while a write stream changes the same field gives its
// own open back; the field keeps only the write's, which the cancel of the
// record gives back in turn.
TEST_F(BlobStreamTest, AReadStreamHeldAcrossAWriteGivesItsOpenBack) {
  Posted("kept");
  // Repeated so that an open left over from one round would show up in the count of the next.
  for (int round = 0; round < 3; ++round) {
    {
      TTOLVANBlobStream reader(*Memo, bmRead);
      // The field is still unmodified, so the writer makes an open of its own beside the reader's.
      // The read on the next line finds the field modified and uses the open the writer left.
      WriteText("round " + std::to_string(round));
      EXPECT_EQ(ReadText(), "round " + std::to_string(round));
    }
    ASSERT_EQ(Cursor->OpenBlobCount(), 1u) << round;
    CancelBlob();
    ASSERT_EQ(Cursor->OpenBlobCount(), 0u) << round;
    EXPECT_EQ(ReadText(), "kept");
  }
}

TEST_F(BlobStreamTest, AnErrorOfTheChangeNoticeGoesToTheDataSet) {
  Data.FailFieldChange = true;
  // The notice is sent from the stream's destructor at the end of WriteText. An exception leaving
  // a destructor would end the program, so it has to be caught there and passed to the dataset.
  EXPECT_NO_THROW(WriteText("x"));
  ASSERT_EQ(Data.HandledErrors.size(), 1u);
  EXPECT_EQ(Data.HandledErrors[0], "refused by a control");
}

TEST(BlobStreamHost, AFieldOfAnotherDataSetIsRefused) {
  // A complete dataset that lacks the BLOB host interface, so the stream's cast fails although the
  // field itself is a proper memo field.
  class TPlain : public TDataSet {
   public:
    ~TPlain() override { Destroying(); }
    bool GetFieldData(TField*, void*) override { return false; }
    void SetFieldData(TField*, const void*) override {}

   protected:
    TRecordBuffer AllocRecordBuffer() override { return nullptr; }
    void FreeRecordBuffer(TRecordBuffer&) override {}
    TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return grEOF; }
    void InternalOpen() override {}
    void InternalClose() override {}
    bool IsCursorOpen() override { return false; }
    void InternalInitFieldDefs() override {}
  } plain;
  auto* memo = new TMemoField(&plain);
  memo->SetFieldName("memo");
  memo->SetDataSet(&plain);
  // The refusal comes while the host is being looked up, before a state, record or cursor is asked
  // for.
  EXPECT_THROW(TTOLVANBlobStream(*memo, bmRead), EDatabaseError);
}

}  // namespace
}  // namespace tolvan
