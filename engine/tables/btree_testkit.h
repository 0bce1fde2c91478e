// Key-level harness of the B-tree tests: an index file with one secondary
// index over an integer field (NULL allowed, ascending or descending) and a
// bytes field of a chosen width, its key layout, tree and navigator; keys
// built from (number, bytes, record ID); a model of the index in key order;
// and checks of a tree against the model. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/btree.h"
#include "engine/tables/btreenav.h"

namespace tolvan {

using Bytes = std::vector<uint8_t>;

struct TTreeShape {
  uint32_t PageSize = 1024;
  uint32_t Width = 8;  // of the bytes field
  bool Unique = true;
  bool Descending = false;  // the integer field
  uint8_t Compression = 0;
  bool NoCounts = false;
};

// The widest bytes field whose key still fits three to a page.
inline uint32_t WidestField(uint32_t pageSize) { return MaxKeyFieldBytesFor(pageSize) - 5 - 1; }

// One entry of the model: the key's field values and record ID, and the key.
struct TModelKey {
  std::optional<int32_t> Number;
  Bytes Payload;
  uint32_t Record = 0;
  Bytes Key;
};

// Index order from the field values alone, so that the model does not lean
// on the key bytes: the number (NULL lowest; reversed when descending), then
// the payload bytes, then (non-unique index) the record ID.
struct TModelOrder {
  bool Descending = false;
  bool Unique = true;
  bool operator()(const TModelKey& a, const TModelKey& b) const {
    int c = CompareFields(a, b);
    if (c != 0) return c < 0;
    return !Unique && a.Record < b.Record;
  }
  int CompareFields(const TModelKey& a, const TModelKey& b) const {
    int c = 0;
    if (a.Number.has_value() != b.Number.has_value()) {
      c = a.Number.has_value() ? 1 : -1;
    } else if (a.Number && *a.Number != *b.Number) {
      c = *a.Number < *b.Number ? -1 : 1;
    }
    if (Descending) c = -c;
    if (c != 0) return c;
    int m = std::memcmp(a.Payload.data(), b.Payload.data(), a.Payload.size());
    return m < 0 ? -1 : (m > 0 ? 1 : 0);
  }
};

using TModel = std::multiset<TModelKey, TModelOrder>;

class TTreeHarness {
 public:
  TTreeHarness(TTableFileContext& context, TOpenFileRegistry& registry, const std::string& path,
               const TTreeShape& shape, bool create = true, IBufferedFileOwner* owner = nullptr,
               IBTreeChanges* changes = nullptr)
      : Shape(shape) {
    Fields.resize(2);
    Fields[0].FieldNo = 1;
    Fields[0].Name = "num";
    Fields[0].FieldType = fldINTEGER;
    Fields[1].FieldNo = 2;
    Fields[1].Name = "data";
    Fields[1].FieldType = fldBYTES;
    Fields[1].Size = static_cast<uint16_t>(shape.Width);
    AssignFieldOffsets(Fields);
    RecordLength = CalcRecordLength(Fields);
    File = std::make_unique<TIndexFile>(registry, owner, context, shape.PageSize);
    File->SetFileName(path);
    if (create) {
      File->CreateFile();
      File->SetIndexDescriptor(0, DefaultPrimaryIndex());
      File->SetIndexDescriptor(TextIndexSlot, EmptyTextIndex());
      TIndexDescriptor d;
      d.Name = "ix";
      d.Unique = shape.Unique;
      d.Compression = shape.Compression;
      d.FieldCount = 2;
      d.FieldNumbers[0] = 1;
      d.FieldNumbers[1] = 2;
      d.DescendingFields[0] = shape.Descending;
      d.NoCounts = shape.NoCounts;
      Slot = File->AddSecondaryIndex(d, Fields);
    } else {
      File->Open();
      Slot = 1;
    }
    Layout = std::make_unique<TKeyLayout>(File->GetIndexDescriptor(Slot), Slot, Fields, 0);
    Tree = std::make_unique<TBTree>(*File, Slot, *Layout, changes);
    Nav = std::make_unique<TBTreeNavigator>(*Tree);
  }

  TModelOrder Order() const { return TModelOrder{Shape.Descending, Shape.Unique}; }

  TModelKey Make(std::optional<int32_t> number, const std::string& text, uint32_t record) const {
    TModelKey k;
    k.Number = number;
    k.Payload.assign(Shape.Width, 0);
    std::memcpy(k.Payload.data(), text.data(), std::min<size_t>(text.size(), Shape.Width));
    k.Record = record;
    Bytes rec(RecordLength, 0);
    SetRecordID(rec.data(), record);
    if (number) {
      uint8_t v[4];
      PutLE32(v, static_cast<uint32_t>(*number));
      PutRawValue(Fields[0], rec.data(), rec.size(), v);
    } else {
      PutFieldNull(Fields[0], rec.data(), rec.size());
    }
    PutRawValue(Fields[1], rec.data(), rec.size(), k.Payload.data());
    k.Key.assign(MaxKeyBufferSize, 0);
    Layout->BuildKey(rec.data(), rec.size(), k.Key.data());
    k.Key.resize(Tree->KeySize());
    return k;
  }

  void Insert(const TModelKey& k) { Tree->InsertKey(k.Key.data(), k.Record); }
  void Delete(const TModelKey& k) { Tree->DeleteKey(k.Key.data()); }

  // Levels of the tree (0 when empty), down its first slots.
  int Height() {
    int height = 0;
    for (uint32_t page = Tree->RootPage(); page != 0 && height < 70; ++height) {
      TPageContent p = PageAt(page);
      page = p.IsLeaf() ? 0 : p.GetSlotLink(1);
    }
    return height;
  }

  // Page `n` as the cache holds it (a copy).
  TPageContent PageAt(uint32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(File->GetBuffer(nullptr, Slot, n, false, 0, b));
    TPageContent copy = static_cast<const TPageContent&>(static_cast<TPage&>(*b));
    File->ReleaseBuffer(b);
    return copy;
  }

  // Walks the leaf level through the leaf chain from the leftmost leaf
  // rightwards (or from the rightmost leftwards), handing each key and link to
  // `visit` in walking order. A chain that loops fails.
  template <class Visit>
  void WalkChain(bool backward, Visit&& visit) {
    uint32_t page = Tree->RootPage();
    if (page == 0) return;
    for (int depth = 0; depth < 70; ++depth) {
      TPageContent p = PageAt(page);
      if (p.IsLeaf()) break;
      page = p.GetSlotLink(backward ? p.GetKeyCount() : 1);
    }
    uint32_t guard = File->GetBlockCount() + 1;
    while (page != 0 && guard-- > 0) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(File->GetBuffer(nullptr, Slot, page, false, 0, b));
      auto& p = static_cast<TPage&>(*b);
      size_t n = p.GetKeyCount();
      for (size_t i = 1; i <= n; ++i) {
        size_t s = backward ? n + 1 - i : i;
        visit(p.GetSlotKey(s), p.GetSlotLink(s));
      }
      page = backward ? p.GetPriorPage() : p.GetNextPage();
      File->ReleaseBuffer(b);
    }
    EXPECT_EQ(page, 0u) << "leaf chain loops";
  }

  // Builds a tree by hand, page by page: `groups[i]` lists the key counts
  // of the leaves under branch i; a single group puts its leaves straight
  // under the root (a single leaf becomes the root leaf). Keys are the
  // numbers 1, 2, ... with empty payloads; a key's record is its number.
  std::vector<TModelKey> BuildTree(const std::vector<std::vector<int>>& groups) {
    std::vector<TModelKey> keys;
    int32_t number = 0;
    auto chain = [&](std::vector<TPage*>& level) {
      for (size_t i = 0; i < level.size(); ++i) {
        level[i]->SetPriorPage(i > 0 ? level[i - 1]->BlockNumber() : 0);
        level[i]->SetNextPage(i + 1 < level.size() ? level[i + 1]->BlockNumber() : 0);
      }
    };
    auto add = [&](TPage* page, const uint8_t* key, uint32_t link, uint32_t count) {
      size_t at = page->GetKeyCount();
      page->InsertSlot(at, key);
      page->SetSlotLink(at, link);
      page->SetSlotCount(at, count);
      page->UpdateCompression(at, true);
    };
    auto alloc = [&](uint8_t kind) {
      TPage* page = nullptr;
      EXPECT_TRUE(File->AllocPage(nullptr, Slot, page));
      page->SetPageKind(kind);
      return page;
    };
    std::vector<TPage*> branches, leaves, all;
    for (const auto& group : groups) {
      std::vector<TPage*> under;
      for (int count : group) {
        TPage* leaf = alloc(PAGE_LEAF);
        for (int i = 0; i < count; ++i) {
          ++number;
          keys.push_back(Make(number, "", static_cast<uint32_t>(number)));
          add(leaf, keys.back().Key.data(), keys.back().Record, 1);
        }
        under.push_back(leaf);
        leaves.push_back(leaf);
      }
      if (groups.size() > 1) {
        TPage* branch = alloc(PAGE_BRANCH);
        for (TPage* leaf : under) {
          add(branch, leaf->GetSlotKey(1), leaf->BlockNumber(), leaf->GetTotalCount());
        }
        branches.push_back(branch);
      }
    }
    chain(leaves);
    chain(branches);
    std::vector<TPage*>& top = groups.size() > 1 ? branches : leaves;
    TPage* root = nullptr;
    if (top.size() == 1) {
      root = top[0];
      root->SetPageKind(root->IsLeaf() ? PAGE_ROOTLEAF : PAGE_ROOTBRANCH);
    } else {
      root = alloc(PAGE_ROOTBRANCH);
      for (TPage* child : top) {
        add(root, child->GetSlotKey(1), child->BlockNumber(), child->GetTotalCount());
      }
      all.push_back(root);
    }
    File->SetRootPage(Slot, root->BlockNumber());
    all.insert(all.end(), leaves.begin(), leaves.end());
    all.insert(all.end(), branches.begin(), branches.end());
    for (TPage* page : all) {
      page->SetDirty(true);
      File->ReleaseBuffer(page);
    }
    return keys;
  }

  // Changes page `n` in the cache (marked dirty).
  template <class Change>
  void ChangePage(uint32_t n, Change&& change) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(File->GetBuffer(nullptr, Slot, n, false, 0, b));
    change(static_cast<TPage&>(*b));
    b->SetDirty(true);
    File->ReleaseBuffer(b);
  }

  TTreeShape Shape;
  std::vector<TFieldDescriptor> Fields;
  uint32_t RecordLength = 0;
  uint8_t Slot = 1;
  std::unique_ptr<TIndexFile> File;
  std::unique_ptr<TKeyLayout> Layout;
  std::unique_ptr<TBTree> Tree;
  std::unique_ptr<TBTreeNavigator> Nav;
};

// Everything a tree must show of its model: a sound structure with right
// counts, the leaf chain both ways equal to the model in order, and the
// total. Answers false (with failures recorded) at the first difference.
inline bool TreeMatchesModel(TTreeHarness& h, const TModel& model, uint32_t recordBound) {
  EXPECT_TRUE(h.Tree->VerifyTree(recordBound));
  size_t ks = h.Tree->KeySize();
  auto check = [&](auto it, auto end, bool backward) {
    size_t seen = 0;
    bool same = true;
    h.WalkChain(backward, [&](const uint8_t* key, uint32_t link) {
      ++seen;
      if (it == end) {
        same = false;
        return;
      }
      if (std::memcmp(key, it->Key.data(), ks) != 0 || link != it->Record) same = false;
      ++it;
    });
    EXPECT_TRUE(same && seen == model.size())
        << "leaf chain " << (backward ? "backward" : "forward") << " differs from the model";
  };
  check(model.begin(), model.end(), false);
  check(model.rbegin(), model.rend(), true);
  EXPECT_EQ(h.Tree->TotalCount(), model.size());
  if (model.empty()) {
    EXPECT_EQ(h.Tree->RootPage(), 0u);
  }
  return !testing::Test::HasFailure();
}

}  // namespace tolvan
