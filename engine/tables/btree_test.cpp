// Edge cases of the B-tree as one table (each case names what it shows), its
// errors, and its behaviour on damaged pages: bounded walks, 8965 instead of
// endless restarts, verification that answers false.
#include "engine/tables/btree.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/testsupport.h"
#include "engine/storage/indexkey.h"
#include "engine/tables/btree_testkit.h"

namespace tolvan {
namespace {

// One row of the table: the shape to build the tree with and the check to run on it. Name becomes
// part of the test's name, so it has to be unique and made of letters and digits. Check receives a
// harness on a new file and puts in its own keys.
struct TEdgeCase {
  const char* Name;
  TTreeShape Shape;
  std::function<void(TTreeHarness&)> Check;
};

// Keys 1..n (record = number).
std::vector<TModelKey> InsertNumbers(TTreeHarness& h, int n) {
  // The result is indexed from 0 while numbers and records start at 1, so keys[i] holds number i +
  // 1: keys[7] is the key of number 8 and record 8. The range and position checks below rely on
  // this shift.
  std::vector<TModelKey> keys;
  for (int i = 1; i <= n; ++i) {
    keys.push_back(h.Make(i, "", static_cast<uint32_t>(i)));
    h.Insert(keys.back());
  }
  return keys;
}

// Reads record links straight from the leaf chain, without the navigator, so that ranges, filters
// and cursor state cannot affect the order a case compares.
std::vector<uint32_t> ChainRecords(TTreeHarness& h) {
  std::vector<uint32_t> records;
  h.WalkChain(false, [&](const uint8_t*, uint32_t link) { records.push_back(link); });
  return records;
}

// Key counts of the pages of one level, left to right along its chain, and
// the most a page of the level holds.
struct TLevelFill {
  std::vector<int> Counts;
  int Max = 0;
};

// Every level, root first.
std::vector<TLevelFill> LevelFill(TTreeHarness& h) {
  std::vector<TLevelFill> levels;
  // Goes down by the first slot of each level's first page, which leads to the leftmost page of
  // the next level. The limits of 70 levels and 10000 pages end the walk even when links form a
  // circle. An empty tree has root 0 and gives no levels, so callers that use back() must have
  // inserted keys before.
  for (uint32_t first = h.Tree->RootPage(); first != 0 && levels.size() < 70;) {
    TLevelFill& level = levels.emplace_back();
    TPageContent head = h.PageAt(first);
    // The capacity is read from the leftmost page and stands for the whole level. This holds
    // because the pages of one level are of one kind and share page size and key size.
    level.Max = static_cast<int>(head.GetMaxKeyCount());
    for (uint32_t page = first; page != 0 && level.Counts.size() < 10000;) {
      TPageContent p = h.PageAt(page);
      level.Counts.push_back(p.GetKeyCount());
      page = p.GetNextPage();
    }
    first = head.IsLeaf() ? 0 : head.GetSlotLink(1);
  }
  return levels;
}

// 1024-byte pages; a bytes field of 60 gives 14 keys to a leaf, of 120 seven
// slots to a branch.
const TTreeShape Small{1024, 8, true, false, 0};
// The values are page size, field width, unique, descending and compression mode. Cases that state
// exact fill counts depend on the width chosen here: another width moves every split.
const TTreeShape Leaf14{1024, 60, true, false, 0};
const TTreeShape Branch7{1024, 120, true, false, 0};

// Each case gets its own tree and captures nothing, so cases can be added, removed or reordered
// freely. The expected numbers follow from the shape named beside the case and from the keys it
// inserts, and have to be worked out again when either changes.
std::vector<TEdgeCase> EdgeCases() {
  return {
      {"EmptyIndexHasBofEofAndCountZero", Small,
       [](TTreeHarness& h) {
         TBTreeNavigator& nav = *h.Nav;
         nav.GotoFirstKey();
         EXPECT_TRUE(nav.Bof() && nav.Eof());
         EXPECT_EQ(nav.GetRecordCount(), 0u);
         EXPECT_EQ(nav.GetRecordNumber(), 0u);
         // Searches by key and by position must also answer false in a tree without a root, and
         // both end flags must still be set afterwards.
         EXPECT_FALSE(nav.GotoKey(h.Make(1, "", 1).Key.data(), true, false));
         EXPECT_FALSE(nav.GotoPosition(1));
         EXPECT_TRUE(nav.Bof() && nav.Eof());
         EXPECT_EQ(h.Tree->TotalCount(), 0u);
       }},
      {"StartKeyAboveEndKeyCountsZero", Small,
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 10);
         // The range starts at number 8 and ends at number 3. The rank of the end lies below that
         // of the start, so the count has to be held at 0 and must not wrap round as an unsigned
         // difference would.
         h.Nav->SetRange(keys[7].Key.data(), keys[2].Key.data());
         EXPECT_EQ(h.Nav->GetRecordCount(), 0u);
         h.Nav->GotoFirstKey();
         EXPECT_TRUE(h.Nav->Bof() && h.Nav->Eof());
       }},
      {"RootCounts3And5And2PutPosition9OnTheThirdChildsFirstKey", Small,
       [](TTreeHarness& h) {
         // The outer list gives the branches and the inner lists the key counts of their leaves.
         // With a single inner list the root lies directly over the leaves: here leaves of 1..3,
         // 4..8 and 9..10.
         auto keys = h.BuildTree({{3, 5, 2}});
         TPageContent root = h.PageAt(h.Tree->RootPage());
         ASSERT_EQ(root.GetKeyCount(), 3);
         // One sum checks all three counts: 3 + 5 * 10 + 2 * 100 = 253.
         EXPECT_EQ(root.GetSlotCount(1) + root.GetSlotCount(2) * 10 + root.GetSlotCount(3) * 100,
                   253u);
         // The descent subtracts the counts it passes: 9 - 3 = 6, then 6 - 5 = 1, which is slot 1
         // of the third child. An error of one in that comparison would end past the second leaf's
         // last key instead.
         EXPECT_TRUE(h.Nav->GotoPosition(9));
         EXPECT_EQ(h.Nav->Place().LeafPage, root.GetSlotLink(3));
         EXPECT_EQ(h.Nav->Place().Slot, 1u);
         EXPECT_EQ(h.Nav->GetPhysicalRecordNumber(), 9u);
         EXPECT_TRUE(h.Nav->GotoKey(keys[8].Key.data(), false, false));
         EXPECT_EQ(h.Nav->GetRecordNumber(), 9u);
       }},
      {"EqualNonUniqueValuesSortByRecordId",
       {1024, 8, false, false, 3},
       [](TTreeHarness& h) {
         // The three keys have equal field values and go in out of record order, so only the
         // record number within the key can bring them to 3, 5, 7.
         for (uint32_t record : {7u, 3u, 5u}) h.Insert(h.Make(5, "x", record));
         EXPECT_EQ(ChainRecords(h), (std::vector<uint32_t>{3, 5, 7}));
       }},
      {"DescendingNullsSortLast",
       {1024, 8, true, true, 0},
       [](TTreeHarness& h) {
         // Numbers 2, NULL, -1 and 7 carry records 1 to 4. Descending order is 7, 2, -1 and then
         // NULL, hence 4, 1, 3, 2. The NULL goes in second, so its last place cannot come from the
         // order of insertion.
         h.Insert(h.Make(2, "", 1));
         h.Insert(h.Make(std::nullopt, "", 2));
         h.Insert(h.Make(-1, "", 3));
         h.Insert(h.Make(7, "", 4));
         EXPECT_EQ(ChainRecords(h), (std::vector<uint32_t>{4, 1, 3, 2}));
       }},
      {"SteppingPastTheRangeEndStaysOnItsLastKeyWithEof", Leaf14,
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 60);
         TBTreeNavigator& nav = *h.Nav;
         // Both bounds belong to the range: numbers 5 to 40 make 36 keys. Record numbers inside a
         // range count from its first key, so record 40 is number 36 below.
         nav.SetRange(keys[4].Key.data(), keys[39].Key.data());
         EXPECT_EQ(nav.GetRecordCount(), 36u);
         nav.GotoFirstKey();
         nav.MoveBy(100);
         EXPECT_TRUE(nav.Eof());
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 40u);
         EXPECT_EQ(nav.GetRecordNumber(), 36u);
         // A further step at the end must neither leave the range for key 41, which exists in the
         // tree, nor clear EOF.
         nav.MoveBy(1);
         EXPECT_TRUE(nav.Eof());
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 40u);
         nav.MoveBy(-100);
         EXPECT_TRUE(nav.Bof());
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 5u);
       }},
      {"ReadAheadOverLinks7And8And9And12WithLimit8Is3", Small,
       [](TTreeHarness& h) {
         // Forward from record 7 the run 7, 8, 9 ends at the jump to 12, which gives 3, and a
         // limit of 2 cuts it to 2. Backward from 12 the neighbour is 9, so the run is 1. The
         // counters then show 3 calls and 3 + 2 + 1 = 6 records.
         uint32_t records[] = {7, 8, 9, 12};
         for (int i = 0; i < 4; ++i) h.Insert(h.Make(i, "", records[i]));
         h.Nav->GotoFirstKey();
         EXPECT_EQ(h.Nav->GetReadAheadCount(8, true), 3u);
         EXPECT_EQ(h.Nav->GetReadAheadCount(2, true), 2u);
         h.Nav->GotoLastKey();
         EXPECT_EQ(h.Nav->GetReadAheadCount(8, false), 1u);
         EXPECT_EQ(h.Nav->ReadAheadCalls(), 3u);
         EXPECT_EQ(h.Nav->ReadAheadTotal(), 6u);
       }},
      {"PhysicalReadAheadWithLimit8BridgesGapsOf4", Small,
       [](TTreeHarness&) {
         TRecordsBitmap bitmap;
         bitmap.SetSize(40);
         for (uint32_t r : {1u, 6u, 11u, 17u}) bitmap.SetBit(r);
         // 2..5 and 7..10 are bridged, 12..16 (five records) is not.
         EXPECT_EQ(TBTreeNavigator::CountBitmapReadAhead(bitmap, 1, 8, true), 3u);
         // Backward from 17 the gap 12..16 stops the run at once. From 11 it goes over 6 to 1 and
         // counts the three set bits, not the bridged records between them.
         EXPECT_EQ(TBTreeNavigator::CountBitmapReadAhead(bitmap, 17, 8, false), 1u);
         EXPECT_EQ(TBTreeNavigator::CountBitmapReadAhead(bitmap, 11, 8, false), 3u);
         // A limit of 2 bridges gaps of 2 only.
         EXPECT_EQ(TBTreeNavigator::CountBitmapReadAhead(bitmap, 1, 2, true), 1u);
       }},
      {"AFullRootLeafSplitsIntoHalvesUnderAKind0Root", Leaf14,
       [](TTreeHarness& h) {
         // Fourteen keys fill the root leaf without a split. The fifteenth splits it, and the left
         // page keeps the larger half: 15 - 7 = 8 keys against 7.
         InsertNumbers(h, 14);
         TPageContent leaf = h.PageAt(h.Tree->RootPage());
         EXPECT_EQ(leaf.GetPageKind(), PAGE_ROOTLEAF);
         ASSERT_EQ(leaf.GetKeyCount(), leaf.GetMaxKeyCount());
         h.Insert(h.Make(15, "", 15));
         // The root is looked up and read again, because the page read before the insert is a copy
         // and still shows a leaf.
         TPageContent root = h.PageAt(h.Tree->RootPage());
         EXPECT_EQ(root.GetPageKind(), PAGE_ROOTBRANCH);
         ASSERT_EQ(root.GetKeyCount(), 2);
         TPageContent left = h.PageAt(root.GetSlotLink(1)), right = h.PageAt(root.GetSlotLink(2));
         EXPECT_EQ(left.GetPageKind(), PAGE_LEAF);
         EXPECT_EQ(right.GetPageKind(), PAGE_LEAF);
         EXPECT_EQ(left.GetKeyCount(), 15 - 15 / 2);
         EXPECT_EQ(right.GetKeyCount(), 15 / 2);
         EXPECT_EQ(root.GetSlotCount(1) + root.GetSlotCount(2), 15u);
         EXPECT_TRUE(h.Tree->VerifyTree(15));
       }},
      {"KeysInOrderFillEveryPageButTheFirstAndLastOfALevel", Branch7,
       [](TTreeHarness& h) {
         // The root splits in halves; every later split of a level's last
         // page leaves that page full.
         InsertNumbers(h, 400);
         EXPECT_TRUE(h.Tree->VerifyTree(400));
         std::vector<TLevelFill> levels = LevelFill(h);
         ASSERT_GE(levels.size(), 3u);
         // The root at index 0 is left out, as it has no siblings. The last page of each level is
         // not held to a count either, since it is still filling.
         for (size_t d = 1; d < levels.size(); ++d) {
           const std::vector<int>& counts = levels[d].Counts;
           ASSERT_GE(counts.size(), 2u) << d;
           // The first page keeps the larger half of its one split: of Max + 1 keys, (Max + 2) / 2
           // stay. With room for 7 that is 4, with room for 14 it is 8.
           EXPECT_EQ(counts.front(), (levels[d].Max + 2) / 2) << d;
           for (size_t i = 1; i + 1 < counts.size(); ++i) EXPECT_EQ(counts[i], levels[d].Max) << d;
         }
         EXPECT_GE(levels.back().Counts.size(), 10u);
         EXPECT_EQ(ChainRecords(h).size(), 400u);
       }},
      {"AKeyBelowTheLastOfAFullLastLeafSplitsItInHalves", Leaf14,
       [](TTreeHarness& h) {
         // Even keys 2..44 give leaves of 8 and 14 keys; 43 goes into the
         // full last leaf before its last key.
         for (int i = 2; i <= 44; i += 2) h.Insert(h.Make(i, "", static_cast<uint32_t>(i)));
         // The fifteenth of the 22 keys split the leaf into 8 and 7, and the last seven filled the
         // right one to 14.
         ASSERT_EQ(LevelFill(h).back().Counts, (std::vector<int>{8, 14}));
         // The new key lies below 44, so this is no append and the full leaf may not be left as it
         // is: its 15 keys become 8 and 7.
         h.Insert(h.Make(43, "", 43));
         EXPECT_EQ(LevelFill(h).back().Counts, (std::vector<int>{8, 8, 7}));
         // The argument bounds the record links and is not a key count. Only 23 keys are in the
         // tree, but their records go up to 44.
         EXPECT_TRUE(h.Tree->VerifyTree(44));
       }},
      {"AMoveSeesWhatChangedInItsLeafSinceTheLastMove", Small,
       [](TTreeHarness& h) {
         // One leaf, 10 20 30 40 to begin with. The navigator stands on 20
         // while the tree changes under it; a move goes from the same slot
         // of the leaf as it is now.
         struct TChange {
           int Insert, Delete, Step;
           uint32_t Expected;
         };
         // The changes add up from row to row. In the first, 20 stands in slot 2, 15 goes in
         // before it, and one step from slot 2 reaches slot 3, which now holds 20. In the third,
         // 20 is in slot 3, 15 goes, and slot 4 of what is left holds 30. A zero means no insert
         // or no delete.
         const TChange changes[] = {
             {15, 0, 1, 20}, {25, 0, 1, 25}, {0, 15, 1, 30}, {0, 10, -1, 20}, {0, 0, 1, 25}};
         for (int i : {10, 20, 30, 40}) h.Insert(h.Make(i, "", static_cast<uint32_t>(i)));
         TBTreeNavigator& nav = *h.Nav;
         for (const TChange& c : changes) {
           // Every row starts from key 20 again, so that the slot the navigator remembers is the
           // one 20 has just before this row's change.
           ASSERT_TRUE(nav.GotoKey(h.Make(20, "", 20).Key.data(), false, false));
           if (c.Insert) h.Insert(h.Make(c.Insert, "", static_cast<uint32_t>(c.Insert)));
           if (c.Delete) h.Delete(h.Make(c.Delete, "", static_cast<uint32_t>(c.Delete)));
           nav.MoveBy(c.Step);
           EXPECT_EQ(nav.GetPhysicalRecordNumber(), c.Expected) << c.Insert << " " << c.Delete;
         }
       }},
      {"AMoveSeesTheLeafOnDiskOnceTheCacheDroppedIt", Small,
       [](TTreeHarness& h) {
         // One leaf, 10 20 30. The disk gets a leaf whose third key links
         // to record 99 while the cache keeps its own page; the cache then
         // drops every page, as after another writer's change, and the next
         // move must read the leaf again rather than trust its copy.
         for (int i : {10, 20, 30}) h.Insert(h.Make(i, "", static_cast<uint32_t>(i)));
         const uint32_t leaf = h.Tree->RootPage();
         // Changes the link in the cached page and writes it out, so that after each call the file
         // and the cache agree. Without the flush the bytes read below would not hold record 99.
         auto relink = [&](uint32_t record) {
           h.ChangePage(leaf, [&](TPage& page) { page.SetSlotLink(3, record); });
           h.File->FlushBuffers(false);
         };
         relink(99);
         const Bytes changed = ReadFileBytes(h.File->FileName());
         // The cache and the file go back to record 30, and the navigator then reads that leaf.
         // Only afterwards does the saved image with 99 replace the file, behind the cache's back.
         relink(30);
         TBTreeNavigator& nav = *h.Nav;
         nav.GotoFirstKey();
         nav.MoveBy(1);
         ASSERT_EQ(nav.GetPhysicalRecordNumber(), 20u);
         WriteFileBytes(h.File->FileName(), changed);
         // This has to follow the write to the file: a page read back before it would show record
         // 30 again.
         h.File->FreeAllBuffers();
         nav.MoveBy(1);
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 99u);
       }},
      {"AKeySearchSeesWhatChangedInTheLeafSinceTheLastSearch", Small,
       [](TTreeHarness& h) {
         // One leaf, 10 20 30 40 to begin with. Searches take turns with
         // changes of the leaf; a place kept from an earlier search of the
         // same leaf must not stand for the leaf as it is now.
         struct TChange {
           int Insert, Delete, Find;
           uint32_t Before;  // the record one step back
         };
         // The rows build on each other. After 15 goes in, a search for 30 must step back to 20
         // and one for 20 to 15; after 10 is deleted every slot moves down by one, and 30 must
         // still have 20 before it. Repeated rows search an unchanged leaf, where a kept place may
         // serve.
         const TChange changes[] = {{0, 0, 20, 10},  {0, 0, 20, 10},  {15, 0, 30, 20},
                                    {0, 0, 20, 15},  {0, 10, 30, 20}, {25, 0, 30, 25},
                                    {0, 25, 40, 30}, {0, 0, 40, 30}};
         for (int i : {10, 20, 30, 40}) h.Insert(h.Make(i, "", static_cast<uint32_t>(i)));
         TBTreeNavigator& nav = *h.Nav;
         for (const TChange& c : changes) {
           if (c.Insert) h.Insert(h.Make(c.Insert, "", static_cast<uint32_t>(c.Insert)));
           if (c.Delete) h.Delete(h.Make(c.Delete, "", static_cast<uint32_t>(c.Delete)));
           const TModelKey find = h.Make(c.Find, "", static_cast<uint32_t>(c.Find));
           ASSERT_TRUE(nav.GotoExactKey(find.Key.data()));
           EXPECT_EQ(nav.GetPhysicalRecordNumber(), static_cast<uint32_t>(c.Find)) << c.Find;
           ASSERT_NE(nav.GetCurrentKey(), nullptr);
           EXPECT_EQ(Bytes(nav.GetCurrentKey(), nav.GetCurrentKey() + find.Key.size()), find.Key);
           // The step back tests the slot as well as the key: a search that gave the right key
           // with an outdated slot would land on the wrong neighbour.
           nav.MoveBy(-1);
           EXPECT_EQ(nav.GetPhysicalRecordNumber(), c.Before) << c.Find;
         }
       }},
      {"SharingSevenSlotsWithTheLeftSiblingLeaves4And3", Branch7,
       [](TTreeHarness& h) {
         // Two inner lists make a root over two branches, here with five and three leaves of one
         // key each. Deleting the last key frees its leaf and leaves the right branch two slots,
         // so 5 + 2 = 7 slots are shared as 4 and 3.
         auto keys = h.BuildTree({{1, 1, 1, 1, 1}, {1, 1, 1}});
         h.Delete(keys[7]);
         TPageContent root = h.PageAt(h.Tree->RootPage());
         ASSERT_EQ(root.GetKeyCount(), 2);
         EXPECT_EQ(h.PageAt(root.GetSlotLink(1)).GetKeyCount(), 4);
         EXPECT_EQ(h.PageAt(root.GetSlotLink(2)).GetKeyCount(), 3);
         // With one key in each leaf, the counts in the root equal the slots of its children. They
         // must have moved along with the slots.
         EXPECT_EQ(root.GetSlotCount(1), 4u);
         EXPECT_EQ(root.GetSlotCount(2), 3u);
         EXPECT_TRUE(h.Tree->VerifyTree(8));
       }},
      {"SharingSevenSlotsWithTheRightSiblingLeaves3And4", Branch7,
       [](TTreeHarness& h) {
         // The mirror of the case before: the left branch falls to two slots and takes one from
         // the right. In both directions the sibling that gives keeps the odd slot.
         auto keys = h.BuildTree({{1, 1, 1}, {1, 1, 1, 1, 1}});
         h.Delete(keys[0]);
         TPageContent root = h.PageAt(h.Tree->RootPage());
         ASSERT_EQ(root.GetKeyCount(), 2);
         EXPECT_EQ(h.PageAt(root.GetSlotLink(1)).GetKeyCount(), 3);
         EXPECT_EQ(h.PageAt(root.GetSlotLink(2)).GetKeyCount(), 4);
         EXPECT_EQ(root.GetSlotCount(1), 3u);
         EXPECT_EQ(root.GetSlotCount(2), 4u);
         EXPECT_TRUE(h.Tree->VerifyTree(8));
       }},
      {"MergingWithTheLeftSiblingHandsTheRootToIt", Branch7,
       [](TTreeHarness& h) {
         // The right branch falls to two slots and 3 + 2 = 5 fit into one page. The root would
         // then have a single child, so the merged branch becomes the root and the tree loses a
         // level.
         auto keys = h.BuildTree({{1, 1, 1}, {1, 1, 1}});
         h.Delete(keys[5]);
         TPageContent root = h.PageAt(h.Tree->RootPage());
         EXPECT_EQ(root.GetPageKind(), PAGE_ROOTBRANCH);
         EXPECT_EQ(root.GetKeyCount(), 5);
         // The sum is 0 only when both links are: the merged page must not keep a link to the
         // sibling that went.
         EXPECT_EQ(root.GetPriorPage() + root.GetNextPage(), 0u);
         EXPECT_TRUE(h.Tree->VerifyTree(8));
       }},
      {"DeletingTheOnlyKeyLeavesRoot0AndFreesTheLeaf", Small,
       [](TTreeHarness& h) {
         TModelKey k = h.Make(1, "", 1);
         h.Insert(k);
         // The page number has to be taken before the delete, since the root is 0 once the tree is
         // empty. The second insert must then take this very page from the free list, which leaves
         // the list empty.
         uint32_t leaf = h.Tree->RootPage();
         h.Delete(k);
         EXPECT_EQ(h.Tree->RootPage(), 0u);
         EXPECT_EQ(h.File->GetFreeHead(), leaf);
         h.Insert(k);
         EXPECT_EQ(h.Tree->RootPage(), leaf);
         EXPECT_EQ(h.PageAt(leaf).GetPageKind(), PAGE_ROOTLEAF);
         EXPECT_EQ(h.File->GetFreeHead(), 0u);
       }},
      {"AKeyBelowAllReplacesTheFirstKeyOfEveryAncestor", Branch7,
       [](TTreeHarness& h) {
         for (int i = 10; i < 60; ++i) h.Insert(h.Make(i, "", static_cast<uint32_t>(i)));
         ASSERT_GE(h.Height(), 3);
         TModelKey low = h.Make(1, "", 1);
         h.Insert(low);
         // Follows slot 1 from the root to the leaf. A branch slot holds the first key of its
         // child, so a new smallest key has to be written into every page on this path, not only
         // into the leaf.
         for (uint32_t page = h.Tree->RootPage(); page != 0;) {
           TPageContent p = h.PageAt(page);
           EXPECT_EQ(Bytes(p.GetSlotKey(1), p.GetSlotKey(1) + h.Tree->KeySize()), low.Key);
           page = p.IsLeaf() ? 0 : p.GetSlotLink(1);
         }
         EXPECT_TRUE(h.Tree->VerifyTree(60));
       }},
      {"FiltersSkipRecordsOutsideTheBitmap", Leaf14,
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 40);
         TRecordsBitmap even;
         even.SetSize(40);
         for (uint32_t r = 2; r <= 40; r += 2) even.SetBit(r);
         TBTreeNavigator& nav = *h.Nav;
         nav.SetFilter(&even, 20);
         EXPECT_EQ(nav.GetRecordCount(), 20u);
         nav.GotoFirstKey();
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 2u);
         // The step counts only records in the filter: from 2 over 4 and 6 to 8.
         nav.MoveBy(3);
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 8u);
         // Number 15 is in the index but its record is not in the bitmap. The search therefore
         // answers false and goes on to 16, the next key the filter lets through.
         EXPECT_FALSE(nav.GotoKey(keys[14].Key.data(), true, false));
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 16u);
         nav.GotoLastKey();
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 40u);
         nav.MoveBy(1);
         EXPECT_TRUE(nav.Eof());
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 40u);
         // With a key list the cursor moves along its entries: the bitmap still holds every even
         // record, but the walk goes 10, 20, 30.
         TBTreeNavigator::TKeyList list{keys[9].Key, keys[19].Key, keys[29].Key};
         nav.SetFilter(&even, 3, &list);
         nav.GotoFirstKey();
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 10u);
         nav.MoveBy(1);
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 20u);
         nav.MoveBy(5);
         EXPECT_TRUE(nav.Eof());
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 30u);
         // Positions still count the whole index under a list: 20 is the key's rank among all 40
         // keys, not its place among the three entries.
         EXPECT_TRUE(nav.GotoPosition(20));
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 20u);
         EXPECT_FALSE(nav.GotoKey(keys[24].Key.data(), true, false));
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 30u);
       }},
      {"AKeyRangeGoesIntoARecordBitmap", Leaf14,
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 300);
         TRecordsBitmap bitmap;
         bitmap.SetSize(400);
         // The range starts at the key the navigator stands on, so this search sets its lower
         // bound. Both ends belong to it: 50 to 250 are 201 records.
         ASSERT_TRUE(h.Nav->GotoKey(keys[49].Key.data(), false, false));
         h.Nav->AddKeyRangeToBitmap(bitmap, keys[249].Key.data());
         EXPECT_EQ(bitmap.CountSet(), 201u);
         EXPECT_TRUE(bitmap.GetBit(50) && bitmap.GetBit(250));
         EXPECT_FALSE(bitmap.GetBit(49) || bitmap.GetBit(251));
       }},
      {"ExactKeyOfANonUniqueIndexIgnoresTheRecordId",
       {1024, 8, false, false, 1},
       [](TTreeHarness& h) {
         h.Insert(h.Make(5, "x", 3));
         h.Insert(h.Make(6, "x", 9));
         // The search key carries record 77 but the index holds record 3 with the same fields, so
         // the record number must stay out of the comparison. The last search shows the reverse:
         // an equal record does not make up for a different value.
         EXPECT_TRUE(h.Nav->GotoExactKey(h.Make(5, "x", 77).Key.data()));
         EXPECT_EQ(h.Nav->GetPhysicalRecordNumber(), 3u);
         EXPECT_FALSE(h.Nav->GotoExactKey(h.Make(4, "x", 3).Key.data()));
       }},
      {"KeepingEndsLeavesBofAndEofOnlyWhereNoKeyLies", Small,
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 5);
         TBTreeNavigator& nav = *h.Nav;
         nav.GotoLastKey();
         nav.MoveBy(1);
         ASSERT_TRUE(nav.Eof());
         // With the last argument true, an end flag that was set survives only if the key found
         // lies at that end. Key 3 has neighbours on both sides, so EOF goes; key 5 reached from
         // EOF keeps it, and key 1 reached from BOF keeps BOF.
         EXPECT_TRUE(nav.GotoKey(keys[2].Key.data(), true, true));
         EXPECT_FALSE(nav.Bof() || nav.Eof());
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 3u);
         nav.MoveBy(10);
         EXPECT_TRUE(nav.GotoKey(keys[4].Key.data(), true, true));
         EXPECT_TRUE(nav.Eof());
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 5u);
         nav.MoveBy(-10);
         ASSERT_TRUE(nav.Bof());
         EXPECT_TRUE(nav.GotoKey(keys[0].Key.data(), true, true));
         EXPECT_TRUE(nav.Bof());
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 1u);
       }},
      {"AMoveFromALeafThatAnotherCursorEmptiedFindsItsKeyAgain", Leaf14,
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 60);
         TBTreeNavigator& nav = *h.Nav;
         ASSERT_TRUE(nav.GotoKey(keys[20].Key.data(), false, false));
         uint32_t leaf = nav.Place().LeafPage;
         // Every key of that leaf goes, the current one last, as another
         // cursor of the table would delete them: the page is freed.
         for (const TModelKey& k : keys) {
           if (&k != &keys[20] && h.Tree->KeyExists(k.Key.data())) {
             TBTreeSpot spot;
             h.Tree->SearchExactKey(k.Key.data(), h.Tree->KeySize(), spot);
             if (spot.Page == leaf) h.Delete(k);
           }
         }
         // The current key goes last, which takes away the page under the navigator. A key count
         // of 0 is what a freed page shows, and the move has to search for key 21 in the tree and
         // go on from there to 23.
         h.Delete(keys[20]);
         ASSERT_EQ(h.PageAt(leaf).GetKeyCount(), 0);
         nav.MoveBy(1);
         EXPECT_FALSE(nav.Eof());
         ASSERT_NE(nav.GetCurrentKey(), nullptr);
         EXPECT_GT(nav.GetPhysicalRecordNumber(), 22u);
       }},
      {"AListPlaceShowsTheLeafItsDescentSawAfterAChangeAndStepsOnFromTheTree", Leaf14,
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 200);
         ASSERT_GE(h.Height(), 3);
         TRecordsBitmap listed;
         listed.SetSize(300);
         for (uint32_t r : {10u, 100u, 190u}) listed.SetBit(r);
         TBTreeNavigator::TKeyList list{keys[9].Key, keys[99].Key, keys[189].Key};
         TBTreeNavigator& nav = *h.Nav;
         nav.SetFilter(&listed, 3, &list);
         const size_t ks = h.Tree->KeySize();
         // Answers empty bytes when there is no current key, so that a lost place shows as a
         // failed comparison and not as a read through null.
         const auto current = [&] {
           const uint8_t* key = nav.GetCurrentKey();
           return key ? Bytes(key, key + ks) : Bytes{};
         };
         // Entries leaves apart: each is reached by a descent, and the place
         // shows its leaf as the cache holds it.
         nav.GotoFirstKey();
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 10u);
         EXPECT_EQ(current(), keys[9].Key);
         EXPECT_EQ(nav.Place().Leaf, h.PageAt(nav.Place().LeafPage));
         nav.MoveBy(1);
         ASSERT_EQ(nav.GetPhysicalRecordNumber(), 100u);
         // The record number is the rank in the whole index, 100, although this is the second
         // entry of the list.
         EXPECT_EQ(nav.GetRecordNumber(), 100u);
         const uint32_t page = nav.Place().LeafPage;
         // Taken before the other cursor's insert, this copy is what the place has to keep showing
         // afterwards.
         const TPageContent seen = h.PageAt(page);
         // Another cursor's key goes into that leaf before its place is
         // looked at: the place still shows the leaf as its descent saw it.
         nav.MoveBy(-1);
         // Moving away and back gives a new descent to 100, and nothing asks for its key or place
         // before the insert below.
         nav.MoveBy(1);
         ASSERT_EQ(nav.GetPhysicalRecordNumber(), 100u);
         // The payload puts this key directly after 100. Keys in order left the leaf 93..106 full,
         // so the insert splits it and changes both its key count and its next link. The place
         // must still show what stood there before.
         const TModelKey added = h.Make(100, "z", 250);
         h.Insert(added);
         EXPECT_EQ(current(), keys[99].Key);
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 100u);
         const TBTreePlace& place = nav.Place();
         EXPECT_EQ(place.LeafPage, page);
         EXPECT_EQ(place.Leaf.GetKeyCount(), seen.GetKeyCount());
         EXPECT_EQ(place.Leaf.GetNextPage(), seen.GetNextPage());
         EXPECT_EQ(place.Leaf.GetPriorPage(), seen.GetPriorPage());
         ASSERT_GE(place.Slot, 1u);
         ASSERT_LE(place.Slot, place.Leaf.GetKeyCount());
         EXPECT_EQ(Bytes(place.Leaf.GetSlotKey(place.Slot), place.Leaf.GetSlotKey(place.Slot) + ks),
                   keys[99].Key);
         EXPECT_EQ(place.Leaf.GetSlotLink(place.Slot), 100u);
         // The list walks on through the tree as it is now.
         nav.MoveBy(1);
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 190u);
         // The added key lies below 190 and moves its rank from 190 to 191, so the number is
         // worked out on the tree as it is now.
         EXPECT_EQ(nav.GetRecordNumber(), 191u);
         nav.MoveBy(-1);
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 100u);
         // Without the list, a step from the place reads the changed leaf.
         h.Insert(h.Make(100, "y", 251));
         nav.ClearFilter();
         nav.MoveBy(1);
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 251u);
         nav.MoveBy(1);
         EXPECT_EQ(nav.GetPhysicalRecordNumber(), 250u);
         EXPECT_EQ(nav.GetRecordNumber(), 102u);
       }},
      {"AnIndexWithoutCountsLeavesBranchCountsAlone",
       {1024, 60, true, false, 0, true},
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 80);
         ASSERT_GE(h.Height(), 2);
         TPageContent root = h.PageAt(h.Tree->RootPage());
         // Branch counts must stay 0 in an index of this shape. Verification has to accept that,
         // and the deletes below have to empty the tree without relying on them.
         for (size_t s = 1; s <= root.GetKeyCount(); ++s) EXPECT_EQ(root.GetSlotCount(s), 0u);
         EXPECT_TRUE(h.Tree->VerifyTree(80));
         EXPECT_EQ(ChainRecords(h).size(), 80u);
         for (const TModelKey& k : keys) h.Delete(k);
         EXPECT_EQ(h.Tree->RootPage(), 0u);
       }},
      {"PagesFreedByOneIndexServeAnother", Leaf14,
       [](TTreeHarness& h) {
         auto keys = InsertNumbers(h, 60);
         for (const TModelKey& k : keys) h.Delete(k);
         ASSERT_NE(h.File->GetFreeHead(), 0u);
         // The block count after the deletes is the measure: 300 short keys must fit into the
         // freed pages, so the file may not grow.
         uint32_t pages = h.File->GetBlockCount();
         TKeyLayout layout(h.File->GetIndexDescriptor(0), 0, h.Fields, 0);
         TBTree primary(*h.File, 0, layout);
         // The first byte stays 1, and the loop writes the id into the other four as key bytes.
         // The same buffer serves every insert.
         uint8_t key[5] = {1};
         for (int32_t id = 1; id <= 300; ++id) {
           IntegerToKeyBytes(id, key + 1);
           primary.InsertKey(key, static_cast<uint32_t>(id));
         }
         EXPECT_TRUE(primary.VerifyTree(300));
         EXPECT_EQ(h.File->GetBlockCount(), pages);
         for (const TModelKey& k : keys) h.Insert(k);
         EXPECT_TRUE(h.Tree->VerifyTree(60));
         // The second tree is checked again after the first has grown back. Both draw on one free
         // list, and a page handed to both would show up here.
         EXPECT_TRUE(primary.VerifyTree(300));
       }},
      {"KeyLinksToChecksLinkAndSeparators", Small,
       [](TTreeHarness& h) {
         auto keys = h.BuildTree({{3, 3}});
         EXPECT_TRUE(h.Tree->KeyLinksTo(keys[4].Key.data(), 5));
         EXPECT_FALSE(h.Tree->KeyLinksTo(keys[4].Key.data(), 4));
         EXPECT_FALSE(h.Tree->KeyLinksTo(h.Make(9, "", 9).Key.data(), 9));
         // The second leaf starts with key 4, and its slot in the root is set to key 5. A search
         // for 5 would still go down that slot, so finding the key is not enough: the slot's key
         // must also equal the first key of its child.
         h.ChangePage(h.Tree->RootPage(),
                      [&](TPage& root) { root.SetSlotKey(2, keys[4].Key.data()); });
         EXPECT_FALSE(h.Tree->KeyLinksTo(keys[4].Key.data(), 5));
         EXPECT_FALSE(h.Tree->VerifyTree(6));
       }},
  };
}

void PrintTo(const TEdgeCase& c, std::ostream* os) { *os << c.Name; }

class BTreeEdge : public TableFilesTest, public testing::WithParamInterface<TEdgeCase> {};

TEST_P(BTreeEdge, Case) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), GetParam().Shape);
  // The check is the last statement, so a fatal assertion inside it, which only leaves the lambda,
  // ends the test as well.
  GetParam().Check(h);
}

INSTANTIATE_TEST_SUITE_P(Table, BTreeEdge, testing::ValuesIn(EdgeCases()),
                         [](const testing::TestParamInfo<TEdgeCase>& info) {
                           return std::string(info.param.Name);
                         });

// ---- Appends -----------------------------------------------------------------------

struct TAppendCase {
  const char* Name;
  TTreeShape Shape;
};

void PrintTo(const TAppendCase& c, std::ostream* os) { *os << c.Name; }

// The page as inserting its slots one by one, each at the end, builds it.
TPageContent SlotBySlot(const TPageContent& page) {
  // The copy keeps the page's kind, links and compression settings. Only the slots are taken out
  // and put in again, so a difference from the original can only come from how they were added.
  TPageContent built = page;
  built.SetKeyCount(0);
  // The used bytes must match the emptied page before the first insert, or the old slots would
  // still be counted in the comparison.
  built.RecalcUsedBytes();
  for (size_t n = 1; n <= page.GetKeyCount(); ++n) {
    // The variable goes in as the slot before the new one, 0 for the first, and InsertSlot moves
    // it on to the new slot, which the calls after it then address.
    size_t at = n - 1;
    built.InsertSlot(at, page.GetSlotKey(n));
    built.SetSlotLink(at, page.GetSlotLink(n));
    built.SetSlotCount(at, page.GetSlotCount(n));
    built.UpdateCompression(at, true);
  }
  return built;
}

Bytes Packed(const TPageContent& page) {
  // The buffer is filled with zeros first, so that bytes Pack does not write are equal in two
  // images that are compared.
  Bytes image(page.PageSize(), 0);
  EXPECT_TRUE(page.Pack(image.data()));
  return image;
}

class BTreeAppend : public TableFilesTest, public testing::WithParamInterface<TAppendCase> {};

// Keys in rising order go in past the last key of every page on the way:
// each page must come out as slot-by-slot inserts build it (slot bytes,
// stored sizes, packed image), and each insert that split nothing must tell
// the key's place (the leaf slot, and its position where branches count).
TEST_P(BTreeAppend, RisingKeysBuildEveryPageAsSlotBySlotInserts) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), GetParam().Shape);
  constexpr int Keys = 3000;
  TModel model(h.Order());
  for (int i = 1; i <= Keys; ++i) {
    // Payloads of 0 to 4 equal letters give neighbouring keys common heads and zero tails of
    // changing length, so each compression mode gets different stored sizes to work out.
    const TModelKey k = h.Make(i, std::string(static_cast<size_t>(i % 5), 'k'),
                               static_cast<uint32_t>(i));
    TBTreeSpot place;
    h.Tree->InsertKey(k.Key.data(), k.Record, &place);
    model.insert(k);
    // An insert that split a page reports no place, so only the others are checked.
    if (!place.Hit) continue;
    // Without counts the branches tell no position.
    if (!GetParam().Shape.NoCounts) {
      // Keys rise, so each new key is the last one and its position equals the number of keys so
      // far.
      ASSERT_EQ(place.Position, static_cast<uint32_t>(i));
    }
    ASSERT_EQ(h.PageAt(place.Page).GetSlotLink(place.Slot), k.Record);
  }
  ASSERT_GE(h.Height(), 2);
  // Without counts the tree tells no total to hold against the model.
  if (GetParam().Shape.NoCounts) {
    ASSERT_TRUE(h.Tree->VerifyTree(Keys + 1));
  } else {
    ASSERT_TRUE(TreeMatchesModel(h, model, Keys + 1));
  }
  int pages = 0;
  for (uint32_t first = h.Tree->RootPage(); first != 0;) {
    const TPageContent head = h.PageAt(first);
    // The page counter runs on across all levels, so its limit bounds the whole walk even if the
    // links of a level form a circle.
    for (uint32_t n = first; n != 0 && pages < 10000; ++pages) {
      const TPageContent page = h.PageAt(n);
      const TPageContent built = SlotBySlot(page);
      EXPECT_EQ(page.GetUsedBytes(), built.GetUsedBytes()) << "page " << n;
      EXPECT_EQ(Packed(page), Packed(built)) << "page " << n;
      n = page.GetNextPage();
    }
    first = head.IsLeaf() ? 0 : head.GetSlotLink(1);
  }
  // Guards against a walk that compared next to nothing.
  EXPECT_GT(pages, 3);
}

// The fifth value of each shape is the compression mode, 0 to 3, and the sixth turns branch counts
// off. The wide keys bring a page to its limit with fewer slots.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BTreeAppend,
    testing::Values(TAppendCase{"Plain", {1024, 8, true, false, 0, false}},
                    TAppendCase{"Leads", {1024, 8, true, false, 1, false}},
                    TAppendCase{"Trails", {1024, 8, true, false, 2, false}},
                    TAppendCase{"LeadsAndTrails", {1024, 8, true, false, 3, false}},
                    TAppendCase{"NonUniqueLeadsAndTrails", {1024, 8, false, false, 3, false}},
                    TAppendCase{"WideKeysLeadsAndTrails", {1024, 40, true, false, 3, false}},
                    TAppendCase{"WideKeysWithoutCounts", {1024, 40, true, false, 0, true}}),
    [](const testing::TestParamInfo<TAppendCase>& info) { return std::string(info.param.Name); });

// A key past the last one goes down the pages the append before it took,
// without their checks, only while nothing of the index changed or left the
// cache since. Each case changes the index another way between two runs of
// rising keys (even numbers: leaves of 8, 14 and 14 before the change);
// the keys after it must go where a descent from the root puts them.
struct TTailCase {
  const char* Name;
  // Changes the index between the runs, the model alike.
  std::function<void(TTreeHarness&, TModel&)> Between;
};

void PrintTo(const TTailCase& c, std::ostream* os) { *os << c.Name; }

class BTreeAppendTail : public TableFilesTest, public testing::WithParamInterface<TTailCase> {};

TEST_P(BTreeAppendTail, KeysAfterAChangeGoWhereADescentPutsThem) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Leaf14);
  TModel model(h.Order());
  // Only even numbers go in, which leaves odd ones free for a case to insert between them, as 71
  // is below.
  const auto append = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i <= to; i += 2) {
      const TModelKey k = h.Make(i, "", static_cast<uint32_t>(i));
      h.Insert(k);
      model.insert(k);
    }
  };
  append(2, 72);
  // The 36 keys leave the last leaf full with 46..72. The cases count on this: one insert splits
  // it, and 14 deletes empty it.
  ASSERT_EQ(LevelFill(h).back().Counts, (std::vector<int>{8, 14, 14}));
  // The model has to receive the same changes, because the last check compares it with the whole
  // tree.
  GetParam().Between(h, model);
  append(74, 120);
  EXPECT_TRUE(TreeMatchesModel(h, model, 1000));
}

std::vector<TTailCase> TailCases() {
  return {
      // Halves of the last leaf: the first half, where the appends went,
      // has room again but is no longer last.
      {"AnotherTreeSplitsTheLastLeafInHalves",
       [](TTreeHarness& h, TModel& model) {
         // A second tree object on the same file and slot makes the change, so h.Tree can learn of
         // it only through the file object they share.
         TBTree other(*h.File, h.Slot, *h.Layout);
         // Key 71 splits the full leaf into 46..60 and 62..72. Key 74 belongs in the second page;
         // put into the first, it would stand before smaller keys in the chain.
         const TModelKey k = h.Make(71, "", 71);
         other.InsertKey(k.Key.data(), k.Record);
         model.insert(k);
         ASSERT_EQ(LevelFill(h).back().Counts.size(), 4u);
       }},
      // The last leaf emptied and freed.
      {"AnotherTreeEmptiesTheLastLeaf",
       [](TTreeHarness& h, TModel& model) {
         TBTree other(*h.File, h.Slot, *h.Layout);
         // These 14 keys are the whole third leaf. Key 74 now belongs after 44 in the second leaf,
         // while the page the last append used is free.
         for (int32_t i = 46; i <= 72; i += 2) {
           const TModelKey k = h.Make(i, "", static_cast<uint32_t>(i));
           other.DeleteKey(k.Key.data());
           model.erase(model.find(k));
         }
         ASSERT_EQ(LevelFill(h).back().Counts.size(), 2u);
       }},
      // Every page read again from the file.
      {"TheCacheDropsEveryPage",
       [](TTreeHarness& h, TModel&) {
         // The pages are written out first, because dropping the buffers must leave the keys to be
         // found in the file.
         h.File->FlushBuffers(false);
         h.File->FreeAllBuffers();
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Changes, BTreeAppendTail, testing::ValuesIn(TailCases()),
                         [](const testing::TestParamInfo<TTailCase>& info) {
                           return std::string(info.param.Name);
                         });

class BTreeAppendTailHits : public TableFilesTest {};

// The next key past the last goes down the pages the append before it took
// as hits of the cache: each comes to the head of the cache's order, the
// root first and the leaf last, wherever reads moved them meanwhile.
TEST_F(BTreeAppendTailHits, ThePathComesToTheHeadOfTheCacheOrderAsADescentBringsIt) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Leaf14);
  for (int32_t i = 2; i <= 60; i += 2) h.Insert(h.Make(i, "", static_cast<uint32_t>(i)));
  const uint32_t root = h.Tree->RootPage();
  const TPageContent top = h.PageAt(root);
  ASSERT_FALSE(top.IsLeaf());
  const uint32_t first = top.GetSlotLink(1), leaf = top.GetSlotLink(top.GetKeyCount());
  ASSERT_NE(first, leaf);
  // The 30 keys stand as 8, 14 and 8, so the next one fits. A split would touch further pages and
  // change the order checked below.
  ASSERT_LT(h.PageAt(leaf).GetKeyCount(), 12u);
  // A read brings the first leaf to the head and changes no page.
  (void)h.PageAt(first);
  ASSERT_EQ(h.File->ChainOrder().front(), first);
  h.Insert(h.Make(62, "", 62));
  const std::vector<uint32_t> order = h.File->ChainOrder();
  ASSERT_GE(order.size(), 3u);
  // The last page touched stands first: the leaf, then the root, then the first leaf that was read
  // before the insert.
  EXPECT_EQ(order[0], leaf);
  EXPECT_EQ(order[1], root);
  EXPECT_EQ(order[2], first);
}

// ---- Errors ------------------------------------------------------------------------

class BTreeErrors : public TableFilesTest {};

TEST_F(BTreeErrors, DeleteAndReplaceOfAMissingKeyRaise8965AndChangeNothing) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Leaf14);
  auto keys = InsertNumbers(h, 30);
  TModelKey missing = h.Make(99, "", 99);
  // The copy is compared after both errors: a missing key must be found out before the header is
  // changed, not halfway through the work.
  auto header = h.File->GetHeader();
  EXPECT_EQ(ErrorCodeOf([&] { h.Delete(missing); }), TOLVAN_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { h.Tree->ReplaceKey(missing.Key.data(), keys[0].Key.data(), 1); }),
            TOLVAN_INDEXCORRUPT);
  EXPECT_EQ(h.File->GetHeader(), header);
  TModel model(h.Order());
  model.insert(keys.begin(), keys.end());
  EXPECT_TRUE(TreeMatchesModel(h, model, 31));
}

TEST_F(BTreeErrors, AUniqueIndexRefusesAPresentKeyWith9729NamingTheIndex) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Small);
  auto keys = InsertNumbers(h, 3);
  EXPECT_TRUE(h.Tree->KeyExists(keys[1].Key.data()));
  try {
    // The record differs, 42 instead of 2, but in a unique index only the field values decide, so
    // this is a duplicate.
    h.Insert(h.Make(2, "", 42));
    ADD_FAILURE() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_KEYVIOL);
    EXPECT_EQ(e.Context().Index, "ix");
  }
  // The primary index has no name: the error calls it "Primary".
  TKeyLayout primary(h.File->GetIndexDescriptor(0), 0, h.Fields, 0);
  TBTree tree(*h.File, 0, primary);
  try {
    tree.RaiseDuplicateKey();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.Context().Index, "Primary");
  }
}

// The last key again, in a tree of three levels: it would go past every
// page's last key but one, and is refused as any present key is.
TEST_F(BTreeErrors, TheLastKeyAgainIsRefusedWith9729AndChangesNothing) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Leaf14);
  std::vector<TModelKey> keys;
  // The tree grows until it has three levels, so the count of keys follows from the page size and
  // is not fixed here.
  while (h.Height() < 3) {
    const auto n = static_cast<int32_t>(keys.size() + 1);
    keys.push_back(h.Make(n, "", static_cast<uint32_t>(n)));
    h.Insert(keys.back());
  }
  std::vector<TPageContent> pages;
  // Every block is kept, numbered from 1, so block n is at pages[n - 1]. Comparing all of them
  // shows that the refused insert left no trace on its way down.
  for (uint32_t n = 1; n <= h.File->GetBlockCount(); ++n) pages.push_back(h.PageAt(n));
  const auto header = h.File->GetHeader();
  const TModelKey& last = keys.back();
  EXPECT_EQ(ErrorCodeOf([&] { h.Insert(h.Make(*last.Number, "", 999)); }), TOLVAN_KEYVIOL);
  EXPECT_EQ(h.File->GetHeader(), header);
  for (uint32_t n = 1; n <= h.File->GetBlockCount(); ++n) {
    EXPECT_TRUE(h.PageAt(n) == pages[n - 1]) << "page " << n;
  }
  TModel model(h.Order());
  model.insert(keys.begin(), keys.end());
  EXPECT_TRUE(TreeMatchesModel(h, model, static_cast<uint32_t>(keys.size() + 1)));
}

// A path of more than 64 levels: a root, 65 one-slot branches, a leaf.
TEST_F(BTreeErrors, APathDeeperThan64Raises8965) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Small);
  TModelKey k = h.Make(1, "", 1);
  std::vector<TPage*> pages;
  // Index 0 is the root, 1 to 65 are branches and 66 is the leaf: 67 levels, each page with one
  // slot holding the same key.
  for (int i = 0; i < 67; ++i) {
    TPage* p = nullptr;
    ASSERT_TRUE(h.File->AllocPage(nullptr, h.Slot, p));
    p->SetPageKind(i == 0 ? PAGE_ROOTBRANCH : (i == 66 ? PAGE_LEAF : PAGE_BRANCH));
    size_t at = 0;
    p->InsertSlot(at, k.Key.data());
    p->SetSlotCount(1, 1);
    pages.push_back(p);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    // Links are set in a second pass, since a child's block number is known only once it is
    // allocated. The leaf's link is record 1, and each buffer is released once its link is
    // written.
    pages[i]->SetSlotLink(1, i + 1 < pages.size() ? pages[i + 1]->BlockNumber() : 1);
    h.File->ReleaseBuffer(pages[i]);
  }
  h.File->SetRootPage(h.Slot, pages[0]->BlockNumber());
  // Taken after the root is set, so that it shows the state the failing calls below must leave as
  // it was.
  auto header = h.File->GetHeader();
  EXPECT_EQ(ErrorCodeOf([&] { h.Tree->KeyExists(k.Key.data()); }), TOLVAN_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { h.Insert(h.Make(2, "", 2)); }), TOLVAN_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { h.Delete(k); }), TOLVAN_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { h.Nav->GotoFirstKey(); }), TOLVAN_INDEXCORRUPT);
  // Verification answers false where the other calls raise, so a caller can test a damaged index
  // without handling an error.
  EXPECT_FALSE(h.Tree->VerifyTree(1));
  EXPECT_EQ(h.File->GetHeader(), header);
  // The failed insert and delete passed this branch on the way down and must not have changed its
  // count.
  EXPECT_EQ(h.PageAt(pages[1]->BlockNumber()).GetSlotCount(1), 1u);
}

// ---- Damaged trees ------------------------------------------------------------------

// Counts the questions a walk asks; the files never changed.
struct TNoChanges : IBTreeChanges {
  // Counts how often the walk asked. As the answer is always no, the walk cannot put what it meets
  // down to another writer.
  int Asked = 0;
  bool FilesChanged() override {
    ++Asked;
    return false;
  }
};

class BTreeDamage : public TableFilesTest {};

TEST_F(BTreeDamage, AnEmptyLeafInTheChainRaises8965WhenNothingChanged) {
  TNoChanges changes;
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Small, true, nullptr, &changes);
  h.BuildTree({{2, 2, 2}});
  TPageContent root = h.PageAt(h.Tree->RootPage());
  // The second leaf keeps its place in the chain but shows no keys, as a freed page would.
  h.ChangePage(root.GetSlotLink(2), [](TPage& leaf) { leaf.SetKeyCount(0); });
  h.Nav->GotoFirstKey();
  // This step stays in the first leaf, from key 1 to key 2. The next one crosses into the empty
  // leaf and meets the damage.
  h.Nav->MoveBy(1);
  EXPECT_EQ(ErrorCodeOf([&] { h.Nav->MoveBy(1); }), TOLVAN_INDEXCORRUPT);
  // The walk must ask once before it raises the error: not asking would miss a real change, and
  // asking again and again would mean endless restarts.
  EXPECT_EQ(changes.Asked, 1);
}

TEST_F(BTreeDamage, ALeafChainInACircleStopsWith8965) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Small);
  auto keys = h.BuildTree({{2, 2}});
  TPageContent root = h.PageAt(h.Tree->RootPage());
  uint32_t first = root.GetSlotLink(1), second = root.GetSlotLink(2);
  // Next and prior links are both turned, so each pair of neighbours agrees and only a bound on
  // the length of the walk can end it.
  h.ChangePage(second, [&](TPage& leaf) { leaf.SetNextPage(first); });
  h.ChangePage(first, [&](TPage& leaf) { leaf.SetPriorPage(second); });
  h.Nav->GotoFirstKey();
  EXPECT_EQ(ErrorCodeOf([&] { h.Nav->MoveBy(1000); }), TOLVAN_INDEXCORRUPT);
  TRecordsBitmap bitmap;
  bitmap.SetSize(10);
  h.Nav->GotoFirstKey();
  // The end key lies above every key in the tree, so it never stops the walk round the circle.
  TModelKey high = h.Make(100, "", 100);
  EXPECT_EQ(ErrorCodeOf([&] { h.Nav->AddKeyRangeToBitmap(bitmap, high.Key.data()); }),
            TOLVAN_INDEXCORRUPT);
  // Records may reach the bitmap only once the walk has ended well, so a failed one leaves no bits
  // behind.
  EXPECT_EQ(bitmap.CountSet(), 0u);
}

TEST_F(BTreeDamage, VerifyAnswersFalseForACycleAndBadLinks) {
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), Small);
  h.BuildTree({{2, 2}, {2, 2}});
  EXPECT_TRUE(h.Tree->VerifyTree(8));
  // Eight keys link to records 1 to 8, so a limit of 7 makes the last link invalid in a tree that
  // is otherwise sound.
  EXPECT_FALSE(h.Tree->VerifyTree(7));  // a link past the records
  uint32_t rootNo = h.Tree->RootPage();
  TPageContent root = h.PageAt(rootNo);
  // The second branch now leads back to the root, so a check that followed links without a limit
  // would never return.
  h.ChangePage(root.GetSlotLink(2), [&](TPage& branch) { branch.SetSlotLink(1, rootNo); });
  EXPECT_FALSE(h.Tree->VerifyTree(8));
  EXPECT_FALSE(h.Tree->VerifySubtree(rootNo, root.GetSlotKey(1), 8, 8));
}

}  // namespace
}  // namespace tolvan
