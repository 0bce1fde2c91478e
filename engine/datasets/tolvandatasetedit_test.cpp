// Edge cases of editing the engine dataset over a real table, one table of
// cases: the open without a cursor, new records copied or started from the
// defaults, BLOBs of a cancelled insert, cleared memos, a key edit pending
// at the close, RecNo at the current record, block read sizes. Records changed by another
// session have their own test (tolvandatasetnav_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/datasets/datasource.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldclasses.h"
#include "engine/datasets/tolvantable_fixture.h"

namespace tolvan {
namespace {

struct TEditCase {
  const char* Name;
  std::function<void(TPayTable&)> Check;
};

class TolvanDataSetEditTest : public TolvanTableTest,
                              public ::testing::WithParamInterface<TEditCase> {
 public:
  using TolvanTableTest::ErrorOf;

 protected:
  // Three records of number, name and memo (the memo "memo N"); the number
  // field has the default 7 and is the primary key.
  TPayTable& Notes() {
    TFieldDescriptor num = MakeField(1, "num", fldINTEGER);
    num.DefaultValue = "7";
    TPayTable& notes = MakeTable("notes",
                                 {num, MakeField(2, "name", fldSTRING, fldstVARCHAR, 20),
                                  MakeField(3, "memo", fldBLOB, fldstMEMO)},
                                 1);
    notes.SetName("tblNotes");
    notes.Open();
    for (int i = 1; i <= 3; ++i) {
      notes.Append();
      notes.FieldByName("num")->SetAsInteger(i * 10);
      notes.FieldByName("name")->SetAsString("name " + std::to_string(i));
      notes.FieldByName("memo")->SetAsString("memo " + std::to_string(i));
      notes.Post();
    }
    notes.First();
    return notes;
  }
};

TEST_P(TolvanDataSetEditTest, EdgeCase) { GetParam().Check(Notes()); }

const TEditCase EditCases[] = {
    {"NoCursorRefusesTheOpen",
     [](TPayTable& notes) {
       notes.Close();
       notes.MakeNoCursor = true;
       EXPECT_EQ(TolvanDataSetEditTest::ErrorOf([&] { notes.Open(); }),
                 "tblNotes: Error creating table handle");
       EXPECT_FALSE(notes.Active());
     }},
    {"CopyOnAppendStartsFromTheCurrentRecordBlobIncluded",
     [](TPayTable& notes) {
       notes.SetCopyOnAppend(true);
       notes.Next();
       notes.Insert();
       EXPECT_EQ(notes.FieldByName("num")->AsInteger(), 20);
       EXPECT_EQ(notes.FieldByName("name")->AsString(), "name 2");
       EXPECT_EQ(notes.FieldByName("memo")->AsString(), "memo 2");
       EXPECT_EQ(notes.FieldByName("name")->OldValue().AsString(), "name 2");
       notes.FieldByName("num")->SetAsInteger(25);
       notes.FieldByName("memo")->SetAsString("copy");
       notes.Post();
       // The copy has a BLOB of its own: the source keeps its contents.
       notes.Close();
       notes.Open();
       std::vector<std::string> memos;
       for (notes.First(); !notes.Eof(); notes.Next())
         memos.push_back(notes.FieldByName("memo")->AsString());
       EXPECT_EQ(memos, (std::vector<std::string>{"memo 1", "memo 2", "copy", "memo 3"}));
       // An append copies too: the record current before it.
       notes.First();
       notes.Append();
       EXPECT_EQ(notes.FieldByName("name")->AsString(), "name 1");
       notes.Cancel();
       EXPECT_EQ(notes.RecordCount(), 4);
       EXPECT_EQ(notes.Cursor()->OpenBlobCount(), 0u);
     }},
    {"WithoutCopyOnAppendANewRecordTakesTheDefaults",
     [](TPayTable& notes) {
       notes.Next();
       notes.Insert();
       EXPECT_EQ(notes.FieldByName("num")->AsInteger(), 7);
       EXPECT_TRUE(notes.FieldByName("name")->IsNull());
       EXPECT_TRUE(notes.FieldByName("memo")->IsNull());
       notes.Cancel();
       EXPECT_EQ(notes.FieldByName("num")->AsInteger(), 20);
     }},
    {"CancellingAnInsertInAGridComesBackToItsRecord",
     [](TPayTable& notes) {
       // The grid read all three records: the cursor stands on the last one.
       TDataSource source;
       source.SetDataSet(&notes);
       TDataLink grid;
       grid.SetBufferCount(3);
       grid.SetDataSource(&source);
       notes.Next();
       notes.Insert();
       notes.FieldByName("num")->SetAsInteger(15);
       notes.Cancel();
       EXPECT_EQ(notes.FieldByName("num")->AsInteger(), 20);
       notes.Edit();
       notes.FieldByName("name")->SetAsString("edited");
       notes.Post();
       notes.First();
       EXPECT_EQ(notes.FieldByName("name")->AsString(), "name 1");
       notes.Next();
       EXPECT_EQ(notes.FieldByName("name")->AsString(), "edited");
       grid.SetDataSource(nullptr);
     }},
    {"AnAppendRefusedByItsKeyIsRetriedOrCancelledAtTheEnd",
     [](TPayTable& notes) {
       TField& num = *notes.FieldByName("num");
       notes.Append();
       num.SetAsInteger(20);
       EXPECT_FALSE(TolvanDataSetEditTest::ErrorOf([&] { notes.Post(); }).empty());
       EXPECT_EQ(notes.State(), dsInsert);
       notes.Cancel();
       EXPECT_EQ(num.AsInteger(), 30);
       notes.Next();
       EXPECT_TRUE(notes.Eof());
       // The error handler changes the key and posts again.
       notes.OnPostError = [&](TDataSet&, EDatabaseError&, TDataAction& action) {
         num.SetAsInteger(25);
         action = daRetry;
       };
       notes.First();
       notes.Append();
       num.SetAsInteger(10);
       notes.Post();
       EXPECT_EQ(num.AsInteger(), 25);
       notes.Next();
       EXPECT_EQ(num.AsInteger(), 30);
       notes.Prior();
       notes.Prior();
       EXPECT_EQ(num.AsInteger(), 20);
     }},
    {"AnAppendInAGridStandsOnTheNewRecordAmongItsNeighbours",
     [](TPayTable& notes) {
       TDataSource source;
       source.SetDataSet(&notes);
       TDataLink grid;
       grid.SetBufferCount(3);
       grid.SetDataSource(&source);
       TField& num = *notes.FieldByName("num");
       notes.Append();
       num.SetAsInteger(15);
       notes.Post();
       EXPECT_EQ(num.AsInteger(), 15);
       EXPECT_EQ(grid.ActiveRecord(), 1);
       notes.Next();
       EXPECT_EQ(num.AsInteger(), 20);
       notes.Prior();
       notes.Prior();
       EXPECT_EQ(num.AsInteger(), 10);
       notes.Append();
       num.SetAsInteger(40);
       notes.Post();
       EXPECT_EQ(num.AsInteger(), 40);
       notes.Prior();
       EXPECT_EQ(num.AsInteger(), 30);
       grid.SetDataSource(nullptr);
     }},
    {"CancellingAnInsertReleasesItsBlobs",
     [](TPayTable& notes) {
       notes.Insert();
       notes.FieldByName("num")->SetAsInteger(5);
       notes.FieldByName("memo")->SetAsString("never posted");
       EXPECT_GT(notes.Cursor()->OpenBlobCount(), 0u);
       notes.Cancel();
       EXPECT_EQ(notes.Cursor()->OpenBlobCount(), 0u);
       EXPECT_EQ(notes.RecordCount(), 3);
       EXPECT_EQ(notes.FieldByName("memo")->AsString(), "memo 1");
     }},
    {"ClosingInSetKeyCancelsTheKeyEdit",
     [](TPayTable& notes) {
       std::vector<uint8_t> before;
       TDataSetState seen = dsInactive;
       uint8_t modified = 9;
       notes.SetKeyBuffer(kiLookup, true);
       before.assign(notes.GetKeyBuffer(kiLookup).begin(), notes.GetKeyBuffer(kiLookup).end());
       notes.Post();  // an empty key kept
       notes.SetKeyBuffer(kiLookup, false);
       notes.FieldByName("num")->SetAsInteger(30);
       notes.BeforeClose = [&](TDataSet&) {
         seen = notes.State();
         modified = notes.GetKeyBuffer(kiLookup)[0];
       };
       notes.Close();
       EXPECT_EQ(seen, dsBrowse);
       EXPECT_EQ(modified, 0);  // the edit dropped, not kept
       EXPECT_FALSE(notes.Active());
     }},
    {"RecNoAtTheCurrentRecordFiresNoScroll",
     [](TPayTable& notes) {
       int scrolls = 0;
       notes.BeforeScroll = [&](TDataSet&) { ++scrolls; };
       notes.AfterScroll = [&](TDataSet&) { ++scrolls; };
       notes.SetRecNo(1);
       EXPECT_EQ(scrolls, 0);
       notes.SetRecNo(3);
       EXPECT_EQ(scrolls, 2);
     }},
    {"ClearedMemosGiveTheirBlocksBack",
     [](TPayTable& notes) {
       // A memo cleared by its field or with the whole record frees its
       // blocks at the post: the values set after it take them again.
       const TBlobFile& blobs = *notes.Cursor()->Table()->BlobFile();
       const uint32_t blocks = blobs.GetBlockCount();
       TField& memo = *notes.FieldByName("memo");
       for (int i = 0; i < 3; ++i) {
         notes.Edit();
         memo.Clear();
         notes.Post();
         EXPECT_TRUE(memo.IsNull());
         notes.Edit();
         memo.SetAsString("memo again");
         notes.Post();
         notes.Edit();
         notes.ClearFields();
         notes.FieldByName("num")->SetAsInteger(10);
         notes.Post();
         EXPECT_TRUE(memo.IsNull());
         notes.Edit();
         memo.SetAsString("memo 1");
         notes.Post();
       }
       EXPECT_EQ(blobs.GetBlockCount(), blocks);
       EXPECT_EQ(notes.Cursor()->OpenBlobCount(), 0u);
     }},
    {"AMemoWrittenAndClearedInOneEditKeepsTheLastAction",
     [](TPayTable& notes) {
       // The memo's stream leaves its value open for the edit; a Clear after
       // the write must not be undone by the post, nor a write after a Clear.
       const TBlobFile& blobs = *notes.Cursor()->Table()->BlobFile();
       const uint32_t blocks = blobs.GetBlockCount();
       TField& memo = *notes.FieldByName("memo");
       notes.Edit();
       memo.SetAsString("written, then cleared");
       memo.Clear();
       notes.Post();
       EXPECT_TRUE(memo.IsNull());
       EXPECT_EQ(memo.AsString(), "");
       notes.Edit();
       memo.Clear();
       memo.SetAsString("cleared, then written");
       notes.Post();
       EXPECT_EQ(memo.AsString(), "cleared, then written");
       EXPECT_EQ(notes.Cursor()->OpenBlobCount(), 0u);
       EXPECT_EQ(blobs.GetBlockCount(), blocks);
     }},
    {"BlockReadSizeZeroLeavesTheRemoteReadSize",
     [](TPayTable& notes) {
       notes.SetBlockReadSize(0);
       EXPECT_EQ(notes.RemoteReadSize(), 1);
       notes.SetBlockReadSize(12);
       EXPECT_EQ(notes.RemoteReadSize(), 12);
     }},
    {"AValidateHandlerSeesEachNewValueAndMayRefuseIt",
     [](TPayTable& notes) {
       TField& name = *notes.FieldByName("name");
       std::vector<std::string> seen;
       name.OnValidate = [&](TField& field) {
         seen.push_back(field.AsString());
         if (field.AsString() == "bad") DatabaseError("name refused");
       };
       notes.Edit();
       name.SetAsString("good");
       EXPECT_EQ(TolvanDataSetEditTest::ErrorOf([&] { name.SetAsString("bad"); }), "name refused");
       // The refused value never reached the record.
       EXPECT_EQ(name.AsString(), "good");
       notes.Post();
       EXPECT_EQ(seen, (std::vector<std::string>{"good", "bad"}));
       // Without a handler the value goes in as it is.
       name.OnValidate = nullptr;
       notes.Edit();
       name.SetAsString("bad");
       notes.Post();
       EXPECT_EQ(notes.FieldByName("name")->AsString(), "bad");
     }},
};

// An exclusive table keeps its changes in buffers; once flushed, a copy of
// its files holds every record.
TEST_F(TolvanTableTest, FlushBuffersWritesAnExclusiveTablesChanges) {
  TPayTable& staff = Staff(0);
  staff.SetName("tblStaff");
  staff.Close();
  EXPECT_EQ(ErrorOf([&] { staff.FlushBuffers(); }),
            "tblStaff: Cannot perform this operation on a closed dataset");
  staff.Exclusive = true;
  staff.Open();
  for (int i = 1; i <= 40; ++i) {
    staff.Append();
    staff.FieldByName("num")->SetAsInteger(i);
    staff.Post();
  }
  staff.FlushBuffers();
  ScratchDir copy("flushcopy");
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    if (entry.path().stem() == "staff") std::filesystem::copy(entry.path(), copy.Path());
  staff.Close();  // closing would write them anyway: the copy was made before

  TTOLVANDatabase other(Session.get());
  other.SetDatabaseName("CopyData");
  other.SetDirectory(copy.Path().string());
  other.Open();
  TPayTable copied(other, "staff");
  copied.Open();
  EXPECT_EQ(copied.RecordCount(), 40);
  copied.Last();
  EXPECT_EQ(copied.FieldByName("num")->AsInteger(), 40);
}

INSTANTIATE_TEST_SUITE_P(Editing, TolvanDataSetEditTest, ::testing::ValuesIn(EditCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
