// The engine dataset over a real table: a small table class whose cursor is
// opened through the session and database components, every field type
// written, posted and read back after a reopen, navigation seen by a data
// link, bookmarks and the edge cases of editing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/datasets/datasource.h"
#include "engine/datasets/tolvantable_fixture.h"

namespace tolvan {
namespace {

using TolvanDataSetNavTest = TolvanTableTest;

struct TTypeCase {
  const char* Name;
  TFieldDescriptor Desc;
  TVariant Value;
};

TEST_F(TolvanDataSetNavTest, EveryFieldTypeReadsBackAfterAReopen) {
  const std::vector<TTypeCase> cases = {
      {"text", MakeField(0, "text", fldSTRING, fldstVARCHAR, 20), TVariant("Siti Nurhaliza")},
      {"fixed", MakeField(0, "fixed", fldSTRING, fldstCHAR, 5), TVariant("AB")},
      {"wide", MakeField(0, "wide", fldSTRING, fldstWIDECHAR, 6), TVariant("Kumar")},
      {"guid", MakeField(0, "guid", fldSTRING, fldstGUID, GUID_STRING_SIZE),
       TVariant("{12345678-1234-1234-1234-123456789ABC}")},
      {"date", MakeField(0, "date", fldDATE), TVariant::FromDate(45658.0)},
      {"flag", MakeField(0, "flag", fldBOOLEAN), TVariant(true)},
      {"small", MakeField(0, "small", fldSMALLINT), TVariant(int16_t{-1234})},
      {"whole", MakeField(0, "whole", fldINTEGER), TVariant(int32_t{2000000000})},
      {"real", MakeField(0, "real", fldFLOAT), TVariant(1234.5)},
      {"money", MakeField(0, "money", fldFLOAT, fldstMONEY), TVariant(Currency(99.95))},
      {"bcd", Decimal(0, "bcd", 10, 2), TVariant(Currency(2.5))},
      {"bytes", MakeField(0, "bytes", fldBYTES, fldstNONE, 4),
       TVariant(std::vector<uint8_t>{1, 2, 0, 4})},
      {"clock", MakeField(0, "clock", fldTIME), TVariant::FromDate(0.5)},
      {"stamp", MakeField(0, "stamp", fldTIMESTAMP), TVariant::FromDate(45658.25)},
      {"word", MakeField(0, "word", fldWORD), TVariant(uint16_t{65000})},
      {"varbytes", MakeField(0, "varbytes", fldVARBYTES, fldstNONE, 6),
       TVariant(std::vector<uint8_t>{9, 8, 7})},
      {"large", MakeField(0, "large", fldLARGEINT), TVariant(int64_t{9000000000})},
  };
  std::vector<TFieldDescriptor> fields;
  for (const TTypeCase& c : cases) {
    fields.push_back(c.Desc);
    fields.back().FieldNo = static_cast<uint16_t>(fields.size());
  }
  TPayTable& table = MakeTable("types", fields);
  table.Open();
  table.Append();
  for (const TTypeCase& c : cases) table.FieldByName(c.Name)->SetValue(c.Value);
  table.Post();
  table.Append();  // a second record with every field NULL
  table.Post();
  table.Close();

  table.Open();
  ASSERT_EQ(table.RecordCount(), 2);
  table.First();
  for (const TTypeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVariant read = table.FieldByName(c.Name)->Value();
    if (c.Value.Type() == TVarType::Bytes)
      EXPECT_EQ(read.AsBytes(), c.Value.AsBytes());
    else
      EXPECT_EQ(read.AsString(), c.Value.AsString());
  }
  table.Next();
  for (const TTypeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TField* field = table.FieldByName(c.Name);
    EXPECT_TRUE(field->IsNull());
    EXPECT_EQ(field->AsString(), "");
  }
  for (const char* name : {"small", "whole", "word", "large", "real", "bcd"})
    EXPECT_EQ(table.FieldByName(name)->AsInteger(), 0) << name;
  EXPECT_FALSE(table.FieldByName("flag")->AsBoolean());
  EXPECT_EQ(table.FieldByName("date")->AsDateTime(), 0.0);
}

TEST_F(TolvanDataSetNavTest, StoredValuesReadAsThePayrollExpects) {
  TPayTable& table =
      MakeTable("wages", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 10),
                          MakeField(2, "paid", fldDATE), Decimal(3, "amount", 10, 2)});
  table.Open();
  for (double amount : {2.5, 3.5}) {
    table.Append();
    table.FieldByName("name")->SetAsString("Nurul Aisyah binti Hamid");
    table.FieldByName("paid")->SetAsDateTime(45688.0);
    table.FieldByName("amount")->SetAsFloat(amount);
    table.Post();
  }
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("name")->AsString(), "Nurul Aisy");  // cut to its 10 characters
  EXPECT_EQ(table.FieldByName("paid")->AsString(), "31/01/2025");
  EXPECT_EQ(table.FieldByName("amount")->AsInteger(), 2);  // to the even neighbour
  table.Next();
  EXPECT_EQ(table.FieldByName("amount")->AsInteger(), 4);
}

TEST_F(TolvanDataSetNavTest, NavigatesARealTableBothWaysAsALinkSeesIt) {
  TPayTable& staff = Staff(7);
  TDataSource source;
  source.SetDataSet(&staff);
  TRecordingLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&source);
  EXPECT_EQ(Nums(staff, true), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Nums(staff, false), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(staff.RecordCount(), 7);

  staff.First();
  link.Heard.clear();
  staff.Next();
  staff.Next();
  EXPECT_EQ(link.ActiveRecord(), 2);
  // Moves inside the ring's three buffers scroll it by 0; two past it by 2.
  staff.MoveBy(2);
  EXPECT_EQ(staff.RecNo(), 5);
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 5);
  staff.Prior();
  EXPECT_EQ(link.Heard,
            (std::vector<std::string>{"scrolled 0", "scrolled 0", "scrolled 2", "scrolled 0"}));

  link.Heard.clear();
  staff.Edit();
  staff.FieldByName("name")->SetAsString("Lim");
  staff.Post();
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"editing", "record", "record name", "not editing",
                                                  "changed"}));
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 4);
  EXPECT_EQ(staff.FieldByName("name")->AsString(), "Lim");
}

TEST_F(TolvanDataSetNavTest, DisabledControlsHearOneChangeWhenEnabled) {
  TPayTable& staff = Staff(4);
  TDataSource source;
  source.SetDataSet(&staff);
  TRecordingLink link;
  link.SetDataSource(&source);
  staff.First();
  link.Heard.clear();
  staff.DisableControls();
  staff.Next();
  staff.Last();
  staff.Edit();
  staff.FieldByName("name")->SetAsString("Wong");
  staff.Post();
  EXPECT_TRUE(link.Heard.empty());
  staff.EnableControls();
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"changed"}));
}

TEST_F(TolvanDataSetNavTest, RecNoMovesToItsPosition) {
  TPayTable& staff = Staff(6);
  int scrolls = 0;
  staff.AfterScroll = [&](TDataSet&) { ++scrolls; };
  staff.First();
  scrolls = 0;
  staff.SetRecNo(4);
  EXPECT_EQ(staff.RecNo(), 4);
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 4);
  EXPECT_EQ(scrolls, 1);
  staff.SetRecNo(4);  // the current position: no scroll
  EXPECT_EQ(scrolls, 1);
  staff.Prior();
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 3);
  staff.SetRecNo(60);  // past the end: the last record
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 6);
  staff.SetRecNo(-1);
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 1);
}

TEST_F(TolvanDataSetNavTest, PostsKeepTheIndexOrderAndRefuseADuplicateKey) {
  TPayTable& staff = MakeTable(
      "keyed", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20), MakeField(2, "num", fldINTEGER)},
      2);
  staff.Open();
  for (int num : {30, 10, 20}) {
    staff.Append();
    staff.FieldByName("num")->SetAsInteger(num);
    staff.Post();
    EXPECT_EQ(staff.FieldByName("num")->AsInteger(), num);  // stands on the new record
  }
  EXPECT_EQ(Nums(staff, true), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(Nums(staff, false), (std::vector<int>{30, 20, 10}));

  staff.Append();
  staff.FieldByName("num")->SetAsInteger(20);
  EXPECT_EQ(EngineCodeOf([&] { staff.Post(); }), TOLVAN_KEYVIOL);
  EXPECT_EQ(staff.State(), dsInsert);
  staff.Cancel();
  EXPECT_EQ(staff.RecordCount(), 3);

  // A changed key moves the record; the dataset follows it.
  staff.First();
  staff.Edit();
  staff.FieldByName("num")->SetAsInteger(25);
  staff.Post();
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 25);
  EXPECT_EQ(staff.RecNo(), 2);
  EXPECT_EQ(Nums(staff, true), (std::vector<int>{20, 25, 30}));
}

TEST_F(TolvanDataSetNavTest, BlockReadSizeZeroKeepsTheRemoteReadSize) {
  TPayTable& staff = Staff(2);
  EXPECT_EQ(staff.RemoteReadSize(), 1);
  staff.SetBlockReadSize(20);
  EXPECT_EQ(staff.RemoteReadSize(), 20);
  staff.SetBlockReadSize(0);
  EXPECT_EQ(staff.RemoteReadSize(), 20);
  staff.SetRemoteReadSize(-3);
  EXPECT_EQ(staff.RemoteReadSize(), 20);
  EXPECT_TRUE(staff.IsSequenced());
}

// A table that notes the cursor's remote read size at every record read.
class TReadSizeTable : public TPayTable {
 public:
  using TPayTable::TPayTable;
  std::vector<uint32_t> Seen;

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    Seen.push_back(Cursor()->RemoteReadSize);
    return TPayTable::GetRecord(buffer, mode, doCheck);
  }
};

// Single steps read with the dataset's own size; the refills of the ring
// with the larger of it and the buffer count.
TEST_F(TolvanDataSetNavTest, TheCursorFetchesAScreenfulWhileTheRingRefills) {
  Staff(30).Close();
  TReadSizeTable staff(*Database, "staff");
  staff.SetRemoteReadSize(3);
  staff.Open();
  EXPECT_EQ(staff.Cursor()->RemoteReadSize, 3u);
  TDataSource source;
  source.SetDataSet(&staff);
  TDataLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&source);
  const auto sizes = [&](const std::function<void()>& move) {
    staff.Seen.clear();
    move();
    return std::set<uint32_t>(staff.Seen.begin(), staff.Seen.end());
  };
  EXPECT_EQ(sizes([&] { staff.Last(); }), (std::set<uint32_t>{3, 10}));
  EXPECT_EQ(staff.Cursor()->RemoteReadSize, 3u);  // put back
  staff.SetRemoteReadSize(5);                     // an open cursor takes it at once
  EXPECT_EQ(staff.Cursor()->RemoteReadSize, 5u);
  EXPECT_EQ(sizes([&] { staff.First(); }), (std::set<uint32_t>{5, 10}));
  staff.SetRemoteReadSize(25);  // above the buffer count: it wins
  EXPECT_EQ(sizes([&] { staff.Last(); }), (std::set<uint32_t>{25}));
  grid.SetDataSource(nullptr);
  staff.Close();
}

TEST_F(TolvanDataSetNavTest, ANewRecordShowsTheFieldDefaults) {
  TFieldDescriptor num = MakeField(2, "num", fldINTEGER);
  num.DefaultValue = "7";
  TPayTable& table =
      MakeTable("defaults", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20), num});
  table.Open();
  table.Append();
  EXPECT_EQ(table.FieldByName("num")->AsInteger(), 7);
  EXPECT_TRUE(table.FieldByName("name")->IsNull());
  EXPECT_EQ(table.RecNo(), 0);
  table.Post();
  EXPECT_EQ(table.FieldByName("num")->AsInteger(), 7);
  EXPECT_EQ(table.RecNo(), 1);
}

TEST_F(TolvanDataSetNavTest, PhysicalOrderWalksTheRecordsAsStored) {
  TPayTable& staff = MakeTable(
      "keyed", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20), MakeField(2, "num", fldINTEGER)},
      2);
  staff.Open();
  for (int num : {30, 10, 20}) {
    staff.Append();
    staff.FieldByName("num")->SetAsInteger(num);
    staff.Post();
  }
  staff.Close();
  staff.PhysicalOrder = true;
  staff.Open();
  EXPECT_EQ(Nums(staff, true), (std::vector<int>{30, 10, 20}));
  EXPECT_EQ(Nums(staff, false), (std::vector<int>{20, 10, 30}));
  EXPECT_EQ(staff.RecordCount(), 3);
  EXPECT_FALSE(staff.IsSequenced());
  staff.First();
  staff.Next();
  const TBookmark second = staff.GetBookmark();
  EXPECT_EQ(second.size(), 4u);  // the record number
  staff.Last();
  staff.GotoBookmark(second);
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 10);
  staff.Edit();
  staff.FieldByName("num")->SetAsInteger(15);
  staff.Post();
  EXPECT_EQ(Nums(staff, true), (std::vector<int>{30, 15, 20}));
}

TEST_F(TolvanDataSetNavTest, NoCursorRefusesTheOpen) {
  TPayTable& staff = Staff(0);
  staff.Close();
  staff.SetName("tblStaff");
  staff.MakeNoCursor = true;
  EXPECT_EQ(ErrorOf([&] { staff.Open(); }), "tblStaff: Error creating table handle");
  EXPECT_FALSE(staff.Active());
  staff.MakeNoCursor = false;
  staff.Open();
  EXPECT_TRUE(staff.IsEmpty());
  EXPECT_EQ(staff.RecordCount(), 0);
}

TEST_F(TolvanDataSetNavTest, BookmarksFindTheirRecordAgain) {
  TPayTable& staff = Staff(5);
  staff.First();
  staff.MoveBy(2);
  const TBookmark third = staff.GetBookmark();
  staff.Last();
  const TBookmark last = staff.GetBookmark();
  EXPECT_EQ(staff.CompareBookmarks(third, last), -1);
  EXPECT_EQ(staff.CompareBookmarks(last, third), 1);
  EXPECT_EQ(staff.CompareBookmarks(third, third), 0);
  staff.GotoBookmark(third);
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 3);
  EXPECT_TRUE(staff.BookmarkValid(last));
  TBookmark longer = third;
  longer.push_back(0);  // taken under an index of a longer key
  EXPECT_FALSE(staff.BookmarkValid(longer));
  EXPECT_EQ(ErrorOf([&] { staff.GotoBookmark(longer); }), "Invalid bookmark");
}

struct TStepMarkCase {
  const char* Name;
  bool PhysicalOrder;
  int Rows;  // rows a data link shows (the ring's size)
};

class TolvanDataSetStepMarkTest : public TolvanDataSetNavTest,
                                  public ::testing::WithParamInterface<TStepMarkCase> {};

// Every record a step reads carries its own bookmark, stepping either way
// and whatever the ring's size: the same one both ways, and going to it
// shows that record again.
TEST_P(TolvanDataSetStepMarkTest, EveryRecordSteppedOnKeepsItsOwnBookmark) {
  const TStepMarkCase& c = GetParam();
  TPayTable& staff = MakeTable(
      "keyed", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20), MakeField(2, "num", fldINTEGER)},
      2);
  staff.Open();
  for (int num : {50, 10, 40, 20, 60, 30}) {
    staff.Append();
    staff.FieldByName("num")->SetAsInteger(num);
    staff.Post();
  }
  staff.Close();
  staff.PhysicalOrder = c.PhysicalOrder;
  staff.Open();
  TDataSource source;
  source.SetDataSet(&staff);
  TDataLink grid;
  grid.SetBufferCount(c.Rows);
  grid.SetDataSource(&source);
  std::map<int, TBookmark> forward;
  for (staff.First(); !staff.Eof(); staff.Next())
    forward[staff.FieldByName("num")->AsInteger()] = staff.GetBookmark();
  ASSERT_EQ(forward.size(), 6u);
  for (staff.Last(); !staff.Bof(); staff.Prior())
    EXPECT_EQ(staff.GetBookmark(), forward[staff.FieldByName("num")->AsInteger()]);
  for (const auto& [num, mark] : forward) {
    staff.GotoBookmark(mark);
    EXPECT_EQ(staff.FieldByName("num")->AsInteger(), num);
  }
  grid.SetDataSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orders, TolvanDataSetStepMarkTest,
                         ::testing::Values(TStepMarkCase{"IndexOrder", false, 1},
                                           TStepMarkCase{"IndexOrderGrid", false, 4},
                                           TStepMarkCase{"PhysicalOrder", true, 1},
                                           TStepMarkCase{"PhysicalOrderGrid", true, 4}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A bookmark whose record was deleted leads nowhere: going to it is refused
// and the dataset stays where it was, rather than showing the record after
// the one deleted as if it were the one marked.
TEST_F(TolvanDataSetNavTest, ABookmarkToADeletedRecordIsRefused) {
  TPayTable& staff = Staff(5);
  staff.SetRecNo(2);
  const TBookmark second = staff.GetBookmark();
  staff.SetRecNo(3);
  const TBookmark third = staff.GetBookmark();
  staff.Delete();
  TPayTable& other = Table("staff");
  other.Open();
  ASSERT_TRUE(other.Locate("num", TVariant(2), 0));
  other.Delete();
  staff.Last();
  for (const TBookmark& gone : {second, third}) {
    EXPECT_FALSE(staff.BookmarkValid(gone));
    EXPECT_EQ(ErrorOf([&] { staff.GotoBookmark(gone); }), "Record not found");
    EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 5);
    staff.Prior();
    EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 4);
    staff.Next();
  }
}

TEST_F(TolvanDataSetNavTest, EditingEndsInTheTable) {
  TPayTable& staff = Staff(3);
  TField* name = staff.FieldByName("name");
  // A cancelled edit leaves the record as it was.
  staff.First();
  staff.Edit();
  name->SetAsString("changed");
  EXPECT_EQ(name->OldValue().AsString(), "staff 1");
  staff.Cancel();
  EXPECT_EQ(name->AsString(), "staff 1");
  // A cancelled insert adds nothing.
  staff.Insert();
  staff.FieldByName("num")->SetAsInteger(99);
  staff.Cancel();
  EXPECT_EQ(staff.RecordCount(), 3);
  // An edit pending when the dataset closes is cancelled, not posted.
  staff.Edit();
  name->SetAsString("never");
  staff.Close();
  staff.Open();  // default fields are made afresh
  EXPECT_EQ(staff.FieldByName("name")->AsString(), "staff 1");
  // A delete removes the record and stands on the next one.
  staff.Next();
  staff.Delete();
  EXPECT_EQ(staff.RecordCount(), 2);
  EXPECT_EQ(staff.FieldByName("num")->AsInteger(), 3);
  EXPECT_EQ(Nums(staff, true), (std::vector<int>{1, 3}));
}

struct TProtocolCase {
  const char* Name;
  uint8_t Protocol;
  bool RefusedAtEdit;  // else refused at Post
};

class TolvanDataSetProtocolTest : public TolvanDataSetNavTest,
                                  public ::testing::WithParamInterface<TProtocolCase> {};

TEST_P(TolvanDataSetProtocolTest, ARecordChangedByAnotherSessionIsRefused) {
  const TProtocolCase& c = GetParam();
  Session->SetLockProtocol(c.Protocol);
  TPayTable& mine = Staff(2);
  mine.First();  // read before the other session changes it

  TTOLVANSession otherSession;
  otherSession.SetSessionName("Other");
  otherSession.SetPrivateDir(Dir.Path().string());
  TTOLVANDatabase otherData(&otherSession);
  otherData.SetDatabaseName("OtherData");
  otherData.SetDirectory(Dir.Path().string());
  otherData.Open();
  TPayTable theirs(otherData, "staff");
  theirs.Open();
  const auto theyChange = [&](const std::string& name) {
    theirs.First();
    theirs.Edit();
    theirs.FieldByName("name")->SetAsString(name);
    theirs.Post();
  };

  if (c.RefusedAtEdit) {
    theyChange("theirs");
    EXPECT_EQ(EngineCodeOf([&] { mine.Edit(); }), TOLVAN_KEYORRECDELETED);
    EXPECT_EQ(mine.State(), dsBrowse);
  } else {
    mine.Edit();
    mine.FieldByName("name")->SetAsString("mine");
    theyChange("theirs");
    EXPECT_EQ(EngineCodeOf([&] { mine.Post(); }), TOLVAN_KEYORRECDELETED);
    mine.Cancel();
  }
  // Their change stands; read again, the record can be edited.
  mine.Refresh();
  mine.First();
  EXPECT_EQ(mine.FieldByName("name")->AsString(), "theirs");
  mine.Edit();
  mine.FieldByName("name")->SetAsString("mine");
  mine.Post();
  theirs.Close();
  theirs.Open();
  EXPECT_EQ(theirs.FieldByName("name")->AsString(), "mine");

  // A record another session deleted since it was read cannot be deleted.
  mine.Last();
  theirs.Last();
  theirs.Delete();
  EXPECT_EQ(EngineCodeOf([&] { mine.Delete(); }), TOLVAN_KEYORRECDELETED);
  mine.Refresh();
  EXPECT_EQ(mine.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Protocols, TolvanDataSetProtocolTest,
                         ::testing::Values(TProtocolCase{"PessimisticAtEdit", lpPessimistic, true},
                                           TProtocolCase{"OptimisticAtPost", lpOptimistic, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

struct TGoneCase {
  const char* Name;
  // What the other dataset does to the staff numbered 10 .. 60 while mine
  // shows them in a grid of `Rows` rows; then the numbers mine steps to.
  int Rows;
  std::function<void(TPayTable& mine, TPayTable& theirs)> Meanwhile;
  int Steps;
  std::vector<int> Expected;
};

void PrintTo(const TGoneCase& c, std::ostream* os) { *os << c.Name; }

class TolvanDataSetGoneTest : public TolvanDataSetNavTest,
                              public ::testing::WithParamInterface<TGoneCase> {};

// The current record, or a grid row's record, that another dataset deleted
// or whose key it changed since mine read it: stepping forward from it must
// come to the record after it, not pass one by. The cursor, finding its
// record gone, stands on the next one already.
TEST_P(TolvanDataSetGoneTest, SteppingOnFromARecordGoneComesToTheNextOne) {
  const TGoneCase& c = GetParam();
  TPayTable& mine = MakeTable("staff", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20),
                                        MakeField(2, "num", fldINTEGER)},
                              2);
  mine.Open();
  for (int num = 10; num <= 60; num += 10) {
    mine.Append();
    mine.FieldByName("num")->SetAsInteger(num);
    mine.Post();
  }
  TDataSource source;
  source.SetDataSet(&mine);
  TDataLink grid;
  grid.SetBufferCount(c.Rows);
  grid.SetDataSource(&source);
  mine.First();
  TPayTable& theirs = Table("staff");
  theirs.Open();
  c.Meanwhile(mine, theirs);
  std::vector<int> seen;
  for (int i = 0; i < c.Steps && !mine.Eof(); ++i) {
    mine.Next();
    if (!mine.Eof()) seen.push_back(mine.FieldByName("num")->AsInteger());
  }
  EXPECT_EQ(seen, c.Expected);
  grid.SetDataSource(nullptr);
}

void Delete(TPayTable& table, int num) {
  ASSERT_TRUE(table.Locate("num", TVariant(num), 0));
  table.Delete();
}

INSTANTIATE_TEST_SUITE_P(
    OtherDataSet, TolvanDataSetGoneTest,
    ::testing::Values(
        TGoneCase{"CurrentRecordDeleted", 1,
                  [](TPayTable&, TPayTable& theirs) { Delete(theirs, 10); }, 2, {20, 30}},
        TGoneCase{"KeyOfTheCurrentRecordChanged", 1,
                  [](TPayTable&, TPayTable& theirs) {
                    ASSERT_TRUE(theirs.Locate("num", TVariant(10), 0));
                    theirs.Edit();
                    theirs.FieldByName("num")->SetAsInteger(35);
                    theirs.Post();
                  },
                  3, {20, 30, 35}},
        TGoneCase{"LastRowOfTheGridDeleted", 3,
                  [](TPayTable& mine, TPayTable& theirs) {
                    // The cursor leaves the grid's last row for its first.
                    ASSERT_TRUE(mine.BookmarkValid(mine.GetBookmark()));
                    Delete(theirs, 30);
                  },
                  3, {20, 30, 40}},
        TGoneCase{"KeyOfTheLastGridRowChanged", 3,
                  [](TPayTable& mine, TPayTable& theirs) {
                    ASSERT_TRUE(mine.BookmarkValid(mine.GetBookmark()));
                    ASSERT_TRUE(theirs.Locate("num", TVariant(30), 0));
                    theirs.Edit();
                    theirs.FieldByName("num")->SetAsInteger(45);
                    theirs.Post();
                  },
                  4, {20, 30, 40, 45}},
        TGoneCase{"LastRecordDeleted", 1,
                  [](TPayTable& mine, TPayTable& theirs) {
                    mine.Last();
                    Delete(theirs, 60);
                  },
                  1, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
