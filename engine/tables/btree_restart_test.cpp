// Walks that meet another writer's change: a second index file object on the
// same file writes while a walk is under way; the table side (as the shared
// open table will do it) re-reads the index header, drops every buffer when
// the change counter moved and has the walk start over. Every walk must end
// with the answer of the changed index, and no page of the dropped cache may
// be touched again (the sanitizers watch).
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/testsupport.h"
#include "engine/tables/btree_testkit.h"

namespace tolvan {
namespace {

class TWatchingTable : public IBufferedFileOwner, public IBTreeChanges {
 public:
  TIndexFile* File = nullptr;
  // Another session's write, run once just before the n-th page read.
  std::function<void()> OtherWriter;
  int RunAtRead = 0;
  // Whether a page read checks for changes (a session without strict change
  // detection); otherwise only a walk's surprise asks.
  bool DetectOnRead = true;
  int Reads = 0, Restarts = 0;

  bool InTransaction() const override { return false; }
  bool IsExclusive() const override { return false; }
  bool FilesWritten() const override { return false; }
  void MarkFilesWritten() override {}
  bool ForceFlush() const override { return false; }
  bool AcquireReadLock(TDataCursor*) override {
    if (++Reads == RunAtRead && OtherWriter) OtherWriter();
    return !(DetectOnRead && Changed());
  }
  bool FilesChanged() override { return Changed(); }

 private:
  bool Changed() {
    if (!File || !File->HeaderChanged()) return false;
    File->FreeAllBuffers();
    ++Restarts;
    return true;
  }
};

class BTreeRestart : public TableFilesTest {
 protected:
  const TTreeShape Shape{1024, 60, true, false, 0};

  void SetUp() override {
    TableFilesTest::SetUp();
    Writer = std::make_unique<TTreeHarness>(Context, Engine.Files(), Path("t.idx"), Shape);
    Model = std::make_unique<TModel>(Writer->Order());
    for (int i = 1; i <= 400; ++i) Put(Writer->Make(i * 10, "", static_cast<uint32_t>(i)));
    Save();
    // A new file is held exclusively until closed: both sessions open it.
    Writer->File->Close();
    Writer = std::make_unique<TTreeHarness>(Context, Engine.Files(), Path("t.idx"), Shape, false);
    Reader = std::make_unique<TTreeHarness>(Context, Engine.Files(), Path("t.idx"), Shape, false,
                                            &Table, &Table);
    Table.File = Reader->File.get();
  }

  void Put(const TModelKey& k) {
    Writer->Insert(k);
    Model->insert(k);
  }
  void Remove(int number) {
    TModelKey k = Writer->Make(number, "", static_cast<uint32_t>(number / 10));
    Writer->Delete(k);
    Model->erase(Model->find(k));
  }
  void Save() {
    Writer->File->FlushBuffers(false);
    Writer->File->WriteHeader(false);
    Writer->File->WriteIndexDescriptors(true);
  }
  // Deletes a stretch of keys and inserts others in between, as another
  // session would; the first key stays.
  void ChangeElsewhere() {
    for (int i = 60; i <= 160; ++i) Remove(i * 10);
    for (int i = 0; i < 120; ++i) Put(Writer->Make(2005 + i * 10, "", 1000 + i));
    Save();
  }
  const TModelKey& Nth(size_t rank) const {
    return *std::next(Model->begin(), static_cast<ptrdiff_t>(rank - 1));
  }
  uint32_t CurrentRecord() const { return Reader->Nav->GetPhysicalRecordNumber(); }

  TWatchingTable Table;
  std::unique_ptr<TTreeHarness> Writer, Reader;
  std::unique_ptr<TModel> Model;
};

TEST_F(BTreeRestart, AStepWalkMeetingAWriteStartsOverAndEndsRight) {
  Table.OtherWriter = [this] { ChangeElsewhere(); };
  Table.RunAtRead = 6;
  Reader->Nav->GotoFirstKey();
  Reader->Nav->MoveBy(250);
  EXPECT_GE(Table.Restarts, 1);
  EXPECT_EQ(CurrentRecord(), Nth(251).Record);
  Reader->Nav->UpdateRangeBounds();
  EXPECT_EQ(Reader->Nav->GetRecordNumber(), 251u);
  EXPECT_TRUE(TreeMatchesModel(*Reader, *Model, 2000));
}

TEST_F(BTreeRestart, DescentsMeetingAWriteStartOverAndEndRight) {
  Table.OtherWriter = [this] { ChangeElsewhere(); };
  Table.RunAtRead = 2;
  EXPECT_TRUE(Reader->Nav->GotoPosition(300));
  EXPECT_GE(Table.Restarts, 1);
  EXPECT_EQ(CurrentRecord(), Nth(300).Record);
  TModelKey gone = Writer->Make(1000, "", 100);
  EXPECT_FALSE(Reader->Tree->KeyExists(gone.Key.data()));
}

TEST_F(BTreeRestart, AKeyRangeMeetingAWriteStartsOverAndSetsTheNewRecords) {
  Table.OtherWriter = [this] { ChangeElsewhere(); };
  Table.RunAtRead = 5;
  TModelKey from = Writer->Make(100, "", 10), to = Writer->Make(3000, "", 300);
  ASSERT_TRUE(Reader->Nav->GotoKey(from.Key.data(), false, false));
  TRecordsBitmap bitmap;
  bitmap.SetSize(2000);
  Reader->Nav->AddKeyRangeToBitmap(bitmap, to.Key.data());
  EXPECT_GE(Table.Restarts, 1);
  TRecordsBitmap want;
  want.SetSize(2000);
  for (auto it = Model->lower_bound(from); it != Model->upper_bound(to); ++it)
    want.SetBit(it->Record);
  for (uint32_t r = 1; r <= 2000; ++r) ASSERT_EQ(bitmap.GetBit(r), want.GetBit(r)) << r;
}

// Without a check on every read, the walk meets the freed leaf itself: an
// empty page in the chain. The table then finds the change and the walk
// starts over instead of raising 8965.
TEST_F(BTreeRestart, AnEmptiedLeafMetInTheChainStartsOverAfterAChange) {
  Table.DetectOnRead = false;
  Reader->Nav->GotoFirstKey();
  ASSERT_EQ(CurrentRecord(), Nth(1).Record);
  TPageContent first = Reader->PageAt(Reader->Nav->Place().LeafPage);
  int inFirst = first.GetKeyCount();
  // The whole second leaf goes.
  TPageContent second = Writer->PageAt(first.GetNextPage());
  for (size_t s = 1; s <= second.GetKeyCount(); ++s) {
    Remove(10 * (inFirst + static_cast<int>(s)));
  }
  Save();
  Reader->Nav->MoveBy(inFirst + 3);
  EXPECT_EQ(Table.Restarts, 1);
  EXPECT_EQ(CurrentRecord(), Nth(static_cast<size_t>(inFirst) + 4).Record);
}

}  // namespace
}  // namespace tolvan
