#include "engine/storage/indexpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/storage/datafilebytes.h"

namespace tolvan {
namespace {

using Key = std::vector<uint8_t>;

// Sorted keys with long shared prefixes and runs of trailing zeros, so that every
// compression mode has something to drop.
std::vector<Key> RandomKeys(std::mt19937& rng, size_t keySize, size_t count) {
  std::vector<Key> keys;
  std::uniform_int_distribution<int> byte(0, 3), zeros(0, static_cast<int>(keySize));
  for (size_t i = 0; i < count; ++i) {
    Key k(keySize);
    for (auto& b : k) b = static_cast<uint8_t>(byte(rng));
    size_t z = static_cast<size_t>(zeros(rng));
    std::fill(k.end() - static_cast<ptrdiff_t>(z), k.end(), 0);
    keys.push_back(k);
  }
  // Spelled out rather than the vectors' operator<, which g++ 12 misreads in
  // optimised builds (a bogus overread warning).
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Fills a leaf through InsertSlot / UpdateCompression in random insertion order
// and answers the page.
TPageContent FillLeaf(const TPageParams& params, uint32_t pageSize, const std::vector<Key>& keys,
                      std::mt19937& rng) {
  TPageContent page(pageSize);
  page.Clear(params);
  page.SetPageKind(PAGE_LEAF);
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<size_t> placed;
  for (size_t idx : order) {
    size_t pos =
        static_cast<size_t>(std::lower_bound(placed.begin(), placed.end(), idx) - placed.begin());
    placed.insert(placed.begin() + static_cast<ptrdiff_t>(pos), idx);
    page.InsertSlot(pos, keys[idx].data());
    page.SetSlotLink(pos, static_cast<uint32_t>(1000 + idx));
    page.UpdateCompression(pos, true);
  }
  return page;
}

TEST(IndexPage, LeavesRoundTripInEveryModeUniqueAndNot) {
  std::mt19937 rng(7);
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    for (bool unique : {true, false}) {
      for (uint16_t keySize : {uint16_t{3}, uint16_t{9}, uint16_t{40}, uint16_t{300}}) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(mode) << " unique " << unique << " ks " << keySize);
        TPageParams params{keySize, unique, false, mode};
        auto keys = RandomKeys(rng, keySize, 600);
        TPageContent page = FillLeaf(params, 4096, keys, rng);
        // Drop slots until the page fits, as a split would.
        while (page.IsOverflow()) {
          size_t n = page.GetKeyCount();
          page.UpdateCompression(n, false);
          page.DeleteSlot(n);
        }
        size_t before = page.GetUsedBytes();
        page.RecalcUsedBytes();
        EXPECT_EQ(before, page.GetUsedBytes());

        std::vector<uint8_t> image(4096);
        ASSERT_TRUE(page.Pack(image.data()));
        if (mode != 0) {
          EXPECT_EQ(GetLE16(image.data() + 11), page.GetUsedBytes());
        }
        TPageContent back(4096);
        back.Clear(params);
        ASSERT_TRUE(back.Unpack(image.data()));
        ASSERT_EQ(back.GetKeyCount(), page.GetKeyCount());
        EXPECT_EQ(back.GetUsedBytes(), page.GetUsedBytes());
        for (size_t n = 1; n <= page.GetKeyCount(); ++n) {
          ASSERT_TRUE(
              std::equal(page.GetSlotKey(n), page.GetSlotKey(n) + keySize, back.GetSlotKey(n)))
              << "slot " << n;
          EXPECT_EQ(back.GetSlotLink(n), page.GetSlotLink(n));
          EXPECT_EQ(back.StoredSlotSize(n), page.StoredSlotSize(n));
        }
      }
    }
  }
}

TEST(IndexPage, DeletingKeepsCompressionCountsExact) {
  std::mt19937 rng(11);
  TPageParams params{24, false, false, 3};
  auto keys = RandomKeys(rng, 24, 60);
  TPageContent page = FillLeaf(params, 8192, keys, rng);
  while (page.GetKeyCount() > 0) {
    size_t n = std::uniform_int_distribution<size_t>(1, page.GetKeyCount())(rng);
    page.UpdateCompression(n, false);
    page.DeleteSlot(n);
    uint32_t kept = page.GetUsedBytes();
    page.RecalcUsedBytes();
    for (size_t i = 1; i <= page.GetKeyCount(); ++i) {
      TPageContent fresh = page;
      fresh.UpdateCompression(i, true);  // recounting a slot must not change it
      EXPECT_EQ(fresh.GetLeadCount(i), page.GetLeadCount(i));
    }
    ASSERT_EQ(kept, page.GetUsedBytes());
  }
}

TEST(IndexPage, CompressionEdgeCases) {
  // A single slot stores its whole key, and a long common prefix is capped at 254.
  TPageParams params{400, true, false, 1};
  TPageContent page(4096);
  page.Clear(params);
  page.SetPageKind(PAGE_ROOTLEAF);
  Key a(400, 7), b(400, 7);
  b[399] = 8;
  size_t pos = 0;
  page.InsertSlot(pos, a.data());
  page.UpdateCompression(pos, true);
  EXPECT_EQ(page.StoredSlotSize(1), 405u);
  page.InsertSlot(pos, b.data());
  page.UpdateCompression(pos, true);
  EXPECT_EQ(page.GetLeadCount(2), 254);
  EXPECT_EQ(page.StoredSlotSize(2), 400u - 254 + 5);

  // Mode 2 on a non-unique index keeps the record-ID suffix even when all zero.
  TPageParams nonUnique{10, false, false, 2};
  TPageContent leaf(1024);
  leaf.Clear(nonUnique);
  leaf.SetPageKind(PAGE_LEAF);
  Key k(10, 0);
  k[0] = 1;
  pos = 0;
  leaf.InsertSlot(pos, k.data());
  leaf.UpdateCompression(pos, true);
  EXPECT_EQ(leaf.GetTrailCount(1), 5);  // bytes 1..5; the suffix 6..9 stays
  std::vector<uint8_t> image(1024);
  ASSERT_TRUE(leaf.Pack(image.data()));
  EXPECT_EQ(image[13], 5);                            // T
  EXPECT_EQ(GetLE16(image.data() + 11), 10 - 5 + 5);  // stored size
}

TEST(IndexPage, LeadCountIsWhereTwoKeysFirstDiffer) {
  // Keys of 400 bytes that differ first at `at` (254 and beyond: the cap),
  // appended and inserted, in every leaf mode that keeps leads.
  for (const uint8_t mode : {uint8_t{1}, uint8_t{3}}) {
    for (const size_t at : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 100u, 247u, 248u, 253u, 254u, 399u}) {
      Key a(400), b(400);
      for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<uint8_t>(1 + i % 251);
      b[at] = static_cast<uint8_t>(a[at] + 1);
      TPageContent appended(4096), inserted(4096);
      for (TPageContent* page : {&appended, &inserted}) {
        page->Clear({400, true, false, mode});
        page->SetPageKind(PAGE_LEAF);
      }
      ASSERT_TRUE(appended.AppendSlot(a.data(), 1, 0));
      ASSERT_TRUE(appended.AppendSlot(b.data(), 2, 0));
      for (size_t pos = 0; const Key* key : {&a, &b}) {
        inserted.InsertSlot(pos, key->data());
        inserted.UpdateCompression(pos, true);
      }
      const uint8_t lead = static_cast<uint8_t>(std::min<size_t>(at, 254));
      EXPECT_EQ(appended.GetLeadCount(2), lead) << "mode " << int{mode} << ", at " << at;
      EXPECT_EQ(inserted.GetLeadCount(2), lead) << "mode " << int{mode} << ", at " << at;
    }
  }
}

TEST(IndexPage, LeadCountStopsAtTheKeysEnd) {
  // Two keys alike in every byte up to the cap of 254, of sizes that end
  // inside a word, on one and past the cap (the second then differs just
  // past it). Their links, stored right after the keys, share their first
  // bytes: the lead is still the keys' own, appended, inserted and packed.
  for (const size_t size : {1u, 5u, 8u, 12u, 255u, 260u}) {
    Key a(size, 7), b(size, 7);
    if (size > 255) b[255] = 8;
    const uint32_t links[] = {0x01000011, 0x02000011};
    TPageContent appended(4096), inserted(4096);
    for (TPageContent* page : {&appended, &inserted}) {
      page->Clear({static_cast<uint16_t>(size), true, false, 1});
      page->SetPageKind(PAGE_LEAF);
    }
    ASSERT_TRUE(appended.AppendSlot(a.data(), links[0], 0));
    ASSERT_TRUE(appended.AppendSlot(b.data(), links[1], 0));
    size_t pos = 0;
    for (size_t i = 0; const Key* key : {&a, &b}) {
      inserted.InsertSlot(pos, key->data());
      inserted.SetSlotLink(pos, links[i++]);
      inserted.UpdateCompression(pos, true);
    }
    const uint8_t lead = static_cast<uint8_t>(std::min<size_t>(size, 254));
    EXPECT_EQ(appended.GetLeadCount(2), lead) << "size " << size;
    EXPECT_EQ(inserted.GetLeadCount(2), lead) << "size " << size;
    // The image: the first slot's lead byte, key and link, then the second's lead.
    std::vector<uint8_t> image(4096);
    ASSERT_TRUE(appended.Pack(image.data()));
    EXPECT_EQ(image[IndexPageHeaderSize + 1 + size + 4], lead) << "size " << size;
  }
}

TEST(IndexPage, BranchAndRawPagesRoundTrip) {
  for (bool noCounts : {false, true}) {
    TPageParams params{6, true, noCounts, 3};
    TPageContent page(1024);
    page.Clear(params);
    page.SetPageKind(PAGE_BRANCH);
    page.SetPriorPage(4);
    page.SetNextPage(9);
    size_t capacity = page.GetMaxKeyCount();
    EXPECT_EQ(capacity, 1011u / (noCounts ? 10 : 14));
    for (size_t i = 0; i < capacity; ++i) {
      Key k(6, static_cast<uint8_t>(i));
      size_t pos = i;
      page.InsertSlot(pos, k.data());
      page.SetSlotLink(pos, static_cast<uint32_t>(i + 2));
      page.SetSlotCount(pos, static_cast<uint32_t>(i * 3));
    }
    EXPECT_FALSE(page.IsOverflow());
    std::vector<uint8_t> image(1024);
    ASSERT_TRUE(page.Pack(image.data()));
    TPageContent back(1024);
    back.Clear(params);
    ASSERT_TRUE(back.Unpack(image.data()));
    EXPECT_EQ(back.GetPriorPage(), 4u);
    EXPECT_EQ(back.GetNextPage(), 9u);
    EXPECT_EQ(back.GetTotalCount(), page.GetTotalCount());
    EXPECT_EQ(back.GetSlotCount(5), noCounts ? 0u : 12u);
    EXPECT_EQ(back.GetCountBefore(3), noCounts ? 0u : 3u);
  }

  TPageContent raw(1024);
  raw.Clear({});
  raw.SetPageKind(PAGE_RAW);
  raw.SetFullSize();
  raw.RawData().back() = 0xAB;
  std::vector<uint8_t> image(1024);
  ASSERT_TRUE(raw.Pack(image.data()));
  EXPECT_EQ(image[1023], 0xAB);  // written whole with key count 0
  TPageContent back(1024);
  ASSERT_TRUE(back.Unpack(image.data()));
  EXPECT_EQ(back.RawData().size(), 1011u);
  EXPECT_EQ(back.RawData().back(), 0xAB);
}

// The counts before every slot, and the total, of a page growing one slot at
// a time in random places, against a plain sum of its slot counts. Half-way
// a second page is read from the first one's image, as a page read from the
// file is, and grows on alongside: both must end alike, image and all.
TEST(IndexPage, CountsBeforeEverySlotOfAGrowingPageAreThePlainSum) {
  struct Case {
    const char* what;
    uint8_t kind;
    TPageParams params;
  } cases[] = {
      {"branch", PAGE_BRANCH, {6, true, false, 0}},
      {"root branch", PAGE_ROOTBRANCH, {6, true, false, 0}},
      {"branch without counts", PAGE_BRANCH, {6, true, true, 0}},
      {"leaf", PAGE_LEAF, {6, true, false, 0}},
      {"compressed leaf", PAGE_LEAF, {6, true, false, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool branch = c.kind == PAGE_BRANCH || c.kind == PAGE_ROOTBRANCH;
    std::mt19937 rng(31);
    auto keys = RandomKeys(rng, 6, 200);
    TPageContent page(1024), reloaded(1024);
    page.Clear(c.params);
    page.SetPageKind(c.kind);
    std::vector<TPageContent*> growing{&page};
    // The slot counts in slot order, as the pages should hold them.
    std::vector<uint32_t> counts;
    std::vector<size_t> order(keys.size()), placed;
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    ASSERT_LT(page.GetMaxKeyCount(), order.size());
    order.resize(page.GetMaxKeyCount());
    for (size_t step = 0; step < order.size(); ++step) {
      if (step == order.size() / 2) {
        std::vector<uint8_t> image(1024);
        ASSERT_TRUE(page.Pack(image.data()));
        reloaded.Clear(c.params);
        ASSERT_TRUE(reloaded.Unpack(image.data()));
        growing.push_back(&reloaded);
      }
      size_t idx = order[step];
      size_t at =
          static_cast<size_t>(std::lower_bound(placed.begin(), placed.end(), idx) - placed.begin());
      placed.insert(placed.begin() + static_cast<ptrdiff_t>(at), idx);
      uint32_t count = 1 + static_cast<uint32_t>(rng() % 5000);
      counts.insert(counts.begin() + static_cast<ptrdiff_t>(at),
                    branch ? (c.params.NoCounts ? 0 : count) : 1);
      for (TPageContent* grown : growing) {
        size_t pos = at;
        grown->InsertSlot(pos, keys[idx].data());
        grown->SetSlotLink(pos, static_cast<uint32_t>(idx + 1));
        grown->SetSlotCount(pos, count);
        grown->UpdateCompression(pos, true);
        const size_t n = grown->GetKeyCount();
        ASSERT_EQ(n, counts.size());
        uint32_t sum = 0;
        for (size_t slot = 0; slot <= n + 1; ++slot) {
          uint32_t plain = branch ? sum : static_cast<uint32_t>(slot > 0 ? slot - 1 : 0);
          ASSERT_EQ(grown->GetCountBefore(slot), plain) << "slot " << slot << " of " << n;
          if (slot >= 1 && slot <= n) {
            ASSERT_EQ(grown->GetSlotCount(slot), counts[slot - 1]);
            sum += counts[slot - 1];
          }
        }
        ASSERT_EQ(grown->GetTotalCount(), branch ? sum : static_cast<uint32_t>(n));
      }
    }
    EXPECT_FALSE(page.IsOverflow());
    EXPECT_TRUE(reloaded == page);
    std::vector<uint8_t> image(1024), again(1024);
    ASSERT_TRUE(page.Pack(image.data()));
    ASSERT_TRUE(reloaded.Pack(again.data()));
    EXPECT_EQ(image, again);
  }
}

// Appending in key order gives the page, the image and the point of overflow
// that inserting each slot at the end and undoing the one that overflows give.
struct TAppendCase {
  const char* Name;
  uint8_t Kind;
  TPageParams Params;
};

class IndexPageAppend : public ::testing::TestWithParam<TAppendCase> {};

TEST_P(IndexPageAppend, AppendedSlotsMatchInsertedOnes) {
  const TAppendCase& c = GetParam();
  constexpr uint32_t pageSize = 1024;
  std::mt19937 rng(11);
  const std::vector<Key> keys = RandomKeys(rng, c.Params.KeySize, 400);
  TPageContent inserted(pageSize), appended(pageSize);
  for (TPageContent* page : {&inserted, &appended}) {
    page->Clear(c.Params);
    page->SetPageKind(c.Kind);
  }
  size_t fitted = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t link = static_cast<uint32_t>(500 + i), count = static_cast<uint32_t>(1 + i % 7);
    size_t at = inserted.GetKeyCount();
    inserted.InsertSlot(at, keys[i].data());
    inserted.SetSlotLink(at, link);
    inserted.SetSlotCount(at, count);
    inserted.UpdateCompression(at, true);
    const bool fits = !inserted.IsOverflow();
    if (!fits) {
      inserted.UpdateCompression(at, false);
      inserted.DeleteSlot(at);
    }
    ASSERT_EQ(appended.AppendSlot(keys[i].data(), link, count), fits) << "slot " << i + 1;
    ASSERT_EQ(appended, inserted) << "slot " << i + 1;
    ASSERT_EQ(appended.GetTotalCount(), inserted.GetTotalCount());
    if (!fits) break;
    ++fitted;
  }
  EXPECT_GT(fitted, 1u);
  EXPECT_LT(fitted, keys.size());
  std::vector<uint8_t> a(pageSize), b(pageSize);
  ASSERT_TRUE(appended.Pack(a.data()));
  ASSERT_TRUE(inserted.Pack(b.data()));
  EXPECT_EQ(a, b);
}

// Slots added many at a time leave every page as adding them one at a time
// does, and stop at the same slot: the keys taken in place or through an
// order, on pages that start empty or with slots, over batches of keys.
TEST_P(IndexPageAppend, LeafSlotsAtOnceMatchAppendedOnes) {
  const TAppendCase& c = GetParam();
  // Short keys have fewer values: a smaller page still overflows.
  const uint32_t pageSize = c.Params.KeySize < 8 ? 4096 : 8192;
  std::mt19937 rng(23);
  const std::vector<Key> sorted = RandomKeys(rng, c.Params.KeySize, 3000);
  const size_t ks = c.Params.KeySize;
  // The keys stored back to front; `order` reads them in key order.
  std::vector<uint8_t> flat(sorted.size() * ks), reversed(sorted.size() * ks);
  std::vector<uint32_t> links(sorted.size()), reversedLinks(sorted.size()), order(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    const size_t back = sorted.size() - 1 - i;
    std::copy(sorted[i].begin(), sorted[i].end(), flat.begin() + static_cast<ptrdiff_t>(i * ks));
    std::copy(sorted[i].begin(), sorted[i].end(),
              reversed.begin() + static_cast<ptrdiff_t>(back * ks));
    links[i] = reversedLinks[back] = static_cast<uint32_t>(700 + i);
    order[i] = static_cast<uint32_t>(back);
  }
  for (const size_t before : {size_t{0}, size_t{3}}) {
    for (const bool ordered : {false, true}) {
      SCOPED_TRACE(testing::Message() << before << " slots before, ordered " << ordered);
      TPageContent single(pageSize), many(pageSize);
      for (TPageContent* page : {&single, &many}) {
        page->Clear(c.Params);
        page->SetPageKind(c.Kind);
        for (size_t i = 0; i < before; ++i) ASSERT_TRUE(page->AppendSlot(sorted[i].data(), links[i], 1));
      }
      size_t fitted = before;
      while (fitted < sorted.size() && single.AppendSlot(sorted[fitted].data(), links[fitted], 1))
        ++fitted;
      // The page fills past a batch of keys and before the keys run out.
      ASSERT_GT(fitted, 300u);
      ASSERT_LT(fitted, sorted.size());
      const size_t rest = sorted.size() - before;
      const size_t taken =
          ordered ? many.AppendLeafSlots(reversed.data(), reversedLinks.data(),
                                         order.data() + before, rest)
                  : many.AppendLeafSlots(flat.data() + before * ks, links.data() + before,
                                         nullptr, rest);
      ASSERT_EQ(taken, fitted - before);
      ASSERT_EQ(many, single);
      // A full page takes nothing more and stays as it is.
      ASSERT_EQ(many.AppendLeafSlots(flat.data() + fitted * ks, links.data() + fitted, nullptr,
                                     sorted.size() - fitted),
                0u);
      ASSERT_EQ(many, single);
      std::vector<uint8_t> a(pageSize), b(pageSize);
      ASSERT_TRUE(many.Pack(a.data()));
      ASSERT_TRUE(single.Pack(b.data()));
      EXPECT_EQ(a, b);
    }
  }
}

// Keys that all fit, alike up to their last byte, from an array that ends
// with the last of them: counting their leads reads nothing past the array
// (a sanitized build catches a read beyond it).
TEST_P(IndexPageAppend, LeafSlotsReadNothingPastTheKeysGiven) {
  const TAppendCase& c = GetParam();
  const size_t ks = c.Params.KeySize;
  constexpr size_t kKeys = 20;
  auto keys = std::make_unique<uint8_t[]>(kKeys * ks);
  std::vector<uint32_t> links(kKeys);
  for (size_t i = 0; i < kKeys; ++i) {
    std::fill_n(keys.get() + i * ks, ks, uint8_t{0x41});
    keys[i * ks + ks - 1] = static_cast<uint8_t>(0x41 + i);
    links[i] = static_cast<uint32_t>(i + 1);
  }
  TPageContent page(8192);
  page.Clear(c.Params);
  page.SetPageKind(c.Kind);
  EXPECT_EQ(page.AppendLeafSlots(keys.get(), links.data(), nullptr, kKeys), kKeys);
}

INSTANTIATE_TEST_SUITE_P(
    IndexPage, IndexPageAppend,
    ::testing::Values(TAppendCase{"LeafPlain", PAGE_LEAF, {12, true, false, 0}},
                      TAppendCase{"LeafLead", PAGE_LEAF, {12, true, false, 1}},
                      TAppendCase{"LeafTrail", PAGE_ROOTLEAF, {12, false, false, 2}},
                      TAppendCase{"LeafBoth", PAGE_LEAF, {12, true, false, 3}},
                      TAppendCase{"LeafBothNotUnique", PAGE_LEAF, {12, false, false, 3}},
                      TAppendCase{"LeafShortNotUnique", PAGE_LEAF, {6, false, false, 3}},
                      TAppendCase{"Branch", PAGE_BRANCH, {12, true, false, 3}},
                      TAppendCase{"RootBranchNoCounts", PAGE_ROOTBRANCH, {12, true, true, 3}}),
    [](const ::testing::TestParamInfo<TAppendCase>& info) { return info.param.Name; });

TEST(IndexPage, DamagedImagesAreRefused) {
  TPageParams params{8, false, false, 3};
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> bytes;
  } cases[] = {
      {"unknown kind", {{0, 5}}},
      {"key count beyond the page", {{0, 2}, {1, 0xFF}, {2, 0xFF}}},
      {"lead beyond the key", {{0, 2}, {1, 2}, {13, 0}, {14, 0}, {27, 200}}},
      {"trail beyond the key", {{0, 2}, {1, 1}, {13, 0}, {14, 9}}},
      {"slots past the page end", {{0, 2}, {1, 200}}},
      {"raw page claiming keys", {{0, PAGE_RAW}, {1, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image(1024, 0);
    for (auto [at, value] : c.bytes) image[at] = value;
    TPageContent page(1024);
    page.Clear(params);
    EXPECT_FALSE(page.Unpack(image.data()));
  }
  // An uncompressed branch with more keys than fit.
  std::vector<uint8_t> image(1024, 0);
  image[0] = PAGE_BRANCH;
  PutLE16(image.data() + 1, 100);
  TPageContent page(1024);
  page.Clear(params);
  EXPECT_FALSE(page.Unpack(image.data()));
}

// The slot readers answer slots 1..key count only; any other number is a
// fault of the caller and is refused rather than read past the slots. An
// empty page answers link 0 for any slot.
TEST(IndexPage, SlotReadersRefuseSlotsOutsideTheKeys) {
  TPageContent page(1024);
  page.Clear({4, true, false, 0});
  page.SetPageKind(PAGE_LEAF);
  EXPECT_EQ(page.GetSlotLink(1), 0u);
  EXPECT_THROW(page.GetSlotKey(1), std::out_of_range);
  for (uint8_t i = 1; i <= 3; ++i) {
    Key k(4, i);
    size_t pos = i - 1u;
    page.InsertSlot(pos, k.data());
    page.SetSlotLink(pos, 10u + i);
  }
  EXPECT_EQ(page.GetSlotKey(3)[0], 3);
  EXPECT_EQ(page.GetSlotLink(3), 13u);
  for (size_t slot : {size_t{0}, size_t{4}}) {
    SCOPED_TRACE(slot);
    EXPECT_THROW(page.GetSlotKey(slot), std::out_of_range);
    EXPECT_THROW(page.GetSlotLink(slot), std::out_of_range);
  }
}

}  // namespace
}  // namespace tolvan
